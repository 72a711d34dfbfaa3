// ht08-sim: one HT08 module on a pseudo-terminal.

#include "ht08module.h"
#include "ptyline.h"
#include "simengine.h"
#include "simoptions.h"

#include "language.h"
#include "module1.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTime>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qint64 monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

bool saveState(const QString &path, const Ht08Module::RegisterMap &regs, QString *why = nullptr)
{
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(formatState(regs));
        if (f.commit())
            return true;
    }
    if (why)
        *why = f.errorString();
    return false;
}

// Removes the link only while it still points at our device.
void removeLink(const QByteArray &link, const QByteArray &target)
{
    char buf[PATH_MAX];
    const ssize_t n = readlink(link.constData(), buf, sizeof buf - 1);
    if (n > 0 && QByteArray(buf, int(n)) == target)
        unlink(link.constData());
}

} // namespace

int main(int argc, char **argv)
{
    // Only for the texts' translation: the simulator runs its own poll loop.
    QCoreApplication app(argc, argv);
    InstallProgramTranslation();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const SimOptionsResult parsed = parseSimOptions(args);
    if (!parsed.error.isEmpty()) {
        say(QCoreApplication::translate("ht08-sim", "ht08-sim: %1\n用 'ht08-sim --help' 查看用法。")
                .arg(parsed.error));
        return 2;
    }
    const SimOptions &opt = parsed.options;
    if (opt.help) {
        std::fputs(simHelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (opt.version) {
        std::puts("ht08-sim " HT08_VERSION);
        return 0;
    }

    Ht08Module::RegisterMap fromState;
    if (!opt.statePath.isEmpty() && QFile::exists(opt.statePath)) {
        QFile f(opt.statePath);
        if (!f.open(QIODevice::ReadOnly)) {
            say(QCoreApplication::translate("ht08-sim", "ht08-sim: 无法读取 %1")
                    .arg(opt.statePath));
            return 1;
        }
        QStringList warnings;
        fromState = parseState(f.readAll(), &warnings);
        for (const QString &w : warnings)
            say(QStringLiteral("ht08-sim: %1: %2").arg(opt.statePath, w));
    }

    const qint64 startUs = monotonicUs();
    auto now = [startUs] { return monotonicUs() - startUs; };

    Ht08Module::Config config;
    config.stored = powerUpRegisters(opt, fromState);
    config.openLoop = opt.openLoop;
    config.levels = opt.levels;
    config.seed = opt.seed ? *opt.seed : std::random_device{}();
    config.answerBroadcasts = opt.answerBroadcasts;
    Ht08Module module(config, now() / 1000);
    // A state file that cannot be kept is found out before any tool is told the device.
    if (QString why; !opt.statePath.isEmpty() && !saveState(opt.statePath, module.stored(), &why)) {
        say(QCoreApplication::translate("ht08-sim", "ht08-sim: 无法写入状态文件 %1: %2")
                .arg(opt.statePath, why));
        return 1;
    }

    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int sigFd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        say(QStringLiteral("ht08-sim: openpty: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    // The slave end stays open here too, so the master never sees a hang-up between the
    // tool's sessions.
    const QByteArray device = ttyname(slave);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    makeRaw(master);

    const QByteArray link = QFile::encodeName(opt.linkPath);
    if (!link.isEmpty()) {
        struct stat st
        {
        };
        if (lstat(link.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                say(QCoreApplication::translate("ht08-sim", "ht08-sim: %1 已存在且不是符号链接")
                        .arg(opt.linkPath));
                return 1;
            }
            unlink(link.constData());
        }
        if (symlink(device.constData(), link.constData()) != 0) {
            say(QCoreApplication::translate("ht08-sim", "ht08-sim: 无法创建链接 %1: %2")
                    .arg(opt.linkPath, QString::fromLocal8Bit(std::strerror(errno))));
            return 1;
        }
    }

    std::printf("%s\n", device.constData());
    std::fflush(stdout);

    SimEngine engine(
        module, opt.faults, [master] { return readToolLine(master); }, config.seed, now());
    if (opt.verbose) {
        engine.setLogger([](const SimEngine::LogEntry &e) {
            const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
            switch (e.direction) {
            case SimEngine::Direction::Received:
                say(QStringLiteral("%1 RX %2").arg(time, BytesToHexText(e.bytes)));
                break;
            case SimEngine::Direction::Sent:
                say(QStringLiteral("%1 TX %2%3")
                        .arg(time, BytesToHexText(e.bytes),
                             e.note.isEmpty() ? QString() : QStringLiteral("  (%1)").arg(e.note)));
                break;
            case SimEngine::Direction::Note:
                say(QStringLiteral("%1 -- %2").arg(time, e.note));
                break;
            }
        });
        QStringList held;
        for (int k = 0; k < kChannels; ++k) {
            const InputLevel &l = opt.levels[size_t(k)];
            if (l.kind == InputLevel::Kind::Fixed)
                held << QStringLiteral("CH%1=%2").arg(k + 1).arg(l.value);
            else if (l.kind == InputLevel::Kind::OverRange)
                held << QStringLiteral("CH%1=over").arg(k + 1);
        }
        say(QStringLiteral("ht08-sim: %1, station %2, %3%4%5")
                .arg(QString::fromLocal8Bit(device))
                .arg(module.address())
                .arg(describeLine(module.line()),
                     opt.faults.silent ? QStringLiteral(", silent") : QString(),
                     held.isEmpty() ? QString() : QStringLiteral(", held ") + held.join(u' ')));
    }
    bool running = true;
    while (running) {
        const QByteArray out = engine.advance(now());
        if (!out.isEmpty()) {
            const ssize_t n = write(master, out.constData(), size_t(out.size()));
            if (n < out.size() && opt.verbose)
                say(QStringLiteral("-- line full, %1 bytes dropped")
                        .arg(out.size() - qMax<ssize_t>(n, 0)));
        }
        if (engine.takeStoredChanged() && !opt.statePath.isEmpty() &&
            !saveState(opt.statePath, module.stored()))
            say(QCoreApplication::translate("ht08-sim", "ht08-sim: 无法写入 %1")
                    .arg(opt.statePath));

        const qint64 deadline = engine.nextDeadlineUs();
        timespec timeout{};
        timespec *timeoutPtr = nullptr;
        if (deadline != SimEngine::kNever) {
            const qint64 wait = std::max<qint64>(0, deadline - now());
            timeout.tv_sec = time_t(wait / 1'000'000);
            timeout.tv_nsec = long(wait % 1'000'000) * 1000;
            timeoutPtr = &timeout;
        }
        pollfd fds[2] = {{master, POLLIN, 0}, {sigFd, POLLIN, 0}};
        if (ppoll(fds, 2, timeoutPtr, nullptr) < 0 && errno != EINTR)
            break;
        if (fds[1].revents & POLLIN)
            running = false;
        if (fds[0].revents & POLLIN) {
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                engine.receive(QByteArray(buf, int(n)), now());
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Should not happen while we hold the slave; do not spin if it does.
            timespec pause{0, 20'000'000};
            nanosleep(&pause, nullptr);
        }
    }

    if (!link.isEmpty())
        removeLink(link, device);
    if (!opt.statePath.isEmpty())
        saveState(opt.statePath, module.stored());
    close(slave);
    close(master);
    return 0;
}

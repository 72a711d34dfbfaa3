// ht08-sim: HT08 modules on a pseudo-terminal, one or several on one line.

#include "ht08module.h"
#include "ptyline.h"
#include "simbus.h"
#include "simengine.h"
#include "simoptions.h"

#include "language.h"
#include "module1.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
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

// Microseconds from a clock that setting the system time does not move, so waits and deadlines are
// not upset by it. The nanoseconds are cut, not rounded.
qint64 monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Goes to stderr, which leaves stdout to the device path, the help text and the version.
void say(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// QSaveFile writes to a temporary file and puts it in place of the old one at commit, so a failed
// save leaves the earlier state readable. commit also fails after a failed write, which is why the
// result of write is not looked at here.
bool saveState(const QString &path, const QByteArray &text, QString *why = nullptr)
{
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(text);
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
    // readlink adds no terminating zero, so the comparison takes its length from n.
    const ssize_t n = readlink(link.constData(), buf, sizeof buf - 1);
    if (n > 0 && QByteArray(buf, int(n)) == target)
        unlink(link.constData());
}

} // namespace

// Sets things up in an order that later steps rely on: modules and their state files first, then
// the signals, the pseudo-terminal, the link and the control FIFO, and only then the device path
// on stdout. After that one loop does all the work on a single thread until a signal ends it, and
// the clean-up follows. Returns 2 for bad options and 1 when a set-up step fails.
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

    // The bus and its engines count time in microseconds from this moment.
    const qint64 startUs = monotonicUs();
    auto now = [startUs] { return monotonicUs() - startUs; };

    // With several modules --state names a folder, one file per module.
    const bool several = opt.stations.size() > 1;
    if (several && !opt.statePath.isEmpty() && !QDir().mkpath(opt.statePath)) {
        say(QCoreApplication::translate("ht08-sim", "ht08-sim: 无法创建文件夹 %1")
                .arg(opt.statePath));
        return 1;
    }
    // Whether there are several modules is settled at start and does not change when one is added
    // later. With two stations and --state s, module 2 is kept in s/module-2.json; started with a
    // single module, one added later gets an empty path and is not kept.
    auto statePathOf = [&](int k) {
        if (opt.statePath.isEmpty())
            return QString();
        if (several)
            return QDir(opt.statePath).filePath(QStringLiteral("module-%1.json").arg(k));
        return k == 1 ? opt.statePath : QString();
    };
    // An empty path counts as success, so callers need not ask whether state is kept at all. The
    // format follows the same start-up choice as the path, and must match the parser picked in
    // addModule.
    auto saveModule = [&](int k, const Ht08Module::RegisterMap &regs, QString *why = nullptr) {
        const QString path = statePathOf(k);
        return path.isEmpty() ||
               saveState(path, several ? formatStateJson(regs) : formatState(regs), why);
    };

    // Without a given seed each run draws its own; the modules' seeds are derived from this one.
    const quint32 baseSeed = opt.seed ? *opt.seed : std::random_device{}();
    // Stays -1 until openpty, which is how addModule tells start-up from a later addition.
    // Declared before the bus, because the line probes kept there hold a reference to it.
    int master = -1;
    SimBus bus;
    // Module k on the line; a fresh one (added while running) ignores an old state file.
    auto addModule = [&](int k, std::optional<quint8> address, bool fresh) {
        const SimOptions mo = moduleOptions(opt, k, address);
        const QString path = statePathOf(k);
        Ht08Module::RegisterMap fromState;
        // A missing state file is no error: fromState stays empty and the module starts from the
        // options.
        if (!fresh && !path.isEmpty() && QFile::exists(path)) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) {
                say(QCoreApplication::translate("ht08-sim", "ht08-sim: 无法读取 %1").arg(path));
                return false;
            }
            // Warnings are printed but do not stop the module from starting with what could be
            // parsed.
            QStringList warnings;
            const QByteArray text = f.readAll();
            fromState = several ? parseStateJson(text, &warnings) : parseState(text, &warnings);
            for (const QString &w : warnings)
                say(QStringLiteral("ht08-sim: %1: %2").arg(path, w));
        }
        Ht08Module::Config config;
        config.stored = powerUpRegisters(mo, fromState);
        config.openLoop = mo.openLoop;
        config.levels = mo.levels;
        config.seed = moduleSeed(baseSeed, k);
        config.answerBroadcasts = mo.answerBroadcasts;
        // The module is given milliseconds, while the bus below takes microseconds.
        auto module = std::make_unique<Ht08Module>(config, now() / 1000);
        // A state file that cannot be kept is found out before any tool is told the device.
        if (QString why; !saveModule(k, module->stored(), &why)) {
            say(QCoreApplication::translate("ht08-sim", "ht08-sim: 无法写入状态文件 %1: %2")
                    .arg(path, why));
            return false;
        }
        // Taken before the move, which leaves the pointer empty but the object where it is, so the
        // reference stays good for the message below.
        const Ht08Module &m = *module;
        // The probe captures master by reference: at start-up it is still -1 here, and a copy
        // would keep that value for good.
        bus.add(
            std::move(module), mo.faults, [&master] { return readToolLine(master); }, config.seed,
            now());
        if (!opt.verbose)
            return true;
        // Copied into the logger, which outlives this call. A module added to a single one gets a
        // prefix too, while module 1 then goes on without.
        const QString who = several || k > 1 ? QStringLiteral("M%1 ").arg(k) : QString();
        bus.engine(k).setLogger([who](const SimEngine::LogEntry &e) {
            const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
            switch (e.direction) {
            case SimEngine::Direction::Received:
                say(QStringLiteral("%1 %2RX %3").arg(time, who, BytesToHexText(e.bytes)));
                break;
            case SimEngine::Direction::Sent:
                say(QStringLiteral("%1 %2TX %3%4")
                        .arg(time, who, BytesToHexText(e.bytes),
                             e.note.isEmpty() ? QString() : QStringLiteral("  (%1)").arg(e.note)));
                break;
            case SimEngine::Direction::Note:
                say(QStringLiteral("%1 %2-- %3").arg(time, who, e.note));
                break;
            }
        });
        if (master < 0)
            return true; // said once the device is known
        say(QStringLiteral("ht08-sim: module %1 added, station %2, %3")
                .arg(k)
                .arg(m.address())
                .arg(describeLine(m.line())));
        return true;
    };
    if (opt.verbose)
        bus.setLogger([](const QString &note) {
            say(QStringLiteral("%1 -- %2")
                    .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")), note));
        });
    // With no station given there is one module, and the missing address leaves the choice to
    // moduleOptions.
    if (opt.stations.isEmpty()) {
        if (!addModule(1, std::nullopt, false))
            return 1;
    } else {
        for (int k = 1; k <= opt.stations.size(); ++k)
            if (!addModule(k, opt.stations[k - 1], false))
                return 1;
    }

    // The three signals are blocked and arrive through sigFd instead, so they wake ppoll and the
    // loop ends in the normal way, with the link and FIFO removed and the state saved. One that
    // comes before the loop starts stays pending until the first poll.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    sigaddset(&mask, SIGHUP);
    sigprocmask(SIG_BLOCK, &mask, nullptr);
    signal(SIGPIPE, SIG_IGN);
    const int sigFd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);

    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        say(QStringLiteral("ht08-sim: openpty: %1")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    // The slave end stays open here too, so the master never sees a hang-up between the
    // tool's sessions.
    const QByteArray device = ttyname(slave);
    // Non-blocking, so that a tool that does not read cannot stall the loop: a write to a full
    // line comes back short or fails at once.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    makeRaw(master);

    const QByteArray link = QFile::encodeName(opt.linkPath);
    if (!link.isEmpty()) {
        struct stat st
        {
        };
        // lstat looks at the link itself, so a dangling one left by an earlier run is found and
        // replaced. Anything other than a symbolic link is left alone and ends the start.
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

    // An empty path means no control FIFO; controlFd then stays -1, and the loop and the clean-up
    // test for that.
    const QByteArray control = QFile::encodeName(opt.controlPath);
    int controlFd = -1;
    if (!control.isEmpty()) {
        // A FIFO left behind by a simulator that was killed is replaced.
        if (struct stat st{}; lstat(control.constData(), &st) == 0 && S_ISFIFO(st.st_mode))
            unlink(control.constData());
        // Opened for writing too, so that the FIFO never reads as ended between writers.
        if (mkfifo(control.constData(), 0600) != 0 ||
            (controlFd = open(control.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
            say(QCoreApplication::translate("ht08-sim", "ht08-sim: 无法创建控制管道 %1: %2")
                    .arg(opt.controlPath, QString::fromLocal8Bit(std::strerror(errno))));
            // This return skips the clean-up at the end of main, so the link made above has to go
            // here.
            if (!link.isEmpty())
                removeLink(link, device);
            return 1;
        }
    }

    // Printed once the device, link and FIFO exist, so a program waiting for this line can use
    // them at once. The flush is needed because stdout is buffered in full when it is a pipe.
    std::printf("%s\n", device.constData());
    std::fflush(stdout);

    if (opt.verbose) {
        // Lists the channels whose input is fixed or over range. It is built once from the common
        // options and repeated for each module.
        QStringList held;
        for (int k = 0; k < kChannels; ++k) {
            const InputLevel &l = opt.levels[size_t(k)];
            if (l.kind == InputLevel::Kind::Fixed)
                held << QStringLiteral("CH%1=%2").arg(k + 1).arg(l.value);
            else if (l.kind == InputLevel::Kind::OverRange)
                held << QStringLiteral("CH%1=over").arg(k + 1);
        }
        for (int k = 1; k <= bus.size(); ++k)
            say(QStringLiteral("ht08-sim: %1, %2station %3, %4%5%6")
                    .arg(QString::fromLocal8Bit(device),
                         several ? QStringLiteral("module %1, ").arg(k) : QString())
                    .arg(bus.module(k).address())
                    .arg(describeLine(bus.module(k).line()),
                         moduleOptions(opt, k, std::nullopt).faults.silent
                             ? QStringLiteral(", silent")
                             : QString(),
                         held.isEmpty() ? QString() : QStringLiteral(", held ") + held.join(u' ')));
    }
    // Keeps the start of a command whose newline has not been read yet.
    QByteArray controlBuffer;
    // Runs one line from the control FIFO. A bad line is reported and dropped, and the simulator
    // goes on.
    auto command = [&](const QString &line) {
        const ControlCommand c = parseControlLine(line);
        if (!c.error.isEmpty()) {
            say(QStringLiteral("ht08-sim: %1").arg(c.error));
            return;
        }
        switch (c.kind) {
        case ControlCommand::Kind::None:
            return;
        case ControlCommand::Kind::List:
            for (int k = 1; k <= bus.size(); ++k)
                say(QStringLiteral("module %1: station %2, %3, %4")
                        .arg(k)
                        .arg(bus.module(k).address())
                        .arg(describeLine(bus.module(k).line()),
                             bus.online(k) ? QStringLiteral("on") : QStringLiteral("off")));
            return;
        case ControlCommand::Kind::Add:
            // Modules are never removed, only taken off the line, so size() + 1 is a free number
            // and the existing ones keep theirs. On failure addModule has already said why.
            addModule(bus.size() + 1, quint8(c.number), true);
            return;
        case ControlCommand::Kind::Off:
        case ControlCommand::Kind::On:
            if (c.number > bus.size()) {
                say(QCoreApplication::translate("ht08-sim", "ht08-sim: 没有模块 %1").arg(c.number));
                return;
            }
            bus.setOnline(c.number, c.kind == ControlCommand::Kind::On);
            if (opt.verbose)
                say(QStringLiteral("ht08-sim: module %1 %2")
                        .arg(c.number)
                        .arg(c.kind == ControlCommand::Kind::On ? QStringLiteral("on the line")
                                                                : QStringLiteral("off the line")));
            return;
        }
    };
    bool running = true;
    while (running) {
        // Due work runs before the wait, so the deadline asked for below already takes it into
        // account.
        const QByteArray out = bus.advance(now());
        if (!out.isEmpty()) {
            // Bytes that do not fit are lost rather than kept for later, as on a serial line. A
            // failed write returns -1, which the message counts as 0 written.
            const ssize_t n = write(master, out.constData(), size_t(out.size()));
            if (n < out.size() && opt.verbose)
                say(QStringLiteral("-- line full, %1 bytes dropped")
                        .arg(out.size() - qMax<ssize_t>(n, 0)));
        }
        // Saved as soon as registers change, not just at exit, so that a killed simulator loses
        // little. A failure is reported and the run continues.
        for (const int k : bus.takeStoredChanged())
            if (!saveModule(k, bus.module(k).stored()))
                say(QCoreApplication::translate("ht08-sim", "ht08-sim: 无法写入 %1")
                        .arg(statePathOf(k)));

        const qint64 deadline = bus.nextDeadlineUs();
        timespec timeout{};
        timespec *timeoutPtr = nullptr;
        // With no deadline the pointer stays null, and ppoll waits until a descriptor has
        // something.
        if (deadline != SimBus::kNever) {
            // A deadline already passed must give 0: ppoll rejects a negative timeout, and that
            // error would end the loop. A wait of 1,500,000 µs becomes 1 s and 500,000,000 ns.
            const qint64 wait = std::max<qint64>(0, deadline - now());
            timeout.tv_sec = time_t(wait / 1'000'000);
            timeout.tv_nsec = long(wait % 1'000'000) * 1000;
            timeoutPtr = &timeout;
        }
        // The FIFO comes last so that a count of 2 leaves it out. All revents start at 0, so after
        // an interrupted wait the tests below find nothing and the loop goes round again.
        pollfd fds[3] = {{master, POLLIN, 0}, {sigFd, POLLIN, 0}, {controlFd, POLLIN, 0}};
        if (ppoll(fds, controlFd < 0 ? 2 : 3, timeoutPtr, nullptr) < 0 && errno != EINTR)
            break;
        // The rest of this round still runs; the loop ends at its next test.
        if (fds[1].revents & POLLIN)
            running = false;
        if (controlFd >= 0 && (fds[2].revents & POLLIN)) {
            char buf[512];
            const ssize_t n = read(controlFd, buf, sizeof buf);
            if (n > 0)
                controlBuffer.append(buf, int(n));
            // One read may bring several commands or part of one. Each complete line is run and
            // removed with its newline, and a remainder waits for the next read.
            for (qsizetype nl; (nl = controlBuffer.indexOf('\n')) >= 0;) {
                command(QString::fromLocal8Bit(controlBuffer.left(nl)));
                controlBuffer.remove(0, nl + 1);
            }
        }
        if (fds[0].revents & POLLIN) {
            char buf[4096];
            // More than 4096 waiting bytes are no loss: the descriptor stays readable and the next
            // round takes the rest.
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                bus.receive(QByteArray(buf, int(n)), now());
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // Should not happen while we hold the slave; do not spin if it does.
            timespec pause{0, 20'000'000};
            nanosleep(&pause, nullptr);
        }
    }

    // Nothing is removed if the link has meanwhile been pointed at another device.
    if (!link.isEmpty())
        removeLink(link, device);
    if (controlFd >= 0) {
        close(controlFd);
        unlink(control.constData());
    }
    // A last save for each module, on the line or off it.
    for (int k = 1; k <= bus.size(); ++k)
        saveModule(k, bus.module(k).stored());
    close(slave);
    close(master);
    return 0;
}

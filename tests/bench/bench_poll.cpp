// Processor time of polling a module every second: the window, shown (offscreen), with its
// port open on a simulator and polling at 1 s and at the shortest interval it offers, beside
// `ht08ctl log --interval` at the same intervals on a simulator of its own. Both figures come
// from /proc/PID/stat (user + system) over the same spell, the first readings left out.
// HT08_BENCH_POLL_SECONDS sets the spell (60 s). Prints, always passes.

#include "ccomm.h"
#include "frmmain.h"
#include "frmmain_watch.h"
#include "pollscheduler.h"
#include "posixserial.h"
#include "programrun.h"
#include "simprocess.h"
#include "trendstore.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kDefaultSeconds = 60;
constexpr int kWarmUpMs = 3000; // the open, the first readings and the first paints
constexpr int kStopWaitMs = 5000;
// utime and stime: fields 14 and 15 of /proc/PID/stat, 12 and 13 after the command's ')'.
constexpr int kUtimeAfterComm = 12;

double CpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() <= kUtimeAfterComm + 1)
        return -1;
    const double ticks =
        fields[kUtimeAfterComm].toDouble() + fields[kUtimeAfterComm + 1].toDouble();
    return ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Cost
{
    double cpuMs = -1;
    qint64 readings = 0;
    double spellMs = 0;
};

// The window on COM1 (the simulator), polling at `intervalMs` for `seconds`.
Cost WindowPolling(int intervalMs, int seconds)
{
    SimProcess sim;
    if (!sim.start({}))
        return {};
    qputenv("HT08_PORTS", ("COM1=" + sim.device).toLocal8Bit());
    MessageRecorder boxes;
    PosixSerialLibrary lib;
    FrmMain w(lib);
    Ui::frmMain *ui = w.ui();
    ui->ComboPort->setCurrentIndex(ui->ComboPort->findText(QStringLiteral("COM1")));
    ui->Combt->setCurrentIndex(ui->Combt->findText(QStringLiteral("9600")));
    ui->cmdOpenPort->click();
    ui->Slaveaddr->setText(QStringLiteral("1"));
    w.show();
    if (!w.oComm()->PortOpen())
        return {};
    FrmMainWatch *watch = w.watch();
    watch->SetPollInterval(intervalMs);
    watch->SetPolling(true);
    Wait(kWarmUpMs);
    const qint64 before = watch->trend().size();
    const double cpu0 = CpuMs(::getpid());
    QElapsedTimer t;
    t.start();
    Wait(seconds * 1000);
    Cost c;
    c.cpuMs = CpuMs(::getpid()) - cpu0;
    c.spellMs = double(t.elapsed());
    c.readings = watch->trend().size() - before;
    watch->SetPolling(false);
    return c;
}

// `ht08ctl log` on COM1 (a simulator of its own) at `intervalMs`, its rows counted.
Cost CtlLogging(int intervalMs, int seconds)
{
    SimProcess sim;
    if (!sim.start({}))
        return {};
    const ProgramHome home;
    QProcess p;
    p.setProcessEnvironment(home.environment(QStringLiteral("COM1=") + sim.device));
    p.setStandardInputFile(QProcess::nullDevice());
    const QString rows = home.filePath(QStringLiteral("rows.csv"));
    p.setStandardOutputFile(rows);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral(HT08CTL),
            {QStringLiteral("log"), QStringLiteral("--port"), QStringLiteral("COM1"),
             QStringLiteral("--interval"), QString::number(intervalMs / 1000.0)});
    if (!p.waitForStarted())
        return {};
    const qint64 pid = p.processId();
    auto lines = [&] {
        QFile f(rows);
        return f.open(QIODevice::ReadOnly) ? qint64(f.readAll().count('\n')) : 0;
    };
    Wait(kWarmUpMs);
    const qint64 before = lines();
    const double cpu0 = CpuMs(pid);
    QElapsedTimer t;
    t.start();
    Wait(seconds * 1000);
    Cost c;
    c.cpuMs = CpuMs(pid) - cpu0;
    c.spellMs = double(t.elapsed());
    c.readings = lines() - before;
    ::kill(pid_t(pid), SIGTERM);
    if (!p.waitForFinished(kStopWaitMs))
        p.kill();
    return c;
}

void Print(const char *who, const Cost &c)
{
    if (c.cpuMs < 0) {
        std::printf("  %-22s did not run\n", who);
        return;
    }
    std::printf("  %-22s %8.0f ms CPU in %6.1f s  %6.3f %% of a core  %5lld readings  %6.2f ms a "
                "reading\n",
                who, c.cpuMs, c.spellMs / 1000, 100 * c.cpuMs / c.spellMs, qlonglong(c.readings),
                c.readings ? c.cpuMs / double(c.readings) : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // The run's own home and XDG folders, set before anything reads them.
    QTemporaryDir home;
    for (const char *name :
         {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, home.path().toLocal8Bit());
    QApplication app(argc, argv);
    TempSettingsStore store;
    const int seconds = qEnvironmentVariableIsSet("HT08_BENCH_POLL_SECONDS")
                            ? qMax(1, qEnvironmentVariableIntValue("HT08_BENCH_POLL_SECONDS"))
                            : kDefaultSeconds;
    std::printf("Polling at 9600 on a simulator for %d s after %d ms of warm-up; CPU from "
                "/proc/PID/stat (10 ms steps)\n",
                seconds, kWarmUpMs);
    for (const int interval : {1000, PollScheduler::kMinIntervalMs}) {
        std::printf("every %d ms:\n", interval);
        const Cost window = WindowPolling(interval, seconds);
        const Cost ctl = CtlLogging(interval, seconds);
        Print("window (offscreen)", window);
        Print("ht08ctl log", ctl);
        if (window.cpuMs >= 0 && ctl.cpuMs > 0)
            std::printf("  window / ht08ctl log: %.2f x\n", window.cpuMs / ctl.cpuMs);
        std::fflush(stdout);
    }
    return 0;
}

// Processor time of polling a module every second: the window, shown (offscreen, or under the
// X server DISPLAY names with QT_QPA_PLATFORM=xcb), with its port open on a simulator and
// polling at 1 s and at the shortest interval it offers, beside `ht08ctl log --interval` at the
// same intervals on a simulator of its own. Both figures are user + system time over the same
// number of readings: the window's own (getrusage) after a warm-up, ht08ctl's from wait4, a
// run of one reading taken off; and the paint events a reading makes the window deliver.
// HT08_BENCH_POLL_SECONDS sets the spell (30 s). Prints, always passes.

#include "ccomm.h"
#include "childcost.h"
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
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kDefaultSeconds = 30;
constexpr int kWarmUpMs = 3000; // the open, the first readings and the first paints

double SelfCpuMs()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return TimevalMs(use.ru_utime) + TimevalMs(use.ru_stime);
}

void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Paint events that reach widgets: what a reading makes the window draw.
class PaintCounter : public QObject
{
public:
    qint64 paints = 0;
    bool eventFilter(QObject *obj, QEvent *ev) override
    {
        if (ev->type() == QEvent::Paint && obj->isWidgetType())
            ++paints;
        return false;
    }
};

struct Cost
{
    double cpuMs = -1;
    qint64 readings = 0;
    double spellMs = 0;
    qint64 paints = -1;
};

// The window on COM1 (the simulator), shown, polling at `intervalMs` for `seconds` (0: not
// polling, the port open all the same).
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
    watch->SetPollInterval(intervalMs > 0 ? intervalMs : PollScheduler::kDefaultIntervalMs);
    watch->SetPolling(intervalMs > 0);
    Wait(kWarmUpMs);
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    const qint64 before = watch->trend().size();
    const double cpu0 = SelfCpuMs();
    QElapsedTimer t;
    t.start();
    Wait(seconds * 1000);
    Cost c;
    c.cpuMs = SelfCpuMs() - cpu0;
    c.spellMs = double(t.elapsed());
    c.readings = watch->trend().size() - before;
    c.paints = counter.paints;
    qApp->removeEventFilter(&counter);
    watch->SetPolling(false);
    return c;
}

// One `ht08ctl log --count N` to its end: its wall time and CPU (wait4), -1 when it failed.
Cost CtlRun(const QStringList &env, int intervalMs, int count)
{
    const ChildCost run =
        RunChild(QStringLiteral(HT08CTL),
                 {QStringLiteral("log"), QStringLiteral("--port"), QStringLiteral("COM1"),
                  QStringLiteral("--interval"), QString::number(intervalMs / 1000.0),
                  QStringLiteral("--count"), QString::number(count)},
                 env);
    Cost c;
    if (run.wallMs < 0)
        return c;
    c.spellMs = run.wallMs;
    c.cpuMs = run.cpuMs;
    c.readings = count;
    return c;
}

// `ht08ctl log` on COM1 (a simulator of its own) at `intervalMs`: a run of as many rows as the
// spell has intervals, less a run of one row (its start, open and first reading).
Cost CtlLogging(int intervalMs, int seconds)
{
    SimProcess sim;
    if (!sim.start({}))
        return {};
    const ProgramHome home;
    const QStringList env = home.environment(QStringLiteral("COM1=") + sim.device).toStringList();
    const int rows = seconds * 1000 / intervalMs;
    const Cost one = CtlRun(env, intervalMs, 1);
    const Cost all = CtlRun(env, intervalMs, rows + 1);
    if (one.cpuMs < 0 || all.cpuMs < 0)
        return {};
    Cost c;
    c.cpuMs = all.cpuMs - one.cpuMs;
    c.spellMs = all.spellMs - one.spellMs;
    c.readings = rows;
    return c;
}

void Print(const char *who, const Cost &c)
{
    if (c.cpuMs < 0) {
        std::printf("  %-22s did not run\n", who);
        return;
    }
    std::printf("  %-22s %8.1f ms CPU in %6.1f s  %6.3f %% of a core  %5lld readings  %6.2f ms a "
                "reading",
                who, c.cpuMs, c.spellMs / 1000, 100 * c.cpuMs / c.spellMs, qlonglong(c.readings),
                c.readings ? c.cpuMs / double(c.readings) : 0.0);
    if (c.paints >= 0 && c.readings)
        std::printf("  %5.1f paint events a reading", double(c.paints) / double(c.readings));
    else if (c.paints >= 0)
        std::printf("  %5.1f paint events a second", double(c.paints) * 1000 / c.spellMs);
    std::printf("\n");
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
    std::printf("Polling at 9600 on a simulator for %d s (the window after %d ms of warm-up)\n",
                seconds, kWarmUpMs);
    // What the window costs with its port open and nothing on the line.
    Print("window, not polling", WindowPolling(0, seconds));
    for (const int interval : {1000, PollScheduler::kMinIntervalMs}) {
        std::printf("every %d ms:\n", interval);
        const Cost window = WindowPolling(interval, seconds);
        const Cost ctl = CtlLogging(interval, seconds);
        Print(qPrintable(QStringLiteral("window (%1)").arg(QGuiApplication::platformName())),
              window);
        Print("ht08ctl log", ctl);
        if (window.cpuMs >= 0 && ctl.cpuMs > 0)
            std::printf("  window / ht08ctl log: %.2f x\n", window.cpuMs / ctl.cpuMs);
        std::fflush(stdout);
    }
    return 0;
}

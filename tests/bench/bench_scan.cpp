// Time the window's port and baud-rate scan takes, beside the sum of the timer intervals the
// design gives it. Prints figures; always passes.

#include "cautocomm.h"
#include "frmmain.h"
#include "frmmain_scan.h"
#include "posixserial.h"
#include "programrun.h"
#include "rates.h"
#include "simprocess.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kRuns = 3;
const QList<int> kRates{300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200};

PortMap scanPortMap(const QString &com3)
{
    QStringList entries;
    for (int n = 1; n <= 16; ++n)
        entries << QStringLiteral("COM%1=%2")
                       .arg(n)
                       .arg(n == 3 && !com3.isEmpty()
                                ? com3
                                : QStringLiteral("/nonexistent/com%1").arg(n));
    return PortMap(PortMap::parse(entries.join(u';')));
}

constexpr int kSilent = -1; // a line on COM3 that never answers

// The first tick after 300 ms, 10 ms after a trial that did not open, 1 ms after a time-out,
// each unanswered trial's time-out (the
// port's last heard out, 250 ms more), and the 300 ms from the reply's OnComm to its taking.
// How long the reply takes to be reported within its own trial is not a design wait.
// *timeouts: the sum of the unanswered trials' time-outs. The rates are tried without parity,
// then at each other parity (the simulator answers in the first pass: a pseudo-terminal
// carries no parity).
int designWaitMs(int moduleRate, int *timeouts)
{
    int sum = 300;
    *timeouts = 0;
    for (int port = 1; port <= 16; ++port) {
        if (port != 3 || moduleRate == 0) {
            sum += 10;
            continue;
        }
        for (int pass = 0; pass < cAutoComm::kParityCount; ++pass) {
            for (int rate : kRates) {
                if (rate == 56000) {
                    sum += 10;
                    continue;
                }
                if (rate == moduleRate)
                    return sum + 300;
                const bool last = pass == cAutoComm::kParityCount - 1 && rate == kRates.last();
                *timeouts += cAutoComm::TrialWait(8, rate);
                sum += (last ? cAutoComm::HearOutWait(8, rate) : cAutoComm::TrialWait(8, rate)) +
                       cAutoComm::kNextAtOnceMs;
            }
        }
    }
    return sum;
}

struct Run
{
    double totalMs = 0;
    double foundTrialMs = 0; // from the last StartDetect to AllOK
    bool ended = false;
};

Run scanOnce(FrmMain &w)
{
    Run run;
    FrmMainScan *scan = w.scan();
    QElapsedTimer clock;
    qint64 lastStart = 0;
    QEventLoop loop;
    clock.start();
    scan->Command1_Click();
    cAutoComm *engine = scan->oAC();
    QObject::connect(engine, &cAutoComm::StartDetect, &loop,
                     [&] { lastStart = clock.nsecsElapsed(); });
    QObject::connect(engine, &cAutoComm::AllOK, &loop, [&] {
        const qint64 now = clock.nsecsElapsed();
        run.totalMs = now / 1e6;
        run.foundTrialMs = (now - lastStart) / 1e6;
        run.ended = true;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::processEvents(); // lets the engine go
    return run;
}

void report(const char *name, int moduleRate, const QString &device)
{
    MessageRecorder boxes;
    PosixSerialLibrary lib(scanPortMap(device));
    FrmMain w(lib);
    std::vector<Run> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(scanOnce(w));
    std::sort(runs.begin(), runs.end(),
              [](const Run &a, const Run &b) { return a.totalMs < b.totalMs; });
    const Run &median = runs[runs.size() / 2];
    int timeouts = 0;
    const int design = designWaitMs(moduleRate, &timeouts);
    const bool found = moduleRate > 0 &&
                       w.ui()->Combt->currentText() == QString::number(moduleRate) &&
                       w.ui()->ComboPort->currentText() == u"COM3";
    std::printf("%-40s  time-outs %5d ms  design waits %6d ms   scan min %8.1f  median %8.1f  "
                "max %8.1f ms (%.2f x time-outs)  median - design %6.1f ms",
                name, timeouts, design, runs.front().totalMs, median.totalMs, runs.back().totalMs,
                timeouts ? median.totalMs / timeouts : 0.0, median.totalMs - design);
    if (moduleRate > 0)
        std::printf("   found trial %6.1f ms (300 of it the reply delay)%s; before it %.2f x "
                    "time-outs",
                    median.foundTrialMs, found ? "" : "   NOT FOUND",
                    timeouts ? (median.totalMs - median.foundTrialMs - 300) / timeouts : 0.0);
    if (!std::all_of(runs.begin(), runs.end(), [](const Run &r) { return r.ended; }))
        std::printf("   (a scan did not end)");
    std::printf("\n");
    std::fflush(stdout);
}
// One process run's wall time in ms.
double timeProcess(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    return RunProgram(program, args, env, 120000).elapsedNs / 1e6;
}

// `ht08ctl scan` on one port, station 1, at its default 500 ms time-out, parities none, even,
// odd and stop bits 1,2 (each rate six times), beside the sum of its trials' time-outs and
// beside mbpoll making the same trials (one call each, 0.5 s time-out). foundAt: the trial
// that finds the module, or -1.
void reportCtl(const char *name, const QStringList &simArgs, const QList<int> &bauds, int foundAt)
{
    constexpr int kTimeoutMs = 500;
    SimProcess sim;
    if (!sim.start(simArgs)) {
        std::printf("simulator did not start\n");
        return;
    }
    QStringList rates;
    struct Trial
    {
        QString rate, parity, stop;
    };
    QList<Trial> trials;
    for (int b : bauds)
        rates << QString::number(b);
    for (const char *parity : {"none", "even", "odd"})
        for (int b : bauds)
            for (const char *stop : {"1", "2"})
                trials.append(
                    {QString::number(b), QString::fromLatin1(parity), QString::fromLatin1(stop)});
    if (foundAt >= 0)
        trials.resize(foundAt + 1);
    const ProgramHome home;
    const QProcessEnvironment env = home.environment(QStringLiteral("COM1=") + sim.device);
    const int timeouts = int(foundAt >= 0 ? foundAt : trials.size()) * kTimeoutMs;
    std::vector<double> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.push_back(timeProcess(
            QStringLiteral(HT08CTL),
            {"scan", "--port", "COM1", "--bauds", rates.join(u','), "--addresses", "1"}, env));
    std::sort(runs.begin(), runs.end());
    const double ctl = runs[runs.size() / 2];
    std::printf("ht08ctl scan, %-34s %2lld trials   time-outs %5d ms   scan median %7.1f ms "
                "(%.3f x)",
                name, qlonglong(trials.size()), timeouts, ctl, timeouts ? ctl / timeouts : 0.0);
    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) {
        std::printf("   mbpoll: not installed\n");
        return;
    }
    double total = 0;
    for (const Trial &t : trials)
        total += timeProcess(mbpoll, {"-m",     "rtu", "-a",   "1",  "-b", t.rate, "-P",
                                      t.parity, "-s",  t.stop, "-1", "-0", "-o",   "0.5",
                                      "-t",     "4",   "-r",   "30", "-c", "4",    sim.device},
                             env);
    std::printf("   mbpoll, same trials %7.1f ms (%.3f x)\n", total,
                timeouts ? total / timeouts : 0.0);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TempSettingsStore store;
    std::printf(
        "Scan of COM1..COM16, COM3 as given, every other port on a device that does not exist; "
        "%d runs each.\n",
        kRuns);

    // A module that answers 200 ms late: its trial waits for the reply's burst to end.
    const std::pair<int, int> modules[] = {{9600, 0}, {115200, 0}, {9600, 200}, {115200, 200}};
    for (const auto &[rate, delayMs] : modules) {
        SimProcess sim;
        QStringList args{"--baud", QString::number(rate)};
        if (delayMs)
            args << "--delay" << QString::number(delayMs);
        if (!sim.start(args)) {
            std::printf("simulator at %d did not start\n", rate);
            continue;
        }
        QByteArray name = "simulator at " + QByteArray::number(rate) + " on COM3";
        if (delayMs)
            name += ", " + QByteArray::number(delayMs) + " ms late";
        report(name.constData(), rate, sim.device);
    }
    report("16 absent ports", 0, QString());
    {
        SimProcess sim;
        if (sim.start({"--silent"}))
            report("silent line on COM3", kSilent, sim.device);
    }

    // ht08ctl's default rates on one port: nothing there, a module at the last rate and stop
    // bits of the no-parity pass, a module at 19200 (the third trial).
    const QList<int> ctlRates = CtlScanRates();
    const int ctlTrials = int(ctlRates.size()) * 2;
    reportCtl("silent port", {"--silent"}, ctlRates, -1);
    reportCtl("module at the last rate, 8N2",
              {"--baud", QString::number(ctlRates.last()), "--stop", "2", "--address", "1"},
              ctlRates, ctlTrials - 1);
    reportCtl("module at 19200 8N1", {"--baud", "19200", "--address", "1"}, ctlRates, 2);
    return 0;
}

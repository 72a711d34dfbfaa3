// Time the window's port and baud-rate scan takes, beside the sum of the timer intervals the
// design gives it. Prints figures; always passes.

#include "cautocomm.h"
#include "frmmain.h"
#include "frmmain_scan.h"
#include "posixserial.h"
#include "simprocess.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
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

// The first tick after 300 ms, 10 ms between trials, each unanswered trial's wait, and the
// 300 ms from the reply's OnComm to its taking. How long the reply takes to be reported
// within its own trial is not a design wait.
int designWaitMs(int moduleRate)
{
    int sum = 300;
    for (int port = 1; port <= 16; ++port) {
        if (port != 3 || moduleRate == 0) {
            sum += 10;
            continue;
        }
        for (int rate : kRates) {
            if (rate == 56000) {
                sum += 10;
                continue;
            }
            if (rate == moduleRate)
                return sum + 300;
            sum += cAutoComm::TrialWait(8, rate) + 10;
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
    const int design = designWaitMs(moduleRate);
    const bool found = moduleRate && w.ui->Combt->currentText() == QString::number(moduleRate) &&
                       w.ui->ComboPort->currentText() == u"COM3";
    std::printf("%-40s  design waits %6d ms   scan min %8.1f  median %8.1f  max %8.1f ms   "
                "median - design %6.1f ms",
                name, design, runs.front().totalMs, median.totalMs, runs.back().totalMs,
                median.totalMs - design);
    if (moduleRate)
        std::printf("   found trial %6.1f ms (300 of it the reply delay)%s", median.foundTrialMs,
                    found ? "" : "   NOT FOUND");
    if (!std::all_of(runs.begin(), runs.end(), [](const Run &r) { return r.ended; }))
        std::printf("   (a scan did not end)");
    std::printf("\n");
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
    return 0;
}

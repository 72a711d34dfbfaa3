// `read` at 115200 bits/s on a pseudo-terminal against the wire-time floor, and against mbpoll
// reading the same registers with one call per block. Prints figures, asserts nothing.

#include "link.h"
#include "posixserial.h"
#include "reading.h"
#include "registers.h"
#include "simengine.h"
#include "simprocess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

namespace {

constexpr int kBaud = 115200;
constexpr int kReads = 20;
constexpr int kRuns = 5;
constexpr int kRequestBytes = 8;
constexpr int kReplyOverhead = 5;

double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// One process run; its wall time in ns, or -1 when it failed.
qint64 TimeProcess(const QString &program, const QStringList &args,
                   const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return t.nsecsElapsed();
}

} // namespace

int main()
{
    SimProcess sim;
    if (!sim.start({"--baud", QString::number(kBaud), "--seed", "1"})) {
        std::printf("bench_ctl: the simulator did not start\n");
        return 0;
    }
    LineParams line;
    line.baud = kBaud;

    // The floor: every request and reply byte at the rate, plus the module's turnaround.
    const QList<RegisterBlock> &blocks = ModuleBlocks();
    double floorUs = 0;
    int bytes = 0;
    for (const RegisterBlock &b : blocks) {
        const int n = kRequestBytes + kReplyOverhead + 2 * b.count;
        bytes += n;
        floorUs += double(n) * 10 * 1e6 / kBaud + double(SimEngine::kTurnaroundUs);
    }

    PosixSerialLibrary lib(PortMap({{1, sim.device}}));
    ModbusLink link(lib);
    if (link.open(1, line) != SIO_OK) {
        std::printf("bench_ctl: cannot open %s\n", qPrintable(sim.device));
        return 0;
    }
    BlockReader reader(link, 1);
    reader.read(blocks); // warm-up
    qint64 best = std::numeric_limits<qint64>::max(), total = 0;
    int good = 0;
    for (int i = 0; i < kReads; ++i) {
        QElapsedTimer t;
        t.start();
        const BlockReader::Result r = reader.read(blocks);
        const qint64 ns = t.nsecsElapsed();
        if (r.exitCode != ExitCode::Done)
            continue;
        ++good;
        total += ns;
        best = qMin(best, ns);
    }
    link.close();

    std::printf("\nht08ctl read at %d bits/s: %lld transactions, %d bytes on the wire\n", kBaud,
                qlonglong(blocks.size()), bytes);
    std::printf("  wire-time floor (bytes + %lld us turnaround each): %8.1f ms\n",
                qlonglong(SimEngine::kTurnaroundUs), floorUs / 1000);
    if (good) {
        const double mean = Ms(total) / good;
        std::printf("  read, in process, mean of %d:            %8.1f ms  (%.2f x floor)\n", good,
                    mean, mean / (floorUs / 1000));
        std::printf("  read, in process, best:                  %8.1f ms  (%.2f x floor)\n",
                    Ms(best), Ms(best) / (floorUs / 1000));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HT08_PORTS"), QStringLiteral("COM1=") + sim.device);
    qint64 ctlTotal = 0;
    int ctlRuns = 0;
    for (int i = 0; i < kRuns; ++i) {
        const qint64 ns = TimeProcess(
            QStringLiteral(HT08CTL),
            {"read", "--port", "COM1", "--baud", QString::number(kBaud), "--json"}, env);
        if (ns > 0) {
            ctlTotal += ns;
            ++ctlRuns;
        }
    }
    if (ctlRuns)
        std::printf("  `ht08ctl read --json`, whole process:    %8.1f ms  (mean of %d)\n",
                    Ms(ctlTotal) / ctlRuns, ctlRuns);

    const QString mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    if (mbpoll.isEmpty()) {
        std::printf("  mbpoll: not installed\n");
        return 0;
    }
    qint64 seqTotal = 0;
    int seqRuns = 0;
    for (int i = 0; i < kRuns; ++i) {
        qint64 seq = 0;
        for (const RegisterBlock &b : blocks) {
            const QString table =
                b.function == kFnReadInput ? QStringLiteral("3") : QStringLiteral("4");
            const qint64 ns = TimeProcess(
                mbpoll, {"-m", "rtu", "-a", "1", "-b", QString::number(kBaud), "-P", "none", "-1",
                         "-0", "-o", "0.3", "-t", table, "-r", QString::number(b.start), "-c",
                         QString::number(b.count), sim.device});
            if (ns < 0) {
                seq = -1;
                break;
            }
            seq += ns;
        }
        if (seq > 0) {
            seqTotal += seq;
            ++seqRuns;
        }
    }
    if (seqRuns)
        std::printf("  mbpoll, one call per block (%lld calls):  %8.1f ms  (mean of %d)\n",
                    qlonglong(blocks.size()), Ms(seqTotal) / seqRuns, seqRuns);
    else
        std::printf("  mbpoll: a call failed\n");
    return 0;
}

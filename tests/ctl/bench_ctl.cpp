// `read` at 115200 bits/s on a pseudo-terminal against the wire-time floor, and against mbpoll
// reading the same registers with one call per block. Prints figures, asserts nothing.

#include "framer.h"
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

// One figure: its label padded to a column, milliseconds, and what follows.
void Row(const QString &label, double ms, const QString &after = {})
{
    std::printf("  %-58s %8.1f ms  %s\n", qPrintable(label), ms, qPrintable(after));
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
    // The module hears a request only after the silence that ends it (3.5 characters, 2 ms at
    // least in the simulator): the floor of an RTU line counts that too.
    double floorUs = 0;
    int bytes = 0;
    const qint64 silenceUs = RtuFramer::silenceFor(CharTimeUs(line));
    for (const RegisterBlock &b : blocks) {
        const int n = kRequestBytes + kReplyOverhead + 2 * b.count;
        bytes += n;
        floorUs += double(n) * 10 * 1e6 / kBaud + double(SimEngine::kTurnaroundUs);
    }
    const double rtuFloorUs = floorUs + double(silenceUs) * double(blocks.size());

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
    Row(QStringLiteral("wire-time floor (bytes + %1 us turnaround each)")
            .arg(SimEngine::kTurnaroundUs),
        floorUs / 1000);
    Row(QStringLiteral("with the %1 us silence that ends each request (RTU floor)").arg(silenceUs),
        rtuFloorUs / 1000);
    if (good) {
        const auto ratios = [&](double ms) {
            return QStringLiteral("(%1 x floor, %2 x RTU floor)")
                .arg(ms / (floorUs / 1000), 0, 'f', 2)
                .arg(ms / (rtuFloorUs / 1000), 0, 'f', 2);
        };
        Row(QStringLiteral("read, in process, mean of %1").arg(good), Ms(total) / good,
            ratios(Ms(total) / good));
        Row(QStringLiteral("read, in process, best"), Ms(best), ratios(Ms(best)));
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
        Row(QStringLiteral("`ht08ctl read --json`, whole process"), Ms(ctlTotal) / ctlRuns,
            QStringLiteral("(mean of %1)").arg(ctlRuns));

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
        Row(QStringLiteral("mbpoll, one call per block (%1 calls)").arg(blocks.size()),
            Ms(seqTotal) / seqRuns, QStringLiteral("(mean of %1)").arg(seqRuns));
    else
        std::printf("  mbpoll: a call failed\n");
    return 0;
}

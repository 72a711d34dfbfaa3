// `read` at 115200 bits/s on a pseudo-terminal against the wire-time floor, and against mbpoll
// reading the same registers with one call per block; one `read` of 32 ports against one of
// one port, in wall time and CPU; what one look for the port's other users costs. Prints
// figures, asserts nothing. With BENCH_CTL_BASELINE naming another build's ht08ctl, its
// figures are printed beside each of this one's, from the same run.

#include "childcost.h"
#include "framer.h"
#include "link.h"
#include "posixserial.h"
#include "programrun.h"
#include "reading.h"
#include "registers.h"
#include "simengine.h"
#include "simprocess.h"
#include "ttyusers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int kBaud = 115200;
constexpr int kReads = 20;
constexpr int kRuns = 5;
constexpr int kRequestBytes = 8;
constexpr int kReplyOverhead = 5;
// The many-port read: one simulator on a pseudo-terminal per port.
constexpr int kManyPorts = 32;
constexpr int kChecks = 50;

double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// One process run in `home`; its wall time in ns, or -1 when it failed.
qint64 TimeProcess(const QString &program, const QStringList &args, const ProgramHome &home)
{
    const ProgramRun r = RunProgram(program, args, home.environment(), 10000);
    return r.exitCode == 0 ? r.elapsedNs : -1;
}

double Ms(const timeval &t)
{
    return TimevalMs(t);
}

// Runs of ht08ctl, taken in turns between the builds (and the commands) so that a busy moment
// of the machine falls on all alike; medians, since such a moment spoils a mean.
constexpr int kCtlRuns = 15;

struct Command
{
    QString program;
    QStringList args;
};

// The median wall time and the median CPU of each command; wallMs < 0 where a run failed.
QList<ChildCost> MediansInTurn(const QList<Command> &commands, const QStringList &env)
{
    QList<std::vector<double>> walls(commands.size()), cpus(commands.size());
    QList<bool> failed(commands.size(), false);
    for (int i = 0; i < kCtlRuns; ++i)
        for (qsizetype c = 0; c < commands.size(); ++c) {
            const ChildCost cost = RunChild(commands[c].program, commands[c].args, env);
            failed[c] = failed[c] || cost.wallMs < 0;
            walls[c].push_back(cost.wallMs);
            cpus[c].push_back(cost.cpuMs);
        }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    QList<ChildCost> out;
    for (qsizetype c = 0; c < commands.size(); ++c)
        out << (failed[c] ? ChildCost{} : ChildCost{median(walls[c]), median(cpus[c])});
    return out;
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

    // ht08ctl in folders of its own: no settings file, no record store of the user's.
    const ProgramHome home;
    QStringList baseEnv;
    for (const QString &kv : home.environment().toStringList())
        if (!kv.startsWith(u"HT08_PORTS="))
            baseEnv << kv;
    struct Build
    {
        QString label;
        QString program;
    };
    QList<Build> builds{{QStringLiteral("this build"), QStringLiteral(HT08CTL)}};
    if (const QString base = qEnvironmentVariable("BENCH_CTL_BASELINE"); !base.isEmpty())
        builds << Build{QStringLiteral("baseline"), base};
    const QStringList readArgs{"read", "--baud", QString::number(kBaud), "--json"};
    const auto cpuText = [](const ChildCost &c) {
        return QStringLiteral("(CPU %1 ms; medians of %2)").arg(c.cpuMs, 0, 'f', 1).arg(kCtlRuns);
    };
    {
        QList<Command> commands;
        for (const Build &b : builds)
            commands << Command{b.program, readArgs + QStringList{"--port", "COM1"}};
        const QList<ChildCost> costs = MediansInTurn(
            commands, baseEnv + QStringList{QStringLiteral("HT08_PORTS=COM1=") + sim.device});
        for (qsizetype i = 0; i < builds.size(); ++i) {
            if (costs[i].wallMs < 0) {
                std::printf("  %s: `ht08ctl read` failed\n", qPrintable(builds[i].label));
                continue;
            }
            Row(QStringLiteral("`ht08ctl read --json`, whole process, %1").arg(builds[i].label),
                costs[i].wallMs,
                QStringLiteral("(%1 x RTU floor) ")
                        .arg(costs[i].wallMs / (rtuFloorUs / 1000), 0, 'f', 2) +
                    cpuText(costs[i]));
        }
    }

    // What one look for the other users of a port costs this process: a walk over /proc.
    {
        const TtyUsers users;
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < kChecks; ++i)
            users.holds(sim.device);
        const double wallMs = Ms(t.nsecsElapsed()) / kChecks;
        getrusage(RUSAGE_SELF, &after);
        const double cpuMs =
            (Ms(after.ru_utime) + Ms(after.ru_stime) - Ms(before.ru_utime) - Ms(before.ru_stime)) /
            kChecks;
        int processes = 0, descriptors = 0;
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            pid.toInt(&numeric);
            if (!numeric)
                continue;
            ++processes;
            descriptors +=
                int(QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::System).size());
        }
        Row(QStringLiteral("the users of a port, one look (this build)"), wallMs,
            QStringLiteral("(CPU %1 ms; %2 processes, %3 descriptors on this machine)")
                .arg(cpuMs, 0, 'f', 2)
                .arg(processes)
                .arg(descriptors));
    }

    // What the lock files of a port cost an open: its names (its links under /dev), then one
    // look at each file, in a lock folder of the bench's own.
    {
        QTemporaryDir lockDir;
        QElapsedTimer t;
        t.start();
        QStringList paths;
        for (int i = 0; i < kChecks; ++i) {
            paths = UucpLock::lockFilePaths(lockDir.path(), sim.device);
            UucpLock::liveHolder(paths);
        }
        const double wallMs = Ms(t.nsecsElapsed()) / kChecks;
        Row(QStringLiteral("the lock files of a port, every name, one look (this build)"), wallMs,
            QStringLiteral("(%1 names; %2 entries in /dev)")
                .arg(paths.size())
                .arg(QDir(QStringLiteral("/dev"))
                         .entryList(QDir::AllEntries | QDir::System)
                         .size()));
    }

    // One read of many ports, each with a simulator of its own, against one of one of them.
    {
        std::vector<std::unique_ptr<SimProcess>> sims;
        QStringList map, portArgs;
        for (int i = 1; i <= kManyPorts; ++i) {
            sims.push_back(std::make_unique<SimProcess>());
            if (!sims.back()->start(
                    {"--baud", QString::number(kBaud), "--seed", QString::number(i)})) {
                std::printf("bench_ctl: simulator %d did not start\n", i);
                return 0;
            }
            map << QStringLiteral("COM%1=%2").arg(i).arg(sims.back()->device);
            portArgs << QStringLiteral("--port") << QStringLiteral("COM%1").arg(i);
        }
        const QStringList env =
            baseEnv + QStringList{QStringLiteral("HT08_PORTS=") + map.join(u';')};
        std::printf("\nht08ctl read of %d ports at once, each on a simulator of its own\n",
                    kManyPorts);
        QList<Command> commands;
        for (const Build &b : builds)
            commands << Command{b.program, readArgs + QStringList{"--port", "COM1"}}
                     << Command{b.program, readArgs + portArgs};
        const QList<ChildCost> costs = MediansInTurn(commands, env);
        for (qsizetype i = 0; i < builds.size(); ++i) {
            const ChildCost &one = costs[2 * i];
            const ChildCost &many = costs[2 * i + 1];
            if (one.wallMs < 0 || many.wallMs < 0) {
                std::printf("  %s: `ht08ctl read` failed\n", qPrintable(builds[i].label));
                continue;
            }
            Row(QStringLiteral("one port, %1").arg(builds[i].label), one.wallMs, cpuText(one));
            Row(QStringLiteral("%1 ports, %2").arg(kManyPorts).arg(builds[i].label), many.wallMs,
                QStringLiteral("(%1 x one port) ").arg(many.wallMs / one.wallMs, 0, 'f', 2) +
                    cpuText(many));
        }
    }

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
            const qint64 ns =
                TimeProcess(mbpoll,
                            {"-m", "rtu", "-a", "1", "-b", QString::number(kBaud), "-P", "none",
                             "-1", "-0", "-o", "0.3", "-t", table, "-r", QString::number(b.start),
                             "-c", QString::number(b.count), sim.device},
                            home);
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

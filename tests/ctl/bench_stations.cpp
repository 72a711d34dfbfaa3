// Every station of a line of eight modules read in turn at 9600 bits/s, beside the sum of their
// wire floors: in process on one link, and `ht08ctl read --address 1-8` as a whole process.
// Prints figures, asserts nothing.

#include "framer.h"
#include "link.h"
#include "posixserial.h"
#include "programrun.h"
#include "reading.h"
#include "registers.h"
#include "simengine.h"
#include "simprocess.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kBaud = 9600;
constexpr int kStations = 8;
constexpr int kRounds = 5;
constexpr int kCtlRuns = 3;
constexpr int kRequestBytes = 8;
constexpr int kReplyOverhead = 5; // station, function, byte count, CRC
constexpr int kBitsPerChar = 10;  // 8N1

double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

void Row(const QString &label, double ms, const QString &after = {})
{
    std::printf("  %-62s %8.1f ms  %s\n", qPrintable(label), ms, qPrintable(after));
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    const QString list = QStringLiteral("1-%1").arg(kStations);
    SimProcess sim;
    if (!sim.start({"--stations", list, "--baud", QString::number(kBaud), "--seed", "1"})) {
        std::printf("bench_stations: the simulator did not start\n");
        return 0;
    }
    LineParams line;
    line.baud = kBaud;

    // A station's floor: every request and reply byte at the rate and the module's turnaround
    // per request, taken from the end of the request (the silence that ends it, 3.5 characters,
    // then the simulator's own delay). The RTU floor adds the silence after each reply that the
    // next request must keep.
    const QList<RegisterBlock> &blocks = ModuleBlocks();
    const qint64 silenceUs = RtuFramer::silenceFor(CharTimeUs(line));
    double floorUs = 0;
    int bytes = 0;
    for (const RegisterBlock &b : blocks) {
        const int n = kRequestBytes + kReplyOverhead + 2 * b.count;
        bytes += n;
        floorUs += double(n) * kBitsPerChar * 1e6 / kBaud + double(silenceUs) +
                   double(SimEngine::kTurnaroundUs);
    }
    floorUs *= kStations;
    const double rtuFloorUs = floorUs + double(silenceUs) * double(blocks.size()) * kStations;
    const auto ratios = [&](double ms) {
        return QStringLiteral("(%1 x floor, %2 x RTU floor)")
            .arg(ms / (floorUs / 1000), 0, 'f', 3)
            .arg(ms / (rtuFloorUs / 1000), 0, 'f', 3);
    };

    std::printf("\n%d stations on one line at %d bits/s: %lld transactions and %d bytes each\n",
                kStations, kBaud, qlonglong(blocks.size()), bytes);
    Row(QStringLiteral("sum of the wire floors (turnaround %1 us + %2 us each)")
            .arg(silenceUs)
            .arg(SimEngine::kTurnaroundUs),
        floorUs / 1000);
    Row(QStringLiteral("with the %1 us silence after each reply (RTU floor)").arg(silenceUs),
        rtuFloorUs / 1000);

    PosixSerialLibrary lib(PortMap({{1, sim.device}}));
    ModbusLink link(lib);
    if (link.open(1, line) != SIO_OK) {
        std::printf("bench_stations: cannot open %s\n", qPrintable(sim.device));
        return 0;
    }
    std::vector<std::unique_ptr<BlockReader>> readers;
    for (int s = 1; s <= kStations; ++s)
        readers.push_back(std::make_unique<BlockReader>(link, std::uint8_t(s)));
    std::vector<double> rounds;
    int failed = 0;
    for (int i = 0; i <= kRounds; ++i) { // the first round warms up
        QElapsedTimer t;
        t.start();
        bool whole = true;
        for (const auto &reader : readers)
            whole = reader->read(blocks).exitCode == ExitCode::Done && whole;
        const double ms = Ms(t.nsecsElapsed());
        if (i == 0)
            continue;
        if (whole)
            rounds.push_back(ms);
        else
            ++failed;
    }
    link.close();
    if (!rounds.empty()) {
        const double best = *std::min_element(rounds.begin(), rounds.end());
        Row(QStringLiteral("all %1 stations in turn, in process, median of %2")
                .arg(kStations)
                .arg(rounds.size()),
            Median(rounds), ratios(Median(rounds)));
        Row(QStringLiteral("all %1 stations in turn, in process, best").arg(kStations), best,
            ratios(best));
    }
    if (failed)
        std::printf("  %d rounds had a station that did not answer\n", failed);

    // The whole process in folders of its own: no settings file, no record store of the user's.
    const ProgramHome home;
    QProcessEnvironment env = home.environment();
    env.insert(QStringLiteral("HT08_PORTS"), QStringLiteral("COM1=") + sim.device);
    std::vector<double> walls;
    for (int i = 0; i < kCtlRuns; ++i) {
        const ProgramRun r = RunProgram(QStringLiteral(HT08CTL),
                                        {"read", "--json", "--port", "COM1", "--baud",
                                         QString::number(kBaud), "--address", list},
                                        env, 60000);
        if (r.exitCode == 0)
            walls.push_back(Ms(r.elapsedNs));
    }
    if (walls.empty())
        std::printf("  `ht08ctl read --address %s` failed\n", qPrintable(list));
    else
        Row(QStringLiteral("`ht08ctl read --json --address %1`, whole process, median of %2")
                .arg(list)
                .arg(walls.size()),
            Median(walls), ratios(Median(walls)));
    return 0;
}

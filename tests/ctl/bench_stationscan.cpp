// `ht08ctl scan --addresses 1-247` at a known rate against a line of a few simulated modules on
// a pseudo-terminal, beside its floor: 247 trials of the probe's wire time and the probe
// time-out (a station that is not there can cost no less). Prints figures, asserts nothing
// but that every module was found.

#include "link.h"
#include "programrun.h"
#include "registers.h"
#include "scan.h"
#include "simprocess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cstdio>

namespace {

constexpr int kRates[] = {9600, 115200};
const QStringList kStations{"3", "17", "120", "200", "247"};
constexpr int kLimitMs = 300'000;
// What the scan is to stay within, as a multiple of its floor.
constexpr double kGoal = 1.2;

} // namespace

int main()
{
    int failures = 0;
    std::printf("ht08ctl scan --addresses %d-%d, modules at %s\n", kFirstStationAddress,
                kLastStationAddress, qPrintable(kStations.join(u',')));
    std::printf("%8s %12s %10s %10s %8s\n", "rate", "probe t/o", "floor s", "scan s", "ratio");
    for (const int rate : kRates) {
        SimProcess sim;
        if (!sim.start({"--stations", kStations.join(u','), "--baud", QString::number(rate)})) {
            std::printf("%8d: the simulator did not start\n", rate);
            ++failures;
            continue;
        }
        ProgramHome home;
        const ProgramRun r = RunProgram(
            QStringLiteral(HT08CTL),
            {"scan", "--port", "COM1", "--bauds", QString::number(rate), "--parity", "none",
             "--stop-bits", "1", "--addresses",
             QStringLiteral("%1-%2").arg(kFirstStationAddress).arg(kLastStationAddress), "--json"},
            home.environment(QStringLiteral("COM1=%1").arg(sim.device)), kLimitMs);
        const LineParams line{rate, LineParity::None, 1};
        const int stations = kLastStationAddress - kFirstStationAddress + 1;
        const double probeMs = StationProbeTimeoutMs(line);
        const double wireMs =
            double(CharTimeUs(line) * PortScan::ProbeFrame(kFirstStationAddress, 0).size()) /
            1000.0;
        const double floorS = stations * (wireMs + probeMs) / 1000.0;
        const double scanS = double(r.elapsedNs) / 1e9;
        const qsizetype found = QJsonDocument::fromJson(r.out).array().size();
        std::printf("%8d %9.0f ms %10.2f %10.2f %7.3fx%s\n", rate, probeMs, floorS, scanS,
                    scanS / floorS, scanS / floorS <= kGoal ? "" : "  (over the goal)");
        if (r.exitCode != 0 || found != kStations.size()) {
            std::printf("%8d: exit %d, %lld of %lld modules found\n", rate, r.exitCode,
                        qlonglong(found), qlonglong(kStations.size()));
            ++failures;
        }
    }
    std::printf("goal: within %.1fx of the floor\n", kGoal);
    return failures ? 1 : 0;
}

#pragma once

#include "link.h"
#include "registers.h"

#include <QByteArray>
#include <QList>
#include <functional>
#include <optional>

// The parities the module offers, the usual one first (none, even, odd).
QList<LineParity> ScanParities();
// The lines a scan tries, in order: parity by parity, at each every rate with its stop bits, so
// that with the default lists every rate is tried at 8N1 before any other parity, and a
// module at no parity is found as soon as without the other parities.
QList<LineParams> ScanLines(const QList<int> &bauds, const QList<LineParity> &parities,
                            const QList<int> &stopBits);

// The numbers of a list of numbers and ranges ("1-10,20") within min..max, in its order;
// none when it is no such list.
std::optional<QList<int>> NumberList(const QString &text, int min, int max);

// What a probe reads from kRegStationAddress on: station address, baud rate, temperature and
// identifier.
inline constexpr int kProbeRegisters = kRegRandomId - kRegStationAddress + 1;

// How long a station trial at a known line waits for the reply's first byte: a probe's wait
// (ProbeTimeoutMs: the module's turnaround and one character's wire time at the line's rate)
// and a USB adapter's latency timer (kReadLatencyMs), as the master counts from the request's
// end.
int StationProbeTimeoutMs(const LineParams &line);
// How late a USB serial adapter hands over the first byte it got (its latency timer).
inline constexpr int kReadLatencyMs = 16;

// The trials of `ht08ctl scan` on one port: every line in turn, every address on each, until
// a module answers (with everyStation, until every address at that line has been asked). A trial
// that hears nothing costs one time-out: the next trial goes at once and its wait is where a late
// reply shows. Consecutive probes ask for different register counts, so a late reply never answers
// the next probe. At the same line the late reply comes whole and is told at once; at another rate
// or format it comes as garbage, and once per port such garbage after a silent trial makes the scan
// repeat that trial and listen a time-out after it. After the port's last trial the line is
// listened to for a time-out. A trial whose wait a late reply spoiled is made again.
class PortScan
{
public:
    // Opens the port at a line (closing what the last call opened): the link, or null with
    // the library's code in *code. The link keeps the scan's time-out and no retries.
    using Opener = std::function<ModbusLink *(const LineParams &line, int *code)>;

    struct Found
    {
        LineParams line;
        int address;           // what the module says, or the address asked (an exception)
        std::optional<int> id; // none for an exception
    };

    // Every address at the line where a module first answers is asked, and each that answers
    // is kept: the stations on the line.
    bool everyStation = false;
    // Asked at a line where station 0 drew overlapping replies (several modules on the line),
    // every one of them, as with everyStation; none: the collision is a trial that failed.
    QList<int> stationsOnCollision;
    // The time-out of a trial at a station other than 0, by the line; unset: the scan's own.
    std::function<int(const LineParams &)> stationTimeoutMs;
    // Station 0 drew overlapping replies at a line: stationsOnCollision are asked next.
    std::function<void(const LineParams &)> onCollision;

    PortScan(Opener open, int timeoutMs);

    // A trial begins (the address asked), and it has ended (not for a trial made again).
    std::function<void(const LineParams &, int address)> onTrial;
    std::function<void(const LineParams &, int address, const LinkResult &)> onResult;
    // The port did not open at a line: its trials are skipped (SIO_BADPARM: that line only,
    // else the port's other lines too).
    std::function<void(const LineParams &, int code)> onOpenFailed;
    // The reply to a trial came after the time-out; it was not credited.
    std::function<void(const LineParams &, int address)> onLate;
    // A late reply dropped that the link did not tell itself (hex in the text).
    std::function<void(const QString &)> onWarning;
    // Asked before every trial: true ends the scan at once.
    std::function<bool()> stopRequested;

    // Runs the trials; the module found, if any. False when stopped.
    bool run(const QList<LineParams> &lines, const QList<int> &addresses);
    const std::optional<Found> &found() const { return m_found; }
    // Every module found, in the order asked (found() is the first).
    const QList<Found> &stations() const { return m_stations; }
    // The time-out of a trial at this line and address.
    int timeoutMs(const LineParams &line, int address) const;

    // The probe: station address to identifier, and with shape 1 one register more.
    static QByteArray ProbeFrame(int station, int shape);

private:
    struct Silent // a trial that heard nothing: its reply may still come
    {
        LineParams line;
        int address;
        QByteArray probe;
    };

    LinkResult probe(int address, QByteArray *frame);
    bool openAt(const LineParams &line, int *code);
    // Repeats a silent trial and listens a time-out after it.
    void recheck(const Silent &s);
    void take(const LineParams &line, int address, const LinkResult &r);
    bool listenAfter(const Silent &s);

    Opener m_open;
    int m_timeoutMs;
    ModbusLink *m_link = nullptr;
    std::optional<LineParams> m_openLine;
    int m_shape = 0;
    std::optional<Found> m_found;
    QList<Found> m_stations;
};

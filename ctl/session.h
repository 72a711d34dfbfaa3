#pragma once

#include "document.h"
#include "link.h"
#include "portinfo.h"
#include "portmap.h"
#include "reading.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

// stdout and stderr shared by the ports served at once; whole writes never interleave.
class Console
{
public:
    using Sink = std::function<void(const QString &)>;
    Console() = default;
    // Output into these in place of stdout and stderr (tests).
    Console(Sink out, Sink err) : m_outSink(std::move(out)), m_errSink(std::move(err)) {}

    // False when stdout took it not whole (a full disk, a closed pipe): from then on nothing
    // more is written there, and outError() keeps the cause.
    bool out(const QString &text);
    // errno of stdout's first failed write; 0 while all went out.
    int outError() const;
    void err(const QString &line); // one line, the line break added
    bool errIsTerminal() const;
    // Writes without a line break to stderr (a progress bar).
    void errRaw(const QString &text);

private:
    mutable QMutex m_mutex;
    int m_outError = 0;
    Sink m_outSink;
    Sink m_errSink;
};

// The line options every port command takes.
struct LineOptions
{
    QStringList ports; // as given: COMn or device paths
    LineParams line;
    int address = 1;        // the first of stations
    QList<int> stations{1}; // served in turn on each port
    int timeoutMs = ModbusLink::kDefaultTimeoutMs;
    int retries = ModbusLink::kDefaultRetries;
    bool verbose = false;
    bool allowInUse = false; // open a port that the console or another program uses
};

// One port to serve: its number in the serial library's map and its names.
struct PortTarget
{
    int number = 0;
    QString given;  // as given
    QString device; // path
    QString tag;    // for file names: "COM3", "dev_pts_4"
};

// The port map of the environment plus any device given by its path.
class PortResolver
{
public:
    PortResolver();
    // A target for "COMn" or a device path; none, with the reason, when there is no such port.
    std::optional<PortTarget> resolve(const QString &given, QString *error);
    const PortMap &map() const { return m_map; }

private:
    PortMap m_map;
};

// What one port's work reports: stderr lines prefixed with the port when several are served.
class Reporter
{
public:
    Reporter(Console &console, QString prefix) : m_console(console), m_prefix(std::move(prefix)) {}
    void err(const QString &line) { m_console.err(m_prefix + m_station + line); }
    Console &console() { return m_console; }
    // Lines from here on say the station too ("[S5] "); empty: they do not.
    void setStation(const QString &prefix) { m_station = prefix; }

private:
    Console &m_console;
    QString m_prefix;
    QString m_station;
};

// A port opened with the line options and the reader of its station.
class Session
{
public:
    Session(const PortMap &map, const PortTarget &target, const LineOptions &options,
            Reporter &reporter);
    // On a serial library and clock of the caller's (tests).
    Session(std::unique_ptr<SerialLibrary> lib, LinkClock &clock, const PortTarget &target,
            const LineOptions &options, Reporter &reporter);
    ~Session();

    // Opens the port; ExitCode::Done, or ExitCode::Line with the cause reported.
    int open();
    // Reopens at other settings (after the module changed its own).
    int reopen(const LineParams &line);
    // After the port went away: closes it and opens it again, at the same settings, where the
    // adapter is back (FindReturnedPort: by its by-id name, else the same device). False with
    // the cause in *why, reported to nobody, while it is not.
    bool reconnect(QString *why);
    // The device behind the open port as the user knows it: its by-id name when it has one.
    QString deviceName() const;
    // Why the port did not open at these settings: the serial layer's text for the user.
    static QString OpenFailureText(SerialLibrary &lib, int port, int sioCode,
                                   const LineParams &line);

    ModbusLink &link() { return *m_link; }
    // The reader of the station in use: each station keeps its own (which blocks it refuses).
    BlockReader &reader() { return *m_reader; }
    LineInfo info() const;
    const PortTarget &target() const { return m_target; }
    Reporter &reporter() { return m_reporter; }
    SerialLibrary &library() { return *m_lib; }
    void setAddress(int address);
    const LineParams &line() const { return m_line; }

private:
    std::unique_ptr<SerialLibrary> m_lib;
    std::unique_ptr<ModbusLink> m_link;
    PortTarget m_target;
    PortInfo m_openInfo; // what stood behind the port when it last opened
    LineParams m_line;
    int m_address;
    bool m_allowInUse;
    Reporter &m_reporter;
    std::map<int, std::unique_ptr<BlockReader>> m_readers; // by station
    BlockReader *m_reader = nullptr;
};

// Runs job for every target, each port on its own thread when there are several; the result
// is the highest exit code.
int ForEachPort(Console &console, const QList<PortTarget> &targets,
                const std::function<int(const PortTarget &, Reporter &)> &job);

// Serves each station in turn on the session's open line: the reader set to it and, when there
// are several, the reporter's lines headed by it and a summary line per station with its exit
// code at the end. A station that fails does not stop the others; the result is the highest exit
// code. The line is opened again at the given settings for a station when a job left it at
// others (an apply that changed the line).
int ForEachStation(Session &s, const QList<int> &stations, const LineParams &line,
                   const std::function<int(int station)> &job);
// The stations' exit codes, in the order served, one line each when there are several; the
// highest of them.
int StationSummary(Reporter &reporter, const QList<int> &stations, const QList<int> &codes);
// "[S5] " before a station's lines when several are served.
QString StationPrefix(int station);

// "{port}" in a file name replaced by the port's tag.
QString PortFileName(const QString &pattern, const PortTarget &target);
// And "{station}" by the station's address.
QString TargetFileName(const QString &pattern, const PortTarget &target, int station);

// Whether the program has been asked to stop: SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGPIPE
// came (stopsignals.h). Loops end their work at the next step; the port is closed as usual.
bool StopRequested();

/*
 * Gives a port command its surroundings: output that threads can share, names turned into numbered
 * ports, and a Modbus link per port. A name goes through PortResolver to a PortTarget, ForEachPort
 * runs a job for each target, a Session is built on a target, and ForEachStation points that
 * session at one station after another. The ports' threads meet in the Console, whose mutex keeps
 * their writes whole. A session has to be opened before its link is of use, and a failed reopen or
 * reconnect leaves the remembered settings as they were, so that it can be tried again.
 */
#include "session.h"

#include "module1.h"
#include "monitortext.h"
#include "netaddress.h"
#include "opencause.h"
#include "posixserial.h"
#include "reconnect.h"
#include "stations.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTime>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// Devices given by path get numbers past the map's COM1..COM100.
constexpr int kFirstPathPort = 101;

// Makes a name fit to stand inside a file name: "/dev/pts/4" becomes "_dev_pts_4" and, with the
// leading underscores dropped, "dev_pts_4".
QString Tag(const QString &given)
{
    QString t;
    for (QChar c : given)
        t += c.isLetterOrNumber() || c == u'-' || c == u'.' ? c : QChar(u'_');
    while (t.startsWith(u'_'))
        t.remove(0, 1);
    return t;
}

} // namespace

bool Console::out(const QString &text)
{
    // The lock is held while a sink runs, and QMutex is not recursive: a sink that wrote to the
    // same Console would wait for itself.
    QMutexLocker lock(&m_mutex);
    if (m_outSink) {
        m_outSink(text);
        return true;
    }
    if (m_outError)
        return false; // what follows a lost piece would read as whole output
    const QByteArray b = text.toUtf8();
    // errno is cleared because stdio may fail without setting it, and an old value would then pass
    // for the cause; EIO is kept when none was given. The flush makes a full disk or a closed pipe
    // show at this call and not at a later one.
    errno = 0;
    if (fwrite(b.constData(), 1, size_t(b.size()), stdout) != size_t(b.size()) ||
        fflush(stdout) != 0) {
        m_outError = errno ? errno : EIO;
        return false;
    }
    return true;
}

int Console::outError() const
{
    QMutexLocker lock(&m_mutex);
    return m_outError;
}

// The line break is joined to the text before the write, so that both go out under one lock;
// written apart, another port's line could come between them.
void Console::err(const QString &line)
{
    errRaw(line + u'\n');
}

void Console::errRaw(const QString &text)
{
    QMutexLocker lock(&m_mutex);
    if (m_errSink) {
        m_errSink(text);
        return;
    }
    const QByteArray b = text.toUtf8();
    fwrite(b.constData(), 1, size_t(b.size()), stderr);
    fflush(stderr);
}

// Asks about the process's own stderr, even when a sink takes the output.
bool Console::errIsTerminal() const
{
    return isatty(STDERR_FILENO) == 1;
}

PortResolver::PortResolver() : m_map(PortMap::fromEnvironment()) {}

// Tries the forms in turn: COMn, which must be in the map already, then a network address or an
// absolute path, which gets a number of its own when the map has none. A bare word such as
// "ttyUSB0" is refused. *error is set only when no target is returned.
std::optional<PortTarget> PortResolver::resolve(const QString &given, QString *error)
{
    const QMap<int, QString> &devices = m_map.devices();
    static const QRegularExpression com(QStringLiteral("^COM(\\d{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto m = com.match(given.trimmed());
    if (m.hasMatch()) {
        // At most three digits, so the conversion cannot overflow. "com07" gives 7, and the target
        // is then named "COM7", not as it was typed.
        const int n = m.captured(1).toInt();
        if (!devices.contains(n)) {
            *error =
                QCoreApplication::translate("ht08ctl", "%1 不在端口映射中 (见 `ht08ctl ports`)")
                    .arg(given);
            return std::nullopt;
        }
        return PortTarget{n, QStringLiteral("COM%1").arg(n), devices.value(n),
                          QStringLiteral("COM%1").arg(n)};
    }
    const bool address = NetAddress::looksLikeAddress(given);
    if (address && !NetAddress::parse(given)) {
        *error = QCoreApplication::translate("ht08ctl", "%1: 网络端口应写作 tcp://主机:端口、"
                                                        "rfc2217://主机:端口 或 "
                                                        "modbus-tcp://主机[:端口]")
                     .arg(given);
        return std::nullopt;
    }
    if (!address && !given.startsWith(u'/')) {
        *error =
            QCoreApplication::translate(
                "ht08ctl", "%1 既不是 COMn, 也不是设备路径或 tcp://主机:端口, rfc2217://主机:端口, "
                           "modbus-tcp://主机[:端口]")
                .arg(given);
        return std::nullopt;
    }
    // A path the map holds already keeps its number, be it a COM entry or one added by an earlier
    // call, so the same path given twice does not get two. The comparison is by text alone.
    for (auto it = devices.begin(); it != devices.end(); ++it)
        if (it.value() == given)
            return PortTarget{it.key(), given, given, Tag(given)};
    // The map is replaced as a whole, so the new entry goes into a copy. The first free number
    // from kFirstPathPort on is taken: with 101 and 102 in use, 103.
    QMap<int, QString> grown = devices;
    int n = kFirstPathPort;
    while (grown.contains(n))
        ++n;
    grown.insert(n, given);
    m_map = PortMap(grown);
    return PortTarget{n, given, given, Tag(given)};
}

Session::Session(const PortMap &map, const PortTarget &target, const LineOptions &options,
                 Reporter &reporter)
    : Session(std::make_unique<PosixSerialLibrary>(map), LinkClock::system(), target, options,
              reporter)
{
}

// The link is built on *m_lib and the first reader on *m_link, so both must exist before
// setAddress() runs. The callbacks set below hold `this`: the session has to stay where it was
// made.
Session::Session(std::unique_ptr<SerialLibrary> lib, LinkClock &clock, const PortTarget &target,
                 const LineOptions &options, Reporter &reporter)
    : m_lib(std::move(lib)), m_link(std::make_unique<ModbusLink>(*m_lib, clock)), m_target(target),
      m_line(options.line), m_address(options.address), m_allowInUse(options.allowInUse),
      m_reporter(reporter)
{
    setAddress(options.address);
    // The permission belongs to a port number, which is why reconnect() gives it again when the
    // adapter comes back under another one.
    m_lib->setInUseAllowed(target.number, m_allowInUse);
    m_link->setTimeoutMs(options.timeoutMs);
    m_link->setRetries(options.retries);
    // A broadcast read waits for the module's answer as long as any other request.
    m_link->setBroadcastWaitMs(options.timeoutMs);
    m_link->setWarning([this](const QString &line) {
        m_reporter.err(QCoreApplication::translate("ht08ctl", "警告: %1").arg(line));
    });
    if (options.verbose) {
        m_link->setFrameLog(
            [this](ModbusLink::Direction d, const QByteArray &bytes, const QString &note) {
                const QString time = QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz"));
                // The monitor's lines, each on one line.
                QString frame = d == ModbusLink::Direction::Sent ? SendMonitorText(bytes)
                                                                 : ReceiveMonitorText(bytes);
                frame.remove(QStringLiteral("\r\n"));
                m_reporter.err(time + u' ' + frame +
                               (note.isEmpty() ? QString() : QStringLiteral("  (%1)").arg(note)));
            });
    }
}

// Members go in the reverse of their declaration: the readers, then the link they use, then the
// library under the link. Declaring m_lib after m_link would leave the link with a library already
// gone.
Session::~Session() = default;

int Session::open()
{
    return reopen(m_line);
}

// m_line changes only once the port has opened, so after a failure line() still differs from the
// settings asked for and ForEachStation can see it. m_openInfo is taken while the device is there,
// for reconnect() to find it by later.
int Session::reopen(const LineParams &line)
{
    const int r = m_link->open(m_target.number, line);
    if (r == SIO_OK) {
        m_line = line;
        m_openInfo = m_lib->portInfo(m_target.number);
        return ExitCode::Done;
    }
    // A connect given up for a stop signal failed for no fault of the port: the stop is told.
    if (StopRequested())
        return ExitCode::Line;
    m_reporter.err(QStringLiteral("%1 (%2): %3")
                       .arg(m_target.given, m_target.device,
                            OpenFailureText(*m_lib, m_target.number, r, line)));
    return ExitCode::Line;
}

// Until the open has succeeded, m_target and m_openInfo stay as they were, so a caller can go on
// calling this while the device is away and each try looks for the same adapter. The link stays
// closed after a try that found no port.
bool Session::reconnect(QString *why)
{
    m_link->close();
    const std::optional<int> port = FindReturnedPort(*m_lib, m_target.number, m_openInfo);
    if (!port) {
        *why = OpenCauseText(OpenError(OpenCause::Gone));
        return false;
    }
    if (*port != m_target.number)
        m_lib->setInUseAllowed(*port, m_allowInUse);
    const int r = m_link->open(*port, m_line);
    if (r != SIO_OK) {
        *why = OpenFailureText(*m_lib, *port, r, m_line);
        return false;
    }
    m_target.number = *port;
    m_openInfo = m_lib->portInfo(*port);
    m_target.device = m_openInfo.device.isEmpty() ? m_target.device : m_openInfo.device;
    return true;
}

QString Session::deviceName() const
{
    return m_openInfo.byId.isEmpty() ? m_target.device : m_openInfo.byId;
}

QString Session::OpenFailureText(SerialLibrary &lib, int port, int sioCode, const LineParams &line)
{
    // Refused by the link before the library was asked: a rate without a baud code.
    if (sioCode == SIO_BADPARM && lib.lastOpenError(port).cause == OpenCause::None)
        return QCoreApplication::translate("ht08ctl", "串口库无法设置 %1").arg(LineText(line));
    return OpenCauseText(lib.lastOpenError(port));
}

LineInfo Session::info() const
{
    return LineInfo{m_target.given, m_target.device, m_line, m_address};
}

// Makes a station's reader on first use and keeps it for the station's next turn. m_reader stays
// valid as stations are added, since the map holds pointers and the readers themselves do not
// move.
void Session::setAddress(int address)
{
    m_address = address;
    std::unique_ptr<BlockReader> &reader = m_readers[address];
    if (!reader) {
        reader = std::make_unique<BlockReader>(*m_link, std::uint8_t(address));
        reader->setNotice([this](const QString &line) { m_reporter.err(line); });
    }
    m_reader = reader.get();
}

// A single port runs on the caller's thread, without a prefix. With several the jobs run at the
// same time, so whatever they share must stand concurrent calls.
int ForEachPort(Console &console, const QList<PortTarget> &targets,
                const std::function<int(const PortTarget &, Reporter &)> &job)
{
    if (targets.size() == 1) {
        Reporter reporter(console, QString());
        return job(targets.first(), reporter);
    }
    // Sized before the threads start: each writes its own slot, so no lock is needed, and the
    // slots are read only after every thread was joined. The index is captured by value because
    // the loop counts on while the threads run.
    std::vector<int> results(size_t(targets.size()), 0);
    std::vector<std::thread> threads;
    for (qsizetype i = 0; i < targets.size(); ++i) {
        threads.emplace_back([&, i] {
            Reporter reporter(console, QStringLiteral("[%1] ").arg(targets[i].given));
            results[size_t(i)] = job(targets[i], reporter);
        });
    }
    for (std::thread &t : threads)
        t.join();
    return *std::max_element(results.begin(), results.end());
}

QString PortFileName(const QString &pattern, const PortTarget &target)
{
    QString name = pattern;
    return name.replace(QStringLiteral("{port}"), target.tag);
}

QString TargetFileName(const QString &pattern, const PortTarget &target, int station)
{
    // The port's tag goes in first. One made by resolve() has no braces or slashes, so it brings
    // neither a new placeholder nor a directory into the name.
    return StationFileName(PortFileName(pattern, target), station);
}

QString StationPrefix(int station)
{
    return QStringLiteral("[S%1] ").arg(station);
}

int ForEachStation(Session &s, const QList<int> &stations, const LineParams &line,
                   const std::function<int(int station)> &job)
{
    const bool several = stations.size() > 1;
    QList<int> codes;
    // A stop ends the loop between stations and leaves codes shorter than stations. The two still
    // match by index, since every station begun adds one code.
    for (const int station : stations) {
        if (StopRequested())
            break;
        s.setAddress(station);
        if (several)
            s.reporter().setStation(StationPrefix(station));
        int code = ExitCode::Done;
        // A failed reopen becomes the station's code and its job is not run; the next station
        // tries the reopen again, because line() still differs.
        if (s.line() != line)
            code = s.reopen(line);
        if (code == ExitCode::Done)
            code = job(station);
        codes << code;
    }
    // Cleared before the summary, whose lines name the station themselves.
    s.reporter().setStation(QString());
    return StationSummary(s.reporter(), stations, codes);
}

// Walks the codes, not the stations, so after a stop just the stations served are listed. No codes
// at all count as Done.
int StationSummary(Reporter &reporter, const QList<int> &stations, const QList<int> &codes)
{
    if (stations.size() > 1)
        for (qsizetype i = 0; i < codes.size(); ++i)
            reporter.err(QCoreApplication::translate("ht08ctl", "站 %1: 退出码 %2")
                             .arg(stations[i])
                             .arg(codes[i]));
    return codes.isEmpty() ? int(ExitCode::Done) : *std::max_element(codes.begin(), codes.end());
}

bool StopRequested()
{
    return StopSignal() != 0;
}

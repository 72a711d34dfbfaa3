#include "scan.h"

#include "commands.h"
#include "document.h"
#include "fields.h"
#include "fieldtable.h"
#include "module1.h"
#include "monitortext.h"
#include "netaddress.h"
#include "rates.h"
#include "registers.h"
#include "replymatch.h"
#include "replytimeout.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

namespace {

// Long enough for a module that answers a quarter of a second late; a later answer is heard
// in the next trial's wait (or a time-out after the port's last trial) and told with a hint.
constexpr int kScanTimeoutMs = 500;
constexpr int kScanRetries = 0;
constexpr int kProgressWidth = 30;
constexpr int kReadHeaderBytes = 3; // station, function, byte count
constexpr int kCrcBytes = 2;

// Every station a module can be set to.
QList<int> AllStations()
{
    QList<int> all;
    for (int a = kFirstStationAddress; a <= kLastStationAddress; ++a)
        all << a;
    return all;
}

struct Found
{
    PortTarget port;
    LineParams line;
    int address;
    std::optional<int> id;
    bool serverLine = false; // raw TCP: the line's settings are the server's, unknown here
};

std::uint16_t Word(const QByteArray &f, int at)
{
    return std::uint16_t(std::uint8_t(f[at]) << 8 | std::uint8_t(f[at + 1]));
}

// A reply to probe that came in another probe's wait: whole with its CRC, or cut short where
// that probe's reply would have ended (the master takes no more), its header still the
// probe's: station, function, byte count.
bool LateReplyTo(const QByteArray &probe, const QByteArray &heard, const QByteArray &current)
{
    const qsizetype whole = LongestReplySize(probe);
    if (heard.size() < kReadHeaderBytes || heard.size() > whole ||
        (heard.size() < whole && heard.size() != LongestReplySize(current)))
        return false;
    if (std::uint8_t(probe[0]) != 0 && heard[0] != probe[0])
        return false;
    if (heard[1] != probe[1] || std::uint8_t(heard[2]) != whole - kReadHeaderBytes - kCrcBytes)
        return false;
    return heard.size() < whole || CheckFrameCRC(heard, int(heard.size()));
}

} // namespace

std::optional<QList<int>> NumberList(const QString &text, int min, int max)
{
    QList<int> out;
    for (const QString &piece : text.split(u',', Qt::SkipEmptyParts)) {
        const QStringList range = piece.split(u'-');
        bool ok1 = false, ok2 = true;
        const int a = range[0].trimmed().toInt(&ok1);
        const int b = range.size() == 2 ? range[1].trimmed().toInt(&ok2) : a;
        if (!ok1 || !ok2 || range.size() > 2 || a < min || b > max || a > b)
            return std::nullopt;
        for (int i = a; i <= b; ++i)
            out << i;
    }
    if (out.isEmpty())
        return std::nullopt;
    return out;
}

int StationProbeTimeoutMs(const LineParams &line)
{
    return ProbeTimeoutMs(FormatOf(line)) + kReadLatencyMs;
}

QList<LineParity> ScanParities()
{
    return {LineParity::None, LineParity::Even, LineParity::Odd};
}

QList<LineParams> ScanLines(const QList<int> &bauds, const QList<LineParity> &parities,
                            const QList<int> &stopBits)
{
    QList<LineParams> lines;
    for (LineParity parity : parities)
        for (int baud : bauds)
            for (int stop : stopBits)
                lines << LineParams{baud, parity, stop};
    return lines;
}

PortScan::PortScan(Opener open, int timeoutMs) : m_open(std::move(open)), m_timeoutMs(timeoutMs) {}

QByteArray PortScan::ProbeFrame(int station, int shape)
{
    return RequestFrame(std::uint8_t(station), kFnReadHolding, kRegStationAddress,
                        std::uint16_t(kProbeRegisters + shape));
}

bool PortScan::openAt(const LineParams &line, int *code)
{
    m_openLine.reset();
    m_link = m_open(line, code);
    if (!m_link)
        return false;
    m_openLine = line;
    return true;
}

int PortScan::timeoutMs(const LineParams &line, int address) const
{
    return address != kBroadcastStation && stationTimeoutMs ? stationTimeoutMs(line) : m_timeoutMs;
}

LinkResult PortScan::probe(int address, QByteArray *frame)
{
    m_link->setTimeoutMs(timeoutMs(*m_openLine, address));
    m_shape ^= 1;
    *frame = ProbeFrame(address, m_shape);
    m_link->skipRecovery();
    return m_link->transact(*frame);
}

void PortScan::take(const LineParams &line, int address, const LinkResult &r)
{
    std::optional<Found> f;
    if (r.ok() && r.reply.size() >= kReadHeaderBytes + 2 * kProbeRegisters)
        f = Found{line, Word(r.reply, kReadHeaderBytes),
                  Word(r.reply, kReadHeaderBytes + 2 * (kRegRandomId - kRegStationAddress))};
    else if (r.status == LinkStatus::Exception)
        f = Found{line, address, std::nullopt};
    if (!f)
        return;
    if (!m_found)
        m_found = f;
    m_stations << *f;
}

bool PortScan::listenAfter(const Silent &s)
{
    const int before = m_link->lateReplies();
    m_link->idleUntil(m_link->nowUs() + qint64(m_link->timeoutMs()) * 1000);
    if (m_link->lateReplies() == before)
        return false;
    if (onLate)
        onLate(s.line, s.address);
    return true;
}

void PortScan::recheck(const Silent &s)
{
    int code = SIO_OK;
    if (!openAt(s.line, &code))
        return;
    QByteArray frame;
    const LinkResult r = probe(s.address, &frame);
    if (r.ok() || r.status == LinkStatus::Exception) {
        if (onResult)
            onResult(s.line, s.address, r);
        take(s.line, s.address, r);
    } else if (r.status != LinkStatus::PortError) {
        listenAfter(Silent{s.line, s.address, frame});
    }
}

bool PortScan::run(const QList<LineParams> &lines, const QList<int> &addresses)
{
    m_found.reset();
    m_stations.clear();
    m_openLine.reset();
    m_link = nullptr;
    std::optional<Silent> silent;
    bool rechecked = false; // garbage made the scan repeat a trial: once per port
    std::pair<qsizetype, qsizetype> madeAgain{-1, -1};
    for (qsizetype li = 0; li < lines.size() && !m_found; ++li) {
        const LineParams &line = lines[li];
        QList<int> asked = addresses;
        bool sweep = everyStation; // past the first module found at this line
        bool collided = false;
        for (qsizetype ai = 0; ai < asked.size() && (!m_found || sweep); ++ai) {
            if (stopRequested && stopRequested())
                return false;
            const int address = asked[ai];
            // A silent trial on an earlier line stays: its late reply comes in this trial's wait.
            if (m_openLine != line) {
                int code = SIO_OK;
                if (!openAt(line, &code)) {
                    silent.reset();
                    if (onOpenFailed)
                        onOpenFailed(line, code);
                    if (code != SIO_BADPARM)
                        return true; // nothing more to try on this port
                    break;
                }
            }
            if (onTrial)
                onTrial(line, address);
            QByteArray frame;
            const LinkResult r = probe(address, &frame);

            // What came instead of this trial's reply may be the silent trial's, late.
            bool again = false;
            if (silent && !r.ok() && r.status != LinkStatus::PortError) {
                if (LateReplyTo(silent->probe, r.heard, frame)) {
                    if (onWarning)
                        onWarning(LateReplyMonitorText(r.heard));
                    if (onLate)
                        onLate(silent->line, silent->address);
                    // The rest of a reply cut short passes before the trial is made again.
                    if (r.heard.size() < LongestReplySize(silent->probe))
                        m_link->idleUntil(m_link->nowUs() + ModbusLink::kReplyPauseUs);
                    again = true;
                } else if (!rechecked &&
                           (((r.status == LinkStatus::BadReply || r.strayBytes) &&
                             silent->line != line) ||
                            (r.status == LinkStatus::Exception &&
                             MatchReply(silent->probe, r.reply) == ReplyMatch::Exception))) {
                    // Garbage after a change of line, or an exception either probe may have
                    // drawn: the silent trial again, heard out this time.
                    rechecked = true;
                    recheck(*silent);
                    again = true;
                }
            }
            silent.reset();
            // The silent trial, heard out, found the module.
            if (m_found && (!sweep || m_found->line != line))
                break;
            if (again && madeAgain != std::pair{li, ai}) {
                madeAgain = {li, ai};
                --ai; // the same trial once more (reopening its line after a recheck)
                continue;
            }
            if (onResult)
                onResult(line, address, r);
            take(line, address, r);
            if (r.status == LinkStatus::NoReply)
                silent = Silent{line, address, frame};
            // Several modules answered station 0: the stations at this line, one by one.
            if (address == kBroadcastStation && r.collided && !collided &&
                !stationsOnCollision.isEmpty()) {
                collided = sweep = true;
                if (onCollision)
                    onCollision(line);
                asked = stationsOnCollision;
                ai = -1;
                madeAgain = {-1, -1};
            }
        }
    }
    // The port's last trial heard nothing: its reply has a time-out to come.
    if (silent && m_link && m_openLine == silent->line)
        listenAfter(*silent);
    return true;
}

int CmdScan(CommandContext &c)
{
    const QCommandLineParser &p = c.parser;
    QList<PortTarget> targets;
    // --port and --address narrow the scan as --ports and --addresses do.
    QStringList specs = c.line.ports;
    if (p.isSet(QStringLiteral("ports")))
        specs = p.value(QStringLiteral("ports")).split(u',', Qt::SkipEmptyParts);
    if (!specs.isEmpty()) {
        for (const QString &given : specs) {
            QString error;
            const auto t = c.ports.resolve(given.trimmed(), &error);
            if (!t) {
                c.console.err(QStringLiteral("ht08ctl scan: ") + error);
                return ExitCode::Usage;
            }
            targets << *t;
        }
    } else {
        for (auto it = c.ports.map().devices().begin(); it != c.ports.map().devices().end(); ++it)
            targets << PortTarget{it.key(), QStringLiteral("COM%1").arg(it.key()), it.value(),
                                  QStringLiteral("COM%1").arg(it.key())};
    }
    QList<int> bauds = CtlScanRates();
    if (p.isSet(QStringLiteral("bauds"))) {
        const auto b = NumberList(p.value(QStringLiteral("bauds")), 1, 4'000'000);
        if (!b) {
            c.console.err(QCoreApplication::translate(
                "ht08ctl", "ht08ctl scan: --bauds 应为波特率, 如 9600,19200"));
            return ExitCode::Usage;
        }
        bauds = *b;
    }
    const bool addressesGiven =
        p.isSet(QStringLiteral("addresses")) || p.isSet(QStringLiteral("address"));
    const QString addressList =
        !p.isSet(QStringLiteral("addresses")) && p.isSet(QStringLiteral("address"))
            ? p.value(QStringLiteral("address"))
            : p.value(QStringLiteral("addresses"));
    const auto addresses = NumberList(addressList, kBroadcastStation, kLastStationAddress);
    if (!addresses) {
        c.console.err(QCoreApplication::translate(
            "ht08ctl", "ht08ctl scan: --addresses 应为 0..247 (列表和范围, 如 1-10,20)"));
        return ExitCode::Usage;
    }
    const auto stops = NumberList(p.value(QStringLiteral("stop-bits")), 1, 2);
    if (!stops) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl scan: --stop-bits 应为 1 和/或 2"));
        return ExitCode::Usage;
    }
    if (targets.isEmpty()) {
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl scan: 没有要查找的端口"));
        return ExitCode::Line;
    }

    LineOptions options = c.line;
    // The console and ports that others use stay out of a scan over the whole map.
    if (specs.isEmpty())
        options.allowInUse = false;
    const bool timeoutGiven = p.isSet(QStringLiteral("timeout"));
    if (!timeoutGiven)
        options.timeoutMs = kScanTimeoutMs;
    if (!p.isSet(QStringLiteral("retries")))
        options.retries = kScanRetries;

    const bool bar = c.console.errIsTerminal() && !options.verbose;
    // Over raw TCP the line's settings are the server's: one trial, at the line options.
    const auto fixedLine = [](const PortTarget &t) {
        const auto a = NetAddress::parse(t.device);
        return a && LineFixedAtServer(a->kind);
    };
    // --parity narrows the scan to one parity, as --bauds and --stop-bits do.
    QList<LineParity> parities = ScanParities();
    if (p.isSet(QStringLiteral("parity")))
        parities = {options.line.parity};
    int total = 0;
    for (const PortTarget &t : targets)
        total += int((fixedLine(t) ? 1 : bauds.size() * parities.size() * stops->size()) *
                     addresses->size());
    int done = 0;
    QList<Found> found;
    bool unopened = false; // a port named by the user could not be opened
    Reporter rep(c.console, QString());
    const auto clearBar = [&] {
        if (bar)
            c.console.errRaw(u'\r' + QString(kProgressWidth + 40, u' ') + u'\r');
    };
    for (const PortTarget &t : targets) {
        const bool fixed = fixedLine(t);
        if (fixed)
            c.console.err(QCoreApplication::translate(
                              "ht08ctl",
                              "scan %1 (%2): 原始 TCP, 波特率和数据格式由串口服务器设定, "
                              "只试一次")
                              .arg(t.given, t.device));
        QList<LineParams> lines;
        if (fixed)
            lines << options.line;
        else
            lines = ScanLines(bauds, parities, *stops);
        const int portTotal = int(lines.size() * addresses->size());
        const int portStart = done;

        std::unique_ptr<Session> session;
        PortScan scan(
            [&](const LineParams &line, int *code) -> ModbusLink * {
                // The open port takes the next line as it is: no new open, no new checks.
                if (session && session->link().isOpen()) {
                    *code = session->link().setLine(line);
                    if (*code == SIO_OK)
                        return &session->link();
                    if (*code == SIO_BADPARM)
                        return nullptr;
                }
                session.reset();
                LineOptions o = options;
                o.line = line;
                session = std::make_unique<Session>(c.ports.map(), t, o, rep);
                *code = session->link().open(t.number, line);
                if (*code == SIO_OK)
                    return &session->link();
                return nullptr;
            },
            options.timeoutMs);
        scan.stopRequested = [] { return StopRequested(); };
        // Given addresses are the stations wanted: every one that answers is listed. Station 0
        // answered by several modules: every station at that line, as --addresses 1-247 would.
        scan.everyStation = addressesGiven;
        if (!addressesGiven)
            scan.stationsOnCollision = AllStations();
        if (!timeoutGiven)
            scan.stationTimeoutMs = StationProbeTimeoutMs;
        scan.onCollision = [&](const LineParams &line) {
            clearBar();
            total += int(scan.stationsOnCollision.size());
            c.console.err(QCoreApplication::translate(
                              "ht08ctl", "scan %1 %2 站 0: %3; 在此线路上逐个查找站 %4-%5")
                              .arg(t.given, LineText(line), CollisionText(true))
                              .arg(kFirstStationAddress)
                              .arg(kLastStationAddress));
        };
        scan.onTrial = [&](const LineParams &line, int a) {
            if (!bar)
                return;
            const int shown = qMin(done + 1, portStart + portTotal);
            const int filled = total ? shown * kProgressWidth / total : kProgressWidth;
            c.console.errRaw(QCoreApplication::translate("ht08ctl", "\r[%1%2] %3/%4 %5 %6 站 %7   ")
                                 .arg(QString(filled, u'#'), QString(kProgressWidth - filled, u'.'))
                                 .arg(shown)
                                 .arg(total)
                                 .arg(t.given, LineText(line))
                                 .arg(a));
        };
        scan.onResult = [&](const LineParams &line, int a, const LinkResult &r) {
            done = qMin(done + 1, portStart + portTotal);
            if (!bar)
                c.console.err(QCoreApplication::translate("ht08ctl", "scan %1 %2 站 %3: %4")
                                  .arg(t.given, LineText(line))
                                  .arg(a)
                                  .arg(r.ok() ? QCoreApplication::translate("ht08ctl", "找到")
                                              : LinkFailureText(r)));
        };
        scan.onOpenFailed = [&](const LineParams &line, int code) {
            clearBar();
            c.console.err(
                QStringLiteral("scan %1 (%2) %3: %4")
                    .arg(t.given, t.device, LineText(line),
                         Session::OpenFailureText(session->library(), t.number, code, line)));
            done = qMin(done + int(addresses->size()), portStart + portTotal);
            if (code != SIO_BADPARM && !specs.isEmpty())
                unopened = true;
        };
        scan.onLate = [&](const LineParams &line, int a) {
            clearBar();
            c.console.err(QCoreApplication::translate(
                              "CmdScan", "scan %1 %2 站 %3: 应答来得比 --timeout %4 ms "
                                         "晚, 请用更大的 --timeout 再扫描")
                              .arg(t.given, LineText(line))
                              .arg(a)
                              .arg(scan.timeoutMs(line, a)));
        };
        scan.onWarning = [&](const QString &text) {
            clearBar();
            rep.err(QCoreApplication::translate("ht08ctl", "警告: %1").arg(text));
        };
        if (!scan.run(lines, *addresses))
            return ExitCode::Usage;
        session.reset();
        done = portStart + portTotal;
        for (const PortScan::Found &f : scan.stations())
            found << Found{t, f.line, f.address, f.id, fixed};
    }
    if (bar)
        c.console.errRaw(u'\r' + QString(kProgressWidth + 40, u' ') + u'\r');

    if (p.isSet(QStringLiteral("json"))) {
        QJsonArray a;
        for (const Found &f : found) {
            QJsonObject o;
            o[u"port"] = f.port.given;
            o[u"device"] = f.port.device;
            // Over raw TCP the rate and format are not known here: null, not the trial's.
            o[u"baud"] = f.serverLine ? QJsonValue() : QJsonValue(f.line.baud);
            o[u"parity"] = f.serverLine ? QJsonValue() : QJsonValue(ParityName(f.line.parity));
            o[u"stop_bits"] = f.serverLine ? QJsonValue() : QJsonValue(f.line.stopBits);
            o[u"address"] = f.address;
            o[FieldKeys::kId] = f.id ? QJsonValue(*f.id) : QJsonValue();
            a.append(o);
        }
        c.console.out(QString::fromUtf8(JsonText(a)));
    } else {
        QString text;
        for (const Found &f : found) {
            const QString line =
                f.serverLine
                    ? QCoreApplication::translate("ht08ctl", "波特率由串口服务器决定")
                    : QCoreApplication::translate("ht08ctl", "波特率 %1\t校验 %2\t停止位 %3")
                          .arg(f.line.baud)
                          .arg(ParityName(f.line.parity))
                          .arg(f.line.stopBits);
            text += QCoreApplication::translate("ht08ctl", "%1\t%2\t%3\t站地址 %4\tID %5\n")
                        .arg(f.port.given, f.port.device, line)
                        .arg(f.address)
                        .arg(f.id ? QString::number(*f.id) : QStringLiteral("-"));
        }
        c.console.out(text);
    }
    if (found.isEmpty())
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl scan: 未发现模块"));
    // A port the user named that did not open is a port error, told above with its cause.
    if (unopened)
        return ExitCode::Line;
    return found.isEmpty() ? ExitCode::Module : ExitCode::Done;
}

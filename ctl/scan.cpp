#include "commands.h"
#include "netport.h"
#include "rates.h"
#include "registers.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Long enough for a module that answers a quarter of a second late; a later answer is heard
// in the recovery after the time-out and told with a hint.
constexpr int kScanTimeoutMs = 500;
constexpr int kScanRetries = 0;
constexpr int kBroadcast = 0;
constexpr int kMaxStation = 247;
constexpr int kProgressWidth = 30;
// Station address, baud rate, temperature and identifier.
constexpr int kProbeCount = kRegRandomId - kRegStationAddress + 1;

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

struct Found
{
    PortTarget port;
    LineParams line;
    int address;
    std::optional<int> id;
};

} // namespace

int CmdScan(CommandContext &c)
{
    const QCommandLineParser &p = c.parser;
    QList<PortTarget> targets;
    // --port and --address narrow the scan as --ports and --addresses do.
    QStringList specs = c.line.ports;
    if (p.isSet(QStringLiteral("ports")))
        specs = p.value(QStringLiteral("ports")).split(u',', Qt::SkipEmptyParts);
    if (!specs.isEmpty()) {
        for (const QString &spec : specs) {
            QString error;
            const auto t = c.ports.resolve(spec.trimmed(), &error);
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
    const QString addressList =
        !p.isSet(QStringLiteral("addresses")) && p.isSet(QStringLiteral("address"))
            ? p.value(QStringLiteral("address"))
            : p.value(QStringLiteral("addresses"));
    const auto addresses = NumberList(addressList, kBroadcast, kMaxStation);
    const auto stops = NumberList(p.value(QStringLiteral("stop-bits")), 1, 2);
    if (!addresses || !stops) {
        c.console.err(QCoreApplication::translate(
            "ht08ctl", "ht08ctl scan: --addresses 应为 0..247 (列表和范围, 如 1-10,20), "
                       "--stop-bits 应为 1 和/或 2"));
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
    if (!p.isSet(QStringLiteral("timeout")))
        options.timeoutMs = kScanTimeoutMs;
    if (!p.isSet(QStringLiteral("retries")))
        options.retries = kScanRetries;

    const bool bar = c.console.errIsTerminal() && !options.verbose;
    // Over raw TCP the line's settings are the server's: one trial, at the line options.
    const auto fixedLine = [](const PortTarget &t) {
        const auto a = NetAddress::parse(t.device);
        return a && a->kind == PortKind::RawTcp;
    };
    int total = 0;
    for (const PortTarget &t : targets)
        total += int((fixedLine(t) ? 1 : bauds.size() * stops->size()) * addresses->size());
    int done = 0;
    QList<Found> found;
    Reporter rep(c.console, QString());
    for (const PortTarget &t : targets) {
        bool doneWithPort = false;
        const bool fixed = fixedLine(t);
        if (fixed)
            c.console.err(QCoreApplication::translate(
                              "ht08ctl",
                              "scan %1 (%2): 原始 TCP, 波特率和数据格式由串口服务器设定, "
                              "只试一次")
                              .arg(t.spec, t.device));
        const QList<int> portBauds = fixed ? QList<int>{options.line.baud} : bauds;
        const QList<int> portStops = fixed ? QList<int>{options.line.stopBits} : *stops;
        for (int baud : portBauds) {
            for (int stop : portStops) {
                if (doneWithPort) {
                    done += int(addresses->size());
                    continue;
                }
                if (StopRequested())
                    return ExitCode::Usage;
                LineOptions o = options;
                o.line.baud = baud;
                o.line.stopBits = stop;
                Session s(c.ports.map(), t, o, rep);
                const int openCode = s.link().open(t.number, o.line);
                if (openCode != SIO_OK) {
                    const QString cause =
                        Session::OpenFailureText(s.library(), t.number, openCode, o.line);
                    if (bar)
                        c.console.errRaw(u'\r' + QString(kProgressWidth + 40, u' ') + u'\r');
                    c.console.err(QStringLiteral("scan %1 (%2) %3: %4")
                                      .arg(t.spec, t.device, LineText(o.line), cause));
                    done += int(addresses->size());
                    if (openCode != SIO_BADPARM) {
                        doneWithPort = true; // nothing more to try on this port
                    }
                    continue;
                }
                for (int a : *addresses) {
                    if (StopRequested())
                        return ExitCode::Usage;
                    ++done;
                    if (bar) {
                        const int filled = total ? done * kProgressWidth / total : kProgressWidth;
                        c.console.errRaw(
                            QCoreApplication::translate("ht08ctl", "\r[%1%2] %3/%4 %5 %6 站 %7   ")
                                .arg(QString(filled, u'#'), QString(kProgressWidth - filled, u'.'))
                                .arg(done)
                                .arg(total)
                                .arg(t.spec, LineText(o.line))
                                .arg(a));
                    }
                    QList<std::uint16_t> v;
                    const int lateBefore = s.link().lateReplies();
                    const LinkResult r = s.link().readRegisters(std::uint8_t(a), kFnReadHolding,
                                                                kRegStationAddress, kProbeCount, v);
                    // A reply still on its way comes in the recovery, before the next trial.
                    if (!r.ok() && r.status != LinkStatus::PortError)
                        s.link().idleUntil(s.link().nowUs() + qint64(o.timeoutMs) * 1000);
                    if (s.link().lateReplies() > lateBefore) {
                        if (bar)
                            c.console.errRaw(u'\r' + QString(kProgressWidth + 40, u' ') + u'\r');
                        c.console.err(QCoreApplication::translate(
                                          "CmdScan", "scan %1 %2 站 %3: 应答来得比 --timeout %4 ms "
                                                     "晚, 请用更大的 --timeout 再扫描")
                                          .arg(t.spec, LineText(o.line))
                                          .arg(a)
                                          .arg(o.timeoutMs));
                    }
                    if (!bar)
                        c.console.err(QCoreApplication::translate("ht08ctl", "scan %1 %2 站 %3: %4")
                                          .arg(t.spec, LineText(o.line))
                                          .arg(a)
                                          .arg(r.ok()
                                                   ? QCoreApplication::translate("ht08ctl", "找到")
                                                   : LinkFailureText(r)));
                    if (r.ok()) {
                        found << Found{t, o.line, int(v[0]),
                                       int(v[kRegRandomId - kRegStationAddress])};
                        doneWithPort = true;
                    } else if (r.status == LinkStatus::Exception) {
                        found << Found{t, o.line, a, std::nullopt};
                        doneWithPort = true;
                    }
                }
            }
        }
    }
    if (bar)
        c.console.errRaw(u'\r' + QString(kProgressWidth + 40, u' ') + u'\r');

    if (p.isSet(QStringLiteral("json"))) {
        QJsonArray a;
        for (const Found &f : found) {
            QJsonObject o;
            o[u"port"] = f.port.spec;
            o[u"device"] = f.port.device;
            o[u"baud"] = f.line.baud;
            o[u"stop_bits"] = f.line.stopBits;
            o[u"address"] = f.address;
            o[u"id"] = f.id ? QJsonValue(*f.id) : QJsonValue();
            a.append(o);
        }
        c.console.out(QString::fromUtf8(JsonText(a)));
    } else {
        QString text;
        for (const Found &f : found)
            text += QCoreApplication::translate("ht08ctl",
                                                "%1\t%2\t波特率 %3\t停止位 %4\t站地址 %5\tID %6\n")
                        .arg(f.port.spec, f.port.device)
                        .arg(f.line.baud)
                        .arg(f.line.stopBits)
                        .arg(f.address)
                        .arg(f.id ? QString::number(*f.id) : QStringLiteral("-"));
        c.console.out(text);
    }
    if (found.isEmpty()) {
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl scan: 未发现模块"));
        return ExitCode::Module;
    }
    return ExitCode::Done;
}

#include "commands.h"
#include "csvwriter.h"
#include "ctltext.h"
#include "monitortext.h"
#include "registers.h"
#include "safefile.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <poll.h>

namespace {

constexpr int kStopCheckMs = 50;
constexpr double kDefaultIntervalS = 1.0;
// How often a port that went away is tried again: an adapter plugged back or a restarted
// device server is found within seconds, and the tries cost next to nothing.
constexpr double kDefaultReconnectS = 5.0;

constexpr qint64 kUsPerMs = 1000;

// Listens to the line until the deadline on the link's clock, or a stop request; late replies
// are dropped meanwhile. False on a stop or when the port went away.
bool WaitUntil(ModbusLink &link, qint64 deadlineUs)
{
    while (!StopRequested()) {
        const qint64 now = link.nowUs();
        if (now >= deadlineUs)
            return true;
        if (!link.idleUntil(qMin(deadlineUs, now + kStopCheckMs * kUsPerMs)))
            return false;
    }
    return false;
}

// Waits with the port closed until the deadline on the link's clock; false on a stop request.
bool SleepUntil(ModbusLink &link, qint64 deadlineUs)
{
    while (!StopRequested()) {
        const qint64 now = link.nowUs();
        if (now >= deadlineUs)
            return true;
        pollfd stop{StopSignalFd(), POLLIN, 0};
        const qint64 waitMs =
            qMin<qint64>((deadlineUs - now + kUsPerMs - 1) / kUsPerMs, kStopCheckMs);
        ::poll(&stop, stop.fd >= 0 ? 1 : 0, int(waitMs));
    }
    return false;
}

} // namespace

int CmdLog(CommandContext &c)
{
    const QCommandLineParser &p = c.parser;
    bool ok = true;
    const double interval = p.isSet(QStringLiteral("interval"))
                                ? p.value(QStringLiteral("interval")).toDouble(&ok)
                                : kDefaultIntervalS;
    if (!ok || interval < 0) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl log: --interval 应为秒数, 0 或更大"));
        return ExitCode::Usage;
    }
    // 0 rows: until a stop signal; --count itself asks for at least one.
    const int count =
        p.isSet(QStringLiteral("count")) ? p.value(QStringLiteral("count")).toInt(&ok) : 0;
    if (!ok || count < 0 || (p.isSet(QStringLiteral("count")) && count == 0)) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl log: --count 应为 1 或更大的整数"));
        return ExitCode::Usage;
    }
    const double reconnect = p.isSet(QStringLiteral("reconnect"))
                                 ? p.value(QStringLiteral("reconnect")).toDouble(&ok)
                                 : kDefaultReconnectS;
    if (!ok || reconnect < 0) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl log: --reconnect 应为秒数, 0 或更大"));
        return ExitCode::Usage;
    }
    const QString csv = p.value(QStringLiteral("csv"));
    const auto targets = ResolveTargets(c);
    if (!targets)
        return ExitCode::Usage;
    if (targets->size() > 1 && !csv.contains(u"{port}")) {
        c.console.err(QCoreApplication::translate(
            "ht08ctl", "ht08ctl log: 多个端口时 --csv 的文件名须含 {port}"));
        return ExitCode::Usage;
    }
    // Several stations of a port share its file, a column for each station's channel.
    const QList<int> &stations = c.line.stations;
    const bool severalStations = stations.size() > 1;
    return ForEachPort(c.console, *targets, [&](const PortTarget &t, Reporter &rep) {
        std::unique_ptr<CheckedFile> file;
        auto lost = [&] {
            if (file) // stdout's loss is told on the way out, as for every command
                rep.err(QCoreApplication::translate("ht08ctl", "ht08ctl log: 记录未能写入 %1: %2")
                            .arg(file->path(), file->errorString()));
            return int(ExitCode::Record);
        };
        // Every row checked as it goes out; a row that cannot be kept ends the log, and a file
        // is cut back to its last whole row.
        CsvWriter csvOut([&](const QByteArray &row) {
            if (file)
                return file->writeRow(row);
            return c.console.out(QString::fromUtf8(row));
        });
        // The port first: a port that does not open leaves no file behind.
        Session s(c.ports.map(), t, c.line, rep);
        if (const int r = s.open())
            return r;
        if (!csv.isEmpty()) {
            file = std::make_unique<CheckedFile>(PortFileName(csv, t));
            if (!file->open())
                return lost();
        }
        if (!csvOut.writeHeader(stations))
            return lost();
        ModbusLink &link = s.link();
        const qint64 startUs = link.nowUs();
        const qint64 intervalUs = qint64(interval * 1'000'000);
        const QList<RegisterBlock> blocks = {ChannelValueBlock()};
        auto lineError = [&](const QString &why) {
            rep.err(QStringLiteral("%1: %2").arg(t.given, why));
            if (file && !file->close())
                return lost();
            return int(ExitCode::Line);
        };
        // A port that goes away is closed and tried again every reconnectUs; meanwhile the rows
        // go on with empty cells, so the file shows the gap with its times.
        const qint64 reconnectUs = qint64(reconnect * 1'000'000);
        bool connected = true;
        qint64 retryAtUs = 0;
        QString told; // the cause last told while the port is gone
        auto say = [&](const QString &text) {
            rep.err(IsoTime(QDateTime::currentDateTimeUtc()) + u' ' + text);
        };
        auto gone = [&](const QString &why) {
            say(QCoreApplication::translate("ht08ctl", "%1: %2, 每 %3 秒重新尝试打开")
                    .arg(t.given, why, QString::number(reconnect)));
            told = why;
            link.close();
            connected = false;
            retryAtUs = link.nowUs() + reconnectUs;
        };
        // Until the row is due, trying the port whenever a try is due; false on a stop.
        auto tryToReconnect = [&](qint64 dueUs) {
            while (!connected) {
                if (!SleepUntil(link, qMin(dueUs, retryAtUs)))
                    return false;
                if (link.nowUs() < retryAtUs)
                    return true;
                QString why;
                if (s.reconnect(&why)) {
                    connected = true;
                    say(ReconnectedMonitorText(t.given, s.deviceName()));
                    break;
                }
                if (StopRequested())
                    return false;
                if (why != told)
                    say(QStringLiteral("%1: %2").arg(t.given, why));
                told = why;
                retryAtUs = link.nowUs() + reconnectUs;
            }
            return true;
        };
        QList<bool> readingCame(stations.size(), false);
        // Rows stay on the interval's grid: a slot that a slow row overran is left out, so the
        // rows after it never bunch up.
        qint64 slot = 0;
        for (int row = 0; count == 0 || row < count; ++row) {
            // Without an interval, a gone port's rows come at its tries, not as fast as can be.
            const qint64 dueUs =
                !connected && intervalUs == 0 ? retryAtUs : startUs + slot * intervalUs;
            if (!tryToReconnect(dueUs))
                break;
            QString lostWhy;
            if (connected && !WaitUntil(link, dueUs)) {
                if (StopRequested())
                    break;
                lostWhy = CtlText::tr("串口已断开");
            }
            QDateTime at = QDateTime::currentDateTimeUtc();
            const qint64 atUs = link.nowUs();
            // A row spans its interval and its requests' retries at most: what is not read by
            // then stays empty.
            const qint64 rowEndUs = intervalUs > 0 ? atUs + intervalUs : RtuMaster::kNever;
            QList<BlockReader::Result> results(stations.size());
            qint64 firstReplyUs = -1;
            for (qsizetype i = 0; i < stations.size() && connected && lostWhy.isEmpty(); ++i) {
                s.setAddress(stations[i]);
                rep.setStation(severalStations ? StationPrefix(stations[i]) : QString());
                BlockReader::Result &r = results[i];
                r = s.reader().read(blocks, rowEndUs);
                if (StopRequested())
                    break;
                if (r.exitCode == ExitCode::Line)
                    lostWhy = r.error;
                if (firstReplyUs < 0)
                    firstReplyUs = r.firstReplyUs;
            }
            rep.setStation(QString());
            if (StopRequested()) // a row cut short by the stop is no row
                break;
            if (!lostWhy.isEmpty()) {
                if (reconnectUs == 0)
                    return lineError(lostWhy);
                gone(lostWhy);
            }
            if (intervalUs > 0) {
                const qint64 elapsed = link.nowUs() - startUs;
                slot = qMax(slot + 1, elapsed / intervalUs + (elapsed % intervalUs ? 1 : 0));
            }
            // The row is the time its first reply came.
            if (firstReplyUs >= 0)
                at = at.addMSecs((firstReplyUs - atUs) / kUsPerMs);
            QList<Reading> readings(stations.size());
            for (qsizetype i = 0; i < stations.size(); ++i) {
                const BlockReader::Result &r = results[i];
                Reading &reading = readings[i];
                reading.timeMs = at.toMSecsSinceEpoch();
                QStringList missed;
                QString cause;
                for (int k = 0; k < kChannelCount; ++k) {
                    const std::uint16_t reg = std::uint16_t(kRegPhysical + k);
                    if (const auto v = r.image.holding(reg)) {
                        reading.channels[size_t(k)] = ChannelValueOfWord(*v, true);
                        continue;
                    }
                    missed << QStringLiteral("CH%1").arg(k + 1);
                    if (cause.isEmpty())
                        cause = r.image.failure(kFnReadHolding, reg);
                }
                readingCame[i] = readingCame[i] || missed.size() < kChannelCount;
                if (!missed.isEmpty() && connected) {
                    if (!r.error.isEmpty())
                        cause = r.error;
                    if (cause.isEmpty())
                        cause = CtlText::tr("无应答");
                    rep.setStation(severalStations ? StationPrefix(stations[i]) : QString());
                    rep.err(CtlText::tr("%1: %2 无读数: %3")
                                .arg(IsoTime(at), missed.join(u','), cause));
                    rep.setStation(QString());
                }
            }
            QList<StationReading> round;
            for (qsizetype i = 0; i < readings.size(); ++i)
                round.append({stations[i], readings[i]});
            if (!csvOut.write(round))
                return lost();
        }
        if (file && !file->close())
            return lost();
        // Rows of empty cells only are no log: as for a read, the module did not answer.
        QList<int> codes;
        for (const bool came : readingCame)
            codes << (count > 0 && !came && !StopRequested() ? int(ExitCode::Module)
                                                             : int(ExitCode::Done));
        return StationSummary(rep, stations, codes);
    });
}

#include "commands.h"
#include "registers.h"
#include "safefile.h"
#include "values.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

namespace {

constexpr int kStopCheckMs = 50;
constexpr double kDefaultIntervalS = 1.0;

QString Header()
{
    QString h = QStringLiteral("time");
    for (int k = 1; k <= kChannelCount; ++k)
        h += QStringLiteral(",CH%1").arg(k);
    return h + u'\n';
}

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

QString Tr(const char *text)
{
    return QCoreApplication::translate("ht08ctl", text);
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
    const int count =
        p.isSet(QStringLiteral("count")) ? p.value(QStringLiteral("count")).toInt(&ok) : 0;
    if (!ok || count < 0) {
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl log: --count 应为整数"));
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
    return ForEachPort(c.console, *targets, [&](const PortTarget &t, Reporter &rep) {
        std::unique_ptr<CheckedFile> file;
        auto lost = [&] {
            if (file) // stdout's loss is told on the way out, as for every command
                rep.err(QCoreApplication::translate("ht08ctl", "ht08ctl log: 记录未能写入 %1: %2")
                            .arg(file->path(), file->errorString()));
            return int(ExitCode::Record);
        };
        // Every row checked as it goes out; a row that cannot be kept ends the log.
        auto put = [&](const QString &text) {
            if (file)
                return file->write(text.toUtf8()) && file->sync();
            return c.console.out(text);
        };
        // The port first: a port that does not open leaves no file behind.
        Session s(c.ports.map(), t, c.line, rep);
        if (const int r = s.open())
            return r;
        if (!csv.isEmpty()) {
            file = std::make_unique<CheckedFile>(PortFileName(csv, t));
            if (!file->open())
                return lost();
        }
        if (!put(Header()))
            return lost();
        ModbusLink &link = s.link();
        const qint64 startUs = link.nowUs();
        const qint64 intervalUs = qint64(interval * 1'000'000);
        const QList<RegisterBlock> blocks = {ChannelValueBlock()};
        auto lineError = [&](const QString &why) {
            rep.err(QStringLiteral("%1: %2").arg(t.spec, why));
            if (file && !file->close())
                return lost();
            return int(ExitCode::Line);
        };
        // Rows stay on the interval's grid: a slot that a slow row overran is left out, so the
        // rows after it never bunch up.
        qint64 slot = 0;
        for (int row = 0; count == 0 || row < count; ++row) {
            if (!WaitUntil(link, startUs + slot * intervalUs)) {
                if (StopRequested())
                    break;
                return lineError(Tr("串口已断开"));
            }
            QDateTime at = QDateTime::currentDateTimeUtc();
            const qint64 atUs = link.nowUs();
            // A row spans its interval and its request's retries at most: what is not read by
            // then stays empty.
            const BlockReader::Result r =
                s.reader().read(blocks, intervalUs > 0 ? atUs + intervalUs : RtuMaster::kNever);
            if (StopRequested()) // a row cut short by the stop is no row
                break;
            if (r.exitCode == ExitCode::Line)
                return lineError(r.error);
            if (intervalUs > 0) {
                const qint64 elapsed = link.nowUs() - startUs;
                slot = qMax(slot + 1, elapsed / intervalUs + (elapsed % intervalUs ? 1 : 0));
            }
            // The row is the time its reply came.
            if (r.firstReplyUs >= 0)
                at = at.addMSecs((r.firstReplyUs - atUs) / kUsPerMs);
            QString line = IsoTime(at);
            QStringList missed;
            QString cause;
            for (int k = 0; k < kChannelCount; ++k) {
                const std::uint16_t reg = std::uint16_t(kRegPhysical + k);
                const auto v = r.image.holding(reg);
                line += u',';
                if (!v) {
                    missed << QStringLiteral("CH%1").arg(k + 1);
                    if (cause.isEmpty())
                        cause = r.image.failure(kFnReadHolding, reg);
                    continue;
                }
                line += std::int16_t(*v) == kChannelErrorCode ? QStringLiteral("error")
                                                              : TenthsText(std::int16_t(*v));
            }
            if (!put(line + u'\n'))
                return lost();
            if (!missed.isEmpty()) {
                if (!r.error.isEmpty())
                    cause = r.error;
                if (cause.isEmpty())
                    cause = Tr("无应答");
                rep.err(Tr("%1: %2 无读数: %3").arg(IsoTime(at), missed.join(u','), cause));
            }
        }
        if (file && !file->close())
            return lost();
        return int(ExitCode::Done);
    });
}

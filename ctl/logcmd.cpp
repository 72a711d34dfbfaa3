#include "commands.h"
#include "registers.h"
#include "safefile.h"
#include "values.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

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

// Waits until the deadline on the timer, or a stop request.
bool WaitUntil(const QElapsedTimer &t, qint64 deadlineMs)
{
    while (!StopRequested()) {
        const qint64 left = deadlineMs - t.elapsed();
        if (left <= 0)
            return true;
        QThread::msleep(quint64(qMin<qint64>(left, kStopCheckMs)));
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
            rep.err(QCoreApplication::translate("ht08ctl", "ht08ctl log: 记录未能写入 %1: %2")
                        .arg(file->path(), file->errorString()));
            return int(ExitCode::Record);
        };
        // Every row checked as it goes out; a row that cannot be kept ends the log.
        auto put = [&](const QString &text) {
            if (file)
                return file->write(text.toUtf8()) && file->sync();
            c.console.out(text);
            return true;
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
        QElapsedTimer clock;
        clock.start();
        const QList<RegisterBlock> blocks = {ChannelValueBlock()};
        for (int row = 0; count == 0 || row < count; ++row) {
            if (!WaitUntil(clock, qint64(row * interval * 1000)))
                break;
            const QDateTime at = QDateTime::currentDateTimeUtc();
            const BlockReader::Result r = s.reader().read(blocks);
            if (StopRequested()) // a row cut short by the stop is no row
                break;
            if (r.exitCode == ExitCode::Line) {
                rep.err(QStringLiteral("%1: %2").arg(t.spec, r.error));
                if (file && !file->close())
                    return lost();
                return int(ExitCode::Line);
            }
            QString line = IsoTime(at);
            QStringList missed;
            for (int k = 0; k < kChannelCount; ++k) {
                const auto v = r.image.holding(std::uint16_t(kRegPhysical + k));
                line += u',';
                if (!v) {
                    missed << QStringLiteral("CH%1").arg(k + 1);
                    continue;
                }
                line += std::int16_t(*v) == kChannelErrorCode ? QStringLiteral("error")
                                                              : TenthsText(std::int16_t(*v));
            }
            if (!put(line + u'\n'))
                return lost();
            if (!missed.isEmpty())
                rep.err(QCoreApplication::translate("ht08ctl", "%1: %2 无应答 (%3)")
                            .arg(IsoTime(at), missed.join(u','),
                                 r.error.isEmpty() ? r.image.failure(kFnReadHolding, kRegPhysical)
                                                   : r.error));
        }
        if (file && !file->close())
            return lost();
        return int(ExitCode::Done);
    });
}

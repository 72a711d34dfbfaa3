#include "commands.h"
#include "records.h"

#include "stopsignals.h"

#include <QCoreApplication>

#include <pwd.h>
#include <unistd.h>

std::unique_ptr<RecordStore> OpenRecordStore(CommandContext &c, QString *error,
                                             RecordStore::Access access)
{
    const QString given = c.parser.value(QStringLiteral("records"));
    if (!given.isEmpty())
        return RecordStore::open(given, error, access);
    const std::optional<QString> location = DefaultRecordLocation(error);
    return location ? RecordStore::open(*location, error, access) : nullptr;
}

int AppendRecords(CommandContext &c, RecordStore &store, const QList<Record> &records)
{
    int code = ExitCode::Done;
    for (const Record &r : records) {
        QString error;
        if (!store.append(r, &error)) {
            c.console.err(QStringLiteral("ht08ctl: ") + error);
            code = ExitCode::Record;
        }
    }
    return code;
}

Record NewRecord(CommandContext &c, const QString &command, const PortTarget &t,
                 const QString &operatorName)
{
    Record rec;
    rec.command = command;
    rec.port = t.given;
    rec.device = t.device;
    rec.operatorName = operatorName;
    rec.site = c.parser.value(QStringLiteral("site"));
    rec.tag = c.parser.value(QStringLiteral("tag"));
    return rec;
}

QString OperatorName(CommandContext &c)
{
    const QString given = c.parser.value(QStringLiteral("operator"));
    if (!given.isEmpty())
        return given;
    for (const char *variable : {"USER", "LOGNAME"}) {
        const QString user = qEnvironmentVariable(variable);
        if (!user.isEmpty())
            return user;
    }
    // Without a login's environment (systemd, env -i): the account itself.
    const passwd *account = ::getpwuid(::geteuid());
    return account ? QString::fromLocal8Bit(account->pw_name) : QString();
}

namespace {

// An ISO 8601 time or day (a day is its start, local time without a zone).
std::optional<QDateTime> TimeOption(const QString &text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            t = day.startOfDay();
    }
    return t.isValid() ? std::optional<QDateTime>(t) : std::nullopt;
}

} // namespace

int CmdRecords(CommandContext &c)
{
    const QCommandLineParser &p = c.parser;
    if (!c.args.isEmpty()) {
        c.console.err(QStringLiteral("ht08ctl records: takes no file"));
        return ExitCode::Usage;
    }
    RecordFilter filter;
    for (const char *option : {"since", "until"}) {
        const QString name = QLatin1String(option);
        if (!p.isSet(name))
            continue;
        const std::optional<QDateTime> t = TimeOption(p.value(name));
        if (!t) {
            c.console.err(QCoreApplication::translate(
                              "ht08ctl", "ht08ctl records: --%1 %2: 应为 ISO 8601 时间，如 "
                                         "2026-12-31 或 2026-12-31T08:00:00Z")
                              .arg(name, p.value(name)));
            return ExitCode::Usage;
        }
        (name == u"since" ? filter.since : filter.until) = t;
    }
    for (const char *option : {"module-id", "station"}) {
        const QString name = QLatin1String(option);
        if (!p.isSet(name))
            continue;
        bool ok = false;
        const int n = p.value(name).toInt(&ok);
        if (!ok || n < 0) {
            c.console.err(
                QCoreApplication::translate("ht08ctl", "ht08ctl records: --%1 %2: 应为非负整数")
                    .arg(name, p.value(name)));
            return ExitCode::Usage;
        }
        (name == u"station" ? filter.station : filter.moduleId) = n;
    }
    filter.command = p.value(QStringLiteral("command"));
    filter.result = p.value(QStringLiteral("result"));
    filter.operatorName = p.value(QStringLiteral("operator"));
    filter.site = p.value(QStringLiteral("site"));
    filter.tag = p.value(QStringLiteral("tag"));
    if (p.isSet(QStringLiteral("csv")) && p.isSet(QStringLiteral("json"))) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl records: --csv 与 --json 只能选一个"));
        return ExitCode::Usage;
    }
    const RecordsWriter::Format format = p.isSet(QStringLiteral("csv")) ? RecordsWriter::Format::Csv
                                         : p.isSet(QStringLiteral("json"))
                                             ? RecordsWriter::Format::Json
                                             : RecordsWriter::Format::Table;
    QString error;
    const std::unique_ptr<RecordStore> store =
        OpenRecordStore(c, &error, RecordStore::Access::Read);
    if (!store) {
        c.console.err(QStringLiteral("ht08ctl records: ") + error);
        return ExitCode::Record;
    }
    RecordsWriter writer(
        format, [&](const QByteArray &text) { return c.console.out(QString::fromUtf8(text)); });
    const RecordStore::Columns columns = RecordsWriter::columnsFor(format);
    // The table's widths come first, from what the store sums up.
    bool read = format != RecordsWriter::Format::Table || store->each(
                                                              filter, RecordStore::Columns::Widest,
                                                              [&](const StoredRow &r) {
                                                                  writer.measure(r);
                                                                  return StopSignal() == 0;
                                                              },
                                                              &error);
    read =
        read && store->each(
                    filter, columns,
                    [&](const StoredRow &r) { return writer.add(r) && StopSignal() == 0; }, &error);
    if (!read) {
        c.console.err(QStringLiteral("ht08ctl records: ") + error);
        return ExitCode::Record;
    }
    if (StopSignal() != 0)
        return StopSignalExitStatus(StopSignal());
    writer.finish();
    return ExitCode::Done;
}

#include "commands.h"
#include "records.h"

#include <QCoreApplication>

std::unique_ptr<RecordStore> OpenRecordStore(CommandContext &c, QString *error)
{
    const QString given = c.parser.value(QStringLiteral("records"));
    if (!given.isEmpty())
        return RecordStore::open(given, error);
    const std::optional<QString> location = DefaultRecordLocation(error);
    return location ? RecordStore::open(*location, error) : nullptr;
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

QString OperatorName(CommandContext &c)
{
    const QString given = c.parser.value(QStringLiteral("operator"));
    if (!given.isEmpty())
        return given;
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? qEnvironmentVariable("LOGNAME") : user;
}

int CmdRecords(CommandContext &c)
{
    const QCommandLineParser &p = c.parser;
    if (!c.args.isEmpty()) {
        c.console.err(QStringLiteral("ht08ctl records: takes no file"));
        return ExitCode::Usage;
    }
    std::optional<QDateTime> since;
    if (p.isSet(QStringLiteral("since"))) {
        const QString text = p.value(QStringLiteral("since"));
        QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!t.isValid()) {
            const QDate day = QDate::fromString(text, Qt::ISODate);
            if (day.isValid())
                t = day.startOfDay();
        }
        if (!t.isValid()) {
            c.console.err(QCoreApplication::translate(
                              "ht08ctl", "ht08ctl records: --since %1: 应为 ISO 8601 时间，如 "
                                         "2026-12-31 或 2026-12-31T08:00:00Z")
                              .arg(text));
            return ExitCode::Usage;
        }
        since = t;
    }
    if (p.isSet(QStringLiteral("csv")) && p.isSet(QStringLiteral("json"))) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl records: --csv 与 --json 只能选一个"));
        return ExitCode::Usage;
    }
    QString error;
    const std::unique_ptr<RecordStore> store = OpenRecordStore(c, &error);
    if (!store) {
        c.console.err(QStringLiteral("ht08ctl records: ") + error);
        return ExitCode::Record;
    }
    const auto records = store->list(since, &error);
    if (!records) {
        c.console.err(QStringLiteral("ht08ctl records: ") + error);
        return ExitCode::Record;
    }
    if (p.isSet(QStringLiteral("csv")))
        c.console.out(QString::fromUtf8(RecordsCsv(*records)));
    else if (p.isSet(QStringLiteral("json")))
        c.console.out(QString::fromUtf8(RecordsJson(*records)));
    else
        c.console.out(RecordsTable(*records));
    return ExitCode::Done;
}

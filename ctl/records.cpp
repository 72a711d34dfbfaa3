#include "records.h"

#include "document.h"
#include "fieldtable.h"
#include "fieldwords.h"
#include "usersettings.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace {

const char kTable[] = "ht08_records";
constexpr int kSqliteBusyTimeoutMs = 60'000; // other processes appending at the same moment
constexpr int kPostgresConnectTimeoutS = 10;
constexpr int kPostgresDefaultPort = 5432;
// Held while the table is made, so that processes starting at once do not race.
constexpr qint64 kCreateLockKey = 0x48543038; // "HT08"
const char kSettingsGroup[] = "ht08ctl";
const char kSettingsKey[] = "Records";
const char kDefaultFile[] = "records.sqlite";

const char *const kColumns[] = {"id",       "time",      "command",  "port",   "device",
                                "station",  "module_id", "operator", "result", "exit_code",
                                "as_found", "as_left",   "details"};

// Empty, never NULL: the columns are NOT NULL.
QVariant Text(const QString &s)
{
    return QVariant(s.isNull() ? QStringLiteral("") : s);
}

QString SqlError(const QSqlError &e)
{
    const QString text = e.text().trimmed();
    return text.isEmpty() ? QCoreApplication::translate("ht08ctl", "未知错误") : text;
}

QString Compact(const QJsonObject &o)
{
    return o.isEmpty() ? QString()
                       : QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject ObjectOf(const QVariant &v)
{
    return QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

QString CsvCell(const QString &s)
{
    if (!s.contains(u',') && !s.contains(u'"') && !s.contains(u'\n') && !s.contains(u'\r'))
        return s;
    QString q = s;
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString ResultText(const QString &result)
{
    static const QList<QPair<const char *, const char *>> kTexts = {
        {"complete", QT_TRANSLATE_NOOP("ht08ctl", "完成")},
        {"partial", QT_TRANSLATE_NOOP("ht08ctl", "未完成")},
        {"unchanged", QT_TRANSLATE_NOOP("ht08ctl", "无需更改")},
        {"refused", QT_TRANSLATE_NOOP("ht08ctl", "拒绝执行")},
        {"unsaved", QT_TRANSLATE_NOOP("ht08ctl", "调试前快照未保存")},
        {"unread", QT_TRANSLATE_NOOP("ht08ctl", "未读到模块")},
        {"pass", QT_TRANSLATE_NOOP("ht08ctl", "合格")},
        {"fail", QT_TRANSLATE_NOOP("ht08ctl", "不合格")},
    };
    for (const auto &[key, text] : kTexts)
        if (result == QLatin1String(key))
            return QCoreApplication::translate("ht08ctl", text);
    return result;
}

// records.sqlite in the user's data folder: the one store whose folder is made when missing
// (a configured one in a missing folder may be a share not mounted, not to be stood in for).
QString BuiltInRecordFile()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(dir).filePath(QStringLiteral("ht08ctl/") + QLatin1String(kDefaultFile));
}

} // namespace

bool IsPostgresLocation(const QString &location)
{
    return location.startsWith(QStringLiteral("postgresql://")) ||
           location.startsWith(QStringLiteral("postgres://"));
}

std::optional<QString> DefaultRecordLocation(QString *error)
{
    auto settings = userSettings();
    // A file that was not read may name another store: the built-in one would be a guess.
    if (!SettingsRead(*settings)) {
        *error =
            QCoreApplication::translate(
                "ht08ctl", "设置文件 %1 无法读取或解析, 不知道其中的 Records= 指定哪个记录库; 请用 "
                           "--records 指定")
                .arg(settings->fileName());
        return std::nullopt;
    }
    settings->beginGroup(QLatin1String(kSettingsGroup));
    const QString configured = settings->value(QLatin1String(kSettingsKey)).toString();
    settings->endGroup();
    if (!configured.isEmpty())
        return configured;
    return BuiltInRecordFile();
}

RecordStore::RecordStore(QString connection, QString name, bool postgres)
    : m_connection(std::move(connection)), m_name(std::move(name)), m_postgres(postgres)
{
}

RecordStore::~RecordStore()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

std::unique_ptr<RecordStore> RecordStore::open(const QString &location, QString *error)
{
    static QAtomicInteger<int> serial;
    const QString connection = QStringLiteral("ht08-records-%1").arg(serial.fetchAndAddRelaxed(1));
    const bool postgres = IsPostgresLocation(location);
    QString name = location;
    auto unreachable = [&](const QString &why) {
        *error = QCoreApplication::translate("ht08ctl", "记录库 %1 无法使用: %2").arg(name, why);
        QSqlDatabase::removeDatabase(connection);
        return nullptr;
    };
    {
        QSqlDatabase db;
        if (postgres) {
            const QUrl url(location);
            QUrl shown = url;
            shown.setPassword(QString());
            name = shown.toString();
            if (!url.isValid())
                return unreachable(url.errorString());
            if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
                return unreachable(QCoreApplication::translate(
                    "ht08ctl", "缺少 Qt 的 PostgreSQL 驱动 (Debian: libqt6sql6-psql)"));
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
            const QUrlQuery query(url);
            // A unix socket's folder is given as ?host=/run/postgresql, as libpq takes it.
            const QString host =
                query.hasQueryItem(QStringLiteral("host"))
                    ? query.queryItemValue(QStringLiteral("host"), QUrl::FullyDecoded)
                    : url.host();
            db.setHostName(host);
            db.setPort(url.port(kPostgresDefaultPort));
            db.setDatabaseName(url.path().mid(1));
            db.setUserName(url.userName());
            db.setPassword(url.password());
            db.setConnectOptions(
                QStringLiteral("connect_timeout=%1").arg(kPostgresConnectTimeoutS));
        } else {
            if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
                return unreachable(QCoreApplication::translate(
                    "ht08ctl", "缺少 Qt 的 SQLite 驱动 (Debian: libqt6sql6-sqlite)"));
            if (location == BuiltInRecordFile())
                QDir().mkpath(QFileInfo(location).absolutePath());
            if (!QFileInfo(location).absoluteDir().exists())
                return unreachable(QCoreApplication::translate("ht08ctl", "文件夹 %1 不存在")
                                       .arg(QFileInfo(location).absolutePath()));
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(location);
            db.setConnectOptions(
                QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs));
        }
        if (!db.open()) {
            const QString why = SqlError(db.lastError());
            db = QSqlDatabase();
            return unreachable(why);
        }
    }
    std::unique_ptr<RecordStore> store(new RecordStore(connection, name, postgres));
    QString why;
    if (!store->prepareTable(&why)) {
        *error = QCoreApplication::translate("ht08ctl", "记录库 %1 无法使用: %2").arg(name, why);
        return nullptr;
    }
    return store;
}

bool RecordStore::prepareTable(QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery q(db);
    auto run = [&](const QString &sql) {
        if (q.exec(sql))
            return true;
        *error = SqlError(q.lastError());
        return false;
    };
    const QString id = m_postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                  : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    const QString create =
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id %2, time TEXT NOT NULL, "
                       "command TEXT NOT NULL, port TEXT NOT NULL, device TEXT NOT NULL, "
                       "station INTEGER NOT NULL, module_id INTEGER, operator TEXT NOT NULL, "
                       "result TEXT NOT NULL, exit_code INTEGER NOT NULL, as_found TEXT, "
                       "as_left TEXT, details TEXT)")
            .arg(QLatin1String(kTable), id);
    if (m_postgres) {
        // Two processes making the table at once would collide in the catalogue.
        if (!run(QStringLiteral("BEGIN")) ||
            !run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kCreateLockKey)) ||
            !run(create) || !run(QStringLiteral("COMMIT"))) {
            q.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        // Reached, and allowed to append.
        if (!run(QStringLiteral("SELECT has_table_privilege('%1', 'INSERT')")
                     .arg(QLatin1String(kTable))))
            return false;
        if (!q.next() || !q.value(0).toBool()) {
            *error = QCoreApplication::translate("ht08ctl", "没有写入 %1 表的权限")
                         .arg(QLatin1String(kTable));
            return false;
        }
        return true;
    }
    if (!run(create))
        return false;
    // A write lock taken and given back: a file that cannot be written fails here, before
    // the module is touched.
    if (!run(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    return run(QStringLiteral("ROLLBACK"));
}

bool RecordStore::append(const Record &r, QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO %1 (time, command, port, device, station, module_id, "
                             "operator, result, exit_code, as_found, as_left, details) VALUES "
                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
                  .arg(QLatin1String(kTable)));
    q.addBindValue(IsoTime(r.time));
    q.addBindValue(Text(r.command));
    q.addBindValue(Text(r.port));
    q.addBindValue(Text(r.device));
    q.addBindValue(r.station);
    q.addBindValue(r.moduleId ? QVariant(*r.moduleId) : QVariant(QMetaType::fromType<int>()));
    q.addBindValue(Text(r.operatorName));
    q.addBindValue(Text(r.result));
    q.addBindValue(r.exitCode);
    for (const QJsonObject *doc : {&r.asFound, &r.asLeft, &r.details})
        q.addBindValue(doc->isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                      : QVariant(Compact(*doc)));
    // One statement is its own transaction in both stores, committed durably.
    if (!q.exec()) {
        *error = QCoreApplication::translate("ht08ctl", "记录未能写入记录库 %1: %2")
                     .arg(m_name, SqlError(q.lastError()));
        return false;
    }
    return true;
}

std::optional<QList<Record>> RecordStore::list(const std::optional<QDateTime> &since,
                                               QString *error)
{
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    QSqlQuery q(db);
    QStringList columns;
    for (const char *c : kColumns)
        columns << QLatin1String(c);
    QString sql =
        QStringLiteral("SELECT %1 FROM %2").arg(columns.join(u", "), QLatin1String(kTable));
    if (since)
        sql += QStringLiteral(" WHERE time >= ?");
    sql += QStringLiteral(" ORDER BY time, id");
    q.prepare(sql);
    if (since)
        q.addBindValue(IsoTime(*since));
    if (!q.exec()) {
        *error = QCoreApplication::translate("ht08ctl", "记录库 %1 无法读取: %2")
                     .arg(m_name, SqlError(q.lastError()));
        return std::nullopt;
    }
    QList<Record> out;
    while (q.next()) {
        Record r;
        r.id = q.value(0).toLongLong();
        r.time = QDateTime::fromString(q.value(1).toString(), Qt::ISODateWithMs);
        r.command = q.value(2).toString();
        r.port = q.value(3).toString();
        r.device = q.value(4).toString();
        r.station = q.value(5).toInt();
        if (!q.value(6).isNull())
            r.moduleId = q.value(6).toInt();
        r.operatorName = q.value(7).toString();
        r.result = q.value(8).toString();
        r.exitCode = q.value(9).toInt();
        r.asFound = ObjectOf(q.value(10));
        r.asLeft = ObjectOf(q.value(11));
        r.details = ObjectOf(q.value(12));
        out << r;
    }
    return out;
}

QString RecordsTable(const QList<Record> &records)
{
    QList<QStringList> rows = {{
        QCoreApplication::translate("ht08ctl", "编号"),
        QCoreApplication::translate("ht08ctl", "时间 (UTC)"),
        QCoreApplication::translate("ht08ctl", "命令"),
        QCoreApplication::translate("ht08ctl", "串口"),
        FieldLabel(FieldKeys::kStationAddress, false),
        FieldLabel(FieldKeys::kId, false),
        QCoreApplication::translate("ht08ctl", "操作员"),
        QCoreApplication::translate("ht08ctl", "结果"),
    }};
    for (const Record &r : records)
        rows << QStringList{QString::number(r.id),
                            r.time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                            r.command,
                            r.port,
                            QString::number(r.station),
                            r.moduleId ? QString::number(*r.moduleId) : QStringLiteral("-"),
                            r.operatorName.isEmpty() ? QStringLiteral("-") : r.operatorName,
                            ResultText(r.result)};
    return TextTable(rows);
}

QByteArray RecordsCsv(const QList<Record> &records)
{
    QStringList header;
    for (const char *c : kColumns)
        header << QLatin1String(c);
    QString out = header.join(u',') + QStringLiteral("\r\n");
    for (const Record &r : records) {
        const QStringList cells = {QString::number(r.id),
                                   IsoTime(r.time),
                                   r.command,
                                   r.port,
                                   r.device,
                                   QString::number(r.station),
                                   r.moduleId ? QString::number(*r.moduleId) : QString(),
                                   r.operatorName,
                                   r.result,
                                   QString::number(r.exitCode),
                                   Compact(r.asFound),
                                   Compact(r.asLeft),
                                   Compact(r.details)};
        QStringList quoted;
        for (const QString &c : cells)
            quoted << CsvCell(c);
        out += quoted.join(u',') + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

QByteArray RecordsJson(const QList<Record> &records)
{
    QJsonArray a;
    for (const Record &r : records) {
        QJsonObject o;
        o[u"id"] = r.id;
        o[u"time"] = IsoTime(r.time);
        o[u"command"] = r.command;
        o[u"port"] = r.port;
        o[u"device"] = r.device;
        o[u"station"] = r.station;
        o[u"module_id"] = r.moduleId ? QJsonValue(*r.moduleId) : QJsonValue();
        o[u"operator"] = r.operatorName;
        o[u"result"] = r.result;
        o[u"exit_code"] = r.exitCode;
        o[u"as_found"] = r.asFound.isEmpty() ? QJsonValue() : QJsonValue(r.asFound);
        o[u"as_left"] = r.asLeft.isEmpty() ? QJsonValue() : QJsonValue(r.asLeft);
        o[u"details"] = r.details.isEmpty() ? QJsonValue() : QJsonValue(r.details);
        a.append(o);
    }
    return JsonText(a);
}

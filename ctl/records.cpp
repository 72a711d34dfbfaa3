#include "records.h"

#include "document.h"
#include "fieldtable.h"
#include "fieldwords.h"
#include "stopsignals.h"
#include "usersettings.h"

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sqlite3.h>
#include <string_view>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

std::atomic<bool> g_givenUp{false};

const char kTable[] = "ht08_records";
// Another writer's lock is waited for this long: SQLite's own "database is locked" comes
// before the store's time limit does.
constexpr int kSqliteBusyTimeoutMs = RecordStore::kTimeLimitMs - 5'000;
constexpr int kPostgresConnectTimeoutS = 10;
constexpr int kPostgresDefaultPort = 5432;
// Held while the table is made, so that processes starting at once do not race.
constexpr qint64 kCreateLockKey = 0x48543038; // "HT08"
const char kSettingsGroup[] = "ht08ctl";
const char kSettingsKey[] = "Records";
const char kDefaultFile[] = "records.sqlite";

// The columns in their order; the summary (what the table shows) comes first, then the
// documents, so that a summary never reads them; site and tag came later, so they are last.
const char *const kColumns[] = {"id",       "time",      "command",  "port",   "device",
                                "station",  "module_id", "operator", "result", "exit_code",
                                "as_found", "as_left",   "details",  "site",   "tag"};
constexpr int kSummaryColumns = int(RecordColumn::ExitCode) + 1;
constexpr int kSiteColumn = int(RecordColumn::Site);
// Columns added to the table after its first release, made in a store that lacks them.
const char *const kLaterColumns[] = {"site", "tag"};
// What is looked up by: records in time order, of one module, station, site or tag.
const char *const kIndexes[][2] = {{"time", "time, id"},
                                   {"module_id", "module_id, time"},
                                   {"station", "station, time"},
                                   {"site", "site, time"},
                                   {"tag", "tag, time"}};
// Output goes out in pieces of about this many characters.
constexpr qsizetype kWriteChunk = 64 * 1024;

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

QJsonObject ObjectOf(const QString &text)
{
    return text.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(text.toUtf8()).object();
}

QString Unreachable(const QString &name, const QString &why)
{
    return QCoreApplication::translate("ht08ctl", "记录库 %1 无法使用: %2").arg(name, why);
}

// The columns that hold whole numbers, read as numbers and written in decimal.
bool IsNumberColumn(int column)
{
    return column == int(RecordColumn::Id) || column == int(RecordColumn::Station) ||
           column == int(RecordColumn::ModuleId) || column == int(RecordColumn::ExitCode);
}

// RFC 4180: a cell with a comma, quote or line break is quoted, its quotes doubled. The
// documents are full of quotes: the quoted cell is sized once and filled between them.
void AppendCsvCell(QByteArray &out, QByteArrayView s)
{
    const auto special = [](char c) { return c == ',' || c == '"' || c == '\n' || c == '\r'; };
    if (std::none_of(s.begin(), s.end(), special)) {
        out += s;
        return;
    }
    const qsizetype from = out.size();
    out.resize(from + s.size() + std::count(s.begin(), s.end(), '"') + 2);
    char *to = out.data() + from;
    *to++ = '"';
    const char *p = s.data();
    const char *const end = p + s.size();
    while (p < end) {
        const void *quote = std::memchr(p, '"', size_t(end - p));
        const char *next = quote ? static_cast<const char *>(quote) + 1 : end;
        std::memcpy(to, p, size_t(next - p));
        to += next - p;
        if (quote)
            *to++ = '"';
        p = next;
    }
    *to = '"';
}

// UTF-8's forms up to the end of the Basic Multilingual Plane: a byte below 0x80; a lead of
// two bytes from 0xC2 (below it, overlong forms) and of three from 0xE0, four from 0xF0; six
// bits in each continuation byte, 10xxxxxx.
constexpr char32_t kTwoByteLead = 0xC2, kThreeByteLead = 0xE0, kFourByteLead = 0xF0;
constexpr char32_t kOneByteEnd = 0x80, kTwoByteEnd = 0x800; // three bytes below it: overlong
constexpr char32_t kTwoBytePayload = 0x1F, kThreeBytePayload = 0x0F, kContinuationPayload = 0x3F;
constexpr unsigned char kContinuation = 0x80, kContinuationMask = 0xC0;
constexpr int kContinuationBits = 6;
constexpr char32_t kSurrogatesFrom = 0xD800, kSurrogatesTo = 0xDFFF;
constexpr char32_t kWideFrom = 0x1100;      // where DisplayWidth counts a character as two
constexpr unsigned char kControlEnd = 0x20; // JSON escapes the characters below it

// Walks valid UTF-8 of the Basic Multilingual Plane a character at a time; false, and no
// more, at anything else (bytes that are not UTF-8, a character beyond the plane).
template <typename Each> bool EachBmpCharacter(QByteArrayView s, Each each)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const auto *end = p + s.size();
    const auto continuation = [&](const unsigned char *q) {
        return q < end && (*q & kContinuationMask) == kContinuation;
    };
    const auto payload = [](unsigned char byte) { return char32_t(byte) & kContinuationPayload; };
    while (p < end) {
        char32_t c = *p;
        if (c < kOneByteEnd) {
            ++p;
        } else if (c >= kTwoByteLead && c < kThreeByteLead && continuation(p + 1)) {
            c = (c & kTwoBytePayload) << kContinuationBits | payload(p[1]);
            p += 2;
        } else if (c >= kThreeByteLead && c < kFourByteLead && continuation(p + 1) &&
                   continuation(p + 2)) {
            c = (c & kThreeBytePayload) << 2 * kContinuationBits |
                payload(p[1]) << kContinuationBits | payload(p[2]);
            if (c < kTwoByteEnd || (c >= kSurrogatesFrom && c <= kSurrogatesTo))
                return false;
            p += 3;
        } else {
            return false;
        }
        each(c);
    }
    return true;
}

// DisplayWidth() of the text, without making a QString of it where it need not.
int Utf8DisplayWidth(QByteArrayView s)
{
    int width = 0;
    if (EachBmpCharacter(s, [&](char32_t c) { width += c >= kWideFrom ? 2 : 1; }))
        return width;
    return DisplayWidth(QString::fromUtf8(s));
}

// A JSON string as JsonText writes one: the text as it is where no escape is needed, else
// through JsonText itself.
void AppendJsonString(QByteArray &out, QByteArrayView s)
{
    const bool plain =
        EachBmpCharacter(s, [](char32_t) {}) && std::none_of(s.begin(), s.end(), [](char c) {
            return static_cast<unsigned char>(c) < kControlEnd || c == '"' || c == '\\';
        });
    if (plain) {
        out += '"';
        out += s;
        out += '"';
        return;
    }
    out += JsonText(QJsonValue(QString::fromUtf8(s))).chopped(1);
}

// A time as stored: ISO 8601 in UTC with milliseconds, as IsoTime writes it.
constexpr qsizetype kStoredTimeSize = 24; // 2026-12-31T08:00:00.000Z
constexpr qsizetype kDateSize = 10;
constexpr qsizetype kClockSize = 8;

// "2026-12-31 08:00:00", cut from the stored text when it has the stored form.
void TableTime(QByteArray &out, QByteArrayView stored)
{
    out.truncate(0);
    if (stored.size() == kStoredTimeSize && stored.at(kDateSize) == 'T' && stored.endsWith('Z')) {
        out += stored.first(kDateSize);
        out += ' ';
        out += stored.sliced(kDateSize + 1, kClockSize);
        return;
    }
    out = QDateTime::fromString(QString::fromUtf8(stored), Qt::ISODateWithMs)
              .toUTC()
              .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
              .toUtf8();
}

const QPair<const char *, const char *> kResultTexts[] = {
    {"complete", QT_TRANSLATE_NOOP("ht08ctl", "完成")},
    {"partial", QT_TRANSLATE_NOOP("ht08ctl", "未完成")},
    {"unchanged", QT_TRANSLATE_NOOP("ht08ctl", "无需更改")},
    {"refused", QT_TRANSLATE_NOOP("ht08ctl", "拒绝执行")},
    {"unsaved", QT_TRANSLATE_NOOP("ht08ctl", "调试前快照未保存")},
    {"unread", QT_TRANSLATE_NOOP("ht08ctl", "未读到模块")},
    {"pass", QT_TRANSLATE_NOOP("ht08ctl", "合格")},
    {"fail", QT_TRANSLATE_NOOP("ht08ctl", "不合格")},
    {kInProgressResult, QT_TRANSLATE_NOOP("ht08ctl", "中断")},
};

// records.sqlite in the user's data folder: the one store whose folder is made when missing
// (a configured one in a missing folder may be a share not mounted, not to be stood in for).
QString BuiltInRecordFile()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(dir).filePath(QStringLiteral("ht08ctl/") + QLatin1String(kDefaultFile));
}

} // namespace

static_assert(std::size(kColumns) == kRecordColumns);

// Records as the store's thread reads them, handed across to the listing whole: the text of
// every cell, one after another, and where each lies.
struct StoredRowBatch
{
    struct Cell
    {
        qsizetype from = 0;
        qsizetype size = -1; // NULL
    };
    int columns = 0;
    QByteArray bytes;
    std::vector<Cell> cells; // row after row

    qsizetype rows() const { return columns ? qsizetype(cells.size()) / columns : 0; }
    void clear()
    {
        bytes.truncate(0); // their room kept for the next records
        cells.clear();
    }
    void addNull() { cells.push_back({}); }
    void addText(QByteArrayView text)
    {
        cells.push_back({bytes.size(), text.size()});
        bytes += text;
    }
    void addNumber(qint64 n)
    {
        std::array<char, 24> digits{};
        const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), n).ptr;
        addText(QByteArrayView(digits.data(), end - digits.data()));
    }
};

QByteArrayView StoredRow::text(RecordColumn column) const
{
    const int c = int(column);
    if (c >= m_batch->columns)
        return {};
    const StoredRowBatch::Cell &cell = m_batch->cells[size_t(m_row * m_batch->columns + c)];
    return cell.size < 0 ? QByteArrayView()
                         : QByteArrayView(m_batch->bytes).sliced(cell.from, cell.size);
}

bool StoredRow::isNull(RecordColumn column) const
{
    const int c = int(column);
    return c >= m_batch->columns || m_batch->cells[size_t(m_row * m_batch->columns + c)].size < 0;
}

namespace {

// A batch goes across at this many records or bytes, or once it has waited this long.
constexpr qsizetype kBatchRows = 256;
constexpr qsizetype kBatchBytes = 256 * 1024;
constexpr int kBatchWaitMs = 100;
// Batches read ahead of the listing.
constexpr size_t kBatchesAhead = 4;

} // namespace

bool IsPostgresLocation(const QString &location)
{
    return location.startsWith(QStringLiteral("postgresql:")) ||
           location.startsWith(QStringLiteral("postgres:"));
}

QString ShownLocation(const QString &location)
{
    if (!IsPostgresLocation(location))
        return location;
    // By hand rather than through QUrl, which gives a URL it cannot parse back whole,
    // password and all, in its error text.
    static const QRegularExpression password(QStringLiteral("^([a-z]+://[^/@:]*:)[^/@]*@"));
    QString shown = location;
    return shown.replace(password, QStringLiteral("\\1***@"));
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

// The store's connection and the work done on it, all on the store's own thread (a Qt SQL
// connection belongs to the thread that made it).
class StoreConnection
{
public:
    static std::shared_ptr<StoreConnection> open(const QString &location,
                                                 RecordStore::Access access, QString *error);
    StoreConnection(QString connection, QString name, bool postgres)
        : m_connection(std::move(connection)), m_name(std::move(name)), m_postgres(postgres)
    {
    }
    ~StoreConnection();

    std::optional<qint64> begin(const Record &record, QString *error);
    bool complete(qint64 id, const Record &record, QString *error);
    // Hands the records to `full` a batch at a time, each taken from the batch it is given.
    bool each(const RecordFilter &filter, RecordStore::Columns columns,
              const std::function<bool(StoredRowBatch &)> &full, QString *error);
    const QString &name() const { return m_name; }
    bool isPostgres() const { return m_postgres; }

private:
    enum class Summed { Done, TooMany, Failed };
    Summed sumSqliteGroups(sqlite3 *handle, const QString &sql, const QVariantList &values,
                           StoredRowBatch &batch, const std::function<bool()> &rowDone,
                           QString *error);
    bool stepSqlite(sqlite3 *handle, const QString &sql, const QVariantList &values,
                    StoredRowBatch &batch, const std::function<bool()> &rowDone, QString *error);
    bool prepareTable(QString *error);
    bool hasTable(bool *exists, QString *error);
    bool hasLaterColumns();

    QString m_connection;
    QString m_name;
    bool m_postgres;
};

StoreConnection::~StoreConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

std::shared_ptr<StoreConnection> StoreConnection::open(const QString &location,
                                                       RecordStore::Access access, QString *error)
{
    static QAtomicInteger<int> serial;
    const QString connection = QStringLiteral("ht08-records-%1").arg(serial.fetchAndAddRelaxed(1));
    const bool postgres = IsPostgresLocation(location);
    const QString name = ShownLocation(location);
    auto unreachable = [&](const QString &why) {
        *error = Unreachable(name, why);
        QSqlDatabase::removeDatabase(connection);
        return nullptr;
    };
    {
        QSqlDatabase db;
        if (postgres) {
            const QUrl url(location, QUrl::StrictMode);
            if (!url.isValid() || url.scheme().isEmpty() ||
                !location.contains(QStringLiteral("://")))
                return unreachable(QCoreApplication::translate(
                    "ht08ctl", "网址无效, 应为 postgresql://用户:密码@主机:端口/数据库"));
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
            const QFileInfo file(location);
            if (access == RecordStore::Access::Read && !file.exists())
                return unreachable(QCoreApplication::translate("ht08ctl", "文件不存在"));
            if (access == RecordStore::Access::Append && location == BuiltInRecordFile())
                QDir().mkpath(file.absolutePath());
            if (!file.absoluteDir().exists())
                return unreachable(QCoreApplication::translate("ht08ctl", "文件夹 %1 不存在")
                                       .arg(file.absolutePath()));
            db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(location);
            QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyTimeoutMs);
            if (access == RecordStore::Access::Read)
                options += QStringLiteral(";QSQLITE_OPEN_READONLY");
            db.setConnectOptions(options);
        }
        if (!db.open()) {
            const QString why = SqlError(db.lastError());
            db = QSqlDatabase();
            return unreachable(why);
        }
        if (postgres) {
            // The server's notices ("relation … already exists, skipping") are no news to
            // the user.
            QSqlQuery quiet(db);
            quiet.exec(QStringLiteral("SET client_min_messages TO warning"));
        }
    }
    auto store = std::make_shared<StoreConnection>(connection, name, postgres);
    QString why;
    if (access == RecordStore::Access::Append && !store->prepareTable(&why)) {
        *error = Unreachable(name, why);
        return nullptr;
    }
    if (access == RecordStore::Access::Read) {
        // A store that answers but is no database ("file is not a database") says so here.
        bool exists = false;
        if (!store->hasTable(&exists, &why)) {
            *error = Unreachable(name, why);
            return nullptr;
        }
    }
    return store;
}

bool StoreConnection::hasTable(bool *exists, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    const QString sql =
        m_postgres ? QStringLiteral("SELECT to_regclass('%1') IS NOT NULL")
                   : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                                    "name = '%1'");
    if (!q.exec(sql.arg(QLatin1String(kTable))) || !q.next()) {
        *error = SqlError(q.lastError());
        return false;
    }
    *exists = q.value(0).toBool();
    return true;
}

bool StoreConnection::hasLaterColumns()
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    QStringList columns;
    for (const char *column : kLaterColumns)
        columns << QLatin1String(column);
    return q.exec(QStringLiteral("SELECT %1 FROM %2 LIMIT 0")
                      .arg(columns.join(u", "), QLatin1String(kTable)));
}

bool StoreConnection::prepareTable(QString *error)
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
    QStringList create = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id %2, time TEXT NOT NULL, "
                       "command TEXT NOT NULL, port TEXT NOT NULL, device TEXT NOT NULL, "
                       "station INTEGER NOT NULL, module_id INTEGER, operator TEXT NOT NULL, "
                       "result TEXT NOT NULL, exit_code INTEGER NOT NULL, as_found TEXT, "
                       "as_left TEXT, details TEXT, site TEXT, tag TEXT)")
            .arg(QLatin1String(kTable), id)};
    // A store made before site and tag were kept gets them (before their indexes).
    if (m_postgres) {
        for (const char *column : kLaterColumns)
            create << QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 TEXT")
                          .arg(QLatin1String(kTable), QLatin1String(column));
    }
    // Also in a store made before the indexes were.
    for (const auto &[name, columns] : kIndexes)
        create << QStringLiteral("CREATE INDEX IF NOT EXISTS %1_%2 ON %1 (%3)")
                      .arg(QLatin1String(kTable), QLatin1String(name), QLatin1String(columns));
    if (m_postgres) {
        // Two processes making the table at once would collide in the catalogue.
        bool made = run(QStringLiteral("BEGIN")) &&
                    run(QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(kCreateLockKey));
        for (const QString &sql : create)
            made = made && run(sql);
        if (!made || !run(QStringLiteral("COMMIT"))) {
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
    if (!run(create.takeFirst()))
        return false;
    if (!hasLaterColumns()) {
        // Another process may add them at the same moment: what counts is that they are there.
        for (const char *column : kLaterColumns)
            q.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 TEXT")
                       .arg(QLatin1String(kTable), QLatin1String(column)));
        if (!hasLaterColumns()) {
            *error = SqlError(q.lastError());
            return false;
        }
    }
    for (const QString &sql : create)
        if (!run(sql))
            return false;
    // A write lock taken and given back: a file that cannot be written fails here, before
    // the module is touched.
    if (!run(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    return run(QStringLiteral("ROLLBACK"));
}

namespace {

void BindValues(QSqlQuery &q, const Record &r)
{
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
    // None given is NULL: no site, not an empty one.
    for (const QString *text : {&r.site, &r.tag})
        q.addBindValue(text->isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                       : QVariant(*text));
}

} // namespace

std::optional<qint64> StoreConnection::begin(const Record &record, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    // One statement is its own transaction in both stores, committed durably.
    q.prepare(
        QStringLiteral("INSERT INTO %1 (time, command, port, device, station, module_id, "
                       "operator, result, exit_code, as_found, as_left, details, site, tag) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)%2")
            .arg(QLatin1String(kTable), m_postgres ? QStringLiteral(" RETURNING id") : QString()));
    BindValues(q, record);
    if (!q.exec()) {
        *error = QCoreApplication::translate("ht08ctl", "记录未能写入记录库 %1: %2")
                     .arg(m_name, SqlError(q.lastError()));
        return std::nullopt;
    }
    if (m_postgres && q.next())
        return q.value(0).toLongLong();
    return q.lastInsertId().toLongLong();
}

bool StoreConnection::complete(qint64 id, const Record &r, QString *error)
{
    QSqlQuery q(QSqlDatabase::database(m_connection));
    q.prepare(QStringLiteral("UPDATE %1 SET time = ?, command = ?, port = ?, device = ?, "
                             "station = ?, module_id = ?, operator = ?, result = ?, "
                             "exit_code = ?, as_found = ?, as_left = ?, details = ?, site = ?, "
                             "tag = ? WHERE id = ?")
                  .arg(QLatin1String(kTable)));
    BindValues(q, r);
    q.addBindValue(id);
    if (!q.exec() || q.numRowsAffected() != 1) {
        const QString why =
            q.lastError().isValid()
                ? SqlError(q.lastError())
                : QCoreApplication::translate("ht08ctl", "记录 %1 已不在记录库中").arg(id);
        *error =
            QCoreApplication::translate("ht08ctl", "记录未能写入记录库 %1: %2").arg(m_name, why);
        return false;
    }
    return true;
}

bool StoreConnection::each(const RecordFilter &filter, RecordStore::Columns columns,
                           const std::function<bool(StoredRowBatch &)> &full, QString *error)
{
    auto unreadable = [&](const QString &why) {
        *error = QCoreApplication::translate("ht08ctl", "记录库 %1 无法读取: %2").arg(m_name, why);
        return false;
    };
    bool exists = false;
    if (!hasTable(&exists, error))
        return unreadable(*error);
    if (!exists)
        return true; // a store no record was written to yet
    const int count =
        columns == RecordStore::Columns::All ? int(std::size(kColumns)) : kSummaryColumns;
    // A store no apply of this version wrote to may lack site and tag: they read as none.
    const bool later = hasLaterColumns();
    if (!later && (!filter.site.isEmpty() || !filter.tag.isEmpty()))
        return true;
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << (i >= kSiteColumn && !later ? QStringLiteral("NULL")
                                             : QString::fromLatin1(kColumns[i]));
    QStringList where;
    QVariantList values;
    auto condition = [&](const char *sql, const QVariant &value) {
        where << QLatin1String(sql);
        values << value;
    };
    if (filter.since)
        condition("time >= ?", IsoTime(*filter.since));
    if (filter.until)
        condition("time < ?", IsoTime(*filter.until));
    if (filter.moduleId)
        condition("module_id = ?", *filter.moduleId);
    if (filter.station)
        condition("station = ?", *filter.station);
    if (!filter.command.isEmpty())
        condition("command = ?", filter.command);
    if (!filter.result.isEmpty())
        condition("result = ?", filter.result);
    if (!filter.operatorName.isEmpty())
        condition("operator = ?", filter.operatorName);
    if (!filter.site.isEmpty())
        condition("site = ?", filter.site);
    if (!filter.tag.isEmpty())
        condition("tag = ?", filter.tag);
    if (columns == RecordStore::Columns::Widest)
        // The summary's columns, a row for each kind of text and the largest numbers of each.
        names = QStringList{"max(id)",      "min(time)",      "command",  "port",   "''",
                            "max(station)", "max(module_id)", "operator", "result", "0"};
    const QString whereSql = where.isEmpty()
                                 ? QString()
                                 : QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    QString sql =
        QStringLiteral("SELECT %1 FROM %2").arg(names.join(u", "), QLatin1String(kTable)) +
        whereSql;
    sql += columns == RecordStore::Columns::Widest
               ? QStringLiteral(" GROUP BY command, port, operator, result")
               : QStringLiteral(" ORDER BY time, id");
    StoredRowBatch batch;
    batch.columns = count;
    // A batch goes when it is full, or has waited long enough for the records a narrow filter
    // lets through one by one.
    QDeadlineTimer due(kBatchWaitMs);
    bool more = true;
    const auto rowDone = [&] {
        if (batch.rows() < kBatchRows && batch.bytes.size() < kBatchBytes && !due.hasExpired())
            return true;
        due.setRemainingTime(kBatchWaitMs);
        more = full(batch);
        return more;
    };
    QSqlDatabase db = QSqlDatabase::database(m_connection);
    const QVariant handle = db.driver()->handle();
    if (!m_postgres && handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0) {
        // Stepped on the driver's own connection, its text taken as SQLite keeps it (UTF-8),
        // without a QVariant or QString for every value.
        sqlite3 *sqlite = *static_cast<sqlite3 *const *>(handle.constData());
        bool listed = false;
        if (columns == RecordStore::Columns::Widest) {
            // GROUP BY sorts every record; its groups are few, summed up here in one pass.
            const Summed summed = sumSqliteGroups(
                sqlite,
                QStringLiteral("SELECT id, time, command, port, station, module_id, operator, "
                               "result FROM %1")
                        .arg(QLatin1String(kTable)) +
                    whereSql,
                values, batch, rowDone, error);
            if (summed == Summed::Failed)
                return unreadable(*error);
            listed = summed == Summed::Done;
        }
        if (!listed && !stepSqlite(sqlite, sql, values, batch, rowDone, error))
            return unreadable(*error);
    } else {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return unreadable(SqlError(q.lastError()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            return unreadable(SqlError(q.lastError()));
        while (q.next()) {
            for (int i = 0; i < count; ++i) {
                const QVariant v = q.value(i);
                if (v.isNull())
                    batch.addNull();
                else if (IsNumberColumn(i))
                    batch.addNumber(v.toLongLong());
                else
                    batch.addText(v.toString().toUtf8());
            }
            if (!rowDone())
                return true;
        }
        if (q.lastError().isValid())
            return unreadable(SqlError(q.lastError()));
    }
    if (more && !batch.cells.empty())
        full(batch);
    return true;
}

namespace {

// An SQLite statement made and its values bound; none, with SQLite's reason, when it could not be.
sqlite3_stmt *SqliteStatement(sqlite3 *handle, const QString &sql, const QVariantList &values,
                              QString *error)
{
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    bool made = sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &statement,
                                   nullptr) == SQLITE_OK;
    for (int i = 0; made && i < int(values.size()); ++i) {
        const QVariant &v = values[i];
        const QByteArray value = v.toString().toUtf8();
        made = (v.typeId() == QMetaType::QString
                    ? sqlite3_bind_text(statement, i + 1, value.constData(), int(value.size()),
                                        SQLITE_TRANSIENT)
                    : sqlite3_bind_int64(statement, i + 1, v.toLongLong())) == SQLITE_OK;
    }
    if (made)
        return statement;
    *error = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_finalize(statement);
    return nullptr;
}

QByteArrayView ColumnText(sqlite3_stmt *statement, int column)
{
    return QByteArrayView(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                          sqlite3_column_bytes(statement, column));
}

// Beyond this many groups the store sums them up itself, however slowly: memory stays flat.
constexpr qsizetype kMaxSummedGroups = 4096;

} // namespace

StoreConnection::Summed StoreConnection::sumSqliteGroups(sqlite3 *handle, const QString &sql,
                                                         const QVariantList &values,
                                                         StoredRowBatch &batch,
                                                         const std::function<bool()> &rowDone,
                                                         QString *error)
{
    sqlite3_stmt *statement = SqliteStatement(handle, sql, values, error);
    if (!statement)
        return Summed::Failed;
    // The record's id, time, command, port, station, module ID, operator and result, as the
    // grouping query sums them: by command, port, operator and result, the largest numbers
    // and the first time of each.
    enum { Id, Time, Command, Port, Station, ModuleId, Operator, Result };
    constexpr int kTexts = 4; // command, port, operator, result
    struct Group
    {
        qint64 id = 0;
        QByteArray time;
        qint64 station = 0;
        std::optional<qint64> moduleId;
        QByteArray texts[kTexts];
    };
    QHash<QByteArray, Group> groups;
    QByteArray key;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const QByteArrayView texts[kTexts] = {
            ColumnText(statement, Command), ColumnText(statement, Port),
            ColumnText(statement, Operator), ColumnText(statement, Result)};
        key.truncate(0);
        for (const QByteArrayView &t : texts) {
            const qsizetype size = t.size();
            key.append(reinterpret_cast<const char *>(&size), sizeof size);
            key.append(t);
        }
        const qint64 id = sqlite3_column_int64(statement, Id);
        const QByteArrayView time = ColumnText(statement, Time);
        const qint64 station = sqlite3_column_int64(statement, Station);
        const std::optional<qint64> moduleId =
            sqlite3_column_type(statement, ModuleId) == SQLITE_NULL
                ? std::nullopt
                : std::optional<qint64>(sqlite3_column_int64(statement, ModuleId));
        auto found = groups.find(key);
        if (found == groups.end()) {
            if (groups.size() == kMaxSummedGroups) {
                sqlite3_finalize(statement);
                return Summed::TooMany;
            }
            Group g{id, time.toByteArray(), station, moduleId, {}};
            for (int i = 0; i < kTexts; ++i)
                g.texts[i] = texts[i].toByteArray();
            groups.insert(key, std::move(g));
            continue;
        }
        Group &g = *found;
        g.id = std::max(g.id, id);
        g.station = std::max(g.station, station);
        if (moduleId && (!g.moduleId || *moduleId > *g.moduleId))
            g.moduleId = moduleId;
        if (std::string_view(time.data(), size_t(time.size())) <
            std::string_view(g.time.constData(), size_t(g.time.size())))
            g.time = time.toByteArray();
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        return Summed::Failed;
    }
    // As the grouping query's rows: the summary's columns, no device and exit code 0.
    for (const Group &g : std::as_const(groups)) {
        batch.addNumber(g.id);
        batch.addText(g.time);
        batch.addText(g.texts[0]);
        batch.addText(g.texts[1]);
        batch.addText("");
        batch.addNumber(g.station);
        if (g.moduleId)
            batch.addNumber(*g.moduleId);
        else
            batch.addNull();
        batch.addText(g.texts[2]);
        batch.addText(g.texts[3]);
        batch.addNumber(0);
        if (!rowDone())
            break;
    }
    return Summed::Done;
}

bool StoreConnection::stepSqlite(sqlite3 *handle, const QString &sql, const QVariantList &values,
                                 StoredRowBatch &batch, const std::function<bool()> &rowDone,
                                 QString *error)
{
    sqlite3_stmt *statement = SqliteStatement(handle, sql, values, error);
    if (!statement)
        return false;
    const auto failed = [&] {
        *error = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_finalize(statement);
        return false;
    };
    const int count = batch.columns;
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            return failed();
        for (int i = 0; i < count; ++i) {
            if (sqlite3_column_type(statement, i) == SQLITE_NULL)
                batch.addNull();
            else if (IsNumberColumn(i))
                batch.addNumber(sqlite3_column_int64(statement, i));
            else
                batch.addText(ColumnText(statement, i));
        }
        if (!rowDone())
            break;
    }
    sqlite3_finalize(statement);
    return true;
}

// The thread a store's work runs on, and the waits for it that a stop signal or the time
// limit end. A job owns what it touches (copies, shared state), never the caller's: once given
// up, the thread may go on waiting after its caller has left.
class StoreWorker
{
public:
    enum class Wait { Done, Stopped, TimedOut };
    static constexpr int kAfterStopMs = 900;

    StoreWorker() : m_queue(std::make_shared<Queue>())
    {
        m_thread = std::thread([queue = m_queue] {
            for (;;) {
                std::function<void()> job;
                {
                    std::unique_lock lock(queue->mutex);
                    queue->wake.wait(lock, [&] { return queue->quit || !queue->jobs.empty(); });
                    if (queue->jobs.empty())
                        return;
                    job = std::move(queue->jobs.front());
                    queue->jobs.pop_front();
                }
                job();
            }
        });
    }
    ~StoreWorker()
    {
        {
            std::lock_guard lock(m_queue->mutex);
            m_queue->quit = true;
        }
        m_queue->wake.notify_one();
        if (m_givenUp)
            m_thread.detach(); // it may never come back
        else
            m_thread.join();
    }

    void post(std::function<void()> job)
    {
        {
            std::lock_guard lock(m_queue->mutex);
            m_queue->jobs.push_back(std::move(job));
        }
        m_queue->wake.notify_one();
    }

    // Waits until `ready` can be read or the time limit passes. After a stop signal the
    // store gets kAfterStopMs more: what it does by then (a record completed) is kept, and
    // the program still ends within a second.
    Wait wait(int ready)
    {
        if (m_givenUp)
            return Wait::TimedOut;
        pollfd fds[] = {{ready, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
        QDeadlineTimer deadline(RecordStore::kTimeLimitMs);
        bool stopped = false;
        for (;;) {
            if (!stopped && StopSignal()) {
                stopped = true;
                fds[1].fd = -1;
                deadline = std::min(deadline, QDeadlineTimer(kAfterStopMs));
            }
            const int n = ::poll(fds, 2, int(deadline.remainingTime()));
            if (n > 0 && (fds[0].revents & POLLIN)) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t r = ::read(ready, &count, sizeof count);
                return Wait::Done;
            }
            if (n == 0 || deadline.hasExpired())
                return giveUp(stopped ? Wait::Stopped : Wait::TimedOut);
        }
    }

    bool givenUp() const { return m_givenUp; }

private:
    struct Queue
    {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool quit = false;
    };

    Wait giveUp(Wait why)
    {
        m_givenUp = true;
        g_givenUp = true;
        return why;
    }

    std::shared_ptr<Queue> m_queue;
    std::thread m_thread;
    bool m_givenUp = false;
};

namespace {

// Readable once its job has ended.
struct Signal
{
    Signal() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Signal() { ::close(fd); }
    void raise() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t r = ::write(fd, &one, sizeof one);
    }
    int fd;
};

QString NotBack(const QString &name, StoreWorker::Wait why)
{
    return why == StoreWorker::Wait::Stopped
               ? QCoreApplication::translate("ht08ctl", "记录库 %1: 等待时收到停止信号").arg(name)
               : QCoreApplication::translate("ht08ctl", "记录库 %1 在 %2 秒内没有响应")
                     .arg(name)
                     .arg(RecordStore::kTimeLimitMs / 1000);
}

} // namespace

bool RecordStore::anyGivenUp()
{
    return g_givenUp;
}

RecordStore::RecordStore(std::shared_ptr<StoreWorker> worker,
                         std::shared_ptr<StoreConnection> connection, QString name, bool postgres)
    : m_worker(std::move(worker)), m_connection(std::move(connection)), m_name(std::move(name)),
      m_postgres(postgres)
{
}

RecordStore::~RecordStore()
{
    // The connection is closed on its own thread, unless that thread was given up.
    if (!m_worker->givenUp())
        m_worker->post([connection = std::move(m_connection)]() mutable { connection.reset(); });
}

std::unique_ptr<RecordStore> RecordStore::open(const QString &location, QString *error,
                                               Access access)
{
    auto worker = std::make_shared<StoreWorker>();
    struct Opened
    {
        Signal done;
        std::shared_ptr<StoreConnection> connection;
        QString error;
    };
    auto opened = std::make_shared<Opened>();
    worker->post([opened, location, access] {
        opened->connection = StoreConnection::open(location, access, &opened->error);
        opened->done.raise();
    });
    const StoreWorker::Wait why = worker->wait(opened->done.fd);
    if (why != StoreWorker::Wait::Done) {
        *error = NotBack(ShownLocation(location), why);
        return nullptr;
    }
    if (!opened->connection) {
        *error = opened->error;
        return nullptr;
    }
    const QString name = opened->connection->name();
    const bool postgres = opened->connection->isPostgres();
    return std::unique_ptr<RecordStore>(
        new RecordStore(std::move(worker), std::move(opened->connection), name, postgres));
}

bool RecordStore::run(const std::function<void(StoreConnection &)> &job, QString *error)
{
    auto done = std::make_shared<Signal>();
    m_worker->post([job, done, connection = m_connection] {
        job(*connection);
        done->raise();
    });
    const StoreWorker::Wait why = m_worker->wait(done->fd);
    if (why == StoreWorker::Wait::Done)
        return true;
    *error = NotBack(m_name, why);
    return false;
}

bool RecordStore::append(const Record &record, QString *error)
{
    return begin(record, error).has_value();
}

std::optional<qint64> RecordStore::begin(const Record &record, QString *error)
{
    struct Result
    {
        std::optional<qint64> id;
        QString error;
    };
    auto result = std::make_shared<Result>();
    if (!run([record, result](StoreConnection &c) { result->id = c.begin(record, &result->error); },
             error))
        return std::nullopt;
    if (!result->id)
        *error = result->error;
    return result->id;
}

bool RecordStore::complete(qint64 id, const Record &record, QString *error)
{
    struct Result
    {
        bool ok = false;
        QString error;
    };
    auto result = std::make_shared<Result>();
    if (!run([id, record,
              result](StoreConnection &c) { result->ok = c.complete(id, record, &result->error); },
             error))
        return false;
    if (!result->ok)
        *error = result->error;
    return result->ok;
}

bool RecordStore::each(const RecordFilter &filter, Columns columns,
                       const std::function<bool(const StoredRow &)> &sink, QString *error)
{
    // The store's thread reads ahead into a short queue of batches, moved across whole; this
    // one hands their records on, and gives the batches back for their room.
    struct Listing
    {
        Signal ready;
        std::mutex mutex;
        std::condition_variable space;
        std::deque<StoredRowBatch> batches;
        std::vector<StoredRowBatch> spare;
        bool finished = false;
        bool cancelled = false;
        bool ok = true;
        QString error;
    };
    auto listing = std::make_shared<Listing>();
    m_worker->post([listing, filter, columns, connection = m_connection] {
        QString error;
        const bool ok = connection->each(
            filter, columns,
            [&](StoredRowBatch &batch) {
                std::unique_lock lock(listing->mutex);
                listing->space.wait(lock, [&] {
                    return listing->cancelled || listing->batches.size() < kBatchesAhead;
                });
                if (listing->cancelled)
                    return false;
                const int width = batch.columns;
                listing->batches.push_back(std::move(batch));
                batch = StoredRowBatch();
                if (!listing->spare.empty()) {
                    batch = std::move(listing->spare.back());
                    listing->spare.pop_back();
                }
                batch.clear();
                batch.columns = width;
                listing->ready.raise();
                return true;
            },
            &error);
        std::lock_guard lock(listing->mutex);
        listing->ok = ok;
        listing->error = error;
        listing->finished = true;
        listing->ready.raise();
    });
    auto cancel = [&] {
        {
            std::lock_guard lock(listing->mutex);
            listing->cancelled = true;
        }
        listing->space.notify_one();
    };
    std::deque<StoredRowBatch> taken;
    for (;;) {
        const StoreWorker::Wait why = m_worker->wait(listing->ready.fd);
        if (why != StoreWorker::Wait::Done) {
            cancel();
            *error = NotBack(m_name, why);
            return false;
        }
        bool finished = false;
        {
            std::lock_guard lock(listing->mutex);
            taken.swap(listing->batches);
            finished = listing->finished;
        }
        listing->space.notify_one();
        for (StoredRowBatch &batch : taken) {
            const qsizetype rows = batch.rows();
            for (qsizetype row = 0; row < rows; ++row)
                if (!sink(StoredRow(batch, row))) {
                    cancel();
                    // Its end is waited for, so that the store is free for what follows.
                    while (!finished &&
                           m_worker->wait(listing->ready.fd) == StoreWorker::Wait::Done) {
                        std::lock_guard lock(listing->mutex);
                        finished = listing->finished;
                    }
                    return true;
                }
        }
        {
            std::lock_guard lock(listing->mutex);
            for (StoredRowBatch &batch : taken)
                if (listing->spare.size() < kBatchesAhead)
                    listing->spare.push_back(std::move(batch));
        }
        taken.clear();
        if (finished) {
            if (!listing->ok)
                *error = listing->error;
            return listing->ok;
        }
    }
}

RecordsWriter::RecordsWriter(Format format, Out out) : m_format(format), m_out(std::move(out))
{
    if (m_format == Format::Table) {
        const QStringList header = {
            QCoreApplication::translate("ht08ctl", "编号"),
            QCoreApplication::translate("ht08ctl", "时间 (UTC)"),
            QCoreApplication::translate("ht08ctl", "命令"),
            QCoreApplication::translate("ht08ctl", "串口"),
            FieldLabel(FieldKeys::kStationAddress, false),
            FieldLabel(FieldKeys::kId, false),
            QCoreApplication::translate("ht08ctl", "操作员"),
            QCoreApplication::translate("ht08ctl", "结果"),
        };
        for (const QString &h : header) {
            m_widths << DisplayWidth(h);
            m_header << h.toUtf8();
        }
        for (const auto &[key, text] : kResultTexts)
            m_resultTexts.append(
                {QByteArray(key), QCoreApplication::translate("ht08ctl", text).toUtf8()});
    } else if (m_format == Format::Csv) {
        for (const char *c : kColumns) {
            m_pending += c;
            m_pending += ',';
        }
        m_pending.chop(1);
        m_pending += "\r\n";
    } else {
        // A record's layout, once: each value stands in it as a placeholder that no string
        // value can be written as (its control character would be escaped), and the text
        // around them is kept. An element of the array is the object as JSON written alone,
        // one level in.
        QJsonObject o;
        for (int i = 0; i < kRecordColumns; ++i)
            o[QLatin1String(kColumns[i])] = QString(QChar(1)) + QChar(u'A' + i);
        QByteArray text = JsonText(o);
        text.chop(1);
        text.replace('\n', "\n    ");
        const QByteArray placeholder = "\"\\u0001";
        qsizetype from = 0;
        for (qsizetype at; (at = text.indexOf(placeholder, from)) >= 0;) {
            m_jsonParts << text.sliced(from, at - from);
            m_jsonOrder << RecordColumn(text.at(at + placeholder.size()) - 'A');
            from = at + placeholder.size() + 2; // the letter and the closing quote
        }
        m_jsonParts << text.sliced(from);
    }
}

RecordStore::Columns RecordsWriter::columnsFor(Format format)
{
    return format == Format::Table ? RecordStore::Columns::Summary : RecordStore::Columns::All;
}

void RecordsWriter::tableCells(const StoredRow &r, TableCell *cells)
{
    static constexpr QByteArrayView kNone = "-";
    TableTime(m_time, r.text(RecordColumn::Time));
    const QByteArrayView result = r.text(RecordColumn::Result);
    QByteArrayView resultText = result;
    for (const auto &[key, text] : m_resultTexts)
        if (result == key)
            resultText = text;
    const QByteArrayView operatorName = r.text(RecordColumn::Operator);
    const QByteArrayView texts[kTableColumns] = {
        r.text(RecordColumn::Id),
        m_time,
        r.text(RecordColumn::Command),
        r.text(RecordColumn::Port),
        r.text(RecordColumn::Station),
        r.isNull(RecordColumn::ModuleId) ? kNone : r.text(RecordColumn::ModuleId),
        operatorName.isEmpty() ? kNone : operatorName,
        resultText};
    for (int i = 0; i < kTableColumns; ++i)
        cells[i] = {texts[i], Utf8DisplayWidth(texts[i])};
}

void RecordsWriter::measure(const StoredRow &r)
{
    TableCell cells[kTableColumns];
    tableCells(r, cells);
    for (int i = 0; i < kTableColumns; ++i)
        m_widths[i] = qMax(m_widths[i], cells[i].width);
}

void RecordsWriter::tableLine(const TableCell *cells)
{
    for (int i = 0; i < kTableColumns; ++i) {
        m_pending += cells[i].text;
        if (i + 1 < kTableColumns)
            m_pending.append(m_widths[i] - cells[i].width + 2, ' ');
    }
    m_pending += '\n';
}

void RecordsWriter::csvRow(const StoredRow &r)
{
    for (int i = 0; i < kRecordColumns; ++i) {
        AppendCsvCell(m_pending, r.text(RecordColumn(i)));
        m_pending += ',';
    }
    m_pending.chop(1);
    m_pending += "\r\n";
}

void RecordsWriter::jsonRecord(const StoredRow &r)
{
    m_pending += m_count == 0 ? "[\n    " : ",\n    ";
    for (qsizetype i = 0; i < m_jsonOrder.size(); ++i) {
        m_pending += m_jsonParts[i];
        const RecordColumn column = m_jsonOrder[i];
        const QByteArrayView text = r.text(column);
        switch (column) {
        case RecordColumn::Id:
        case RecordColumn::Station:
        case RecordColumn::ExitCode:
        case RecordColumn::ModuleId:
            if (r.isNull(column))
                m_pending += column == RecordColumn::ModuleId ? "null" : "0";
            else
                m_pending += text;
            break;
        case RecordColumn::AsFound:
        case RecordColumn::AsLeft:
        case RecordColumn::Details:
            // As the compact JSON stored, unparsed.
            m_pending += text.isEmpty() ? "null" : text;
            break;
        case RecordColumn::Site:
        case RecordColumn::Tag:
            if (text.isEmpty())
                m_pending += "null";
            else
                AppendJsonString(m_pending, text);
            break;
        default:
            AppendJsonString(m_pending, text);
            break;
        }
    }
    m_pending += m_jsonParts.last();
}

bool RecordsWriter::add(const StoredRow &r)
{
    switch (m_format) {
    case Format::Table: {
        if (m_count == 0) {
            TableCell header[kTableColumns];
            for (int i = 0; i < kTableColumns; ++i)
                header[i] = {m_header[i], DisplayWidth(QString::fromUtf8(m_header[i]))};
            tableLine(header);
        }
        TableCell cells[kTableColumns];
        tableCells(r, cells);
        tableLine(cells);
        break;
    }
    case Format::Csv:
        csvRow(r);
        break;
    case Format::Json:
        jsonRecord(r);
        break;
    }
    ++m_count;
    return flush(false);
}

bool RecordsWriter::finish()
{
    if (m_format == Format::Table && m_count == 0)
        m_pending = m_header.join("  ") + '\n';
    if (m_format == Format::Json)
        m_pending += m_count == 0 ? "[]\n" : "\n]\n";
    return flush(true);
}

bool RecordsWriter::flush(bool always)
{
    if (m_pending.isEmpty() || (!always && m_pending.size() < kWriteChunk))
        return true;
    const bool written = m_out(m_pending);
    m_pending.truncate(0); // its room kept for the next piece
    return written;
}

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// The result of a record whose work was begun and never ended (the process was killed).
inline constexpr char kInProgressResult[] = "in_progress";

// One production record: an apply or a check on one port.
struct Record
{
    qint64 id = 0; // given by the store
    QDateTime time;
    QString command; // "apply" or "check"
    QString port;
    QString device;
    int station = 0;
    std::optional<int> moduleId; // the random ID as read
    QString operatorName;
    QString result;   // apply: complete, partial, unchanged, …; check: pass, fail, unread
    int exitCode = 0; // the command's exit code for this port
    QJsonObject asFound;
    QJsonObject asLeft;
    QJsonObject details; // a check's result
    QString site;        // where the module is installed, and its tag there (none: empty)
    QString tag;
};

// Which records are listed: each filter given narrows them.
struct RecordFilter
{
    std::optional<QDateTime> since; // time >= since
    std::optional<QDateTime> until; // time < until
    std::optional<int> moduleId;
    std::optional<int> station;
    QString command;      // apply or check
    QString result;       // as stored: complete, fail, …
    QString operatorName; // exactly as stored
    QString site;
    QString tag;
};

// The columns of a stored record, in the store's order.
enum class RecordColumn {
    Id,
    Time,
    Command,
    Port,
    Device,
    Station,
    ModuleId,
    Operator,
    Result,
    ExitCode,
    AsFound,
    AsLeft,
    Details,
    Site,
    Tag
};
inline constexpr int kRecordColumns = int(RecordColumn::Tag) + 1;

struct StoredRowBatch;

// A record as the store gives it back, each column as UTF-8 text: numbers in decimal, the time
// as stored (ISO 8601 in UTC, as IsoTime writes it) and the documents as the compact JSON they
// were stored as, parsed only where they are shown. A column that is NULL, or was not read,
// is empty and null. Valid while the sink it was handed to runs.
class StoredRow
{
public:
    StoredRow(const StoredRowBatch &batch, qsizetype row) : m_batch(&batch), m_row(row) {}
    QByteArrayView text(RecordColumn column) const;
    bool isNull(RecordColumn column) const;

private:
    const StoredRowBatch *m_batch;
    qsizetype m_row;
};

class StoreConnection;
class StoreWorker;

// Where records are kept: an SQLite file, or a PostgreSQL database named by a URL
// (postgresql://USER:PASSWORD@HOST:PORT/DATABASE, or ?host=/socket/dir for a unix socket),
// through Qt SQL. Every append is one transaction; processes appending at once lose nothing.
// The store's work runs on a thread of its own, so that waiting for it never holds the
// program: a stop signal ends the wait at once, and an operation that has not come back within
// kTimeLimitMs fails. The store is then given up (every later call fails at once) and the
// program should end soon: anyGivenUp() says so to its main().
class RecordStore
{
public:
    // Append opens the store for a command that records, making the file (SQLite), its table
    // and indexes when missing, and proves it can be written; Read opens an existing store
    // and writes nothing (a store that does not exist is an error, never made).
    enum class Access { Append, Read };
    // What each() reads of a record: the columns of the table for people, or all of them; or,
    // for the table's widths, a few made-up records that hold, between them, the widest text
    // and the largest numbers of each of those columns.
    enum class Columns { Summary, All, Widest };
    // How long one operation (or, while listing, the next records) may take.
    static constexpr int kTimeLimitMs = 30'000;

    // None, with the reason, when the store cannot be reached (or, to append, written).
    static std::unique_ptr<RecordStore> open(const QString &location, QString *error,
                                             Access access = Access::Append);
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    bool append(const Record &record, QString *error);
    // A record begun before the work it records (an apply's writes), committed at once with
    // the result kInProgressResult; complete() puts in how it ended. A process that dies in
    // between leaves it so: listed as "中断".
    std::optional<qint64> begin(const Record &record, QString *error);
    bool complete(qint64 id, const Record &record, QString *error);
    // Hands the records the filter lets through to `sink`, oldest first, one at a time as the
    // store yields them (a forward-only query, read ahead a few batches on the store's thread):
    // memory stays flat at any size of the store.
    // Ends early, true, when the sink returns false; false with the reason when the store
    // could not be read.
    bool each(const RecordFilter &filter, Columns columns,
              const std::function<bool(const StoredRow &)> &sink, QString *error);
    // The location without a password, for messages.
    QString name() const { return m_name; }
    bool isPostgres() const { return m_postgres; }

    // Whether a store of this process was given up with its thread still waiting on it: the
    // program then ends without running its static destructors (that thread may still use
    // the driver).
    static bool anyGivenUp();

private:
    RecordStore(std::shared_ptr<StoreWorker> worker, std::shared_ptr<StoreConnection> connection,
                QString name, bool postgres);
    // Runs `job` on the store's thread; false, with error, when it did not come back.
    bool run(const std::function<void(StoreConnection &)> &job, QString *error);

    std::shared_ptr<StoreWorker> m_worker;
    std::shared_ptr<StoreConnection> m_connection;
    QString m_name;
    bool m_postgres;
};

// The default store: "Records" of the [ht08ctl] section of the settings store, or
// records.sqlite in the user's data folder; none, with the reason, when the settings file
// could not be read or parsed (it may name a store, never to be replaced by a guess).
std::optional<QString> DefaultRecordLocation(QString *error);
bool IsPostgresLocation(const QString &location);
// A location as it may be shown: a URL's password masked, also in a URL that does not parse.
QString ShownLocation(const QString &location);

// Records written out as they come: a table for people (its column widths from a first pass
// over the same records), CSV (RFC 4180, documents as the compact JSON stored) or a JSON array.
// Each writer hands its text, UTF-8, to `out` in pieces of a few tens of kilobytes.
class RecordsWriter
{
public:
    enum class Format { Table, Csv, Json };
    using Out = std::function<bool(const QByteArray &)>;

    RecordsWriter(Format format, Out out);
    // The table's widths: every record goes through measure() before the first add().
    void measure(const StoredRow &r);
    bool add(const StoredRow &r);
    bool finish();
    // What the format needs of each record from the store.
    static RecordStore::Columns columnsFor(Format format);

private:
    // A cell of the table: its text and how many columns of a terminal it takes.
    struct TableCell
    {
        QByteArrayView text;
        int width = 0;
    };
    static constexpr int kTableColumns = 8;
    void tableCells(const StoredRow &r, TableCell *cells);
    void tableLine(const TableCell *cells);
    void csvRow(const StoredRow &r);
    void jsonRecord(const StoredRow &r);
    bool flush(bool always);

    Format m_format;
    Out m_out;
    QByteArray m_pending;
    QList<QByteArray> m_header; // the table's, laid out at the first add(), when widths are known
    QList<int> m_widths;
    QList<QPair<QByteArray, QByteArray>> m_resultTexts; // the table's words for each result
    QList<QByteArray> m_jsonParts; // a record's JSON around its values, in the order written
    QList<RecordColumn> m_jsonOrder;
    QByteArray m_time; // the table's time of the record at hand
    qint64 m_count = 0;
};

#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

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
};

// Where records are kept: an SQLite file, or a PostgreSQL database named by a URL
// (postgresql://USER:PASSWORD@HOST:PORT/DATABASE, or ?host=/socket/dir for a unix socket),
// through Qt SQL. Every append is one transaction; processes appending at once lose nothing.
class RecordStore
{
public:
    // Opens the store and makes its table; none with the reason when it cannot be reached
    // or written.
    static std::unique_ptr<RecordStore> open(const QString &location, QString *error);
    ~RecordStore();
    RecordStore(const RecordStore &) = delete;
    RecordStore &operator=(const RecordStore &) = delete;

    bool append(const Record &record, QString *error);
    // The records from `since` on (all without), oldest first.
    std::optional<QList<Record>> list(const std::optional<QDateTime> &since, QString *error);
    // The location without a password, for messages.
    QString name() const { return m_name; }
    bool isPostgres() const { return m_postgres; }

private:
    RecordStore(QString connection, QString name, bool postgres);
    bool prepareTable(QString *error);

    QString m_connection;
    QString m_name;
    bool m_postgres;
};

// The default store: "Records" of the [ht08ctl] section of the settings store, or
// records.sqlite in the user's data folder; none, with the reason, when the settings file
// could not be read or parsed (it may name a store, never to be replaced by a guess).
std::optional<QString> DefaultRecordLocation(QString *error);
bool IsPostgresLocation(const QString &location);

// Records as text for people, as CSV (RFC 4180, documents as compact JSON) and as JSON.
QString RecordsTable(const QList<Record> &records);
QByteArray RecordsCsv(const QList<Record> &records);
QByteArray RecordsJson(const QList<Record> &records);

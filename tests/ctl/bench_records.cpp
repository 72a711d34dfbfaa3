// `ht08ctl records` over a store of years, beside sqlite3 and psql reading the same rows: wall
// time and peak memory of the table, the CSV, the JSON and --since over the last 1 %. Each
// store (an SQLite file on a RAM disk where there is one, and a PostgreSQL server of the
// benchmark's own) is made through RecordStore itself. HT08_BENCH_RECORDS sets their size
// (100 000 by default, about a production line's year; a million is the goal's size),
// HT08_BENCH_PG_RECORDS the server's alone. Prints, always passes.

#include "pgserver.h"
#include "records.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds a store with generated records, then runs ht08ctl and a reference client one after the
// other on the same listing and prints their time and memory side by side. Fill writes the store,
// Select words the reference queries, Run measures one child process, and Compare pairs the
// results. The SQLite half comes first; the PostgreSQL half follows if a server can be started.
// Record spacing in Fill and the --since time in main both rest on 300 seconds per record and must
// change together.
extern char **environ;

namespace {

constexpr int kDefaultRecords = 100'000;
constexpr int kChannels = 8;
// The last part of the records that --since asks for.
constexpr double kRecentShare = 0.01;
// The reference queries for CSV and JSON read these columns, including the large as_found, as_left
// and details; the table query leaves those three out.
const char kColumnsAll[] = "id, time, command, port, device, station, module_id, operator, "
                           "result, exit_code, as_found, as_left, details, site, tag";
const char kColumnsTable[] = "id, time, command, port, station, module_id, operator, result";

// `status` is the exit code, or -1 when the program did not start or was ended by a signal.
struct Measured
{
    double seconds = 0;
    double peakMb = 0;
    int status = -1;
};

// Runs the program with its output to /dev/null: wall time and the child's own peak memory.
Measured Run(const QStringList &args)
{
    std::vector<QByteArray> bytes;
    for (const QString &a : args)
        bytes.push_back(a.toLocal8Bit());
    // argv points into the buffers held by `bytes`, so `bytes` is filled first and must stay
    // unchanged until the spawn.
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output is discarded; a program's error messages still reach the terminal.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = -1;
    Measured m;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage usage{};
        // wait4 returns the usage of this one child. getrusage with RUSAGE_CHILDREN would give the
        // largest peak of all children so far, hiding a smaller one that ran later.
        if (wait4(pid, &status, 0, &usage) == pid) {
            m.seconds = t.nsecsElapsed() / 1e9;
            // Linux reports ru_maxrss in kilobytes, so this gives megabytes.
            m.peakMb = usage.ru_maxrss / 1024.0;
            m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    return m;
}

// A snapshot much like apply's as-found: the line, the module and eight channels.
QJsonObject Snapshot(int n, const QDateTime &time)
{
    QJsonArray channels;
    for (int ch = 1; ch <= kChannels; ++ch)
        channels.append(QJsonObject{{"channel", ch},
                                    {"value", 20.0 + ch + n % 10},
                                    {"analog_type", "4~20mA"},
                                    {"enabled", true},
                                    {"lower_limit", 0.0},
                                    {"upper_limit", 100.0},
                                    {"full_scale", 1000},
                                    {"raw", 12000 + n % 1000}});
    return QJsonObject{
        {"time", time.toString(Qt::ISODateWithMs)},
        {"tool", "ht08ctl 1.1"},
        {"line", QJsonObject{{"port", "COM1"}, {"baud", 9600}, {"parity", "none"}, {"address", 1}}},
        {"module", QJsonObject{{"id", n % 65536}, {"temperature", 25.5}, {"baud", 9600}}},
        {"channels", channels}};
}

// Fills a store with `count` records, one every five minutes up to now.
bool Fill(const QString &location, int count, QString *error)
{
    const auto store = RecordStore::open(location, error);
    if (!store)
        return false;
    // The cast to qint64 comes before the multiplication, since ten million records would be
    // 3,000,000,000 seconds, too many for an int. With 100 000 records the start lies about 347
    // days back, and the last record is five minutes old.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-qint64(count) * 300);
    for (int i = 0; i < count; ++i) {
        Record r;
        r.time = start.addSecs(qint64(i) * 300);
        // Every fourth record is an apply with a second snapshot as its as-left; the three between
        // are checks, which carry a small details object instead.
        r.command = i % 4 ? QStringLiteral("check") : QStringLiteral("apply");
        r.port = QStringLiteral("COM%1").arg(1 + i % 4);
        r.device = QStringLiteral("/dev/ttyUSB%1").arg(i % 4);
        r.station = 1 + i % 247;
        // Kept within 16 bits: record 65536 starts again at 0.
        r.moduleId = i % 65536;
        r.operatorName = i % 2 ? QStringLiteral("王工") : QStringLiteral("li");
        r.result = i % 4 ? QStringLiteral("pass") : QStringLiteral("complete");
        r.site = QStringLiteral("三号线");
        r.tag = QStringLiteral("TT-%1").arg(i % 100);
        r.asFound = Snapshot(i, r.time);
        if (i % 4 == 0)
            r.asLeft = Snapshot(i + 1, r.time);
        else
            r.details = QJsonObject{{"channels", QJsonArray{QJsonObject{{"value", 50.0}}}}};
        if (!store->append(r, error))
            return false;
    }
    return true;
}

struct Pair
{
    const char *name;
    QStringList ours;
    QStringList reference;
};

// Runs each pair one after the other, never at once, so the two programs do not compete for the
// machine.
void Compare(const char *reference, const QList<Pair> &pairs)
{
    std::printf("%-24s %10s %10s %7s %11s %11s\n", "listing", "ht08ctl s",
                qPrintable(QStringLiteral("%1 s").arg(QLatin1String(reference))), "ratio",
                "ht08ctl MB", qPrintable(QStringLiteral("%1 MB").arg(QLatin1String(reference))));
    for (const Pair &p : pairs) {
        const Measured ours = Run(p.ours), theirs = Run(p.reference);
        // A program that failed early would look fast, so a pair counts only if both exit with 0.
        // The remaining pairs still run.
        if (ours.status != 0 || theirs.status != 0) {
            std::printf("%-24s failed (exit %d / %d)\n", p.name, ours.status, theirs.status);
            continue;
        }
        // The ratio is our time over the reference's: 0.50 s against 0.25 s prints 2.00x, and
        // below 1 means ht08ctl was faster.
        std::printf("%-24s %10.2f %10.2f %6.2fx %11.1f %11.1f\n", p.name, ours.seconds,
                    theirs.seconds, ours.seconds / theirs.seconds, ours.peakMb, theirs.peakMb);
    }
}

// `filter` is either empty or a WHERE clause with its own leading space, as it is joined straight
// to the table name. Sorting by id after time gives records of the same time a fixed order.
QString Select(const char *columns, const QString &filter)
{
    return QStringLiteral("SELECT %1 FROM ht08_records%2 ORDER BY time, id")
        .arg(QLatin1String(columns), filter);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = qEnvironmentVariableIsSet("HT08_BENCH_RECORDS")
                          ? qEnvironmentVariableIntValue("HT08_BENCH_RECORDS")
                          : kDefaultRecords;
    // For 100 000 records this is 1000 × 300 s, about three and a half days back. It is taken
    // before Fill reads the clock, so the record exactly 1000 places from the end falls just
    // inside the limit.
    const QString since = QDateTime::currentDateTimeUtc()
                              .addSecs(-qint64(count * kRecentShare) * 300)
                              .toString(Qt::ISODateWithMs);
    const QString recent = QStringLiteral(" WHERE time >= '%1'").arg(since);
    const QString ctl = QStringLiteral(HT08CTL);
    QString error;

    // /dev/shm is held in memory, which keeps disk speed out of the figures; without it the normal
    // temporary folder is used.
    const QString base =
        QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    // The folder and the store in it are removed when `dir` goes out of scope at the end of main.
    QTemporaryDir dir(base + QStringLiteral("/bench-records-XXXXXX"));
    const QString file = dir.filePath(QStringLiteral("records.sqlite"));
    QElapsedTimer made;
    made.start();
    if (!Fill(file, count, &error)) {
        std::printf("SQLite store not made: %s\n", qPrintable(error));
        return 0;
    }
    std::printf("SQLite: %d records, %.0f MB in %s, made in %.1f s\n", count,
                QFileInfo(file).size() / 1e6, qPrintable(base), made.elapsed() / 1000.0);
    const QString sqlite = QStringLiteral("sqlite3");
    Compare("sqlite3",
            {{"table",
              {ctl, "records", "--records", file},
              {sqlite, "-readonly", file, Select(kColumnsTable, QString())}},
             {"CSV",
              {ctl, "records", "--records", file, "--csv"},
              {sqlite, "-readonly", "-csv", "-header", file, Select(kColumnsAll, QString())}},
             {"JSON",
              {ctl, "records", "--records", file, "--json"},
              {sqlite, "-readonly", "-json", file, Select(kColumnsAll, QString())}},
             {"--since, last 1 %, CSV",
              {ctl, "records", "--records", file, "--csv", "--since", since},
              {sqlite, "-readonly", "-csv", "-header", file, Select(kColumnsAll, recent)}}});

    PgServer server;
    // An empty text means the server runs; otherwise it holds the reason, which is printed, and
    // the SQLite figures above still stand.
    const QString problem = server.start();
    if (!problem.isEmpty()) {
        std::printf("PostgreSQL left out: %s\n", qPrintable(problem));
    } else {
        const QString url = server.url();
        // A server takes each record in a transaction of its own: a smaller store may be asked.
        const int pgCount = qEnvironmentVariableIsSet("HT08_BENCH_PG_RECORDS")
                                ? qEnvironmentVariableIntValue("HT08_BENCH_PG_RECORDS")
                                : count;
        const QString pgSince = QDateTime::currentDateTimeUtc()
                                    .addSecs(-qint64(pgCount * kRecentShare) * 300)
                                    .toString(Qt::ISODateWithMs);
        const QString pgRecent = QStringLiteral(" WHERE time >= '%1'").arg(pgSince);
        made.restart();
        if (!Fill(url, pgCount, &error)) {
            std::printf("PostgreSQL store not made: %s\n", qPrintable(error));
            return 0;
        }
        std::printf("PostgreSQL: %d records, made in %.1f s\n", pgCount, made.elapsed() / 1000.0);
        const QString psql = QStringLiteral("psql");
        // Has the server itself format the rows as CSV with a header line, so psql only passes
        // them on.
        auto copy = [&](const char *columns, const QString &filter) {
            return QStringLiteral("COPY (%1) TO STDOUT WITH CSV HEADER")
                .arg(Select(columns, filter));
        };
        // For JSON, row_to_json makes one object per row, and -At strips psql's alignment, headers
        // and row count from the output.
        Compare("psql", {{"table",
                          {ctl, "records", "--records", url},
                          {psql, url, "-c", Select(kColumnsTable, QString())}},
                         {"CSV",
                          {ctl, "records", "--records", url, "--csv"},
                          {psql, url, "-c", copy(kColumnsAll, QString())}},
                         {"JSON",
                          {ctl, "records", "--records", url, "--json"},
                          {psql, url, "-At", "-c",
                           QStringLiteral("SELECT row_to_json(r) FROM (%1) r")
                               .arg(Select(kColumnsAll, QString()))}},
                         {"--since, last 1 %, CSV",
                          {ctl, "records", "--records", url, "--csv", "--since", since},
                          {psql, url, "-c", copy(kColumnsAll, recent)}}});
    }
    std::printf("(wall time of each program with its output to /dev/null; peak resident memory "
                "of the program itself)\n");
    return 0;
}

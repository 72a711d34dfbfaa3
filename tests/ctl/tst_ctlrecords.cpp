// The production record store for real: an SQLite file and a PostgreSQL server that the test
// starts in a temporary folder (unix socket only), processes appending at once, and ht08ctl's
// apply, check and records against the simulator.

#include "pgserver.h"
#include "programrun.h"
#include "simprocess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <numeric>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kProcesses = 4;
constexpr int kRecordsEach = 50;
constexpr int kRunMs = 120000;

using Run = ProgramRun;

} // namespace

class TestCtlRecords : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void concurrentAppendsLoseNone_data();
    void concurrentAppendsLoseNone();
    void applyAndCheckAreRecorded_data();
    void applyAndCheckAreRecorded();
    void filtersNarrowTheListing_data();
    void filtersNarrowTheListing();
    void tableIsAsWideAsItsWidestRecord_data();
    void tableIsAsWideAsItsWidestRecord();
    void storeOfTheFirstReleaseIsKept();
    void listingMakesNoStore_data();
    void listingMakesNoStore();
    void applyRecordIsBegunBeforeTheWrites_data();
    void applyRecordIsBegunBeforeTheWrites();
    void fullStoreStopsTheApplyBeforeItWrites();
    void stopSignalEndsAWaitForTheStore_data();
    void stopSignalEndsAWaitForTheStore();
    void storeFromTheSettingsFileOrTheDefault();
    void storeOutOfReachTouchesNoModule_data();
    void storeOutOfReachTouchesNoModule();
    void settingsFileNotReadKeepsNoRecord_data();
    void settingsFileNotReadKeepsNoRecord();

private:
    // "sqlite" or "postgresql": the store's location for this test, or a skip.
    QString store(const QString &kind);
    Run ctl(const QStringList &args, const QString &device = {});
    // The file an apply takes, in the test's folder.
    QString writeWanted(const QByteArray &json);

    PgServer m_pg;
    QString m_pgProblem;
    std::unique_ptr<QTemporaryDir> m_tmp;
    int m_database = 0;
};

void TestCtlRecords::initTestCase()
{
    m_pgProblem = m_pg.start();
    if (!m_pgProblem.isEmpty())
        qWarning("PostgreSQL rows will be skipped: %s", qPrintable(m_pgProblem));
}

void TestCtlRecords::init()
{
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
}

QString TestCtlRecords::store(const QString &kind)
{
    if (kind == u"sqlite")
        return m_tmp->filePath(QStringLiteral("records.sqlite"));
    if (!m_pgProblem.isEmpty())
        return {};
    // A database of its own for each test.
    const QString name = QStringLiteral("t%1").arg(++m_database);
    const QString psql = QFileInfo(QStringLiteral("/usr/bin/psql")).exists()
                             ? QStringLiteral("/usr/bin/psql")
                             : QStringLiteral("psql");
    const Run made = RunProgram(psql, {m_pg.url(), "-c", "CREATE DATABASE " + name},
                                ProgramEnvironment(m_tmp->path(), QString()), kRunMs);
    if (made.exitCode != 0)
        qWarning("CREATE DATABASE: %s", made.err.constData());
    return m_pg.url(name);
}

QString TestCtlRecords::writeWanted(const QByteArray &json)
{
    const QString path = m_tmp->filePath(QStringLiteral("wanted.json"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

Run TestCtlRecords::ctl(const QStringList &args, const QString &device)
{
    QProcessEnvironment env = ProgramEnvironment(
        m_tmp->path(), device.isEmpty() ? QString() : QStringLiteral("COM1=%1").arg(device));
    env.insert(QStringLiteral("USER"), QStringLiteral("li"));
    return RunProgram(QStringLiteral(HT08CTL), args, env, kRunMs);
}

void TestCtlRecords::concurrentAppendsLoseNone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("SQLite file") << "sqlite";
    QTest::newRow("PostgreSQL server") << "postgresql";
}

void TestCtlRecords::concurrentAppendsLoseNone()
{
    QFETCH(QString, kind);
    const QString location = store(kind);
    if (location.isEmpty())
        QSKIP(qPrintable(m_pgProblem));
    std::vector<std::unique_ptr<QProcess>> helpers;
    for (int i = 0; i < kProcesses; ++i) {
        helpers.push_back(std::make_unique<QProcess>());
        helpers.back()->setProcessEnvironment(ProgramEnvironment(m_tmp->path(), QString()));
        helpers.back()->start(
            QStringLiteral(RECORDS_HELPER),
            {location, QString::number(kRecordsEach), QStringLiteral("P%1").arg(i)});
    }
    for (auto &h : helpers) {
        QVERIFY(h->waitForFinished(120000));
        // Nothing on stderr either: no server notice of a table that another made first.
        const QByteArray err = h->readAllStandardError();
        QVERIFY2(h->exitCode() == 0 && err.isEmpty(), err.constData());
    }
    // More than one piece of output: the records are written as they come.
    const Run r = ctl({"records", "--records", location, "--json"});
    QVERIFY2(r.exitCode == 0, r.err);
    const QJsonArray all = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(all.size(), kProcesses * kRecordsEach);
    QMap<QString, QList<int>> byProcess;
    QSet<qint64> ids;
    for (const QJsonValue &v : all) {
        const QJsonObject o = v.toObject();
        ids.insert(o[u"id"].toInteger());
        byProcess[o[u"port"].toString()] << o[u"details"][u"n"].toInt();
        QCOMPARE(o[u"operator"].toString(), QStringLiteral("测试"));
    }
    QCOMPARE(ids.size(), kProcesses * kRecordsEach);
    QCOMPARE(byProcess.size(), kProcesses);
    for (QList<int> &ns : byProcess) {
        std::sort(ns.begin(), ns.end());
        QList<int> expected(kRecordsEach);
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(ns, expected);
    }
}

void TestCtlRecords::applyAndCheckAreRecorded_data()
{
    concurrentAppendsLoseNone_data();
}

void TestCtlRecords::applyAndCheckAreRecorded()
{
    QFETCH(QString, kind);
    const QString location = store(kind);
    if (location.isEmpty())
        QSKIP(qPrintable(m_pgProblem));
    SimProcess sim;
    // CH1 0~5V over 0 .. 100 held at 2.5 V reads 50.0.
    QVERIFY(sim.start({"--level", "CH1=2.5", "--seed", "3"}));
    const QString found = m_tmp->filePath(QStringLiteral("found.json"));
    QCOMPARE(ctl({"snapshot", "--port", "COM1", "-o", found}, sim.device).exitCode, 0);
    const QString left = m_tmp->filePath(QStringLiteral("left.json"));
    Run r = ctl({"apply", found, "--port", "COM1", "--records", location, "--operator", "王工",
                 "--as-left", left},
                sim.device);
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    r = ctl({"check", "--port", "COM1", "--records", location, "--expect", "CH1=50±0.1"},
            sim.device);
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    r = ctl({"check", "--port", "COM1", "--records", location, "--expect", "CH1=40+-1"},
            sim.device);
    QVERIFY2(r.exitCode == 5, r.out + r.err);

    r = ctl({"records", "--records", location, "--json"});
    QVERIFY2(r.exitCode == 0, r.err);
    const QJsonArray all = QJsonDocument::fromJson(r.out).array();
    QCOMPARE(all.size(), 3);
    const QJsonObject apply = all[0].toObject();
    QCOMPARE(apply[u"command"].toString(), QStringLiteral("apply"));
    QCOMPARE(apply[u"result"].toString(), QStringLiteral("unchanged"));
    QCOMPARE(apply[u"operator"].toString(), QStringLiteral("王工"));
    QCOMPARE(apply[u"port"].toString(), QStringLiteral("COM1"));
    QCOMPARE(apply[u"device"].toString(), sim.device);
    QCOMPARE(apply[u"station"].toInt(), 1);
    const QJsonObject asFound = apply[u"as_found"].toObject();
    QCOMPARE(apply[u"module_id"].toInt(), asFound[u"module"][u"id"].toInt());
    QFile leftFile(left);
    QVERIFY(leftFile.open(QIODevice::ReadOnly));
    QCOMPARE(apply[u"as_left"].toObject(), QJsonDocument::fromJson(leftFile.readAll()).object());
    const QJsonObject pass = all[1].toObject(), fail = all[2].toObject();
    QCOMPARE(pass[u"result"].toString(), QStringLiteral("pass"));
    QCOMPARE(pass[u"operator"].toString(), QStringLiteral("li"));
    QCOMPARE(fail[u"result"].toString(), QStringLiteral("fail"));
    QCOMPARE(fail[u"exit_code"].toInt(), 5);
    QCOMPARE(fail[u"details"][u"channels"][0][u"value"].toDouble(), 50.0);

    // --since: the records from then on; the table and the CSV for people and spreadsheets.
    const QString later = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
    r = ctl({"records", "--records", location, "--json", "--since", later});
    QCOMPARE(QJsonDocument::fromJson(r.out).array().size(), 0);
    r = ctl({"records", "--records", location, "--since", pass[u"time"].toString()});
    QVERIFY2(r.exitCode == 0 && r.out.contains("合格") && r.out.contains("不合格") &&
                 !r.out.contains("王工"),
             r.out + r.err);
    r = ctl({"records", "--records", location, "--csv"});
    QVERIFY(r.out.startsWith("id,time,command,port,device,station,module_id,operator,result,"
                             "exit_code,as_found,as_left,details,site,tag\r\n"));
    QCOMPARE(r.out.count("\r\n"), 4);
    QCOMPARE(ctl({"records", "--records", location, "--since", "yesterday"}).exitCode, 1);
}

void TestCtlRecords::filtersNarrowTheListing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<int>("count");
    // records_helper's records: check, pass, operator 测试, station n + 1, module ID n, site
    // 三号线, tag TT-n.
    for (const char *kind : {"sqlite", "postgresql"}) {
        auto row = [&](const char *name, const QStringList &filter, int count) {
            QTest::addRow("%s: %s", kind, name) << kind << filter << count;
        };
        row("none", {}, kRecordsEach);
        row("station", {"--station", "3"}, 1);
        row("module ID", {"--module-id", "7"}, 1);
        row("station and another module", {"--station", "3", "--module-id", "7"}, 0);
        row("result", {"--result", "pass"}, kRecordsEach);
        row("no such result", {"--result", "fail"}, 0);
        row("command", {"--command", "apply"}, 0);
        row("operator", {"--operator", "测试"}, kRecordsEach);
        row("site", {"--site", "三号线"}, kRecordsEach);
        row("tag", {"--tag", "TT-7"}, 1);
        row("another site", {"--site", "四号线"}, 0);
        row("since later", {"--since", "2999-01-01"}, 0);
        row("until later", {"--until", "2999-01-01"}, kRecordsEach);
        row("until earlier", {"--until", "2000-01-01T00:00:00Z"}, 0);
    }
}

void TestCtlRecords::filtersNarrowTheListing()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, filter);
    QFETCH(int, count);
    const QString location = store(kind);
    if (location.isEmpty())
        QSKIP(qPrintable(m_pgProblem));
    const Run made =
        RunProgram(QStringLiteral(RECORDS_HELPER), {location, QString::number(kRecordsEach), "P"},
                   ProgramEnvironment(m_tmp->path(), QString()), kRunMs);
    QVERIFY2(made.exitCode == 0, made.err);
    const QStringList list = QStringList{"records", "--records", location} + filter;
    const Run json = ctl(list + QStringList{"--json"});
    QVERIFY2(json.exitCode == 0, json.err);
    QCOMPARE(QJsonDocument::fromJson(json.out).array().size(), count);
    const Run csv = ctl(list + QStringList{"--csv"});
    QCOMPARE(csv.out.count("\r\n"), count + 1);
    // The table: a header and a line a record, the columns lined up.
    const Run table = ctl(list);
    const QList<QByteArray> lines = table.out.trimmed().split('\n');
    QCOMPARE(lines.size(), count + 1);
    for (const QByteArray &line : lines.mid(1))
        QVERIFY2(QString::fromUtf8(line).indexOf(u"测试") ==
                     QString::fromUtf8(lines.last()).indexOf(u"测试"),
                 line.constData());
}

void TestCtlRecords::tableIsAsWideAsItsWidestRecord_data()
{
    QTest::addColumn<int>("ports");
    // The widths come from the store's records summed up by command, port, operator and
    // result: in one pass over a few groups, by the store itself over many.
    QTest::newRow("a few groups") << 10;
    QTest::newRow("more groups than summed in one pass") << 5000;
}

void TestCtlRecords::tableIsAsWideAsItsWidestRecord()
{
    QFETCH(int, ports);
    const QString location = store(QStringLiteral("sqlite"));
    const Run made =
        RunProgram(QStringLiteral(RECORDS_HELPER), {location, QString::number(kRecordsEach), "P"},
                   ProgramEnvironment(m_tmp->path(), QString()), kRunMs);
    QVERIFY2(made.exitCode == 0, made.err);
    // Copies of the first record on ports of their own; the widest port is a record's in the
    // middle.
    const QString widest = QStringLiteral("第九号串口");
    const QString sql =
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO ht08_records (time, command, port, device, station, module_id, "
            "operator, result, exit_code) SELECT time, command, 'P-' || i, device, station, "
            "module_id, operator, result, exit_code FROM ht08_records, n WHERE id = 1; "
            "UPDATE ht08_records SET port = '%2' WHERE id = %3;")
            .arg(ports)
            .arg(widest)
            .arg(kRecordsEach / 2);
    const Run filled = RunProgram(QStringLiteral("sqlite3"), {location, sql},
                                  ProgramEnvironment(m_tmp->path(), QString()), kRunMs);
    QVERIFY2(filled.exitCode == 0, filled.err);
    const Run table = ctl({"records", "--records", location});
    QVERIFY2(table.exitCode == 0, table.err);
    const QList<QByteArray> lines = table.out.trimmed().split('\n');
    QCOMPARE(lines.size(), kRecordsEach + ports + 1);
    // Where the last column begins, in a terminal's columns (CJK characters take two).
    auto lastColumn = [](const QString &line, const QString &last) {
        int width = 0;
        for (const QChar c : line.left(line.lastIndexOf(last)))
            width += c.unicode() >= 0x1100 ? 2 : 1;
        return width;
    };
    const int column = lastColumn(QString::fromUtf8(lines.first()), QStringLiteral("结果"));
    for (const QByteArray &line : lines.mid(1))
        QVERIFY2(lastColumn(QString::fromUtf8(line), QStringLiteral("合格")) == column,
                 line.constData());
    // That record's station (records_helper's n + 1) follows it after the gap alone.
    QVERIFY2(table.out.contains((widest + QStringLiteral("  %1 ").arg(kRecordsEach / 2)).toUtf8()),
             "the widest port is followed by more than the columns' gap");
}

// A store made before site and tag were kept: listed as it is, and given the columns by the
// first command that records, its records kept.
void TestCtlRecords::storeOfTheFirstReleaseIsKept()
{
    const QString location = store(QStringLiteral("sqlite"));
    const Run made = RunProgram(
        QStringLiteral("sqlite3"),
        {location, "CREATE TABLE ht08_records (id INTEGER PRIMARY KEY AUTOINCREMENT, time TEXT "
                   "NOT NULL, command TEXT NOT NULL, port TEXT NOT NULL, device TEXT NOT NULL, "
                   "station INTEGER NOT NULL, module_id INTEGER, operator TEXT NOT NULL, result "
                   "TEXT NOT NULL, exit_code INTEGER NOT NULL, as_found TEXT, as_left TEXT, "
                   "details TEXT); INSERT INTO ht08_records (time, command, port, device, station, "
                   "operator, result, exit_code) VALUES ('2026-12-31T08:00:00.000Z', 'check', "
                   "'COM1', '/dev/ttyUSB0', 1, '王工', 'pass', 0);"},
        ProgramEnvironment(m_tmp->path(), QString()), kRunMs);
    QVERIFY2(made.exitCode == 0, made.err);
    const auto listed = [&](const QStringList &filter) {
        const Run r = ctl(QStringList{"records", "--records", location, "--json"} + filter);
        if (r.exitCode != 0)
            qWarning("records: %s", r.err.constData());
        return QJsonDocument::fromJson(r.out).array();
    };
    QCOMPARE(listed({}).size(), 1);
    QVERIFY(listed({})[0][u"site"].isNull());
    QCOMPARE(listed({"--site", "三号线"}).size(), 0);

    SimProcess sim;
    QVERIFY(sim.start({}));
    const Run check = ctl({"check", "--port", "COM1", "--expect", "CH1=0±1000", "--records",
                           location, "--site", "三号线", "--tag", "TT-101"},
                          sim.device);
    QVERIFY2(check.exitCode == 0, check.err);
    const QJsonArray all = listed({});
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0][u"operator"].toString(), QStringLiteral("王工"));
    const QJsonArray tagged = listed({"--tag", "TT-101"});
    QCOMPARE(tagged.size(), 1);
    QCOMPARE(tagged[0][u"site"].toString(), QStringLiteral("三号线"));
}

void TestCtlRecords::listingMakesNoStore_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QString>("secret");
    QTest::newRow("a file that does not exist") << "typo.sqlite"
                                                << "文件不存在"
                                                << "";
    QTest::newRow("a URL without //") << "postgresql:/srv/records"
                                      << "网址无效"
                                      << "";
    QTest::newRow("a URL that does not parse") << "postgresql://ht08:s3cret@db.example:port/records"
                                               << "ht08:***@"
                                               << "s3cret";
}

void TestCtlRecords::listingMakesNoStore()
{
    QFETCH(QString, location);
    QFETCH(QString, told);
    QFETCH(QString, secret);
    const QString path = m_tmp->filePath(location);
    const bool file = !location.startsWith(u"postgres");
    const Run r = ctl({"records", "--records", file ? path : location});
    QCOMPARE(r.exitCode, 6);
    QVERIFY2(QString::fromUtf8(r.err).contains(told), r.err);
    if (!secret.isEmpty())
        QVERIFY2(!r.err.contains(secret.toUtf8()), r.err);
    QVERIFY(r.out.isEmpty());
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(m_tmp->filePath(QStringLiteral("srv"))));
}

void TestCtlRecords::applyRecordIsBegunBeforeTheWrites_data()
{
    QTest::addColumn<int>("signal"); // sent once the as-found is saved; 0: none
    QTest::addColumn<QString>("asLeft");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("stored"); // the record's result; "": none, nor a frame sent
    QTest::newRow("killed: the record stays, interrupted")
        << int(SIGKILL) << QString() << -1 << "in_progress";
    QTest::newRow("SIGTERM: stored with the process's status")
        << int(SIGTERM) << QString() << 143 << "partial";
    QTest::newRow("as-left folder missing: nothing read or written")
        << 0 << "/nonexistent-ht08/left.json" << 6 << "";
}

void TestCtlRecords::applyRecordIsBegunBeforeTheWrites()
{
    QFETCH(int, signal);
    QFETCH(QString, asLeft);
    QFETCH(int, exitCode);
    QFETCH(QString, stored);
    SimProcess sim;
    // Slow replies: the signal comes while the writes are under way.
    QVERIFY(sim.start({"-v", "--delay", "300"}));
    const QString wanted = writeWanted(
        R"({"channels": [{"channel": 1, "upper_limit": 55.5}, )"
        R"({"channel": 2, "upper_limit": 66.5}, {"channel": 3, "upper_limit": 77.5}]})");
    const QString location = m_tmp->filePath(QStringLiteral("records.sqlite"));
    QStringList args = {"apply", wanted, "--port", "COM1", "--records", location};
    if (!asLeft.isEmpty())
        args << "--as-left" << asLeft;
    QProcess p;
    p.setProcessEnvironment(
        ProgramEnvironment(m_tmp->path(), QStringLiteral("COM1=") + sim.device));
    p.start(QStringLiteral(HT08CTL), args);
    QByteArray err, frames;
    if (signal) {
        // Once the first write has reached the module.
        QVERIFY(QTest::qWaitFor(
            [&] {
                frames += sim.stderrText();
                return frames.contains(" RX 01 06 ");
            },
            60000));
        ::kill(pid_t(p.processId()), signal);
    }
    QVERIFY(p.waitForFinished(60000));
    err += p.readAllStandardError();
    QCOMPARE(p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, exitCode);
    const Run r = ctl({"records", "--records", location, "--json"});
    const QJsonArray all = QJsonDocument::fromJson(r.out).array();
    if (stored.isEmpty()) {
        QVERIFY2(all.isEmpty(), r.out + err);
    } else {
        QCOMPARE(all.size(), 1);
        const QJsonObject record = all[0].toObject();
        QCOMPARE(record[u"result"].toString(), stored);
        QVERIFY(record[u"as_found"].isObject());
        if (exitCode >= 0)
            QCOMPARE(record[u"exit_code"].toInt(), exitCode);
        if (stored == u"in_progress")
            QVERIFY(ctl({"records", "--records", location}).out.contains("中断"));
    }
    sim.stop();
    frames += sim.stderrText();
    if (stored.isEmpty())
        QVERIFY2(!frames.contains(" RX "), "a frame reached the module");
}

// The store's disk fills after it was made: the apply's record cannot be begun, so not one
// write reaches the module (the check that the store takes writes needs no room).
void TestCtlRecords::fullStoreStopsTheApplyBeforeItWrites()
{
    if (geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        QSKIP("mounting a small tmpfs needs root and unshare");
    SimProcess sim;
    QVERIFY(sim.start({"-v"}));
    const QString wanted = writeWanted(R"({"channels": [{"channel": 1, "upper_limit": 55.5}]})");
    const QString full = m_tmp->filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(full));
    const QString store = full + QStringLiteral("/records.sqlite");
    const QString script = QStringLiteral(
        "set -e; mount -t tmpfs -o size=256k tmpfs \"$1\"; shift; "
        "\"$HT08CTL\" check --port COM1 --expect CH1=0±1000 --records \"$STORE\" >/dev/null; "
        "dd if=/dev/zero of=\"$(dirname \"$STORE\")/fill\" bs=4k 2>/dev/null || true; set +e; "
        "\"$HT08CTL\" \"$@\"");
    QProcess p;
    QProcessEnvironment env =
        ProgramEnvironment(m_tmp->path(), QStringLiteral("COM1=") + sim.device);
    env.insert(QStringLiteral("HT08CTL"), QStringLiteral(HT08CTL));
    env.insert(QStringLiteral("STORE"), store);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("unshare"), {"-m", "sh", "-c", script, "sh", full, "apply", wanted,
                                        "--port", "COM1", "--records", store});
    QVERIFY(p.waitForFinished(60000));
    const QByteArray err = p.readAllStandardError();
    if (err.contains("mount:"))
        QSKIP("this system does not let the test mount a tmpfs");
    QVERIFY2(p.exitCode() == 6 && err.contains("记录未能写入记录库"), err);
    QVERIFY2(err.contains("模块未写入任何设置"), err);
    sim.stop();
    const QByteArray frames = sim.stderrText();
    QVERIFY2(frames.contains(" RX 01 03 ") && !frames.contains(" RX 01 06 "), frames);
}

void TestCtlRecords::stopSignalEndsAWaitForTheStore_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("command");
    QTest::newRow("PostgreSQL stopped: records") << "postgresql" << QStringList{"records"};
    QTest::newRow("PostgreSQL stopped: check")
        << "postgresql" << QStringList{"check", "--port", "COM1", "--expect", "CH1=0±1000"};
    QTest::newRow("SQLite locked by another writer: apply")
        << "sqlite" << QStringList{"apply", "WANTED", "--port", "COM1"};
}

void TestCtlRecords::stopSignalEndsAWaitForTheStore()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, command);
    const QString location = store(kind);
    if (location.isEmpty())
        QSKIP(qPrintable(m_pgProblem));
    SimProcess sim;
    QVERIFY(sim.start({"-v"}));
    const QString wanted = writeWanted(R"({"channels": [{"channel": 1, "upper_limit": 55.5}]})");
    command.replaceInStrings(QStringLiteral("WANTED"), wanted);
    // The store is made, then held: its server stopped, or its file locked by a writer that
    // keeps its transaction open.
    QCOMPARE(ctl({"check", "--port", "COM1", "--expect", "CH1=0±1000", "--records", location},
                 sim.device)
                 .exitCode,
             0);
    QProcess writer;
    if (kind == u"postgresql") {
        m_pg.pause(true);
    } else {
        writer.start(QStringLiteral("sqlite3"), {location});
        QVERIFY(writer.waitForStarted());
        writer.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
        QVERIFY(QTest::qWaitFor([&] { return writer.readAllStandardOutput().contains("locked"); },
                                10000));
    }
    QProcess p;
    p.setProcessEnvironment(
        ProgramEnvironment(m_tmp->path(), QStringLiteral("COM1=") + sim.device));
    p.start(QStringLiteral(HT08CTL), command + QStringList{"--records", location});
    QVERIFY(p.waitForStarted());
    QTest::qWait(500); // in the store's wait by now
    ::kill(pid_t(p.processId()), SIGTERM);
    // Well before the store's own limits (10 s to connect, 25 s for a lock).
    const bool ended = p.waitForFinished(5000);
    if (kind == u"postgresql")
        m_pg.pause(false);
    writer.close();
    QVERIFY2(ended, "the stop signal did not end the wait");
    QCOMPARE(p.exitCode(), 143);
    sim.stop();
    QVERIFY2(!sim.stderrText().contains(" RX 01 06 "), "a write reached the module");
}

void TestCtlRecords::storeFromTheSettingsFileOrTheDefault()
{
    SimProcess sim;
    QVERIFY(sim.start({}));
    const QStringList check = {"check", "--port", "COM1", "--expect", "CH1=0±1000"};
    // No --records and no settings: the user's data folder.
    QCOMPARE(ctl(check, sim.device).exitCode, 0);
    const QString byDefault = m_tmp->filePath(QStringLiteral("ht08ctl/records.sqlite"));
    QVERIFY(QFile::exists(byDefault));
    // Records= in the [ht08ctl] section of the settings file names another store.
    const QString configured = m_tmp->filePath(QStringLiteral("line3.sqlite"));
    const QString dir = m_tmp->filePath(QStringLiteral("HT08 调试软件 V1.1"));
    QVERIFY(QDir().mkpath(dir));
    QFile ini(dir + QStringLiteral("/HT08 调试软件 V1.1.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[ht08ctl]\nRecords=" + configured.toUtf8() + "\n");
    ini.close();
    QCOMPARE(ctl(check, sim.device).exitCode, 0);
    QVERIFY(QFile::exists(configured));
    const auto count = [&](const QString &store) {
        return QJsonDocument::fromJson(ctl({"records", "--records", store, "--json"}).out)
            .array()
            .size();
    };
    QCOMPARE(count(byDefault), 1);
    QCOMPARE(count(configured), 1);
    QCOMPARE(QJsonDocument::fromJson(ctl({"records", "--json"}).out).array().size(), 1);
}

void TestCtlRecords::storeOutOfReachTouchesNoModule_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("location");
    for (const char *command : {"apply", "check"}) {
        QTest::addRow("%s, SQLite file in a missing folder", command)
            << command << "/nonexistent-ht08/records.sqlite";
        QTest::addRow("%s, no server at the socket", command)
            << command << "postgresql://ht08:secret@/postgres?host=/nonexistent-ht08";
        QTest::addRow("%s, a database the server does not have", command)
            << command << "SERVER/no_such_database";
    }
}

void TestCtlRecords::storeOutOfReachTouchesNoModule()
{
    QFETCH(QString, command);
    QFETCH(QString, location);
    if (location.startsWith(u"SERVER/")) {
        if (!m_pgProblem.isEmpty())
            QSKIP(qPrintable(m_pgProblem));
        location = m_pg.url(location.mid(7));
    }
    SimProcess sim;
    QVERIFY(sim.start({"-v"}));
    const QString wanted = writeWanted(R"({"channels": [{"channel": 1, "upper_limit": 55.5}]})");
    const QStringList args = command == u"apply"
                                 ? QStringList{"apply", wanted, "--port", "COM1"}
                                 : QStringList{"check", "--port", "COM1", "--expect", "CH1=1±1"};
    const Run r = ctl(args + QStringList{"--records", location}, sim.device);
    QVERIFY2(r.exitCode == 6, r.out + r.err);
    QVERIFY2(r.err.contains("记录库"), r.err);
    QVERIFY2(!r.err.contains("secret"), r.err); // a password is never shown
    QTest::qWait(100);
    sim.stop();
    QVERIFY2(!sim.stderrText().contains(" RX "), "a frame reached the module");
    QVERIFY(QDir(m_tmp->path()).entryList({"*as-found*"}).isEmpty());
}

void TestCtlRecords::settingsFileNotReadKeepsNoRecord_data()
{
    QTest::addColumn<QByteArray>("ini"); // empty: a folder in the file's place
    QTest::addColumn<QString>("told");
    QTest::newRow("a folder in its place") << QByteArray() << "设置文件无法读写";
    QTest::newRow("a section never closed")
        << QByteArray("[ht08ctl\nRecords=STORE\n") << "设置文件格式错误";
    // Read, but naming a store out of reach: that store's cause, never the default store.
    QTest::newRow("Records= in a missing folder")
        << QByteArray("[ht08ctl]\nRecords=/nonexistent-ht08/records.sqlite\n") << "";
}

void TestCtlRecords::settingsFileNotReadKeepsNoRecord()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, told);
    const QString dir = m_tmp->filePath(QStringLiteral("HT08 调试软件 V1.1"));
    const QString file = dir + QStringLiteral("/HT08 调试软件 V1.1.ini");
    if (ini.isEmpty()) {
        QVERIFY(QDir().mkpath(file));
    } else {
        QVERIFY(QDir().mkpath(dir));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.replace("STORE", QFile::encodeName(m_tmp->filePath("named.sqlite"))));
    }
    SimProcess sim;
    QVERIFY(sim.start({}));
    const QStringList check = {"check", "--port", "COM1", "--expect", "CH1=0±1000"};
    Run r = ctl(check, sim.device);
    QVERIFY2(r.exitCode == 6, r.out + r.err);
    QVERIFY2(r.err.contains("记录库") || r.err.contains("--records"), r.err);
    if (!told.isEmpty())
        QVERIFY2(r.err.count(told.toUtf8()) == 1, r.err);
    QVERIFY(!QFile::exists(m_tmp->filePath(QStringLiteral("ht08ctl/records.sqlite"))));
    QVERIFY(!QFile::exists(m_tmp->filePath(QStringLiteral("named.sqlite"))));
    // A store named on the command line is kept; the file is still told, once.
    const QString given = m_tmp->filePath(QStringLiteral("given.sqlite"));
    r = ctl(check + QStringList{"--records", given}, sim.device);
    QVERIFY2(r.exitCode == 0, r.out + r.err);
    QVERIFY(QFile::exists(given));
    if (!told.isEmpty())
        QVERIFY2(r.err.count(told.toUtf8()) == 1, r.err);
}

QTEST_GUILESS_MAIN(TestCtlRecords)
#include "tst_ctlrecords.moc"

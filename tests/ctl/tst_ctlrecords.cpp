// The production record store for real: an SQLite file and a PostgreSQL server that the test
// starts in a temporary folder (unix socket only), processes appending at once, and ht08ctl's
// apply, check and records against the simulator.

#include "programrun.h"
#include "simprocess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <numeric>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kProcesses = 4;
constexpr int kRecordsEach = 50;
// Debian's server programs; initdb refuses to run as root, so root runs them as this user.
const char kServerUser[] = "nobody";

constexpr int kRunMs = 120000;

using Run = ProgramRun;

// A PostgreSQL server of the test's own: initdb, pg_ctl, a unix socket in its folder, no
// TCP listener.
class PgServer
{
public:
    ~PgServer() { stop(); }

    // Empty when it runs; otherwise why it cannot.
    QString start()
    {
        QString bin;
        for (const QString &v : QDir(QStringLiteral("/usr/lib/postgresql"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
                bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        if (bin.isEmpty())
            return QStringLiteral("PostgreSQL's server (Debian: postgresql) is not installed");
        m_bin = bin;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        if (geteuid() == 0) {
            const passwd *pw = getpwnam(kServerUser);
            if (!pw || QStandardPathsRunuser().isEmpty())
                return QStringLiteral("root needs the user %1 and runuser to start the server")
                    .arg(QLatin1String(kServerUser));
            if (::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0)
                return QStringLiteral("cannot hand the folder to %1").arg(kServerUser);
        }
        const Run init =
            server(QStringLiteral("initdb"), {"-D", data(), "-U", "ht08", "-A", "trust", "-E",
                                              "UTF8", "--locale=C", "--no-sync"});
        if (init.exitCode != 0)
            return QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(init.err);
        const QString options =
            QStringLiteral("-c listen_addresses='' -c fsync=off -k %1").arg(m_dir.path());
        const Run up = server(QStringLiteral("pg_ctl"), {"-D", data(), "-l", m_dir.filePath("log"),
                                                         "-w", "-t", "60", "-o", options, "start"});
        if (up.exitCode != 0) {
            QFile log(m_dir.filePath(QStringLiteral("log")));
            log.open(QIODevice::ReadOnly);
            return QStringLiteral("the server did not start: ") +
                   QString::fromLocal8Bit(log.readAll());
        }
        m_running = true;
        return {};
    }

    void stop()
    {
        if (m_running)
            server(QStringLiteral("pg_ctl"), {"-D", data(), "-m", "immediate", "-w", "stop"});
        m_running = false;
    }

    QString url(const QString &database = QStringLiteral("postgres")) const
    {
        return QStringLiteral("postgresql://ht08@/%1?host=%2").arg(database, m_dir.path());
    }

private:
    static QString QStandardPathsRunuser()
    {
        return QFile::exists(QStringLiteral("/usr/sbin/runuser"))
                   ? QStringLiteral("/usr/sbin/runuser")
               : QFile::exists(QStringLiteral("/sbin/runuser")) ? QStringLiteral("/sbin/runuser")
                                                                : QString();
    }
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    Run server(const QString &program, const QStringList &args) const
    {
        const QString path = m_bin + u'/' + program;
        const QProcessEnvironment env = ProgramEnvironment(m_dir.path(), QString());
        if (geteuid() == 0)
            return RunProgram(QStandardPathsRunuser(),
                              QStringList{"-u", QLatin1String(kServerUser), "--", path} + args, env,
                              kRunMs);
        return RunProgram(path, args, env, kRunMs);
    }

    QTemporaryDir m_dir;
    QString m_bin;
    bool m_running = false;
};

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
    void storeFromTheSettingsFileOrTheDefault();
    void storeOutOfReachTouchesNoModule_data();
    void storeOutOfReachTouchesNoModule();
    void settingsFileNotReadKeepsNoRecord_data();
    void settingsFileNotReadKeepsNoRecord();

private:
    // "sqlite" or "postgresql": the store's location for this test, or a skip.
    QString store(const QString &kind);
    Run ctl(const QStringList &args, const QString &device = {});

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
        QVERIFY2(h->exitCode() == 0, h->readAllStandardError());
    }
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
                             "exit_code,as_found,as_left,details\r\n"));
    QCOMPARE(r.out.count("\r\n"), 4);
    QCOMPARE(ctl({"records", "--records", location, "--since", "yesterday"}).exitCode, 1);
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
    const QString wanted = m_tmp->filePath(QStringLiteral("wanted.json"));
    QFile f(wanted);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(R"({"channels": [{"channel": 1, "upper_limit": 55.5}]})");
    f.close();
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

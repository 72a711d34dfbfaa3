// Several modules on one line, end to end: ht08ctl's scan and read against ht08-sim's line of
// modules, whose overlapping replies come garbled as on RS-485, and `assign` giving new modules
// their addresses as they are put on the line through the simulator's control FIFO.

#include "programrun.h"
#include "simprocess.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scan of all 247 stations at the probe time-out: under a minute, however loaded.
constexpr int kSweepLimitMs = 180'000;
constexpr int kRunLimitMs = 60'000;

// Writes a line to a FIFO that its reader keeps open.
bool WriteLine(const QString &fifo, const QByteArray &line)
{
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray bytes = line + '\n';
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return ok;
}

QList<int> Addresses(const QByteArray &json)
{
    QList<int> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out << v.toObject()[u"address"].toInt();
    return out;
}

} // namespace

class TestCtlStations : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void scanOfALineOfFiveAtStationZero();
    void twoModulesAtOneAddress();
    void readAtStationZeroCollidesEveryTime_data();
    void readAtStationZeroCollidesEveryTime();
    void assignGivesEachNewModuleTheNextFreeAddress();

private:
    QProcessEnvironment environment(const QString &device) const
    {
        return ProgramEnvironment(m_dir->path(), QStringLiteral("COM1=%1").arg(device));
    }
    ProgramRun ctl(const QStringList &args, const QString &device, int limitMs = kRunLimitMs)
    {
        return RunProgram(QStringLiteral(HT08CTL), args, environment(device), limitMs);
    }
    // Waits until the simulator's stderr (kept in log) holds text.
    bool simSays(SimProcess &sim, QByteArray &log, const QByteArray &text)
    {
        QElapsedTimer t;
        t.start();
        while (!log.contains(text) && t.elapsed() < kLoadedWaitMs) {
            QTest::qWait(20);
            log += sim.stderrText();
        }
        return log.contains(text);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCtlStations::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// The default scan asks station 0; five modules answer it at once. The scan says so and asks
// every station at that line: all five, exit 0.
void TestCtlStations::scanOfALineOfFiveAtStationZero()
{
    SimProcess sim;
    QVERIFY(sim.start({"--stations", "1-3,5,7", "--baud", "115200"}));
    const ProgramRun r = ctl({"scan", "--port", "COM1", "--bauds", "115200", "--stop-bits", "1",
                              "--parity", "none", "--json"},
                             sim.device, kSweepLimitMs);
    QVERIFY2(r.exitCode == 0, r.err.right(2000));
    QCOMPARE(Addresses(r.out), (QList<int>{1, 2, 3, 5, 7}));
    QVERIFY2(r.err.contains("站 0: 无有效应答 (1 次尝试; 最后一次: 多个模块同时应答: 站 0 "
                            "只适用于线上只有一个模块时)"),
             r.err.left(2000));
    QVERIFY2(r.err.contains("在此线路上逐个查找站 1-247"), r.err.left(2000));
    QVERIFY2(r.err.contains("scan COM1 115200 8N1 站 247: 无应答"), r.err.right(2000));
}

// Two modules at one address: their replies collide in every trial there, named so, and the
// others are found as before; a read at that address says it instead of a bare CRC error.
void TestCtlStations::twoModulesAtOneAddress()
{
    SimProcess sim;
    QVERIFY(sim.start({"--stations", "2,2,4"}));
    const ProgramRun scan = ctl({"scan", "--port", "COM1", "--bauds", "9600", "--stop-bits", "1",
                                 "--parity", "none", "--addresses", "1-5", "--json"},
                                sim.device);
    QVERIFY2(scan.exitCode == 0, scan.err);
    QCOMPARE(Addresses(scan.out), QList<int>{4});
    QVERIFY2(
        scan.err.contains("站 2: 无有效应答 (1 次尝试; 最后一次: 多个模块同时应答: 站地址重复?)"),
        scan.err);

    const ProgramRun read = ctl({"read", "--port", "COM1", "--address", "2"}, sim.device);
    QCOMPARE(read.exitCode, 3);
    QVERIFY2(read.err.contains("多个模块同时应答: 站地址重复?"), read.err);
    QVERIFY2(!read.err.contains("CRC"), read.err);
}

// Six modules answer a read at station 0 at once; whatever their ANDed replies leave on the
// line, down to a lone byte, every run names the collision.
void TestCtlStations::readAtStationZeroCollidesEveryTime_data()
{
    QTest::addColumn<QString>("baud");
    QTest::newRow("9600") << QStringLiteral("9600");
    QTest::newRow("115200") << QStringLiteral("115200");
}

void TestCtlStations::readAtStationZeroCollidesEveryTime()
{
    QFETCH(QString, baud);
    constexpr int kRuns = 5;
    SimProcess sim;
    QVERIFY(sim.start({"--stations", "1,2,3,5,7,9", "--baud", baud}));
    const QString said = QStringLiteral("站 0 (%1 8N1): 无有效应答 (1 次尝试; 最后一次: 多个模块"
                                        "同时应答: 站 0 只适用于线上只有一个模块时)")
                             .arg(baud);
    for (int run = 0; run < kRuns; ++run) {
        const ProgramRun r =
            ctl({"read", "--port", "COM1", "--address", "0", "--baud", baud}, sim.device);
        QCOMPARE(r.exitCode, 3);
        QVERIFY2(r.err.contains(said.toUtf8()),
                 qPrintable(QStringLiteral("run %1: %2").arg(run).arg(QString::fromUtf8(r.err))));
    }
}

// A line with a module at 4 already; --to 3-5. New modules come at the factory address, one at
// a time, each put on the line (and the one before taken off) through the simulator's control
// FIFO before the line that says it is there: the first gets 3, two at once are refused with
// the collision, the next gets 5 (4 is taken). Each is restarted and answers at its new
// address, and each has its record.
void TestCtlStations::assignGivesEachNewModuleTheNextFreeAddress()
{
    const QString control = m_dir->filePath(QStringLiteral("control"));
    const QString next = m_dir->filePath(QStringLiteral("next"));
    const QString records = m_dir->filePath(QStringLiteral("records.sqlite"));
    QVERIFY(::mkfifo(QFile::encodeName(next).constData(), 0600) == 0);
    SimProcess sim;
    QVERIFY(sim.start({"--stations", "4", "--control", control}));
    QByteArray simLog;

    QProcess assign;
    assign.setProcessEnvironment(environment(sim.device));
    assign.start(QStringLiteral(HT08CTL), {"assign", "--port", "COM1", "--to", "3-5", "--next-on",
                                           next, "--count", "2", "--records", records});
    QVERIFY(assign.waitForStarted(kLoadedWaitMs));
    QByteArray err;
    const auto prompts = [&](int n) {
        QElapsedTimer t;
        t.start();
        while (err.count("接上下一个新模块, 按 Enter") < n && t.elapsed() < kLoadedWaitMs &&
               assign.state() == QProcess::Running) {
            assign.waitForReadyRead(50);
            err += assign.readAllStandardError();
        }
        return err.count("接上下一个新模块, 按 Enter") >= n;
    };
    // The line as the simulator has it, then the line that tells ht08ctl to go on.
    const auto putOnLine = [&](const QList<QByteArray> &commands, const QByteArray &listed) {
        for (const QByteArray &c : commands)
            if (!WriteLine(control, c))
                return false;
        return WriteLine(control, "list") && simSays(sim, simLog, listed) &&
               WriteLine(next, QByteArray());
    };

    QVERIFY2(prompts(1), err);
    QVERIFY(putOnLine({"off 1", "add 1"}, "module 2: station 1, 9600 8N1, on"));
    QVERIFY2(prompts(2), err);
    QVERIFY(putOnLine({"off 2", "add 1", "add 1"}, "module 4: station 1, 9600 8N1, on"));
    QVERIFY2(prompts(3), err);
    QVERIFY2(err.contains("多个模块同时应答: 站 0 只适用于线上只有一个模块时"), err);
    QVERIFY(putOnLine({"off 4"}, "module 4: station 1, 9600 8N1, off"));
    QVERIFY(assign.waitForFinished(kRunLimitMs));
    err += assign.readAllStandardError();
    const QByteArray out = assign.readAllStandardOutput();
    QVERIFY2(assign.exitCode() == 0, out + err);
    QVERIFY2(out.contains("站 4 已有模块"), out);
    QVERIFY2(out.contains("站 1 -> 站 3, 已重启, 在站 3 应答"), out);
    QVERIFY2(out.contains("站 1 -> 站 5, 已重启, 在站 5 应答"), out);

    // Every module back on the line: the first at 4, the new ones at their addresses.
    for (const QByteArray &c : {"on 1", "on 2"})
        QVERIFY(WriteLine(control, c));
    QVERIFY(WriteLine(control, "list"));
    QVERIFY(simSays(sim, simLog, "module 2: station 3, 9600 8N1, on"));
    const ProgramRun scan = ctl({"scan", "--port", "COM1", "--bauds", "9600", "--stop-bits", "1",
                                 "--parity", "none", "--addresses", "3-5", "--json"},
                                sim.device);
    QCOMPARE(Addresses(scan.out), (QList<int>{3, 4, 5}));

    const ProgramRun listed = ctl({"records", "--records", records, "--json"}, QString());
    QCOMPARE(listed.exitCode, 0);
    const QJsonArray recs = QJsonDocument::fromJson(listed.out).array();
    QCOMPARE(recs.size(), 2);
    QList<int> stations;
    for (const QJsonValue &v : recs) {
        const QJsonObject rec = v.toObject();
        QCOMPARE(rec[u"command"].toString(), QStringLiteral("assign"));
        QCOMPARE(rec[u"result"].toString(), QStringLiteral("complete"));
        stations << rec[u"station"].toInt();
    }
    QCOMPARE(stations, (QList<int>{3, 5}));
}

QTEST_GUILESS_MAIN(TestCtlStations)
#include "tst_ctl_stations.moc"

// The line's windows against ht08-sim's line of modules on a pseudo-terminal, real timers:
// "线上模块" lists the modules with their IDs, a double-click makes one the window's station;
// overlapping replies are named; "分配站地址" gives new modules, put on the line through the
// simulator's control FIFO, their addresses.
#include "frmassign.h"
#include "frmstations.h"
#include "monitortext.h"
#include "simwindow.h"
#include "stationwalk.h"
#include "ui_frmassign.h"
#include "ui_frmstations.h"

#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Walks stations first..last (the window's open starts 1-247; it is stopped first). What the
// window had sent before the walk goes to `sentBefore`.
void Walk(SimWindow &env, int first, int last, qsizetype *sentBefore = nullptr)
{
    env.w().OpenStations();
    FrmStations *dialog = env.w().stations();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("线上模块 — COM1"));
    dialog->ui()->cmdStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(!env.w().requests()->queue().lineBusy(), kLoadedWaitMs);
    if (sentBefore)
        *sentBefore = env.sentFrames().size();
    QElapsedTimer walked;
    walked.start();
    dialog->Start(QStringLiteral("COM1"), first, last);
    QCOMPARE(env.w().Activity(), FrmMain::LineActivity::StationScan);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Scanning(), 4 * kLoadedWaitMs);
    QCOMPARE(env.w().Activity(), FrmMain::LineActivity::Idle);
    // A figure, not a bound.
    qInfo("walk of stations %d-%d: %lld ms", first, last, qint64(walked.elapsed()));
}

// Clicks a read button at `station` and waits for its reply (the line has several modules,
// whose log SimWindow::request does not read): the reply's frame.
QString Read(SimWindow &env, const char *button, int station)
{
    env.ui()->Slaveaddr->setText(QString::number(station));
    const qsizetype received = env.receivedFrames().size();
    env.button(QString::fromLatin1(button))->click();
    if (!QTest::qWaitFor([&] { return env.receivedFrames().size() > received; }, kLoadedWaitMs))
        return {};
    return env.receivedFrames().at(received);
}

QStringList Column(SimWindow &env, int c)
{
    QStringList out;
    const QTableWidget *t = env.w().stations()->ui()->tblModules;
    for (int r = 0; r < t->rowCount(); ++r)
        out << t->item(r, c)->text();
    return out;
}
} // namespace

class TestE2eStations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UseTemporaryConfigHome(); }
    void listsTheLine();
    void overlappingReplies();
    void assignsNewModules();
};

// Modules at 1, 2, 3, 5 and 7, at 19200: one row each, with the ID the window's own read gives.
void TestE2eStations::listsTheLine()
{
    SimWindow env;
    E2E_CHECK(env.start({"--stations", "1-3,5,7", "--baud", "19200"}, QStringLiteral("19200")));
    const QList<int> stations{1, 2, 3, 5, 7};
    QStringList ids;
    for (int s : stations) {
        const QString reply = Read(env, "Command58", s);
        QVERIFY(!reply.isEmpty());
        ids << QString::number(ReplyWord(reply));
    }
    const QRegularExpression idRead(QStringLiteral("^0[1-8] 03 00 21 "));
    qsizetype before = 0;
    E2E_CHECK(Walk(env, 1, 8, &before));
    QCOMPARE(Column(env, 0), QStringList({"1", "2", "3", "5", "7"}));
    QCOMPARE(Column(env, 1), ids);
    for (const QString &t : Column(env, 2) + Column(env, 3))
        QVERIFY(!t.isEmpty());
    // Each station asked once for its ID.
    QCOMPARE(env.sentFrames().mid(before).filter(idRead).size(), 8);

    env.ui()->Slaveaddr->setText(QStringLiteral("1"));
    emit env.w().stations()->ui()->tblModules->cellDoubleClicked(3, 1);
    QCOMPARE(env.ui()->Slaveaddr->text(), QStringLiteral("5"));
}

// Two modules at 3: their row says so; a read at station 0 with several modules on the line
// says why it got nothing.
void TestE2eStations::overlappingReplies()
{
    SimWindow env;
    E2E_CHECK(env.start({"--stations", "3,3,4"}));
    E2E_CHECK(Walk(env, 2, 4));
    QCOMPARE(Column(env, 0), QStringList({"3", "4"}));
    QCOMPARE(Column(env, 1).first(), CollisionText(false));

    env.ui()->Slaveaddr->setText(QStringLiteral("0"));
    env.ui()->Command58->click();
    QTRY_VERIFY_WITH_TIMEOUT(env.w().MonitorText().contains(CollisionText(true)), kLoadedWaitMs);
}

// Range 1-4, a module found at 2 and then taken off the bench line. The first new module
// (factory address 1) keeps 1; the next gets 3, which it takes at a restart.
void TestE2eStations::assignsNewModules()
{
    QTemporaryDir dir;
    SimWindow env;
    env.sim.controlPath = dir.filePath(QStringLiteral("control"));
    E2E_CHECK(env.start({"--stations", "2", "--control", env.sim.controlPath}));
    E2E_CHECK(Walk(env, 1, 4));
    QCOMPARE(env.w().stations()->FoundStations(), QList<int>{2});
    QVERIFY(env.sim.control("off 1"));

    env.w().OpenAssign();
    FrmAssign *dialog = env.w().assign();
    Ui::frmAssign *ui = dialog->ui();
    ui->spinFirst->setValue(1);
    ui->spinLast->setValue(4);
    ui->cmdStart->click();
    QVERIFY(env.sim.control("add 1"));
    ui->cmdConnected->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Busy(), 4 * kLoadedWaitMs);
    QCOMPARE(dialog->walk()->assigned(), QList<int>{1});

    QVERIFY(env.sim.control("off 2"));
    QVERIFY(env.sim.control("add 1"));
    ui->cmdConnected->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Busy(), 4 * kLoadedWaitMs);
    QCOMPARE(dialog->walk()->assigned(), QList<int>({1, 3}));
    QCOMPARE(dialog->walk()->status(),
             QStringLiteral("站地址 3 已分配. 接上下一个新模块, 然后按 \"已接上\""));
    const QStringList heard = env.sentFrames();
    QVERIFY(heard.contains(WireFrame(QStringLiteral("01 06 00 1E 00 03"))));
    QVERIFY(heard.contains(WireFrame(QStringLiteral("01 06 00 25 55 AA"))));
    QVERIFY(!heard.contains(WireFrame(QStringLiteral("02 03 00 21 00 01"))) ||
            heard.indexOf(WireFrame(QStringLiteral("02 03 00 21 00 01"))) <
                heard.indexOf(WireFrame(QStringLiteral("01 06 00 1E 00 03")))); // 2 never probed
    // The module answers at its new address.
    QVERIFY(!Read(env, "Command20", 3).isEmpty());
    QCOMPARE(env.ui()->fhGPRSaddr->text(), QStringLiteral("3"));

    // Two new modules at once are refused at station 0.
    QVERIFY(env.sim.control("add 1"));
    QVERIFY(env.sim.control("add 1"));
    ui->cmdConnected->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Busy(), 4 * kLoadedWaitMs);
    QVERIFY(dialog->walk()->failed());
    QCOMPARE(ui->labStatus->text(), CollisionText(true));
}

QTEST_MAIN(TestE2eStations)
#include "tst_e2e_stations.moc"

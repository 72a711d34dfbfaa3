// The line's windows against ht08-sim on a pseudo-terminal, real timers: "线上模块" finds the
// module at its station, a double-click makes it the window's; "分配站地址" gives a new module
// its address through a restart.
#include "frmassign.h"
#include "frmstations.h"
#include "simwindow.h"
#include "ui_frmassign.h"
#include "ui_frmstations.h"

#include <QTableWidget>
#include <QtTest>

class TestE2eStations : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UseTemporaryConfigHome(); }
    void findsTheModule();
    void assignsThroughARestart();
};

// Stations 1 to 8 walked at 19200: the simulator at 5 is the one row, with its ID as the window's
// own read gives it.
void TestE2eStations::findsTheModule()
{
    SimWindow env;
    E2E_CHECK(env.start({"--address", "5", "--baud", "19200"}, QStringLiteral("19200")));
    env.ui()->Slaveaddr->setText(QStringLiteral("5"));
    QString idReply;
    E2E_CHECK(env.request("Command58", "05 03 00 21 00 01", &idReply));
    const QString id = QString::number(ReplyWord(idReply));

    env.w().OpenStations(); // walks 1-247 at once; walked again over 1-8 for the test's time
    FrmStations *dialog = env.w().stations();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("线上模块 — COM1"));
    dialog->ui()->cmdStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(!env.w().requests()->queue().lineBusy(), kLoadedWaitMs);
    const QRegularExpression idRead(QStringLiteral("^0[1-8] 03 00 21 "));
    const qsizetype before = env.simFrames(u"RX").filter(idRead).size();
    dialog->Start(QStringLiteral("COM1"), 1, 8);
    QCOMPARE(env.w().Activity(), FrmMain::LineActivity::StationScan);
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->Scanning(), 4 * kLoadedWaitMs);
    QTableWidget *table = dialog->ui()->tblModules;
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("5"));
    QCOMPARE(table->item(0, 1)->text(), id);
    QVERIFY(!table->item(0, 2)->text().isEmpty());
    QVERIFY(!table->item(0, 3)->text().isEmpty());
    // Each station asked once for its ID.
    QCOMPARE(env.simFrames(u"RX").filter(idRead).size() - before, 8);
    env.ui()->Slaveaddr->setText(QStringLiteral("1"));
    emit table->cellDoubleClicked(0, 0);
    QCOMPARE(env.ui()->Slaveaddr->text(), QStringLiteral("5"));
    QCOMPARE(env.w().Activity(), FrmMain::LineActivity::Idle);
}

// The simulator, new at station 1, gets 3 of the range 3-4: written at 1, not yet there, the
// restart, and then checked at 3.
void TestE2eStations::assignsThroughARestart()
{
    SimWindow env;
    E2E_CHECK(env.start());
    env.w().OpenAssign();
    Ui::frmAssign *ui = env.w().assign()->ui();
    ui->spinFirst->setValue(3);
    ui->spinLast->setValue(4);
    ui->cmdStart->click();
    ui->cmdConnected->click();
    QTRY_VERIFY_WITH_TIMEOUT(!env.w().assign()->Busy(), 4 * kLoadedWaitMs);
    QCOMPARE(env.w().assign()->walk()->status(),
             QStringLiteral("站地址 3 已分配. 接上下一个新模块, 然后按 \"已接上\""));
    QCOMPARE(env.w().assign()->walk()->assigned(), QList<int>{3});
    const QStringList heard = env.simFrames(u"RX");
    QVERIFY(heard.contains(WireFrame(QStringLiteral("01 06 00 1E 00 03"))));
    QVERIFY(heard.contains(WireFrame(QStringLiteral("01 06 00 25 55 AA"))));
    // The module answers at its new address.
    env.ui()->Slaveaddr->setText(QStringLiteral("3"));
    E2E_CHECK(env.request("Command20", "03 03 00 1E 00 01"));
    QCOMPARE(env.ui()->fhGPRSaddr->text(), QStringLiteral("3"));
}

QTEST_MAIN(TestE2eStations)
#include "tst_e2e_stations.moc"

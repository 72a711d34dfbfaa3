// Replies that come in pieces, spoiled, refused or among stray bytes, from the simulator's
// fault options. One simulator and one window per test row.
#include "requests.h"
#include "simwindow.h"

#include "timer.h"

#include <QtTest>

class TestE2eFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void splitReply_data();
    void splitReply();
    void badCrcDropped();
    void exceptionReply_data();
    void exceptionReply();
    void noiseOnTheLine();
};

void TestE2eFaults::initTestCase()
{
    UseTemporaryConfigHome();
}

void TestE2eFaults::splitReply_data()
{
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<bool>("decoded");
    // Each half ends a burst of its own; the reply timer takes them together only when the
    // second comes within its 300 ms.
    QTest::newRow("halves 200 ms apart: one frame") << 200 << true;
    QTest::newRow("halves 600 ms apart: two pieces, both dropped") << 600 << false;
}

void TestE2eFaults::splitReply()
{
    QFETCH(int, gapMs);
    QFETCH(bool, decoded);

    SimWindow env;
    E2E_CHECK(env.start({"--split", QString::number(gapMs)}));
    QSignalSpy bursts(env.w().oComm(), &cComm::OnComm);
    QSignalSpy ticks(env.w().Timer1(), &Timer::tick);

    QString reply;
    E2E_CHECK(env.request("Command20", "01 03 00 1E 00 01", &reply, decoded));
    if (decoded) {
        QCOMPARE(reply, env.simFrames(u"TX").last());
        QCOMPARE(env.ui()->fhGPRSaddr->text(), QStringLiteral("1"));
        QVERIFY2(bursts.count() >= 2, "the halves were not two bursts");
        QCOMPARE(ticks.count(), 1);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 2, kLoadedWaitMs);
        QCOMPARE(bursts.count(), 2);
        QCOMPARE(env.ui()->fhGPRSaddr->text(), QStringLiteral(" "));
    }
    QCOMPARE(env.receivedFrames().size(), decoded ? 1 : 0);
}

void TestE2eFaults::badCrcDropped()
{
    SimWindow env;
    E2E_CHECK(env.start({"--bad-crc", "2"}));
    QSignalSpy ticks(env.w().Timer1(), &Timer::tick);
    const QString read = QStringLiteral("01 03 00 1E 00 01");

    E2E_CHECK(env.request("Command20", read));
    QCOMPARE(env.ui()->fhGPRSaddr->text(), QStringLiteral("1"));

    // The second reply is spoiled: taken when the reply timer runs out, then dropped; the
    // request ends without a reply at its time-out.
    E2E_CHECK(env.request("Command20", read, nullptr, false));
    QTRY_COMPARE_WITH_TIMEOUT(ticks.count(), 2, kLoadedWaitMs);
    QVERIFY(env.simLog().filter(QStringLiteral("CRC spoiled")).size() == 1);
    QCOMPARE(env.receivedFrames().size(), 1);
    QCOMPARE(env.ui()->fhGPRSaddr->text(), QStringLiteral(" "));
    QTRY_COMPARE_WITH_TIMEOUT(env.unansweredFrames(), QStringList(WireFrame(read)), kLoadedWaitMs);

    E2E_CHECK(env.request("Command20", read));
    QCOMPARE(env.ui()->fhGPRSaddr->text(), QStringLiteral("1"));
    QCOMPARE(env.receivedFrames().size(), 2);
    QVERIFY(env.boxes.boxes.isEmpty());
}

void TestE2eFaults::exceptionReply_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("command");

    // Values the module refuses (exception 03).
    QTest::newRow("calibration 13 (module takes -12.8 .. 12.7)")
        << "Command3"
        << "just1" << QVariant("13") << "01 06 01 7C 00 82";
    QTest::newRow("baud code 0") << "Command6"
                                 << "bt" << QVariant(0) << "01 06 00 1F 00 00";
    QTest::newRow("station address 300 (module takes 1 .. 247)")
        << "Command21"
        << "fhGPRSaddr" << QVariant("300") << "01 06 00 1E 01 2C";
}

void TestE2eFaults::exceptionReply()
{
    QFETCH(QString, button);
    QFETCH(QString, control);
    QFETCH(QVariant, value);
    QFETCH(QString, command);

    SimWindow env;
    E2E_CHECK(env.start());
    Ui::frmMain *ui = env.ui();
    ui->CHx->setCurrentIndex(0);
    if (value.typeId() == QMetaType::Int)
        env.w().findChild<QComboBox *>(control)->setCurrentIndex(value.toInt());
    else
        env.w().findChild<QLineEdit *>(control)->setText(value.toString());

    QString reply;
    E2E_CHECK(env.request(button, command, &reply));
    QCOMPARE(reply, WireFrame("01 86 03"));
    const QStringList lines = env.w().MonitorText().split(u'\n');
    const qsizetype at = lines.indexOf(QStringLiteral("异常应答: 功能码 86, 异常码 03"));
    QVERIFY(at >= 2);
    QCOMPARE(lines.mid(at - 2, 2), QStringList({"接收: ", reply}));
    // The refusal is told once, after the reply's event; an address the module could not be
    // reached at was confirmed first.
    QStringList expected{QStringLiteral("设置失败: 非法数据值 (03)")};
    if (button == u"Command21")
        expected.prepend(UnreachableAddressQuestion(300));
    QTRY_COMPARE_WITH_TIMEOUT(env.boxes.texts(), expected, kLoadedWaitMs);
    QTest::qWait(100);
    QCOMPARE(env.boxes.texts(), expected);
    QCOMPARE(env.boxes.boxes.last().icon, QMessageBox::Warning);
}

// Stray bytes between frames end bursts of their own: dropped without a trace unless they
// fall within a reply's reply-timer window, which spoils that reply; the next request works.
void TestE2eFaults::noiseOnTheLine()
{
    SimWindow env;
    E2E_CHECK(env.start({"--noise", "--seed", "5"}));
    QSignalSpy ticks(env.w().Timer1(), &Timer::tick);
    auto noiseBursts = [&] { return env.simLog().filter(QStringLiteral("(noise)")).size(); };

    QTRY_VERIFY_WITH_TIMEOUT(noiseBursts() >= 2 && ticks.count() >= 2, kLoadedWaitMs);
    QVERIFY(env.receivedFrames().isEmpty());

    // A stray burst within a reply timer's reach of a reply, before or after it, merges with
    // it and spoils it; nothing is retried, so the user reads again.
    int attempts = 0;
    bool answered = false;
    while (!answered && attempts < 20) {
        ++attempts;
        const qsizetype before = env.receivedFrames().size();
        E2E_CHECK(env.request("Command12", "01 03 00 28 00 08", nullptr, false));
        answered = QTest::qWaitFor([&] { return env.receivedFrames().size() > before; }, 1000);
    }
    qInfo("%d stray bursts; read decoded at attempt %d", int(noiseBursts()), attempts);
    QVERIFY(answered);
    QCOMPARE(env.ui()->CH8->text(), QStringLiteral("错误"));
    bool ok = false;
    QVERIFY(qAbs(env.ui()->CH1->text().toDouble(&ok) - 30) <= 2.5 && ok);

    // Only the module's own replies reach the monitor.
    const QStringList replies = env.simFrames(u"TX").filter(QRegularExpression("^01 03 10 "));
    for (const QString &f : env.receivedFrames())
        QVERIFY2(replies.contains(f), qPrintable(f));
}

QTEST_MAIN(TestE2eFaults)
#include "tst_e2e_faults.moc"

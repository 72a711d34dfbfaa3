// The simulator driven by mbpoll, a Modbus master written elsewhere.

#include "toolport.h"

#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

// One simulator process, started once in initTestCase(), serves all tests here in real time. Its
// registers outlive a test function: what writeAndReadBack() stores stays, so the polls that rely
// on starting values run before it.
class TestSimMbpoll : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void poll_data();
    void poll();
    void writeAndReadBack();

private:
    // One poll; returns the exit code and all that mbpoll printed.
    int mbpoll(const QStringList &args, QByteArray *output, const QStringList &values = {});

    QString m_mbpoll;
    SimProcess m_sim;
};

void TestSimMbpoll::initTestCase()
{
    m_mbpoll = QStandardPaths::findExecutable(QStringLiteral("mbpoll"));
    // A skip in initTestCase() skips the tests after it too, so a machine without mbpoll reports
    // no failure.
    if (m_mbpoll.isEmpty())
        QSKIP("mbpoll is not installed");
    QVERIFY(m_sim.start({"--seed", "11"}));
}

int TestSimMbpoll::mbpoll(const QStringList &args, QByteArray *output, const QStringList &values)
{
    // RTU, one poll, registers counted from 0, 8N1; mbpoll cannot address station 0 in RTU.
    QStringList all{"-m", "rtu", "-a", "1", "-P", "none", "-1", "-0", "-o", "0.3"};
    // The rate is added only when the caller gives none, so the wrong-baud row passes its own -b
    // once.
    if (!args.contains(QStringLiteral("-b")))
        all << QStringList{"-b", "9600"};
    all << args << m_sim.device << values; // values to write follow the device
    const ProgramHome home;
    const ProgramRun r = RunProgram(m_mbpoll, all, home.environment(), 5000);
    // Here *output is left as it was; -1 matches no expected exit code, so the caller's comparison
    // stops the test before old text is read.
    if (r.status != QProcess::NormalExit)
        return -1;
    *output = r.out + r.err;
    return r.exitCode;
}

void TestSimMbpoll::poll_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("pattern"); // matched against all mbpoll printed
    QTest::addColumn<int>("lines");       // number of "[n]:" value lines

    // Register 40 plus 7 is 47, the eighth channel; 63488 is 0xF800, the error code, shown as
    // signed -2048 in brackets.
    QTest::newRow("eight channels") << QStringList{"-t", "4", "-r", "40", "-c", "8"} << 0
                                    << R"(\[47\]:\s+63488 \(-2048\))" << 8;
    QTest::newRow("input registers")
        << QStringList{"-t", "3", "-r", "0", "-c", "8"} << 0 << R"(\[0\]:\s+\d+)" << 8;
    QTest::newRow("scan probe registers")
        << QStringList{"-t", "4", "-r", "0", "-c", "5"} << 0 << R"(\[4\]:)" << 5;
    QTest::newRow("own address") << QStringList{"-t", "4", "-r", "30"} << 0 << R"(\[30\]:\s+1\n)"
                                 << 1;
    QTest::newRow("undefined register")
        << QStringList{"-t", "4", "-r", "48"} << 1 << "Illegal data address" << 0;
    QTest::newRow("coils: unknown function")
        << QStringList{"-t", "0", "-r", "0"} << 1 << "Illegal function" << 0;
    QTest::newRow("wrong baud: silence")
        << QStringList{"-b", "19200", "-t", "4", "-r", "40"} << 1 << "timed out" << 0;
}

void TestSimMbpoll::poll()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, pattern);
    QFETCH(int, lines);
    QByteArray out;
    QCOMPARE(mbpoll(args, &out), exitCode);
    const QString text = QString::fromLocal8Bit(out);
    QVERIFY2(text.contains(QRegularExpression(pattern)), qPrintable(text));
    // Counts lines that begin with a bracketed number; without the multiline option ^ would match
    // at the start of the text only and the count could not pass 1.
    QCOMPARE(
        int(text.count(QRegularExpression(R"(^\[\d+\]:)", QRegularExpression::MultilineOption))),
        lines);
}

void TestSimMbpoll::writeAndReadBack()
{
    QByteArray out;
    QCOMPARE(mbpoll({"-t", "4", "-r", "61"}, &out, {"1234"}), 0); // upper limit of CH2
    QVERIFY2(out.contains("Written 1 references"), out.constData());
    // The value comes from a second mbpoll process, so it must have been kept by the simulator.
    QCOMPARE(mbpoll({"-t", "4", "-r", "61"}, &out), 0);
    QVERIFY2(out.contains("[61]: \t1234"), out.constData());
    // A value the module refuses: calibration beyond 12.7.
    QCOMPARE(mbpoll({"-t", "4", "-r", "380"}, &out, {"200"}), 1);
    QVERIFY2(out.contains("Illegal data value"), out.constData());
}

QTEST_GUILESS_MAIN(TestSimMbpoll)
#include "tst_simmbpoll.moc"

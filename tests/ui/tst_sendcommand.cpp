// The send path: a frame to the port object, with its monitor line.
#include "ccomm.h"
#include "fakeserial.h"
#include "module1.h"
#include "sendcommand.h"
#include "timer.h"

#include <QTest>

// Checks the same frame twice, before and after the port is opened.
class TestSendCommand : public QObject
{
    Q_OBJECT
private slots:
    void sendCommand()
    {
        FakeSerialLibrary lib;
        FakeClock clock;
        Timer timer;
        // Declared after lib, clock and timer, so it is destroyed before them.
        cComm comm(lib, clock);
        comm.InitObject(&timer);
        QStringList monitor;
        const MonitorSink sink = [&](const QString &line) { monitor << line; };

        // BuildFrame appends the two CRC bytes, here 04 02, so six bytes of text become a frame of
        // eight.
        const QByteArray frame = *BuildFrame(u"01 03 00 28 00 01");
        // A refused frame leaves no monitor line either, so the monitor shows only what was sent.
        QCOMPARE(SendCommand(frame, comm, sink), SendResult::PortClosed);
        QVERIFY(lib.written.isEmpty());
        QVERIFY(monitor.isEmpty());

        QCOMPARE(comm.OpenComm(1, 9600, 0, 0), 0);
        QCOMPARE(SendCommand(frame, comm, sink), SendResult::Sent);
        QCOMPARE(lib.written, QList<QByteArray>{QByteArray::fromHex("0103002800010402")});
        QCOMPARE(monitor, QStringList{"发送: \r\n01 03 00 28 00 01 04 02"});
    }
};

QTEST_GUILESS_MAIN(TestSendCommand)
#include "tst_sendcommand.moc"

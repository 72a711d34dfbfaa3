// The port object against a fake serial library and a fake clock: the burst rule, the open
// results, write time-outs, overflow and the loss of the device.
#include "ccomm.h"
#include "fakeserial.h"
#include "timer.h"

#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

class TestCComm : public QObject
{
    Q_OBJECT

    struct Rig
    {
        FakeSerialLibrary lib;
        FakeClock clock;
        Timer timer;
        cComm comm{lib, clock};
        Rig() { comm.InitObject(&timer); }
        void open() { QCOMPARE(comm.OpenComm(1, 9600, 0, 0), 0); }
    };

private slots:
    // A step is "ms:hex" (bytes that a tick at that time reads) or "ms:-" (a tick reading
    // nothing). Each row runs polled and again with a descriptor to wake on: there the first
    // step with bytes after an idle spell comes from the wake, steps while idle never happen,
    // and OnComm comes at the same steps.
    void burstRule_data()
    {
        QTest::addColumn<bool>("wake");
        QTest::addColumn<quint32>("base");
        QTest::addColumn<QString>("ticks");
        QTest::addColumn<QList<int>>("onCommAt");
        QTest::addColumn<QByteArray>("data");

        for (const bool wake : {false, true}) {
            const char *mode = wake ? "on descriptor" : "polled";
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", mode, name) << wake;
            };
            const QString three = "0:01 50:02 100:03 150:- 200:- 250:-";
            row("three chunks, one event")
                << 0u << three << QList<int>{5} << QByteArray("\x01\x02\x03");
            row("exactly 100 ms does not end the burst")
                << 1000u << "0:0A 100:- 101:-" << QList<int>{2} << QByteArray("\x0A");
            row("two bursts accumulate") << 0u << "0:01 50:- 100:- 150:- 200:02 250:- 300:- 350:-"
                                         << QList<int>{3, 7} << QByteArray("\x01\x02");
            row("data on every tick keeps the burst open")
                << 0u << "0:01 90:02 180:03 270:04 320:- 371:-" << QList<int>{5}
                << QByteArray("\x01\x02\x03\x04");
            row("across the tick-count wrap")
                << 0xFFFFFFC0u << "0:01 50:- 101:-" << QList<int>{2} << QByteArray("\x01");
            row("nothing received")
                << 0u << "0:- 500:- 1000:-" << QList<int>{} << QByteArray("\x00", 1);
        }
    }
    void burstRule()
    {
        QFETCH(bool, wake);
        QFETCH(quint32, base);
        QFETCH(QString, ticks);
        QFETCH(QList<int>, onCommAt);
        QFETCH(QByteArray, data);

        Rig rig;
        int pipeFds[2] = {-1, -1};
        if (wake) {
            QCOMPARE(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
            rig.lib.descriptor = pipeFds[0];
        }
        rig.open();
        QCOMPARE(rig.comm.WakesOnDescriptor(), wake);
        QCOMPARE(rig.timer.isEnabled(), !wake);
        QList<int> seen;
        connect(&rig.comm, &cComm::OnComm, this, [&] { seen << 1; });
        QList<int> firedAt;
        const QStringList steps = ticks.split(u' ');
        for (int i = 0; i < steps.size(); ++i) {
            const QStringList parts = steps[i].split(u':');
            const bool bytes = parts[1] != u"-";
            rig.clock.now = base + parts[0].toUInt();
            const auto before = seen.size();
            if (bytes)
                rig.lib.queueRead(QByteArray::fromHex(parts[1].toLatin1()));
            else
                rig.lib.readResults.push_back(0);
            if (wake && !rig.timer.isEnabled()) {
                QVERIFY(rig.comm.WakesOnDescriptor());
                if (!bytes) { // idle: nothing may wake the object
                    rig.lib.readResults.pop_back();
                    QCoreApplication::processEvents();
                    QVERIFY(!rig.timer.isEnabled());
                    continue;
                }
                QCOMPARE(::write(pipeFds[1], "x", 1), 1);
                QTRY_VERIFY(rig.timer.isEnabled()); // the wake read the bytes
                QVERIFY(rig.lib.readResults.empty());
            } else {
                rig.timer.fire();
            }
            if (seen.size() != before)
                firedAt << i;
        }
        QCOMPARE(firedAt, onCommAt);
        QCOMPARE(rig.comm.GetData(), data);
        QCOMPARE(rig.comm.DataLen(), 0);
        if (wake) {
            QVERIFY(!rig.timer.isEnabled()); // idle again after the last burst
            rig.comm.CloseComm();
            QVERIFY(!rig.comm.WakesOnDescriptor());
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
        }
    }

    // Bytes that wake the object, then nothing to read: the ticks take over and hand back
    // to the descriptor at the first tick without a burst, so a descriptor that keeps saying
    // "ready" costs a read a tick, never a busy loop.
    void readyWithNothingHandsBackAtTheNextTick()
    {
        Rig rig;
        int pipeFds[2];
        QCOMPARE(pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC), 0);
        rig.lib.descriptor = pipeFds[0];
        rig.open();
        QCOMPARE(::write(pipeFds[1], "x", 1), 1); // stays readable: the fake reads nothing
        QTRY_VERIFY(rig.timer.isEnabled());
        QVERIFY(!rig.comm.WakesOnDescriptor());
        rig.timer.fire();
        QVERIFY(!rig.timer.isEnabled());
        QVERIFY(rig.comm.WakesOnDescriptor());
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }

    void getDataWithNothingReceivedGivesOneByte()
    {
        Rig rig;
        const QByteArray d = rig.comm.GetData();
        QCOMPARE(d, QByteArray(1, '\0'));
        QCOMPARE(rig.comm.DataLen(), 0);
    }

    void overflowDropsAndCounts()
    {
        Rig rig;
        rig.open();
        for (int i = 0; i < 21; ++i) {
            rig.lib.queueRead(QByteArray(1024, char(i)));
            rig.timer.fire();
        }
        QCOMPARE(rig.comm.DataLen(), cComm::kRecvBuffSize);
        QCOMPARE(rig.comm.DroppedBytes(), 1024);
        const QByteArray d = rig.comm.GetData();
        QCOMPARE(d.size(), cComm::kRecvBuffSize);
        QCOMPARE(d.back(), char(19)); // the 21st chunk was dropped whole
        QCOMPARE(rig.comm.DroppedBytes(), 0);
    }

    // A flood that nobody takes: past 2^31 dropped bytes the count stays at its largest value.
    void droppedCountSaturates()
    {
        Rig rig;
        rig.open();
        rig.lib.flood = true;
        const qint64 ticks = (qint64(INT_MAX) + cComm::kRecvBuffSize) / cComm::kReadBuffSize + 2;
        for (qint64 i = 0; i < ticks; ++i)
            rig.timer.fire();
        QCOMPARE(rig.comm.DataLen(), cComm::kRecvBuffSize);
        QCOMPARE(rig.comm.DroppedBytes(), INT_MAX);
    }

    void openSuccessConfiguresInOrder()
    {
        Rig rig;
        QCOMPARE(rig.comm.OpenComm(1, 19200, 1, 2), 0);
        QCOMPARE(rig.lib.calls,
                 (QStringList{"open 1", "ioctl 1 13 31", "flowctrl 1 0", "DTR 1 1", "RTS 1 1"}));
        QCOMPARE(rig.lib.timeout, 100u);
        QVERIFY(rig.comm.PortOpen());
        QVERIFY(rig.timer.isEnabled());
        QCOMPARE(rig.timer.interval(), 50);
    }

    // Each row three ways: OpenComm; BeginOpen of a port that opens at once (the same, no
    // OpenFinished); BeginOpen of one whose open waits (on its own thread, Pending at once and
    // the result in OpenFinished; a rate without a code ends at once all the same).
    void openResults_data()
    {
        QTest::addColumn<int>("how"); // 0 OpenComm, 1 BeginOpen at once, 2 BeginOpen waiting
        QTest::addColumn<int>("rate");
        QTest::addColumn<bool>("openable");
        QTest::addColumn<int>("ioctlResult");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("calls");
        const char *const ways[] = {"OpenComm", "BeginOpen at once", "BeginOpen on its thread"};
        for (int how = 0; how < 3; ++how) {
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s, %s", ways[how], name) << how;
            };
            row("43000 not in the table") << 43000 << true << 0 << 3 << QStringList{};
            row("56000 not in the table") << 56000 << true << 0 << 3 << QStringList{};
            // Nothing to close after a failed open: the number may be another holder's port.
            row("port does not open") << 9600 << false << 0 << 1 << QStringList{"open 3"};
            row("configuration refused") << 9600 << true << int(SIO_FAIL) << 1
                                         << QStringList{"open 3", "ioctl 3 12 7", "close 3"};
            row("opened") << 9600 << true << 0 << 0
                          << QStringList{"open 3", "ioctl 3 12 7", "flowctrl 3 0", "DTR 3 1",
                                         "RTS 3 1"};
        }
    }
    void openResults()
    {
        QFETCH(int, how);
        QFETCH(int, rate);
        QFETCH(bool, openable);
        QFETCH(int, ioctlResult);
        QFETCH(int, result);
        QFETCH(QStringList, calls);
        Rig rig;
        rig.lib.openable = openable ? QSet<int>{3} : QSet<int>{};
        rig.lib.failIoctl = ioctlResult;
        if (how == 2)
            rig.lib.waits = {3};
        QList<int> finished;
        connect(&rig.comm, &cComm::OpenFinished, [&](cComm::OpenResult r) { finished << r; });
        const bool waits = how == 2 && result != cComm::RateUnsupported;
        const int r =
            how == 0 ? rig.comm.OpenComm(3, rate, 1, 0) : rig.comm.BeginOpen(3, rate, 1, 0);
        QCOMPARE(r, waits ? int(cComm::Pending) : result);
        QCOMPARE(rig.comm.Opening(), waits);
        if (waits) {
            QVERIFY(!rig.comm.PortOpen());
            QTRY_COMPARE(finished, QList<int>{result});
            QVERIFY(!rig.comm.Opening());
        } else {
            QCoreApplication::processEvents();
            QVERIFY(finished.isEmpty());
        }
        QCOMPARE(rig.lib.calls, calls);
        QCOMPARE(rig.comm.PortOpen(), result == cComm::Opened);
        QCOMPARE(rig.timer.isEnabled(), result == cComm::Opened);
        if (result == cComm::Opened)
            return;
        // What the call stored stays, also for a rejected rate.
        QCOMPARE(rig.comm.settings().PortNo, 3);
        QCOMPARE(rig.comm.settings().StopBitsCode, 4);
    }

    // A new line on the open port, in place: the settings without a close, bytes received
    // before it kept; a rate without a code leaves the port as it was; a refusal closes it.
    void changeLine_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("ioctlResult");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("baudCode"); // as it stands afterwards
        QTest::newRow("19200, even")
            << 19200 << 0 << int(cComm::Opened)
            << QStringList{"ioctl 1 13 27", "flowctrl 1 0", "DTR 1 1", "RTS 1 1"} << 13;
        QTest::newRow("56000 not in the table")
            << 56000 << 0 << int(cComm::RateUnsupported) << QStringList{} << 12;
        QTest::newRow("refused") << 19200 << int(SIO_FAIL) << int(cComm::Failed)
                                 << QStringList{"ioctl 1 13 27", "close 1"} << 12;
    }
    void changeLine()
    {
        QFETCH(int, rate);
        QFETCH(int, ioctlResult);
        QFETCH(int, result);
        QFETCH(QStringList, calls);
        QFETCH(int, baudCode);
        Rig rig;
        rig.open();
        rig.lib.queueRead(QByteArray("\x01\x02", 2));
        rig.timer.fire();
        QCOMPARE(rig.comm.DataLen(), 2);
        rig.lib.calls.clear();
        rig.lib.failIoctl = ioctlResult;
        QVERIFY(rig.comm.ChangesLineAtOnce());
        QCOMPARE(int(rig.comm.ChangeLine(rate, 0, 2)), result);
        QCOMPARE(rig.lib.calls, calls);
        QCOMPARE(rig.comm.PortOpen(), result != cComm::Failed);
        QCOMPARE(int(rig.comm.settings().BaudCode), baudCode);
        if (result != cComm::Failed)
            QCOMPARE(rig.comm.DataLen(), 2); // nothing flushed
    }

    void openWhileOpenLeavesEverything()
    {
        Rig rig;
        rig.open();
        QCOMPARE(rig.comm.OpenComm(5, 19200, 1, 1), 2);
        QCOMPARE(rig.comm.settings().PortNo, 1);
        QCOMPARE(rig.comm.settings().ParityCode, 0);
    }

    // Listing opens nothing; a port that is there but will not open is listed too.
    void portListOpensNothing()
    {
        Rig rig;
        rig.lib.openable = {};
        QVector<int> list;
        QCOMPARE(rig.comm.GetComPortList(list), 0);
        QCOMPARE(list.size(), 100);
        rig.lib.openable = {2, 7};
        rig.lib.present = {5};
        QCOMPARE(rig.comm.GetComPortList(list), 3);
        QCOMPARE(list.mid(0, 4), (QVector<int>{2, 5, 7, 0}));
        QCOMPARE(list.size(), 100);
        QVERIFY(rig.lib.calls.isEmpty());
    }

    void failedOpenKeepsItsCause()
    {
        Rig rig;
        rig.lib.openable = {};
        rig.lib.present = {1};
        rig.lib.openErrors[1] = OpenError{OpenCause::Permission, EACCES, {}};
        QCOMPARE(rig.comm.OpenComm(1, 9600, 0, 0), cComm::Failed);
        QCOMPARE(rig.comm.LastOpenError().cause, OpenCause::Permission);
        rig.lib.openable = {1};
        rig.open();
        QCOMPARE(rig.comm.LastOpenError().cause, OpenCause::None);
    }

    // Two port objects on one library: one's failed open, close or poll never reaches the
    // port that the other holds under the same number.
    void secondObjectLeavesTheFirstsPort()
    {
        Rig rig;
        rig.open();
        Timer otherTimer;
        cComm other(rig.lib, rig.clock);
        other.InitObject(&otherTimer);
        rig.lib.calls.clear();
        QCOMPARE(other.OpenComm(1, 9600, 0, 0), cComm::Failed);
        other.CloseComm();
        rig.lib.queueRead("\x01\x02");
        otherTimer.fire();
        QCOMPARE(rig.lib.calls, QStringList{"open 1"});
        QVERIFY(rig.lib.isOpen.contains(1));
        QCOMPARE(other.DataLen(), 0);
        rig.timer.fire();
        QCOMPARE(rig.comm.DataLen(), 2); // the bytes were left for their port's holder
    }

    void writeTimeouts_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<quint32>("during");
        const int rates[] = {921600, 9600, 1000, 600, 300, 150, 134, 110, 75, 50};
        const quint32 ms[] = {512, 512, 512, 853, 1707, 3413, 3821, 4655, 6827, 10240};
        for (int i = 0; i < 10; ++i)
            QTest::addRow("%d", rates[i]) << rates[i] << ms[i];
    }
    void writeTimeouts()
    {
        QFETCH(int, rate);
        QFETCH(quint32, during);
        Rig rig;
        rig.lib.baud = rate;
        rig.open();
        QSignalSpy sent(&rig.comm, &cComm::OnSend);
        const QByteArray frame = QByteArray::fromHex("010300280001"
                                                     "0402");
        rig.comm.SendData(frame);
        QCOMPARE(rig.lib.written, QList<QByteArray>{frame});
        QCOMPARE(rig.lib.timeoutAtWrite.front(), during);
        QCOMPARE(rig.lib.timeout, 100u);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.front().front().toByteArray(), frame);
    }

    void pollingGoesOnAfterClose()
    {
        Rig rig;
        rig.open();
        rig.lib.queueRead("\x01");
        rig.timer.fire();
        rig.comm.CloseComm();
        QVERIFY(rig.timer.isEnabled());
        QSignalSpy spy(&rig.comm, &cComm::OnComm);
        rig.clock.now = 200;
        rig.timer.fire(); // reads nothing (port closed), but the pending burst still ends
        QCOMPARE(spy.size(), 1);
        QCOMPARE(rig.comm.GetData(), QByteArray("\x01"));
    }

    void lostDeviceClosesOnce()
    {
        Rig rig;
        rig.open();
        QSignalSpy lost(&rig.comm, &cComm::OnPortLost);
        rig.lib.readResults = {SIO_HANGUP, SIO_HANGUP};
        rig.timer.fire();
        rig.timer.fire();
        QCOMPARE(lost.size(), 1);
        QVERIFY(!rig.comm.PortOpen());
        QVERIFY(rig.lib.calls.contains("close 1"));
    }
};

QTEST_GUILESS_MAIN(TestCComm)
#include "tst_ccomm.moc"

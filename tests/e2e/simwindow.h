#pragma once

// The main window against ht08-sim: the simulator on its pseudo-terminal as COM1, the window
// created on the POSIX serial layer and the port opened through the window's own controls.

#include "ccomm.h"
#include "frmmain.h"
#include "module1.h"
#include "posixserial.h"
#include "simprocess.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Stops a test function after a failed check made in a helper.
#define E2E_CHECK(call)                                                                            \
    do {                                                                                           \
        call;                                                                                      \
        if (QTest::currentTestFailed())                                                            \
            return;                                                                                \
    } while (false)

// The per-user settings of the run go to a fresh folder. Call before the first window.
inline void UseTemporaryConfigHome()
{
    static QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
}

// A hex command text with its CRC, as hex text: what goes on the wire for it.
inline QString WireFrame(const QString &command)
{
    return BytesToHexText(BuildFrame(command).value_or(QByteArray()));
}

class SimWindow
{
public:
    ~SimWindow()
    {
        window.reset(); // closes the port before the simulator goes
        sim.stop();
    }

    // Starts the simulator (verbose) with `args`, maps COM1 to its device, creates the window
    // and opens COM1 through the port controls: the rate entry `combt`, StopBit and Parity at
    // the positions given.
    void start(const QStringList &args = {}, const QString &combt = QStringLiteral("9600"),
               int stopBit = 0, int parity = 0)
    {
        QVERIFY2(sim.start(QStringList(args) << QStringLiteral("-v")), "simulator did not start");
        qputenv("HT08_PORTS", ("COM1=" + sim.device).toLocal8Bit());
        library = std::make_unique<PosixSerialLibrary>();
        window = std::make_unique<FrmMain>(*library);
        Ui::frmMain *ui = window->ui();
        QCOMPARE(ui->ComboPort->findText(QStringLiteral("COM1")), 0);
        ui->ComboPort->setCurrentIndex(0);
        ui->Combt->setCurrentIndex(ui->Combt->findText(combt));
        ui->StopBit->setCurrentIndex(stopBit);
        ui->Parity->setCurrentIndex(parity);
        ui->cmdOpenPort->click();
        QVERIFY(window->oComm()->PortOpen());
        QVERIFY(boxes.boxes.isEmpty());
        ui->Slaveaddr->setText(QStringLiteral("1")); // the simulator's station
    }

    FrmMain &w() { return *window; }
    Ui::frmMain *ui() { return window->ui(); }
    QPushButton *button(const QString &name) { return window->findChild<QPushButton *>(name); }

    // The simulator's log so far, one line each.
    const QStringList &simLog()
    {
        const QString more = QString::fromLocal8Bit(sim.stderrText());
        if (!more.isEmpty()) {
            m_partial += more;
            QStringList lines = m_partial.split(u'\n');
            m_partial = lines.takeLast();
            m_log += lines;
        }
        return m_log;
    }
    // Frames the simulator received ("RX") or sent ("TX"), as hex text, in order.
    QStringList simFrames(QStringView direction)
    {
        static const QRegularExpression line(
            QStringLiteral(R"(^\S+ (RX|TX) ((?:[0-9A-F]{2} ?)+?)(?:  \(.*\))?$)"));
        QStringList out;
        for (const QString &l : simLog()) {
            const auto m = line.match(l);
            if (m.hasMatch() && m.captured(1) == direction)
                out << m.captured(2).trimmed();
        }
        return out;
    }

    // The frame lines that follow each "发送: " or "接收: " line of the monitor.
    QStringList monitorFrames(QStringView heading) const
    {
        const QStringList lines = window->MonitorText().split(u'\n');
        QStringList out;
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            if (lines[i] == heading)
                out << lines[i + 1];
        return out;
    }
    QStringList sentFrames() const { return monitorFrames(u"发送: "); }
    QStringList receivedFrames() const { return monitorFrames(u"接收: "); }
    // The "无应答: " lines of the monitor: the request frames that got no reply.
    QStringList unansweredFrames() const
    {
        QStringList out;
        for (const QString &l : window->MonitorText().split(u'\n'))
            if (l.startsWith(u"无应答: "))
                out << l.mid(5);
        return out;
    }

    // Longest a click's request waits for the one on the line (a reply time-out and a bit on
    // an idle machine).
    static constexpr int kQueuedWaitMs = kLoadedWaitMs;

    // Clicks `name`; checks that exactly the frame of `command` went out (monitor and the
    // simulator's receive log), at once or once the request before it is over, and, unless
    // `expectReply` is false, waits for the next received frame in the monitor, which lands in
    // `reply`.
    void request(const QString &name, const QString &command, QString *reply = nullptr,
                 bool expectReply = true, int timeoutMs = kLoadedWaitMs)
    {
        const qsizetype sent = sentFrames().size();
        const qsizetype heard = simFrames(u"RX").size();
        const qsizetype received = receivedFrames().size();
        QPushButton *b = button(name);
        QVERIFY2(b, qPrintable(name));
        b->click();

        const QString frame = WireFrame(command);
        QVERIFY2(QTest::qWaitFor([&] { return sentFrames().size() > sent; }, kQueuedWaitMs),
                 qPrintable(name + QStringLiteral(": nothing sent")));
        QCOMPARE(sentFrames().mid(sent), QStringList(frame));
        QVERIFY2(QTest::qWaitFor([&] { return simFrames(u"RX").size() > heard; }, kLoadedWaitMs),
                 "the simulator heard nothing");
        QCOMPARE(simFrames(u"RX").mid(heard), QStringList(frame));
        if (!expectReply)
            return;
        QVERIFY2(QTest::qWaitFor([&] { return receivedFrames().size() > received; }, timeoutMs),
                 qPrintable(name + QStringLiteral(": no reply decoded")));
        if (reply)
            *reply = receivedFrames().at(received);
    }

    MessageRecorder boxes;
    SimProcess sim;
    std::unique_ptr<PosixSerialLibrary> library;
    std::unique_ptr<FrmMain> window;

private:
    QStringList m_log;
    QString m_partial;
};

// The 16-bit register of a one-register reply, as hex text "01 03 02 HH LL CL CH".
inline quint16 ReplyWord(const QString &frame)
{
    const QByteArray b = HexTextToBytes(frame).value_or(QByteArray());
    return b.size() >= 5 ? quint16(quint8(b[3]) << 8 | quint8(b[4])) : 0;
}

// The monitor's context menu: saving the record, and time stamps on the exchange lines.
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "frmmain_requests.h"
#include "module1.h"
#include "monitortext.h"
#include "settings.h"
#include "timer.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

// Runs a whole FrmMain on a fake serial library and a clock that moves only when a test moves it.
// Each test gets a new window with its port open; the settings store lasts for the whole run, so a
// choice can be followed from one window to the next.
class TestMonitor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void menu();
    void timestamps_data();
    void timestamps();
    void timestampChoiceSaved();
    void save();
    void saveFailureTold();
    void stampOfAnEarlierTick();
    void settingsFileTroubleToldOnce_data();
    void settingsFileTroubleToldOnce();

private:
    // Also used in the middle of a test to play a program restart. Reset m_w first: the assignment
    // builds the new window before it destroys the old one, and two would share the line and the
    // settings for a moment.
    void openWindow()
    {
        m_w = std::make_unique<FrmMain>(*m_lib, m_clock);
        m_w->ui()->ComboPort->setCurrentIndex(0);
        m_w->ui()->cmdOpenPort->click();
        m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    }
    // A reception as the port object sees it, then the reply timer's tick.
    void receive(const QByteArray &bytes)
    {
        // The first poll picks up the bytes. The clock then moves 150 ms, so the second poll finds
        // the line quiet and ends the burst, and Timer1 can take the reply.
        m_lib->queueRead(bytes);
        m_w->timerPCComm()->fire();
        m_clock.now += 150;
        m_w->timerPCComm()->fire();
        m_w->Timer1()->fire();
    }
    // Gives null when no entry has exactly this text, so callers check the result before using it.
    QAction *action(QMenu &menu, const QString &text)
    {
        for (QAction *a : menu.actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    std::unique_ptr<TempSettingsStore> m_store;
    FakeClock m_clock;
    std::unique_ptr<FakeSerialLibrary> m_lib;
    // Refers to m_lib and m_clock, so it is declared after them and is destroyed first.
    std::unique_ptr<FrmMain> m_w;
};

void TestMonitor::initTestCase()
{
    UseFormFont();
    m_store = std::make_unique<TempSettingsStore>();
}

void TestMonitor::init()
{
    // Must come before openWindow(), since the window reads the choice when it loads; otherwise a
    // choice saved by an earlier test would carry over.
    userSettings()->remove(QStringLiteral("Config/MonitorTimestamps"));
    m_lib = std::make_unique<FakeSerialLibrary>();
    openWindow();
}

void TestMonitor::cleanup()
{
    // The window goes before the library it still refers to.
    m_w.reset();
    m_lib.reset();
}

void TestMonitor::menu()
{
    const std::unique_ptr<QMenu> menu = m_w->CreateMonitorMenu();
    QVERIFY(action(*menu, QStringLiteral("保存记录…")));
    QVERIFY(action(*menu, QStringLiteral("应答超时…")));
    QAction *stamps = action(*menu, QStringLiteral("时间戳"));
    QVERIFY(stamps && stamps->isCheckable());
    QVERIFY(!stamps->isChecked()); // off by default: the lines stay as they always were
    stamps->trigger();
    QVERIFY(m_w->MonitorTimestamps());
    // Each call builds a new menu, so the tick must come from the window's state and not from the
    // action just triggered. The time stamp entry is expected to be the last.
    QVERIFY(m_w->CreateMonitorMenu()->actions().last()->isChecked());
    QCOMPARE(m_w->ui()->txtMonitor->contextMenuPolicy(), Qt::CustomContextMenu);
}

void TestMonitor::timestamps_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("off") << false;
    QTest::newRow("on") << true;
}

void TestMonitor::timestamps()
{
    QFETCH(bool, on);
    m_w->SetMonitorTimestamps(on);
    // Matches a stamp such as "09:05:07.120 " with its trailing blank; with stamps off it is empty
    // and the same patterns fit the bare lines.
    const QString stamp = on ? QStringLiteral(R"(\d\d:\d\d:\d\d\.\d{3} )") : QString();
    m_w->ui()->Command8->click();
    receive(*BuildFrame(u"01 03 02 00 FD"));
    // This request gets no reply. Moving the clock by the whole interval before firing the
    // time-out keeps the clock and the timer in step.
    m_w->ui()->Command58->click();
    // The response time-out runs out.
    m_clock.now += std::uint32_t(m_w->requests()->replyTimeout()->interval());
    m_w->requests()->replyTimeout()->fire();
    // A frame now, while the line recovers, is credited to nothing.
    receive(*BuildFrame(u"01 03 02 00 FD"));

    // The text ends with a line break, so the split gives a last empty string, matched by the ""
    // that closes the expected list.
    const QStringList lines = m_w->MonitorText().split(u'\n');
    QStringList expected = {stamp + "发送: ",
                            "01 03 00 28 00 01 04 02",
                            stamp + "接收: ",
                            "01 03 02 00 FD 79 C5",
                            stamp + "发送: ",
                            "01 03 00 21 00 01 D4 00",
                            stamp + "无应答: 01 03 00 21 00 01 D4 00",
                            stamp + "迟到的应答已丢弃: 01 03 02 00 FD 79 C5",
                            ""};
    // With stamps on, a line with the date comes before the first exchange, as the stamps
    // themselves carry only the time.
    if (on)
        expected.prepend(DateMonitorText(QDate::currentDate()));
    QCOMPARE(lines.size(), expected.size() + 1); // the form's first line
    // The entries are patterns anchored at both ends, so a stamp that should not be there fails
    // the match. i + 1 skips the form's first line.
    for (qsizetype i = 0; i < expected.size(); ++i)
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(expected[i]))
                     .match(lines[i + 1])
                     .hasMatch(),
                 qPrintable(lines[i + 1]));
    // The answered request's 00 FD is 253 tenths, so 25.3. The late frame carries the same value
    // and is only logged as dropped.
    QCOMPARE(m_w->ui()->CH1->text(), QStringLiteral("25.3"));
}

void TestMonitor::timestampChoiceSaved()
{
    m_w->SetMonitorTimestamps(true);
    // A new window can know the choice only from the settings. Both values are tried, because
    // false alone would also pass as the default.
    m_w.reset();
    openWindow();
    QVERIFY(m_w->MonitorTimestamps());
    m_w->SetMonitorTimestamps(false);
    m_w.reset();
    openWindow();
    QVERIFY(!m_w->MonitorTimestamps());
}

void TestMonitor::save()
{
    m_w->ui()->Command8->click();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("记录.txt"));
    QString error;
    QVERIFY2(m_w->SaveMonitor(path, &error), qPrintable(error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString saved = QString::fromUtf8(f.readAll());
    // The form's first line is saved too, so the file holds the whole monitor text and not only
    // the exchanges.
    QCOMPARE(saved.section(u'\n', 0, 0), QStringLiteral("本软件不支持43000波特率"));
    QVERIFY(saved.contains(QStringLiteral("发送: \n01 03 00 28 00 01 04 02")));
    QCOMPARE(saved, m_w->MonitorText());
}

void TestMonitor::saveFailureTold()
{
    // Set up before the save so that the message box is recorded instead of waiting for a click.
    MessageRecorder boxes;
    QTemporaryDir dir;
    // The temporary folder has no such subfolder, so the file cannot be opened for writing.
    m_w->SaveMonitorTo(dir.filePath(QStringLiteral("no/such/folder/log.txt")));
    QCOMPARE(boxes.boxes.size(), 1);
    QVERIFY(boxes.texts()[0].startsWith(u"保存失败: "));
    // "保存失败: " is 6 characters long with its colon and blank, so anything longer carries a reason.
    QVERIFY(boxes.texts()[0].size() > 6); // the reason follows
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
}

QTEST_MAIN(TestMonitor)
#include "tst_monitor.moc"

// A line stamped with an earlier tick of the port object's clock shows that moment, not when it
// was written.
void TestMonitor::stampOfAnEarlierTick()
{
    m_w->SetMonitorTimestamps(true);
    // Taken before the clock moves on, so the line written below belongs to a moment 13 s in the
    // past.
    const std::uint32_t tick = m_clock.now;
    m_clock.now += 13'000; // a message box stood open meanwhile
    const QTime before = QTime::currentTime();
    m_w->AppendExchangeLine(QStringLiteral("接收: "), tick);
    const QString last = m_w->MonitorText().split(u'\n', Qt::SkipEmptyParts).last();
    // The stamp "hh:mm:ss.zzz" takes the first 12 characters of the line.
    const QTime stamped = QTime::fromString(last.left(12), QStringLiteral("hh:mm:ss.zzz"));
    QVERIFY2(stamped.isValid(), qPrintable(last));
    // Positive when the stamp is earlier than the current time. About 13000 is expected; the
    // second allowed on either side covers real time passing during the test.
    const int back = stamped.msecsTo(before);
    QVERIFY2(back >= 12'000 && back <= 14'000, qPrintable(last));
}

void TestMonitor::settingsFileTroubleToldOnce_data()
{
    // Empty content is the sign for putting a folder in the file's place; anything else is written
    // as the file.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said");
    // In this order: a file found unparseable stays so for the rest of the run.
    QTest::newRow("a folder in its place") << QByteArray() << "设置文件无法读写";
    QTest::newRow("a section left open")
        << QByteArray("[Config\nComPort=1\n") << "设置文件格式错误";
}

// A settings file that cannot be read or written is said once, however often it is saved.
void TestMonitor::settingsFileTroubleToldOnce()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    // The window is closed before its settings file is replaced, so that openWindow() meets the
    // broken one afresh.
    m_w.reset();
    const QString file = userSettings()->fileName();
    QFile::remove(file);
    if (content.isEmpty()) {
        // Creates a folder under the file's own name, so opening it as a file fails both for
        // reading and for writing.
        QVERIFY(QDir().mkpath(file));
    } else {
        // f closes at the end of this block, which puts the content on disk before the window
        // reads it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    openWindow(); // reads at load, saves at open
    m_w->SetMonitorTimestamps(true);
    m_w->SetMonitorTimestamps(false);
    // By now the settings were read once and saved several times, yet the text may appear a single
    // time.
    QCOMPARE(m_w->MonitorText().count(said), 1);
    if (content.isEmpty())
        QDir(file).removeRecursively();
    else // the file Qt could not parse is left as it was
        QCOMPARE(
            [&] {
                QFile f(file);
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }(),
            content);
    // Clears the broken file only after its content was compared.
    QFile::remove(file);
}

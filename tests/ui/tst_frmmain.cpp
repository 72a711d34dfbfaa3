/*
 * Drives the main window through its own widgets and checks what the user, the saved settings and
 * the serial line get from it. Each test builds a fresh window on a fake serial library, whose
 * ports, errors and read results the test sets, or on the POSIX one over a pseudo-terminal, where
 * bytes and locks are real. Settings have to be saved before the window is built, because loading
 * reads them. A recorder made before the window collects the message boxes. Failed opens and lost
 * ports are reported through the event loop after the handler returns, so those checks wait;
 * questions are checked at once.
 */
#include "ccomm.h"
#include "fakeserial.h"
#include "fields.h"
#include "formsupport.h"
#include "framestyle.h"
#include "frmmain.h"
#include "lists.h"
#include "module1.h"
#include "posixserial.h"
#include "registers.h"
#include "requests.h"
#include "settings.h"
#include "timer.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>
#include <cerrno>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>

namespace {
using SavedValue = std::optional<QString>;

// Replaces the whole Config group, so a ComPortName left by an earlier test goes too. A nullopt
// leaves its key absent, which is not the same as saving an empty string. sync() writes the values
// out before a window reads them through a settings object of its own.
void writeSaved(const SavedValue &comPort, const SavedValue &baudrate)
{
    auto s = userSettings();
    s->remove(QStringLiteral("Config"));
    if (comPort)
        s->setValue(QStringLiteral("Config/ComPort"), *comPort);
    if (baudrate)
        s->setValue(QStringLiteral("Config/Baudrate"), *baudrate);
    s->sync();
}

// A missing key gives an empty string, so this cannot tell "never saved" from "saved empty";
// load() compares with value_or(QString()) for that reason.
QString saved(const char *key)
{
    return userSettings()->value(QStringLiteral("Config/") + QLatin1String(key)).toString();
}

// The texts come in list order, so a comparison with the result checks the order and the count as
// well as the wording.
QStringList entries(const QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// MonitorText() ends with a line break after an append, so the result then ends with an empty
// string; the expected lists carry a last "" for it.
QStringList monitorLines(const FrmMain &w)
{
    return w.MonitorText().split(u'\n');
}

// The enabled state of the port controls, in a fixed order, for table comparisons:
// ComboPort, cmdOpenPort, cmdClosePort, Combt, StopBit, Parity, Command1.
QString portControls(const FrmMain &w)
{
    QString s;
    for (const QWidget *c : {static_cast<const QWidget *>(w.ui()->ComboPort),
                             static_cast<const QWidget *>(w.ui()->cmdOpenPort),
                             static_cast<const QWidget *>(w.ui()->cmdClosePort),
                             static_cast<const QWidget *>(w.ui()->Combt),
                             static_cast<const QWidget *>(w.ui()->StopBit),
                             static_cast<const QWidget *>(w.ui()->Parity),
                             static_cast<const QWidget *>(w.ui()->Command1)})
        s += c->isEnabled() ? u'1' : u'0';
    return s;
}
// Read against the order above: closed, everything is enabled but cmdClosePort, the third; open,
// cmdClosePort alone is enabled, so neither the port nor its parameters can be changed under an
// open port.
const QString kClosedState = QStringLiteral("1101111");
const QString kOpenState = QStringLiteral("0010000");
} // namespace

// The tests share only the settings store. Qt Test calls init() before each test function and
// again before each data row, so a row starts without saved values, whatever the row before it
// left behind.
class TestFrmMain : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void load_data();
    void load();
    void openAndCloseOnPty();
    void openWithoutPortDoesNothing();
    void savedPortName_data();
    void savedPortName();
    void portListRefreshedWhenOpened();
    void mapEntriesThatAreNoPortAreListedDisabled();
    void failedOpen_data();
    void failedOpen();
    void portInUseAsksFirst_data();
    void portInUseAsksFirst();
    void portLost();
    void unloadClosesPort();
    void btGuard_data();
    void btGuard();
    void btGuardByKeyboard();
    void monitor();
    void keyPressesFocusedButton_data();
    void keyPressesFocusedButton();
    void sendCommandPortClosed();
    void sendCommandOnPty();
    void layoutSpotCheck_data();
    void layoutSpotCheck();
    void formProperties();
    void formMatchesLists();
    void formHasTheTablesControls();
    void focusOrder();
    void captionsFit();

private:
    // Made in initTestCase() and kept until the test object goes, so that it covers all the tests;
    // init() empties only the Config group in it.
    std::unique_ptr<TempSettingsStore> m_store;
};

void TestFrmMain::initTestCase()
{
    // The font is set up before a test builds its window, because the layout and caption checks
    // measure the fonts that the controls were given.
    UseFormFont();
    m_store = std::make_unique<TempSettingsStore>();
}

void TestFrmMain::init()
{
    // Two nullopts remove the group and write nothing, so a test that saves no settings sees a
    // first start.
    writeSaved(std::nullopt, std::nullopt);
}

// The saved port is a position counted from 0, not a COM number: "2" with ports 1, 3 and 12
// chooses COM12. The rate is a code of the same kind: "5" gives 9600 and "11" gives 115200. A
// value that cannot be used falls back to the first port or to 300, each on its own, so a bad port
// does not lose a good rate.
void TestFrmMain::load_data()
{
    QTest::addColumn<QList<int>>("ports");
    QTest::addColumn<SavedValue>("comPort");
    QTest::addColumn<SavedValue>("baudrate");
    QTest::addColumn<int>("portIndex");
    QTest::addColumn<QString>("rate");

    // Saved rates are the codes settings files hold (the rate's old list position).
    const QList<int> three{1, 3, 12};
    QTest::newRow("nothing saved") << three << SavedValue() << SavedValue() << 0 << "300";
    QTest::newRow("saved 0 chooses the first")
        << three << SavedValue("0") << SavedValue("0") << 0 << "300";
    QTest::newRow("saved position chooses it")
        << three << SavedValue("2") << SavedValue("5") << 2 << "9600";
    QTest::newRow("position past the list: the first port")
        << three << SavedValue("3") << SavedValue("11") << 0 << "115200";
    QTest::newRow("43000 is kept as a choice")
        << three << SavedValue("0") << SavedValue("8") << 0 << "43000";
    // "5.5" must not be cut down to 5, which would choose 9600; a rate that is no whole number
    // counts as not saved.
    QTest::newRow("not a number") << three << SavedValue("abc") << SavedValue("5.5") << 0 << "300";
    // The size of the list is the first number past its last position, so this row tests the upper
    // edge exactly. The size is taken from the list, so the row stays at the edge when entries are
    // added.
    const SavedValue pastLastRate = QString::number(ListSize(u"Combt"));
    QTest::newRow("out of range") << three << SavedValue("-1") << pastLastRate << 0 << "300";
    QTest::newRow("negative rate") << three << SavedValue("1") << SavedValue("-1") << 1 << "300";
    // Without ports nothing can be chosen, hence -1, yet the saved rate 7 is still restored as
    // 38400.
    QTest::newRow("no port found")
        << QList<int>() << SavedValue("1") << SavedValue("7") << -1 << "38400";
}

// Saves the row's values, builds the window and reads the result straight from the controls.
// Nothing is clicked and no events are processed in between, so all that is checked here is done
// by the time the constructor returns.
void TestFrmMain::load()
{
    QFETCH(QList<int>, ports);
    QFETCH(SavedValue, comPort);
    QFETCH(SavedValue, baudrate);
    QFETCH(int, portIndex);
    QFETCH(QString, rate);

    writeSaved(comPort, baudrate);
    FakeSerialLibrary lib;
    lib.openable = QSet<int>(ports.begin(), ports.end());
    MessageRecorder boxes;
    FrmMain w(lib);

    QStringList expectedEntries;
    for (int p : ports)
        expectedEntries << QStringLiteral("COM%1").arg(p);
    QCOMPARE(entries(w.ui()->ComboPort), expectedEntries);
    QCOMPARE(w.ui()->ComboPort->currentIndex(), portIndex);
    QCOMPARE(w.ui()->Combt->currentText(), rate);
    QCOMPARE(w.ui()->StopBit->currentText(), QStringLiteral("1"));
    QCOMPARE(w.ui()->Parity->currentText(), QStringLiteral("None"));
    QVERIFY(w.AllowMonitor());
    QVERIFY(w.oComm() && !w.oComm()->PortOpen());
    QCOMPARE(portControls(w), kClosedState);
    // The window's timers as the other handlers expect them.
    QCOMPARE(w.Timer1()->interval(), 300);
    QVERIFY(!w.Timer1()->isEnabled());
    QCOMPARE(w.timerPCComm()->interval(), 50); // set by the port object

    // A remembered port that is not listed is replaced by the first, and the monitor says so.
    const bool replaced = comPort && comPort->toInt() >= ports.size() && !ports.isEmpty();
    // toInt() gives 0 for "abc" and -1 for "-1", both below the three ports, so these rows expect
    // the first port without a notice in the monitor. "3" is not below 3 and expects one. With no
    // ports at all there is no replacement to report, only the message box.
    QCOMPARE(w.MonitorText().contains(QStringLiteral("上次使用的串口不在端口列表中, 已选择 COM1")),
             replaced);
    if (ports.isEmpty()) {
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("未发现串口!"));
        QCOMPARE(boxes.boxes[0].title, QStringLiteral("警告"));
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    } else {
        QVERIFY(boxes.boxes.isEmpty());
    }
    // Loading writes nothing back.
    QCOMPARE(saved("ComPort"), comPort.value_or(QString()));
    QCOMPARE(saved("Baudrate"), baudrate.value_or(QString()));
}

// Both port numbers lead to the same pseudo-terminal, so the number that is opened can be checked
// apart from the device behind it.
void TestFrmMain::openAndCloseOnPty()
{
    Pty pty(Pty::Slave::Held);
    QVERIFY(pty.ok());
    PosixSerialLibrary lib(PortMap({{1, pty.slave}, {3, pty.slave}}));
    // Position 0 and code 0 differ from what is chosen below, so the saved values checked after
    // the click can only have been written by it.
    writeSaved(QStringLiteral("0"), QStringLiteral("0"));
    MessageRecorder boxes;
    FrmMain w(lib);
    QCOMPARE(entries(w.ui()->ComboPort), QStringList({"COM1", "COM3"}));

    // Position 1 holds COM3. PortNo 3 and a saved position of 1 below show that the number and the
    // position are kept apart.
    w.ui()->ComboPort->setCurrentIndex(1);
    w.ui()->Combt->setCurrentIndex(w.ui()->Combt->findText(QStringLiteral("9600")));
    w.ui()->cmdOpenPort->setFocus(); // as a click gives it, the window active or not
    w.ui()->cmdOpenPort->click();
    QVERIFY(w.oComm()->PortOpen());
    // The focus goes to the counterpart, not on to the address box and its blinking caret.
    QCOMPARE(w.focusWidget(), w.ui()->cmdClosePort);
    QCOMPARE(w.oComm()->settings().PortNo, 3);
    // The port's own baud code and the saved code are two numberings: 9600 is 12 here and "5" in
    // the settings. Neither may be written where the other belongs.
    QCOMPARE(w.oComm()->settings().BaudCode, 12); // 9600
    QCOMPARE(portControls(w), kOpenState);
    QCOMPARE(saved("ComPort"), QStringLiteral("1"));
    QCOMPARE(saved("ComPortName"), QStringLiteral("COM3"));
    QCOMPARE(saved("Baudrate"), QStringLiteral("5"));
    QVERIFY(boxes.boxes.isEmpty());

    // Closing saves nothing.
    writeSaved(QStringLiteral("7"), QStringLiteral("7"));
    w.ui()->cmdClosePort->click();
    QVERIFY(!w.oComm()->PortOpen());
    QCOMPARE(w.focusWidget(), w.ui()->cmdOpenPort);
    QCOMPARE(portControls(w), kClosedState);
    // The sevens were put in behind the window's back while the port was open; had closing saved
    // the choices, they would be 1 and 5 again.
    QCOMPARE(saved("ComPort"), QStringLiteral("7"));
    QCOMPARE(saved("Baudrate"), QStringLiteral("7"));

    // The device is free again.
    QCOMPARE(lib.sio_open(3), 0);
    // This open was the test's own, made past the window, so the test has to end it as well.
    lib.sio_close(3);
}

// Covers the empty choice: the click has to stop before the library is asked, before anything is
// saved and before the controls change.
void TestFrmMain::openWithoutPortDoesNothing()
{
    FakeSerialLibrary lib;
    lib.openable = {2};
    MessageRecorder boxes;
    FrmMain w(lib);
    w.ui()->ComboPort->setCurrentIndex(-1);
    // Drops whatever loading recorded, so that an empty list after the click shows that the click
    // itself never reached the library.
    lib.calls.clear();
    w.ui()->cmdOpenPort->click();
    QVERIFY(lib.calls.isEmpty());
    QVERIFY(saved("ComPort").isEmpty());
    QCOMPARE(portControls(w), kClosedState);
    // It says why nothing happened, once the click has returned.
    QVERIFY(boxes.boxes.isEmpty());
    QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("请先选择串口")});
}

// The saved name chooses the port while it is listed, whatever its position now; a file with
// only the position, or a name no longer listed, falls back to the position.
void TestFrmMain::savedPortName_data()
{
    // The test saves position 1 for each row, which is COM2 in both lists. COM3 can therefore be
    // chosen only by its name, and COM2 only by falling back to the position.
    QTest::addColumn<QList<int>>("ports");
    QTest::addColumn<SavedValue>("name");
    QTest::addColumn<QString>("chosen");
    const QList<int> three{1, 2, 3};
    QTest::newRow("COM3 saved as position 1 of COM1, COM3")
        << three << SavedValue("COM3") << "COM3";
    QTest::newRow("only the position") << three << SavedValue() << "COM2";
    QTest::newRow("name not listed") << QList<int>{1, 2} << SavedValue("COM3") << "COM2";
}
void TestFrmMain::savedPortName()
{
    QFETCH(QList<int>, ports);
    QFETCH(SavedValue, name);
    QFETCH(QString, chosen);
    // This has to come before the name is saved, because writeSaved() removes the whole Config
    // group and the name with it.
    writeSaved(QStringLiteral("1"), QStringLiteral("5"));
    if (name)
        userSettings()->setValue(QStringLiteral("Config/ComPortName"), *name);
    FakeSerialLibrary lib;
    lib.openable = QSet<int>(ports.begin(), ports.end());
    MessageRecorder boxes;
    FrmMain w(lib);
    QCOMPARE(w.ui()->ComboPort->currentText(), chosen);
}

// Opening the list lists the ports again: an adapter plugged in since, a port that will not
// open (it says why when opened), the choice kept by name; each entry's tooltip names its
// device and adapter.
void TestFrmMain::portListRefreshedWhenOpened()
{
    FakeSerialLibrary lib;
    lib.openable = {3};
    // Only the device path is known here, so the tooltip is that one line; COM1 below has all
    // three parts, and its tooltip joins them with line breaks.
    lib.infos[3] = PortInfo{QStringLiteral("/dev/ttyS2"), {}, {}};
    MessageRecorder boxes;
    FrmMain w(lib);
    QCOMPARE(entries(w.ui()->ComboPort), QStringList{"COM3"});
    QCOMPARE(w.ui()->ComboPort->itemData(0, Qt::ToolTipRole).toString(),
             QStringLiteral("/dev/ttyS2"));
    w.ui()->ComboPort->setCurrentIndex(0);

    lib.openable = {1, 3};
    // COM2 is present but not openable, so it has to be listed without a trial open. COM1 sorts
    // before COM3, which moves from position 0 to 2; a choice kept by position would now be COM1.
    lib.present = {2};
    lib.infos[1] = PortInfo{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("FTDI FT232R USB UART"),
                            QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00")};
    // Only the calls made by the refresh may be left for the check that listing opens nothing.
    lib.calls.clear();
    QTest::mousePress(w.ui()->ComboPort, Qt::LeftButton);
    // The press left the list open; it is closed again so that the key further down opens it anew.
    w.ui()->ComboPort->hidePopup();
    QCOMPARE(entries(w.ui()->ComboPort), (QStringList{"COM1", "COM2", "COM3"}));
    QCOMPARE(w.ui()->ComboPort->currentText(), QStringLiteral("COM3"));
    QCOMPARE(w.ui()->ComboPort->itemData(0, Qt::ToolTipRole).toString(),
             QStringLiteral("/dev/ttyUSB0\nFTDI FT232R USB UART\n"
                            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1-if00"));
    QVERIFY(lib.calls.filter(QStringLiteral("open")).isEmpty()); // listing opens nothing

    // The keyboard opens it too; a port gone since stays listed with the reason, cannot be
    // chosen, and the choice goes with it; COM2, which has no device behind it, leaves.
    lib.openable = {1};
    lib.present = {};
    QTest::keyClick(w.ui()->ComboPort, Qt::Key_F4);
    w.ui()->ComboPort->hidePopup();
    QCOMPARE(entries(w.ui()->ComboPort), (QStringList{"COM1", "COM3 (串口不存在或已被拔出)"}));
    // The choice becomes empty instead of moving to COM1, so that a click on the open button
    // cannot open a port the user did not pick.
    QCOMPARE(w.ui()->ComboPort->currentIndex(), -1);
    // Row 1 is the COM3 entry that carries the reason. The flag is read from the model, since the
    // box itself has no query for a single entry.
    QVERIFY(!(w.ui()->ComboPort->model()->flags(w.ui()->ComboPort->model()->index(1, 0)) &
              Qt::ItemIsEnabled));
    QVERIFY(boxes.boxes.isEmpty());
}

// Entries of the map that are a file, a FIFO, a folder or a path that does not exist are listed
// with the reason and cannot be chosen; a remembered one is replaced by the first port that can
// be opened, and the monitor says so.
void TestFrmMain::mapEntriesThatAreNoPortAreListedDisabled()
{
    Pty pty;
    QVERIFY(pty.ok());
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("file"));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The first three paths exist but are no terminals, and the fourth does not exist; that is why
    // two different reasons are expected. COM5 is the one real terminal and comes last, so the
    // choice has to pass over four entries to reach it.
    PosixSerialLibrary lib(PortMap({{1, file},
                                    {2, fifo},
                                    {3, dir.path()},
                                    {4, dir.filePath(QStringLiteral("missing"))},
                                    {5, pty.slave}}));
    // The position and the name both point at the FIFO, COM2, so falling back from the name to the
    // position cannot help and the first usable port has to be taken.
    writeSaved(QStringLiteral("1"), QStringLiteral("5"));
    userSettings()->setValue(QStringLiteral("Config/ComPortName"), QStringLiteral("COM2"));
    MessageRecorder boxes;
    FrmMain w(lib);
    QCOMPARE(entries(w.ui()->ComboPort),
             (QStringList{"COM1 (不是串口)", "COM2 (不是串口)", "COM3 (不是串口)",
                          "COM4 (串口不存在或已被拔出)", "COM5"}));
    const QAbstractItemModel *model = w.ui()->ComboPort->model();
    for (int i = 0; i < 5; ++i)
        QCOMPARE(bool(model->flags(model->index(i, 0)) & Qt::ItemIsEnabled), i == 4);
    QCOMPARE(w.ui()->ComboPort->currentText(), QStringLiteral("COM5"));
    QVERIFY2(w.MonitorText().contains(
                 QStringLiteral("上次使用的串口 COM2 不在端口列表中或无法使用, 已选择 COM5")),
             qPrintable(w.MonitorText()));
    QVERIFY(boxes.boxes.isEmpty()); // a port was found
    // 打开 opens it.
    w.ui()->cmdOpenPort->click();
    QVERIFY(w.oComm()->PortOpen());
    QCOMPARE(w.oComm()->settings().PortNo, 5);
}

// The reason column selects how failedOpen() makes the open fail. It is empty for 43000 and 56000,
// where nothing is broken and the rate itself is refused.
void TestFrmMain::failedOpen_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<QString>("savedCode");
    QTest::addColumn<QString>("message");
    // Each says why, as the serial layer tells it.
    QTest::newRow("port gone") << "gone"
                               << "9600"
                               << "5"
                               << "串口不存在或已被拔出";
    QTest::newRow("no permission") << "permission"
                                   << "9600"
                                   << "5"
                                   << "没有权限打开串口 (请将用户加入 dialout 组)";
    QTest::newRow("configuration refused") << "ioctl"
                                           << "9600"
                                           << "5"
                                           << "串口打开失败!";
    QTest::newRow("held by another program") << "locked"
                                             << "9600"
                                             << "5"
                                             << "串口被占用";
    QTest::newRow("43000") << ""
                           << "43000"
                           << "8"
                           << "不支持该波特率!";
    QTest::newRow("56000") << ""
                           << "56000"
                           << "9"
                           << "不支持该波特率!";
}

// The window is built while both ports are in order, and the fault is set up afterwards. Otherwise
// loading could already mark COM2 as unusable, and the click would not reach the failing open.
void TestFrmMain::failedOpen()
{
    QFETCH(QString, reason);
    QFETCH(QString, rate);
    QFETCH(QString, savedCode);
    QFETCH(QString, message);

    Pty pty(Pty::Slave::Held);
    QVERIFY(pty.ok());
    FakeSerialLibrary fake;
    fake.openable = {1, 2};
    PosixSerialLibrary posix(PortMap({{1, pty.slave}, {2, pty.slave}}));
    // A lock held by another program needs a real device, so that row takes the POSIX library; the
    // other rows inject their error into the fake one.
    SerialLibrary &lib = reason == QLatin1String("locked") ? static_cast<SerialLibrary &>(posix)
                                                           : static_cast<SerialLibrary &>(fake);
    MessageRecorder boxes;
    FrmMain w(lib);
    w.ui()->ComboPort->setCurrentIndex(1);
    w.ui()->Combt->setCurrentIndex(w.ui()->Combt->findText(rate));
    QCOMPARE(w.ui()->Combt->currentText(), rate);

    int holder = -1;
    if (reason == QLatin1String("gone") || reason == QLatin1String("permission")) {
        fake.openable.remove(2);
        fake.openErrors[2] = reason == QLatin1String("gone")
                                 ? OpenError{OpenCause::Gone, ENOENT, {}}
                                 : OpenError{OpenCause::Permission, EACCES, {}};
    } else if (reason == QLatin1String("ioctl"))
        fake.failIoctl = SIO_FAIL;
    else if (reason == QLatin1String("locked")) {
        // flock() ties a lock to the open file description, not to the process. A second open() in
        // this same process therefore conflicts with the library's own, and the test can play the
        // other program.
        holder = ::open(pty.slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }

    w.ui()->cmdOpenPort->click();
    // The lock has to last through the click and ends here. close() does not change the variable,
    // so holder >= 0 still tells below that the message should name this process.
    if (holder >= 0)
        ::close(holder);

    QVERIFY(!w.oComm()->PortOpen());
    QCOMPARE(portControls(w), kClosedState);
    // Told once the click's handler has returned.
    QVERIFY(boxes.boxes.isEmpty());
    // The box is shown from the event loop. The check before this one proves that it was not there
    // when the click returned, and this one runs the loop until it is.
    QTRY_COMPARE(boxes.boxes.size(), 1);
    // Of which port, with its device when the library knows one; the flock names its holder,
    // this process.
    QCOMPARE(boxes.boxes[0].text,
             reason == QLatin1String("locked")
                 ? QStringLiteral("COM2 (%1): %2").arg(pty.slave, message) +
                       (holder >= 0 ? QStringLiteral(": tst_frmmain (PID %1)").arg(::getpid())
                                    : QString())
                 : QStringLiteral("COM2: ") + message);
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("警告"));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
    // The choices are saved all the same.
    QCOMPARE(saved("ComPort"), QStringLiteral("1"));
    // The settings hold the refused choice too, code 8 for 43000 for example, so the next start
    // shows what the user picked last.
    QCOMPARE(saved("Baudrate"), savedCode);
}

// The console (a stand-in for it here) opens only when the user says Yes to the question,
// whose default and escape are No; the scan does not ask, and leaves it alone.
void TestFrmMain::portInUseAsksFirst_data()
{
    // The answer travels as a plain int and is turned back into a button in the test. Both rows
    // share all the checks but the one for whether the port opened.
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("opened");
    QTest::newRow("No") << int(QMessageBox::No) << false;
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
}

void TestFrmMain::portInUseAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, opened);
    Pty pty(Pty::Slave::Held);
    QVERIFY(pty.ok());
    TtySources sources;
    // Naming the pseudo-terminal as a console is all that makes it one for the library; no real
    // console is touched.
    sources.consoles = QStringList{pty.slave};
    QTemporaryDir lockDir;
    PosixSerialLibrary lib(PortMap({{1, pty.slave}}), lockDir.path(), TtyUsers(sources));
    MessageRecorder boxes;
    // The recorder gives this answer to the question, so it has to be set before the click.
    boxes.answer = QMessageBox::StandardButton(answer);
    FrmMain w(lib);
    w.ui()->ComboPort->setCurrentIndex(0);
    QVERIFY(w.ui()->ComboPort->itemData(0, Qt::ToolTipRole).toString().contains(u"系统控制台"));
    w.ui()->cmdOpenPort->click();
    // Checked without waiting, unlike the message of a failed open: the click needs the answer
    // before it can go on, so the question is asked inside the handler.
    QCOMPARE(boxes.boxes.size(), 1);
    const MessageBoxRequest &q = boxes.boxes[0];
    QVERIFY2(q.text.contains(pty.slave) && q.text.contains(u"系统控制台"), qPrintable(q.text));
    QCOMPARE(q.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(q.defaultButton, QMessageBox::No);
    QCOMPARE(q.escapeButton, QMessageBox::No);
    QCOMPARE(w.oComm()->PortOpen(), opened);
    // After No this button is disabled and click() does nothing; after Yes it closes the port, so
    // the trial below starts from a closed port in both rows.
    w.ui()->cmdClosePort->click();

    // The allowance was for that open only: the scan's trial is refused with the reason.
    boxes.boxes.clear();
    // Calling the port object directly passes by the click handler that asks. It has to refuse by
    // itself, give the cause and show no box.
    QCOMPARE(w.oComm()->OpenComm(1, 9600, 0, 0), cComm::Failed);
    QCOMPARE(w.oComm()->LastOpenError().cause, OpenCause::Console);
    QVERIFY(boxes.boxes.isEmpty());
    // Holds for both rows: even after a Yes, opening and closing the port send no bytes to the
    // console.
    QCOMPARE(pty.read(1, 50), QByteArray()); // nothing written to it
}

// Nothing is chosen by hand: with no saved port, loading has picked the only one, COM4, at
// position 0.
void TestFrmMain::portLost()
{
    FakeSerialLibrary lib;
    lib.openable = {4};
    MessageRecorder boxes;
    FrmMain w(lib);
    w.ui()->cmdOpenPort->click();
    QVERIFY(w.oComm()->PortOpen());

    // The next read reports a hang-up. The timer is fired by hand, so the test neither waits for
    // its 50 ms interval nor depends on the load of the machine.
    lib.readResults.push_back(SIO_HANGUP);
    w.timerPCComm()->fire();
    QVERIFY(!w.oComm()->PortOpen());
    QCOMPARE(portControls(w), kClosedState);
    QTRY_COMPARE(boxes.texts(), QStringList{QStringLiteral("串口已断开!")});
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("警告"));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);

    // Later ticks of the closed port report nothing more.
    w.timerPCComm()->fire();
    w.timerPCComm()->fire();
    // Gives a second message, if the ticks had queued one, the chance to appear; without this the
    // count of 1 would prove nothing.
    QCoreApplication::processEvents();
    QCOMPARE(boxes.boxes.size(), 1);

    // And the port can be opened again.
    w.ui()->cmdOpenPort->click();
    QVERIFY(w.oComm()->PortOpen());
}

// The library's own set of open ports is checked, not only the window's view of it, since the port
// has to be released for other programs.
void TestFrmMain::unloadClosesPort()
{
    FakeSerialLibrary lib;
    lib.openable = {1};
    MessageRecorder boxes;
    FrmMain w(lib);
    w.ui()->cmdOpenPort->click();
    QVERIFY(lib.isOpen.contains(1));
    w.close();
    QVERIFY(!lib.isOpen.contains(1));
    // After close() the window object lives on but its port object is gone, so oComm() is null;
    // code that can run after closing has to check it first.
    QVERIFY(!w.oComm());
}

// The numbers are positions in the list that formProperties() spells out: 8 is "43000" and 5 is
// "9600". The other rows, its neighbour 56000 and the empty choice among them, show that nothing
// else is moved.
void TestFrmMain::btGuard_data()
{
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("stays");
    QTest::newRow("43000 becomes 9600") << 8 << 5;
    QTest::newRow("不支持 (0)") << 0 << 0;
    QTest::newRow("不支持 (1)") << 1 << 1;
    QTest::newRow("56000") << 9 << 9;
    QTest::newRow("115200") << 11 << 11;
    QTest::newRow("no choice") << -1 << -1;
}

void TestFrmMain::btGuard()
{
    QFETCH(int, chosen);
    QFETCH(int, stays);
    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);
    // A combo box signals only a change of its index. Starting from 3, which no row chooses, makes
    // each row a real change, the one for -1 included.
    w.ui()->bt->setCurrentIndex(3);
    w.ui()->bt->setCurrentIndex(chosen); // as the reply decoder does
    QCOMPARE(w.ui()->bt->currentIndex(), stays);
    // The PC-side list has no guard.
    w.ui()->Combt->setCurrentIndex(w.ui()->Combt->findText(QStringLiteral("43000")));
    QCOMPARE(w.ui()->Combt->currentText(), QStringLiteral("43000"));
}

// "38400" is at position 7, so one step down lands on 8, "43000", and the guard moves the choice
// to "9600". This shows that it acts on the user's keys as well as on choices made by code.
void TestFrmMain::btGuardByKeyboard()
{
    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);
    w.ui()->bt->setCurrentIndex(w.ui()->bt->findText(QStringLiteral("38400")));
    QTest::keyClick(w.ui()->bt, Qt::Key_Down); // the user steps onto "43000"
    QCOMPARE(w.ui()->bt->currentText(), QStringLiteral("9600"));
}

void TestFrmMain::monitor()
{
    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);
    // Loading has written the notice about 43000, so the monitor of a new window is not empty; the
    // expected lists in the other tests begin with this line.
    QCOMPARE(monitorLines(w), QStringList({"本软件不支持43000波特率", ""}));

    w.AppendMonitor(QStringLiteral("收到: \r\n    01 03"));
    QCOMPARE(monitorLines(w), QStringList({"本软件不支持43000波特率", "收到: ", "    01 03", ""}));

    w.ui()->Command23->click();
    // Clearing leaves a single space, not an empty text. The next entry is added right after it,
    // which is why the line below begins with a blank.
    QCOMPARE(w.MonitorText(), QStringLiteral(" "));
    w.AppendMonitor(QStringLiteral("检测完成!"));
    QCOMPARE(monitorLines(w), QStringList({" 检测完成!", ""}));

    // Many lines later the newest is in view and the caret is at the end.
    w.show();
    for (int i = 0; i < 300; ++i)
        w.AppendMonitor(QStringLiteral("line %1").arg(i));
    QCoreApplication::processEvents();
    QScrollBar *bar = w.ui()->txtMonitor->verticalScrollBar();
    // The text has to be taller than the view. With a maximum of 0 the next check would hold
    // without any scrolling.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(w.ui()->txtMonitor->textCursor().atEnd());
    // One line was left after clearing, 300 were added, and the last line break gives an empty
    // string at the end: 1 + 300 + 1 = 302.
    QCOMPARE(monitorLines(w).size(), 302);
}

// The keypad's Enter comes with KeypadModifier set, so a handler that accepts only keys without
// modifiers would miss it, while Ctrl with Return has to be turned down.
void TestFrmMain::keyPressesFocusedButton_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("pressed");
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers() << true;
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << true;
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers() << true;
    QTest::newRow("Ctrl+Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier)
                                 << false;
    QTest::newRow("Escape") << Qt::Key_Escape << Qt::KeyboardModifiers() << false;
}

void TestFrmMain::keyPressesFocusedButton()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, pressed);
    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);
    w.show();
    const QString before = w.MonitorText();
    // Command23 clears the monitor, so a press shows in the text: " " when it was pressed, the
    // text from before when it was not.
    w.ui()->Command23->setFocus();
    QTest::keyClick(w.ui()->Command23, key, modifiers); // "CLR"
    QCOMPARE(w.MonitorText(), pressed ? QStringLiteral(" ") : before);

    // A held key's repeats press nothing more; Return in a text box presses no button.
    w.AppendMonitor(QStringLiteral("x"));
    // The added "x" makes the text differ from the cleared " ", so an unwanted press shows even in
    // the rows where the monitor was cleared above.
    const QString after = w.MonitorText();
    // The last argument marks the event as an auto-repeat. It is built by hand because keyClick()
    // sends a first press and not a repeat.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w.ui()->Command23, &repeat);
    w.ui()->Slaveaddr->setFocus();
    QTest::keyClick(w.ui()->Slaveaddr, Qt::Key_Return);
    QCOMPARE(w.MonitorText(), after);
}

// The refusal has to come before anything is written or logged: the library has received no bytes,
// and the monitor has no entry for a frame that was not sent. The box is there as soon as
// SendCommand() returns.
void TestFrmMain::sendCommandPortClosed()
{
    FakeSerialLibrary lib;
    lib.openable = {1};
    MessageRecorder boxes;
    FrmMain w(lib);
    const QString before = w.MonitorText();
    QCOMPARE(w.SendCommand(*BuildFrame(u"01 03 00 28 00 01")), SendResult::PortClosed);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("串口未打开!"));
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Information);
    QCOMPARE(boxes.boxes[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(lib.written.isEmpty());
    QCOMPARE(w.MonitorText(), before);
}

void TestFrmMain::sendCommandOnPty()
{
    Pty pty(Pty::Slave::Held);
    QVERIFY(pty.ok());
    PosixSerialLibrary lib(PortMap({{2, pty.slave}}));
    MessageRecorder boxes;
    FrmMain w(lib);
    w.ui()->Combt->setCurrentIndex(w.ui()->Combt->findText(QStringLiteral("9600")));
    w.ui()->cmdOpenPort->click();
    QVERIFY(w.oComm()->PortOpen());

    QCOMPARE(w.SendCommand(*BuildFrame(u"01 03 00 28 00 01")), SendResult::Sent);
    // BuildFrame() is given six bytes and eight arrive: it adds the two check bytes, here 04 02.
    // The monitor has to show the same eight.
    QCOMPARE(pty.read(8).toHex(' '), QByteArray("01 03 00 28 00 01 04 02"));
    QCOMPARE(monitorLines(w),
             QStringList({"本软件不支持43000波特率", "发送: ", "01 03 00 28 00 01 04 02", ""}));

    QCOMPARE(w.SendCommand(*BuildFrame(u"00 03 00 00 00 05")), SendResult::Sent);
    QCOMPARE(pty.read(8).toHex(' '), QByteArray("00 03 00 00 00 05 84 18"));
    QCOMPARE(monitorLines(w).mid(3), QStringList({"发送: ", "00 03 00 00 00 05 84 18", ""}));
    QVERIFY(boxes.boxes.isEmpty());
}

void TestFrmMain::layoutSpotCheck_data()
{
    // The geometry is in pixels and relative to the named parent: cmdOpenPort at (96, 39) in
    // Frame1, itself at (16, 56), stands at (112, 95) in the window. A control moved to another
    // frame therefore needs both its parent and its numbers changed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("bold");
    // twips / 15
    QTest::newRow("Label5") << "Label5"
                            << "frmMain" << QRect(15, 8, 656, 41) << 27.75 << true;
    QTest::newRow("Frame1") << "Frame1"
                            << "frmMain" << QRect(16, 56, 254, 73) << 9.0 << false;
    QTest::newRow("cmdOpenPort") << "cmdOpenPort"
                                 << "Frame1" << QRect(96, 39, 39, 23) << 9.0 << false;
    QTest::newRow("Command8") << "Command8"
                              << "Frame3" << QRect(81, 21, 89, 25) << 14.25 << false;
    QTest::newRow("CH1") << "CH1"
                         << "Frame3" << QRect(8, 21, 65, 25) << 14.25 << false;
    QTest::newRow("Analog_type1") << "Analog_type1"
                                  << "Frame4" << QRect(72, 25, 81, 22) << 10.5 << false;
    QTest::newRow("MAV") << "MAV"
                         << "frmMain" << QRect(456, 320, 209, 33) << 21.75 << false;
    QTest::newRow("txtMonitor") << "txtMonitor"
                                << "frmMain" << QRect(16, 568, 642, 107) << 9.0 << false;
    QTest::newRow("Frame6") << "Frame6"
                            << "frmMain" << QRect(712, 624, 225, 49) << 10.5 << false;
}

void TestFrmMain::layoutSpotCheck()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(double, points);
    QFETCH(bool, bold);

    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);
    auto *c = w.findChild<QWidget *>(name);
    // A control that was renamed or removed ends the row here, before its pointer is used.
    QVERIFY(c);
    QCOMPARE(c->parentWidget()->objectName(), parent);
    QCOMPARE(c->geometry(), geometry);
    QCOMPARE(c->font().pointSizeF(), points);
    QCOMPARE(c->font().bold(), bold);
    // "宋体" is not installed here: the Song-style stand-in draws every control, bold ones too.
    QCOMPARE(FormFontFamily(), QStringLiteral("Noto Serif CJK SC"));
    // font() gives back what was asked for, while QFontInfo tells which font the system matched to
    // it. The family and the weight are checked on both sides, so these checks need that font
    // installed.
    QCOMPARE(QFontInfo(c->font()).family(), QStringLiteral("Noto Serif CJK SC"));
    QCOMPARE(QFontInfo(c->font()).bold(), bold);
}

void TestFrmMain::formProperties()
{
    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);

    QCOMPARE(w.font().pointSizeF(), 14.25);
    // Equal minimum and maximum sizes are what keep the user from resizing the window, so the two
    // have to change together.
    QCOMPARE(w.minimumSize(), QSize(673, 689));
    QCOMPARE(w.maximumSize(), QSize(673, 689));
    QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    // The host comes from an address set by the build and goes into the title in capitals. An
    // address that cannot be parsed would give an empty host, which the next check catches before
    // the title is compared.
    const QString host = QUrl(QStringLiteral(HT08_MAKER_URL)).host().toUpper();
    QVERIFY(!host.isEmpty());
    QCOMPARE(w.windowTitle(), QStringLiteral("HT08 调试软件 %1 V1.1").arg(host));
    // The installed icon's PNGs, the window's own size among them.
    QVERIFY(w.windowIcon().availableSizes().contains(QSize(24, 24)));
    // One pixel of the picture is compared, since the list of sizes alone would not show that the
    // right icon was loaded.
    QCOMPARE(w.windowIcon().pixmap(24).toImage().pixelColor(12, 2), QColor(0x00, 0x54, 0xa6));

    // Lists in order, nothing chosen until Load sets the port lists.
    QCOMPARE(entries(w.ui()->bt),
             QStringList({"不支持", "不支持", "1200", "2400", "4800", "9600", "19200", "38400",
                          "43000", "56000", "57600", "115200"}));
    QCOMPARE(entries(w.ui()->Combt).first(), QStringLiteral("300"));
    QCOMPARE(entries(w.ui()->Analog_type1).size(), 9);
    // Index -1 means that the user or a reply has not chosen anything yet, which is different from
    // the first entry at 0.
    for (QComboBox *list : {w.ui()->bt, w.ui()->CHx, w.ui()->usart_stop, w.ui()->usart_PS})
        QCOMPARE(list->currentIndex(), -1);
    for (QComboBox *list :
         {w.ui()->Analog_type1, w.ui()->CV_EN, w.ui()->Sensor_EN, w.ui()->Array_type}) {
        QVERIFY(list->isEditable());
        QCOMPARE(list->currentIndex(), -1);
        // An editable list can show a text that is none of its entries. Here it is a prompt while
        // the index stays -1, so the index, not the text, tells whether something is chosen.
        QCOMPARE(list->currentText(), QStringLiteral("请选择"));
    }
    QVERIFY(!w.ui()->bt->isEditable());

    // Texts, alignment, tooltips, colours.
    QCOMPARE(w.ui()->Slaveaddr->text(), QStringLiteral("0"));
    QCOMPARE(w.ui()->Conversion_H->text(), QStringLiteral("1"));
    // The mask drops the vertical part of the flags, which would otherwise have to match too.
    QCOMPARE(w.ui()->CH1->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(w.ui()->MAV->text(), QStringLiteral("0"));
    QCOMPARE(w.ui()->Label5->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(w.ui()->Frame2->toolTip(), QStringLiteral("(-12.8-12.7)"));
    QCOMPARE(w.ui()->Command1->toolTip(), QStringLiteral("请先关闭串口"));
    const QColor highlight = w.palette().color(QPalette::Highlight);
    QCOMPARE(w.ui()->Frame14->palette().color(QPalette::WindowText), highlight);
    // The counterpart to the line above: the highlight colour belongs to Frame14 itself and has
    // not spread through the palette to the other frames.
    QVERIFY(w.ui()->Frame3->palette().color(QPalette::WindowText) != highlight);
}

// The form's fixed lists hold the entries the code works with, and its request buttons are
// the ones in the button list (Command1 starts the scan, Command23 clears the monitor).
void TestFrmMain::formMatchesLists()
{
    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);

    int lists = 0;
    for (const QComboBox *box : w.findChildren<QComboBox *>()) {
        if (box == w.ui()->ComboPort) // filled by Load with the ports found
            continue;
        // The names are equal on both sides and decide nothing; they are there so that a mismatch
        // says which list it is.
        QCOMPARE(std::pair(box->objectName(), entries(box)),
                 std::pair(box->objectName(), ListEntries(box->objectName())));
        ++lists;
    }
    // Had the search found no list, the loop would have checked nothing and passed.
    QVERIFY(lists > 0);

    QStringList formButtons;
    for (const QPushButton *b : w.findChildren<QPushButton *>()) {
        if (b->objectName().startsWith(u"Command") && b != w.ui()->Command1 &&
            b != w.ui()->Command23)
            formButtons << b->objectName();
    }
    QStringList listed;
    for (Button b : AllButtons())
        listed << ButtonName(b);
    // The order in the form and in the list does not matter, so both are sorted. Comparing them
    // whole finds a button missing on either side, and one listed twice.
    formButtons.sort();
    listed.sort();
    QCOMPARE(formButtons, listed);
}

// Every read button of the register table is a button of the form, and every control a row
// fills is there as what its codec writes: a list for a choice, a text box for a text.
void TestFrmMain::formHasTheTablesControls()
{
    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);
    // Missing controls are gathered and reported together at the end, so one run shows all the
    // rows that do not fit the form.
    QStringList missing;
    for (const RegisterRow &row : kRegisterTable) {
        if (!w.findChild<QPushButton *>(QLatin1String(row.button)))
            missing << QLatin1String(row.button);
        for (const QString &box : BoxesOf(row)) {
            // The search goes by type as well as by name, so a text box where the row needs a list
            // counts as missing, not as found.
            const bool found = row.isList() ? w.findChild<QComboBox *>(box) != nullptr
                                            : w.findChild<QLineEdit *>(box) != nullptr;
            if (!found)
                missing << QStringLiteral("%1 (%2)").arg(box, QLatin1String(row.button));
        }
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
}

void TestFrmMain::focusOrder()
{
    FakeSerialLibrary lib;
    lib.openable = {1};
    MessageRecorder boxes;
    FrmMain w(lib);
    w.show();
    // The checks below ask whether the widgets are visible, so the window has to be on the screen
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.focusWidget(), w.ui()->txtMonitor);

    for (const char *name : {"Frame13", "Frame8", "Frame6", "Command1"})
        QVERIFY2(!w.findChild<QWidget *>(name)->isVisible(), name);

    // The widgets that Tab visits, in order, from the monitor round to the monitor.
    QStringList visited;
    // The focus chain is a ring, so the walk ends when it comes back to the monitor. The loop
    // tests its condition after the step, so the monitor is entered once, as the last name.
    QWidget *c = w.ui()->txtMonitor;
    do {
        c = c->nextInFocusChain();
        // Keeps what Tab can reach. The window itself, unnamed widgets and Qt's own inner parts,
        // named "qt_", are in the chain but are left out, as are disabled controls: with the port
        // closed, cmdClosePort is not visited.
        if (c != &w && (c->focusPolicy() & Qt::TabFocus) && c->isVisible() && c->isEnabled() &&
            !c->objectName().isEmpty() && !c->objectName().startsWith(QLatin1String("qt_")))
            visited << c->objectName();
    } while (c != w.ui()->txtMonitor);
    QCOMPARE(visited.mid(0, 8), QStringList({"Command21", "Command20", "Command6", "Command7",
                                             "fhGPRSaddr", "bt", "cmdOpenPort", "ComboPort"}));
    QCOMPARE(visited.last(), QStringLiteral("txtMonitor"));
    QCOMPARE(visited.at(visited.size() - 2), QStringLiteral("Command13"));
    // These controls are in the form and in the chain but are not shown, so Tab must pass over
    // them.
    for (const char *hidden : {"Command1", "Command45", "Sensor_EN", "Array_type", "NtcTemp"})
        QVERIFY2(!visited.contains(QLatin1String(hidden)), hidden);
}

// Whether a caption fits depends on the font, so the result holds for the one set in
// initTestCase(). A failure lists the clipped captions.
void TestFrmMain::captionsFit()
{
    FakeSerialLibrary lib;
    MessageRecorder boxes;
    FrmMain w(lib);
    const QStringList clipped = ClippedCaptions(w);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u", ")));
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// code that moc generates for a Q_OBJECT class declared in a .cpp file, and has to carry this
// file's name.
QTEST_MAIN(TestFrmMain)
#include "tst_frmmain.moc"

// Every request of the window against the simulator: what goes on the wire, and what the
// module's answer shows. One simulator and one window per test row.
#include "frmmain_requests.h"
#include "simwindow.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>
#include <cmath>

namespace {
// Text of a text box, or position of a list, by control name.
QVariant controlValue(FrmMain &w, const QString &name)
{
    // The text box is tried first, then the list. With neither, the invalid QVariant returned at
    // the end equals none of the expected values, so a misspelt control name fails the comparison.
    if (auto *box = w.findChild<QLineEdit *>(name))
        return box->text();
    if (auto *list = w.findChild<QComboBox *>(name))
        return list->currentIndex();
    return {};
}

// QFAIL records the failure and leaves this helper, not the test that called it. After an unknown
// name the caller goes on to its own next check.
void setControl(FrmMain &w, const QString &name, const QVariant &value)
{
    if (auto *box = w.findChild<QLineEdit *>(name))
        box->setText(value.toString());
    else if (auto *list = w.findChild<QComboBox *>(name))
        list->setCurrentIndex(value.toInt());
    else
        QFAIL(qPrintable(QStringLiteral("no control ") + name));
}

// Something the reply must replace: "x" in a text box, another position in a list.
void setSentinel(FrmMain &w, const QString &name, const QVariant &expected)
{
    // The type held by `expected` picks the kind of control: an int is a list position, anything
    // else is text. For position 0 the list goes to 1, and the last position wraps to 0. The list
    // must exist and have at least two entries: with one, (0 + 1) % 1 is 0 again and the sentinel
    // would equal the expected value.
    if (expected.typeId() == QMetaType::Int) {
        const int count = w.findChild<QComboBox *>(name)->count();
        setControl(w, name, (expected.toInt() + 1) % count);
    } else {
        setControl(w, name, QStringLiteral("x"));
    }
}

// A shown quantity near `value`: "30.2" for value 30 and tolerance 2.5.
bool near(const QString &text, double value, double tolerance)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::abs(v - value) <= tolerance;
}
} // namespace

// Qt Test runs the slots in the order declared and calls a slot's _data partner first to build its
// rows. The class has no fields: each test makes its own SimWindow on the stack, so registers,
// controls and recorded boxes start afresh and the rows can run alone or in any order.
class TestE2eRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void fixedReads_data();
    void fixedReads();
    void moduleLineSettings_data();
    void moduleLineSettings();
    void liveReads_data();
    void liveReads();
    void identifier();
    void rawReads_data();
    void rawReads();
    void setThenReadBack_data();
    void setThenReadBack();
    void badInputSendsNothing_data();
    void badInputSendsNothing();
    void restartThenReset();
};

// Runs once before the first test, so it is in effect before any SimWindow exists.
void TestE2eRequests::initTestCase()
{
    UseTemporaryConfigHome();
}

// The command texts are Modbus frames without the checksum: station, function, register and count,
// the last two as two bytes each, high byte first. For the registers kept per channel the address
// is a base plus the CHx position, which is one less than the channel number.
void TestE2eRequests::fixedReads_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("channel"); // CHx position, -1 none
    QTest::addColumn<QString>("slave");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("cleared"); // blanked or cleared by the click
    // The type stored here matters as well as the value: a string stands for a text box and an int
    // for a list position. setSentinel and the check after the click both branch on it.
    QTest::addColumn<QVariant>("expected");

    // The simulator's power-up registers: address 1, limits 100 and 0, calibration 0, types
    // 0~5V ±5V 1-5V 0~10V ±10V 2~10V 0~20mA 4~20mA, every input on, sensor PT100.
    QTest::newRow("station address") << "Command20" << -1 << "1"
                                     << "01 03 00 1E 00 01"
                                     << "fhGPRSaddr" << true << QVariant("1");
    // Station 0 goes out as the first byte, yet the module answers and reports its own address, 1.
    // The display must come from the register, not from the station asked.
    QTest::newRow("station address, broadcast") << "Command20" << -1 << "0"
                                                << "00 03 00 1E 00 01"
                                                << "fhGPRSaddr" << true << QVariant("1");
    // Upper limits start at register 003C, so CH3 at position 2 is read from 003E.
    QTest::newRow("upper limit CH3") << "Command51" << 2 << "1"
                                     << "01 03 00 3E 00 01"
                                     << "Conversion_H" << true << QVariant("100");
    // Lower limits start at 0050: position 7 gives 0057, the last of the eight.
    QTest::newRow("lower limit CH8") << "Command49" << 7 << "1"
                                     << "01 03 00 57 00 01"
                                     << "Conversion_L" << true << QVariant("0");
    QTest::newRow("calibration CH2") << "Command2" << 1 << "1"
                                     << "01 03 01 7D 00 01"
                                     << "just1" << true << QVariant("0");
    // Types start at 00C8. Here and for CH7 the expected list position happens to equal the
    // channel's position. That is no general rule: CH8's 4~20mA is position 8, as the raw reads
    // use it.
    QTest::newRow("analog type CH3") << "Command40" << 2 << "1"
                                     << "01 03 00 CA 00 01"
                                     << "Analog_type1" << false << QVariant(2);
    QTest::newRow("analog type CH7") << "Command40" << 6 << "1"
                                     << "01 03 00 CE 00 01"
                                     << "Analog_type1" << false << QVariant(6);
    QTest::newRow("analog input enable CH5") << "Command43" << 4 << "1"
                                             << "01 03 02 5C 00 01"
                                             << "CV_EN" << false << QVariant(1);
    // One register serves the whole module, so the request must work with no channel chosen.
    QTest::newRow("sensor type (hidden frame)") << "Command27" << -1 << "1"
                                                << "01 03 00 DC 00 01"
                                                << "Array_type" << false << QVariant(0);
    // The enable registers start at 0258 and are the same ones Command43 reads: 025F here is CH8,
    // 025C above is CH5.
    QTest::newRow("sensor input enable CH8 (hidden frame)") << "Command44" << 7 << "1"
                                                            << "01 03 02 5F 00 01"
                                                            << "Sensor_EN" << false << QVariant(1);
}

// Sets station, channel and sentinel, clicks, then compares the control at two moments: right
// after the click and after the reply.
void TestE2eRequests::fixedReads()
{
    QFETCH(QString, button);
    QFETCH(int, channel);
    QFETCH(QString, slave);
    QFETCH(QString, command);
    QFETCH(QString, control);
    QFETCH(bool, cleared);
    QFETCH(QVariant, expected);

    SimWindow env;
    E2E_CHECK(env.start({"--seed", "1"}));
    env.ui()->Slaveaddr->setText(slave);
    env.ui()->CHx->setCurrentIndex(channel);
    // In the rows with `cleared` false the click leaves the old choice standing, so the sentinel
    // alone shows that the reply wrote the control. An untouched list could already be at the
    // expected position.
    setSentinel(env.w(), control, expected);

    // Filled by a slot connected after the window was built. Qt calls slots in the order they were
    // connected, so this one sees what the earlier handlers did, still inside the click and before
    // the event loop can bring a reply.
    QVariant atClick;
    // What the click itself left in the display, before any reply.
    QMetaObject::Connection probe = connect(env.button(button), &QPushButton::clicked, this,
                                            [&] { atClick = controlValue(env.w(), control); });
    E2E_CHECK(env.request(button, command));
    // The slot refers to locals of this test, while its context object, the test class, outlives
    // them.
    disconnect(probe);
    // A blanked text box holds one space, not an empty string; a cleared list stands at -1.
    if (cleared)
        QCOMPARE(atClick, expected.typeId() == QMetaType::Int ? QVariant(-1) : QVariant(" "));
    QCOMPARE(controlValue(env.w(), control), expected);
    QVERIFY(env.boxes.boxes.isEmpty());
}

void TestE2eRequests::moduleLineSettings_data()
{
    QTest::addColumn<QStringList>("simArgs");
    QTest::addColumn<QString>("combt");
    QTest::addColumn<int>("stopBit"); // the PC side's StopBit position
    QTest::addColumn<QString>("bt");
    QTest::addColumn<int>("usart_stop");
    QTest::addColumn<int>("usart_PS");

    // With no arguments the simulator runs at 9600, no parity and one stop bit, the line the first
    // row opens.
    QTest::newRow("9600 8N1") << QStringList() << "9600" << 0 << "9600" << 0 << 0;
    // The module's lists count stop bits as 0 for 1, 1 for 1.5 and 2 for 2, and parity as 0 none,
    // 1 odd, 2 even. The PC's StopBit list has position 1 for both 1.5 and 2, which is why this
    // row and the next share it.
    QTest::newRow("19200 8O1.5") << QStringList(
                                        {"--baud", "19200", "--parity", "O", "--stop", "1.5"})
                                 << "19200" << 1 << "19200" << 1 << 1;
    QTest::newRow("115200 8E2") << QStringList({"--baud", "115200", "--parity", "E", "--stop", "2"})
                                << "115200" << 1 << "115200" << 2 << 2;
}

void TestE2eRequests::moduleLineSettings()
{
    QFETCH(QStringList, simArgs);
    QFETCH(QString, combt);
    QFETCH(int, stopBit);
    QFETCH(QString, bt);
    QFETCH(int, usart_stop);
    QFETCH(int, usart_PS);

    SimWindow env;
    // The PC side is opened with the rate and stop bits of the row's module, since the three reads
    // need a working line before they can report what it is.
    E2E_CHECK(env.start(simArgs, combt, stopBit));
    Ui::frmMain *ui = env.ui();
    // Each of the three lists is put at position 0 before its read, so in the rows that expect 1
    // or 2 the reply must have moved it.
    ui->bt->setCurrentIndex(0);
    E2E_CHECK(env.request("Command7", "01 03 00 1F 00 01"));
    QCOMPARE(ui->bt->currentText(), bt);
    ui->usart_stop->setCurrentIndex(0);
    E2E_CHECK(env.request("Command65", "01 03 00 22 00 01"));
    QCOMPARE(ui->usart_stop->currentIndex(), usart_stop);
    ui->usart_PS->setCurrentIndex(0);
    E2E_CHECK(env.request("Command57", "01 03 00 23 00 01"));
    QCOMPARE(ui->usart_PS->currentIndex(), usart_PS);
}

void TestE2eRequests::liveReads_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QStringList>("controls");
    QTest::addColumn<QStringList>("values"); // the value each control shows, or an exact text
    QTest::addColumn<double>("tolerance");

    // The simulated inputs sit at fixed places in their spans, drifting by 2 % of it; channel 8's
    // wire is broken. Scaled over the limits 0 .. 100 that gives these values.
    const QStringList all = {"30", "62", "35", "48", "27", "71", "44", "错误"};
    // Indexed by channel number less one. The button numbers climb for CH1 to CH4 and fall for CH5
    // to CH8, so they can't be computed from the channel.
    const char *buttons[] = {"Command8",  "Command9",  "Command10", "Command11",
                             "Command31", "Command30", "Command29", "Command28"};
    // Live values start at register 0028: k = 0 reads 0028 and k = 7 reads 002F. toUpper is needed
    // because arg() writes hex digits in lower case, and the commands are compared as text.
    for (int k = 0; k < 8; ++k) {
        const QString box = QStringLiteral("CH%1").arg(k + 1);
        QTest::newRow(qPrintable(box))
            << buttons[k] << QStringLiteral("01 03 00 %1 00 01").arg(0x28 + k, 2, 16).toUpper()
            << QStringList(box) << QStringList(all[k]) << 2.5;
    }
    // One request for eight registers fills the eight boxes, and must show the same values as the
    // single reads.
    QTest::newRow("all channels") << "Command12"
                                  << "01 03 00 28 00 08"
                                  << QStringList(
                                         {"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8"})
                                  << all << 2.5;
    QTest::newRow("module temperature (hidden frame)")
        << "Command25"
        << "01 03 00 20 00 01" << QStringList("NtcTemp") << QStringList("31.5") << 0.5;
}

// Takes the reply along with the display, so that the number shown is checked twice: roughly
// against the simulated input, and exactly against the register that was sent.
void TestE2eRequests::liveReads()
{
    QFETCH(QString, button);
    QFETCH(QString, command);
    QFETCH(QStringList, controls);
    QFETCH(QStringList, values);
    QFETCH(double, tolerance);

    SimWindow env;
    E2E_CHECK(env.start({"--seed", "1"}));
    // "x" is no number, so a box the reply missed fails both the exact and the near comparison.
    for (const QString &c : controls)
        setControl(env.w(), c, QStringLiteral("x"));
    QString reply;
    E2E_CHECK(env.request(button, command, &reply));
    // Ties the reply seen on the window's side to the last frame the simulator sent. The exact
    // check at the end relies on it being this reading.
    QCOMPARE(env.simFrames(u"TX").last(), reply);

    for (int i = 0; i < controls.size(); ++i) {
        const QString shown = controlValue(env.w(), controls[i]).toString();
        // The broken wire gives a word in place of a number, so it is compared as text and has no
        // tolerance.
        if (values[i] == u"错误")
            QCOMPARE(shown, values[i]);
        else
            QVERIFY2(near(shown, values[i].toDouble(), tolerance),
                     qPrintable(controls[i] + QStringLiteral(" shows ") + shown));
    }
    // A one-register reply: the shown number is the register's tenths.
    if (controls.size() == 1 && values[0] != u"错误")
        QCOMPARE(qRound(controlValue(env.w(), controls[0]).toDouble() * 10),
                 int(qint16(ReplyWord(reply))));
}

// Reads the identifier twice within one power-up and expects the same text both times.
void TestE2eRequests::identifier()
{
    SimWindow env;
    E2E_CHECK(env.start({"--seed", "1"}));
    QString reply;
    E2E_CHECK(env.request("Command58", "01 03 00 21 00 01", &reply));
    const QString id = env.ui()->random_ID->text();
    // The register is shown as a plain whole number, not in tenths as the live values are.
    QCOMPARE(id, QString::number(ReplyWord(reply)));
    // The identifier is drawn at power-up and stays until the next one.
    E2E_CHECK(env.request("Command58", "01 03 00 21 00 01", &reply));
    QCOMPARE(env.ui()->random_ID->text(), id);
}

// Three ways to read the same input: function 03 from register 0000, function 04 from register
// 0000, and function 03 from register 0190, each plus the channel's position. CH7 is thus 0006 or
// 0196. The rows differ in how the count is turned into the caption in MAV.
void TestE2eRequests::rawReads_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("range"); // Analog_type1 position when the reply comes, -1 none
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("box");
    QTest::addColumn<double>("value"); // NaN: the caption is `caption` exactly
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QString>("caption"); // the unit, or the whole caption
    QTest::addColumn<int>("decimals");
    // NaN can't be a reading, so it marks the rows with a fixed caption. It must be tested with
    // isnan, as NaN is not equal even to itself.
    const double exact = std::nan("");

    // Inputs: CH1 1.5 V of 0~5V, CH2 1.2 V of ±5V, CH3 2.4 V of 1-5V, CH7 8.8 mA of 0~20mA, all
    // ± 2 % of the span; CH8 4~20mA with a broken wire.
    QTest::newRow("protocol 1, CH1 0~5V") << 0 << 0 << "Command47"
                                          << "01 03 00 00 00 01"
                                          << "CH_data16Bit" << 1.5 << 0.11 << "V" << 3;
    QTest::newRow("protocol 2, CH1 0~5V") << 0 << 0 << "Command46"
                                          << "01 04 00 00 00 01"
                                          << "CH_data16BitX2" << 1.5 << 0.11 << "V" << 3;
    // The one numeric row with four decimals; ZAVBUS shows its other ranges with three.
    QTest::newRow("ZAVBUS, CH1 0~5V") << 0 << 0 << "Command52"
                                      << "01 03 01 90 00 01"
                                      << "CH_data16BitZV" << 1.5 << 0.11 << "V" << 4;
    QTest::newRow("protocol 1, CH2 ±5V") << 1 << 1 << "Command47"
                                         << "01 03 00 01 00 01"
                                         << "CH_data16Bit" << 1.2 << 0.21 << "V" << 3;
    QTest::newRow("protocol 2, CH2 ±5V") << 1 << 1 << "Command46"
                                         << "01 04 00 01 00 01"
                                         << "CH_data16BitX2" << 1.2 << 0.21 << "V" << 3;
    QTest::newRow("ZAVBUS, CH2 ±5V") << 1 << 1 << "Command52"
                                     << "01 03 01 91 00 01"
                                     << "CH_data16BitZV" << 1.2 << 0.21 << "V" << 3;
    QTest::newRow("protocol 2, CH3 1-5V") << 2 << 2 << "Command46"
                                          << "01 04 00 02 00 01"
                                          << "CH_data16BitX2" << 2.4 << 0.09 << "V" << 3;
    QTest::newRow("protocol 1, CH7 0~20mA") << 6 << 6 << "Command47"
                                            << "01 03 00 06 00 01"
                                            << "CH_data16Bit" << 8.8 << 0.41 << "mA" << 3;
    QTest::newRow("ZAVBUS, CH7 0~20mA") << 6 << 6 << "Command52"
                                        << "01 03 01 96 00 01"
                                        << "CH_data16BitZV" << 8.8 << 0.41 << "mA" << 3;
    // An open 4~20mA input reads as the bottom of its range here, while the ZAVBUS row below names
    // the open circuit (开路). The two captions differ on purpose for the same wire.
    QTest::newRow("protocol 1, CH8 4~20mA open")
        << 7 << 8 << "Command47"
        << "01 03 00 07 00 01"
        << "CH_data16Bit" << exact << 0.0 << "4.000mA" << 0;
    QTest::newRow("ZAVBUS, CH8 4~20mA open") << 7 << 8 << "Command52"
                                             << "01 03 01 97 00 01"
                                             << "CH_data16BitZV" << exact << 0.0 << "开路" << 0;
    // With no type chosen the count can still be shown, but not converted: the caption is dashes
    // and the test expects a message box as well.
    QTest::newRow("protocol 1, no range chosen") << 0 << -1 << "Command47"
                                                 << "01 03 00 00 00 01"
                                                 << "CH_data16Bit" << exact << 0.0 << "---" << 0;
}

void TestE2eRequests::rawReads()
{
    QFETCH(int, channel);
    QFETCH(int, range);
    QFETCH(QString, button);
    QFETCH(QString, command);
    QFETCH(QString, box);
    QFETCH(double, value);
    QFETCH(double, tolerance);
    QFETCH(QString, caption);
    QFETCH(int, decimals);

    SimWindow env;
    E2E_CHECK(env.start({"--seed", "1"}));
    Ui::frmMain *ui = env.ui();
    ui->CHx->setCurrentIndex(channel);
    // Has to be set before the click, because the count is converted by the position this list has
    // when the reply comes, not by anything in the reply.
    ui->Analog_type1->setCurrentIndex(range);
    ui->MAV->setText(QStringLiteral("x"));
    QString reply;
    E2E_CHECK(env.request(button, command, &reply));

    // The count as the module sent it: signed in ZAVBUS but for 0~5V.
    const quint16 u = ReplyWord(reply);
    // The same word reads differently by protocol: FFFF is 65535 unsigned and -1 signed. Position
    // 0 is 0~5V, which has no negative side.
    const bool asSigned = button == u"Command52" && range != 0;
    QCOMPARE(env.w().findChild<QLineEdit *>(box)->text(),
             asSigned ? QString::number(qint16(u)) : QString::number(u));

    const QString shown = ui->MAV->text();
    if (std::isnan(value)) {
        QCOMPARE(shown, caption);
    } else {
        // For 3 decimals and "V" the pattern becomes ^(-?\d+\.\d{3})V$, which takes "1.503V" but
        // not "1.50V" or "1.503mA". The unit is escaped so that it matches literally.
        const QRegularExpression form(QStringLiteral(R"(^(-?\d+\.\d{%1})%2$)")
                                          .arg(decimals)
                                          .arg(QRegularExpression::escape(caption)));
        const auto m = form.match(shown);
        QVERIFY2(m.hasMatch(), qPrintable(shown));
        // The first group holds the number without its unit; near() would reject the whole
        // caption.
        QVERIFY2(near(m.captured(1), value, tolerance), qPrintable(shown));
    }
    // Compares the full list of boxes: one message when no type was chosen, none otherwise.
    QCOMPARE(env.boxes.texts(),
             range < 0 ? QStringList(QStringLiteral("请选读取输入类型\r\n")) : QStringList());
}

// Each row writes with function 06 and reads the same register back with function 03. The commands
// show how a control's value is coded: tenths for limits and calibration, a code for types, the
// position itself for the other lists.
void TestE2eRequests::setThenReadBack_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("setButton");
    QTest::addColumn<QString>("setCommand");
    QTest::addColumn<QString>("readButton");
    QTest::addColumn<QString>("readCommand");

    // 123.4 goes out in tenths: 1234 is 04D2.
    QTest::newRow("upper limit") << 2 << "Conversion_H" << QVariant("123.4") << "Command50"
                                 << "01 06 00 3E 04 D2"
                                 << "Command51"
                                 << "01 03 00 3E 00 01";
    // Negative values use two's complement: -3.2 is -32 tenths, sent as FFE0.
    QTest::newRow("lower limit") << 2 << "Conversion_L" << QVariant("-3.2") << "Command48"
                                 << "01 06 00 52 FF E0"
                                 << "Command49"
                                 << "01 03 00 52 00 01";
    QTest::newRow("calibration") << 1 << "just1" << QVariant("12.7") << "Command3"
                                 << "01 06 01 7D 00 7F"
                                 << "Command2"
                                 << "01 03 01 7D 00 01";
    // The register holds a type code, not the list position: position 7 is written as 41 hex, so
    // the read has to map the code back to 7. The sensor type below works the same way, with
    // position 2 as 10 hex.
    QTest::newRow("analog type") << 3 << "Analog_type1" << QVariant(7) << "Command41"
                                 << "01 06 00 CB 00 41"
                                 << "Command40"
                                 << "01 03 00 CB 00 01";
    QTest::newRow("analog input enable") << 4 << "CV_EN" << QVariant(0) << "Command42"
                                         << "01 06 02 5C 00 00"
                                         << "Command43"
                                         << "01 03 02 5C 00 01";
    QTest::newRow("sensor input enable (hidden frame)")
        << 5 << "Sensor_EN" << QVariant(0) << "Command45"
        << "01 06 02 5D 00 00"
        << "Command44"
        << "01 03 02 5D 00 01";
    QTest::newRow("sensor type (hidden frame)") << 0 << "Array_type" << QVariant(2) << "Command26"
                                                << "01 06 00 DC 00 10"
                                                << "Command27"
                                                << "01 03 00 DC 00 01";
    // From here on the rows change the module's own line settings or address. The read that
    // follows still uses the old line and station 1 and must be answered, so the module is
    // expected to go on as before after such a write.
    QTest::newRow("module stop bits") << -1 << "usart_stop" << QVariant(2) << "Command64"
                                      << "01 06 00 22 00 02"
                                      << "Command65"
                                      << "01 03 00 22 00 01";
    QTest::newRow("module parity") << -1 << "usart_PS" << QVariant(1) << "Command60"
                                   << "01 06 00 23 00 01"
                                   << "Command57"
                                   << "01 03 00 23 00 01";
    // Position 11 is sent unchanged, as 0B.
    QTest::newRow("module baud rate") << -1 << "bt" << QVariant(11) << "Command6"
                                      << "01 06 00 1F 00 0B"
                                      << "Command7"
                                      << "01 03 00 1F 00 01";
    // The address is a whole number, not tenths: 7 is sent as 0007.
    QTest::newRow("module station address") << -1 << "fhGPRSaddr" << QVariant("7") << "Command21"
                                            << "01 06 00 1E 00 07"
                                            << "Command20"
                                            << "01 03 00 1E 00 01";
}

void TestE2eRequests::setThenReadBack()
{
    QFETCH(int, channel);
    QFETCH(QString, control);
    QFETCH(QVariant, value);
    QFETCH(QString, setButton);
    QFETCH(QString, setCommand);
    QFETCH(QString, readButton);
    QFETCH(QString, readCommand);

    SimWindow env;
    E2E_CHECK(env.start({"--seed", "1"}));
    env.ui()->CHx->setCurrentIndex(channel);
    setControl(env.w(), control, value);
    QString echo;
    E2E_CHECK(env.request(setButton, setCommand, &echo));
    QCOMPARE(echo, WireFrame(setCommand)); // a write is answered by its echo
    // Back at 0 once the echo has been handled: the write must leave no request pending that the
    // read's reply could be taken for.
    QCOMPARE(env.w().requests()->CmdType(), 0);

    // The control still holds the value just written. Without replacing it, a read that did
    // nothing would pass.
    setSentinel(env.w(), control, value);
    E2E_CHECK(env.request(readButton, readCommand));
    QCOMPARE(controlValue(env.w(), control), value);
    QVERIFY(env.boxes.boxes.isEmpty());
}

// Values just outside what can be sent, text that is not wholly a number, and choices not made.
// The message for a missing choice differs by button, line ending included.
void TestE2eRequests::badInputSendsNothing_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");
    const QString bad = QStringLiteral("输入数值无效!");

    QTest::newRow("station 300") << "Command8"
                                 << "Slaveaddr" << QVariant("300") << bad;
    QTest::newRow("station -1") << "Command12"
                                << "Slaveaddr" << QVariant("-1") << bad;
    QTest::newRow("station 1a") << "Command20"
                                << "Slaveaddr" << QVariant("1a") << bad;
    // A single space is what a click on the address read leaves in this box until the reply comes,
    // so writing at that moment must be refused.
    QTest::newRow("module address left blank by a read") << "Command21"
                                                         << "fhGPRSaddr" << QVariant(" ") << bad;
    // The first value that no longer fits a 16-bit register, whose highest is 65535.
    QTest::newRow("module address 65536") << "Command21"
                                          << "fhGPRSaddr" << QVariant("65536") << bad;
    QTest::newRow("upper limit 12abc") << "Command50"
                                       << "Conversion_H" << QVariant("12abc") << bad;
    // In tenths this is -32769, one below the lowest signed 16-bit value. -3276.8 would still fit.
    QTest::newRow("lower limit -3276.9") << "Command48"
                                         << "Conversion_L" << QVariant("-3276.9") << bad;
    QTest::newRow("calibration empty") << "Command3"
                                       << "just1" << QVariant("") << bad;
    QTest::newRow("no channel") << "Command51"
                                << "CHx" << QVariant(-1) << "请先选择通道";
    QTest::newRow("no baud choice") << "Command6"
                                    << "bt" << QVariant(-1) << "请先选择\r\n";
}

void TestE2eRequests::badInputSendsNothing()
{
    QFETCH(QString, button);
    QFETCH(QString, control);
    QFETCH(QVariant, value);
    QFETCH(QString, message);

    SimWindow env;
    E2E_CHECK(env.start({"--seed", "1"}));
    // Channel and baud rate get valid choices first, and setControl then spoils the row's one
    // control. Otherwise a missing choice could raise a different message from the one expected.
    env.ui()->CHx->setCurrentIndex(0);
    env.ui()->bt->setCurrentIndex(5);
    setControl(env.w(), control, value);
    // A plain click instead of env.request, since there is no frame and no reply to wait for.
    env.button(button)->click();
    QCOMPARE(env.boxes.texts(), QStringList(message));
    QCOMPARE(env.boxes.boxes[0].icon, QMessageBox::NoIcon);
    QVERIFY(env.sentFrames().isEmpty());

    // The next good request is the first thing the module hears.
    env.ui()->Slaveaddr->setText(QStringLiteral("1"));
    // Works because the station was first put back to 1: the station rows left it at a value that
    // blocks requests.
    E2E_CHECK(env.request("Command20", "01 03 00 1E 00 01", nullptr, false));
    // Compares everything the simulator received, not just the last frame, so an earlier stray
    // frame would show here too.
    QCOMPARE(env.simFrames(u"RX"), QStringList(WireFrame("01 03 00 1E 00 01")));
}

// The module takes the reset only within 2 s of its power-up; the restart gives one.
void TestE2eRequests::restartThenReset()
{
    SimWindow env;
    E2E_CHECK(env.start({"--seed", "1"}));
    // Checked again after the echo: the answer to a restart must not be shown as a channel
    // reading.
    env.ui()->CH1->setText(QStringLiteral("x"));
    QString echo;
    E2E_CHECK(env.request("Command59", "01 06 00 25 55 AA", &echo));
    QCOMPARE(echo, WireFrame("01 06 00 25 55 AA"));
    QCOMPARE(env.ui()->CH1->text(), QStringLiteral("x"));

    // The echo shows that the command was accepted, not that the module is up again. The log entry
    // does, so the test polls for it before trying the reset.
    auto poweredUp = [&] { return env.simLog().filter(QStringLiteral("power-up")).size(); };
    QTRY_COMPARE_WITH_TIMEOUT(poweredUp(), 1, kLoadedWaitMs);
    // Starts when the log entry is seen, slightly after the module's own clock. Waiting until 2100
    // ms on this timer is therefore past the module's 2 s limit.
    QElapsedTimer sincePowerUp;
    sincePowerUp.start();

    E2E_CHECK(env.request("Command13", "01 06 01 09 AA 55", &echo));
    QCOMPARE(echo, WireFrame("01 06 01 09 AA 55"));
    QCOMPARE(env.boxes.texts(), QStringList(QStringLiteral("复位成功")));
    // Confirms that the reset was done inside the window. On a slow machine the time in the
    // message explains the failure.
    QVERIFY2(sincePowerUp.elapsed() < 2000, qPrintable(QString::number(sincePowerUp.elapsed())));

    // Too late now: the module refuses, and an exception is not a success.
    QTest::qWait(int(qMax<qint64>(0, 2100 - sincePowerUp.elapsed())));
    QString refusal;
    E2E_CHECK(env.request("Command13", "01 06 01 09 AA 55", &refusal));
    // A Modbus exception repeats the function code with its top bit set, so 06 comes back as 86,
    // followed by the exception code 03.
    QCOMPARE(refusal, WireFrame("01 86 03"));
    // The monitor text ends with a line break, so split() yields an empty last item. The last four
    // items are therefore three lines and that empty one.
    QCOMPARE(env.w().MonitorText().split(u'\n').mid(env.w().MonitorText().split(u'\n').size() - 4),
             QStringList({"接收: ", refusal, "异常应答: 功能码 86, 异常码 03", ""}));
    // The list still holds the box of the first reset. One entry means that the refusal added
    // none.
    QCOMPARE(env.boxes.texts(), QStringList(QStringLiteral("复位成功")));
}

// Makes the QApplication that the widgets need. The moc file is included below because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestE2eRequests)
#include "tst_e2e_requests.moc"

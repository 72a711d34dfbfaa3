/*
 * Checks what PlanRequest makes of a button and the contents of the window's controls: a command
 * kind, controls to blank or clear, and then a frame, a message in its place, or a question to go
 * with it. The tests start from one fully valid RequestInput and mostly change a single field by
 * name, so a different plan can be traced to that field. Expected frames are written as hex
 * without the CRC and completed by BuildFrame. The remaining tests walk the button, register and
 * field tables and confirm that the lookups lead back to the entry they started from.
 */
#include "fields.h"
#include "fieldtable.h"
#include "lists.h"
#include "module1.h"
#include "requests.h"

#include <QSet>
#include <QTest>

namespace {

// Station 1, CH3, and a valid value in every box and list.
RequestInput Station1Ch3()
{
    RequestInput in;
    in.Slaveaddr = QStringLiteral("1");
    // CHx is a position counted from 0, so 2 is CH3; -1 stands for no channel chosen.
    in.CHx = 2;
    in.fhGPRSaddr = QStringLiteral("300");
    // Limits and calibration are sent in tenths: 12.7 becomes 127 (0x7F), 12.5 becomes 125 (0x7D),
    // -0.5 becomes -5 (0xFFFB). The two limits differ so that mixing them up changes a frame.
    in.Conversion_H = QStringLiteral("12.7");
    in.Conversion_L = QStringLiteral("12.5");
    in.just1 = QStringLiteral("-0.5");
    // These three positions are sent as they are, 5 as 00 05, whereas the two type lists below are
    // converted to codes first.
    in.bt = 5;
    in.usart_stop = 2;
    in.usart_PS = 1;
    in.Array_type = 2;   // K, code 10
    in.Analog_type1 = 6; // 0~20mA, code 40
    // Command42 and Command45 write the same register for this channel, so the two choices differ
    // to keep their frames apart.
    in.CV_EN = 1;
    in.Sensor_EN = 0;
    return in;
}

// Sets one field of the input by its control name.
void Set(RequestInput &in, const QString &field, const QString &value)
{
    // The pointers and the names run in parallel: the same order and length in both, matching the
    // loop bound, or a value lands in the wrong field.
    QString *texts[] = {&in.Slaveaddr, &in.fhGPRSaddr, &in.Conversion_H, &in.Conversion_L,
                        &in.just1};
    const char *textNames[] = {"Slaveaddr", "fhGPRSaddr", "Conversion_H", "Conversion_L", "just1"};
    for (int i = 0; i < 5; ++i)
        if (field == QLatin1String(textNames[i])) {
            *texts[i] = value;
            return;
        }
    // The same pairing for the list positions, with its own bound of eight.
    int *lists[] = {&in.CHx,        &in.bt,           &in.usart_stop, &in.usart_PS,
                    &in.Array_type, &in.Analog_type1, &in.CV_EN,      &in.Sensor_EN};
    const char *listNames[] = {"CHx",        "bt",           "usart_stop", "usart_PS",
                               "Array_type", "Analog_type1", "CV_EN",      "Sensor_EN"};
    for (int i = 0; i < 8; ++i)
        if (field == QLatin1String(listNames[i])) {
            *lists[i] = value.toInt();
            return;
        }
    // QFAIL records the failure and returns from this helper only; the calling test carries on
    // with the input unchanged.
    QFAIL(qPrintable(QStringLiteral("unknown field ") + field));
}

QStringList Names(const char *list)
{
    // Skipping empty parts turns "" into an empty list. Otherwise it would be a list with one
    // empty name and would not equal a plan that blanks nothing.
    return QString::fromUtf8(list).split(u',', Qt::SkipEmptyParts);
}

} // namespace

// No state is kept between rows: the tests build their RequestInput afresh from Station1Ch3.
class TestRequests : public QObject
{
    Q_OBJECT
private slots:
    void everyButton_data();
    void everyButton();
    void failedChecks_data();
    void failedChecks();
    void inputs_data();
    void inputs();
    void buttonNames();
    void registerTable();
    void addressConfirmation_data();
    void addressConfirmation();
};

void TestRequests::everyButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("cmdType");
    QTest::addColumn<QStringList>("blanks");
    QTest::addColumn<QStringList>("clears");
    QTest::addColumn<bool>("mav");
    QTest::addColumn<QString>("command");

    // The last two parameters default to no list cleared and no caption, which fits the majority
    // of buttons.
    const auto row = [](const char *button, int cmd, const char *blanks, const char *command,
                        const char *clears = "", bool mav = false) {
        QTest::newRow(button) << QString::fromLatin1(button) << cmd << Names(blanks)
                              << Names(clears) << mav << QString::fromLatin1(command);
    };
    row("Command8", 2, "CH1", "01 03 00 28 00 01");
    row("Command9", 3, "CH2", "01 03 00 29 00 01");
    row("Command10", 4, "CH3", "01 03 00 2A 00 01");
    row("Command11", 5, "CH4", "01 03 00 2B 00 01");
    row("Command31", 11, "CH5", "01 03 00 2C 00 01");
    row("Command30", 12, "CH6", "01 03 00 2D 00 01");
    row("Command29", 13, "CH7", "01 03 00 2E 00 01");
    row("Command28", 14, "CH8", "01 03 00 2F 00 01");
    // One request for eight registers from 0x0028, so the eight channel texts are blanked
    // together.
    row("Command12", 6, "CH1,CH2,CH3,CH4,CH5,CH6,CH7,CH8", "01 03 00 28 00 08");
    row("Command20", 9, "fhGPRSaddr", "01 03 00 1E 00 01");
    // A list has its choice cleared where a text box is blanked, hence the name goes in the clears
    // column and blanks stays empty.
    row("Command7", 10, "", "01 03 00 1F 00 01", "bt");
    row("Command25", 8, "", "01 03 00 20 00 01");
    row("Command58", 15, "random_ID", "01 03 00 21 00 01");
    row("Command65", 50, "", "01 03 00 22 00 01", "usart_stop");
    row("Command57", 51, "", "01 03 00 23 00 01", "usart_PS");
    row("Command27", 20, "", "01 03 00 DC 00 01", "Array_type");

    row("Command51", 54, "Conversion_H", "01 03 00 3E 00 01");
    row("Command49", 55, "Conversion_L", "01 03 00 52 00 01");
    row("Command2", 31, "just1", "01 03 01 7E 00 01");
    row("Command40", 21, "", "01 03 00 CA 00 01", "Analog_type1");
    // This button and the next read the same register, 0x025A; what tells them apart is the kind,
    // 56 or 57, and the list that gets cleared.
    row("Command43", 56, "", "01 03 02 5A 00 01", "CV_EN");
    row("Command44", 57, "", "01 03 02 5A 00 01", "Sensor_EN");
    row("Command47", 60, "CH_data16Bit", "01 03 00 02 00 01", "", true);
    // The same register number as the row above but with function 04: input registers are numbered
    // apart from the holding registers that 03 reads.
    row("Command46", 61, "CH_data16BitX2", "01 04 00 02 00 01", "", true);
    row("Command52", 62, "CH_data16BitZV", "01 03 01 92 00 01", "", true);

    // From here on the buttons write with function 06. They neither blank nor clear a control,
    // since the values in the controls are what is sent.
    row("Command59", 0, "", "01 06 00 25 55 AA");
    // The one write here with a kind of its own, 7; the others report 0.
    row("Command13", 7, "", "01 06 01 09 AA 55");
    // The text 300 is sent whole, not in tenths: 0x012C.
    row("Command21", 0, "", "01 06 00 1E 01 2C");
    row("Command6", 0, "", "01 06 00 1F 00 05");
    row("Command64", 0, "", "01 06 00 22 00 02");
    row("Command60", 0, "", "01 06 00 23 00 01");
    // Position 2 of the sensor list is sent as its code 0x10, not as 2.
    row("Command26", 0, "", "01 06 00 DC 00 10");
    row("Command41", 0, "", "01 06 00 CA 00 40");
    row("Command42", 0, "", "01 06 02 5A 00 01");
    row("Command45", 0, "", "01 06 02 5A 00 00");
    row("Command50", 0, "", "01 06 00 3E 00 7F");
    row("Command48", 0, "", "01 06 00 52 00 7D");
    row("Command3", 0, "", "01 06 01 7E FF FB");
}

void TestRequests::everyButton()
{
    QFETCH(QString, button);
    QFETCH(int, cmdType);
    QFETCH(QStringList, blanks);
    QFETCH(QStringList, clears);
    QFETCH(bool, mav);
    QFETCH(QString, command);

    const auto b = ButtonFromName(button);
    QVERIFY(b);
    const RequestPlan plan = PlanRequest(*b, Station1Ch3());
    // The kind is optional because a plan may leave it untouched; with valid input these buttons
    // all set one.
    QCOMPARE(plan.cmdType, std::optional<int>(cmdType));
    QCOMPARE(plan.blankTexts, blanks);
    QCOMPARE(plan.clearChoices, clears);
    QCOMPARE(plan.mavCaption, mav ? std::optional<QString>(QStringLiteral("---")) : std::nullopt);
    QCOMPARE(plan.message, std::nullopt);
    // Compares the complete frames, CRC included.
    QCOMPARE(plan.frame, BuildFrame(command));
}

// A check that fails keeps what came before it in the handler and stops the rest.
void TestRequests::failedChecks_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    // A separate marker is needed because 0 is a real kind, the one the writes report.
    QTest::addColumn<int>("cmdType"); // -2: CmdType untouched
    QTest::addColumn<QStringList>("blanks");
    QTest::addColumn<bool>("mav");
    QTest::addColumn<QString>("message");

    const QString channel = QStringLiteral("请先选择通道");
    const QString choose = QStringLiteral("请先选择\r\n");
    const QString bad = QStringLiteral("输入数值无效!");
    const auto row = [](const char *name, const char *button, const char *field, const char *value,
                        int cmd, const char *blanks, bool mav, const QString &message) {
        QTest::newRow(name) << QString::fromLatin1(button) << QString::fromLatin1(field)
                            << QString::fromUtf8(value) << cmd << Names(blanks) << mav << message;
    };
    // The kind is set before the channel check and the blanking comes after it, so 55 is expected
    // with nothing blanked. The calibration read below blanks just1 before it checks the channel.
    row("lower limit read, no channel", "Command49", "CHx", "-1", 55, "", false, channel);
    row("upper limit read, no channel", "Command51", "CHx", "-1", 54, "", false, channel);
    row("calibration read, no channel", "Command2", "CHx", "-1", 31, "just1", false, channel);
    row("raw AD read, no channel", "Command47", "CHx", "-1", 60, "CH_data16Bit", true, channel);
    // This write checks its inputs before it sets the kind, so a refusal leaves the kind
    // untouched. The enable writes set 0 first and keep it when refused.
    row("analog type set, no channel", "Command41", "CHx", "-1", -2, "", false, channel);
    row("analog type set, no type", "Command41", "Analog_type1", "-1", -2, "", false, choose);
    row("enable set, no choice", "Command42", "CV_EN", "-1", 0, "", false, choose);
    row("sensor enable set, no channel", "Command45", "CHx", "-1", 0, "", false, channel);
    row("baud set, no choice", "Command6", "bt", "-1", -2, "", false, choose);
    // A position past the end is refused with the same message as no choice, so both ends of the
    // list are checked.
    row("baud set, past last entry", "Command6", "bt", "12", -2, "", false, choose);
    row("sensor type set, no choice", "Command26", "Array_type", "-1", -2, "", false, choose);
    row("limit set, no channel", "Command50", "CHx", "-1", 0, "", false, channel);
    row("limit set, bad value before channel", "Command50", "Conversion_H", "x", 0, "", false, bad);
    // The address read, Command20, blanks this box; writing before a reply has filled it again
    // must be refused, not sent as 0.
    row("station value left blank by a read", "Command21", "fhGPRSaddr", " ", 0, "", false, bad);
    // 300 does not fit the station byte. By the time this shows, the kind is set and CH1 is
    // blanked, and both stay in the plan.
    row("station address checked last", "Command8", "Slaveaddr", "300", 2, "CH1", false, bad);
    row("station address after all blanks", "Command52", "Slaveaddr", "abc", 62, "CH_data16BitZV",
        true, bad);
}

void TestRequests::failedChecks()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(int, cmdType);
    QFETCH(QStringList, blanks);
    QFETCH(bool, mav);
    QFETCH(QString, message);

    RequestInput in = Station1Ch3();
    Set(in, field, value);
    const RequestPlan plan = PlanRequest(*ButtonFromName(button), in);
    // Turns the marker -2 back into an empty optional.
    QCOMPARE(plan.cmdType, cmdType == -2 ? std::nullopt : std::optional<int>(cmdType));
    QCOMPARE(plan.blankTexts, blanks);
    QCOMPARE(plan.mavCaption.has_value(), mav);
    QCOMPARE(plan.message, std::optional<QString>(message));
    // A message and a frame exclude each other in these rows: once a check fails, nothing is to be
    // sent.
    QCOMPARE(plan.frame, std::nullopt);
}

// Inputs converted into the command: the text sent, or refused as invalid ("").
void TestRequests::inputs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("command");

    const auto row = [](const char *name, const char *button, const char *field, const char *text,
                        const char *command) {
        QTest::newRow(name) << QString::fromLatin1(button) << QString::fromLatin1(field)
                            << QString::fromUtf8(text) << QString::fromLatin1(command);
    };
    // Every value that fits the station byte is accepted, 0 to 255, which goes beyond the 247
    // station addresses of Modbus.
    row("station 0 (broadcast)", "Command8", "Slaveaddr", "0", "00 03 00 28 00 01");
    row("station 255", "Command8", "Slaveaddr", "255", "FF 03 00 28 00 01");
    row("station with spaces", "Command8", "Slaveaddr", " 7 ", "07 03 00 28 00 01");
    row("station 256", "Command8", "Slaveaddr", "256", "");
    row("station negative", "Command8", "Slaveaddr", "-1", "");
    // The station must be a whole number in plain digits: even 1.0 is refused, while surrounding
    // spaces are ignored.
    row("station fraction", "Command8", "Slaveaddr", "1.0", "");
    row("station 12abc", "Command8", "Slaveaddr", "12abc", "");
    row("station empty", "Command8", "Slaveaddr", "", "");

    row("module address 0", "Command21", "fhGPRSaddr", "0", "01 06 00 1E 00 00");
    // The module address is an unsigned 16-bit value, so 65535 is the last that fits, sent as FF
    // FF.
    row("module address 65535", "Command21", "fhGPRSaddr", "65535", "01 06 00 1E FF FF");
    row("module address 65536", "Command21", "fhGPRSaddr", "65536", "");
    row("module address 12abc", "Command21", "fhGPRSaddr", "12abc", "");

    row("limit 12.5", "Command48", "Conversion_L", "12.5", "01 06 00 52 00 7D");
    // -3.2 becomes -32, sent as 16-bit two's complement: 0x10000 - 32 = 0xFFE0.
    row("limit -3.2", "Command48", "Conversion_L", "-3.2", "01 06 00 52 FF E0");
    // 0.05 gives 0.5 tenths, halfway between 0 and 1, and rounding to even picks 0.
    row("limit 0.05 rounds to even", "Command48", "Conversion_L", "0.05", "01 06 00 52 00 00");
    row("limit 30", "Command48", "Conversion_L", "30", "01 06 00 52 01 2C");
    row("limit with spaces", "Command48", "Conversion_L", "  12.5 ", "01 06 00 52 00 7D");
    row("limit exponent", "Command48", "Conversion_L", "1e2", "01 06 00 52 03 E8");
    // 3276.7 is 32767 tenths, the largest signed 16-bit value; the bottom row reaches -32768 in
    // the same way.
    row("limit top", "Command48", "Conversion_L", "3276.7", "01 06 00 52 7F FF");
    row("limit bottom", "Command48", "Conversion_L", "-3276.8", "01 06 00 52 80 00");
    row("limit above top", "Command48", "Conversion_L", "3276.8", "");
    row("limit below bottom", "Command48", "Conversion_L", "-3276.9", "");
    // 32767.1 would round to 32767 and fit, yet it is refused: the range is checked before
    // rounding.
    row("limit rounding onto the top", "Command48", "Conversion_L", "3276.71", "");
    row("limit rounding onto the bottom", "Command48", "Conversion_L", "-3276.81", "");
    row("limit 12abc", "Command48", "Conversion_L", "12abc", "");
    row("limit comma", "Command48", "Conversion_L", "1,5", "");
    row("limit point alone", "Command48", "Conversion_L", ".", "");
    row("limit blank", "Command48", "Conversion_L", " ", "");
    row("limit inf", "Command48", "Conversion_L", "inf", "");
    row("calibration 12.7", "Command3", "just1", "12.7", "01 06 01 7E 00 7F");
    // The exponent itself is accepted, as in the 1e2 row, but 1e5 makes 1000000 tenths and is out
    // of range.
    row("upper limit 1e5", "Command50", "Conversion_H", "1e5", "");
    // The sensor type belongs to the module as a whole, so a missing channel does not stop this
    // write.
    row("sensor type ignores the channel", "Command26", "CHx", "-1", "01 06 00 DC 00 10");
}

void TestRequests::inputs()
{
    QFETCH(QString, button);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, command);

    RequestInput in = Station1Ch3();
    Set(in, field, text);
    const RequestPlan plan = PlanRequest(*ButtonFromName(button), in);
    // An empty command marks a refusal. The message is the same whichever rule the text broke.
    if (command.isEmpty()) {
        QCOMPARE(plan.message, std::optional<QString>(QStringLiteral("输入数值无效!")));
        QCOMPARE(plan.frame, std::nullopt);
    } else {
        QCOMPARE(plan.message, std::nullopt);
        QCOMPARE(plan.frame, BuildFrame(command));
    }
}

void TestRequests::buttonNames()
{
    QSet<QString> names;
    for (Button b : AllButtons()) {
        // Name and button must convert both ways, because the tables above pick buttons by name.
        QCOMPARE(ButtonFromName(ButtonName(b)), std::optional<Button>(b));
        names.insert(ButtonName(b));
    }
    // Two buttons sharing a name would leave the set smaller than the list of buttons.
    QCOMPARE(names.size(), AllButtons().size());
    QCOMPARE(ButtonFromName(u"Command1"), std::nullopt); // the scan is not a request
}

// Each row is told apart by its kind (CmdType); a row that fills a list names one the code
// knows. Each field is told apart by its key and read from a row of its own; a writable one has
// a register.
void TestRequests::registerTable()
{
    // Collects the kinds seen so far. RowOfKind can find the right row only while no two rows
    // share a kind.
    QSet<int> kinds;
    for (const RegisterRow &row : kRegisterTable) {
        const QString name = QLatin1String(row.button);
        QVERIFY2(!kinds.contains(row.kind), qPrintable(name));
        kinds << row.kind;
        // A row describes a read, so it must not carry a kind that belongs to the scan, a write or
        // the reset.
        QVERIFY2(row.kind != CmdKind::Scan && row.kind != CmdKind::Write &&
                     row.kind != CmdKind::ResetComm,
                 qPrintable(name));
        // ListSize is above 0 only for a list that is known and has entries, which catches a
        // misspelt name in the table.
        if (row.isList())
            QVERIFY2(ListSize(BoxOf(row)) > 0, qPrintable(name));
        // Compares addresses, not contents: the lookup has to return this very table row, which is
        // why the loop takes its rows by reference.
        QCOMPARE(RowOfButton(*ButtonFromName(name)), &row);
        QCOMPARE(RowOfKind(row.kind), &row);
    }
    QSet<QString> keys;
    QSet<int> fieldKinds;
    for (const FieldRow &f : kFieldTable) {
        // A channel field and a module field may share a key. The prefix keeps them apart here, as
        // the perChannel argument does in FieldOfKey.
        const QString key =
            (f.perChannel ? QStringLiteral("CH.") : QStringLiteral("module.")) + f.key;
        QVERIFY2(!keys.contains(key), qPrintable(key));
        keys << key;
        // A field without a row to read it from must say so with the kind Write.
        QVERIFY2(f.kind == CmdKind::Write || f.row(), qPrintable(key));
        QVERIFY2(!f.writable() || f.row(), qPrintable(key));
        if (f.row()) {
            // Fields without a row share the kind Write, so kinds are checked for duplicates only
            // where a row exists.
            QVERIFY2(!fieldKinds.contains(f.kind), qPrintable(key));
            fieldKinds << f.kind;
            // The field and its row must agree on whether a channel is involved, since both
            // describe the same register.
            QCOMPARE(f.row()->perChannel(), f.perChannel);
            QCOMPARE(FieldOfKind(f.kind), &f);
        }
        QCOMPARE(FieldOfKey(f.key, f.perChannel), &f);
    }
    // The rows are the reads; the other buttons write.
    for (Button b : AllButtons()) {
        const RequestPlan plan = PlanRequest(b, Station1Ch3());
        QVERIFY(plan.frame);
        // Byte 1 of a frame is the function, after the station. The test demands both directions:
        // a button with a row does not send function 06, and one without a row does.
        QCOMPARE(RowOfButton(b) != nullptr, std::uint8_t(plan.frame->at(1)) != kFnWriteSingle);
    }
}

void TestRequests::addressConfirmation_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("asks");
    // The question is due outside 1 to 247, the addresses a single Modbus station can have; the
    // rows sit on both sides of each limit.
    QTest::newRow("0, the broadcast address") << "0" << true;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("247") << "247" << false;
    QTest::newRow("248") << "248" << true;
    QTest::newRow("300") << "300" << true;
    QTest::newRow("65535") << "65535" << true;
}

void TestRequests::addressConfirmation()
{
    QFETCH(QString, value);
    QFETCH(bool, asks);
    RequestInput in = Station1Ch3();
    in.fhGPRSaddr = value;
    const RequestPlan plan = PlanRequest(Button::Command21, in);
    // The frame is there even when a question is asked, so the caller must put the question before
    // sending.
    QVERIFY(plan.frame); // sent on Yes
    QCOMPARE(plan.confirm.has_value(), asks);
    if (asks)
        QCOMPARE(*plan.confirm, UnreachableAddressQuestion(value.toInt()));
    // The question has to show the address typed.
    QVERIFY(UnreachableAddressQuestion(300).contains(u"300"));
    // No other button asks, whatever it writes.
    for (Button b : AllButtons())
        if (b != Button::Command21)
            QCOMPARE(PlanRequest(b, in).confirm, std::nullopt);
}

// As an appless test this runs without an application object, so nothing it calls may depend on
// one.
QTEST_APPLESS_MAIN(TestRequests)
#include "tst_requests.moc"

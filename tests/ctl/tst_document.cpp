// The documents ht08ctl writes from what it read: every key, its value and its order, and a
// warning for each key the module did not answer. Stored files and scripts rely on them.
#include "decode.h"
#include "document.h"
#include "fieldtable.h"
#include "module1.h"
#include "reading.h"
#include "registers.h"
#include "settings.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <cmath>

namespace {

// A module image: every register ht08ctl reads, with a few gaps and odd values.
RegisterImage Image()
{
    RegisterImage image;
    for (const RegisterBlock &b : ModuleBlocks())
        for (int i = 0; i < b.count; ++i) {
            const std::uint16_t reg = std::uint16_t(b.start + i);
            // Filler that tells registers and function codes apart: with Modbus function 3,
            // register 0x28 holds 3040, so a key read from a neighbouring register shows another
            // number.
            image.set(b.function, reg, std::uint16_t(b.function * 1000 + reg));
        }
    image.set(kFnReadHolding, kRegStationAddress, 7);
    image.set(kFnReadHolding, kRegBaudRate, 6);        // 19200
    image.set(kFnReadHolding, kRegStopBits, 2);        // 2.0
    image.set(kFnReadHolding, kRegParity, 5);          // no entry
    image.set(kFnReadHolding, kRegSensorType, 0x10);   // K
    image.set(kFnReadHolding, kRegModuleTemp, 0xF800); // error code
    for (int k = 0; k < kChannelCount; ++k) {
        image.set(kFnReadHolding, std::uint16_t(kRegPhysical + k), std::uint16_t(253 + k));
        image.set(kFnReadHolding, std::uint16_t(kRegAnalogType + k), k % 2 ? 0x42 : 0x2A);
        // Cycles 0, 1, 2; the 2 is neither on nor off, the case listSettingsAsTheWindowReadsThem()
        // expects as null.
        image.set(kFnReadHolding, std::uint16_t(kRegInputEnable + k), std::uint16_t(k % 3));
        image.set(kFnReadHolding, std::uint16_t(kRegUpperLimit + k), std::uint16_t(200 * k));
        // -5 as a signed word; read as unsigned it would be 65531.
        image.set(kFnReadHolding, std::uint16_t(kRegLowerLimit + k), std::uint16_t(0xFFFB));
        image.set(kFnReadHolding, std::uint16_t(kRegCalibration + k), std::uint16_t(k));
        // CH1 gets 0x7FFF, the largest positive signed word, and CH2 0x8000, so the sign bit
        // changes between two channels. This and the other overrides must follow the filler loop,
        // which would overwrite them.
        image.set(kFnReadHolding, std::uint16_t(kRegRawAdP1 + k), std::uint16_t(0x7FFF + k));
        image.set(kFnReadInput, std::uint16_t(kRegRawAdP2 + k), std::uint16_t(0x8000 + k));
        image.set(kFnReadHolding, std::uint16_t(kRegRawAdZavbus + k), std::uint16_t(0x7FF0));
    }
    image.set(kFnReadHolding, kRegPhysical + 1, 0xF800); // CH2: the module's error code
    return image;
}

// The image without the registers whose key a test leaves unanswered.
RegisterImage WithGaps()
{
    const RegisterImage full = Image();
    RegisterImage image;
    for (const RegisterBlock &b : ModuleBlocks())
        for (int i = 0; i < b.count; ++i) {
            const std::uint16_t reg = std::uint16_t(b.start + i);
            // The first two go by register number alone. The last also asks for the function code,
            // because holding and input registers are numbered separately and may share a number.
            const bool gap = reg == kRegRandomId || reg == kRegPhysical + 2 ||
                             (b.function == kFnReadInput && reg == kRegRawAdP2 + 3);
            // A gap is stored as a failed read with its reason. Dereferencing full.value() relies
            // on Image() having set every register of the same ModuleBlocks().
            if (gap)
                image.fail(b.function, reg, QStringLiteral("no reply"));
            else
                image.set(b.function, reg, *full.value(b.function, reg));
        }
    return image;
}

// A file that cannot be opened comes back empty, just like an empty file; document() rejects both
// before it compares.
QByteArray Golden(const char *name)
{
    QFile f(QStringLiteral(HT08_DOCUMENT_DATA "/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestDocument : public QObject
{
    Q_OBJECT
private slots:
    void document_data();
    void document();
    void listSettingsAsTheWindowReadsThem_data();
    void listSettingsAsTheWindowReadsThem();
    void scalarsAsQtWritesThem_data();
    void scalarsAsQtWritesThem();
};

void TestDocument::document_data()
{
    QTest::addColumn<bool>("gaps");
    QTest::addColumn<QString>("golden");
    QTest::newRow("every register answered") << false << "document-full.txt";
    QTest::newRow("id, CH3 value and CH4 raw protocol 2 not answered")
        << true << "document-gaps.txt";
}

// Joins the JSON, the warnings and the printed table into one text and compares it with a stored
// file, so a change in any of the three fails the row.
void TestDocument::document()
{
    QFETCH(bool, gaps);
    QFETCH(QString, golden);
    const RegisterImage image = gaps ? WithGaps() : Image();
    QStringList warnings;
    const QJsonObject doc = ModuleDocument(image, &warnings);
    const QByteArray got = JsonText(doc) + "--- warnings\n" + warnings.join(u'\n').toUtf8() +
                           "\n--- table\n" + ReadingTable(image, doc).toUtf8();
    // With this variable set, the row overwrites its golden file and returns before the
    // comparison, so it passes whatever the output is. Check the changed files, then run again
    // without it.
    if (qEnvironmentVariableIsSet("HT08_WRITE_GOLDEN")) {
        QFile f(QStringLiteral(HT08_DOCUMENT_DATA "/") + golden);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(got);
        return;
    }
    const QByteArray want = Golden(qPrintable(golden));
    QVERIFY(!want.isEmpty());
    QCOMPARE(QString::fromUtf8(got), QString::fromUtf8(want));
}

// Several words carry a stray high byte, since the setting is the low byte alone: 0x0200 must read
// as 1.0 (low byte 0), not as the 2.0 of code 2.
void TestDocument::listSettingsAsTheWindowReadsThem_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("word");
    QTest::addColumn<int>("choice"); // the window's list position; -1 none
    QTest::addColumn<QString>("json");
    QTest::newRow("baud 01 05: 9600") << int(CmdKind::BaudRate) << 0x0105 << 5 << "9600";
    QTest::newRow("baud 00 06: 19200") << int(CmdKind::BaudRate) << 0x0006 << 6 << "19200";
    QTest::newRow("stop bits 02 00: 1.0") << int(CmdKind::StopBits) << 0x0200 << 0 << "1.0";
    QTest::newRow("parity FF 02: EVEN") << int(CmdKind::Parity) << 0xFF02 << 2 << "EVEN";
    QTest::newRow("parity 01 05: no entry") << int(CmdKind::Parity) << 0x0105 << -1 << "null";
    QTest::newRow("sensor 01 10: K") << int(CmdKind::SensorType) << 0x0110 << 2 << "K";
    QTest::newRow("sensor 00 20: no code") << int(CmdKind::SensorType) << 0x0020 << -1 << "null";
    QTest::newRow("analog 80 42: 4~20mA") << int(CmdKind::AnalogType) << 0x8042 << 8 << "4~20mA";
    QTest::newRow("enable 01 01: on") << int(CmdKind::AnalogEnable) << 0x0101 << 1 << "true";
    QTest::newRow("enable 00 02: neither") << int(CmdKind::AnalogEnable) << 0x0002 << -1 << "null";
}

// A one-byte setting reads the same in ht08ctl's JSON as in the window's list.
void TestDocument::listSettingsAsTheWindowReadsThem()
{
    QFETCH(int, kind);
    QFETCH(int, word);
    QFETCH(int, choice);
    QFETCH(QString, json);
    // High byte first, as a one-register reply carries it: 0x0105 gives "01 03 02 01 05", and
    // BuildFrame() adds the CRC.
    const QString frame = QStringLiteral("01 03 02 %1 %2")
                              .arg(word >> 8, 2, 16, QLatin1Char('0'))
                              .arg(word & 0xFF, 2, 16, QLatin1Char('0'));
    const DecodeResult window = DecodeReply(CmdKind(kind), *BuildFrame(frame), -1);
    // An empty list means that the code has no entry, which the rows write as -1.
    QCOMPARE(window.choices.isEmpty() ? -1 : window.choices.first().second, choice);
    // The JSON side takes the same word without a frame. FieldOfKind() must know the kind of each
    // row, as its result is dereferenced.
    QCOMPARE(ValueText(FieldValue(*FieldOfKind(kind), std::uint16_t(word))), json);
}

QTEST_APPLESS_MAIN(TestDocument)
// The JSON writer's own scalars, byte for byte what QJsonDocument writes for them.
void TestDocument::scalarsAsQtWritesThem_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("null") << QJsonValue();
    QTest::newRow("true") << QJsonValue(true);
    QTest::newRow("0") << QJsonValue(0);
    QTest::newRow("-0.0") << QJsonValue(-0.0);
    QTest::newRow("-273") << QJsonValue(-273);
    QTest::newRow("25.5") << QJsonValue(25.5);
    QTest::newRow("0.1 + 0.2") << QJsonValue(0.1 + 0.2);
    // From 2^53 on, doubles no longer hold every integer. This row is that edge as a double, the
    // next one the integer just below it.
    QTest::newRow("2^53") << QJsonValue(9007199254740992.0);
    QTest::newRow("2^53 - 1") << QJsonValue(qint64(9007199254740991));
    QTest::newRow("1e20") << QJsonValue(1e20);
    QTest::newRow("NaN") << QJsonValue(std::nan(""));
    QTest::newRow("ASCII") << QJsonValue(QStringLiteral("COM1 /dev/ttyUSB0"));
    QTest::newRow("Chinese") << QJsonValue(QStringLiteral("王工 三号线"));
    QTest::newRow("quote and backslash") << QJsonValue(QStringLiteral("a\"b\\c"));
    QTest::newRow("control characters") << QJsonValue(QStringLiteral("\t\n\x01\x1f\x7f"));
    // Two UTF-16 units in a QString but one character in UTF-8. The next row is half of such a
    // pair, which has no valid UTF-8 form.
    QTest::newRow("outside the BMP") << QJsonValue(QStringLiteral("\U0001F600"));
    QTest::newRow("a lone surrogate") << QJsonValue(QString(QChar(0xD800)));
    QTest::newRow("byte-order mark") << QJsonValue(QStringLiteral("\uFEFFbaud"));
}

void TestDocument::scalarsAsQtWritesThem()
{
    QFETCH(QJsonValue, value);
    // QJsonDocument takes an array or an object at the top, so the scalar is wrapped in an array.
    const QByteArray qt = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Strips Qt's brackets and puts the scalar into JsonText()'s layout: "[true]" is cut to
    // "true", then expected on its own line, indented by four spaces, with a newline after the
    // closing bracket.
    QCOMPARE(JsonText(QJsonArray{value}), "[\n    " + qt.mid(1, qt.size() - 2) + "\n]\n");
}

#include "tst_document.moc"

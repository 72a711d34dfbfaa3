// The rate table: what each list, scan and settings file makes of it.
#include "lists.h"
#include "rates.h"

#include <QSet>
#include <QTest>

// Holds the table kKnownRates against the lists, scans and saved codes drawn from it. A change to
// a table row can therefore fail several of these tests at once.
class TestRates : public QObject
{
    Q_OBJECT
private slots:
    void rates_data();
    void rates();
    void codesUnique();
    void savedCodesKeepTheirRate();
    void scans();
    void lists();
};

// Each rate by its text: whether the PC side opens it, the module's code, and which scans try it.
void TestRates::rates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("pcSide");
    QTest::addColumn<int>("moduleCode");
    QTest::addColumn<bool>("windowScan");
    QTest::addColumn<bool>("ctlScan");
    const auto row = [](const char *text, bool pc, int module, bool window, bool ctl) {
        QTest::newRow(text) << QString::fromLatin1(text) << pc << module << window << ctl;
    };
    // 300 has no module code: the PC can open it, but the module cannot be set to it.
    row("300", true, kNoModuleCode, true, false);
    row("1200", true, 2, true, true);
    row("9600", true, 5, true, true);
    row("43000", false, 8, false, false);
    // The window's scan tries 56000 although pcSide is false, so the two flags have to be kept
    // separately.
    row("56000", false, 9, true, false);
    row("115200", true, 11, true, true);
}

void TestRates::rates()
{
    QFETCH(QString, text);
    QFETCH(bool, pcSide);
    QFETCH(int, moduleCode);
    QFETCH(bool, windowScan);
    QFETCH(bool, ctlScan);
    const KnownRate *r = FindRate(text.toInt());
    // FindRate returns a pointer, and a failed QVERIFY leaves the function before the pointer is
    // used.
    QVERIFY(r);
    QCOMPARE(r->pcSide(), pcSide);
    QCOMPARE(r->moduleCode, moduleCode);
    QCOMPARE(r->windowScan, windowScan);
    QCOMPARE(r->ctlScan, ctlScan);
    QVERIFY(ListEntries(u"Combt").contains(text));
    // The module code doubles as the position in the list "bt": code 5 must find 9600 there.
    if (moduleCode != kNoModuleCode)
        QCOMPARE(ListEntries(u"bt").value(moduleCode), text);
}

void TestRates::codesUnique()
{
    // One set per kind of number: a rate, saved code or module code already seen marks a
    // duplicate, reported by its rate.
    QSet<int> rates, saved, module;
    for (const KnownRate &r : kKnownRates) {
        QVERIFY2(!rates.contains(r.rate), qPrintable(QString::number(r.rate)));
        QVERIFY2(!saved.contains(r.savedCode), qPrintable(QString::number(r.rate)));
        rates << r.rate;
        saved << r.savedCode;
        // Rates without a module code share kNoModuleCode, which would otherwise count as a
        // duplicate.
        if (r.module()) {
            QVERIFY2(!module.contains(r.moduleCode), qPrintable(QString::number(r.rate)));
            module << r.moduleCode;
        }
        // ht08ctl reads the module at the rate it tries: it must be one both ends can set.
        if (r.ctlScan)
            QVERIFY2(r.pcSide() && r.module(), qPrintable(QString::number(r.rate)));
    }
}

// Settings files in use keep the list position the rate had: each code stays with its rate.
void TestRates::savedCodesKeepTheirRate()
{
    // The index is the saved code: code 8 means 43000. Inserting a rate in the middle would shift
    // the codes after it.
    const int kept[] = {300,   600,   1200,  2400,  4800,  9600,
                        19200, 38400, 43000, 56000, 57600, 115200};
    for (int code = 0; code < int(std::size(kept)); ++code) {
        // Goes from code to list position, checks the text found there, then goes back to the same
        // code. Position and code are thus free to differ.
        const auto pos = CombtPositionOfSavedCode(code);
        QVERIFY(pos);
        QCOMPARE(ListEntries(u"Combt").value(*pos), QString::number(kept[code]));
        QCOMPARE(SavedCodeOfCombtPosition(*pos), std::optional<int>(code));
    }
    QCOMPARE(CombtPositionOfSavedCode(-1), std::nullopt);
    QCOMPARE(CombtPositionOfSavedCode(int(kKnownRates.size()) + 100), std::nullopt);
    // Neither -1, the index of a combo box without a selection, nor the position just past the
    // last entry has a saved code.
    QCOMPARE(SavedCodeOfCombtPosition(-1), std::nullopt);
    QCOMPARE(SavedCodeOfCombtPosition(ListSize(u"Combt")), std::nullopt);
}

void TestRates::scans()
{
    // Rising order, with 43000 left out because its windowScan flag is off.
    QCOMPARE(WindowScanRates(),
             QList<int>({300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 56000, 57600, 115200}));
    // From the rate a reset leaves, upward first.
    QCOMPARE(CtlScanRates(), QList<int>({9600, 19200, 38400, 57600, 115200, 4800, 2400, 1200}));
    QCOMPARE(RateListText(CtlScanRates()),
             QStringLiteral("9600,19200,38400,57600,115200,4800,2400,1200"));
    // A rate needs both a module code and a PC side that opens it: 300 lacks the first, 43000 and
    // 56000 the second. What remains are the same eight rates as in CtlScanRates, in rising order.
    QCOMPARE(ModuleRatesPcCanSet(),
             QList<int>({1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200}));
}

void TestRates::lists()
{
    const QStringList combt = ListEntries(u"Combt");
    // One entry per table row, so a rate added to the table appears in this list as well.
    QCOMPARE(combt.size(), int(kKnownRates.size()));
    for (qsizetype i = 1; i < combt.size(); ++i)
        QVERIFY2(combt[i - 1].toInt() < combt[i].toInt(), qPrintable(combt[i])); // rising
    const QStringList bt = ListEntries(u"bt");
    // Entries are placed by module code. The first two positions hold "not supported" texts, which
    // puts 1200 at its code 2.
    QCOMPARE(bt.size(), ModuleCodeCount());
    QCOMPARE(bt.mid(0, 2), QStringList({QStringLiteral("不支持"), QStringLiteral("不支持")}));
    QCOMPARE(bt.value(kBtPos43000), QStringLiteral("43000"));
    QCOMPARE(bt.value(kBtPos9600), QStringLiteral("9600"));
}

QTEST_APPLESS_MAIN(TestRates)
#include "tst_rates.moc"

// An editable drop-down stands for the entry its text is, or for no choice.
#include "lists.h"

#include <QTest>

// Checks ChoiceOfShownText, which turns the text shown in a named list into its zero-based
// position, or -1 for no choice.
class TestListChoice : public QObject
{
    Q_OBJECT
private slots:
    void shownText_data();
    void shownText();
};

void TestListChoice::shownText_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("choice");

    // The comparison is exact: a trailing space or a different case makes the text no entry.
    // Position 0 is a real choice, so no choice has to be told by -1, not by zero.
    QTest::newRow("an entry") << "Analog_type1"
                              << "4~20mA" << 8;
    QTest::newRow("the first entry") << "Analog_type1"
                                     << "0~5V" << 0;
    QTest::newRow("typed, no entry") << "Analog_type1"
                                     << "1~5V" << -1;
    QTest::newRow("typed with a space") << "Analog_type1"
                                        << "4~20mA " << -1;
    QTest::newRow("other case") << "Analog_type1"
                                << "4~20MA" << -1;
    QTest::newRow("initial text") << "Analog_type1"
                                  << "请选择" << -1;
    QTest::newRow("empty") << "CV_EN"
                           << "" << -1;
    QTest::newRow("enable on") << "CV_EN"
                               << "开启" << 1;
    QTest::newRow("sensor type") << "Array_type"
                                 << "PT1000" << 1;
    // An unknown list name gives the same -1 as an unknown text, so the result does not tell the
    // two apart.
    QTest::newRow("unknown list") << "Nothing"
                                  << "K" << -1;
}

void TestListChoice::shownText()
{
    QFETCH(QString, list);
    QFETCH(QString, text);
    QFETCH(int, choice);
    // Both arguments matter, since a text is looked up in the named list alone.
    QCOMPARE(ChoiceOfShownText(list, text), choice);
}

QTEST_APPLESS_MAIN(TestListChoice)
#include "tst_listchoice.moc"

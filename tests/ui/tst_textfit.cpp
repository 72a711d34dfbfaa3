// Every text the tool writes into a control is drawn whole at the control's size.
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "textfit.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QtTest>
#include <memory>

class TestTextFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void widestTexts_data();
    void widestTexts();
    void everyListEntry();
    void ownFontBackForAShortText();
    void connectingCaptionFits();

private:
    std::unique_ptr<TempSettingsStore> m_store;
    FakeClock m_clock;
    std::unique_ptr<FakeSerialLibrary> m_lib;
    std::unique_ptr<FrmMain> m_w;
};

void TestTextFit::initTestCase()
{
    UseFormFont();
    m_store = std::make_unique<TempSettingsStore>();
}

void TestTextFit::init()
{
    m_lib = std::make_unique<FakeSerialLibrary>();
    m_lib->openable = {1, 12, 100};
    m_w = std::make_unique<FrmMain>(*m_lib, m_clock);
}

void TestTextFit::cleanup()
{
    m_w.reset();
    m_lib.reset();
}

void TestTextFit::widestTexts_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");

    // The widest texts the decoder writes: signed tenths of any register, the channel error
    // word, unsigned and signed counts.
    for (const char *box : {"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8", "NtcTemp"}) {
        QTest::addRow("%s -3276.8", box) << box << "-3276.8";
        QTest::addRow("%s -1000.1", box) << box << "-1000.1";
        QTest::addRow("%s 错误", box) << box << "错误";
    }
    for (const char *box : {"just1", "Conversion_H", "Conversion_L"})
        QTest::addRow("%s -3276.8", box) << box << "-3276.8";
    for (const char *box : {"fhGPRSaddr", "random_ID", "CH_data16Bit", "CH_data16BitX2"})
        QTest::addRow("%s 65535", box) << box << "65535";
    QTest::newRow("CH_data16BitZV -32768") << "CH_data16BitZV"
                                           << "-32768";
    // MAV: the longest captions of the three formats and the status words.
    for (const char *caption : {"-32.768mA", "-24.214V", "-20.000mA", "6.5535V", "开路", "---"})
        QTest::addRow("MAV %s", caption) << "MAV" << caption;
}

void TestTextFit::widestTexts()
{
    QFETCH(QString, control);
    QFETCH(QString, text);
    QWidget *w = m_w->findChild<QWidget *>(control);
    QVERIFY(w);
    if (auto *edit = qobject_cast<QLineEdit *>(w))
        edit->setText(text);
    else
        m_w->SetMavCaption(text);
    QCOMPARE(ShownText(w), text);
    QVERIFY2(ShownTextFits(w),
             qPrintable(
                 QStringLiteral("%1 pt, room %2 px").arg(w->font().pointSizeF()).arg(TextRoom(w))));
    QVERIFY(w->font().pointSizeF() >= kMinReadablePointSize);
}

void TestTextFit::everyListEntry()
{
    // The port list as Load fills it, with the longest port numbers.
    QCOMPARE(m_w->ui()->ComboPort->count(), 3);
    for (QComboBox *combo : m_w->findChildren<QComboBox *>()) {
        for (int i = 0; i < combo->count(); ++i) {
            combo->setCurrentIndex(i);
            QVERIFY2(ShownTextFits(combo),
                     qPrintable(combo->objectName() + u' ' + combo->currentText()));
            QVERIFY(combo->font().pointSizeF() >= kMinReadablePointSize);
        }
    }
    m_w->ui()->ComboPort->setCurrentIndex(2);
    QCOMPARE(m_w->ui()->ComboPort->currentText(), QStringLiteral("COM100"));
    QVERIFY(ShownTextFits(m_w->ui()->ComboPort));
}

void TestTextFit::ownFontBackForAShortText()
{
    QLineEdit *ch1 = m_w->ui()->CH1;
    const QFont own = ch1->font();
    ch1->setText(QStringLiteral("25.3"));
    QCOMPARE(ch1->font(), own);
    ch1->setText(QStringLiteral("-3276.8"));
    QVERIFY(ch1->font().pointSizeF() < own.pointSizeF()); // needed: the own font cuts it
    QVERIFY(ShownTextFits(ch1));
    // Only this box shrank.
    QCOMPARE(m_w->ui()->CH2->font(), own);
    ch1->setText(QStringLiteral("-0.5"));
    QCOMPARE(ch1->font(), own);
}

// While a serial device server is reached the open button says so, whole; its own caption and
// font come back when the connect ends.
void TestTextFit::connectingCaptionFits()
{
    m_lib->waits = {12};
    QPushButton *open = m_w->ui()->cmdOpenPort;
    const QString caption = open->text();
    const QFont own = open->font();
    m_w->ui()->ComboPort->setCurrentIndex(m_w->ui()->ComboPort->findText(QStringLiteral("COM12")));
    open->click();
    QCOMPARE(open->text(), QStringLiteral("连接中…"));
    QVERIFY2(ShownTextFits(open), qPrintable(QStringLiteral("%1 pt, room %2 px")
                                                 .arg(open->font().pointSizeF())
                                                 .arg(TextRoom(open))));
    QVERIFY(open->font().pointSizeF() >= kMinReadablePointSize);
    QTRY_COMPARE(open->text(), caption);
    QCOMPARE(open->font(), own);
}

QTEST_MAIN(TestTextFit)
#include "tst_textfit.moc"

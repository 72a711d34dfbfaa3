/*
 * Drives the splash window without real waiting: nearly every test builds its own FrmSplash, shows
 * it where activation matters, and fires Timer1 by hand, one call for each 100 ms interval. The
 * callback given to the window only counts in m_mainShown, so a test can tell when the main window
 * would have appeared. Fifteen ticks bring that callback and twenty close the splash, and the
 * click, link and activation tests each step in at a chosen tick between. Links opened through
 * QDesktopServices land in m_opened instead of a browser. init() resets this shared state and the
 * global SplashOn before each test.
 */
#include "formsupport.h"
#include "frmsplash.h"
#include "splashpicture.h"
#include "timer.h"
#include "ui_frmsplash.h"

#include <QDesktopServices>
#include <QFontInfo>
#include <QMouseEvent>
#include <QTranslator>
#include <QtTest>

class TestFrmSplash : public QObject
{
    Q_OBJECT
public slots:
    // Stands in for the desktop's browser.
    void openUrl(const QUrl &url) { m_opened << url; }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void form();
    void picture();
    void timeline();
    void clickOnPictureBeforeMainWindow();
    void clickBetweenMainWindowAndClose();
    void clicksOnStripDoNotClose();
    void linkOpensAddress();
    void activateAfterMainWindowStopsTimer();
    void linkColour();

private:
    // Calls the timer's handler directly, so fire(s, 15) stands for 15 x 100 ms = 1.5 s and takes
    // no such time.
    void fire(FrmSplash &s, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            s.Timer1->fire();
    }
    static void click(QWidget *w, const QPoint &pos)
    {
        QTest::mouseClick(w, Qt::LeftButton, {}, pos);
    }
    // Sends a move with no button held, as when hovering. pos is in w's own coordinates; a move
    // that w does not take goes on to its parent, which linkColour() relies on.
    static void move(QWidget *w, const QPoint &pos)
    {
        QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }

    int m_mainShown = 0;
    QList<QUrl> m_opened;
    // Kept from initTestCase() so that cleanup unregisters the same scheme.
    QString m_scheme;
};

void TestFrmSplash::initTestCase()
{
    UseFormFont();
    m_scheme = QUrl(FrmSplash::MakerUrl()).scheme();
    // Registered by scheme, so every URL that shares the maker address's scheme comes to openUrl()
    // while the tests run.
    QDesktopServices::setUrlHandler(m_scheme, this, "openUrl");
}

void TestFrmSplash::cleanupTestCase()
{
    // The handler points at this object, so it must not stay registered after the tests.
    QDesktopServices::unsetUrlHandler(m_scheme);
}

void TestFrmSplash::init()
{
    // timeline() leaves this false; without the reset its check at tick 14 would depend on which
    // tests ran before.
    SplashOn = true;
    m_mainShown = 0;
    m_opened.clear();
}

void TestFrmSplash::form()
{
    FrmSplash s([this] { ++m_mainShown; });
    QCOMPARE(s.size(), QSize(801, 712));
    QVERIFY(s.windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(s.windowType(), Qt::SplashScreen); // no task bar entry
    QCOMPARE(s.ui->Frame1->geometry(), QRect(0, 642, 802, 67));
    QCOMPARE(s.ui->Frame1->title(), QStringLiteral("版权信息"));
    QCOMPARE(s.ui->Label1->geometry(), QRect(9, 18, 484, 19));
    QCOMPARE(s.ui->Label1->text(),
             QStringLiteral("HT08 温度变送模块调试软件 " HT08_COMPANY_NAME " V1.0"));
    QCOMPARE(s.ui->labURL->text(), QStringLiteral(HT08_MAKER_URL));
    QCOMPARE(s.ui->labURL->pos(), QPoint(346, 36));
    QCOMPARE(s.ui->labURL->width(), s.ui->labURL->sizeHint().width()); // sized to its text
    QCOMPARE(s.ui->Label1->font().pointSizeF(), 9.0);
    QCOMPARE(QFontInfo(s.ui->Label1->font()).family(), QStringLiteral("Noto Serif CJK SC"));
    // The window is only built here, never shown, so nothing has started the timer yet.
    QVERIFY(!s.Timer1->isEnabled());
    QCOMPARE(s.Timer1->interval(), 100);
}

void TestFrmSplash::picture()
{
    // A closed splash gives its picture's pages back; a later one still shows it whole.
    for (int splash = 0; splash < 2; ++splash) {
        FrmSplash s([this] { ++m_mainShown; });
        // grab() paints the window without showing it. The result is converted before comparing
        // because images of different formats do not compare reliably.
        const QImage shown = s.grab(QRect(QPoint(0, 0), kSplashPictureSize)).toImage();
        QCOMPARE(shown.convertToFormat(kSplashPictureFormat), SplashPicture()); // as built
    }

    // In English the picture's words are English: the other picture of the build.
    const QImage chinese = SplashPicture();
    QTranslator english;
    QVERIFY(english.load(QStringLiteral(":/i18n/ht08_en.qm")));
    QVERIFY(QCoreApplication::installTranslator(&english));
    QVERIFY(SplashPictureTranslated());
    {
        // Built after the translator is installed, and destroyed by this block before the
        // translator is removed.
        FrmSplash s([this] { ++m_mainShown; });
        const QImage shown = s.grab(QRect(QPoint(0, 0), kSplashPictureSize)).toImage();
        QCOMPARE(shown.convertToFormat(kSplashPictureFormat), SplashPicture());
        QVERIFY(shown.convertToFormat(kSplashPictureFormat) != chinese);
    }
    QCoreApplication::removeTranslator(&english);
}

void TestFrmSplash::timeline()
{
    FrmSplash s([this] { ++m_mainShown; });
    s.show();
    QVERIFY(s.Timer1->isEnabled()); // the first activation starts it
    // 14 x 100 ms = 1.4 s, one tick short of the main window.
    fire(s, 14);
    QCOMPARE(m_mainShown, 0);
    QVERIFY(SplashOn);
    fire(s, 1); // 1.5 s
    QCOMPARE(m_mainShown, 1);
    QVERIFY(!SplashOn);
    QVERIFY(s.isVisible());
    // Ticks 16 to 19 leave the splash up over the main window; the 20th closes it.
    fire(s, 4);
    QVERIFY(s.isVisible());
    fire(s, 1); // 2.0 s
    QVERIFY(!s.isVisible());
    QVERIFY(!s.Timer1->isEnabled());
    // Closing puts the count back to 0, and the main window was not asked for a second time.
    QCOMPARE(s.SplashTicks, 0);
    QCOMPARE(m_mainShown, 1);
}

void TestFrmSplash::clickOnPictureBeforeMainWindow()
{
    FrmSplash s([this] { ++m_mainShown; });
    s.show();
    fire(s, 10);
    // y = 300 is well above the strip, which starts at y = 642, so the picture takes the click.
    click(&s, QPoint(400, 300));
    QVERIFY(!s.isVisible());
    QVERIFY(!s.Timer1->isEnabled());
    QCOMPARE(m_mainShown, 0);
}

void TestFrmSplash::clickBetweenMainWindowAndClose()
{
    FrmSplash s([this] { ++m_mainShown; });
    s.show();
    // Tick 17 lies between the main window at 15 and the close at 20.
    fire(s, 17);
    click(&s, QPoint(10, 10));
    QVERIFY(!s.isVisible());
    QCOMPARE(m_mainShown, 1);
}

void TestFrmSplash::clicksOnStripDoNotClose()
{
    FrmSplash s([this] { ++m_mainShown; });
    s.show();
    // Label1 ends before x = 493, so x = 700 is on the frame beside it.
    click(s.ui->Frame1, QPoint(700, 30));
    click(s.ui->Label1, QPoint(5, 5));
    QVERIFY(s.isVisible());
    QVERIFY(s.Timer1->isEnabled());
}

void TestFrmSplash::linkOpensAddress()
{
    FrmSplash s([this] { ++m_mainShown; });
    s.show();
    fire(s, 3);
    click(s.ui->labURL, QPoint(2, 2));
    QCOMPARE(m_opened, QList<QUrl>{QUrl(FrmSplash::MakerUrl())});
    QVERIFY(s.isVisible());
    QVERIFY(s.Timer1->isEnabled());
    // 3 + 12 = 15 ticks, so the link click neither reset nor paused the count.
    fire(s, 12); // the count went on
    QCOMPARE(m_mainShown, 1);
}

void TestFrmSplash::activateAfterMainWindowStopsTimer()
{
    FrmSplash s([this] { ++m_mainShown; });
    s.show();
    fire(s, 15);
    // The activation from show() started the timer; one that comes after tick 15 stops it, so the
    // close at tick 20 no longer happens.
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&s, &activate);
    QVERIFY(!s.Timer1->isEnabled()); // stays until its picture is clicked
    QVERIFY(s.isVisible());
}

void TestFrmSplash::linkColour()
{
    FrmSplash s([this] { ++m_mainShown; });
    s.show();
    // Reads the palette anew on each call, so every check sees the colour after the latest move.
    auto colour = [&] { return s.ui->labURL->palette().color(QPalette::WindowText); };
    QCOMPARE(colour(), QColor(Qt::black));
    move(s.ui->labURL, QPoint(3, 3));
    QCOMPARE(colour(), QColor(0, 0, 255));
    move(s.ui->Label1, QPoint(20, 5)); // reaches the frame, over Label1: no change
    QCOMPARE(colour(), QColor(0, 0, 255));
    move(&s, QPoint(300, 300)); // the picture: no change
    QCOMPARE(colour(), QColor(0, 0, 255));
    move(s.ui->Frame1, QPoint(700, 40)); // the frame's own area
    QCOMPARE(colour(), QColor(Qt::black));
}

QTEST_MAIN(TestFrmSplash)
#include "tst_frmsplash.moc"

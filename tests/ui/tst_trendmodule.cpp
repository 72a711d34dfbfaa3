// The trend window's module as the tool meets it: not mapped until the trend window is first
// opened, found beside the tool and in an installed or unpacked copy, and the window going on
// with a message naming the reason when it cannot be loaded. Links no plot, as the tool.
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "frmmain_watch.h"
#include "settings.h"
#include "stationtrends.h"
#include "trendmodule.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

namespace {
// The libraries only the trend window needs, as they are mapped into the process.
bool PlotLibrariesMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = maps.readAll();
    return text.contains("libQCustomPlotQt6") || text.contains("libQt6PrintSupport");
}

const QString kUnloadable = QStringLiteral("无法打开趋势图, 趋势图模块未能加载: ");
} // namespace

class TestTrendModule : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadedOnFirstOpen();
    void unloadable_data();
    void unloadable();
    void installedCopyFindsIt();

private:
    FrmMainWatch *watch() const { return m_w->watch(); }

    std::unique_ptr<TempSettingsStore> m_store;
    std::unique_ptr<MessageRecorder> m_boxes;
    FakeClock m_clock;
    std::unique_ptr<FakeSerialLibrary> m_lib;
    std::unique_ptr<FrmMain> m_w;
};

void TestTrendModule::initTestCase()
{
    UseFormFont();
    m_store = std::make_unique<TempSettingsStore>();
}

void TestTrendModule::init()
{
    userSettings()->clear();
    m_boxes = std::make_unique<MessageRecorder>();
    m_lib = std::make_unique<FakeSerialLibrary>();
    m_w = std::make_unique<FrmMain>(*m_lib, m_clock);
    m_w->ui()->ComboPort->setCurrentIndex(0);
    m_w->ui()->cmdOpenPort->click();
    m_w->ui()->Slaveaddr->setText(QStringLiteral("1"));
    m_w->show();
}

void TestTrendModule::cleanup()
{
    m_w.reset();
    m_lib.reset();
    m_boxes.reset();
}

// First of all: once loaded, the libraries stay.
void TestTrendModule::loadedOnFirstOpen()
{
    watch()->trendModule().setDirectories(TrendModule::DirectoriesFor(HT08_TOOL_DIR));
    QVERIFY(!PlotLibrariesMapped());
    watch()->OpenTrendWindow();
    TrendView *trend = watch()->trendWindow();
    QVERIFY(trend && trend->isVisible());
    QVERIFY(PlotLibrariesMapped());
    QCOMPARE(trend->metaObject()->className(), "TrendWindow");
    QCOMPARE(trend->windowTitle(), QStringLiteral("趋势图 — COM1, 站地址 1"));
    bool plotted = false;
    for (const QWidget *child : trend->findChildren<QWidget *>())
        plotted = plotted || child->inherits("QCustomPlot");
    QVERIFY(plotted);
    QVERIFY(m_boxes->boxes.isEmpty());

    // The same window the next time, following the port.
    watch()->OpenTrendWindow();
    QCOMPARE(watch()->trendWindow(), trend);
    m_w->ui()->cmdClosePort->click();
    m_w->ui()->Slaveaddr->setText(QStringLiteral("7"));
    m_w->ui()->cmdOpenPort->click();
    QCOMPARE(trend->windowTitle(), QStringLiteral("趋势图 — COM1, 站地址 7"));
}

void TestTrendModule::unloadable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("not a shared object") << QByteArray("not an ELF file\n");
}

// No module, or a file that is none: the reason in a box and on ht08.trend, no trend window,
// and the window works on; once the module is in place, the trend opens.
void TestTrendModule::unloadable()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(TrendModule::kFileName));
    if (!content.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    watch()->trendModule().setDirectories({dir.path()});
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^cannot load the trend module: .*") +
                                            QRegularExpression::escape(path)));
    watch()->OpenTrendWindow();
    QVERIFY(!watch()->trendWindow());
    QCOMPARE(m_boxes->boxes.size(), 1);
    const MessageBoxRequest box = m_boxes->boxes.front();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.startsWith(kUnloadable) && box.text.contains(path), qPrintable(box.text));

    watch()->SetPolling(true);
    QVERIFY(watch()->Polling());
    QVERIFY(m_w->isVisible());
    watch()->SetPolling(false);

    QFile::remove(path);
    QVERIFY(QFile::copy(HT08_TREND_MODULE, path));
    watch()->OpenTrendWindow();
    QVERIFY(watch()->trendWindow() && watch()->trendWindow()->isVisible());
    QCOMPARE(m_boxes->boxes.size(), 1);
}

// Installed or unpacked under any root, the program finds the module where the package puts it.
void TestTrendModule::installedCopyFindsIt()
{
    QTemporaryDir root;
    const QString bin = root.filePath(HT08_INSTALL_BINDIR);
    const QString moduleDir = root.filePath(HT08_TREND_MODULE_INSTALL_DIR);
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(moduleDir));
    QVERIFY(QFile::copy(HT08_TREND_MODULE,
                        QDir(moduleDir).filePath(QString::fromLatin1(TrendModule::kFileName))));

    const QStringList dirs = TrendModule::DirectoriesFor(bin);
    QCOMPARE(dirs.size(), 3);
    QCOMPARE(dirs.at(1), QDir::cleanPath(moduleDir));
    TrendModule module(dirs);
    QString error;
    const TrendViewFactory make = module.factory(&error);
    QVERIFY2(make, qPrintable(error));
    StationTrends trends;
    std::unique_ptr<TrendView> trend(make(trends, nullptr));
    trend->SetSubject(QStringLiteral("COM2, 站地址 3"));
    QCOMPARE(trend->windowTitle(), QStringLiteral("趋势图 — COM2, 站地址 3"));
    QVERIFY(module.factory(&error) == make); // loaded once
}

QTEST_MAIN(TestTrendModule)
#include "tst_trendmodule.moc"

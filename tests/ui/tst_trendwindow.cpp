// The trend window over a store: what its plot holds (lines with gaps, marks, lone readings,
// shown channels, the span), its labels, recording to CSV and saving the picture.
#include "csvwriter.h"
#include "formsupport.h"
#include "stationtrends.h"
#include "timer.h"
#include "trendstore.h"
#include "trendwindow.h"
#include "uitest.h"

#include <QCheckBox>
#include <QtTest>
#include <cmath>
#include <qcustomplot.h>

namespace {
constexpr qint64 kT0 = 1767225600000; // 2026-01-01T00:00:00Z

Reading readingAt(qint64 secondsIn, std::int16_t ch1,
                  ChannelValue::State state = ChannelValue::State::Value)
{
    Reading r;
    r.timeMs = kT0 + secondsIn * 1000;
    r.channels.fill({ChannelValue::State::Value, 100});
    r.channels[0] = {state, ch1};
    return r;
}

QList<double> keysOf(QCPGraph *g)
{
    QList<double> out;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        out << it->key;
    return out;
}
QList<double> valuesOf(QCPGraph *g)
{
    QList<double> out;
    for (auto it = g->data()->constBegin(); it != g->data()->constEnd(); ++it)
        out << it->value;
    return out;
}
} // namespace

class TestTrendWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { UseFormFont(); }
    void linesGapsAndMarks();
    void loneReadingsAreDrawn();
    void spanAndChannels();
    void shortRecordFillsTheAxis();
    void missedReadsOfEachChannelApart();
    void labelsAndTitle();
    void followAndAutoScale();
    void recordsEveryReading();
    void recordingPausesWhileThePortIsGone();
    void savesThePlot_data();
    void savesThePlot();
};

void TestTrendWindow::linesGapsAndMarks()
{
    StationTrends trends;
    TrendStore &store = trends.store(1);
    TrendWindow w(trends);
    for (const Reading &r :
         {readingAt(0, 10), readingAt(1, 0, ChannelValue::State::Error), readingAt(2, 20),
          readingAt(3, 0, ChannelValue::State::Missing), readingAt(4, 30)})
        store.add(r);
    w.Redraw();
    const QList<double> v = valuesOf(w.graph(0));
    QCOMPARE(v.size(), 5);
    QCOMPARE(v[0], 1.0);
    QVERIFY(std::isnan(v[1]));
    QCOMPARE(v[2], 2.0);
    QVERIFY(std::isnan(v[3]));
    QCOMPARE(v[4], 3.0);
    // One mark graph per kind: the error and the missed reading, at their times, on the view.
    int marks = 0;
    for (int i = 0; i < w.plot()->graphCount(); ++i) {
        QCPGraph *g = w.plot()->graph(i);
        if (g->lineStyle() != QCPGraph::lsNone || g->data()->isEmpty())
            continue;
        for (double k : keysOf(g))
            if (k == kT0 / 1000.0 + 1 || k == kT0 / 1000.0 + 3)
                ++marks;
        for (double y : valuesOf(g))
            QVERIFY(w.plot()->yAxis->range().contains(y));
    }
    QCOMPARE(marks, 2);
}

// A reading with no neighbour in the line is drawn as a dot (the only one, one between gaps); a
// reading in a line is not.
void TestTrendWindow::loneReadingsAreDrawn()
{
    StationTrends trends;
    TrendStore &store = trends.store(1);
    TrendWindow w(trends);
    store.add(readingAt(0, 10));
    w.Redraw();
    QCOMPARE(keysOf(w.dots(0)), QList<double>{kT0 / 1000.0});
    QCOMPARE(valuesOf(w.dots(0)), QList<double>{1.0});
    QVERIFY(w.dots(0)->visible());
    for (const Reading &r : {readingAt(1, 0, ChannelValue::State::Missing), readingAt(2, 20),
                             readingAt(3, 21), readingAt(4, 0, ChannelValue::State::Error),
                             readingAt(5, 30), readingAt(6, 0, ChannelValue::State::Missing)})
        store.add(r);
    w.Redraw();
    QCOMPARE(keysOf(w.dots(0)), (QList<double>{kT0 / 1000.0, kT0 / 1000.0 + 5}));
    QCOMPARE(valuesOf(w.dots(0)), (QList<double>{1.0, 3.0}));
    QVERIFY(keysOf(w.dots(1)).isEmpty()); // one line through all seven
    w.SetChannelVisible(0, false);
    QVERIFY(!w.dots(0)->visible());
}

void TestTrendWindow::spanAndChannels()
{
    StationTrends trends;
    TrendStore &store = trends.store(1);
    TrendWindow w(trends);
    for (int s = 0; s <= 3600; s += 60)
        store.add(readingAt(s, std::int16_t(s)));
    w.SetSpan(TrendWindow::Span::LastMinutes, 10);
    QCOMPARE(keysOf(w.graph(0)).size(), 11); // minutes 50 .. 60
    QCOMPARE(w.plot()->xAxis->range().upper, kT0 / 1000.0 + 3600);
    QCOMPARE(w.plot()->xAxis->range().lower, kT0 / 1000.0 + 3000);
    w.SetSpan(TrendWindow::Span::All);
    QCOMPARE(keysOf(w.graph(0)).size(), 61);
    QCOMPARE(w.plot()->xAxis->range().lower, kT0 / 1000.0);

    w.SetChannelVisible(0, false);
    QVERIFY(!w.graph(0)->visible());
    QVERIFY(w.graph(0)->data()->isEmpty());
    QVERIFY(!w.findChildren<QCheckBox *>().front()->isChecked());
    w.findChildren<QCheckBox *>().front()->setChecked(true);
    QVERIFY(w.ChannelVisible(0));
    QCOMPARE(keysOf(w.graph(0)).size(), 61);
}

// While less than the chosen minutes have been read, the time axis starts at the first reading.
void TestTrendWindow::shortRecordFillsTheAxis()
{
    StationTrends trends;
    TrendStore &store = trends.store(1);
    TrendWindow w(trends);
    for (int s = 0; s <= 120; s += 10)
        store.add(readingAt(s, std::int16_t(s)));
    w.SetSpan(TrendWindow::Span::LastMinutes, TrendWindow::kDefaultMinutes);
    QCOMPARE(w.plot()->xAxis->range().lower, kT0 / 1000.0);
    QCOMPARE(w.plot()->xAxis->range().upper, kT0 / 1000.0 + 120);
    // Once more than the span is there, the last minutes.
    for (int s = 130; s <= 900; s += 10)
        store.add(readingAt(s, std::int16_t(s)));
    w.Redraw();
    QCOMPARE(w.plot()->xAxis->range().lower, kT0 / 1000.0 + 300);
    QCOMPARE(w.plot()->xAxis->range().upper, kT0 / 1000.0 + 900);
}

// A missed read is a mark for every channel at the same time: each channel's stands in a row of
// its own on the view, not on top of the others'.
void TestTrendWindow::missedReadsOfEachChannelApart()
{
    StationTrends trends;
    TrendStore &store = trends.store(1);
    TrendWindow w(trends);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    Reading missed = readingAt(1, 0);
    missed.channels.fill({ChannelValue::State::Missing, 0});
    for (const Reading &r : {readingAt(0, 10), missed, readingAt(2, 20)})
        store.add(r);
    w.Redraw();
    const QCPRange y = w.plot()->yAxis->range();
    QSet<double> rows;
    for (int k = 0; k < kChannelCount; ++k) {
        const QList<double> v = valuesOf(w.marks(k, int(TrendStore::Mark::Missing)));
        QCOMPARE(v.size(), 1);
        QVERIFY(y.contains(v[0]));
        // Apart by at least a mark's size on the screen.
        for (double other : rows)
            QVERIFY(std::abs(w.plot()->yAxis->coordToPixel(v[0]) -
                             w.plot()->yAxis->coordToPixel(other)) >= 7);
        rows << v[0];
    }
    QCOMPARE(rows.size(), kChannelCount);
}

// The values are engineering values: no channel and no axis names an input's V or mA.
void TestTrendWindow::labelsAndTitle()
{
    StationTrends trends;
    trends.store(1);
    TrendWindow w(trends);
    w.SetSubject(QStringLiteral("COM1, 站地址 1"));
    QCOMPARE(w.windowTitle(), QStringLiteral("趋势图 — COM1, 站地址 1"));
    QStringList names;
    for (const QCheckBox *box : w.findChildren<QCheckBox *>())
        names << box->text();
    QCOMPARE(names, (QStringList{"CH1", "CH2", "CH3", "CH4", "CH5", "CH6", "CH7", "CH8"}));
    QCOMPARE(w.plot()->yAxis->label(), QString());
}

void TestTrendWindow::followAndAutoScale()
{
    StationTrends trends;
    TrendStore &store = trends.store(1);
    TrendWindow w(trends);
    store.add(readingAt(0, 10));
    w.AddReading(store.at(0));
    QVERIFY(!w.redrawTimer()->isEnabled()); // hidden: drawn when shown
    w.show();
    QCOMPARE(w.plot()->xAxis->range().upper, kT0 / 1000.0);
    store.add(readingAt(1, 10));
    w.AddReading(store.at(1));
    QVERIFY(w.redrawTimer()->isEnabled()); // drawn at the next redraw, not at every reading
    w.redrawTimer()->fire();
    QVERIFY(!w.redrawTimer()->isEnabled());
    // After the user moved the view a new reading leaves it where it is.
    w.StopFollowing();
    w.plot()->xAxis->setRange(0, 1);
    w.redrawTimer()->fire();
    store.add(readingAt(60, 500));
    w.AddReading(store.at(1));
    QVERIFY(!w.redrawTimer()->isEnabled());
    QCOMPARE(w.plot()->xAxis->range().upper, 1.0);
    w.AutoScale();
    QVERIFY(w.Following());
    QCOMPARE(w.plot()->xAxis->range().upper, kT0 / 1000.0 + 60);
    QVERIFY(w.plot()->yAxis->range().contains(50.0) && w.plot()->yAxis->range().contains(1.0));
}

void TestTrendWindow::recordsEveryReading()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    StationTrends trends;
    trends.store(1);
    auto w = std::make_unique<TrendWindow>(trends);
    QString error;
    QVERIFY(w->StartRecording(path, &error));
    const Reading first = readingAt(0, 253), second = readingAt(1, 0, ChannelValue::State::Error);
    w->AddReading(first);
    w->AddReading(second);
    // ht08ctl log's CSV, byte for byte: the one writer's.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), CsvWriter::Header() + CsvWriter::Row(first) + CsvWriter::Row(second));
    QCOMPARE(CsvWriter::Row(second),
             QByteArray("2026-01-01T00:00:01.000Z,error,10,10,10,10,10,10,10\n"));
    w->StopRecording();
    w->AddReading(readingAt(2, 1));
    QCOMPARE(w->recorder().rowCount(), 2);
    QVERIFY(!w->recorder().isOpen());
}

// While the port is gone no row is written and the status says so; the count is of rows written.
void TestTrendWindow::recordingPausesWhileThePortIsGone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trend.csv"));
    StationTrends trends;
    trends.store(1);
    TrendWindow w(trends);
    QString error;
    QVERIFY(w.StartRecording(path, &error));
    w.AddReading(readingAt(0, 1));
    w.SetLinePaused(true);
    QCOMPARE(w.StatusText(), QStringLiteral("记录暂停: 串口已断开"));
    w.AddReading(readingAt(1, 0, ChannelValue::State::Missing));
    w.SetLinePaused(false);
    w.AddReading(readingAt(2, 3));
    QCOMPARE(w.StatusText(),
             QStringLiteral("记录中: %1 (2 行)").arg(QDir::toNativeSeparators(path)));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().count('\n'), 3);
}

void TestTrendWindow::savesThePlot_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << "plot.png" << QByteArray("\x89PNG");
    QTest::newRow("pdf") << "plot.PDF" << QByteArray("%PDF");
}

void TestTrendWindow::savesThePlot()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    QTemporaryDir dir;
    StationTrends trends;
    TrendStore &store = trends.store(1);
    store.add(readingAt(0, 10));
    store.add(readingAt(1, 20));
    TrendWindow w(trends);
    QString error;
    QVERIFY(w.SavePlot(dir.filePath(name), &error));
    QFile f(dir.filePath(name));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.read(magic.size()), magic);
    QVERIFY(!w.SavePlot(QStringLiteral("/nonexistent-folder/plot.png"), &error));
    QVERIFY(!error.isEmpty());
}

QTEST_MAIN(TestTrendWindow)
#include "tst_trendwindow.moc"

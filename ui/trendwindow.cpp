/*
 * Draws the stores' readings as graphs over time and passes new rounds on to a CSV recorder.
 * Redraw() is the centre: it adds graphs for new stations, settles the time range, asks the stores
 * for series cut to the plot's width, fits the value axis and replots. New readings do not draw
 * directly but enable a timer, whose tick calls Redraw(). Two flags steer this: m_follow says
 * whether the view tracks the newest reading or stays where the user put it, and m_drawing keeps
 * Redraw()'s own axis changes from asking for another redraw.
 */
#include "trendwindow.h"

#include "messagebox.h"
#include "stationtrends.h"
#include "timer.h"
#include "trendstore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>
#include <qcustomplot.h>

Q_LOGGING_CATEGORY(lcTrend, "ht08.trend")

namespace {
constexpr double kMsPerSecond = 1000.0;
constexpr qint64 kMsPerMinute = 60 * 1000;
// Room above and below the values when the value axis is fitted, of their span.
constexpr double kFitMargin = 0.05;
// The span shown for a flat line, and before anything has been read.
constexpr double kFlatSpan = 1.0;
constexpr qint64 kEmptySpanMs = kMsPerMinute;
constexpr int kMarkSize = 7;
// Marks without a value (a missed read, which all channels share) stand in rows along the
// lower edge, one a channel, so that each channel's can be told apart.
constexpr int kMarkRowPx = kMarkSize + 1;
constexpr int kDotSize = 5;
constexpr QSize kInitialSize{900, 520};

// Distinct on white and in print, one per channel.
const std::array<QColor, kChannelCount> kChannelColours{
    QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c),
    QColor(0xd6, 0x27, 0x28), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
    QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f)};

// Indexed by mark kind: Redraw() uses the kind's number as the index of the graph made with this
// shape, so the order here must match the order of the kinds.
const std::array<QCPScatterStyle::ScatterShape, 3> kMarkShapes{
    QCPScatterStyle::ssCross,    // error code
    QCPScatterStyle::ssTriangle, // over range
    QCPScatterStyle::ssCircle,   // missing
};

// Stations apart by their lines' style, in the order they are drawn.
const std::array<Qt::PenStyle, 4> kStationStyles{Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                                 Qt::DashDotLine};

// Channels count from 0 in the code and from 1 on screen: k = 0 is "CH1".
QString ChannelName(int k)
{
    return QStringLiteral("CH%1").arg(k + 1);
}

QString StationChannelName(int station, int k)
{
    return QStringLiteral("S%1.CH%2").arg(station).arg(k + 1);
}
} // namespace

// The window keeps a reference to the trends and reads them at every redraw, so they must outlive
// its use. The widgets get their first values before their signals are connected: adding the first
// item to the combo box already changes its index, which would otherwise run SetSpan() on a
// half-built window.
TrendWindow::TrendWindow(StationTrends &trends, QWidget *parent)
    : TrendView(parent, Qt::Window), m_trends(trends), m_plot(new QCustomPlot(this)),
      m_redrawTimer(new Timer(this)), m_spanChoice(new QComboBox(this)),
      m_minutes(new QSpinBox(this)), m_record(new QPushButton(this)), m_status(new QLabel(this))
{
    auto *channels = new QHBoxLayout;
    for (int k = 0; k < kChannelCount; ++k) {
        auto *box = new QCheckBox(ChannelName(k), this);
        box->setChecked(true);
        QPalette p = box->palette();
        p.setColor(QPalette::WindowText, kChannelColours[size_t(k)]);
        box->setPalette(p);
        connect(box, &QCheckBox::toggled, this, [this, k](bool on) { SetChannelVisible(k, on); });
        channels->addWidget(box);
        m_shown[size_t(k)] = box;
    }
    channels->addStretch();

    m_spanChoice->addItem(tr("最近"));
    m_spanChoice->addItem(tr("全部"));
    m_minutes->setRange(1, kMaxMinutes);
    m_minutes->setValue(kDefaultMinutes);
    m_minutes->setSuffix(tr(" 分钟"));
    connect(m_spanChoice, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetSpan(i == 0 ? Span::LastMinutes : Span::All, m_minutes->value()); });
    connect(m_minutes, &QSpinBox::valueChanged, this, [this](int n) {
        // The number of minutes matters for the last-minutes span alone; under the other span it
        // is kept for when the user comes back to it.
        if (m_span == Span::LastMinutes)
            SetSpan(Span::LastMinutes, n);
    });
    auto *fit = new QPushButton(tr("自动缩放"), this);
    connect(fit, &QPushButton::clicked, this, &TrendWindow::AutoScale);
    connect(m_record, &QPushButton::clicked, this, &TrendWindow::AskRecording);
    auto *save = new QPushButton(tr("保存图…"), this);
    connect(save, &QPushButton::clicked, this, &TrendWindow::AskSavePlot);

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_spanChoice);
    controls->addWidget(m_minutes);
    controls->addWidget(fit);
    controls->addStretch();
    controls->addWidget(m_status);
    controls->addWidget(m_record);
    controls->addWidget(save);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(channels);
    layout->addWidget(m_plot, 1);
    layout->addLayout(controls);

    // This ticker reads axis keys as seconds since the epoch, while the stores count milliseconds;
    // hence the divisions and multiplications by kMsPerSecond in Redraw().
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("hh:mm:ss\nyyyy-MM-dd"));
    m_plot->xAxis->setTicker(ticker);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
    m_plot->setNoAntialiasingOnDrag(true);
    // A drag or a turn of the wheel takes the view over from following the newest reading.
    connect(m_plot, &QCustomPlot::mousePress, this, [this] { StopFollowing(); });
    connect(m_plot, &QCustomPlot::mouseWheel, this, [this] { StopFollowing(); });
    // A drag or zoom needs series cut anew for the range it uncovers. The range Redraw() sets
    // itself must not count, or each drawing would request the next.
    connect(m_plot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] {
        if (!m_drawing && !m_follow)
            m_redrawTimer->setEnabled(true);
    });

    m_redrawTimer->setInterval(kRedrawMs);
    m_redrawTimer->setEnabled(false);
    // Redraw() disables the timer again, so one request gives one drawing and requests made before
    // the tick share it.
    connect(m_redrawTimer, &Timer::tick, this, &TrendWindow::Redraw);

    resize(kInitialSize);
    SetSubject(QString());
    UpdateStatus();
    Redraw();
}

TrendView *TrendWindow::Create(StationTrends &trends, QWidget *parent)
{
    return new TrendWindow(trends, parent);
}

// Called at the start of Redraw(), which then relies on m_graphs holding the stations to draw.
// Graphs are added and never removed, so a station keeps its line style and its place for the
// window's life, and equal counts are taken to mean that no station is new.
void TrendWindow::AddStationGraphs()
{
    // A store made for a station's limits before anything was read from it draws nothing.
    QList<int> stations;
    for (int station : m_trends.stations()) {
        if (m_trends.store(station).lastTimeMs())
            stations << station;
    }
    if (qsizetype(m_graphs.size()) == stations.size())
        return;
    for (int station : stations) {
        if (Graphs(station))
            continue;
        StationGraphs g;
        g.station = station;
        // The style follows from how many stations are already drawn. The first gets index 0, a
        // solid line; the fifth gets 4 % 4 = 0 and is solid again.
        const Qt::PenStyle style = kStationStyles[m_graphs.size() % kStationStyles.size()];
        for (int k = 0; k < kChannelCount; ++k) {
            const QColor colour = kChannelColours[size_t(k)];
            // Line, dots and marks are separate graphs because each has its own data and look.
            // Those added later are painted over the earlier ones, so the symbols lie on top of
            // the line.
            QCPGraph *line = m_plot->addGraph();
            line->setPen(QPen(colour, 1, style));
            g.lines[size_t(k)] = line;
            QCPGraph *dots = m_plot->addGraph();
            dots->setLineStyle(QCPGraph::lsNone);
            dots->setScatterStyle(
                QCPScatterStyle(QCPScatterStyle::ssSquare, colour, colour, kDotSize));
            dots->setAntialiasedScatters(false);
            g.dots[size_t(k)] = dots;
            for (size_t m = 0; m < kMarkShapes.size(); ++m) {
                QCPGraph *marks = m_plot->addGraph();
                marks->setLineStyle(QCPGraph::lsNone);
                marks->setScatterStyle(QCPScatterStyle(kMarkShapes[m], colour, kMarkSize));
                g.marks[size_t(k)][m] = marks;
            }
            // A station that appears later must respect the channels the user has already hidden.
            ShowChannel(g, k, ChannelVisible(k));
        }
        m_graphs.push_back(g);
    }
    // The names of all stations are set again, not just the new one's: when a second station
    // arrives, the first one's "CH1" has to become, say, "S1.CH1".
    const bool several = m_graphs.size() > 1;
    for (const StationGraphs &g : m_graphs) {
        for (int k = 0; k < kChannelCount; ++k)
            g.lines[size_t(k)]->setName(several ? StationChannelName(g.station, k)
                                                : ChannelName(k));
    }
}

// The result points into m_graphs, so it must not be kept across AddStationGraphs(), whose
// push_back may move the elements.
const TrendWindow::StationGraphs *TrendWindow::Graphs(std::optional<int> station) const
{
    if (!station)
        return m_graphs.empty() ? nullptr : &m_graphs.front();
    for (const StationGraphs &g : m_graphs) {
        if (g.station == *station)
            return &g;
    }
    return nullptr;
}

// The channel is not checked here: it must be from 0 to kChannelCount - 1. The same holds for
// dots() and marks(), and for the latter's kind, from 0 to 2.
QCPGraph *TrendWindow::graph(int channel, std::optional<int> station) const
{
    const StationGraphs *g = Graphs(station);
    return g ? g->lines[size_t(channel)] : nullptr;
}

QCPGraph *TrendWindow::dots(int channel, std::optional<int> station) const
{
    const StationGraphs *g = Graphs(station);
    return g ? g->dots[size_t(channel)] : nullptr;
}

QCPGraph *TrendWindow::marks(int channel, int kind, std::optional<int> station) const
{
    const StationGraphs *g = Graphs(station);
    return g ? g->marks[size_t(channel)][size_t(kind)] : nullptr;
}

QList<int> TrendWindow::DrawnStations() const
{
    QList<int> out;
    for (const StationGraphs &g : m_graphs)
        out << g.station;
    return out;
}

// Takes effect at the next StartRecording(). A running recording keeps the columns its header was
// written with.
void TrendWindow::SetStations(const QList<int> &stations)
{
    m_stations = stations;
}

// StopRecording() also updates the button and the label. That works here because the child widgets
// are deleted later, by the base class's destructor.
TrendWindow::~TrendWindow()
{
    StopRecording();
}

void TrendWindow::SetSubject(const QString &subject)
{
    m_subject = subject;
    setWindowTitle(tr("趋势图 — %1").arg(subject));
}

void TrendWindow::UpdateStatus()
{
    m_record->setText(m_recorder.isOpen() ? tr("停止记录") : tr("记录…"));
    if (!m_recorder.isOpen())
        m_status->clear();
    else if (m_paused)
        m_status->setText(tr("记录暂停: 串口已断开"));
    else
        m_status->setText(tr("记录中: %1 (%2 行)")
                              .arg(QDir::toNativeSeparators(m_recorder.path()))
                              .arg(m_recorder.rowCount()));
}

QString TrendWindow::StatusText() const
{
    return m_status->text();
}

void TrendWindow::SetLinePaused(bool paused)
{
    m_paused = paused;
    UpdateStatus();
}

// With no station known yet the reading goes in as station 0. A recording opened without stations
// still takes it; one with station columns skips it unless 0 is among them.
void TrendWindow::AddReading(const Reading &reading)
{
    const QList<int> stations = m_trends.stations();
    AddRound({StationReading{stations.isEmpty() ? 0 : stations.front(), reading}});
}

// The round itself is used for the recording alone; the drawing takes its data from the stores.
// Rounds that arrive while the line is paused are not queued for the file.
void TrendWindow::AddRound(const QList<StationReading> &round)
{
    if (m_recorder.isOpen() && !m_paused) {
        QString error;
        if (!m_recorder.write(round, &error)) {
            qCWarning(lcTrend) << "recording to" << m_recorder.path() << "stopped:" << error;
            // The recorder has closed its file by now, so the status and the button already show
            // the stop when the message appears.
            UpdateStatus();
            ShowMessageBox(tr("记录已停止: %1").arg(error), QMessageBox::Warning, ProgramTitle(),
                           QMessageBox::Ok, this);
        }
        // Every round refreshes the status, since it shows the number of rows.
        UpdateStatus();
    }
    // A hidden window is drawn when it is shown again.
    if (m_follow && isVisible())
        m_redrawTimer->setEnabled(true);
}

void TrendWindow::showEvent(QShowEvent *event)
{
    TrendView::showEvent(event);
    Redraw();
}

void TrendWindow::SetChannelVisible(int channel, bool visible)
{
    if (channel < 0 || channel >= kChannelCount)
        return;
    {
        // The box's toggled signal leads back to this method; unblocked, a call from code would
        // run it a second time and draw twice.
        const QSignalBlocker quiet(m_shown[size_t(channel)]);
        m_shown[size_t(channel)]->setChecked(visible);
    }
    for (const StationGraphs &g : m_graphs)
        ShowChannel(g, channel, visible);
    Redraw();
}

void TrendWindow::ShowChannel(const StationGraphs &g, int channel, bool visible)
{
    g.lines[size_t(channel)]->setVisible(visible);
    g.dots[size_t(channel)]->setVisible(visible);
    for (QCPGraph *marks : g.marks[size_t(channel)])
        marks->setVisible(visible);
}

bool TrendWindow::ChannelVisible(int channel) const
{
    return m_shown[size_t(channel)]->isChecked();
}

void TrendWindow::SetSpan(Span span, int minutes)
{
    m_span = span;
    {
        // Both widgets call SetSpan() when they change, so they are kept quiet while they are
        // brought in line with the arguments. The spin box also limits the minutes to its range,
        // and Redraw() reads them from there.
        const QSignalBlocker a(m_spanChoice), b(m_minutes);
        m_spanChoice->setCurrentIndex(span == Span::LastMinutes ? 0 : 1);
        m_minutes->setValue(minutes);
    }
    m_minutes->setEnabled(span == Span::LastMinutes);
    // Choosing a span means leaving a view set by hand, as AutoScale() does.
    m_follow = true;
    Redraw();
}

void TrendWindow::AutoScale()
{
    m_follow = true;
    Redraw();
}

// A plain click on the plot is enough to get here. From then on AddRound() requests no redraw,
// while range changes do, until AutoScale() or SetSpan() turns following on again.
void TrendWindow::StopFollowing()
{
    m_follow = false;
}

void TrendWindow::Redraw()
{
    m_redrawTimer->setEnabled(false);
    // Stays set until the replot is done, so that no range change made in between enables the
    // timer just stopped.
    m_drawing = true;
    qint64 fromMs = 0;
    qint64 toMs = 0;
    AddStationGraphs();
    const auto last = m_trends.lastTimeMs();
    if (m_follow) {
        // Without a reading the axis ends at the present time. Otherwise it ends at the newest
        // reading, so it stands still while none arrive.
        toMs = last.value_or(QDateTime::currentMSecsSinceEpoch());
        fromMs = toMs - qint64(m_minutes->value()) * kMsPerMinute;
        // All, or less than the last N minutes: the axis starts at the first reading.
        if (const auto first = m_trends.firstTimeMs();
            first && (m_span == Span::All || *first > fromMs))
            fromMs = *first;
        // A single reading would give a span of zero; the axis shows at least a minute, ending at
        // the newest reading.
        if (toMs - fromMs < kEmptySpanMs)
            fromMs = toMs - kEmptySpanMs;
        m_plot->xAxis->setRange(fromMs / kMsPerSecond, toMs / kMsPerSecond);
    } else {
        const QCPRange r = m_plot->xAxis->range();
        // Rounded outwards, so that a reading at the very edge is not lost: a lower end of 1.2345
        // s becomes 1234 ms, an upper one 1235 ms.
        fromMs = qint64(std::floor(r.lower * kMsPerSecond));
        toMs = qint64(std::ceil(r.upper * kMsPerSecond));
    }
    // One bucket per pixel column, and at least one because the width divides the span below.
    const int buckets = std::max(1, m_plot->axisRect()->width());
    // The time one pixel stands for, within the two limits. At 800 pixels, 10 minutes give 600000
    // / 800 = 750 ms, one minute gives 75 and is raised to 250, and a week gives 756000 and is cut
    // to 2000.
    m_redrawTimer->setInterval(
        int(std::clamp<qint64>((toMs - fromMs) / buckets, kRedrawMs, kSlowRedrawMs)));

    TrendStore::Channels visible{};
    for (int k = 0; k < kChannelCount; ++k)
        visible[size_t(k)] = ChannelVisible(k);
    std::vector<std::array<TrendStore::Series, kChannelCount>> series;
    series.reserve(m_graphs.size());
    // Stays empty when no station has a value to show, which is not the same as a range of zero.
    std::optional<std::pair<double, double>> range;
    for (const StationGraphs &g : m_graphs) {
        series.push_back(m_trends.store(g.station).series(visible, fromMs, toMs, buckets));
        if (const auto r = TrendStore::rangeOf(series.back()))
            range = range ? std::pair{std::min(range->first, r->first),
                                      std::max(range->second, r->second)}
                          : *r;
    }
    // The value axis is fitted while following and otherwise left to the user. Values from 20 to
    // 30 get a margin of 0.5 and show as 19.5 to 30.5; a flat 25 shows as 24.5 to 25.5; no values
    // at all show as -0.05 to 1.05.
    if (m_follow) {
        double low = range ? range->first : 0;
        double high = range ? range->second : kFlatSpan;
        const double margin = high > low ? (high - low) * kFitMargin : kFlatSpan / 2;
        m_plot->yAxis->setRange(low - margin, high + margin);
    }
    const QCPRange y = m_plot->yAxis->range();
    // The rows of marks without a value, in value units; the view's lower edge when the plot
    // has no height yet.
    const double rowHeight =
        m_plot->axisRect()->height() > 0 ? y.size() / m_plot->axisRect()->height() * kMarkRowPx : 0;
    // The series were collected in the order of m_graphs, so one index serves both.
    for (size_t i = 0; i < m_graphs.size(); ++i) {
        const StationGraphs &g = m_graphs[i];
        for (int k = 0; k < kChannelCount; ++k) {
            const TrendStore::Series &s = series[i][size_t(k)];
            // The last argument tells QCustomPlot that the keys are already in ascending order,
            // and it does not sort them; the series must keep to that.
            g.lines[size_t(k)]->setData(s.keys, s.values, true);
            g.dots[size_t(k)]->setData(s.loneKeys, s.loneValues, true);
            std::array<QVector<double>, 3> keys, values;
            for (qsizetype j = 0; j < s.markKeys.size(); ++j) {
                const auto m = size_t(s.markKinds[j]);
                keys[m] << s.markKeys[j];
                // A mark without a value sits in its channel's row along the lower edge; one
                // beyond the view at its edge.
                const double v = s.markValues[j];
                // With a view 10 units high on 400 pixels a row is 10 / 400 * 8 = 0.2 units, so
                // CH1's marks sit 0.1 above the lower edge and CH8's 1.5.
                values[m] << (std::isnan(v) ? std::min(y.lower + (k + 0.5) * rowHeight, y.upper)
                                            : std::clamp(v, y.lower, y.upper));
            }
            for (size_t m = 0; m < keys.size(); ++m)
                g.marks[size_t(k)][m]->setData(keys[m], values[m], true);
        }
    }
    m_plot->replot(QCustomPlot::rpImmediateRefresh);
    m_drawing = false;
}

// The stations set last become the file's columns. A failed open leaves the recorder closed, and
// the status is updated in either case.
bool TrendWindow::StartRecording(const QString &path, QString *error)
{
    const bool ok = m_recorder.open(path, m_stations, error);
    UpdateStatus();
    return ok;
}

void TrendWindow::StopRecording()
{
    m_recorder.close();
    UpdateStatus();
}

void TrendWindow::AskRecording()
{
    if (m_recorder.isOpen()) {
        StopRecording();
        return;
    }
    const QString name = QStringLiteral("HT08_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) +
                         QStringLiteral(".csv");
    const QString path = QFileDialog::getSaveFileName(
        this, tr("记录到 CSV"), QDir::home().filePath(name), tr("CSV 文件 (*.csv);;所有文件 (*)"));
    if (path.isEmpty())
        return;
    QString error;
    if (!StartRecording(path, &error))
        ShowMessageBox(tr("无法记录: %1").arg(error), QMessageBox::Warning, ProgramTitle(),
                       QMessageBox::Ok, this);
}

bool TrendWindow::SavePlot(const QString &path, QString *error)
{
    // Brings in readings that still wait for the timer or came while the window was hidden.
    Redraw();
    const bool pdf = path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive);
    const bool ok = pdf ? m_plot->savePdf(path) : m_plot->savePng(path);
    if (!ok)
        *error = tr("无法写入 %1").arg(QDir::toNativeSeparators(path));
    return ok;
}

void TrendWindow::AskSavePlot()
{
    const QString name = QStringLiteral("HT08_") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmss")) +
                         QStringLiteral(".png");
    QString filter;
    QString path = QFileDialog::getSaveFileName(this, tr("保存图"), QDir::home().filePath(name),
                                                tr("PNG 图片 (*.png);;PDF 文档 (*.pdf)"), &filter);
    if (path.isEmpty())
        return;
    // A name typed without a suffix gets that of the chosen filter, since SavePlot() picks the
    // format by the name: "plot" under the PDF filter becomes "plot.pdf". A name with another
    // suffix is kept and written as PNG.
    if (QFileInfo(path).suffix().isEmpty())
        path += filter.contains(QStringLiteral("*.pdf")) ? QStringLiteral(".pdf")
                                                         : QStringLiteral(".png");
    QString error;
    if (!SavePlot(path, &error))
        ShowMessageBox(error, QMessageBox::Warning, ProgramTitle(), QMessageBox::Ok, this);
}

#pragma once

#include "csvrecorder.h"
#include "reading.h"
#include "trendview.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QCPGraph;
class QCustomPlot;
class QLabel;
class QPushButton;
class QSpinBox;
class Timer;
class StationTrends;

// "趋势图 — …": the eight channels of each station read against time, drawn from the station's
// store: one line per station and channel ("S5.CH1" once there are several stations, each
// station in a line style of its own, each channel in its colour). Per-channel show and
// hide, gaps with a mark where a reading was an error code, over range or missing, a dot for a
// reading without a neighbour (no line shows it), zoom and pan with the mouse (the view then
// stays where the user put it until "自动缩放"), the last N minutes or all. Records the readings
// to CSV in ht08ctl log's format (a row per round, columns per station), pausing while the port
// is gone, and saves the plot as PNG or
// PDF. The values are the module's engineering values, whose unit it does not know: no unit is
// named. Drawn with QCustomPlot; follows new readings at most every kRedrawMs, or every pixel's
// worth of time (up to kSlowRedrawMs) for a long span.
// The tool makes it through the module ht08-trend; tests link it (`trendplot`) directly.
class TrendWindow : public TrendView
{
    Q_OBJECT
public:
    static constexpr int kRedrawMs = 250;
    // A long span moves by a pixel only every so often: then it is redrawn at most this often.
    static constexpr int kSlowRedrawMs = 2000;
    static constexpr int kDefaultMinutes = 10;
    static constexpr int kMaxMinutes = 7 * 24 * 60;

    enum class Span { All, LastMinutes };

    explicit TrendWindow(StationTrends &trends, QWidget *parent = nullptr);
    // A TrendViewFactory.
    static TrendView *Create(StationTrends &trends, QWidget *parent);
    ~TrendWindow() override;

    // What the window watches, e.g. "COM1, 站地址 1": the title is "趋势图 — " and that.
    void SetSubject(const QString &subject) override;
    void SetStations(const QList<int> &stations) override;
    // A new round is in the stores: recorded (unless paused), and drawn at the next redraw.
    void AddRound(const QList<StationReading> &round) override;
    // A round of one, of the first station drawn.
    void AddReading(const Reading &reading);
    void SetLinePaused(bool paused) override;
    bool LinePaused() const { return m_paused; }

    void SetChannelVisible(int channel, bool visible);
    bool ChannelVisible(int channel) const;
    void SetSpan(Span span, int minutes = kDefaultMinutes);
    Span span() const { return m_span; }
    // Back to following the newest reading with the value axis fitted to what is shown.
    void AutoScale();
    bool Following() const { return m_follow; }
    // The user moved or zoomed the view: it stays there.
    void StopFollowing();

    bool StartRecording(const QString &path, QString *error);
    void StopRecording();
    const CsvRecorder &recorder() const { return m_recorder; }
    // PNG, or PDF when the name ends in ".pdf"; false with the reason.
    bool SavePlot(const QString &path, QString *error);

    // Draws now.
    void Redraw();
    QCustomPlot *plot() const { return m_plot; }
    // The graphs of a station (by default the first drawn), null for a station not drawn.
    QCPGraph *graph(int channel, std::optional<int> station = {}) const;
    // The channel's readings that have no neighbour in the line.
    QCPGraph *dots(int channel, std::optional<int> station = {}) const;
    // The channel's marks of one kind (TrendStore::Mark: error, over range, missing).
    QCPGraph *marks(int channel, int kind, std::optional<int> station = {}) const;
    // The stations drawn, in the order of their graphs.
    QList<int> DrawnStations() const;
    QString StatusText() const;
    Timer *redrawTimer() const { return m_redrawTimer; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void AskRecording();
    void AskSavePlot();
    void UpdateStatus();
    // The graphs of one station's eight channels.
    struct StationGraphs
    {
        int station = 0;
        std::array<QCPGraph *, kChannelCount> lines{};
        std::array<QCPGraph *, kChannelCount> dots{};
        // One graph per channel and mark kind (error, over range, missing).
        std::array<std::array<QCPGraph *, 3>, kChannelCount> marks{};
    };
    const StationGraphs *Graphs(std::optional<int> station) const;
    // Graphs for every station read, named by station once there are several.
    void AddStationGraphs();
    void ShowChannel(const StationGraphs &g, int channel, bool visible);

    StationTrends &m_trends;
    QCustomPlot *m_plot;
    Timer *const m_redrawTimer;
    std::array<QCheckBox *, kChannelCount> m_shown{};
    std::vector<StationGraphs> m_graphs;
    QList<int> m_stations;
    QComboBox *m_spanChoice;
    QSpinBox *m_minutes;
    QPushButton *m_record;
    QLabel *m_status;
    CsvRecorder m_recorder;
    QString m_subject;
    Span m_span = Span::LastMinutes;
    bool m_follow = true;
    bool m_paused = false;
    bool m_drawing = false;
};

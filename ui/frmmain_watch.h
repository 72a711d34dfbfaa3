#pragma once

#include "pollround.h"
#include "portinfo.h"
#include "reading.h"
#include "stationtrends.h"
#include "trendmodule.h"
#include "trendstore.h"
#include "trendview.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <array>
#include <map>
#include <memory>
#include <optional>

class FrmMain;
class PollScheduler;
class QComboBox;
class QLineEdit;
class QMenu;
class Timer;
class WallClock;

Q_DECLARE_LOGGING_CATEGORY(lcWatch)

// Watching the module over time from the main window: periodic reading of all eight channels
// (F5 and the channel frame's context menu), the readings' trend (Ctrl+T), channel values shown
// as old after a lost port or a missed reply, and reopening a lost adapter when it is back.
//
// A periodic read is the 读取所有 request through the window's request queue; it is sent only
// when the previous one no longer waits or is on the line, waits while a scan runs, stops when
// the user closes the port and goes on by itself after every loss once the port is back. A
// port that comes back is announced once it proves usable (a reply, or kReconnectSettleMs
// open): a device server that accepts and closes at once is one loss going on, not a series of
// reconnects. While a periodic read is on its way the channel boxes keep showing the last
// reading (not blanked as by the button); a box that the reply does not fill keeps its earlier
// value, greyed. Every read of all eight (polled or clicked) is a reading of the trend, stamped
// when its reply began to arrive.
//
// Periodic reading goes round the stations of its list (SetStations; none: the station in
// Slaveaddr), one read of all eight at a time on the window's request queue. A station that does
// not answer is missing for that round (a gap in its lines, empty cells in the recording) and
// the round goes on. The interval is that of whole rounds: a round that takes longer than the
// interval is followed at once by the next (never two at a time, none skipped halfway), and the
// caption shows the interval kept. The channel boxes show the station in Slaveaddr only.
class FrmMainWatch : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReconnectCheckMs = 1000;
    // A reopened port that stays open this long without a reply counts as back.
    static constexpr int kReconnectSettleMs = 2 * kReconnectCheckMs;

    // The window's controls the watch part touches, by their form names, and no others. It
    // writes only the channel boxes' look (old values greyed), never their text; of the window
    // itself it sets the caption (periodic reading's) and adds the F5 and Ctrl+T shortcuts.
    struct Controls
    {
        std::array<QLineEdit *, kChannelCount> CH; // CH1 … CH8
        QWidget *Frame3;                           // the channel frame: its context menu
        QComboBox *CHx;                            // read: whose limits a limit reply brings
        QComboBox *ComboPort;                      // read with Slaveaddr: the trend's subject
        QLineEdit *Slaveaddr;
    };

    FrmMainWatch(FrmMain &form, const Controls &controls);
    ~FrmMainWatch() override;

    // F5: starts or stops periodic reading.
    void TogglePolling();
    void SetPolling(bool on);
    bool Polling() const;
    // Milliseconds, clamped to what the scheduler allows; saved.
    void SetPollInterval(int ms);
    int PollInterval() const;
    // "读取间隔…": asks for the interval in seconds.
    void AskPollInterval();
    // The stations periodic reading goes round, in order (each 1 … 247 once, at most
    // StationList::kMaxStations; others are left out); none: the station in Slaveaddr. Saved; a
    // round under way keeps its stations, a recording under way its columns.
    void SetStations(const QList<int> &stations);
    const QList<int> &Stations() const { return m_round.stations(); }
    // "巡检站号…": asks for the list ("1-3,5,7").
    void AskStations();
    PollScheduler &poller() const { return *m_poller; }

    // The context menu of the channel frame.
    std::unique_ptr<QMenu> CreateChannelMenu();
    // Ctrl+T: shows the trend window, made on first use by the trend module (loaded then).
    // When the module cannot be loaded, a message box says why and there is no trend window.
    void OpenTrendWindow();
    TrendView *trendWindow() const { return m_trendWindow; }
    // Where the trend module is looked for.
    TrendModule &trendModule() { return m_trendModule; }
    // Makes the trend window instead of the module (tests link the plot themselves).
    void SetTrendViewFactory(TrendViewFactory factory) { m_trendFactory = factory; }
    // The trend of the station in Slaveaddr, and of every station read.
    TrendStore &trend() { return m_trends.store(BoxStation()); }
    StationTrends &trends() { return m_trends; }

    // The channel box of position k shows an old value.
    bool BoxIsStale(int k) const { return m_stale[size_t(k)]; }
    void SetWallClock(WallClock &clock) { m_wallClock = &clock; }
    // Looks for the lost adapter while it is away; tests fire it.
    Timer *reconnectTimer() const { return m_reconnectTimer; }
    bool AwaitingReconnect() const { return m_lost.has_value(); }
    // Reopened after a loss, not yet proven usable; tests fire its timer.
    bool Reconnecting() const { return m_returning.has_value(); }
    Timer *settleTimer() const { return m_settleTimer; }

    // Told by the window's port handlers.
    void PortOpened();
    void PortClosed();
    // The lost port was reopened (ReopenPort): announced once it proves usable; polling goes on
    // if it ran.
    void PortReconnected();
    // Told first, before anything ends the exchange on the line; `cause` is what is known of
    // why (empty for a device). Writes the monitor's line; true for a loss of its own, false
    // while a port that came back has not yet proven usable (the same loss going on).
    bool PortLost(const QString &cause = QString());

signals:
    void ReadingTaken(const Reading &reading);
    // A round is complete (a single read of all eight: a round of one), in the list's order.
    void RoundTaken(const QList<StationReading> &round);

private:
    struct LostPort
    {
        int port = 0;
        PortInfo info;
        bool polling = false;
    };

    QLineEdit *Box(int k) const;
    // The station in Slaveaddr, 0 when it names none.
    int BoxStation() const;
    // A round begins.
    void SendPoll();
    // Puts the read of all eight of `station` (none: Slaveaddr's) in the queue; false when it
    // could not be (periodic reading has stopped when that would not clear by itself).
    bool PollStation(std::optional<int> station);
    void RequestAnswered(const QString &source);
    void RequestUnanswered(const QString &source);
    // A read of all eight (polled or clicked) has ended with `reading`.
    void ReadAllEnded(Reading reading, std::optional<std::uint32_t> tick);
    // A read of all eight has ended: a box whose value the reading lacks shows its earlier
    // value, greyed.
    void ShowStale(const Reading &reading);
    void SetStale(int k, bool stale);
    // `tick`: when the reply's first byte came (port object's ticks); else now.
    void TakeReading(int station, Reading &reading, std::optional<std::uint32_t> tick = {});
    void TakeRound(const QList<StationReading> &round);
    // The port that came back stays: announced, and the trend records again.
    void ConfirmReconnect();
    void SetLinePaused(bool paused);
    void UpdateCaption();
    // The trend's limits of the chosen channel, from a limit read or written (`values`: the
    // reply's).
    void TrackChannelSetting(const QString &source, const QList<ChannelValue> &values);
    void ReconnectCheck();
    QString Subject() const;

    FrmMain &m_form;
    const Controls m_controls;
    PollScheduler *m_poller;
    Timer *const m_reconnectTimer;
    Timer *const m_settleTimer;
    WallClock *m_wallClock;
    StationTrends m_trends;
    PollRound m_round;
    TrendModule m_trendModule;
    TrendViewFactory m_trendFactory = nullptr;
    QPointer<TrendView> m_trendWindow;
    std::array<bool, kChannelCount> m_stale{};
    std::array<QPalette, kChannelCount> m_palettes;
    std::optional<LostPort> m_lost;
    // The port reopened after a loss, until it proves usable.
    std::optional<int> m_returning;
    QString m_lostCause;
    bool m_linePaused = false;
    PortInfo m_openInfo;
    // What each station said of each channel, for the trend's over-range marks.
    struct Limits
    {
        std::array<std::optional<std::int16_t>, kChannelCount> lower{};
        std::array<std::optional<std::int16_t>, kChannelCount> upper{};
    };
    std::map<int, Limits> m_limits;
};

#pragma once

#include "portinfo.h"
#include "reading.h"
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
    TrendStore &trend() { return m_trend; }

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

private:
    struct LostPort
    {
        int port = 0;
        PortInfo info;
        bool polling = false;
    };

    QLineEdit *Box(int k) const;
    void SendPoll();
    void RequestAnswered(const QString &source);
    void RequestUnanswered(const QString &source);
    // A read of all eight has ended: a box whose value the reading lacks shows its earlier
    // value, greyed.
    void ShowStale(const Reading &reading);
    void SetStale(int k, bool stale);
    // `tick`: when the reply's first byte came (port object's ticks); else now.
    void TakeReading(Reading reading, std::optional<std::uint32_t> tick = {});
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
    TrendStore m_trend;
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
    // What the module said of each channel, for the trend's over-range marks.
    std::array<std::optional<std::int16_t>, kChannelCount> m_lower{};
    std::array<std::optional<std::int16_t>, kChannelCount> m_upper{};
};

#pragma once

#include "clock.h"
#include "registers.h"
#include "rtumaster.h"
#include "sendcommand.h"

#include <QDate>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>

class cComm;
class FrmMainRequests;
class RequestsView;
class FrmMainScan;
class FrmMainWatch;
class FrmStations;
class FrmAssign;
class SerialLibrary;
class Timer;
class QMenu;
class QSettings;

namespace Ui {
class frmMain;
}

// The tool's main window. Every control is reachable by its form name through `ui()`
// (include "ui_frmmain.h"): ui()->Command8, ui()->CH1, ui()->ComboPort, ui()->txtMonitor ...
// That is for the window's own files and tests; the parts get only their controls.
//
// Load runs in the constructor and Unload when the window closes (or is destroyed unclosed).
// Three groups of handlers live in their own files as classes that take the window and the
// controls they touch in their constructor and connect themselves to those, Timer1() and oComm():
//   ui/frmmain_requests.{h,cpp}: class FrmMainRequests  (request buttons, reply decoding), its
//                                controls through RequestsView
//   ui/frmmain_scan.{h,cpp}:     class FrmMainScan      (Command1 and the scan's events),
//                                FrmMainScan::Controls
//   ui/frmmain_watch.{h,cpp}:    class FrmMainWatch     (periodic reading, trend, reconnect),
//                                FrmMainWatch::Controls
// Load creates them in that order, after the port controls are set up (so the request
// handlers hold Timer1 before a scan's engine does); Unload destroys them in reverse order
// before oComm.
class FrmMain : public QWidget
{
    Q_OBJECT
public:
    // The serial library and the clock go to the port object; both must outlive the window.
    explicit FrmMain(SerialLibrary &serialLibrary, Clock &clock = Clock::system(),
                     QWidget *parent = nullptr);
    ~FrmMain() override;

    static constexpr QSize kWindowSize{673, 689};

    // The form's controls, for the window's own files and tests.
    Ui::frmMain *ui() const { return m_ui; }
    // The serial port object: created by Load, released by Unload (null before and after).
    cComm *oComm() const { return m_oComm.get(); }
    // Reply timer: kReplyDelayMs, off; the request part runs it, a scan borrows it.
    Timer *Timer1() const { return m_timer1; }
    // Poll timer handed to oComm, which sets its interval and runs it; tests fire it.
    Timer *timerPCComm() const { return m_timerPCComm; }
    // Frames are written to the monitor (from Load on).
    bool AllowMonitor() const { return m_allowMonitor; }

    // Adds `text` and a line break at the end of the monitor and shows the newest line.
    // A "\r\n" in `text` is a line break.
    void AppendMonitor(const QString &text);
    // The same for the lines of an exchange ("发送: ", "接收: ", "无应答: "): with time stamps
    // on, the time of day goes in front — of now, or of `atTick` of the port object's clock
    // (when a reply's first byte came) — and a date line before the first stamp of each day.
    void AppendExchangeLine(const QString &text, std::optional<std::uint32_t> atTick = {});
    // "时间戳" in the monitor's context menu; the choice is saved.
    bool MonitorTimestamps() const { return m_monitorTimestamps; }
    void SetMonitorTimestamps(bool on);
    // Writes the whole monitor as UTF-8 text to `path`; false with the reason in `error`.
    bool SaveMonitor(const QString &path, QString *error) const;
    // The same, with a failure told in a message box.
    void SaveMonitorTo(const QString &path);
    // "保存记录…": asks for a file and saves the monitor there.
    void SaveMonitorAs();
    // The monitor's context menu: the editor's own entries, "保存记录…" and "时间戳".
    std::unique_ptr<QMenu> CreateMonitorMenu();
    // Sends a request frame (CRC included) through oComm with its "发送: " monitor line; with
    // the port closed it shows "串口未打开!" and sends nothing.
    SendResult SendCommand(const QByteArray &frame);
    // The caption of MAV, drawn whole in the label.
    void SetMavCaption(const QString &caption);
    // Port list, open and close buttons after oComm->PortOpen().
    void SetButtonState();

    // Handlers, also reachable for tests and other handler files. A serial device server is
    // connected to without waiting: the open button says "连接中…" meanwhile, the close button
    // (or closing the window) gives the connect up, and the open ends in oComm's OpenFinished.
    void cmdOpenPort_Click();
    void cmdClosePort_Click();
    void Command23_Click();

    // Lists the ports again (the choice kept by name), each entry with its device in the
    // tooltip; returns how many. Runs at load and whenever the list is opened.
    int RefreshPortList();

    // A port's entry in ComboPort, "COM3", and back ("COM12" -> 12).
    static QString PortEntry(int port);
    static int PortOfEntry(const QString &entry);

    // "HT08 调试软件 " + the maker's host name in capitals + " V1.1".
    static QString WindowCaption();
    // The monitor's text with every line break as "\n".
    QString MonitorText() const;
    // What the line is doing: the one answer to whether a scan, an exchange or polling runs.
    // A scan has the ports to itself (no request goes, replies are not decoded); a station scan
    // (the line's modules walked, or addresses being assigned) has the open port's line to its
    // own probes: the buttons' requests are refused meanwhile; an exchange is a request on the
    // line, a click's or a poll's; polling is periodic reading switched on, between its
    // exchanges.
    enum class LineActivity { Idle, Polling, Exchange, Scan, StationScan };
    LineActivity Activity() const;
    bool Scanning() const { return Activity() == LineActivity::Scan; }
    // The handler groups; null when not loaded.
    FrmMainRequests *requests() const { return m_requests.get(); }
    FrmMainScan *scan() const { return m_scan.get(); }
    FrmMainWatch *watch() const { return m_watch.get(); }
    SerialLibrary &serialLibrary() const { return m_serialLibrary; }
    // "线上模块…" (Ctrl+L; in the monitor's context menu): the modules on the open port's line,
    // walked anew at each open; a double-click there sets Slaveaddr.
    void OpenStations();
    // "分配站地址…": new modules get the addresses of a range one after another.
    void OpenAssign();
    // The two windows once opened; null before.
    FrmStations *stations() const;
    FrmAssign *assign() const;

    // Opens port `port` with the line settings the controls show, as the open button does but
    // without a message on failure and without saving; once open (at once for a device, later
    // for a serial device server) the parts are told of a reconnect (TellParts). Nothing is
    // tried while a connect is already under way; a connect the close button or the window's
    // end gives up tells nothing.
    void ReopenPort(int port);
    // A serial device server is being connected to (by the open button or a reopen).
    bool Connecting() const { return m_connecting.has_value(); }
    // How many lines the monitor keeps (the oldest go); saved.
    int MonitorLines() const;
    // How long a request waits for its reply's first byte: "应答超时…" in the monitor's context
    // menu, saved as Config/ResponseTimeout in ms; a stored value out of range reads as the
    // default.
    static constexpr int kMinResponseTimeoutMs = 100;
    static constexpr int kMaxResponseTimeoutMs = 60000;
    int ResponseTimeoutMs() const { return m_responseTimeoutMs; }
    void SetResponseTimeoutMs(int ms);
    void AskResponseTimeout();
    static int ResponseTimeoutOfSetting(const QVariant &value);
    // The clock the port object and the request handlers count time on.
    Clock &clock() const { return m_clock; }
    void SetMonitorLines(int lines);
    // "记录行数…": asks for it.
    void AskMonitorLines();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void Form_Unload();
    void bt_Guard();
    // The port's events as each part hears them, in the one order they are told (see
    // TellParts). A scan's trials open and close ports themselves and tell none.
    enum class PortEvent { Opened, Closed, Lost, Reconnected };
    // `cause`: a loss's, as the user reads it (empty for a device). For Lost, false while the
    // loss is one that goes on (a port that came back has not yet proven usable).
    bool TellParts(PortEvent event, const QString &cause = QString());
    void oComm_OnPortLost();
    void oComm_OpenFinished(int result);
    // The open button's open has ended: the controls, the saved choices, a failure's message.
    void OpenEnded(int result, const QString &entry);
    // A reopen's open has ended: the controls, and a reconnect when it is open.
    void ReopenEnded(const QString &entry);
    void SaveChoices(const QString &entry);
    // "连接中…" on the open button while a serial device server is connected to.
    void ShowConnecting(bool busyCursor);
    void EndConnecting();
    void SetLineSettingsEnabled(bool enabled);
    // Over raw TCP the rate, stop bits and parity are the server's: their tooltips say so.
    void UpdateLineToolTips();
    void RestoreSavedChoices(QSettings &settings, bool portsFound);
    // Whether the port list's entry at index is a port that can be chosen.
    bool PortEntryUsable(int index) const;
    // A settings file that cannot be read or written is said once, in the monitor.
    void TellSettingsProblem(const QSettings &settings);
    void CentreOnScreen();
    void txtMonitor_ContextMenu(const QPoint &pos);

    Ui::frmMain *const m_ui;
    Timer *const m_timer1;
    Timer *const m_timerPCComm;
    SerialLibrary &m_serialLibrary;
    Clock &m_clock;
    std::unique_ptr<cComm> m_oComm;
    bool m_allowMonitor = false;
    std::unique_ptr<RequestsView> m_requestsView; // the request part's controls
    std::unique_ptr<FrmMainRequests> m_requests;
    std::unique_ptr<FrmMainScan> m_scan;
    std::unique_ptr<FrmMainWatch> m_watch;
    QPointer<FrmStations> m_stations;
    QPointer<FrmAssign> m_assign;
    bool m_loaded = false;
    QStringList m_lineToolTips; // the form's own, for ports whose line the tool sets
    bool m_centred = false;
    bool m_monitorTimestamps = false;
    int m_responseTimeoutMs = kDefaultResponseTimeoutMs;
    struct Connect
    {
        QString entry;           // the port list's entry
        QString caption;         // the open button's own
        bool busyCursor = false; // the open button's connect shows it, a reopen does not
        bool reopen = false;     // a lost port's, by ReopenPort
    };
    std::optional<Connect> m_connecting;
    QDate m_lastStampDate;    // of the last stamped line; null when a date line is due
    bool m_lossBoxUp = false; // a lost port's message box is on the screen
};

#pragma once

#include "channelvalue.h"
#include "messagebox.h"
#include "registers.h"
#include "replytimeout.h"
#include "requestqueue.h"
#include "requests.h"
#include "rtumaster.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

class FrmMain;
class Timer;

// The window as the request part sees it: what a click reads, the boxes and lists a plan
// blanks and a reply fills (by their form names, as the request table gives them), the
// buttons, the monitor's lines and message boxes. The window implements it; no other control
// is the request part's.
class RequestsView
{
public:
    virtual ~RequestsView() = default;
    // Each request button's click calls `clicked` with its button, for as long as `receiver`
    // lives.
    virtual void ConnectButtons(QObject *receiver, std::function<void(Button)> clicked) = 0;
    // "物理量 上限设置": a button as the user reads it, with its frame's title.
    virtual QString ButtonLabel(Button button) const = 0;
    // What the controls say, for PlanRequest.
    virtual RequestInput ReadControls() const = 0;
    // The line the controls show (rate, parity, stop bits).
    virtual LineFormat ShownLine() const = 0;
    // The range Analog_type1 stands for now: its text's entry, or -1.
    virtual int AnalogRange() const = 0;
    // Text boxes become " "; lists lose their choice (an editable one shows its initial text).
    virtual void Blank(const QStringList &boxes, const QStringList &lists) = 0;
    // A reply's texts and choices, in order (a choice through setCurrentIndex, so that the
    // lists' own guards see it).
    virtual void Show(const QList<QPair<QString, QString>> &texts,
                      const QList<QPair<QString, int>> &choices) = 0;
    // The caption of MAV.
    virtual void SetMavCaption(const QString &caption) = 0;
    // A line at the end of the monitor.
    virtual void AppendMonitor(const QString &text) = 0;
    // An exchange's line, stamped with the time of day of `atTick` (port object's ticks), or of
    // now.
    virtual void AppendExchangeLine(const QString &text, std::optional<std::uint32_t> atTick) = 0;
    // A message box over the window (it runs the event loop): the button pressed.
    virtual QMessageBox::StandardButton Ask(const MessageBoxRequest &request) = 0;
};

// The request buttons and the reply handling of the main window.
//
// Every request button's click goes to Click, which reads the controls (all through its
// RequestsView), lets PlanRequest work out the steps and applies the checks and blanks at once.
// Its frame then waits in the request queue until the line is free: one request is on the line
// at a time, and CmdType is set as its frame goes out.
//
// What the bytes are is the master's (RtuMaster) to say: the window hands it every byte the
// port object has taken (at each OnComm, at each of its deadlines, at Timer1's tick) and the
// time, and sends when it says so. The response time-out runs to the reply's first byte;
// after a time-out or a reply that does not answer, nothing goes out until the line has been
// silent for a full time-out, and a frame that comes meanwhile is shown as "迟到的应答已丢弃"
// and fills nothing. When a value is drawn is the window's: a reply the master has credited by
// its known length is applied at the OnComm that brought it; otherwise OnComm (re)starts
// Timer1, and its tick (ProcessResponse) tells the master that the line fell silent and applies
// what it decided — a credited reply is decoded, a frame that answers nothing is shown with
// "应答与请求不符". A time-out ends the exchange with a "无应答" line, a failed write with
// "发送失败: …", a request that never found the line silent with "未发送: …". Then the next
// waiting request goes. A write that is refused or not answered also shows a message box,
// after the event that found it; one that was never sent does not.
//
// Connects to Timer1 in its constructor, before any other holder does (a scan's engine
// connects later and so has the last word on the timer after each tick).
class FrmMainRequests : public QObject
{
    Q_OBJECT
public:
    // A periodic read is tried this often again after a time-out or a bad reply, as ht08ctl
    // does by default.
    static constexpr int kPollRetries = kDefaultRetries;

    // `view` must outlive this object.
    FrmMainRequests(FrmMain &form, RequestsView &view);
    ~FrmMainRequests() override;

    // The Click of a request button.
    void Click(Button button);
    // The same click as a periodic read: retried (kPollRetries) within its exchange; its boxes
    // are not blanked, they show the last reading until the reply replaces it. To `station`
    // instead of Slaveaddr's when given: a reply from another station than Slaveaddr's fills
    // no box.
    void Poll(Button button, std::optional<int> station = {});
    // The reply just credited as numbers (DecodeResult::values: each value in tenths, or why
    // it has none) and when its first byte came (port object's ticks); valid while
    // RequestAnswered is being emitted, empty otherwise.
    struct Answer
    {
        QList<ChannelValue> values;
        std::optional<std::uint32_t> firstByteTick;
    };
    const Answer &Answered() const { return m_answered; }
    // The station the request whose exchange ends was sent to (its frame's first byte); valid
    // while RequestAnswered or RequestUnanswered is being emitted.
    std::optional<int> EndedStation() const { return m_endedStation; }

    void oComm_OnComm();
    // The Timer of Timer1.
    void Timer1_Timer();
    void ProcessResponse();

    // A request of the window's line tools (the modules on the line, assigning addresses): it
    // waits in the queue and goes through the master like a click's, with its "发送: " line, but
    // fills no box and asks nothing; `done` is told how it ended. `timeoutMs` is its wait for
    // the reply's first byte (0: the window's). After an unanswered probe the next one goes
    // at once, without the master's quiet wait: a walk over stations is mostly silence.
    struct ProbeResult
    {
        enum class Outcome {
            Answered,  // frame: the reply
            Refused,   // frame: the module's exception reply
            NoReply,   // nothing came in time
            Garbled,   // bytes came that are no frame: replies overlapping, or noise
            Unmatched, // a frame that answers another request
            Broadcast, // a write to station 0 that nothing answered: done
            NotSent,   // the line never fell silent, or the port did not take it
            Cancelled, // the port was closed or lost, or the queue was full
        };
        Outcome outcome = Outcome::NoReply;
        QByteArray frame;
    };
    using ProbeDone = std::function<void(const ProbeResult &)>;
    // False (and `done` not called) when the port is closed, a port scan runs or `source`
    // waits already.
    bool Probe(const QString &source, const QByteArray &frame, int timeoutMs, ProbeDone done);

    // The line the controls show, which the open port runs at.
    LineFormat ShownLine() const { return m_view.ShownLine(); }

    // The port was closed or lost: nothing waits any more, nothing is on the line. Requests
    // that were still waiting are told as cancelled in the monitor.
    void ClearQueue();

    // Kind of the last request sent (or clicked, when its checks failed); its reply is decoded
    // by it.
    CmdKind CmdType() const { return m_cmdType; }

    const RequestQueue &queue() const { return m_queue; }
    // The time-out of the request on the line (off while none is); tests fire it.
    Timer *replyTimeout() const { return m_replyTimeout; }

signals:
    // An exchange ended with a reply credited to it (decoded, or the module's exception);
    // source is the button, as in RequestQueue::Request::source.
    void RequestAnswered(const QString &source);
    // An exchange ended without one: no reply in time, no reply that answers, port closed or lost.
    void RequestUnanswered(const QString &source);

private:
    // Checks, questions and blanks of a click; false when nothing is to be sent.
    bool ApplyPlan(Button button, const RequestPlan &plan, int retries = 0, bool showReply = true);
    void ApplyBlanks(const RequestPlan &plan);
    // A write to station 0 reaches every module on the line: asked every time, naming it
    // (BroadcastQuestionOf); a restart only at the first one after the port was opened, and no
    // more once "不再提示" was ticked.
    bool ConfirmBroadcast(Button button, const RequestInput &input);
    // Ends the probe of `source` with `outcome`; false when it was no probe.
    bool EndProbe(const QString &source, ProbeResult::Outcome outcome,
                  const QByteArray &frame = {});
    // Puts the next waiting request on the line when it is free.
    void StartNext();
    // The same, after the event being handled.
    void StartNextLater();
    // Ends the exchange on the line; the next request goes after the current event.
    void EndExchange();
    void ReplyTimeout_Timer();
    // The request on the line got nothing that answers it within its time-out.
    void NoReply();
    // The request on the line never went out: the line did not fall silent for it.
    void NotSent();
    // The port did not take the request: said, and the exchange is over.
    void SendFailed(const RequestQueue::Request &request);
    // A write to station 0 that nothing answered: it was executed by whoever heard it, and
    // no reply is to be expected.
    void BroadcastDone();
    // After a write that was refused or not answered, its control is read from the module
    // again (blank until then), so that it never shows a rejected choice as set.
    void ReadBack(const RequestQueue::Request &write);

    // What the master decided about received bytes, applied at Timer1's tick.
    struct Verdict
    {
        enum class Kind { Reply, Mismatch, Late, Unanswered, NotSent, Broadcast };
        Kind kind;
        QByteArray frame;
        ReplyMatch match = ReplyMatch::Answers;
        std::optional<std::uint32_t> firstByteTick; // when the frame began to arrive
        std::uint8_t exceptionCode = 0;             // a Reply that is the module's exception
        QByteArray wire{}; // through a gateway: the ADUs the frame came in, shown as they came
    };
    // Time on the window's clock, in microseconds, counted across the tick count's wrap.
    qint64 NowUs();
    RtuMaster::Settings MasterSettings(const RequestQueue::Request &request) const;
    // Hands the master what the port object has taken.
    void Drain(qint64 nowUs);
    // Drains, runs the master and handles what it says; arms the wake-up for its next deadline.
    void Pump();
    void Handle(const RtuMaster::Event &event);
    // Applies the verdicts in the order they came; nested calls under a message box leave the
    // rest to the outermost.
    void ApplyVerdicts();
    // Applies one; false when this object went away under a message box.
    bool ApplyVerdict(const Verdict &verdict);
    bool ApplyReply(const RequestQueue::Request &request, const Verdict &reply);
    // Shows a message box (OK, no icon); false when this object went away meanwhile.
    bool ShowMessage(const QString &text);
    // The same, after the event being handled.
    void ShowMessageLater(const QString &text);
    // Emits RequestAnswered or RequestUnanswered for `request`, with EndedStation meanwhile.
    void EmitEnded(const RequestQueue::Request &request, bool answered);

    FrmMain &m_form;
    RequestsView &m_view;
    CmdKind m_cmdType = CmdKind::Write;
    RequestQueue m_queue;
    // The master's next deadline; fires the pump (tests fire it too).
    Timer *const m_replyTimeout;
    RtuMaster m_master;
    // Verdicts not yet applied, in order. A message box runs the event loop, so a reply can be
    // decided while another one is being decoded; the outermost ApplyVerdicts applies them all.
    std::deque<Verdict> m_verdicts;
    std::optional<int> m_endedStation;
    bool m_decoding = false;
    // Tick of the first byte handed to the master since the last frame it decided on.
    std::optional<std::uint32_t> m_receptionTick;
    Answer m_answered;
    qint64 m_nowUs = 0;
    std::uint32_t m_lastTick = 0;
    bool m_clockStarted = false;
    bool m_broadcastConfirmed = false; // asked and said Yes since the port was opened
    bool m_broadcastNeverAsk = false;  // "不再提示" was ticked
    // The probes waiting or on the line, by source.
    QHash<QString, ProbeDone> m_probes;
    // The last fault of the exchange on the line, when it ended unanswered.
    RtuMaster::Fault m_exchangeFault = RtuMaster::Fault::None;
    // An attempt of the exchange on the line heard replies of several modules overlap.
    bool m_exchangeCollided = false;
};

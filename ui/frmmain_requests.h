#pragma once

#include "requestqueue.h"
#include "requests.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>

class FrmMain;
class Timer;

// The request buttons and the reply handling of the main window.
//
// Every request button's click goes to Click, which reads the controls, lets PlanRequest work
// out the steps and applies the checks and blanks at once. Its frame then waits in the request
// queue until the line is free: one request is on the line at a time, and CmdType is set as
// its frame goes out. Bytes left on the line from an earlier exchange are dropped before a
// frame goes out.
//
// The port object's OnComm (re)starts Timer1; its tick runs ProcessResponse, which decodes a
// reception only when it answers the request on the line (station, function, length, a write's
// echo). Anything else with a right CRC is shown as such and fills nothing. The reply time-out
// (from the line rate, see ReplyTimeoutMs) ends an unanswered exchange with a "无应答" line.
// Either way the next waiting request goes. A write that is refused or not answered also shows
// a message box, after the event that found it.
//
// Connects to Timer1 in its constructor, before any other holder does (a scan's engine
// connects later and so has the last word on the timer after each tick).
class FrmMainRequests : public QObject
{
    Q_OBJECT
public:
    explicit FrmMainRequests(FrmMain &form);
    ~FrmMainRequests() override;

    // The Click of a request button.
    void Click(Button button);

    void oComm_OnComm();
    // The Timer of Timer1.
    void Timer1_Timer();
    void ProcessResponse();

    // The port was closed or lost: nothing waits any more, nothing is on the line. Requests
    // that were still waiting are told as cancelled in the monitor.
    void ClearQueue();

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
    RequestInput ReadControls() const;
    // Checks, questions and blanks of a click; false when nothing is to be sent.
    bool ApplyPlan(Button button, const RequestPlan &plan);
    void ApplyBlanks(const RequestPlan &plan);
    // A write to station 0 reaches every module on the line: asked at the first one after the
    // port was opened, and no more once "不再提示" was ticked.
    bool ConfirmBroadcast();
    // Puts the next waiting request on the line when it is free.
    void StartNext();
    // The same, after the event being handled.
    void StartNextLater();
    // Ends the exchange on the line; the next request goes after the current event.
    void EndExchange();
    void ReplyTimeout_Timer();
    // The request on the line got nothing that answers it within its time-out.
    void NoReply();
    // Applies one taken reception; false when this object went away under a message box.
    bool ApplyReply(const QByteArray &frame);
    // Shows a message box (OK, no icon); false when this object went away meanwhile.
    bool ShowMessage(const QString &text);
    // The same, after the event being handled.
    void ShowMessageLater(const QString &text);
    // The range Analog_type1 stands for now: its text's entry, or -1.
    int AnalogRange() const;

    FrmMain &m_form;
    RequestQueue m_queue;
    Timer *const m_replyTimeout;
    // The time-out ran out while a reception was still due to be decoded.
    bool m_timedOut = false;
    // Receptions taken but not yet decoded, in the order taken. A message box runs the event
    // loop, so a reply can be taken while another one is being decoded; the outermost
    // ProcessResponse decodes them all, one after the other.
    std::deque<QByteArray> m_taken;
    bool m_decoding = false;
    bool m_broadcastConfirmed = false; // asked and said Yes since the port was opened
    bool m_broadcastNeverAsk = false;  // "不再提示" was ticked
};

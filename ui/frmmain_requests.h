#pragma once

#include "requests.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>

class FrmMain;

// The request buttons and the reply handling of the main window.
//
// Every request button's click goes to Click, which reads the controls, lets PlanRequest work
// out the steps and applies them. The port object's OnComm (re)starts Timer1; its tick runs
// ProcessResponse, which decodes what was received by CmdType.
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

private:
    RequestInput ReadControls() const;
    void ApplyPlan(const RequestPlan &plan);
    // Applies one taken reception; false when this object went away under a message box.
    bool ApplyReply(const QByteArray &frame);
    // Shows a message box (OK, no icon); false when this object went away meanwhile.
    bool ShowMessage(const QString &text);

    FrmMain &m_form;
    // Receptions taken but not yet decoded, in the order taken. A message box runs the event
    // loop, so a reply can be taken while another one is being decoded; the outermost
    // ProcessResponse decodes them all, one after the other.
    std::deque<QByteArray> m_taken;
    bool m_decoding = false;
};

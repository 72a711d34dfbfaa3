// The window's side of requests and replies: reads the controls into the protocol functions and
// applies what they return.
#include "frmmain_requests.h"

#include "ccomm.h"
#include "decode.h"
#include "frmmain.h"
#include "messagebox.h"
#include "monitortext.h"
#include "registers.h"
#include "timer.h"
#include "ui_frmmain.h"

#include <QPointer>

namespace {
// A control of the window by its form name; null (and an assertion in debug builds) for a name
// the form does not have.
template <typename W> W *Control(FrmMain &form, const QString &name)
{
    W *w = form.findChild<W *>(name);
    Q_ASSERT_X(w, "FrmMainRequests", qPrintable(name));
    return w;
}
} // namespace

FrmMainRequests::FrmMainRequests(FrmMain &form) : QObject(nullptr), m_form(form)
{
    connect(m_form.Timer1, &Timer::tick, this, &FrmMainRequests::Timer1_Timer);
    connect(m_form.oComm.get(), &cComm::OnComm, this, &FrmMainRequests::oComm_OnComm);

    for (const Button button : AllButtons()) {
        if (auto *b = Control<QPushButton>(m_form, ButtonName(button)))
            connect(b, &QPushButton::clicked, this, [this, button] { Click(button); });
    }
}

FrmMainRequests::~FrmMainRequests() = default;

RequestInput FrmMainRequests::ReadControls() const
{
    const Ui::frmMain *ui = m_form.ui;
    RequestInput in;
    in.Slaveaddr = ui->Slaveaddr->text();
    in.CHx = ui->CHx->currentIndex();
    in.fhGPRSaddr = ui->fhGPRSaddr->text();
    in.Conversion_H = ui->Conversion_H->text();
    in.Conversion_L = ui->Conversion_L->text();
    in.just1 = ui->just1->text();
    in.bt = ui->bt->currentIndex();
    in.usart_stop = ui->usart_stop->currentIndex();
    in.usart_PS = ui->usart_PS->currentIndex();
    in.Array_type = ui->Array_type->currentIndex();
    in.Analog_type1 = ui->Analog_type1->currentIndex();
    in.CV_EN = ui->CV_EN->currentIndex();
    in.Sensor_EN = ui->Sensor_EN->currentIndex();
    return in;
}

void FrmMainRequests::Click(Button button)
{
    ApplyPlan(PlanRequest(button, ReadControls()));
}

void FrmMainRequests::ApplyPlan(const RequestPlan &plan)
{
    if (plan.cmdType)
        m_form.CmdType = *plan.cmdType;
    for (const QString &name : plan.blankTexts) {
        if (auto *box = Control<QLineEdit>(m_form, name))
            box->setText(QStringLiteral(" "));
    }
    for (const QString &name : plan.clearChoices) {
        if (auto *list = Control<QComboBox>(m_form, name))
            list->setCurrentIndex(-1);
    }
    if (plan.mavCaption)
        m_form.ui->MAV->setText(*plan.mavCaption);

    if (plan.message) {
        ShowMessage(*plan.message);
        return;
    }
    // The window itself tells about a closed port; a text the frame codec refuses cannot come
    // from the request builders, but if one does it is refused like bad input.
    if (plan.command && m_form.SendCommand(*plan.command) == SendResult::BadText)
        ShowMessage(kMsgBadInput);
}

bool FrmMainRequests::ShowMessage(const QString &text)
{
    const QPointer<FrmMainRequests> alive(this);
    ShowMessageBox(text, QMessageBox::NoIcon, ProgramTitle(), QMessageBox::Ok, &m_form);
    return !alive.isNull();
}

void FrmMainRequests::oComm_OnComm()
{
    if (m_form.CmdType == CmdKind::Scan)
        return;
    // Off and on restarts the count: the timer runs out a full interval after the latest burst.
    m_form.Timer1->setEnabled(false);
    m_form.Timer1->setEnabled(true);
}

void FrmMainRequests::Timer1_Timer()
{
    m_form.Timer1->setEnabled(false);
    if (m_form.CmdType != CmdKind::Scan)
        ProcessResponse();
}

void FrmMainRequests::ProcessResponse()
{
    if (m_form.CmdType == CmdKind::Scan || !m_form.oComm)
        return;
    m_taken.push_back(m_form.oComm->GetData());
    if (m_decoding)
        return; // taken under a message box of the decoding in progress, which comes to it next

    m_decoding = true;
    while (!m_taken.empty()) {
        const QByteArray frame = std::move(m_taken.front());
        m_taken.pop_front();
        if (!ApplyReply(frame))
            return; // this object is gone
    }
    m_decoding = false;
}

bool FrmMainRequests::ApplyReply(const QByteArray &frame)
{
    Ui::frmMain *ui = m_form.ui;
    const DecodeResult r = DecodeReply(m_form.CmdType, frame, ui->Analog_type1->currentIndex());

    for (const auto &[name, text] : r.texts) {
        if (auto *box = Control<QLineEdit>(m_form, name))
            box->setText(text);
    }
    // Through setCurrentIndex, so that the lists' own guards see the choice.
    for (const auto &[name, pos] : r.choices) {
        if (auto *list = Control<QComboBox>(m_form, name))
            list->setCurrentIndex(pos);
    }
    if (r.mavCaption)
        ui->MAV->setText(*r.mavCaption);
    for (const QString &message : r.messages) {
        if (!ShowMessage(message))
            return false;
    }
    if (r.accepted && m_form.AllowMonitor) {
        m_form.AppendMonitor(ReceiveMonitorText(frame));
        if (r.exceptionLine)
            m_form.AppendMonitor(*r.exceptionLine);
    }
    return true;
}

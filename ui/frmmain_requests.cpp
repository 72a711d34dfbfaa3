// The window's side of requests and replies: reads the controls into the protocol functions,
// keeps one request on the line at a time and applies what the replies bring.
#include "frmmain_requests.h"

#include "ccomm.h"
#include "decode.h"
#include "frmmain.h"
#include "frmmain_scan.h"
#include "lists.h"
#include "messagebox.h"
#include "module1.h"
#include "monitortext.h"
#include "registers.h"
#include "replymatch.h"
#include "replytimeout.h"
#include "timer.h"
#include "ui_frmmain.h"

#include <QGroupBox>
#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcRequests, "ht08.requests")

namespace {
// A control of the window by its form name; null (and an assertion in debug builds) for a name
// the form does not have.
template <typename W> W *Control(FrmMain &form, const QString &name)
{
    W *w = form.findChild<W *>(name);
    Q_ASSERT_X(w, "FrmMainRequests", qPrintable(name));
    return w;
}

// The port object sees a reply's last byte at its next poll tick and the burst's end at the
// first tick past its idle time.
constexpr int kBurstEndSeenMs = cComm::kIdleTimeMs + 2 * cComm::kPollIntervalMs;

constexpr qsizetype kExceptionCodePos = 2;

bool IsWrite(const QByteArray &frame)
{
    return frame.size() > 1 && std::uint8_t(frame[1]) == kFnWriteSingle;
}

// "物理量 上限设置": what the user clicked, as the window shows it.
QString ButtonLabel(FrmMain &form, Button button)
{
    auto *b = Control<QPushButton>(form, ButtonName(button));
    if (!b)
        return ButtonName(button);
    if (auto *frame = qobject_cast<QGroupBox *>(b->parentWidget()))
        return frame->title() + u' ' + b->text();
    return b->text();
}

const char *MatchName(ReplyMatch m)
{
    switch (m) {
    case ReplyMatch::Answers:
        return "answers";
    case ReplyMatch::Exception:
        return "exception";
    case ReplyMatch::OtherStation:
        return "another station";
    case ReplyMatch::OtherFunction:
        return "another function";
    case ReplyMatch::BadLength:
        return "byte count or length";
    case ReplyMatch::EchoDiffers:
        return "echo differs";
    }
    return "?";
}
} // namespace

FrmMainRequests::FrmMainRequests(FrmMain &form)
    : QObject(nullptr), m_form(form), m_replyTimeout(new Timer(this))
{
    connect(m_form.Timer1, &Timer::tick, this, &FrmMainRequests::Timer1_Timer);
    connect(m_form.oComm.get(), &cComm::OnComm, this, &FrmMainRequests::oComm_OnComm);
    connect(m_replyTimeout, &Timer::tick, this, &FrmMainRequests::ReplyTimeout_Timer);

    for (const Button button : AllButtons()) {
        if (auto *b = Control<QPushButton>(m_form, ButtonName(button)))
            connect(b, &QPushButton::clicked, this, [this, button] { Click(button); });
    }
}

FrmMainRequests::~FrmMainRequests() = default;

int FrmMainRequests::AnalogRange() const
{
    return ChoiceOfShownText(u"Analog_type1", m_form.ui->Analog_type1->currentText());
}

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
    // An editable drop-down stands for what it shows: typed text that is no entry is no choice.
    in.Array_type = ChoiceOfShownText(u"Array_type", ui->Array_type->currentText());
    in.Analog_type1 = AnalogRange();
    in.CV_EN = ChoiceOfShownText(u"CV_EN", ui->CV_EN->currentText());
    in.Sensor_EN = ChoiceOfShownText(u"Sensor_EN", ui->Sensor_EN->currentText());
    return in;
}

void FrmMainRequests::Click(Button button)
{
    ApplyPlan(button, PlanRequest(button, ReadControls()));
}

void FrmMainRequests::ApplyBlanks(const RequestPlan &plan)
{
    for (const QString &name : plan.blankTexts) {
        if (auto *box = Control<QLineEdit>(m_form, name))
            box->setText(QStringLiteral(" "));
    }
    for (const QString &name : plan.clearChoices) {
        if (auto *list = Control<QComboBox>(m_form, name)) {
            list->setCurrentIndex(-1);
            // An editable drop-down without a choice shows its initial text, as at the start.
            const QVariant initial = list->property("initialText");
            if (list->isEditable() && initial.isValid())
                list->setEditText(initial.toString());
        }
    }
    if (plan.mavCaption)
        m_form.SetMavCaption(*plan.mavCaption);
}

bool FrmMainRequests::ConfirmBroadcast()
{
    if (m_broadcastConfirmed || m_broadcastNeverAsk)
        return true;
    const QPointer<FrmMainRequests> alive(this);
    bool dontAskAgain = false;
    MessageBoxRequest question = CautiousQuestion(kMsgBroadcastQuestion);
    question.checkBoxText = kMsgDontAskAgain;
    question.checkBoxChecked = &dontAskAgain;
    const auto answer = ShowMessageBox(question, &m_form);
    if (!alive || answer != QMessageBox::Yes)
        return false;
    // Once per opened port; "不再提示" for as long as the program runs.
    m_broadcastConfirmed = true;
    m_broadcastNeverAsk = dontAskAgain;
    return true;
}

bool FrmMainRequests::ApplyPlan(Button button, const RequestPlan &plan)
{
    // A refused click changes no box: the blanks are applied only once the request is queued.
    // A failing check leaves CmdType where the handler put it, but never under the request on
    // the line, whose reply is decoded by it.
    if (plan.cmdType && plan.message && !m_queue.lineBusy())
        m_form.CmdType = *plan.cmdType;
    if (plan.message) {
        ShowMessage(*plan.message);
        return false;
    }
    if (!plan.command)
        return false;
    // A text the frame codec refuses cannot come from the request builders, but if one does it
    // is refused like bad input.
    const auto frame = BuildFrame(*plan.command);
    if (!frame) {
        ShowMessage(kMsgBadInput);
        return false;
    }
    if (!m_form.oComm || !m_form.oComm->PortOpen()) {
        m_form.SendCommand(*plan.command); // tells that the port is closed, sends nothing
        return false;
    }
    // The scan has the port to itself while it runs.
    if (m_form.scan() && m_form.scan()->oAC()) {
        qCInfo(lcRequests) << ButtonName(button) << "not sent: a scan is running";
        return false;
    }
    if (plan.confirm) {
        const QPointer<FrmMainRequests> alive(this);
        const auto answer = AskCautiously(*plan.confirm, &m_form);
        if (!alive || answer != QMessageBox::Yes)
            return false;
    }
    if (IsWrite(*frame) && std::uint8_t((*frame)[0]) == kBroadcastStation && !ConfirmBroadcast())
        return false;
    // The questions ran the event loop: the port may have gone meanwhile.
    if (!m_form.oComm || !m_form.oComm->PortOpen())
        return false;
    const RequestQueue::Request request{ButtonName(button), plan.cmdType.value_or(m_form.CmdType),
                                        *plan.command, *frame};
    switch (m_queue.add(request)) {
    case RequestQueue::Added::Waiting:
        ApplyBlanks(plan);
        StartNext();
        return true;
    case RequestQueue::Added::AlreadyWaiting:
        return false;
    case RequestQueue::Added::Full:
        if (m_form.AllowMonitor)
            m_form.AppendMonitor(QueueFullMonitorText(ButtonLabel(m_form, button)));
        return false;
    }
    return false;
}

void FrmMainRequests::StartNext()
{
    if (m_queue.lineBusy() || !m_form.oComm)
        return;
    const auto next = m_queue.startNext();
    if (!next)
        return;
    // Whatever came in since the last exchange is no reply to this request.
    m_form.Timer1->setEnabled(false);
    m_form.oComm->GetData();
    m_timedOut = false;
    m_form.CmdType = next->kind;
    if (m_form.SendCommand(next->command) != SendResult::Sent) {
        ClearQueue(); // the port went away under the queue
        return;
    }
    const Ui::frmMain *ui = m_form.ui;
    const LineFormat line{ui->Combt->currentText().toInt(), ui->Parity->currentIndex() > 0,
                          ui->StopBit->currentIndex() == 1 ? 2 : 1};
    const int timeoutMs = ReplyTimeoutMs(next->frame, line,
                                         ReceiveDelays{kBurstEndSeenMs, m_form.Timer1->interval()});
    m_replyTimeout->setInterval(timeoutMs);
    m_replyTimeout->setEnabled(true);
}

void FrmMainRequests::StartNextLater()
{
    QMetaObject::invokeMethod(this, &FrmMainRequests::StartNext, Qt::QueuedConnection);
}

void FrmMainRequests::EndExchange()
{
    m_queue.finish();
    m_replyTimeout->setEnabled(false);
    m_timedOut = false;
    StartNextLater();
}

void FrmMainRequests::ClearQueue()
{
    const std::optional<RequestQueue::Request> onLine = m_queue.onLine();
    const int dropped = m_queue.waitingCount();
    if (dropped > 0 && m_form.AllowMonitor)
        m_form.AppendMonitor(CancelledMonitorText(dropped));
    m_broadcastConfirmed = false;
    m_queue.clear();
    if (onLine)
        emit RequestUnanswered(onLine->source);
    m_replyTimeout->setEnabled(false);
    m_timedOut = false;
}

void FrmMainRequests::ReplyTimeout_Timer()
{
    m_replyTimeout->setEnabled(false);
    if (!m_queue.lineBusy())
        return;
    // A reception still to be decoded may be the reply: it decides.
    if (m_form.Timer1->isEnabled() || !m_taken.empty()) {
        m_timedOut = true;
        return;
    }
    NoReply();
}

void FrmMainRequests::NoReply()
{
    const RequestQueue::Request request = *m_queue.onLine();
    qCInfo(lcRequests) << "no reply to" << request.source << "within" << m_replyTimeout->interval()
                       << "ms";
    if (m_form.AllowMonitor)
        m_form.AppendExchangeLine(NoReplyMonitorText(request.frame));
    EndExchange();
    emit RequestUnanswered(request.source);
    if (IsWrite(request.frame))
        ShowMessageLater(kMsgNoReply);
}

bool FrmMainRequests::ShowMessage(const QString &text)
{
    const QPointer<FrmMainRequests> alive(this);
    ShowMessageBox(text, QMessageBox::NoIcon, ProgramTitle(), QMessageBox::Ok, &m_form);
    return !alive.isNull();
}

void FrmMainRequests::ShowMessageLater(const QString &text)
{
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            ShowMessageBox(text, QMessageBox::Warning, ProgramTitle(), QMessageBox::Ok, &m_form);
        },
        Qt::QueuedConnection);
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
    // Not a frame: dropped without a word; the request on the line keeps waiting.
    if (frame.size() < 2 || !CheckFrameCRC(frame, frame.size())) {
        if (m_timedOut && m_queue.lineBusy() && m_taken.empty())
            NoReply();
        return true;
    }
    const std::optional<RequestQueue::Request> request = m_queue.onLine();
    const ReplyMatch match = request ? MatchReply(request->frame, frame) : ReplyMatch::OtherStation;
    if (!request || !BelongsToRequest(match)) {
        qCInfo(lcRequests) << "reception not credited:"
                           << (request ? MatchName(match) : "no request on the line")
                           << BytesToHexText(frame);
        if (m_form.AllowMonitor)
            m_form.AppendExchangeLine(MismatchMonitorText(frame));
        if (m_timedOut && m_queue.lineBusy() && m_taken.empty())
            NoReply();
        return true;
    }
    EndExchange();

    const DecodeResult r = DecodeReply(request->kind, frame, AnalogRange());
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
        m_form.SetMavCaption(*r.mavCaption);
    for (const QString &message : r.messages) {
        if (!ShowMessage(message))
            return false;
    }
    if (r.accepted && m_form.AllowMonitor) {
        m_form.AppendExchangeLine(ReceiveMonitorText(frame));
        if (r.exceptionLine)
            m_form.AppendMonitor(*r.exceptionLine);
    }
    if (match == ReplyMatch::Exception && IsWrite(request->frame))
        ShowMessageLater(WriteRefusedMessage(std::uint8_t(frame[kExceptionCodePos])));
    emit RequestAnswered(request->source);
    return true;
}

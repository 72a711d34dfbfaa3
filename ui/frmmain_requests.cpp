// The window's side of requests and replies: reads the controls into the protocol functions,
// keeps one request on the line at a time and applies what the replies bring.
#include "frmmain_requests.h"

#include "broadcastquestion.h"
#include "ccomm.h"
#include "decode.h"
#include "frmmain.h"
#include "frmmain_scan.h"
#include "messagebox.h"
#include "module1.h"
#include "monitortext.h"
#include "opencause.h"
#include "registers.h"
#include "replymatch.h"
#include "replytimeout.h"
#include "timer.h"

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcRequests, "ht08.requests")

namespace {
// The port object sees a reply's last byte at its next poll tick and the burst's end at the
// first tick past its idle time.
constexpr int kBurstEndSeenMs = cComm::kIdleTimeMs + 2 * cComm::kPollIntervalMs;

constexpr qint64 kUsPerMs = 1000;
// The port object hands a burst over whole, at its end: one poll tick of silence after it is
// enough, and leaves a probe's short wait the time to see it.
constexpr int kProbeFrameGapMs = cComm::kPollIntervalMs;
// Deadlines that fall due at once are run again at most this often in one go.
constexpr int kMaxPumpRounds = 8;

bool IsWrite(const QByteArray &frame)
{
    return frame.size() > 1 && std::uint8_t(frame[1]) == kFnWriteSingle;
}

// A write after which the module answers at other line settings: its rate, parity, stop bits,
// or all of them back to their defaults.
bool ChangesLineSettings(const QByteArray &frame)
{
    if (!IsWrite(frame) || frame.size() < 4)
        return false;
    const std::uint16_t reg = std::uint16_t(std::uint8_t(frame[2]) << 8 | std::uint8_t(frame[3]));
    return reg == kRegBaudRate || reg == kRegParity || reg == kRegStopBits || reg == kRegResetComm;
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

FrmMainRequests::FrmMainRequests(FrmMain &form, RequestsView &view)
    : QObject(nullptr), m_form(form), m_view(view), m_replyTimeout(new Timer(this))
{
    connect(m_form.Timer1(), &Timer::tick, this, &FrmMainRequests::Timer1_Timer);
    connect(m_form.oComm(), &cComm::OnComm, this, &FrmMainRequests::oComm_OnComm);
    connect(m_replyTimeout, &Timer::tick, this, &FrmMainRequests::ReplyTimeout_Timer);
    m_view.ConnectButtons(this, [this](Button button) { Click(button); });
}

FrmMainRequests::~FrmMainRequests() = default;

void FrmMainRequests::Click(Button button)
{
    ApplyPlan(button, PlanRequest(button, m_view.ReadControls()));
}

void FrmMainRequests::Poll(Button button, std::optional<int> station)
{
    RequestInput input = m_view.ReadControls();
    bool shown = true;
    if (station) {
        bool ok = false;
        shown = input.Slaveaddr.trimmed().toInt(&ok) == *station && ok;
        input.Slaveaddr = QString::number(*station);
    }
    // The boxes keep the last reading while the next is on its way.
    RequestPlan plan = PlanRequest(button, input);
    plan.blankTexts.clear();
    ApplyPlan(button, plan, kPollRetries, shown);
}

void FrmMainRequests::ApplyBlanks(const RequestPlan &plan)
{
    m_view.Blank(plan.blankTexts, plan.clearChoices);
    if (plan.mavCaption)
        m_view.SetMavCaption(*plan.mavCaption);
}

bool FrmMainRequests::ConfirmBroadcast(Button button, const RequestInput &input)
{
    const BroadcastQuestion q = BroadcastQuestionOf(button, m_view.ButtonLabel(button), input);
    if (q.mayBeSpared && (m_broadcastConfirmed || m_broadcastNeverAsk))
        return true;
    const QPointer<FrmMainRequests> alive(this);
    bool dontAskAgain = false;
    MessageBoxRequest question = CautiousQuestion(q.text);
    if (q.mayBeSpared) {
        question.checkBoxText = kMsgDontAskAgain;
        question.checkBoxChecked = &dontAskAgain;
    }
    const auto answer = m_view.Ask(question);
    if (!alive || answer != QMessageBox::Yes)
        return false;
    // Once per opened port; "不再提示" for as long as the program runs.
    if (q.mayBeSpared) {
        m_broadcastConfirmed = true;
        m_broadcastNeverAsk = dontAskAgain;
    }
    return true;
}

bool FrmMainRequests::Probe(const QString &source, const QByteArray &frame, int timeoutMs,
                            ProbeDone done)
{
    if (!m_form.oComm() || !m_form.oComm()->PortOpen() || m_form.Scanning() ||
        m_probes.contains(source))
        return false;
    const RequestQueue::Request request{source, CmdKind::Write, frame, 0, false, timeoutMs};
    if (m_queue.add(request) != RequestQueue::Added::Waiting)
        return false;
    m_probes.insert(source, std::move(done));
    StartNext();
    return true;
}

bool FrmMainRequests::EndProbe(const QString &source, ProbeResult::Outcome outcome,
                               const QByteArray &frame)
{
    const auto it = m_probes.find(source);
    if (it == m_probes.end())
        return false;
    const ProbeDone done = std::move(it.value());
    m_probes.erase(it);
    if (done)
        done(ProbeResult{outcome, frame});
    return true;
}

bool FrmMainRequests::ApplyPlan(Button button, const RequestPlan &plan, int retries, bool showReply)
{
    // A refused click changes no box: the blanks are applied only once the request is queued.
    // A failing check leaves CmdType where the handler put it, but never under the request on
    // the line, whose reply is decoded by it.
    if (plan.cmdType && plan.message && !m_queue.lineBusy())
        m_cmdType = *plan.cmdType;
    if (plan.message) {
        ShowMessage(*plan.message);
        return false;
    }
    if (!plan.frame)
        return false;
    const QByteArray &frame = *plan.frame;
    if (!m_form.oComm() || !m_form.oComm()->PortOpen()) {
        m_form.SendCommand(frame); // tells that the port is closed, sends nothing
        return false;
    }
    // The scan has the port to itself while it runs; so has a walk over the line's stations.
    if (m_form.Scanning()) {
        qCInfo(lcRequests) << ButtonName(button) << "not sent: a scan is running";
        return false;
    }
    // A poll (retries) waits its turn between the walk's probes; a refused one would end
    // periodic reading.
    if (m_form.Activity() == FrmMain::LineActivity::StationScan && retries == 0) {
        qCInfo(lcRequests) << ButtonName(button) << "not sent: the line's stations are walked";
        return false;
    }
    if (plan.confirm) {
        const QPointer<FrmMainRequests> alive(this);
        const auto answer = m_view.Ask(CautiousQuestion(*plan.confirm));
        if (!alive || answer != QMessageBox::Yes)
            return false;
    }
    // A gateway keeps its own line settings: a module restarted at others is out of its reach.
    if (ChangesLineSettings(frame) && m_form.oComm() &&
        m_form.oComm()->KindOf(m_form.oComm()->settings().PortNo) == PortKind::ModbusTcp) {
        const QPointer<FrmMainRequests> alive(this);
        const auto answer = m_view.Ask(CautiousQuestion(
            tr("网关的串口设置需在网关上修改: 模块按新设置重启后, 经网关将无法到达, 仍要写入吗?")));
        if (!alive || answer != QMessageBox::Yes || !m_form.oComm() || !m_form.oComm()->PortOpen())
            return false;
    }
    if (IsWrite(frame) && std::uint8_t(frame[0]) == kBroadcastStation &&
        !ConfirmBroadcast(button, m_view.ReadControls()))
        return false;
    // The questions ran the event loop: the port may have gone meanwhile.
    if (!m_form.oComm() || !m_form.oComm()->PortOpen())
        return false;
    const RequestQueue::Request request{ButtonName(button), plan.cmdType.value_or(m_cmdType), frame,
                                        IsWrite(frame) ? 0 : retries, showReply};
    switch (m_queue.add(request)) {
    case RequestQueue::Added::Waiting:
        ApplyBlanks(plan);
        StartNext();
        return true;
    case RequestQueue::Added::AlreadyWaiting:
        return false;
    case RequestQueue::Added::Full:
        m_view.AppendMonitor(QueueFullMonitorText(m_view.ButtonLabel(button)));
        return false;
    }
    return false;
}

void FrmMainRequests::StartNext()
{
    if (m_queue.lineBusy() || !m_form.oComm() || m_master.busy() || !m_verdicts.empty())
        return;
    const auto next = m_queue.startNext();
    if (!next)
        return;
    m_exchangeFault = RtuMaster::Fault::None;
    m_exchangeCollided = false;
    // A probe after a silent one need not wait out the master's quiet time.
    if (m_probes.contains(next->source))
        m_master.reset();
    m_master.setSettings(MasterSettings(*next));
    m_master.start(next->frame);
    Pump();
}

void FrmMainRequests::StartNextLater()
{
    QMetaObject::invokeMethod(this, &FrmMainRequests::StartNext, Qt::QueuedConnection);
}

void FrmMainRequests::EndExchange()
{
    m_queue.finish();
    StartNextLater();
}

void FrmMainRequests::ClearQueue()
{
    const std::optional<RequestQueue::Request> onLine = m_queue.onLine();
    const int dropped = m_queue.waitingCount();
    if (dropped > 0)
        m_view.AppendMonitor(CancelledMonitorText(dropped));
    m_broadcastConfirmed = false;
    m_queue.clear();
    m_master.reset();
    m_verdicts.clear();
    m_replyTimeout->setEnabled(false);
    const bool probeOnLine = onLine && m_probes.contains(onLine->source);
    const QPointer<FrmMainRequests> alive(this);
    for (const QString &source : m_probes.keys()) {
        EndProbe(source, ProbeResult::Outcome::Cancelled);
        if (!alive)
            return;
    }
    if (onLine && !probeOnLine)
        EmitEnded(*onLine, false);
}

qint64 FrmMainRequests::NowUs()
{
    const std::uint32_t tick = m_form.clock().tickCount();
    if (!m_clockStarted) {
        m_clockStarted = true;
        m_lastTick = tick;
    }
    m_nowUs += qint64(elapsedTicks(tick, m_lastTick)) * kUsPerMs;
    m_lastTick = tick;
    return m_nowUs;
}

RtuMaster::Settings FrmMainRequests::MasterSettings(const RequestQueue::Request &request) const
{
    RtuMaster::Settings s;
    s.line = m_view.ShownLine();
    // The port object sees a byte at its next poll tick at the latest.
    s.responseTimeoutMs =
        (request.responseTimeoutMs > 0 ? request.responseTimeoutMs : m_form.ResponseTimeoutMs()) +
        cComm::kPollIntervalMs;
    // The module answers station 0 too: it gets as long as any request.
    s.broadcastTurnaroundMs = s.responseTimeoutMs;
    s.retries = request.retries;
    if (m_form.oComm()->KindOf(m_form.oComm()->settings().PortNo) == PortKind::ModbusTcp)
        s.framing = Framing::Mbap;
    // Frames end where Timer1 runs out (lineSilent); this only bounds a reply that never does.
    s.frameGapUs =
        qint64(m_form.Timer1()->interval() + kBurstEndSeenMs + cComm::kPollIntervalMs) * kUsPerMs;
    // A probe's short wait must still see the line fall silent after overlapping replies (the
    // master's collision); its reply is taken at the OnComm that completes it.
    if (m_probes.contains(request.source))
        s.frameGapUs = qint64(kProbeFrameGapMs) * kUsPerMs;
    return s;
}

void FrmMainRequests::Drain(qint64 nowUs)
{
    if (!m_form.oComm() || m_form.Scanning() || m_form.oComm()->DataLen() <= 0)
        return;
    if (!m_receptionTick)
        m_receptionTick = m_form.oComm()->FirstByteTick();
    m_master.receive(m_form.oComm()->GetData(), nowUs);
}

void FrmMainRequests::Pump()
{
    m_replyTimeout->setEnabled(false);
    if (!m_form.oComm())
        return;
    for (int round = 0; round < kMaxPumpRounds; ++round) {
        const qint64 now = NowUs();
        Drain(now);
        const QPointer<FrmMainRequests> alive(this);
        for (const RtuMaster::Event &e : m_master.advance(now)) {
            Handle(e);
            if (!alive || !m_form.oComm())
                return;
        }
        const qint64 due = m_master.nextDeadlineUs();
        if (due == RtuMaster::kNever)
            return;
        if (due > now) {
            m_replyTimeout->setInterval(int((due - now + kUsPerMs - 1) / kUsPerMs));
            m_replyTimeout->setEnabled(true);
            return;
        }
    }
    m_replyTimeout->setInterval(1);
    m_replyTimeout->setEnabled(true);
}

void FrmMainRequests::Handle(const RtuMaster::Event &e)
{
    using Kind = RtuMaster::Event::Kind;
    const std::optional<RequestQueue::Request> request = m_queue.onLine();
    switch (e.kind) {
    case Kind::Send:
        if (!request)
            return;
        // A probe's reply is its own: the window's replies keep their kind.
        if (!m_probes.contains(request->source))
            m_cmdType = request->kind;
        // The master's bytes: the request's frame, or its ADU for a gateway.
        switch (m_form.SendCommand(e.bytes)) {
        case SendResult::Sent:
            return;
        case SendResult::WriteFailed:
            m_master.abort(NowUs());
            SendFailed(*request);
            return;
        case SendResult::PortClosed:
            ClearQueue(); // the port went away under the queue
            return;
        }
        return;
    case Kind::AttemptFailed:
        qCInfo(lcRequests) << "attempt" << e.attempt << "failed:" << int(e.fault)
                           << (e.fault == RtuMaster::Fault::Unmatched ? MatchName(e.match) : "")
                           << BytesToHexText(e.bytes);
        if (e.fault == RtuMaster::Fault::Collision)
            m_exchangeCollided = true;
        // A frame that answers nothing is shown; bytes that are no frame are dropped unseen.
        if (e.fault == RtuMaster::Fault::Unmatched)
            m_verdicts.push_back(Verdict{Verdict::Kind::Mismatch, e.bytes, e.match,
                                         std::exchange(m_receptionTick, std::nullopt), 0, e.wire});
        else
            m_receptionTick.reset();
        return;
    case Kind::Answered:
        m_verdicts.push_back(Verdict{Verdict::Kind::Reply, e.bytes, e.match,
                                     std::exchange(m_receptionTick, std::nullopt), e.exceptionCode,
                                     e.wire});
        return;
    case Kind::Unanswered:
        m_exchangeFault = e.fault;
        // Not one attempt went out: the line never fell silent long enough.
        if (e.fault == RtuMaster::Fault::LineBusy && e.attempt == 0) {
            if (m_verdicts.empty())
                NotSent();
            else
                m_verdicts.push_back(
                    Verdict{Verdict::Kind::NotSent, {}, ReplyMatch::Answers, {}, 0});
            return;
        }
        [[fallthrough]];
    case Kind::BroadcastDone: {
        // A write to station 0 that nothing answered is done; a read there got no reply.
        const bool broadcastWrite =
            e.kind == Kind::BroadcastDone && request && IsWrite(request->frame);
        // Nothing came at all: told at once.
        if ((e.fault == RtuMaster::Fault::NoReply || e.kind == Kind::BroadcastDone) &&
            m_verdicts.empty()) {
            if (broadcastWrite)
                BroadcastDone();
            else
                NoReply();
            return;
        }
        m_verdicts.push_back(
            Verdict{broadcastWrite ? Verdict::Kind::Broadcast : Verdict::Kind::Unanswered,
                    {},
                    e.match,
                    {},
                    0});
        return;
    }
    case Kind::Late:
        qCInfo(lcRequests) << "late reply dropped:" << BytesToHexText(e.bytes);
        m_verdicts.push_back(Verdict{Verdict::Kind::Late, e.bytes, ReplyMatch::Answers,
                                     std::exchange(m_receptionTick, std::nullopt), 0});
        return;
    case Kind::Noise:
        qCInfo(lcRequests) << "noise dropped:" << BytesToHexText(e.bytes);
        m_receptionTick.reset();
        return;
    }
}

void FrmMainRequests::ReplyTimeout_Timer()
{
    Pump();
    // A time-out with nothing pending to draw is told at once; the rest waits for Timer1.
    if (!m_form.Timer1()->isEnabled() && !(m_form.oComm() && m_form.oComm()->BurstPending()))
        ApplyVerdicts();
}

void FrmMainRequests::NoReply()
{
    const std::optional<RequestQueue::Request> request = m_queue.onLine();
    if (!request)
        return;
    qCInfo(lcRequests) << "no reply to" << request->source << "within" << m_form.ResponseTimeoutMs()
                       << "ms";
    m_view.AppendExchangeLine(NoReplyMonitorText(request->frame), {});
    // The master heard replies of several modules overlap: said for what it is.
    const bool overlapped = m_exchangeCollided || m_exchangeFault == RtuMaster::Fault::Collision;
    const bool toStationZero = std::uint8_t(request->frame[0]) == kBroadcastStation;
    if (overlapped)
        m_view.AppendMonitor(CollisionText(toStationZero));
    EndExchange();
    using Outcome = ProbeResult::Outcome;
    const Outcome outcome = overlapped                                       ? Outcome::Garbled
                            : m_exchangeFault == RtuMaster::Fault::Unmatched ? Outcome::Unmatched
                                                                             : Outcome::NoReply;
    if (EndProbe(request->source, outcome))
        return;
    EmitEnded(*request, false);
    if (IsWrite(request->frame)) {
        ShowMessageLater(overlapped ? CollisionText(toStationZero) : QString(kMsgNoReply));
        ReadBack(*request);
    }
}

void FrmMainRequests::NotSent()
{
    const std::optional<RequestQueue::Request> request = m_queue.onLine();
    if (!request)
        return;
    qCInfo(lcRequests) << request->source << "not sent: the line was never silent for"
                       << m_form.ResponseTimeoutMs() << "ms";
    m_view.AppendExchangeLine(NotSentMonitorText(request->frame, LineBusyText()), {});
    EndExchange();
    if (EndProbe(request->source, ProbeResult::Outcome::NotSent))
        return;
    EmitEnded(*request, false);
}

void FrmMainRequests::BroadcastDone()
{
    const std::optional<RequestQueue::Request> request = m_queue.onLine();
    if (!request)
        return;
    qCInfo(lcRequests) << request->source << "broadcast, no reply expected";
    m_view.AppendExchangeLine(BroadcastMonitorText(), {});
    EndExchange();
    if (EndProbe(request->source, ProbeResult::Outcome::Broadcast))
        return;
    EmitEnded(*request, true);
}

void FrmMainRequests::ReadBack(const RequestQueue::Request &write)
{
    const std::optional<Button> button = ButtonFromName(write.source);
    if (!button)
        return;
    const std::optional<RequestPlan> plan =
        PlanReadBack(*button, write.frame, m_view.ReadControls());
    if (!plan)
        return;
    // Blank even when the queue is full: unknown rather than the rejected choice.
    ApplyBlanks(*plan);
    const RequestQueue::Request read{ButtonName(*ReadBackOf(*button)),
                                     plan->cmdType.value_or(CmdKind::Write), *plan->frame};
    if (m_queue.add(read) == RequestQueue::Added::Waiting)
        StartNextLater();
}

void FrmMainRequests::SendFailed(const RequestQueue::Request &request)
{
    const QString text = SendFailedMonitorText(
        WriteFailureText(m_form.oComm()->LastSendResult(), m_form.oComm()->LastSendError()));
    qCWarning(lcRequests) << request.source << text;
    m_view.AppendExchangeLine(text, {});
    EndExchange();
    if (EndProbe(request.source, ProbeResult::Outcome::NotSent))
        return;
    EmitEnded(request, false);
    if (IsWrite(request.frame)) {
        ShowMessageLater(text);
        ReadBack(request);
    }
}

bool FrmMainRequests::ShowMessage(const QString &text)
{
    const QPointer<FrmMainRequests> alive(this);
    MessageBoxRequest box;
    box.text = text;
    box.title = ProgramTitle();
    m_view.Ask(box);
    return !alive.isNull();
}

void FrmMainRequests::ShowMessageLater(const QString &text)
{
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            MessageBoxRequest box;
            box.text = text;
            box.icon = QMessageBox::Warning;
            box.title = ProgramTitle();
            m_view.Ask(box);
        },
        Qt::QueuedConnection);
}

void FrmMainRequests::oComm_OnComm()
{
    if (m_form.Scanning())
        return;
    // Off and on restarts the count: the timer runs out a full interval after the latest burst.
    m_form.Timer1()->setEnabled(false);
    m_form.Timer1()->setEnabled(true);
    const QPointer<FrmMainRequests> alive(this);
    Pump();
    if (!alive)
        return;
    // A read-all's reply credited by its known length is complete: drawn now, not a Timer1
    // later, so that periodic reading keeps its interval. (Its decoding shows no box; other
    // kinds keep Timer1's wait. A stale tick would tell the master of a silence in the next
    // reply, so Timer1 goes off.) So is a probe's: it fills no box at all.
    const std::optional<RequestQueue::Request> &onLine = m_queue.onLine();
    // OnComm comes after 100 ms of silence: a probe's burst is whole, so that its short wait
    // still ends with the master's verdict on it (overlapping replies are a collision).
    if (onLine && m_probes.contains(onLine->source) && m_master.onLine()) {
        m_master.lineSilent(NowUs());
        Pump();
        if (!alive)
            return;
    }
    const bool credited =
        onLine && (onLine->kind == CmdKind::ReadAll || m_probes.contains(onLine->source)) &&
        std::any_of(m_verdicts.cbegin(), m_verdicts.cend(),
                    [](const Verdict &v) { return v.kind == Verdict::Kind::Reply; });
    if (credited) {
        m_form.Timer1()->setEnabled(false);
        ApplyVerdicts();
        if (!alive)
            return;
    }
    // The port object raises OnComm only once it has seen 100 ms of silence: stray bytes that
    // no reply awaits have ended by then, and need not hold the next request back for the
    // frame gap a reply gets (a reply on its way still ends at Timer1's tick).
    if (m_form.oComm() && !m_master.onLine()) {
        m_master.lineSilent(NowUs());
        Pump();
    }
}

void FrmMainRequests::Timer1_Timer()
{
    m_form.Timer1()->setEnabled(false);
    if (!m_form.Scanning())
        ProcessResponse();
}

void FrmMainRequests::ProcessResponse()
{
    if (m_form.Scanning() || !m_form.oComm())
        return;
    const qint64 now = NowUs();
    Drain(now);
    m_master.lineSilent(now);
    const QPointer<FrmMainRequests> alive(this);
    Pump();
    if (alive)
        ApplyVerdicts();
}

void FrmMainRequests::ApplyVerdicts()
{
    if (m_decoding)
        return; // under a message box of the decoding in progress, which comes to them next
    m_decoding = true;
    while (!m_verdicts.empty()) {
        const Verdict v = std::move(m_verdicts.front());
        m_verdicts.pop_front();
        if (!ApplyVerdict(v))
            return; // this object is gone
    }
    m_decoding = false;
    StartNext();
}

bool FrmMainRequests::ApplyVerdict(const Verdict &v)
{
    const std::optional<RequestQueue::Request> request = m_queue.onLine();
    switch (v.kind) {
    case Verdict::Kind::Mismatch:
        m_view.AppendExchangeLine(MismatchMonitorText(v.wire.isEmpty() ? v.frame : v.wire),
                                  v.firstByteTick);
        return true;
    case Verdict::Kind::Late:
        m_view.AppendExchangeLine(LateReplyMonitorText(v.frame), v.firstByteTick);
        return true;
    case Verdict::Kind::Unanswered:
        NoReply();
        return true;
    case Verdict::Kind::NotSent:
        NotSent();
        return true;
    case Verdict::Kind::Broadcast:
        BroadcastDone();
        return true;
    case Verdict::Kind::Reply:
        if (!request)
            return true;
        return ApplyReply(*request, v);
    }
    return true;
}

bool FrmMainRequests::ApplyReply(const RequestQueue::Request &request, const Verdict &reply)
{
    const QByteArray &frame = reply.frame;
    const std::optional<std::uint32_t> firstByteTick = reply.firstByteTick;
    EndExchange();
    if (m_probes.contains(request.source)) {
        m_view.AppendExchangeLine(ReceiveMonitorText(frame), firstByteTick);
        const QPointer<FrmMainRequests> alive(this);
        EndProbe(request.source,
                 reply.match == ReplyMatch::Exception ? ProbeResult::Outcome::Refused
                                                      : ProbeResult::Outcome::Answered,
                 frame);
        return !alive.isNull();
    }

    const DecodeResult r = DecodeReply(request.kind, frame, m_view.AnalogRange());
    if (request.showReply)
        m_view.Show(r.texts, r.choices);
    if (r.mavCaption)
        m_view.SetMavCaption(*r.mavCaption);
    for (const QString &message : r.messages) {
        if (!ShowMessage(message))
            return false;
    }
    if (r.accepted) {
        // What came on the wire; the decoders had the RTU frame made of it.
        m_view.AppendExchangeLine(ReceiveMonitorText(reply.wire.isEmpty() ? frame : reply.wire),
                                  firstByteTick);
        if (r.exceptionLine)
            m_view.AppendMonitor(*r.exceptionLine);
    }
    if (reply.match == ReplyMatch::Exception && IsWrite(request.frame)) {
        ShowMessageLater(WriteRefusedMessage(reply.exceptionCode));
        ReadBack(request);
    }
    m_answered = {r.values, firstByteTick};
    EmitEnded(request, true);
    m_answered = {};
    return true;
}

void FrmMainRequests::EmitEnded(const RequestQueue::Request &request, bool answered)
{
    m_endedStation =
        request.frame.isEmpty() ? std::nullopt : std::optional<int>(std::uint8_t(request.frame[0]));
    if (answered)
        emit RequestAnswered(request.source);
    else
        emit RequestUnanswered(request.source);
    m_endedStation.reset();
}

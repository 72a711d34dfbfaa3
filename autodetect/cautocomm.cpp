#include "cautocomm.h"

#include "ccomm.h"
#include "module1.h"
#include "rates.h"
#include "registers.h"
#include "replymatch.h"
#include "replytimeout.h"
#include "timer.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

cAutoComm::cAutoComm(QObject *parent)
    : QObject(parent), m_baudList(SplitLongList(RateListText(WindowScanRates())))
{
}

// QObject drops the connections to the held objects; the port and the timer are left as
// they are (the holder closes the port and owns the timer). Only an open of a trial that is
// still connecting is given up: nobody would finish it.
cAutoComm::~cAutoComm()
{
    if (m_scanning && m_detectMode == Connecting && m_oComm)
        m_oComm->CancelOpen();
}

QVector<int> cAutoComm::SplitLongList(const QString &text)
{
    const QStringList pieces = text.split(u',');
    QVector<int> out(pieces.size(), 0);
    for (qsizetype i = 0; i < pieces.size(); ++i)
        out[i] = pieces[i].trimmed().toInt();
    return out;
}

void cAutoComm::InitComm(cComm *oFrmComm, Timer *oFrmTimer, const QByteArray &arrSendBuff)
{
    if (oFrmComm)
        oFrmComm->CloseComm();
    if (oFrmTimer) {
        oFrmTimer->setEnabled(false);
        oFrmTimer->setInterval(kReplyDelayMs);
    }

    Detach();
    m_oComm = oFrmComm;
    m_oTimer = oFrmTimer;
    if (m_oComm) {
        m_commConn =
            connect(m_oComm, &cComm::OnComm, this, &cAutoComm::oComm_OnComm, Qt::DirectConnection);
        m_lostConn = connect(m_oComm, &cComm::OnPortLost, this, &cAutoComm::oComm_OnPortLost,
                             Qt::DirectConnection);
        m_openConn = connect(m_oComm, &cComm::OpenFinished, this, &cAutoComm::oComm_OpenFinished,
                             Qt::DirectConnection);
    }
    if (m_oTimer)
        m_tickConn =
            connect(m_oTimer, &Timer::tick, this, &cAutoComm::oTimer_Timer, Qt::DirectConnection);

    m_probeFrame = arrSendBuff; // implicitly shared: the caller's later changes detach its copy
    m_detectMode = Idle;
    m_comPort = 0;
    m_baudIndex = -1;
    m_parityIndex = 0;
    m_fixedLine = false;
    ForgetPort();
    m_scanning = false;
}

void cAutoComm::Detach()
{
    disconnect(m_tickConn);
    disconnect(m_commConn);
    disconnect(m_lostConn);
    disconnect(m_openConn);
    m_oComm = nullptr;
    m_oTimer = nullptr;
}

void cAutoComm::StartAutoDetect()
{
    m_detectMode = NextTrial;
    m_comPort = 0;
    m_baudIndex = -1;
    m_parityIndex = 0;
    m_fixedLine = false;
    ForgetPort();
    m_scanning = true;
    if (m_oTimer)
        m_oTimer->setEnabled(true);
}

int cAutoComm::Baudrate() const
{
    return (m_baudIndex >= 0 && m_baudIndex < m_baudList.size()) ? m_baudList[m_baudIndex] : 0;
}

int cAutoComm::Parity() const
{
    return Baudrate() != 0 && m_parityIndex >= 0 && m_parityIndex < kParityCount
               ? kTrialParities[m_parityIndex]
               : 0;
}

void cAutoComm::SkipPort()
{
    m_baudIndex = int(m_baudList.size()) - 1;
    m_parityIndex = kParityCount - 1;
}

int cAutoComm::TimingRate() const
{
    if (!m_fixedLine || m_baudList.isEmpty())
        return Baudrate();
    return *std::min_element(m_baudList.begin(), m_baudList.end());
}

std::optional<QByteArray> cAutoComm::FindProbeReply(const QByteArray &bytes,
                                                    const QByteArray &probe)
{
    // Only a whole reply counts: every register the probe asks for, so its full length.
    const qsizetype length = LongestReplySize(probe);
    for (qsizetype i = 0; i + length <= bytes.size(); ++i) {
        const QByteArray frame = bytes.mid(i, length);
        if (CheckFrameCRC(frame, frame.size()) && MatchReply(probe, frame) == ReplyMatch::Answers)
            return frame;
    }
    return std::nullopt;
}

int cAutoComm::TrialWait(qsizetype probeBytes, int rate)
{
    double wait = 0;
    if (rate > 0)
        wait = std::nearbyint(double(probeBytes) * kBitsPerByte / rate * kWaitFactor * 1000);
    if (!(wait >= kMinWaitMs)) // NaN too
        wait = kMinWaitMs;
    const double cap = std::numeric_limits<int>::max();
    return wait > cap ? std::numeric_limits<int>::max() : int(wait);
}

int cAutoComm::HearOutWait(qsizetype probeBytes, int rate)
{
    const int wait = TrialWait(probeBytes, rate);
    return wait > std::numeric_limits<int>::max() - kReportMarginMs
               ? std::numeric_limits<int>::max()
               : wait + kReportMarginMs;
}

QByteArray cAutoComm::TrialProbe(const QByteArray &probe, int shape)
{
    constexpr int kReadBytes = 8; // station, function, register, count, CRC
    shape %= kProbeShapes;
    if (shape == 0 || probe.size() != kReadBytes || !CheckFrameCRC(probe, kReadBytes) ||
        (probe[1] != char(kFnReadHolding) && probe[1] != char(kFnReadInput)))
        return probe;
    const int count = std::uint8_t(probe[4]) << 8 | std::uint8_t(probe[5]);
    if (count <= kProbeShapes)
        return probe;
    QByteArray out = probe.left(kReadBytes - 2);
    out[4] = char((count - shape) >> 8);
    out[5] = char(count - shape);
    std::uint8_t lo = 0, hi = 0;
    CalcCRC16(out, int(out.size()), lo, hi);
    out.append(char(lo)).append(char(hi));
    return out;
}

void cAutoComm::ForgetPort()
{
    m_silent.clear();
    m_sentOnPort = 0;
    m_wentBack = false;
    m_hearOutUntil = -1;
    m_goBackTo.reset();
}

void cAutoComm::TimerOff()
{
    if (m_oTimer)
        m_oTimer->setEnabled(false);
}

void cAutoComm::Rearm(int ms)
{
    if (!m_oTimer)
        return;
    m_oTimer->setEnabled(false);
    m_oTimer->setInterval(ms);
    m_oTimer->setEnabled(true);
}

// Between InitComm and StartAutoDetect, and after AllOK, no scan runs: the engine then leaves
// the timer alone and takes no burst, so a holder that keeps it can use both objects freely.
// Only the reply to the probe counts: the probe's echo, noise and other programs' chatter
// are collected with it but let the trial run on.
void cAutoComm::oComm_OnComm()
{
    if (!m_scanning)
        return;
    switch (m_detectMode) {
    case AwaitReply:
    case BurstEnding:
    case ReplyDue:
        break;
    default:
        return; // the burst of an earlier trial; the next trial starts empty
    }
    CollectTrialBytes();
    if (m_detectMode == ReplyDue || FindProbeReply(m_trialBytes, m_trialProbe)) {
        // A further burst within the delay restarts it.
        Rearm(kReplyDelayMs);
        m_detectMode = ReplyDue;
    } else if (m_detectMode == BurstEnding && !m_inTick) {
        Rearm(kNextTrialMs); // the late burst was no reply: the trial ends now
    }
}

// The device went away: a trial under way ends at once (the port object has closed it).
void cAutoComm::oComm_OnPortLost()
{
    if (!m_scanning)
        return;
    m_portLost = true;
    if (!m_inTick && (m_detectMode == AwaitReply || m_detectMode == BurstEnding))
        Rearm(kNextTrialMs);
}

void cAutoComm::CollectTrialBytes()
{
    if (!m_oComm || m_oComm->DataLen() <= 0)
        return;
    if (m_trialBytes.isEmpty())
        m_heardTick = m_oComm->FirstByteTick();
    m_trialBytes += m_oComm->GetData();
}

// GetData on an empty buffer still gives a byte; only real bytes are taken.
void cAutoComm::DiscardReceived()
{
    if (m_oComm && m_oComm->DataLen() > 0)
        m_oComm->GetData();
    m_trialBytes.clear();
}

// Longest a reply's burst may still take once the wait has run out: the reply itself at the
// trial's rate, then the port object's idle gap and two poll periods.
int cAutoComm::ReplyBurstMs() const
{
    const LineFormat line{TimingRate(), Parity() != 0}; // one stop bit
    const int replyMs = int(std::ceil(WireTimeMs(LongestReplySize(m_probeFrame), line)));
    return replyMs + cComm::kIdleTimeMs + 2 * cComm::kPollIntervalMs;
}

void cAutoComm::EndScan()
{
    // Nothing of the scan is left for the holder's next request.
    DiscardReceived();
    if (m_oComm)
        m_oComm->CloseComm();
    m_scanning = false;
    emit AllOK();
}

void cAutoComm::oTimer_Timer()
{
    // A tick that falls due while one of this engine's ticks raises an event is
    // dropped: the outer tick sets the timer itself when it goes on.
    if (!m_scanning || m_inTick)
        return;

    QPointer<cAutoComm> self(this);
    m_inTick = true;
    TimerOff();
    switch (m_detectMode) {
    case NextTrial:
        StartTrial();
        break;
    case AwaitReply:
        TrialTimedOut();
        break;
    case ReplyDue:
        TakeReply();
        break;
    case BurstEnding:
        BurstEnded();
        break;
    case Connecting:
    case Idle:
        break;
    }
    if (self)
        m_inTick = false;
}

void cAutoComm::StartTrial()
{
    QPointer<cAutoComm> self(this);
    const int lastIndex = int(m_baudList.size()) - 1;

    if (m_goBackTo) {
        m_parityIndex = m_goBackTo->first;
        m_baudIndex = m_goBackTo->second;
        m_goBackTo.reset();
    } else {
        // A port whose line is the server's has had its one trial.
        if ((m_baudIndex >= lastIndex && m_parityIndex >= kParityCount - 1) || m_comPort == 0 ||
            m_fixedLine) {
            m_baudIndex = -1;
            m_parityIndex = 0;
            ++m_comPort;
            ForgetPort();
            if (m_oComm)
                m_oComm->CloseComm();
            if (m_comPort > kLastPort) {
                EndScan();
                return;
            }
        }
        // Every rate without parity first, then every rate at each other parity.
        if (m_baudIndex >= lastIndex) {
            m_baudIndex = 0;
            ++m_parityIndex;
        } else {
            ++m_baudIndex;
        }
    }
    m_fixedLine = m_oComm && LineFixedAtServer(m_oComm->KindOf(m_comPort));
    if (m_oComm && m_oComm->KindOf(m_comPort) == PortKind::ModbusTcp) {
        m_oComm->CloseComm();
        emit GatewayPort(m_comPort);
        if (!self)
            return;
        m_fixedLine = true; // the next trial is at the next port
        Rearm(kNextTrialMs);
        m_detectMode = NextTrial;
        return;
    }
    if (m_fixedLine) {
        if (m_baudIndex == 0)
            emit FixedLine(m_comPort);
        if (!self)
            return;
        m_baudIndex = qMax(0, int(m_baudList.indexOf(kFixedLineRate)));
        m_parityIndex = 0;
    }

    emit StartDetect(m_comPort, Baudrate());
    if (!self)
        return;

    // The port left open by the last trial gets the new line in place; a serial device server
    // is reached without waiting here, the trial going on when the port object says that the
    // open has ended.
    std::optional<int> opened;
    m_keptOpen = m_oComm && m_oComm->ChangesLineAtOnce() &&
                 m_oComm->settings().PortNo == m_comPort && !m_fixedLine;
    if (m_keptOpen) {
        opened = m_oComm->ChangeLine(Baudrate(), 0, Parity());
    } else if (m_oComm) {
        m_oComm->CloseComm();
        opened = m_oComm->BeginOpen(m_comPort, Baudrate(), 0, Parity());
    }
    if (opened == cComm::Pending) {
        m_detectMode = Connecting;
        return;
    }
    TrialOpened(opened);
}

void cAutoComm::oComm_OpenFinished(int result)
{
    if (!m_scanning || m_detectMode != Connecting)
        return;
    QPointer<cAutoComm> self(this);
    m_inTick = true;
    TrialOpened(result);
    if (self)
        m_inTick = false;
}

void cAutoComm::TrialOpened(std::optional<int> opened)
{
    QPointer<cAutoComm> self(this);
    m_portLost = false;
    if (m_oComm && m_oComm->PortOpen() && opened == cComm::Opened) {
        // A freshly opened port starts empty; on a port kept open, what came since the last
        // trial ended may be that trial's late reply, and is heard with this one's.
        if (m_keptOpen)
            CollectTrialBytes();
        else
            DiscardReceived();
        m_trialProbe = TrialProbe(m_probeFrame, m_sentOnPort++);
        m_sentTick = m_oComm->TickCount();
        m_oComm->SendData(m_trialProbe);
        if (!self)
            return; // a handler of OnSend destroyed the engine
        if (m_portLost) {
            TrialLost();
            return;
        }
        m_detectMode = AwaitReply;
        // After the port's last trial no other hears its late reply.
        const int lastIndex = int(m_baudList.size()) - 1;
        m_hearOut = m_fixedLine || Ordinal() <= m_hearOutUntil ||
                    (m_baudIndex == lastIndex && m_parityIndex == kParityCount - 1);
        m_trialWaitMs = m_hearOut ? HearOutWait(m_trialProbe.size(), TimingRate())
                                  : TrialWait(m_trialProbe.size(), TimingRate());
        Rearm(m_trialWaitMs);
        return;
    }

    m_outcome =
        opened == cComm::RateUnsupported ? TrialOutcome::RateRejected : TrialOutcome::NotOpened;
    emit EndDetect(m_comPort, Baudrate(), false);
    if (!self)
        return;
    // A rate the port object has no code for skips only that rate; any other failure means
    // the port itself cannot be opened, so its remaining rates are not tried.
    if (opened != cComm::RateUnsupported)
        SkipPort();
    Rearm(kNextTrialMs);
    m_detectMode = NextTrial;
}

void cAutoComm::TrialTimedOut()
{
    if (m_portLost) {
        TrialLost();
        return;
    }
    // A reply still arriving belongs to this trial: wait for its burst to end.
    if (m_oComm && m_oComm->PortOpen() && m_oComm->BurstPending()) {
        m_detectMode = BurstEnding;
        Rearm(ReplyBurstMs());
        return;
    }
    EndTrialWithout(TrialOutcome::TimedOut);
}

// Arms the next trial, then reports this one as failed. A port that timed out stays open
// for the port's next trial.
void cAutoComm::EndTrialWithout(TrialOutcome outcome)
{
    QPointer<cAutoComm> self(this);
    if (outcome != TrialOutcome::TimedOut && m_oComm)
        m_oComm->CloseComm();
    Rearm(outcome == TrialOutcome::TimedOut ? kNextAtOnceMs : kNextTrialMs);
    m_detectMode = NextTrial;
    m_outcome = outcome;
    if (outcome == TrialOutcome::TimedOut)
        NoteSilence();
    if (self)
        emit EndDetect(m_comPort, Baudrate(), false);
}

void cAutoComm::NoteSilence()
{
    CollectTrialBytes();
    // The probes' echo is nobody's reply.
    QByteArray heard = m_trialBytes;
    m_trialBytes.clear();
    heard.replace(m_trialProbe, QByteArray());
    for (const Silent &s : std::as_const(m_silent))
        heard.replace(s.probe, QByteArray());

    qsizetype back = -1;
    if (!heard.isEmpty() && !m_wentBack) {
        // A whole reply to an earlier probe is that trial's, late; other bytes may be the
        // late reply of any silent trial whose late window they began in.
        for (qsizetype i = m_silent.size() - 1; i >= 0 && back < 0; --i) {
            if (const auto late = FindProbeReply(heard, m_silent[i].probe)) {
                back = i;
                emit LateReply(*late);
            }
        }
        for (qsizetype i = 0; i < m_silent.size() && back < 0; ++i) {
            const Silent &s = m_silent[i];
            if (elapsedTicks(m_heardTick, s.sentTick) <= std::uint32_t(s.waitMs + kLateWindowMs))
                back = i;
        }
    }
    if (back >= 0) {
        m_wentBack = true;
        m_hearOutUntil = Ordinal();
        m_goBackTo = std::pair{m_silent[back].parityIndex, m_silent[back].baudIndex};
        m_silent.clear();
        return;
    }
    // A trial heard out has had its time for a late reply.
    if (m_hearOut)
        return;
    m_silent.append({m_baudIndex, m_parityIndex, m_trialProbe, m_sentTick, m_trialWaitMs});
    if (m_silent.size() >= kProbeShapes)
        m_silent.removeFirst();
}

// The late burst has ended (or its time is up): a reply to the probe in it counts.
void cAutoComm::BurstEnded()
{
    CollectTrialBytes();
    if (!m_portLost && FindProbeReply(m_trialBytes, m_trialProbe)) {
        TakeReply();
        return;
    }
    if (m_oComm && m_oComm->PortOpen() && m_oComm->BurstPending() && !m_portLost)
        m_oComm->CloseComm(); // endless chatter: the trial ends all the same
    m_detectMode = AwaitReply;
    TrialTimedOut();
}

void cAutoComm::TrialLost()
{
    QPointer<cAutoComm> self(this);
    m_portLost = false;
    EndTrialWithout(TrialOutcome::PortLost);
    // The device is gone: its other rates are not tried.
    if (self)
        SkipPort();
}

void cAutoComm::TakeReply()
{
    QPointer<cAutoComm> self(this);
    CollectTrialBytes();
    m_replyData = FindProbeReply(m_trialBytes, m_trialProbe).value_or(QByteArray());
    m_trialBytes.clear();
    ForgetPort();
    m_continueScan = false;
    m_outcome = TrialOutcome::Replied;
    if (m_oComm)
        m_oComm->CloseComm();

    emit RecvData(m_replyData, m_continueScan);
    if (!self)
        return;
    emit EndDetect(m_comPort, Baudrate(), true);
    if (!self)
        return;

    if (m_continueScan) {
        Rearm(kNextTrialMs);
        m_detectMode = NextTrial;
    } else {
        EndScan();
    }
}

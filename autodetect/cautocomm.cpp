#include "cautocomm.h"

#include "ccomm.h"
#include "module1.h"
#include "timer.h"

#include <QCoreApplication>
#include <QStringList>
#include <cmath>
#include <limits>

cAutoComm::cAutoComm(QObject *parent)
    : QObject(parent), m_baudList(SplitLongList(QStringLiteral(
                           "300,600,1200,2400,4800,9600,19200,38400,56000,57600,115200")))
{
}

// QObject drops the connections to the held objects; the port and the timer are left as
// they are (the holder closes the port and owns the timer).
cAutoComm::~cAutoComm() = default;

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
    if (m_oComm)
        m_commConn =
            connect(m_oComm, &cComm::OnComm, this, &cAutoComm::oComm_OnComm, Qt::DirectConnection);
    if (m_oTimer)
        m_tickConn =
            connect(m_oTimer, &Timer::tick, this, &cAutoComm::oTimer_Timer, Qt::DirectConnection);

    m_probeFrame = arrSendBuff; // implicitly shared: the caller's later changes detach its copy
    m_detectMode = Idle;
    m_comPort = 0;
    m_baudIndex = -1;
    m_scanning = false;
}

void cAutoComm::Detach()
{
    disconnect(m_tickConn);
    disconnect(m_commConn);
    m_oComm = nullptr;
    m_oTimer = nullptr;
}

void cAutoComm::StartAutoDetect()
{
    m_detectMode = NextTrial;
    m_comPort = 0;
    m_baudIndex = -1;
    m_scanning = true;
    if (m_oTimer)
        m_oTimer->setEnabled(true);
}

int cAutoComm::Baudrate() const
{
    return (m_baudIndex >= 0 && m_baudIndex < m_baudList.size()) ? m_baudList[m_baudIndex] : 0;
}

int cAutoComm::TrialWait(qsizetype probeBytes, int rate)
{
    double wait = 0;
    if (rate > 0)
        wait = std::nearbyint(double(probeBytes) * kBitsPerByte / rate * kWaitFactor * 1000);
    if (!(wait >= kMinWaitMs)) // NaN too
        wait = kMinWaitMs;
    wait += kReportMarginMs;
    const double cap = std::numeric_limits<int>::max();
    return wait > cap ? std::numeric_limits<int>::max() : int(wait);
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

// Lets pending events run inside the tick. False when the engine was destroyed meanwhile.
bool cAutoComm::YieldToEvents()
{
    QPointer<cAutoComm> self(this);
    QCoreApplication::processEvents();
    return !self.isNull();
}

// Between InitComm and StartAutoDetect, and after AllOK, no scan runs: the engine then leaves
// the timer alone and takes no burst, so a holder that keeps it can use both objects freely.
void cAutoComm::oComm_OnComm()
{
    if (!m_scanning)
        return;
    Rearm(kReplyDelayMs);
    m_detectMode = ReplyDue;
}

void cAutoComm::oTimer_Timer()
{
    // A tick that falls due while one of this engine's ticks yields or raises an event is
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

    if (m_baudIndex >= lastIndex || m_comPort == 0) {
        m_baudIndex = -1;
        ++m_comPort;
        if (m_comPort > kLastPort) {
            m_scanning = false;
            emit AllOK();
            return;
        }
    }
    ++m_baudIndex;

    emit StartDetect(m_comPort, Baudrate());
    if (!self)
        return;

    if (m_oComm)
        m_oComm->CloseComm();
    if (!YieldToEvents())
        return;
    std::optional<cComm::OpenResult> opened;
    if (m_oComm)
        opened = m_oComm->OpenComm(m_comPort, Baudrate(), 0, 0);

    if (m_oComm && m_oComm->PortOpen()) {
        m_oComm->SendData(m_probeFrame);
        if (!YieldToEvents())
            return;
        m_detectMode = AwaitReply;
        Rearm(TrialWait(m_probeFrame.size(), Baudrate()));
        return;
    }

    emit EndDetect(m_comPort, Baudrate(), false);
    if (!self)
        return;
    // A rate the port object has no code for skips only that rate; any other failure means
    // the port itself cannot be opened, so its remaining rates are not tried.
    if (opened != cComm::RateUnsupported)
        m_baudIndex = lastIndex;
    Rearm(kNextTrialMs);
    m_detectMode = NextTrial;
}

void cAutoComm::TrialTimedOut()
{
    if (m_oComm)
        m_oComm->CloseComm();
    Rearm(kNextTrialMs);
    m_detectMode = NextTrial;
    emit EndDetect(m_comPort, Baudrate(), false);
}

void cAutoComm::TakeReply()
{
    QPointer<cAutoComm> self(this);
    m_replyData = m_oComm ? m_oComm->GetData() : QByteArray();
    m_continueScan = false;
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
        m_scanning = false;
        emit AllOK();
    }
}

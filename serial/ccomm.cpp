#include "ccomm.h"

#include "global.h"
#include "timer.h"

#include <QScopeGuard>
#include <climits>
#include <cmath>

namespace {
// Write time-outs: between writes, and for the length of one SendData.
constexpr int kIdleWriteBitTimes = 3;
constexpr int kMinIdleWriteTimeoutMs = 100;
constexpr int kSendWriteBits = 512;
} // namespace

cComm::cComm(SerialLibrary &lib, Clock &clock, QObject *parent)
    : QObject(parent), m_lib(lib), m_clock(clock)
{
    m_wake.setEnabled(false);
    connect(&m_wake, &QSocketNotifier::activated, this, &cComm::DescriptorReady);
}

cComm::~cComm()
{
    if (m_oTimer)
        m_oTimer->setEnabled(false);
    CloseComm();
}

void cComm::InitObject(Timer *oFrmTimer)
{
    if (m_oTimer)
        disconnect(m_oTimer, nullptr, this, nullptr);
    m_oTimer = oFrmTimer;
    if (!m_oTimer)
        return;
    m_oTimer->setEnabled(false);
    m_oTimer->setInterval(kPollIntervalMs);
    connect(m_oTimer, &Timer::tick, this, &cComm::TimerTick);
}

int cComm::GetComPortList(QVector<int> &outComPortList)
{
    // Nothing is opened: a busy or forbidden port is listed too, and its open says why.
    outComPortList = QVector<int>(kLastComPort, 0);
    int count = 0;
    for (int n = 1; n <= kLastComPort; ++n)
        if (m_lib.isPortPresent(n))
            outComPortList[count++] = n;
    return count;
}

cComm::OpenResult cComm::OpenComm(int ComPort, int Baudrate, int StopBit, int Parity)
{
    // An open under way (a serial device server lets events run while it connects) counts
    // as an open port.
    if (m_settings.PortOpen || m_opening)
        return AlreadyOpen;
    m_settings.PortNo = ComPort;
    m_settings.BaudCode = std::int16_t(BaudToCode(Baudrate));
    // Other choices keep the codes of the previous open.
    if (StopBit == 0)
        m_settings.StopBitsCode = STOP_1;
    else if (StopBit == 1)
        m_settings.StopBitsCode = STOP_2;
    if (Parity == 0)
        m_settings.ParityCode = P_NONE;
    else if (Parity == 1)
        m_settings.ParityCode = P_ODD;
    else if (Parity == 2)
        m_settings.ParityCode = P_EVEN;
    if (m_settings.BaudCode == kNoBaudCode)
        return RateUnsupported;

    if (m_oTimer)
        m_oTimer->setEnabled(false);
    m_lastOpenError = {};
    m_opening = true;
    const auto opened = qScopeGuard([this] { m_opening = false; });
    // A failed open has nothing to close; closing the number could close another holder's.
    if (m_lib.sio_open(m_settings.PortNo) != SIO_OK) {
        m_lastOpenError = m_lib.lastOpenError(m_settings.PortNo);
        return Failed;
    }
    m_holdsPort = true;
    if (!ApplyPortSettings()) {
        m_lastOpenError = m_lib.lastOpenError(m_settings.PortNo); // a server may say why
        CloseComm();
        return Failed;
    }
    m_settings.PortOpen = true;
    const int fd = m_lib.readDescriptor(m_settings.PortNo);
    m_wakeMode = m_oTimer && fd >= 0;
    if (m_wakeMode) {
        m_wake.setSocket(fd);
        m_wake.setEnabled(true);
    }
    // A burst left from before the open still ends on the ticks.
    if (m_oTimer && (!m_wakeMode || !m_burstDone))
        m_oTimer->setEnabled(true);
    return Opened;
}

bool cComm::ApplyPortSettings()
{
    const int port = m_settings.PortNo;
    const int mode = m_settings.ParityCode | m_settings.DataBitsCode | m_settings.StopBitsCode;
    if (m_lib.sio_ioctl(port, m_settings.BaudCode, mode) != SIO_OK)
        return false;
    const int flow =
        (m_settings.HwFlow == 1 ? FLOW_HW : 0) | (m_settings.SwFlow == 1 ? FLOW_SW : 0);
    if (m_lib.sio_flowctrl(port, flow) != SIO_OK)
        return false;
    if (m_lib.sio_DTR(port, m_settings.DTRState) != SIO_OK)
        return false;
    if (m_settings.HwFlow == 0 && m_lib.sio_RTS(port, m_settings.RTSState) != SIO_OK)
        return false;

    // Between writes: three times the port's bit time in whole ms, at least 100 ms.
    const int rate = m_lib.sio_getbaud(port);
    double t = rate > 0 ? std::nearbyint(1000.0 / rate) : 1.0;
    if (t < 1)
        t = 1;
    t *= kIdleWriteBitTimes;
    if (t < kMinIdleWriteTimeoutMs)
        t = kMinIdleWriteTimeoutMs;
    m_lib.sio_SetWriteTimeouts(port, std::uint32_t(t));
    return true;
}

void cComm::DisarmWake()
{
    // Before the descriptor is closed: a closed one would poll as ready for ever.
    m_wake.setEnabled(false);
    m_wake.setSocket(-1);
}

void cComm::CloseComm()
{
    DisarmWake();
    if (m_holdsPort)
        m_lib.sio_close(m_settings.PortNo);
    m_holdsPort = false;
    m_settings.PortOpen = false;
}

void cComm::SendData(const QByteArray &arrData)
{
    const int port = m_settings.PortNo;
    std::uint32_t saved = 0;
    m_lib.sio_GetWriteTimeouts(port, &saved);

    // Time for 512 bits at the port's rate, at least 512 ms.
    const int rate = m_lib.sio_getbaud(port);
    double t = rate > 0 ? 1000.0 / rate : 1.0;
    if (t < 1)
        t = 1;
    t = std::nearbyint(t * kSendWriteBits);
    m_lib.sio_SetWriteTimeouts(port, std::uint32_t(t));
    m_lastSendResult = m_lib.sio_write(port, arrData.constData(), int(arrData.size()));
    m_lastSendError = m_lastSendResult == arrData.size() ? 0 : m_lib.lastSystemError(port);
    m_lib.sio_SetWriteTimeouts(port, saved);
    emit OnSend(arrData);
}

QByteArray cComm::GetData()
{
    QByteArray copy =
        m_dataLen > 0 ? QByteArray(m_recvBuff.data(), m_dataLen) : QByteArray(m_recvBuff.data(), 1);
    m_dataLen = 0;
    m_dropped = 0;
    return copy;
}

void cComm::DescriptorReady()
{
    // The ticks take over from here and hand back once no burst is pending; a descriptor
    // that stays ready with nothing to read thus wakes the object once a tick at most.
    m_wake.setEnabled(false);
    if (m_oTimer)
        m_oTimer->setEnabled(true);
    PollTick();
}

void cComm::TimerTick()
{
    PollTick();
    if (m_wakeMode && m_burstDone && m_oTimer) {
        m_oTimer->setEnabled(false);
        if (m_holdsPort && m_wake.isValid())
            m_wake.setEnabled(true);
    }
}

void cComm::PollTick()
{
    // A closed object reads nothing: the number may be another object's open port.
    m_readCount =
        m_holdsPort ? m_lib.sio_read(m_settings.PortNo, m_readBuff.data(), kReadBuffSize) : 0;
    if (m_readCount == SIO_HANGUP && m_settings.PortOpen) {
        CloseComm();
        emit OnPortLost();
    }
    if (m_readCount > 0) {
        if (m_dataLen == 0)
            m_firstByteTick = m_clock.tickCount();
        const int room = kRecvBuffSize - m_dataLen;
        const int kept = m_readCount < room ? m_readCount : room;
        std::copy_n(m_readBuff.data(), kept, m_recvBuff.data() + m_dataLen);
        m_dataLen += kept;
        const int lost = m_readCount - kept;
        m_dropped = m_dropped > INT_MAX - lost ? INT_MAX : m_dropped + lost;
        m_burstDone = false;
        m_lastRecvTick = m_clock.tickCount();
    }
    if (!m_burstDone) {
        if (elapsedTicks(m_clock.tickCount(), m_lastRecvTick) > std::uint32_t(m_idleTime)) {
            m_burstDone = true;
            emit OnComm();
        }
    }
}

#include "ccomm.h"

#include "global.h"
#include "seriallog.h"
#include "timer.h"
#include "waitcancel.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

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

// An open on a thread of its own, and the descriptor that gives it up.
struct cComm::PendingOpen
{
    PendingOpen() : cancel(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~PendingOpen()
    {
        if (thread.joinable())
            thread.join();
        if (cancel >= 0)
            ::close(cancel);
    }
    void giveUp() const
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(cancel, &one, sizeof one);
    }

    int cancel;
    int port = 0;
    Outcome outcome; // written by the thread, read once it has been joined
    std::thread thread;
};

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

void cComm::SetChoices(PortSettings &settings, int Baudrate, int StopBit, int Parity)
{
    settings.BaudCode = std::int16_t(BaudToCode(Baudrate));
    // Other choices keep the codes of the previous open.
    if (StopBit == 0)
        settings.StopBitsCode = STOP_1;
    else if (StopBit == 1)
        settings.StopBitsCode = STOP_2;
    if (Parity == 0)
        settings.ParityCode = P_NONE;
    else if (Parity == 1)
        settings.ParityCode = P_ODD;
    else if (Parity == 2)
        settings.ParityCode = P_EVEN;
}

std::optional<cComm::OpenResult> cComm::TakeChoices(int ComPort, int Baudrate, int StopBit,
                                                    int Parity)
{
    // An open under way counts as an open port.
    if (m_settings.PortOpen || m_pending)
        return AlreadyOpen;
    m_settings.PortNo = ComPort;
    SetChoices(m_settings, Baudrate, StopBit, Parity);
    if (m_settings.BaudCode == kNoBaudCode)
        return RateUnsupported;
    if (m_oTimer)
        m_oTimer->setEnabled(false);
    m_lastOpenError = {};
    return std::nullopt;
}

cComm::OpenResult cComm::ChangeLine(int Baudrate, int StopBit, int Parity)
{
    if (!m_settings.PortOpen || m_pending)
        return Failed;
    PortSettings next = m_settings;
    SetChoices(next, Baudrate, StopBit, Parity);
    if (next.BaudCode == kNoBaudCode)
        return RateUnsupported;
    if (!ApplyPortSettings(m_lib, next)) {
        m_lastOpenError = m_lib.lastOpenError(next.PortNo);
        CloseComm();
        return Failed;
    }
    m_settings = next;
    m_lastOpenError = {};
    return Opened;
}

cComm::OpenResult cComm::OpenComm(int ComPort, int Baudrate, int StopBit, int Parity)
{
    if (const auto ended = TakeChoices(ComPort, Baudrate, StopBit, Parity))
        return *ended;
    return Finish(OpenOnLibrary(m_lib, m_settings));
}

cComm::OpenResult cComm::BeginOpen(int ComPort, int Baudrate, int StopBit, int Parity)
{
    if (const auto ended = TakeChoices(ComPort, Baudrate, StopBit, Parity))
        return *ended;
    if (!m_lib.openWaits(m_settings.PortNo))
        return Finish(OpenOnLibrary(m_lib, m_settings));
    auto pending = std::make_unique<PendingOpen>();
    pending->port = m_settings.PortNo;
    const quint64 generation = ++m_openGeneration;
    PendingOpen *p = pending.get();
    // The thread is joined before the object goes (CancelOpen), so `this` outlives it; the
    // event it posts is dropped when the object has gone meanwhile.
    p->thread = std::thread([this, p, generation, settings = m_settings] {
        const WaitCancel cancel(p->cancel);
        p->outcome = OpenOnLibrary(m_lib, settings);
        QMetaObject::invokeMethod(
            this, [this, generation] { PendingOpenEnded(generation); }, Qt::QueuedConnection);
    });
    m_pending = std::move(pending);
    return Pending;
}

void cComm::PendingOpenEnded(quint64 generation)
{
    if (!m_pending || generation != m_openGeneration)
        return; // given up meanwhile
    const std::unique_ptr<PendingOpen> done = std::move(m_pending);
    done->thread.join();
    emit OpenFinished(Finish(done->outcome));
}

void cComm::CancelOpen()
{
    if (!m_pending)
        return;
    const std::unique_ptr<PendingOpen> given = std::move(m_pending);
    given->giveUp();
    given->thread.join();
    // It may have opened just before it was told.
    if (given->outcome.result == Opened)
        m_lib.sio_close(given->port);
    m_lastOpenError = {OpenCause::Cancelled, ECANCELED, QStringLiteral("given up")};
    qCDebug(lcSerial, "COM%d: open given up", given->port);
}

cComm::Outcome cComm::OpenOnLibrary(SerialLibrary &lib, const PortSettings &settings)
{
    // A failed open has nothing to close; closing the number could close another holder's.
    const int port = settings.PortNo;
    if (lib.sio_open(port) != SIO_OK)
        return {Failed, lib.lastOpenError(port)};
    if (!ApplyPortSettings(lib, settings)) {
        const OpenError error = lib.lastOpenError(port); // a server may say why
        lib.sio_close(port);
        return {Failed, error};
    }
    return {Opened, {}};
}

cComm::OpenResult cComm::Finish(const Outcome &outcome)
{
    m_lastOpenError = outcome.error;
    if (outcome.result != Opened)
        return outcome.result;
    m_holdsPort = true;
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

bool cComm::ApplyPortSettings(SerialLibrary &lib, const PortSettings &settings)
{
    const int port = settings.PortNo;
    const int mode = settings.ParityCode | settings.DataBitsCode | settings.StopBitsCode;
    if (lib.sio_ioctl(port, settings.BaudCode, mode) != SIO_OK)
        return false;
    const int flow = (settings.HwFlow == 1 ? FLOW_HW : 0) | (settings.SwFlow == 1 ? FLOW_SW : 0);
    if (lib.sio_flowctrl(port, flow) != SIO_OK)
        return false;
    if (lib.sio_DTR(port, settings.DTRState) != SIO_OK)
        return false;
    if (settings.HwFlow == 0 && lib.sio_RTS(port, settings.RTSState) != SIO_OK)
        return false;

    // Between writes: three times the port's bit time in whole ms, at least 100 ms.
    const int rate = lib.sio_getbaud(port);
    double t = rate > 0 ? std::nearbyint(1000.0 / rate) : 1.0;
    if (t < 1)
        t = 1;
    t *= kIdleWriteBitTimes;
    if (t < kMinIdleWriteTimeoutMs)
        t = kMinIdleWriteTimeoutMs;
    lib.sio_SetWriteTimeouts(port, std::uint32_t(t));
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
    CancelOpen();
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

#pragma once

#include "clock.h"
#include "sio.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QVector>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class Timer;

struct PortSettings
{
    bool PortOpen = false;
    int PortNo = 1;
    std::int16_t BaudCode = 12; // 9600
    std::int16_t ParityCode = 0;
    std::int16_t DataBitsCode = 3;
    std::int16_t StopBitsCode = 0;
    std::int16_t HwFlow = 0;
    std::int16_t SwFlow = 0;
    std::int16_t DTRState = 1;
    std::int16_t RTSState = 1;
};

// The serial port object: opens one port, writes frames under a rate-derived write time-out
// and receives on poll ticks. A burst ends at the first poll tick that comes more than
// kIdleTimeMs after the last tick that read bytes; then OnComm is raised once. Holders take the
// bytes with GetData. Every holder connected to a signal gets it, in connection order.
// When the library offers the port's descriptor, the ticks run only from the moment it turns
// readable until the burst has ended, so an idle open port costs nothing; the first tick's read
// happens at the wake, and the burst rule is the same.
class cComm : public QObject
{
    Q_OBJECT
public:
    static constexpr int kReadBuffSize = 1024;
    static constexpr int kRecvBuffSize = 20480;
    static constexpr int kPollIntervalMs = 50;
    // A burst has ended once this long has passed without bytes.
    static constexpr int kIdleTimeMs = 100;

    // What OpenComm did; the numbers are the ones callers have always been given.
    enum OpenResult : int {
        Opened = 0,
        Failed = 1,          // the library refused to open or configure the port
        AlreadyOpen = 2,     // a port is open already: close it first
        RateUnsupported = 3, // the rate has no baud code
        Pending = 4,         // BeginOpen: a serial device server is being reached
    };
    Q_ENUM(OpenResult)

    explicit cComm(SerialLibrary &lib, Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~cComm() override;

    void InitObject(Timer *oFrmTimer);
    int GetComPortList(QVector<int> &outComPortList);
    // StopBit: 0 one, 1 two; Parity: 0 none, 1 odd, 2 even (the window's list positions).
    // Waits for the open to end, also at a serial device server (no events run meanwhile).
    OpenResult OpenComm(int ComPort, int Baudrate, int StopBit, int Parity);
    // Opens as OpenComm does, but never waits: a port whose open waits on the network
    // (SerialLibrary::openWaits) is opened on a thread of its own; then Pending comes back at
    // once, and OpenFinished in a later event, the object then open or closed as after
    // OpenComm. Any other port is opened at once, with OpenComm's result and no OpenFinished.
    OpenResult BeginOpen(int ComPort, int Baudrate, int StopBit, int Parity);
    // Gives up the open under way: it ends at once, nothing of it stays open, no OpenFinished
    // comes, and LastOpenError says Cancelled. CloseComm and the destructor do it too.
    void CancelOpen();
    void CloseComm();
    void SendData(const QByteArray &arrData);
    QByteArray GetData();

    int DataLen() const { return m_dataLen; }
    // Tick count of the poll that read the first byte GetData will return (valid while
    // DataLen() > 0): when a reply began to arrive, for its time stamp.
    std::uint32_t FirstByteTick() const { return m_firstByteTick; }
    bool PortOpen() const { return m_settings.PortOpen; }
    // Bytes dropped because the receive buffer was full, up to INT_MAX; reset by GetData.
    int DroppedBytes() const { return m_dropped; }
    // Why the last OpenComm that returned 1 failed to open (OpenCause::None when a device
    // opened but refused its settings, or after a later success; a device server says why).
    const OpenError &LastOpenError() const { return m_lastOpenError; }
    // What the last SendData's write returned (bytes written, or a library failure below 0)
    // and the errno the library kept for a failed one (0 otherwise).
    int LastSendResult() const { return m_lastSendResult; }
    int LastSendError() const { return m_lastSendError; }
    bool LastSendFailed(qsizetype size) const { return m_lastSendResult != size; }
    // Bytes have arrived and their burst has not ended yet (OnComm is still to come).
    bool BurstPending() const { return !m_burstDone; }
    // From a BeginOpen that returned Pending to its OpenFinished (or CancelOpen).
    bool Opening() const { return bool(m_pending); }
    // The port wakes the object through its descriptor; the poll timer is off while idle.
    bool WakesOnDescriptor() const { return m_wake.isEnabled(); }
    const PortSettings &settings() const { return m_settings; }
    // What stands behind a port number (a device, or a serial device server); opens nothing.
    PortKind KindOf(int port) const { return m_lib.portKind(port); }

signals:
    void OnComm();
    void OnSend(const QByteArray &SendBytes);
    // The open that BeginOpen started has ended: Opened or Failed (LastOpenError says why).
    void OpenFinished(cComm::OpenResult result);
    // The open device went away (hang-up); the port has been closed. Raised once per loss.
    void OnPortLost();

private:
    struct PendingOpen;
    struct Outcome
    {
        OpenResult result = Failed;
        OpenError error;
    };
    // Takes the choices; a result when the open ends here (already open, rate unsupported).
    std::optional<OpenResult> TakeChoices(int ComPort, int Baudrate, int StopBit, int Parity);
    // sio_open and the settings, on whichever thread: the port is left open only on success.
    static Outcome OpenOnLibrary(SerialLibrary &lib, const PortSettings &settings);
    static bool ApplyPortSettings(SerialLibrary &lib, const PortSettings &settings);
    OpenResult Finish(const Outcome &outcome);
    void PendingOpenEnded(quint64 generation);
    void PollTick();
    void TimerTick();
    void DescriptorReady();
    void DisarmWake();

    SerialLibrary &m_lib;
    Clock &m_clock;
    QPointer<Timer> m_oTimer;

    std::array<char, kReadBuffSize> m_readBuff{};
    std::uint32_t m_lastRecvTick = 0;
    std::uint32_t m_firstByteTick = 0;
    bool m_burstDone = true;
    int m_idleTime = kIdleTimeMs;
    std::array<char, kRecvBuffSize> m_recvBuff{};
    int m_dataLen = 0;
    PortSettings m_settings;
    int m_readCount = 0;
    int m_dropped = 0;
    std::unique_ptr<PendingOpen> m_pending;
    quint64 m_openGeneration = 0;
    bool m_holdsPort = false; // this object's sio_open succeeded and is not yet closed
    OpenError m_lastOpenError;
    int m_lastSendResult = 0;
    int m_lastSendError = 0;
    QSocketNotifier m_wake{QSocketNotifier::Read};
    bool m_wakeMode = false; // the last open offered a descriptor: no ticks while idle
};

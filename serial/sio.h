#pragma once

#include "global.h" // baud codes
#include "opencause.h"
#include "portinfo.h"

#include <cstdint>

// The serial library the port object talks to: eleven routines, each taking the port
// number (COMn) first, and questions about a port that open nothing. Results are 0 for
// success unless a routine says otherwise. An interface so that tests can put a fake in place
// of the real ports.
class SerialLibrary
{
public:
    virtual ~SerialLibrary() = default;

    virtual int sio_open(int port) = 0;
    virtual int sio_close(int port) = 0;
    virtual int sio_ioctl(int port, int baudCode, int mode) = 0;
    virtual int sio_flowctrl(int port, int mode) = 0;
    virtual int sio_DTR(int port, int state) = 0;
    virtual int sio_RTS(int port, int state) = 0;
    virtual int sio_getbaud(int port) = 0;
    virtual int sio_GetWriteTimeouts(int port, std::uint32_t *timeoutMs) = 0;
    virtual int sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) = 0;
    // Returns at once: bytes copied (0 = nothing waiting), or below 0 on error.
    virtual int sio_read(int port, char *buf, int len) = 0;
    // Returns bytes written, or below 0; gives up when the write time-out runs out.
    virtual int sio_write(int port, const char *buf, int len) = 0;

    // Whether a device stands behind the port number, found without opening it (opening a
    // tty raises its modem lines and may disturb the program that holds it).
    virtual bool isPortPresent(int port) = 0;
    // Why the last sio_open of this port failed; OpenCause::None after a success or when
    // the library cannot tell.
    virtual OpenError lastOpenError(int /*port*/) const { return {}; }
    // The device behind the port and what the system says about it (for tooltips).
    virtual PortInfo portInfo(int /*port*/) const { return {}; }
    // What stands behind the port, without asking the system about the device.
    virtual PortKind portKind(int port) const { return portInfo(port).kind; }
    // Why sio_open would refuse the port, as far as can be told without opening it (lists
    // use it): a lock file, the console, another program using it, no permission, not a tty.
    // OpenCause::None when nothing is seen.
    virtual OpenError checkPort(int /*port*/) { return {}; }
    // Lets sio_open take a port that another program uses without any lock on it
    // (OpenError::mayBeForced), once the user has said so. Locks and exclusive holds are
    // never overridden.
    virtual void setInUseAllowed(int /*port*/, bool /*allowed*/) {}

    // The errno behind the last failed sio_write or sio_ioctl of the port, as sio_open's is kept
    // in lastOpenError; 0 after a success, a write time-out, or when the library cannot tell.
    virtual int lastSystemError(int /*port*/) const { return 0; }

    // Whether sio_open of the port waits on the network (a serial device server's lookup,
    // connect and answers; its sio_ioctl waits for answers too). A program with an event loop
    // opens such a port on a thread of its own (cComm::BeginOpen); ports that open at once
    // (devices) are opened where they are asked for. The library then takes calls from that
    // thread for that port while its other ports are used elsewhere.
    virtual bool openWaits(int /*port*/) const { return false; }

    // The open port's file descriptor, readable when bytes or a hang-up wait, for waking on
    // instead of polling; -1 when the library has none (the port object then polls).
    virtual int readDescriptor(int /*port*/) const { return -1; }

    // Waits up to usecs for received bytes on an open port; true when some may be waiting.
    // Not one of the library's routines: the command-line tool uses it to wait for replies
    // without polling. The default does not wait.
    virtual bool waitForReadyRead(int port, int usecs)
    {
        (void)port;
        (void)usecs;
        return true;
    }
};

// Result codes (below 0 are failures).
enum SioResult : int {
    SIO_OK = 0,
    SIO_BADPORT = -1,  // no such port, or the port is not open
    SIO_OPENFAIL = -2, // the device exists but cannot be opened
    SIO_BUSY = -3,     // held by another program or already open here
    SIO_BADPARM = -4,  // bad baud code, mode or state
    SIO_FAIL = -5,     // the device refused the request
    SIO_WRITETIMEOUT = -6,
    SIO_HANGUP = -7, // sio_read: the device went away while open (adapter pulled, peer gone)
};

// Mode bits of sio_ioctl, and the fields they fall into.
enum SioMode : int {
    P_NONE = 0,
    P_ODD = 8,
    P_EVEN = 24,
    BIT_8 = 3,
    STOP_1 = 0,
    STOP_2 = 4,
    MODE_DATA_BITS = 3,
    MODE_STOP_BITS = 4,
    MODE_PARITY = 24,
    MODE_ALL = MODE_DATA_BITS | MODE_STOP_BITS | MODE_PARITY,
};

// Mode bits of sio_flowctrl.
enum SioFlow : int {
    FLOW_HW = 3,  // RTS/CTS, both ways
    FLOW_SW = 12, // XON/XOFF, both ways
};

// Port numbers run from COM1 to COM100.
inline constexpr int kLastComPort = 100;

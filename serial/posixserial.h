#pragma once

#include "portmap.h"
#include "sio.h"

#include <map>

// The serial library on POSIX termios. Port n is the device the port map gives for COMn.
// Opens are exclusive (flock + TIOCEXCL), non-blocking, and change no line setting until
// sio_ioctl. Pseudo-terminals work like serial ports.
class PosixSerialLibrary final : public SerialLibrary
{
public:
    explicit PosixSerialLibrary(PortMap map = PortMap::fromEnvironment());
    ~PosixSerialLibrary() override;

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int state) override;
    int sio_RTS(int port, int state) override;
    int sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t *timeoutMs) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) override;
    int sio_read(int port, char *buf, int len) override;
    int sio_write(int port, const char *buf, int len) override;

    const PortMap &portMap() const { return m_map; }

private:
    struct Open
    {
        int fd = -1;
        std::uint32_t writeTimeoutMs = 100; // until the port object sets its own
        bool lost = false;
    };
    Open *find(int port);
    int setModemLine(int port, int bit, int state);

    PortMap m_map;
    std::map<int, Open> m_open;
};

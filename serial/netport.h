#pragma once

#include "netaddress.h"
#include "portmap.h"
#include "rfc2217.h"
#include "sio.h"

#include <QMap>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The serial library for ports whose map entry is a network address. Raw TCP carries the
// bytes as they are (a Modbus TCP gateway's too: its framing is the master's); RFC 2217 sets the
// rate and character format at the server and follows its modem lines. Opening looks the name up
// and connects, and RFC 2217's settings wait for the server's answers: each waits at most the
// connect time-out, and at once gives up when a stop signal comes (stopsignals.h) or the thread's
// open is given up (waitcancel.h). They run no events: a program with a window opens such a port on
// a thread of its own (cComm::BeginOpen), which is why the library may be used from two threads,
// one port each. Sockets use TCP_NODELAY, and a write returns once its bytes are handed to the
// socket. Locks do not apply.
class NetSerialLibrary final : public SerialLibrary
{
public:
    static constexpr int kDefaultConnectTimeoutMs = 3000;

    explicit NetSerialLibrary(const PortMap &map = PortMap());
    ~NetSerialLibrary() override;

    // The port's map entry is a network address.
    bool handles(int port) const { return m_addresses.contains(port); }
    std::optional<NetAddress> address(int port) const;

    void setConnectTimeoutMs(int ms);
    int connectTimeoutMs() const { return m_connectTimeoutMs; }
    // What new libraries start with: the value set here, else the settings store's
    // "Network/ConnectTimeoutMs", else kDefaultConnectTimeoutMs.
    static void setDefaultConnectTimeoutMs(int ms);
    static int defaultConnectTimeoutMs();

    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baudCode, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int state) override;
    int sio_RTS(int port, int state) override;
    // RFC 2217: the rate the server confirmed. Raw TCP: the rate last given to sio_ioctl
    // (the line runs at the server's, which the tool cannot see).
    int sio_getbaud(int port) override;
    int sio_GetWriteTimeouts(int port, std::uint32_t *timeoutMs) override;
    int sio_SetWriteTimeouts(int port, std::uint32_t timeoutMs) override;
    int sio_read(int port, char *buf, int len) override;
    int sio_write(int port, const char *buf, int len) override;
    // An address cannot be asked without connecting: every mapped address is listed.
    bool isPortPresent(int port) override { return handles(port); }
    OpenError lastOpenError(int port) const override;
    bool openWaits(int port) const override { return handles(port); }
    PortInfo portInfo(int port) const override;
    PortKind portKind(int port) const override
    {
        return handles(port) ? m_addresses.value(port).kind : PortKind::Device;
    }
    bool waitForReadyRead(int port, int usecs) override;
    // The socket: readable when data, a Telnet command or the server's close waits.
    int readDescriptor(int port) const override;

    // The modem lines an RFC 2217 server last reported (RFC 2217 bits: 0x80 carrier detect,
    // 0x20 DSR, 0x10 CTS ...); nullopt before its first report or over raw TCP.
    std::optional<std::uint8_t> modemState(int port) const;

private:
    struct Connection;
    Connection *find(int port);
    int refuse(int port, int result, const OpenError &error);
    void setOpenError(int port, const OpenError &error);
    // Reads what the socket holds into the connection's input; false once the server is gone.
    bool pump(Connection &c);
    bool flushReplies(Connection &c);
    // Waits for the server's answer to the commands just sent; false at the deadline or loss.
    bool awaitAnswers(Connection &c, std::initializer_list<TelnetComPort::Command> commands);
    int sendControl(int port, std::uint8_t value);

    QMap<int, NetAddress> m_addresses;
    int m_connectTimeoutMs = kDefaultConnectTimeoutMs;
    // The maps, not the connections: each connection is used by one thread at a time.
    mutable std::mutex m_mutex;
    std::map<int, std::unique_ptr<Connection>> m_open;
    QMap<int, OpenError> m_openErrors;
};

// The network serial library against servers of the test's own on 127.0.0.1.
#include "ccomm.h"
#include "global.h"
#include "loopback.h"
#include "netport.h"
#include "posixserial.h"
#include "pseudoterminal.h"
#include "waitcancel.h"

#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <mutex>
#include <optional>
#include <sys/eventfd.h>
#include <thread>

namespace {
constexpr int kPort = 1;
constexpr int kWaitMs = 5000; // generous: the machine is shared

QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

PortMap mapOf(const QString &url)
{
    return PortMap({{kPort, url}});
}

QString url(const char *scheme, int port)
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port);
}

// Reads from the library until `want` bytes came, the port was lost, or the wait ran out.
QByteArray readAll(SerialLibrary &lib, qsizetype want, int *last = nullptr)
{
    QByteArray out;
    QElapsedTimer t;
    t.start();
    int n = 0;
    while (out.size() < want && t.elapsed() < kWaitMs) {
        char buf[256];
        n = lib.sio_read(kPort, buf, sizeof buf);
        if (n < 0)
            break;
        out.append(buf, n);
        if (n == 0)
            lib.waitForReadyRead(kPort, 50'000);
    }
    if (last)
        *last = n;
    return out;
}

// An RFC 2217 server of its own, on a thread: agrees to COM-PORT (or refuses it), answers
// every setting with what was asked (or with another rate), and records the commands and
// the data it received, unescaped.
class ComPortServer
{
public:
    enum class Greeting { Agree, Refuse, Silent, LateAgree };
    explicit ComPortServer(Greeting greeting = Greeting::Agree) : m_greeting(greeting)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~ComPortServer()
    {
        m_stop = true;
        m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int port() const { return m_listener.port(); }
    quint32 setRate = 0; // answer SET-BAUDRATE with this rate instead of the one asked for

    QList<QByteArray> commands()
    {
        std::lock_guard lock(m_mutex);
        return m_commands;
    }
    QByteArray data()
    {
        std::lock_guard lock(m_mutex);
        return m_data;
    }
    void send(const QByteArray &wire)
    {
        std::lock_guard lock(m_mutex);
        m_toSend += wire;
    }
    void closeConnection() { m_close = true; }

private:
    void run()
    {
        m_fd = m_listener.accept(kWaitMs);
        if (m_fd < 0)
            return;
        if (m_greeting == Greeting::LateAgree)
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        if (m_greeting == Greeting::Agree || m_greeting == Greeting::LateAgree)
            loopback::writeAll(m_fd, bytes({255, 253, 44, 255, 251, 0, 255, 253, 0}));
        else if (m_greeting == Greeting::Refuse)
            loopback::writeAll(m_fd, bytes({255, 254, 44}));
        while (!m_stop) {
            {
                std::lock_guard lock(m_mutex);
                if (!m_toSend.isEmpty())
                    loopback::writeAll(m_fd, std::exchange(m_toSend, {}));
            }
            if (m_close) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            const QByteArray in = loopback::readFor(m_fd, 1, 20);
            parse(in);
        }
    }
    void parse(const QByteArray &in)
    {
        for (char ch : in) {
            const auto b = std::uint8_t(ch);
            m_pending.append(ch);
            const auto at = [&](int i) { return std::uint8_t(m_pending[i]); };
            if (at(0) != 255) { // plain data
                std::lock_guard lock(m_mutex);
                m_data.append(ch);
                m_pending.clear();
                continue;
            }
            if (m_pending.size() < 2)
                continue;
            if (at(1) == 255) { // a doubled 0xFF in the data
                std::lock_guard lock(m_mutex);
                m_data.append(char(255));
                m_pending.clear();
            } else if (at(1) >= 251) { // WILL, WONT, DO, DONT
                if (m_pending.size() == 3)
                    m_pending.clear();
            } else if (at(1) == 250) { // IAC SB ... IAC SE
                if (b == 240 && at(m_pending.size() - 2) == 255 && m_pending.size() >= 4)
                    subnegotiation(
                        m_pending.mid(2, m_pending.size() - 4).replace("\xff\xff", "\xff"));
            } else {
                m_pending.clear();
            }
        }
    }
    void subnegotiation(const QByteArray &sub)
    {
        m_pending.clear();
        if (sub.size() < 2 || std::uint8_t(sub[0]) != 44)
            return;
        {
            std::lock_guard lock(m_mutex);
            m_commands << sub.mid(1);
        }
        QByteArray answer = sub;
        answer[1] = char(std::uint8_t(sub[1]) + 100);
        if (sub[1] == 1 && setRate)
            answer = bytes({44, 101, int(setRate >> 24), int(setRate >> 16 & 255),
                            int(setRate >> 8 & 255), int(setRate & 255)});
        if (sub[1] == 5 || sub[1] == 12)
            return; // like ser2net on a pseudo-terminal: no answer for the lines and purges
        loopback::writeAll(m_fd, bytes({255, 250}) + answer.replace("\xff", "\xff\xff") +
                                     bytes({255, 240}));
    }

    loopback::Listener m_listener;
    Greeting m_greeting;
    std::thread m_thread;
    std::atomic<bool> m_stop{false}, m_close{false};
    int m_fd = -1;
    std::mutex m_mutex;
    QList<QByteArray> m_commands;
    QByteArray m_data, m_toSend, m_pending;
};
} // namespace

class TestNetPort : public QObject
{
    Q_OBJECT
private slots:
    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("looks");     // taken for a device server's address at all
        QTest::addColumn<QString>("parsed"); // empty: not a usable address
        const struct
        {
            const char *name, *text;
            bool looks;
            const char *parsed;
        } rows[] = {
            {"tcp", "tcp://127.0.0.1:4001", true, "tcp://127.0.0.1:4001"},
            {"rfc2217 by name, upper case", "RFC2217://server.example:2217", true,
             "rfc2217://server.example:2217"},
            {"IPv6 in brackets", "tcp://[::1]:502", true, "tcp://[::1]:502"},
            {"trailing slash, spaces", " tcp://localhost:23/ ", true, "tcp://localhost:23"},
            {"no port", "tcp://127.0.0.1", true, ""},
            {"gateway without a port", "modbus-tcp://gw.example", true,
             "modbus-tcp://gw.example:502"},
            {"gateway port 0", "modbus-tcp://gw.example:0", true, ""},
            {"gateway without a host", "modbus-tcp://:502", true, ""},
            {"port 0", "tcp://127.0.0.1:0", true, ""},
            {"port 65536", "tcp://127.0.0.1:65536", true, ""},
            {"other scheme", "udp://127.0.0.1:4001", true, ""},
            {"IPv6 without brackets", "tcp://::1:502", true, ""},
            {"scheme with + . -", "a+b.c-d://x:1", true, ""},
            {"path", "/dev/ttyUSB0", false, ""},
            {"scheme from a digit", "2217://x:1", false, ""},
            {"space in the scheme", "tc p://x:1", false, ""},
            {"no scheme", "://x:1", false, ""},
        };
        for (const auto &r : rows)
            QTest::newRow(r.name) << r.text << r.looks << r.parsed;
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(bool, looks);
        QFETCH(QString, parsed);
        QCOMPARE(NetAddress::looksLikeAddress(text), looks);
        const auto a = NetAddress::parse(text);
        QCOMPARE(a ? a->toString() : QString(), parsed);
    }

    // Raw TCP through the serial library's seam: bytes as they are both ways, any rate
    // accepted (it only sizes the time-outs), and the server's close is a lost port.
    void rawTcpThroughTheSeam()
    {
        loopback::Listener server;
        PosixSerialLibrary lib(mapOf(url("tcp", server.port())));
        QVERIFY(lib.isPortPresent(kPort));
        QCOMPARE(lib.portInfo(kPort).kind, PortKind::RawTcp);
        QCOMPARE(lib.portInfo(kPort).device, url("tcp", server.port()));
        QCOMPARE(lib.sio_open(kPort), int(SIO_OK));
        QCOMPARE(lib.sio_open(kPort), int(SIO_BUSY));
        const int fd = server.accept(kWaitMs);
        QVERIFY(fd >= 0);
        QCOMPARE(lib.sio_ioctl(kPort, BaudToCode(19200), P_EVEN | BIT_8 | STOP_2), int(SIO_OK));
        QCOMPARE(lib.sio_ioctl(kPort, 99, BIT_8), int(SIO_BADPARM));
        QCOMPARE(lib.sio_getbaud(kPort), 19200);
        QCOMPARE(lib.sio_flowctrl(kPort, 0), int(SIO_OK));
        QCOMPARE(lib.sio_DTR(kPort, 1), int(SIO_OK));

        const QByteArray request = bytes({1, 3, 0, 0xff, 0, 1, 0xd5, 0xca});
        QCOMPARE(lib.sio_write(kPort, request.constData(), int(request.size())),
                 int(request.size()));
        QCOMPARE(loopback::readFor(fd, request.size() + 1, 300), request);

        const QByteArray reply = bytes({1, 3, 2, 0xff, 0xff, 0xb9, 0xf4});
        QVERIFY(loopback::writeAll(fd, reply));
        QCOMPARE(readAll(lib, reply.size()), reply);

        // Closed by the server: the bytes before the close still come, then the loss.
        QVERIFY(loopback::writeAll(fd, bytes({7})));
        ::close(fd);
        int last = 0;
        QCOMPARE(readAll(lib, 2, &last), bytes({7}));
        QCOMPARE(last, int(SIO_HANGUP));
        QVERIFY(lib.waitForReadyRead(kPort, 0));
        QCOMPARE(lib.sio_close(kPort), int(SIO_OK));
        QCOMPARE(lib.sio_read(kPort, nullptr, 0), int(SIO_BADPORT));
    }

    // A device and a server in one map: each port number goes to its own library, both are
    // open at once, and neither sees the other's settings, bytes or loss.
    void devicesAndServersSideBySide()
    {
        constexpr int kDevicePort = kPort + 1;
        loopback::Listener server;
        Pty pty;
        PosixSerialLibrary lib(
            PortMap({{kPort, url("tcp", server.port())}, {kDevicePort, pty.slave}}));
        QCOMPARE(lib.portInfo(kPort).kind, PortKind::RawTcp);
        QCOMPARE(lib.portInfo(kDevicePort).kind, PortKind::Device);
        QCOMPARE(lib.portInfo(kDevicePort).device, pty.slave);
        QVERIFY(lib.openWaits(kPort));
        QVERIFY(!lib.openWaits(kDevicePort));
        QCOMPARE(lib.sio_open(kDevicePort), int(SIO_OK));
        QCOMPARE(lib.sio_open(kPort), int(SIO_OK));
        int fd = server.accept(kWaitMs);
        QVERIFY(fd >= 0);
        const auto closeServer = qScopeGuard([&] {
            if (fd >= 0)
                ::close(fd);
        });
        QCOMPARE(lib.sio_ioctl(kDevicePort, BaudToCode(9600), BIT_8), int(SIO_OK));
        QCOMPARE(lib.sio_ioctl(kPort, BaudToCode(19200), BIT_8), int(SIO_OK));
        QCOMPARE(lib.sio_getbaud(kDevicePort), 9600);
        QCOMPARE(lib.sio_getbaud(kPort), 19200);
        QVERIFY(lib.readDescriptor(kPort) >= 0);
        QVERIFY(lib.readDescriptor(kDevicePort) >= 0);
        QVERIFY(lib.readDescriptor(kPort) != lib.readDescriptor(kDevicePort));

        const QByteArray toServer = bytes({1, 3, 0, 0xff}), toDevice = bytes({2, 6, 0, 0x11});
        QCOMPARE(lib.sio_write(kPort, toServer.constData(), 4), 4);
        QCOMPARE(lib.sio_write(kDevicePort, toDevice.constData(), 4), 4);
        QCOMPARE(loopback::readFor(fd, toServer.size() + 1, 300), toServer);
        QByteArray atDevice;
        QTRY_COMPARE((atDevice += pty.readAll()), toDevice);

        // The server's close loses the network port only.
        ::close(std::exchange(fd, -1));
        int last = 0;
        QCOMPARE(readAll(lib, 1, &last), QByteArray());
        QCOMPARE(last, int(SIO_HANGUP));
        char byte = 0;
        QCOMPARE(lib.sio_read(kDevicePort, &byte, 1), 0);
        QCOMPARE(lib.sio_close(kPort), int(SIO_OK));
        QCOMPARE(lib.lastOpenError(kPort).cause, OpenCause::ServerClosed);
        QCOMPARE(lib.lastOpenError(kDevicePort).cause, OpenCause::None);
        QCOMPARE(lib.sio_close(kDevicePort), int(SIO_OK));
        QCOMPARE(lib.sio_close(kDevicePort), int(SIO_BADPORT));
    }

    // A server that closes the connection says why when it wrote a line of text before (ser2net:
    // "Port already in use" when another client has the port): kept for the one who asks
    // after the loss.
    void partingWords_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("words");
        QTest::newRow("ser2net's line")
            << QByteArray("Port already in use\r\n") << QStringLiteral("Port already in use");
        QTest::newRow("a reply, then a line")
            << bytes({1, 3, 2, 0xff, 0xff, 0xb9, 0xf4}) + QByteArray("\r\nPort already in use\r\n")
            << QStringLiteral("Port already in use");
        QTest::newRow("bytes that are no text")
            << bytes({1, 3, 2, 0xff, 0xff, 0xb9, 0xf4}) << QString();
        QTest::newRow("nothing") << QByteArray() << QString();
    }
    void partingWords()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, words);
        loopback::Listener server;
        PosixSerialLibrary lib(mapOf(url("tcp", server.port())));
        QCOMPARE(lib.sio_open(kPort), int(SIO_OK));
        const int fd = server.accept(kWaitMs);
        QVERIFY(fd >= 0);
        QVERIFY(loopback::writeAll(fd, sent));
        ::close(fd);
        int last = 0;
        QCOMPARE(readAll(lib, sent.size() + 1, &last), sent);
        QCOMPARE(last, int(SIO_HANGUP));
        QCOMPARE(lib.sio_close(kPort), int(SIO_OK));
        const OpenError why = lib.lastOpenError(kPort);
        QCOMPARE(int(why.cause), int(OpenCause::ServerClosed));
        QCOMPARE(why.serverText, words);
        // A new connection starts afresh.
        QCOMPARE(lib.sio_open(kPort), int(SIO_OK));
        QCOMPARE(int(lib.lastOpenError(kPort).cause), int(OpenCause::None));
        lib.sio_close(kPort);
    }

    // Why an open failed, each cause from a real server (or its absence) on loopback.
    void openFailures_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<int>("server"); // -1 none (closed port), else a ComPortServer greeting
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("cause");
        using G = ComPortServer::Greeting;
        QTest::newRow("refused") << "tcp" << -1 << "127.0.0.1" << int(OpenCause::Refused);
        QTest::newRow("name not found")
            << "tcp" << -1 << "no-such-server.invalid" << int(OpenCause::NameNotFound);
        QTest::newRow("COM-PORT refused")
            << "rfc2217" << int(G::Refuse) << "127.0.0.1" << int(OpenCause::NoComPort);
        QTest::newRow("server silent")
            << "rfc2217" << int(G::Silent) << "127.0.0.1" << int(OpenCause::ConnectTimeout);
    }
    void openFailures()
    {
        QFETCH(QString, scheme);
        QFETCH(int, server);
        QFETCH(QString, host);
        QFETCH(int, cause);
        std::unique_ptr<ComPortServer> s;
        if (server >= 0)
            s = std::make_unique<ComPortServer>(ComPortServer::Greeting(server));
        const int port = s ? s->port() : loopback::closedPort();
        NetSerialLibrary lib(mapOf(QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port)));
        lib.setConnectTimeoutMs(300);
        QVERIFY(lib.sio_open(kPort) != SIO_OK);
        QCOMPARE(int(lib.lastOpenError(kPort).cause), cause);
        QVERIFY(!OpenCauseText(lib.lastOpenError(kPort)).isEmpty());
        QCOMPARE(lib.sio_read(kPort, nullptr, 0), int(SIO_BADPORT));
    }

    // A connect that never completes ends at the connect time-out: a listener whose backlog
    // is full drops further connects.
    void connectTimesOut()
    {
        loopback::Listener server(0);
        std::optional<loopback::FullBacklog> full(std::in_place, server.port());
        NetSerialLibrary lib(mapOf(url("tcp", server.port())));
        lib.setConnectTimeoutMs(300);
        QElapsedTimer t;
        t.start();
        const int r = lib.sio_open(kPort);
        full.reset();
        if (r == SIO_OK)
            QSKIP("this kernel accepted a connect beyond the backlog");
        QCOMPARE(int(lib.lastOpenError(kPort).cause), int(OpenCause::ConnectTimeout));
        QVERIFY2(t.elapsed() >= 250, qPrintable(QString::number(t.elapsed())));
    }

    // The settings go to the server and are checked against its answers; data bytes 0xFF
    // are doubled on the wire both ways.
    void rfc2217Settings_data()
    {
        QTest::addColumn<quint32>("serverRate");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("server sets the rate") << quint32(0) << true;
        QTest::newRow("server keeps 9600") << quint32(9600) << false;
    }
    void rfc2217Settings()
    {
        QFETCH(quint32, serverRate);
        QFETCH(bool, accepted);
        ComPortServer server;
        server.setRate = serverRate;
        NetSerialLibrary lib(mapOf(url("rfc2217", server.port())));
        QCOMPARE(lib.portInfo(kPort).kind, PortKind::Rfc2217);
        QCOMPARE(lib.sio_open(kPort), int(SIO_OK));
        const int r = lib.sio_ioctl(kPort, BaudToCode(19200), P_EVEN | BIT_8 | STOP_2);
        const QList<QByteArray> settings = {bytes({1, 0, 0, 0x4b, 0}), bytes({2, 8}), bytes({3, 3}),
                                            bytes({4, 2})};
        QCOMPARE(server.commands().mid(0, 4), settings);
        if (!accepted) {
            QCOMPARE(r, int(SIO_FAIL));
            QCOMPARE(int(lib.lastOpenError(kPort).cause), int(OpenCause::SettingsRefused));
            return;
        }
        QCOMPARE(r, int(SIO_OK));
        QCOMPARE(lib.sio_getbaud(kPort), 19200);
        QCOMPARE(lib.sio_flowctrl(kPort, 0), int(SIO_OK));
        QCOMPARE(lib.sio_DTR(kPort, 1), int(SIO_OK));
        QCOMPARE(lib.sio_RTS(kPort, 1), int(SIO_OK));

        const QByteArray request = bytes({1, 6, 0, 0xff, 0xff, 0xff, 0x0d, 0});
        QCOMPARE(lib.sio_write(kPort, request.constData(), int(request.size())),
                 int(request.size()));
        QTRY_COMPARE_WITH_TIMEOUT(server.data(), request, kWaitMs);
        // The controls and a purge went too: flow none, DTR on, RTS on.
        const QList<QByteArray> all = server.commands();
        QVERIFY(all.contains(bytes({5, 1})));
        QVERIFY(all.contains(bytes({5, 8})));
        QVERIFY(all.contains(bytes({5, 11})));
        QVERIFY(all.contains(bytes({12, 1})));

        // From the server: a modem report in the middle of the data, 0xFF doubled.
        server.send(bytes({1, 255, 255, 255, 250, 44, 107, 0x80, 255, 240, 2}));
        QCOMPARE(readAll(lib, 3), bytes({1, 255, 2}));
        QCOMPARE(lib.modemState(kPort), std::optional<std::uint8_t>(0x80));

        // Closed by the server mid-exchange: a lost port.
        server.closeConnection();
        int last = 0;
        QCOMPARE(readAll(lib, 1, &last), QByteArray());
        QCOMPARE(last, int(SIO_HANGUP));
        QVERIFY(lib.sio_write(kPort, request.constData(), int(request.size())) < 0 ||
                readAll(lib, 1, &last).isEmpty());
    }

    // An open that waits is given up at once when the thread's cancel descriptor turns
    // readable, at every step that waits: a connect that is never accepted (a listener with a
    // full backlog), a server that accepts and never answers the COM-PORT offer.
    void openGivenUp_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("connect never accepted") << "tcp";
        QTest::newRow("COM-PORT never answered") << "rfc2217";
    }
    void openGivenUp()
    {
        QFETCH(QString, scheme);
        const bool connectWaits = scheme == u"tcp";
        loopback::Listener server(connectWaits ? 0 : 4);
        std::optional<loopback::FullBacklog> full;
        if (connectWaits)
            full.emplace(server.port());
        NetSerialLibrary lib(mapOf(url(scheme.toLatin1().constData(), server.port())));
        lib.setConnectTimeoutMs(60'000);
        const int cancel = eventfd(0, EFD_CLOEXEC);
        std::atomic<int> result{1};
        std::thread opener([&] {
            const WaitCancel scope(cancel);
            result = lib.sio_open(kPort);
        });
        // Given up only once it waits: in its connect, or for the server's answer.
        if (connectWaits)
            QVERIFY(QTest::qWaitFor([&] { return loopback::handshakesWaiting(server.port()) >= 2; },
                                    kWaitMs));
        else
            QVERIFY(server.accept(kWaitMs) >= 0);
        const std::uint64_t one = 1;
        QCOMPARE(::write(cancel, &one, sizeof one), ssize_t(sizeof one));
        QElapsedTimer t;
        t.start();
        opener.join();
        ::close(cancel);
        if (result == SIO_OK)
            QSKIP("this kernel accepted a connect beyond the backlog");
        QVERIFY2(t.elapsed() < kWaitMs, qPrintable(QString::number(t.elapsed())));
        QCOMPARE(int(lib.lastOpenError(kPort).cause), int(OpenCause::Cancelled));
        QCOMPARE(lib.sio_read(kPort, nullptr, 0), int(SIO_BADPORT));
        // The descriptor counts only on the thread that set it: an open here waits as ever.
        QCOMPARE(WaitCancel::fd(), -1);
    }

    // The port object opens a device server's port on a thread of its own: BeginOpen returns
    // at once, the application's timers and posted events run, and OpenFinished ends it.
    void portObjectOpensWithoutWaiting()
    {
        ComPortServer server(ComPortServer::Greeting::LateAgree);
        PosixSerialLibrary lib(mapOf(url("rfc2217", server.port())));
        cComm comm(lib);
        QList<int> finished;
        connect(&comm, &cComm::OpenFinished, [&](cComm::OpenResult r) { finished << r; });
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        QCOMPARE(comm.BeginOpen(kPort, 19200, 0, 0), cComm::Pending);
        QVERIFY(comm.Opening());
        QVERIFY(!comm.PortOpen());
        QCOMPARE(comm.BeginOpen(kPort, 19200, 0, 0), cComm::AlreadyOpen);
        QTRY_COMPARE_WITH_TIMEOUT(finished, QList<int>{cComm::Opened}, kWaitMs);
        QVERIFY(ticks >= 2); // the server waited 400 ms before it agreed
        QVERIFY(comm.PortOpen());
        QVERIFY(!comm.Opening());
        QCOMPARE(lib.sio_getbaud(kPort), 19200);
        comm.CloseComm();
        QCOMPARE(lib.sio_read(kPort, nullptr, 0), int(SIO_BADPORT));
    }

    // CancelOpen (and CloseComm, and the object's end) give the open up at once: nothing stays
    // open and no OpenFinished comes.
    void portObjectGivesUp_data()
    {
        QTest::addColumn<int>("how"); // 0 CancelOpen, 1 CloseComm, 2 destroyed
        QTest::newRow("CancelOpen") << 0;
        QTest::newRow("CloseComm") << 1;
        QTest::newRow("destroyed") << 2;
    }
    void portObjectGivesUp()
    {
        QFETCH(int, how);
        loopback::Listener server(0);
        const loopback::FullBacklog full(server.port());
        NetSerialLibrary::setDefaultConnectTimeoutMs(60'000);
        const auto restore = qScopeGuard([] {
            NetSerialLibrary::setDefaultConnectTimeoutMs(
                NetSerialLibrary::kDefaultConnectTimeoutMs);
        });
        PosixSerialLibrary lib(mapOf(url("tcp", server.port())));
        auto comm = std::make_unique<cComm>(lib);
        int finished = 0;
        connect(comm.get(), &cComm::OpenFinished, [&] { ++finished; });
        QCOMPARE(comm->BeginOpen(kPort, 9600, 0, 0), cComm::Pending);
        QVERIFY(QTest::qWaitFor([&] { return loopback::handshakesWaiting(server.port()) >= 2; },
                                kWaitMs)); // the thread is in its connect
        if (how == 0)
            comm->CancelOpen();
        else if (how == 1)
            comm->CloseComm();
        else
            comm.reset();
        if (comm) {
            QVERIFY(!comm->Opening());
            QVERIFY(!comm->PortOpen());
            QCOMPARE(int(comm->LastOpenError().cause), int(OpenCause::Cancelled));
        }
        QCoreApplication::processEvents();
        QCOMPARE(finished, 0);
        QCOMPARE(lib.sio_read(kPort, nullptr, 0), int(SIO_BADPORT));
        // And the next open starts afresh.
        if (comm)
            QCOMPARE(comm->BeginOpen(kPort, 9600, 0, 0), cComm::Pending);
    }
};

QTEST_GUILESS_MAIN(TestNetPort)
#include "tst_netport.moc"

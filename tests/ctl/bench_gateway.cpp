// `ht08ctl read` through a Modbus TCP gateway (pymodbus forwarding to the simulator) against
// the same read on a simulator's line of its own: the median time of each, the requests a read
// makes and the loopback's round trip, and how the gateway's read compares with the line's
// plus one round trip per request (the goal: within 1.2 times that). Prints, always passes.

#include "modbusgateway.h"
#include "programrun.h"
#include "simprocess.h"

#include <QElapsedTimer>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Times the whole ht08ctl program, a fresh process for each run, first against one simulator
// directly and then against a second one behind a gateway. Both simulators start with the same
// arguments, and the gateway starts last because it needs its simulator's device. Only the port
// map in the environment differs between the two sets of runs. A plain socket measurement then
// supplies the round trip that, multiplied by the request count, gives the allowance for the
// network.
constexpr int kRuns = 7;
constexpr int kRunMs = 60000;
constexpr int kRoundTrips = 200;
constexpr double kGoal = 1.2;

// Sorts its own copy and takes the element at size / 2: the fourth of 7 runs, or the upper of the
// two middle values for an even count. An empty list gives 0.
double MedianMs(QList<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return ns.isEmpty() ? 0 : double(ns[ns.size() / 2]) / 1e6;
}

// A TCP round trip on the loopback, in milliseconds (the median of many).
double LoopbackRoundTripMs()
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port is left at 0, so the kernel picks a free one; getsockname writes it back into `a`
    // for connect to use.
    if (::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(listener);
        return 0;
    }
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    // Both ends switch off Nagle's algorithm, so that each one-byte write leaves at once.
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    double ms = 0;
    // One thread can hold both ends: the kernel finishes the handshake from the listen backlog, so
    // connect returns before accept is called.
    if (::connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        const int peer = ::accept(listener, nullptr, nullptr);
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        QList<qint64> ns;
        char byte = 'x';
        for (int i = 0; i < kRoundTrips; ++i) {
            QElapsedTimer t;
            t.start();
            // One byte goes there and back. A failed step ends the loop, and the median covers the
            // trips completed until then.
            if (::write(client, &byte, 1) != 1 || ::read(peer, &byte, 1) != 1 ||
                ::write(peer, &byte, 1) != 1 || ::read(client, &byte, 1) != 1)
                break;
            ns << t.nsecsElapsed();
        }
        ms = MedianMs(ns);
        ::close(peer);
    }
    ::close(client);
    ::close(listener);
    return ms;
}
} // namespace

class BenchGateway : public QObject
{
    Q_OBJECT
private slots:
    void readThroughTheGateway()
    {
        QString why;
        if (!GatewayProcess::available(&why))
            QSKIP(qPrintable(why));
        ProgramHome home;
        SimProcess direct;
        SimProcess behind;
        GatewayProcess gateway;
        QVERIFY(direct.start({}));
        QVERIFY(behind.start({}));
        QVERIFY(gateway.start(behind.device));
        const QString line = QStringLiteral("COM1=") + direct.device;
        const QString viaGateway = QStringLiteral("COM1=") + gateway.address();

        // Returns the median in ms, or -1 as soon as one run fails. `requests` keeps the count of
        // the last run, taken from the send lines that -v puts on stderr.
        auto time = [&](const QString &ports, int *requests) {
            QList<qint64> ns;
            for (int i = 0; i < kRuns; ++i) {
                const ProgramRun r =
                    RunProgram(QStringLiteral(HT08CTL), {"read", "--port", "COM1", "-v"},
                               home.environment(ports), kRunMs);
                if (r.exitCode != 0)
                    return -1.0;
                *requests = int(r.err.count("发送"));
                ns << r.elapsedNs;
            }
            return MedianMs(ns);
        };
        int lineRequests = 0;
        int gatewayRequests = 0;
        const double lineMs = time(line, &lineRequests);
        const double gatewayMs = time(viaGateway, &gatewayRequests);
        const double rttMs = LoopbackRoundTripMs();
        QVERIFY(lineMs > 0 && gatewayMs > 0);
        // For example, a 400 ms line read, 5 requests and a 0.1 ms round trip give 400.5 ms; a
        // gateway read of 440 ms then prints as 1.10.
        const double bound = lineMs + gatewayRequests * rttMs;
        std::printf("ht08ctl read, median of %d runs at 9600 8N1:\n"
                    "  on the line          %8.1f ms (%d requests)\n"
                    "  through the gateway  %8.1f ms (%d requests)\n"
                    "  loopback round trip  %8.3f ms\n"
                    "  gateway / (line + one round trip per request) = %.2f (goal <= %.1f)\n",
                    kRuns, lineMs, lineRequests, gatewayMs, gatewayRequests, rttMs,
                    gatewayMs / bound, kGoal);
    }
};

QTEST_GUILESS_MAIN(BenchGateway)
#include "bench_gateway.moc"

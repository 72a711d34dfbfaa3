// Prints the cost of a poll tick with a full read waiting and of the CRC; asserts nothing on time.
#include "ccomm.h"
#include "fakeserial.h"
#include "module1.h"
#include "timer.h"

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {
// Bumped by the replaced operator new below, so the difference between two readings is the number
// of allocations made through new in between. Memory taken straight from malloc is not counted.
std::atomic<long> g_allocations{0};
}

void *operator new(std::size_t n)
{
    ++g_allocations;
    // A zero-size request asks for one byte, because malloc(0) may return null and that would be
    // thrown as bad_alloc.
    if (void *p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

// Feeds 1024 bytes on every read without queueing anything per call.
class FloodLibrary : public FakeSerialLibrary
{
public:
    // Reports the whole requested length as read, so the waiting data never runs out however often
    // it is polled.
    int sio_read(int, char *buf, int len) override
    {
        std::fill_n(buf, len, char(0x55));
        return len;
    }
};

// Averages over all rounds, so the loop and call overhead are included; rounds must be above zero.
template <typename F> double nsPerCall(int rounds, F &&f)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f(i);
    const auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / rounds;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FloodLibrary lib;
    FakeClock clock;
    Timer timer;
    cComm comm(lib, clock);
    comm.InitObject(&timer);
    comm.OpenComm(1, 115200, 0, 0);

    const int rounds = 20000;
    long allocs = 0;
    const double tick = nsPerCall(rounds, [&](int i) {
        // True for i = 0, 16, 32 and so on, 1250 times in 20000 rounds.
        if (i % 16 == 0)
            comm.GetData(); // keep room in RecvBuff (outside the allocation count)
        const long before = g_allocations;
        clock.now += 50;
        timer.fire();
        allocs += g_allocations - before;
    });
    std::printf("poll tick, 1024 bytes waiting: %.0f ns per tick (incl. a GetData every 16 ticks); "
                "allocations inside ticks: %ld over %d ticks\n",
                tick, allocs, rounds);

    QByteArray f8 = QByteArray::fromHex("0103002800010402"), f256(256, char(0xA5));
    // The volatile writes keep the compiler from dropping CRC calls whose results are otherwise
    // unused.
    volatile std::uint16_t sink = 0;
    const double c8 = nsPerCall(1000000, [&](int) { sink = Crc16(f8.constData(), 8); });
    const double c256 = nsPerCall(100000, [&](int) { sink = Crc16(f256.constData(), 256); });
    std::printf("CRC-16: %.1f ns over 8 bytes, %.1f ns over 256 bytes\n", c8, c256);
    (void)sink;
    return 0;
}

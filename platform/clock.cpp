/*
 * Reads the kernel's monotonic clock, which changes of the date do not move, through one shared
 * instance.
 */
#include "clock.h"

#include <time.h>

namespace {
class SystemClock final : public Clock
{
public:
    std::uint32_t tickCount() override
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const std::uint64_t ms =
            std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
        // 4294967301 ms comes out as 5.
        return static_cast<std::uint32_t>(ms);
    }
};
} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

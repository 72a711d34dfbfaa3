#pragma once

#include <cstdint>

// The system's millisecond tick count as a 32-bit count that wraps (about every 49.7 days).
// Injectable so that time-dependent logic is tested without sleeping.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual std::uint32_t tickCount() = 0;

    // Monotonic milliseconds since boot, cut to 32 bits.
    static Clock &system();
};

// Milliseconds from `since` to `now` across the 32-bit wrap.
inline std::uint32_t elapsedTicks(std::uint32_t now, std::uint32_t since)
{
    return now - since;
}

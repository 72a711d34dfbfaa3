#pragma once

#include <QtGlobal>

// The time of day that readings are stamped with, injectable so that hours of polling can be
// run in a test or a benchmark in moments.
class WallClock
{
public:
    virtual ~WallClock() = default;
    // UTC milliseconds since 1970.
    virtual qint64 nowMs() = 0;

    static WallClock &system();
};

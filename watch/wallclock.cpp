/*
 * Serves the system's time through one shared clock object.
 */
#include "wallclock.h"

#include <QDateTime>

namespace {
class SystemWallClock final : public WallClock
{
public:
    // Can step backwards when the system time is set.
    qint64 nowMs() override { return QDateTime::currentMSecsSinceEpoch(); }
};
} // namespace

WallClock &WallClock::system()
{
    static SystemWallClock clock;
    return clock;
}

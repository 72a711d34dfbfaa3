#pragma once

#include <QVariant>

// How many lines the monitor keeps: the oldest go once there are more, so hours of polling cost
// bounded memory. The default holds a working day of requests made by hand (a click every few
// seconds, four lines each) with room to spare.
namespace MonitorHistory {
inline constexpr int kDefaultLines = 20000;
inline constexpr int kMinLines = 100;
inline constexpr int kMaxLines = 1000000;

// The saved choice (decimal text); the default for anything the tool does not write, clamped
// into kMinLines .. kMaxLines.
int LinesOfSetting(const QVariant &saved);
} // namespace MonitorHistory

#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// diff(1)'s exit codes, which ht08ctl diff keeps.
namespace DiffExit {
inline constexpr int Same = 0;
inline constexpr int Different = 1;
inline constexpr int Trouble = 2;
} // namespace DiffExit

// One key whose value differs between two snapshots.
struct KeyDifference
{
    QString key; // "module.baud", "CH3.upper_limit", "CH1.raw.zavbus"
    QString before;
    QString after;
};

// The keys of two snapshots, compared one by one. Settings and the module's identity only,
// or with `all` every reading and the line as well (never time and tool).
QList<KeyDifference> DiffSnapshots(const QJsonObject &a, const QJsonObject &b, bool all);

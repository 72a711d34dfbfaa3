#pragma once

#include "registers.h"

#include <QList>
#include <QString>
#include <optional>

// Stations of one line as people write them: "1-3,5,7" (spaces allowed), each once, in the
// order given; ht08ctl's --address and the window's periodic reading alike.
namespace StationList {
// Most stations the window's periodic reading goes round.
constexpr int kMaxStations = 32;

struct Bounds
{
    int lowest = kFirstStationAddress; // kBroadcastStation: 0 is taken, but only alone
    qsizetype most = kLastStationAddress + 1;
};

// The stations of `text`; none, with the reason as the user reads it, when it is no list.
std::optional<QList<int>> Parse(const QString &text, QString *error, Bounds bounds = {});
// "1-3,5,7": runs of three or more as ranges.
QString Text(const QList<int> &stations);
} // namespace StationList

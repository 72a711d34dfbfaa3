#pragma once

#include "registers.h"

#include <QList>
#include <QString>
#include <optional>

// The stations periodic reading goes round, as people write them: "1-3,5,7" (spaces allowed).
// Each station (kFirstStationAddress … kLastStationAddress) once, in the order given.
namespace StationList {
// Most stations one line carries in a round.
constexpr int kMaxStations = 32;

// The stations of `text`; none, with the reason as the user reads it, when it is no list.
std::optional<QList<int>> Parse(const QString &text, QString *error);
// "1-3,5,7": runs of three or more as ranges.
QString Text(const QList<int> &stations);
} // namespace StationList

#pragma once

#include <QList>
#include <QString>
#include <optional>

// The stations of --address: "1-3,5,7", each once, 1..247; 0 (the broadcast) only alone. None
// with the reason, in the user's words.
std::optional<QList<int>> ParseStationList(const QString &text, QString *error);

// "{station}" in a file name replaced by the station's address.
QString StationFileName(const QString &pattern, int station);
inline const QString kStationPlaceholder = QStringLiteral("{station}");

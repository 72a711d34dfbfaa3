#pragma once

#include <QStringView>

// The number at the end of a device or port name: "pts/3" after "pts/", "COM12" after "COM".
// Digits only, at most nine of them; -1 when `text` is not `prefix` and such a number.
// Plain scanning: these run on every port listing, where a regular expression engine would
// only cost start-up time and memory.
int NumberAfterPrefix(QStringView text, QStringView prefix,
                      Qt::CaseSensitivity cs = Qt::CaseSensitive);

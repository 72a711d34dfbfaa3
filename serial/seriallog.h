#pragma once

#include <QLoggingCategory>

// Every diagnostic of the serial layer: port-map entries dropped or doubted, opens refused,
// lock files removed.
Q_DECLARE_LOGGING_CATEGORY(lcSerial)

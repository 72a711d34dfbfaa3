/*
 * Defines the serial log category, with debug messages off by default.
 */
#include "seriallog.h"

Q_LOGGING_CATEGORY(lcSerial, "ht08.serial", QtInfoMsg)

#pragma once

#include "sio.h"

#include <QString>

// What stands between the tool and a port.
enum class PortState { Free, Busy, NoPermission, Gone, Other };

// The cause of a failed open from the serial library's code and the device path.
PortState OpenFailureCause(int sioCode, const QString &device);
// The user's text for a state ("串口被占用").
QString PortStateText(PortState state);
// Opens and closes the port to learn its state.
PortState ProbePort(SerialLibrary &lib, int port, const QString &device);

#pragma once

#include "portinfo.h"

#include <optional>

class SerialLibrary;

// The port at which a lost adapter is back, found without opening anything: an adapter with a
// stable /dev/serial/by-id name is known by that name, whichever port number its device now has
// (the lost port's number first); without one, the lost port's own device must be there again.
std::optional<int> FindReturnedPort(SerialLibrary &library, int lostPort, const PortInfo &lost);

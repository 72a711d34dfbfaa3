/*
 * Compares the description saved when the adapter was lost with what the library now reports for
 * each port.
 */
#include "reconnect.h"

#include "sio.h"

std::optional<int> FindReturnedPort(SerialLibrary &library, int lostPort, const PortInfo &lost)
{
    if (lost.byId.isEmpty()) {
        if (library.isPortPresent(lostPort) && library.portInfo(lostPort).device == lost.device)
            return lostPort;
        return std::nullopt;
    }
    // Presence is tested first, so a port without a device is not asked for its description.
    const auto sameAdapter = [&](int port) {
        return library.isPortPresent(port) && library.portInfo(port).byId == lost.byId;
    };
    if (sameAdapter(lostPort))
        return lostPort;
    for (int port = 1; port <= kLastComPort; ++port) {
        if (port != lostPort && sameAdapter(port))
            return port;
    }
    return std::nullopt;
}

#pragma once

#include "portinfo.h" // PortKind

#include <QString>

#include <optional>

// A serial device server's address as the port map holds it: "tcp://HOST:PORT" (raw TCP) or
// "rfc2217://HOST:PORT"; an IPv6 address in brackets.
struct NetAddress
{
    PortKind kind = PortKind::RawTcp;
    QString host; // without brackets
    int port = 0;

    // Nullopt for anything that is not one of the two forms with a host and a port 1..65535.
    static std::optional<NetAddress> parse(const QString &text);
    // "scheme://...": meant as an address, whether or not it parses.
    static bool looksLikeAddress(const QString &text);
    QString toString() const;
    QString hostAndPort() const;
};

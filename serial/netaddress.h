#pragma once

#include "portinfo.h" // PortKind

#include <QString>

#include <optional>

// A serial device server's address as the port map holds it: "tcp://HOST:PORT" (raw TCP),
// "rfc2217://HOST:PORT", or a Modbus TCP gateway's "modbus-tcp://HOST[:PORT]" (port 502 unless
// given); an IPv6 address in brackets.
struct NetAddress
{
    PortKind kind = PortKind::RawTcp;
    QString host; // without brackets
    int port = 0;

    static constexpr int kModbusTcpPort = 502;

    // Nullopt for anything that is not one of the forms with a host and a port 1..65535.
    static std::optional<NetAddress> parse(const QString &text);
    // "scheme://...": meant as an address, whether or not it parses.
    static bool looksLikeAddress(const QString &text);
    QString toString() const;
    QString hostAndPort() const;
};

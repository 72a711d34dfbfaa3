#pragma once

#include <QByteArray>

// How long a master waits for the reply to one request before it counts as unanswered.
//
// The wait covers the request's own wire time, the module's turnaround, the wire time of the
// longest reply the request can get, and the delays of the receiving side between a reply's
// last byte and its handling (seeing that the burst has ended, a reply timer). It is never
// shorter than kMinReplyTimeoutMs, so that a slow module at a fast rate still gets its chance.

inline constexpr int kMinReplyTimeoutMs = 1000;
// What a module may take between the end of a request and the start of its reply.
inline constexpr int kTurnaroundAllowanceMs = 200;
// The window's reply timer, its requests' and its scan's alike: a reply is taken this long
// after its last burst.
inline constexpr int kReplyDelayMs = 300;

// The tool side's character format: start bit, 8 data bits, parity bit, stop bits.
struct LineFormat
{
    int baud = 9600;
    bool parity = false;
    int stopBits = 1;
};

// The receiving side's delays after a reply's last byte.
struct ReceiveDelays
{
    int idleGapMs = 0;    // until the end of the burst is seen, at the latest
    int replyTimerMs = 0; // from then until the reply is handled
};

// Bits on the wire per character.
int BitsPerChar(const LineFormat &line);
// Wire time of `bytes` characters in milliseconds.
double WireTimeMs(qsizetype bytes, const LineFormat &line);

// Length of the longest reply a request (CRC included) can get: a read 5 + 2 per register
// asked for, a write its 8-byte echo, an exception 5; anything else the longest RTU frame.
qsizetype LongestReplySize(const QByteArray &request);

// The whole wait in milliseconds, rounded up; kMinReplyTimeoutMs at least. A rate of 0 or
// less gives the minimum.
int ReplyTimeoutMs(const QByteArray &request, const LineFormat &line, const ReceiveDelays &delays);

// A probe's wait from the end of its request on the wire to the reply's first byte: the
// module's turnaround and that byte's wire time, rounded up. For walks over many stations,
// where most stay silent; without kMinReplyTimeoutMs.
int ProbeTimeoutMs(const LineFormat &line);

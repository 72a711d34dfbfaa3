/*
 * Works out waits from frame sizes and the line format. LongestReplySize reads the function and
 * register count out of the request, WireTimeMs turns sizes into milliseconds, and ReplyTimeoutMs
 * adds the allowances and applies the minimum.
 */
#include "replytimeout.h"

#include "registers.h"
#include "replymatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr int kStartBits = 1;
constexpr int kDataBits = 8;
constexpr qsizetype kReadReplyOverhead = 5; // station, function, byte count, CRC
constexpr qsizetype kWriteEchoSize = 8;
constexpr qsizetype kMaxRtuFrame = 256;
constexpr qsizetype kMaxReadBytes = 255; // the byte count is one byte

} // namespace

int BitsPerChar(const LineFormat &line)
{
    // Stop bits below 1 count as 1; without parity that gives 10 bits.
    return kStartBits + kDataBits + (line.parity ? 1 : 0) + std::max(line.stopBits, 1);
}

double WireTimeMs(qsizetype bytes, const LineFormat &line)
{
    if (line.baud <= 0)
        return 0;
    return double(bytes) * BitsPerChar(line) * 1000.0 / line.baud;
}

qsizetype LongestReplySize(const QByteArray &request)
{
    if (request.size() < 2)
        return kMaxRtuFrame;
    const std::uint8_t function = std::uint8_t(request[1]);
    if ((function == kFnReadHolding || function == kFnReadInput) && request.size() >= 6) {
        // 8 registers give 5 + 16 = 21 bytes. The cap stops a huge count from stretching the wait.
        const qsizetype asked =
            qsizetype(std::uint8_t(request[4])) << 8 | qsizetype(std::uint8_t(request[5]));
        return std::max(kExceptionReplySize,
                        kReadReplyOverhead + std::min(2 * asked, kMaxReadBytes));
    }
    if (function == kFnWriteSingle)
        return kWriteEchoSize;
    return kMaxRtuFrame;
}

int ReplyTimeoutMs(const QByteArray &request, const LineFormat &line, const ReceiveDelays &delays)
{
    const double wire =
        WireTimeMs(request.size(), line) + WireTimeMs(LongestReplySize(request), line);
    // Negative delays count as 0 so they cannot shorten the wait. With 29 bytes both ways, 10 bits
    // each, 300 baud and a 300 ms timer: 966.7 + 200 + 300, rounded up to 1467.
    const double total = wire + kTurnaroundAllowanceMs + std::max(delays.idleGapMs, 0) +
                         std::max(delays.replyTimerMs, 0);
    return std::max(kMinReplyTimeoutMs, int(std::ceil(total)));
}

int ProbeTimeoutMs(const LineFormat &line)
{
    // At 9600 baud and 10 bits: 200 + 1.04, rounded up to 202.
    return int(std::ceil(kTurnaroundAllowanceMs + WireTimeMs(1, line)));
}

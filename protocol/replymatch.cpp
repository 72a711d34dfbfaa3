/*
 * Judges a received frame against its request by a chain of early returns: lengths, station,
 * function with its exception form, then the checks that depend on the function. The order
 * matters, since the first mismatch decides the verdict and later steps index bytes that earlier
 * ones found present.
 */
#include "replymatch.h"

#include "registers.h"

#include <cstdint>

namespace {

constexpr std::uint8_t kBroadcast = 0;
constexpr qsizetype kCrcSize = 2;
constexpr qsizetype kReadHeader = 3;  // station, function, byte count
constexpr qsizetype kRequestSize = 8; // station, function, two words, CRC
constexpr qsizetype kEchoedBytes = 6; // all but the CRC
constexpr qsizetype kMinFrame = 4;    // station, function, CRC

std::uint8_t At(const QByteArray &f, qsizetype i)
{
    return std::uint8_t(f[i]);
}

} // namespace

ReplyMatch MatchReply(const QByteArray &request, const QByteArray &reply)
{
    if (request.size() < kMinFrame || reply.size() < kMinFrame)
        return ReplyMatch::BadLength;
    const std::uint8_t station = At(request, 0);
    if (station != kBroadcast && At(reply, 0) != station)
        return ReplyMatch::OtherStation;

    // A refused 03 comes back as 83 hex. This is tested before the plain comparison, which would
    // call it OtherFunction.
    const std::uint8_t function = At(request, 1);
    if (At(reply, 1) == (function | kExceptionFlag))
        return reply.size() == kExceptionReplySize ? ReplyMatch::Exception : ReplyMatch::BadLength;
    if (At(reply, 1) != function)
        return ReplyMatch::OtherFunction;

    if (function == kFnReadHolding || function == kFnReadInput) {
        if (request.size() != kRequestSize || reply.size() < kReadHeader + kCrcSize)
            return ReplyMatch::BadLength;
        // High byte first: 00 08 asks for 8 registers, so 16 data bytes at most, in a frame of 3 +
        // 16 + 2 = 21.
        const qsizetype asked = qsizetype(At(request, 4) << 8 | At(request, 5));
        const qsizetype count = At(reply, 2);
        if (count == 0 || count % 2 != 0 || count > 2 * asked ||
            reply.size() != kReadHeader + count + kCrcSize)
            return ReplyMatch::BadLength;
        return ReplyMatch::Answers;
    }
    if (function == kFnWriteSingle) {
        // The CRC stays out of the comparison because it also covers the station, which differs
        // after a broadcast.
        if (reply.size() != kRequestSize)
            return ReplyMatch::BadLength;
        // The station of a broadcast's echo is the answering module's own.
        if (reply.mid(1, kEchoedBytes - 1) != request.mid(1, kEchoedBytes - 1))
            return ReplyMatch::EchoDiffers;
        return ReplyMatch::Answers;
    }
    return ReplyMatch::Answers;
}

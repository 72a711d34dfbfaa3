#pragma once

#include <QByteArray>
#include <cstdint>

// Whether a received frame answers the request in flight. Plain bytes in, a verdict out: no
// request kinds, no texts, so that any master of the module can use it.
//
// The request is the frame as sent (station, function, register, count or value, CRC); the
// reply a frame whose CRC has been checked. A reply answers when:
// - its station is the request's, or the request went to station 0 (broadcast) and any
//   station answered;
// - its function is the request's (Answers) or the request's + 80 hex with an exception code,
//   five bytes in all (Exception);
// - for a read (03, 04): its byte count is even, 2 … twice the registers asked for, and the
//   frame is exactly station, function, count, that many bytes and the CRC long (fewer
//   registers than asked are an answer: the decoder fills what they hold);
// - for a write (06): it repeats the request's register and value, 8 bytes in all;
// - for any other function: the function alone decides.
// An exception reply: station, the request's function with kExceptionFlag set, the module's
// exception code, CRC.
inline constexpr std::uint8_t kExceptionFlag = 0x80;
inline constexpr qsizetype kExceptionCodePos = 2;
inline constexpr qsizetype kExceptionReplySize = 5;

// The frame's function has the exception flag set, well formed or not.
inline bool HasExceptionFlag(const QByteArray &frame)
{
    return frame.size() > 1 && (std::uint8_t(frame[1]) & kExceptionFlag) != 0;
}

enum class ReplyMatch {
    Answers,
    Exception,
    OtherStation,  // from a station the request did not go to
    OtherFunction, // neither the function nor its exception
    BadLength,     // byte count and length disagree, or more registers than asked
    EchoDiffers,   // a write's reply does not repeat what was written
};

ReplyMatch MatchReply(const QByteArray &request, const QByteArray &reply);

// Answers or Exception: the reply belongs to the request.
inline bool BelongsToRequest(ReplyMatch m)
{
    return m == ReplyMatch::Answers || m == ReplyMatch::Exception;
}

// libFuzzer target over the reply decoder, the hex text parser and the request planner.
//
// Input layout: [cmdType as int8] [range as int8] [flags] [rest...]
//   flags bit 0: append the right CRC to rest, so that frames get past the CRC check
//   flags bit 1: read rest as UTF-8 text (else Latin-1) for the text inputs
//   byte 3, when present, also picks the button for the planner.

#include "decode.h"
#include "lists.h"
#include "module1.h"
#include "monitortext.h"
#include "requests.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void Require(bool ok)
{
    if (!ok)
        std::abort();
}

void CheckDecode(int cmdType, const QByteArray &frame, int range)
{
    const DecodeResult r = DecodeReply(CmdKind(cmdType), frame, range);
    if (!r.accepted) {
        Require(r.texts.isEmpty() && r.choices.isEmpty() && !r.mavCaption && r.messages.isEmpty() &&
                !r.exceptionLine);
        return;
    }
    Require(!ReceiveMonitorText(frame).isEmpty());
    if (r.exceptionLine)
        Require(r.texts.isEmpty() && r.choices.isEmpty() && !r.mavCaption && r.messages.isEmpty());
    for (const auto &[list, pos] : r.choices) {
        Require(pos >= 0 && pos < ListSize(list));
        Require(!(list == u"bt" && pos == kBtPos43000));
    }
    for (const auto &[box, text] : r.texts)
        Require(!box.isEmpty() && !text.isEmpty());
    if (r.mavCaption)
        Require(!r.mavCaption->isEmpty());
}

void CheckHexText(const QString &text)
{
    const auto bytes = HexTextToBytes(text);
    if (!bytes)
        return;
    // Whatever parses renders back to text that parses to the same bytes.
    const auto again = HexTextToBytes(BytesToHexText(*bytes));
    Require(again && *again == *bytes);
}

void CheckPlan(std::uint8_t pick, const QString &text, int pos)
{
    const QList<Button> &all = AllButtons();
    RequestInput in;
    in.Slaveaddr = text;
    in.fhGPRSaddr = text;
    in.Conversion_H = text;
    in.Conversion_L = text;
    in.just1 = text;
    in.CHx = in.bt = in.usart_stop = in.usart_PS = pos;
    in.Array_type = in.Analog_type1 = in.CV_EN = in.Sensor_EN = pos;
    const RequestPlan plan = PlanRequest(all[pick % all.size()], in);
    Require(plan.message.has_value() != plan.frame.has_value());
    if (plan.frame)
        Require(plan.frame->size() == 8 && CheckFrameCRC(*plan.frame, plan.frame->size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int cmdType = size > 0 ? std::int8_t(data[0]) : 0;
    const int range = size > 1 ? std::int8_t(data[1]) : -1;
    const std::uint8_t flags = size > 2 ? data[2] : 0;
    const char *rest = reinterpret_cast<const char *>(data) + (size > 3 ? 3 : size);
    const qsizetype restSize = qsizetype(size > 3 ? size - 3 : 0);

    // The frame borrows an exactly sized buffer, so that reading past its end is caught.
    std::vector<char> bytes(rest, rest + restSize);
    if (flags & 1) {
        const std::uint16_t crc = Crc16(bytes.data(), qsizetype(bytes.size()));
        bytes.push_back(char(crc & 0xFF));
        bytes.push_back(char(crc >> 8));
    }
    CheckDecode(cmdType, QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())), range);

    const QString text =
        (flags & 2) ? QString::fromUtf8(rest, restSize) : QString::fromLatin1(rest, restSize);
    CheckHexText(text);
    CheckPlan(restSize > 0 ? std::uint8_t(rest[0]) : 0, text, range);
    return 0;
}

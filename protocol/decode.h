#pragma once

#include "channelvalue.h"
#include "registers.h"
#include "translatedtext.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

// What one received reception does to the window.
//
// Apply in this order: texts, choices, mavCaption, then each message as a modal box (OK, no
// icon); then, when accepted, the monitor line ReceiveMonitorText(frame) (monitortext.h); then
// exceptionLine.
struct DecodeResult
{
    bool accepted = false;                // passed length and CRC: write the monitor line
    QList<QPair<QString, QString>> texts; // text box -> new text, in decode order
    // A reply to a read in signed tenths: each register's value, in the reply's order (the
    // boxes show them as texts); a write's echo of such a register: the value written.
    QList<ChannelValue> values;
    QList<QPair<QString, int>> choices;   // list -> position; only positions the list has
    std::optional<QString> mavCaption;    // new caption of MAV
    QStringList messages;                 // message boxes, in order
    std::optional<QString> exceptionLine; // ExceptionMonitorText of the reply
};

// A channel value or the module temperature that holds the channel error code.
inline constexpr TranslatedText kChannelErrorText{"Decode", QT_TRANSLATE_NOOP("Decode", "错误")};
inline constexpr TranslatedText kMsgResetDone{"Decode", QT_TRANSLATE_NOOP("Decode", "复位成功")};
inline constexpr TranslatedText kMsgChooseRange{
    "Decode", QT_TRANSLATE_NOOP("Decode", "请选读取输入类型\r\n")};
// A write (function 06) that failed: refused with an exception code, or not answered at all.
inline constexpr TranslatedText kMsgNoReply{"Decode", QT_TRANSLATE_NOOP("Decode", "无应答")};
QString WriteRefusedMessage(std::uint8_t exceptionCode); // "设置失败: 非法数据值 (03)"
// A value as its box shows it: "25.3", "-0.5", kChannelErrorText, or blank when there is none.
QString ChannelValueText(const ChannelValue &value);

// Decodes one reception by the request kind. analogRange is the position of Analog_type1 when
// the reply is decoded (-1 none; any position outside the list counts as none).
//
// - CmdKind::Scan: nothing, not even accepted.
// - Fewer than 2 bytes or a wrong CRC: not accepted, nothing.
// - Function code with its high bit set (exception reply, 5 bytes or more): accepted, nothing
//   decoded, exceptionLine set.
//   A read in signed tenths has each of its values Refused.
// - Otherwise each field by itself; a field whose bytes are not all before the CRC is left out
//   (a value in tenths is Short).
//   A bt position of 8 comes back as 5 (the list's guard). A list position the list does not
//   have, or a device code outside the type tables, gives no choice.
DecodeResult DecodeReply(CmdKind cmdType, const QByteArray &frame, int analogRange);

/*
 * Turns a write button and the values of the controls into the text of a confirmation question,
 * plus the flag that says whether it may be skipped later. The restart and the line parameters
 * have sentences of their own; the other writes share one sentence that names the caption and the
 * value, with the channel in front where the write has one. The text depends on the arguments
 * alone, so it shows what the RequestInput held when it was filled.
 */
#include "broadcastquestion.h"

#include "fields.h"

#include <QCoreApplication>

namespace {
// A position outside 0 to kChannelCount - 1, such as the -1 of a drop-down without a choice, gives
// an empty string, and OfChannel then shows the value alone.
QString ChannelText(int position)
{
    return position >= 0 && position < kChannelCount ? ListEntryAt(u"CHx", position) : QString();
}

// "CH3 4~20mA": a channel's setting with its channel.
QString OfChannel(const RequestInput &in, const QString &value)
{
    const QString channel = ChannelText(in.CHx);
    return channel.isEmpty() ? value : channel + u' ' + value;
}
} // namespace

BroadcastQuestion BroadcastQuestionOf(Button write, const QString &caption, const RequestInput &in)
{
    // Caption and value go into one arg call, which replaces both places in a single pass: a "%2"
    // inside the caption would stay as it is.
    const auto setting = [&](const QString &value) {
        return BroadcastQuestion{
            QCoreApplication::translate("BroadcastQuestion",
                                        "线上所有模块都会执行 \"%1\" (%2), 确定吗?")
                .arg(caption, value),
            false};
    };
    switch (write) {
    case Button::Command59:
        return {QCoreApplication::translate("BroadcastQuestion", "让线上所有模块重启?"), true};
    case Button::Command13:
        return {QCoreApplication::translate(
                    "BroadcastQuestion", "把线上所有模块的通信参数复位为 9600, 8 N 1, 站地址 1?"),
                false};
    case Button::Command21:
        return {QCoreApplication::translate("BroadcastQuestion", "把线上所有模块的站地址设为 %1?")
                    .arg(in.fhGPRSaddr.trimmed()),
                false};
    case Button::Command6:
        return {QCoreApplication::translate("BroadcastQuestion", "把线上所有模块的波特率设为 %1?")
                    .arg(ListEntryAt(u"bt", in.bt)),
                false};
    case Button::Command60:
        return {QCoreApplication::translate("BroadcastQuestion", "把线上所有模块的校验设为 %1?")
                    .arg(ListEntryAt(u"usart_PS", in.usart_PS)),
                false};
    case Button::Command64:
        return {QCoreApplication::translate("BroadcastQuestion", "把线上所有模块的停止位设为 %1?")
                    .arg(ListEntryAt(u"usart_stop", in.usart_stop)),
                false};
    case Button::Command26:
        return setting(ListEntryAt(u"Array_type", in.Array_type));
    case Button::Command41:
        return setting(OfChannel(in, ListEntryAt(u"Analog_type1", in.Analog_type1)));
    case Button::Command42:
        return setting(OfChannel(in, ListEntryAt(u"CV_EN", in.CV_EN)));
    case Button::Command45:
        return setting(OfChannel(in, ListEntryAt(u"Sensor_EN", in.Sensor_EN)));
    case Button::Command50:
        return setting(OfChannel(in, in.Conversion_H.trimmed()));
    case Button::Command48:
        return setting(OfChannel(in, in.Conversion_L.trimmed()));
    case Button::Command3:
        return setting(OfChannel(in, in.just1.trimmed()));
    // Buttons without a case leave the switch and get the shared sentence with nothing between its
    // brackets.
    default:
        break;
    }
    // A read changes no module; the window does not ask for one.
    return setting(QString());
}

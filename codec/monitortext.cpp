/*
 * Builds the lines of the monitor and returns them as QString; nothing is shown or stored here. A
 * function looks its template up in the "MonitorText" translation context when it is called, so
 * the text follows the translator installed at that moment, and then fills the placeholders.
 * Frames go through BytesToHexText and single protocol bytes through TwoDigitHex before they are
 * put in. The functions keep no state between calls.
 */
#include "monitortext.h"

#include "module1.h"
#include "translatedtext.h"

#include <QCoreApplication>

QString SendMonitorText(const QByteArray &frame)
{
    return QCoreApplication::translate("MonitorText", "发送: \r\n%1").arg(BytesToHexText(frame));
}

QString ReceiveMonitorText(const QByteArray &frame)
{
    return QCoreApplication::translate("MonitorText", "接收: \r\n%1").arg(BytesToHexText(frame));
}

QString ExceptionMonitorText(std::uint8_t function, std::uint8_t exceptionCode)
{
    return QCoreApplication::translate("MonitorText", "异常应答: 功能码 %1, 异常码 %2")
        .arg(TwoDigitHex(function), TwoDigitHex(exceptionCode));
}

QString ExceptionMonitorText(std::uint8_t function, const QString &named)
{
    // Both values go into one arg() call, which replaces the places in a single pass: a "%1"
    // inside the name stays as text and is not filled again.
    return QCoreApplication::translate("MonitorText", "异常应答: 功能码 %1, %2")
        .arg(TwoDigitHex(function), named);
}

QString ScanStartMonitorText(int port, int rate)
{
    return QCoreApplication::translate("MonitorText", "开始检测: COM-%1, 波特率 = %2")
        .arg(port)
        .arg(rate);
}

QString ScanEndMonitorText(int port, int rate, bool isOK)
{
    // Both branches give a QString, which selects the overload below. A bare string literal would
    // convert to bool and call this function again.
    return ScanEndMonitorText(port, rate,
                              isOK ? QCoreApplication::translate("MonitorText", "通讯正常")
                                   : QCoreApplication::translate("MonitorText", "通讯超时"));
}

QString ScanEndMonitorText(int port, int rate, const QString &why)
{
    // The reason is filled in last, after both numbers, so a "%" with a digit inside it is not
    // taken for a place still open.
    return QCoreApplication::translate("MonitorText", "完成检测: COM-%1, 波特率 = %2, %3")
        .arg(port)
        .arg(rate)
        .arg(why);
}

QString ScanRateRejectedText()
{
    return QCoreApplication::translate("MonitorText", "不支持该波特率");
}

QString ScanPortLostText()
{
    return QCoreApplication::translate("MonitorText", "串口已断开");
}

QString ScanFixedLineMonitorText(int port)
{
    return QCoreApplication::translate(
               "MonitorText", "COM-%1: 原始 TCP, 波特率和数据格式由串口服务器设定, 只检测一次")
        .arg(port);
}

QString ScanGatewayMonitorText(int port)
{
    return QCoreApplication::translate("MonitorText",
                                       "COM-%1: Modbus TCP 网关, 串口由网关设定, "
                                       "不检测; 网关后的模块用 线上模块… (Ctrl+L) 查找")
        .arg(port);
}

QString ScanReplyMonitorText(const QByteArray &reply)
{
    return QCoreApplication::translate("MonitorText", "收到: \r\n    %1")
        .arg(BytesToHexText(reply));
}

QString ScanDoneMonitorText()
{
    return QCoreApplication::translate("MonitorText", "检测完成!");
}

QString ScanNothingFoundMonitorText()
{
    return QCoreApplication::translate("MonitorText", "未发现模块!");
}

QString LateReplyMonitorText(const QByteArray &frame)
{
    return QCoreApplication::translate("MonitorText", "迟到的应答已丢弃: %1")
        .arg(BytesToHexText(frame));
}

namespace {

// Only pointers to the source texts are kept, which lets the object be constexpr.
// QT_TRANSLATE_NOOP marks the text for extraction and changes nothing at run time; text() does the
// lookup when CollisionText is called.
inline constexpr TranslatedText kCollisionAtStationZero{
    "MonitorText",
    QT_TRANSLATE_NOOP("MonitorText", "多个模块同时应答: 站 0 只适用于线上只有一个模块时")};
inline constexpr TranslatedText kCollisionAtStation{
    "MonitorText", QT_TRANSLATE_NOOP("MonitorText", "多个模块同时应答: 站地址重复?")};

} // namespace

QString CollisionText(bool toStationZero)
{
    return toStationZero ? kCollisionAtStationZero.text() : kCollisionAtStation.text();
}

QString BroadcastMonitorText()
{
    return QCoreApplication::translate("MonitorText", "已广播, 广播不等待应答");
}

QString SendFailedMonitorText(const QString &cause)
{
    return QCoreApplication::translate("MonitorText", "发送失败: %1").arg(cause);
}

QString NoReplyMonitorText(const QByteArray &request)
{
    return QCoreApplication::translate("MonitorText", "无应答: %1").arg(BytesToHexText(request));
}

QString MismatchMonitorText(const QByteArray &frame)
{
    return ReceiveMonitorText(frame) +
           QCoreApplication::translate("MonitorText", "\r\n应答与请求不符");
}

QString QueueFullMonitorText(const QString &button)
{
    return QCoreApplication::translate("MonitorText", "请求过多, 未发送: %1").arg(button);
}

QString CancelledMonitorText(int count)
{
    return QCoreApplication::translate("MonitorText", "已取消 %1 个等待的请求").arg(count);
}

QString NotSentMonitorText(const QByteArray &request, const QString &cause)
{
    return QCoreApplication::translate("MonitorText", "未发送: %1, %2")
        .arg(BytesToHexText(request), cause);
}

QString LineBusyText()
{
    return QCoreApplication::translate("MonitorText", "线路上一直有数据");
}

QString PortLostMonitorText(const QString &portEntry, const QString &device, const QString &cause)
{
    // An empty cause needs a template of its own: with the three-place one the line would end in
    // ", " after the device.
    if (cause.isEmpty())
        return QCoreApplication::translate("MonitorText", "串口已断开: %1 (%2)")
            .arg(portEntry, device);
    return QCoreApplication::translate("MonitorText", "串口已断开: %1 (%2), %3")
        .arg(portEntry, device, cause);
}

QString ReconnectedMonitorText(const QString &portEntry, const QString &device)
{
    return QCoreApplication::translate("MonitorText", "串口已重新连接: %1 (%2)")
        .arg(portEntry, device);
}

QString StampedMonitorText(const QString &text, const QTime &time)
{
    // The format has no AM/PM, so hours run from 00 to 23, and every part is padded: five past
    // eight, 9 s and 7 ms gives "08:05:09.007".
    return time.toString(QStringLiteral("hh:mm:ss.zzz")) + u' ' + text;
}

QString DateMonitorText(const QDate &date)
{
    // ISODate gives year-month-day whatever the user's locale.
    return QCoreApplication::translate("MonitorText", "日期: %1").arg(date.toString(Qt::ISODate));
}

#include "monitortext.h"

#include "module1.h"

QString SendMonitorText(const QByteArray &frame)
{
    return QStringLiteral("发送: \r\n") + BytesToHexText(frame);
}

QString ReceiveMonitorText(const QByteArray &frame)
{
    return QStringLiteral("接收: \r\n") + BytesToHexText(frame);
}

QString ExceptionMonitorText(std::uint8_t function, std::uint8_t exceptionCode)
{
    return QStringLiteral("异常应答: 功能码 %1, 异常码 %2")
        .arg(TwoDigitHex(function), TwoDigitHex(exceptionCode));
}

QString ScanStartMonitorText(int port, int rate)
{
    return QStringLiteral("开始检测: COM-") + QString::number(port) +
           QStringLiteral(", 波特率 = ") + QString::number(rate);
}

QString ScanEndMonitorText(int port, int rate, bool isOK)
{
    return ScanEndMonitorText(port, rate,
                              isOK ? QStringLiteral("通讯正常") : QStringLiteral("通讯超时"));
}

QString ScanEndMonitorText(int port, int rate, const QString &why)
{
    return QStringLiteral("完成检测: COM-") + QString::number(port) +
           QStringLiteral(", 波特率 = ") + QString::number(rate) + QStringLiteral(", ") + why;
}

QString ScanRateRejectedText()
{
    return QStringLiteral("不支持该波特率");
}

QString ScanPortLostText()
{
    return QStringLiteral("串口已断开");
}

QString ScanReplyMonitorText(const QByteArray &reply)
{
    return QStringLiteral("收到: ") + QStringLiteral("\r\n") + QStringLiteral("    ") +
           BytesToHexText(reply);
}

QString ScanDoneMonitorText()
{
    return QStringLiteral("检测完成!");
}

QString ScanNothingFoundMonitorText()
{
    return QStringLiteral("未发现模块!");
}

QString NoReplyMonitorText(const QByteArray &request)
{
    return QStringLiteral("无应答: ") + BytesToHexText(request);
}

QString MismatchMonitorText(const QByteArray &frame)
{
    return ReceiveMonitorText(frame) + QStringLiteral("\r\n应答与请求不符");
}

QString QueueFullMonitorText(const QString &button)
{
    return QStringLiteral("请求过多, 未发送: ") + button;
}

QString CancelledMonitorText(int count)
{
    return QStringLiteral("已取消 %1 个等待的请求").arg(count);
}

QString StampedMonitorText(const QString &text, const QTime &time)
{
    return time.toString(QStringLiteral("hh:mm:ss.zzz")) + u' ' + text;
}

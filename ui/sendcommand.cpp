#include "sendcommand.h"

#include "ccomm.h"
#include "module1.h"
#include "monitortext.h"

SendResult SendCommand(const QString &text, cComm &port, const MonitorSink &monitor)
{
    const auto frame = BuildFrame(text);
    if (!frame)
        return SendResult::BadText;
    if (!port.PortOpen())
        return SendResult::PortClosed;
    port.SendData(*frame);
    if (monitor)
        monitor(SendMonitorText(*frame));
    return port.LastSendFailed(frame->size()) ? SendResult::WriteFailed : SendResult::Sent;
}

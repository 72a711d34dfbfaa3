#include "sendcommand.h"

#include "ccomm.h"
#include "monitortext.h"

SendResult SendCommand(const QByteArray &frame, cComm &port, const MonitorSink &monitor)
{
    if (!port.PortOpen())
        return SendResult::PortClosed;
    port.SendData(frame);
    if (monitor)
        monitor(SendMonitorText(frame));
    return port.LastSendFailed(frame.size()) ? SendResult::WriteFailed : SendResult::Sent;
}

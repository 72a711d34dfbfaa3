#pragma once

#include <QString>
#include <functional>

class cComm;

enum class SendResult {
    Sent,        // written, and logged when a monitor sink is given
    PortClosed,  // nothing sent, nothing logged: the caller shows "串口未打开!"
    BadText,     // the hex text does not convert: nothing sent, nothing logged
    WriteFailed, // logged, but the port did not take it whole (cComm::LastSendResult says why)
};

using MonitorSink = std::function<void(const QString &)>;

// Turns a hex command text into a frame with its CRC, writes it through the port object and
// logs SendMonitorText of the frame to the monitor sink (when one is given).
SendResult SendCommand(const QString &text, cComm &port, const MonitorSink &monitor);

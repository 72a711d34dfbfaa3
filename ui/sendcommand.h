#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class cComm;

enum class SendResult {
    Sent,        // written, and logged when a monitor sink is given
    PortClosed,  // nothing sent, nothing logged: the caller shows "串口未打开!"
    WriteFailed, // logged, but the port did not take it whole (cComm::LastSendResult says why)
};

using MonitorSink = std::function<void(const QString &)>;

// Writes a request frame (CRC included) through the port object and logs SendMonitorText of it
// to the monitor sink (when one is given).
SendResult SendCommand(const QByteArray &frame, cComm &port, const MonitorSink &monitor);

#pragma once

#include <QByteArray>
#include <QString>
#include <QTime>
#include <cstdint>

// Every line the tool writes to the monitor, as handed to AppendMonitor (a "\r\n" inside a
// text is a line break). The monitor's first line, "本软件不支持43000波特率", is the form's.

// A request frame as sent: "发送: ", a line break, the frame with its CRC as hex text.
QString SendMonitorText(const QByteArray &frame);
// A reception that passed the CRC check: "接收: ", a line break, the frame as hex text.
QString ReceiveMonitorText(const QByteArray &frame);
// An exception reply: "异常应答: 功能码 83, 异常码 02".
QString ExceptionMonitorText(std::uint8_t function, std::uint8_t exceptionCode);
// A gateway's own exception, by its name: "异常应答: 功能码 83, 网关后的设备无应答 (0B)".
QString ExceptionMonitorText(std::uint8_t function, const QString &named);

// The scan's trials: "开始检测: COM-3, 波特率 = 9600" and
// "完成检测: COM-3, 波特率 = 9600, 通讯正常" (or "通讯超时").
QString ScanStartMonitorText(int port, int rate);
QString ScanEndMonitorText(int port, int rate, bool isOK);
// A trial that ended otherwise, with why: "完成检测: COM-2, 波特率 = 300, 串口被占用".
QString ScanEndMonitorText(int port, int rate, const QString &why);
// The whys of a scan's trials that are not the port's open refusal (whose text the serial
// layer gives): "不支持该波特率", "串口已断开".
QString ScanRateRejectedText();
QString ScanPortLostText();
// A port whose line the scan cannot set (raw TCP to a serial device server), before its one
// trial: "COM-3: 原始 TCP, 波特率和数据格式由串口服务器设定, 只检测一次".
QString ScanFixedLineMonitorText(int port);
// A Modbus TCP gateway's port, which the scan passes over: "COM-3: Modbus TCP 网关, 串口由网关设定,
// 不检测; 网关后的模块用 线上模块… (Ctrl+L) 查找".
QString ScanGatewayMonitorText(int port);
// A reply the scan took: "收到: ", a line break, four spaces, the bytes as hex text.
QString ScanReplyMonitorText(const QByteArray &reply);
// The end of the scan: "检测完成!".
QString ScanDoneMonitorText();
// Said before it when no module answered: "未发现模块!".
QString ScanNothingFoundMonitorText();

// The exchange of a request that got no reply within its time-out: "无应答: " and the request
// frame as hex text, e.g. "无应答: 01 03 00 28 00 01 04 02".
QString NoReplyMonitorText(const QByteArray &request);
// A frame that came while nothing may be credited with it (after a time-out or a broken
// reply, or with no request on the line): "迟到的应答已丢弃: 01 03 02 00 FD 79 C5".
QString LateReplyMonitorText(const QByteArray &frame);
// Replies of several modules overlapped on the line (the master's collision), by the station
// asked: station 0 (every module answers it) "多个模块同时应答: 站 0 只适用于线上只有一个模块时",
// another "多个模块同时应答: 站地址重复?".
QString CollisionText(bool toStationZero);
// A write to station 0 that nothing answered: "已广播, 广播不等待应答".
QString BroadcastMonitorText();
// A request the port could not write: "发送失败: 写超时".
QString SendFailedMonitorText(const QString &cause);
// A reception with a right CRC that does not answer the request on the line (or came with no
// request on it): the "接收: " lines and then "应答与请求不符".
QString MismatchMonitorText(const QByteArray &frame);
// A click refused because kMaxWaiting requests wait already: "请求过多, 未发送: Command8".
QString QueueFullMonitorText(const QString &button);
// A request that never went out, with why: "未发送: 01 03 00 28 00 08 C4 04, 线路上一直有数据".
QString NotSentMonitorText(const QByteArray &request, const QString &cause);
// Why: the line never fell silent for a full response time-out: "线路上一直有数据".
QString LineBusyText();
// The open port went away: "串口已断开: COM3 (/dev/ttyUSB0)", or with what is known of why
// (a serial device server's words): "串口已断开: COM5 (tcp://10.0.0.7:4001), 串口服务器关闭了连接".
QString PortLostMonitorText(const QString &portEntry, const QString &device,
                            const QString &cause = QString());
// A lost adapter is back and its port open again: "串口已重新连接: COM3 (/dev/ttyUSB0)".
QString ReconnectedMonitorText(const QString &portEntry, const QString &device);
// Waiting requests dropped because the port was closed or lost: "已取消 4 个等待的请求".
QString CancelledMonitorText(int count);
// A monitor text with the time of day in front of its first line: "08:20:01.123 发送: ...".
QString StampedMonitorText(const QString &text, const QTime &time);
// Written before the first time-stamped line of a day, so that a saved record has the date:
// "日期: 2026-12-31".
QString DateMonitorText(const QDate &date);

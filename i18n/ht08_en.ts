<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>BroadcastQuestion</name>
    <message>
        <source>线上所有模块都会执行 &quot;%1&quot; (%2), 确定吗?</source>
        <translation>Every module on the line will carry out &quot;%1&quot; (%2). Are you sure?</translation>
    </message>
    <message>
        <source>让线上所有模块重启?</source>
        <translation>Restart every module on the line?</translation>
    </message>
    <message>
        <source>把线上所有模块的通信参数复位为 9600, 8 N 1, 站地址 1?</source>
        <translation>Reset the communication settings of every module on the line to 9600, 8 N 1, station address 1?</translation>
    </message>
    <message>
        <source>把线上所有模块的站地址设为 %1?</source>
        <translation>Set the station address of every module on the line to %1?</translation>
    </message>
    <message>
        <source>把线上所有模块的波特率设为 %1?</source>
        <translation>Set the baud rate of every module on the line to %1?</translation>
    </message>
    <message>
        <source>把线上所有模块的校验设为 %1?</source>
        <translation>Set the parity of every module on the line to %1?</translation>
    </message>
    <message>
        <source>把线上所有模块的停止位设为 %1?</source>
        <translation>Set the stop bits of every module on the line to %1?</translation>
    </message>
</context>
<context>
    <name>CmdScan</name>
    <message>
        <source>scan %1 %2 站 %3: 应答来得比 --timeout %4 ms 晚, 请用更大的 --timeout 再扫描</source>
        <translation>scan %1 %2 station %3: the reply came later than --timeout %4 ms; scan again with a longer --timeout</translation>
    </message>
</context>
<context>
    <name>Decode</name>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation>Reset done</translation>
    </message>
    <message>
        <source>请选读取输入类型<byte value="xd"/>
</source>
        <translation>Choose the input type first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>设置失败: %1</source>
        <translation>Write failed: %1</translation>
    </message>
</context>
<context>
    <name>ExceptionText</name>
    <message>
        <source>非法功能</source>
        <translation>illegal function</translation>
    </message>
    <message>
        <source>非法数据地址</source>
        <translation>illegal data address</translation>
    </message>
    <message>
        <source>非法数据值</source>
        <translation>illegal data value</translation>
    </message>
    <message>
        <source>从站设备故障</source>
        <translation>server device failure</translation>
    </message>
    <message>
        <source>确认</source>
        <translation>acknowledge</translation>
    </message>
    <message>
        <source>从站设备忙</source>
        <translation>server device busy</translation>
    </message>
    <message>
        <source>存储奇偶性差错</source>
        <translation>memory parity error</translation>
    </message>
    <message>
        <source>异常应答</source>
        <translation>exception reply</translation>
    </message>
    <message>
        <source>网关无可用路径</source>
        <translation>gateway has no path available</translation>
    </message>
    <message>
        <source>网关后的设备无应答</source>
        <translation>the device behind the gateway did not answer</translation>
    </message>
</context>
<context>
    <name>FileError</name>
    <message>
        <source>磁盘已满</source>
        <translation>disk full</translation>
    </message>
</context>
<context>
    <name>FrmAssign</name>
    <message>
        <source>串口未打开!</source>
        <translation>Port is not open!</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
</context>
<context>
    <name>FrmMain</name>
    <message>
        <source>HT08 调试软件 %1 V1.1</source>
        <translation>HT08 Commissioning Tool %1 V1.1</translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation>No serial port found!</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>保存失败: %1</source>
        <translation>Save failed: %1</translation>
    </message>
    <message>
        <source>保存记录</source>
        <translation>Save log</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
    <message>
        <source>保存记录…</source>
        <translation>Save log…</translation>
    </message>
    <message>
        <source>时间戳</source>
        <translation>Time stamps</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>Port is not open!</translation>
    </message>
    <message>
        <source>不支持该波特率!</source>
        <translation>Baud rate not supported!</translation>
    </message>
    <message>
        <source>串口已断开!</source>
        <translation>Port disconnected!</translation>
    </message>
    <message>
        <source>记录行数 (%1)…</source>
        <translation>Log lines (%1)…</translation>
    </message>
    <message>
        <source>记录行数</source>
        <translation>Log lines</translation>
    </message>
    <message>
        <source>监视窗保留的最多行数:</source>
        <translation>Most lines the monitor keeps:</translation>
    </message>
    <message>
        <source>%1 (%2): %3。
打开它会干扰正在使用它的程序。仍要打开吗？</source>
        <translation>%1 (%2): %3.
Opening it would disturb the program using it. Open it anyway?</translation>
    </message>
    <message>
        <source>原始 TCP 端口: 波特率和数据格式由串口服务器设定, 这里的选择只用于计算超时</source>
        <translation>Raw TCP port: the serial server sets baud rate and data format; the choice here only sets the time-outs</translation>
    </message>
    <message>
        <source>连接中…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>应答超时…</source>
        <translation>Reply time-out…</translation>
    </message>
    <message>
        <source>应答超时</source>
        <translation>Reply time-out</translation>
    </message>
    <message>
        <source>等待应答第一个字节的最长时间 (毫秒):</source>
        <translation>Longest wait for a reply&apos;s first byte (ms):</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>上次使用的串口不在端口列表中, 已选择 %1</source>
        <translation>The port last used is not in the port list; %1 chosen</translation>
    </message>
    <message>
        <source>上次使用的串口 %1 不在端口列表中或无法使用, 已选择 %2</source>
        <translation>The port last used, %1, is not in the port list or cannot be used; %2 chosen</translation>
    </message>
    <message>
        <source>请先选择串口</source>
        <translation>Choose a port first</translation>
    </message>
    <message>
        <source>%1 无法打开</source>
        <translation>%1 cannot be opened</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 (%2): %3</source>
        <translation>%1 (%2): %3</translation>
    </message>
    <message>
        <source>Modbus TCP 网关: 网关的串口设置需在网关上修改, 这里的选择只用于计算超时</source>
        <translation>Modbus TCP gateway: its serial settings are changed on the gateway; the choice here only sizes the time-outs</translation>
    </message>
    <message>
        <source>线上模块…</source>
        <translation>Modules on the line…</translation>
    </message>
    <message>
        <source>分配站地址…</source>
        <translation>Assign station addresses…</translation>
    </message>
</context>
<context>
    <name>FrmMainRequests</name>
    <message>
        <source>网关的串口设置需在网关上修改: 模块按新设置重启后, 经网关将无法到达, 仍要写入吗?</source>
        <translation>The gateway&apos;s serial settings are changed on the gateway: once the module restarts at the new settings, it cannot be reached through the gateway. Write anyway?</translation>
    </message>
</context>
<context>
    <name>FrmMainScan</name>
    <message>
        <source>, 校验 = %1</source>
        <translation>, parity = %1</translation>
    </message>
</context>
<context>
    <name>FrmMainWatch</name>
    <message>
        <source>读取间隔</source>
        <translation>Read interval</translation>
    </message>
    <message>
        <source>定时读取的间隔 (秒):</source>
        <translation>Interval of the timed reading (seconds):</translation>
    </message>
    <message>
        <source>定时读取</source>
        <translation>Timed reading</translation>
    </message>
    <message>
        <source>读取间隔 (%1 秒)…</source>
        <translation>Read interval (%1 s)…</translation>
    </message>
    <message>
        <source>趋势图…</source>
        <translation>Trend chart…</translation>
    </message>
    <message>
        <source>%1 — 定时读取 %2 秒</source>
        <translation>%1 — reading every %2 s</translation>
    </message>
    <message>
        <source>%1, 站地址 %2</source>
        <translation>%1, station %2</translation>
    </message>
    <message>
        <source>未连接</source>
        <translation>Not connected</translation>
    </message>
    <message>
        <source>无法打开趋势图, 趋势图模块未能加载: %1</source>
        <translation>Cannot open the trend chart, its module could not be loaded: %1</translation>
    </message>
    <message>
        <source>%1 — 定时读取 %2 秒 (实际 %3 秒)</source>
        <translation>%1 — reading every %2 s (actually %3 s)</translation>
    </message>
    <message>
        <source>巡检站号</source>
        <translation>Stations polled</translation>
    </message>
    <message>
        <source>定时读取依次读取的站号, 例如 1-3,5,7 (空: 站地址框中的站号):</source>
        <translation>Stations the timed reading reads in turn, e.g. 1-3,5,7 (empty: the station in the station address box):</translation>
    </message>
    <message>
        <source>巡检站号 (站地址框)…</source>
        <translation>Stations polled (station address box)…</translation>
    </message>
    <message>
        <source>巡检站号 (%1)…</source>
        <translation>Stations polled (%1)…</translation>
    </message>
    <message>
        <source>%1, 站号 %2</source>
        <translation>%1, stations %2</translation>
    </message>
</context>
<context>
    <name>FrmSplash</name>
    <message>
        <source>HT08 温度变送模块调试软件 %1 V1.0</source>
        <translation>HT08 Temperature Transmitter Commissioning Tool %1 V1.0</translation>
    </message>
</context>
<context>
    <name>FrmStations</name>
    <message>
        <source>线上模块 — %1</source>
        <translation>Modules on the line — %1</translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation>Port is not open!</translation>
    </message>
    <message>
        <source>已停止: 站 %1 / %2</source>
        <translation>Stopped: station %1 / %2</translation>
    </message>
    <message>
        <source>找到 %1 个模块 (站 %2-%3)</source>
        <translation>%1 modules found (stations %2-%3)</translation>
    </message>
    <message>
        <source>自动查找正在进行, 请等它结束</source>
        <translation>A port scan is running: wait for it to end</translation>
    </message>
    <message>
        <source>已停止: 串口已关闭</source>
        <translation>Stopped: the port was closed</translation>
    </message>
    <message>
        <source>站 %1 / %2</source>
        <translation>Station %1 / %2</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>HT08 调试软件 V1.1</source>
        <translation>HT08 Commissioning Tool V1.1</translation>
    </message>
</context>
<context>
    <name>MonitorText</name>
    <message>
        <source>发送: <byte value="xd"/>
%1</source>
        <translation>Sent: <byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>接收: <byte value="xd"/>
%1</source>
        <translation>Received: <byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>异常应答: 功能码 %1, 异常码 %2</source>
        <translation>Exception reply: function %1, exception code %2</translation>
    </message>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation>Trying: COM-%1, baud rate = %2</translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation>reply OK</translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, %3</source>
        <translation>Tried: COM-%1, baud rate = %2, %3</translation>
    </message>
    <message>
        <source>不支持该波特率</source>
        <translation>baud rate not supported</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>port disconnected</translation>
    </message>
    <message>
        <source>收到: <byte value="xd"/>
    %1</source>
        <translation>Reply: <byte value="xd"/>
    %1</translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation>Search finished!</translation>
    </message>
    <message>
        <source>未发现模块!</source>
        <translation>No module found!</translation>
    </message>
    <message>
        <source>无应答: %1</source>
        <translation>No reply: %1</translation>
    </message>
    <message>
        <source><byte value="xd"/>
应答与请求不符</source>
        <translation><byte value="xd"/>
Reply does not match the request</translation>
    </message>
    <message>
        <source>请求过多, 未发送: %1</source>
        <translation>Too many requests, not sent: %1</translation>
    </message>
    <message>
        <source>已取消 %1 个等待的请求</source>
        <translation>Cancelled %1 waiting request(s)</translation>
    </message>
    <message>
        <source>日期: %1</source>
        <translation>Date: %1</translation>
    </message>
    <message>
        <source>串口已重新连接: %1 (%2)</source>
        <translation>Port reconnected: %1 (%2)</translation>
    </message>
    <message>
        <source>COM-%1: 原始 TCP, 波特率和数据格式由串口服务器设定, 只检测一次</source>
        <translation>COM-%1: raw TCP, the serial server sets baud rate and data format; tried once</translation>
    </message>
    <message>
        <source>迟到的应答已丢弃: %1</source>
        <translation>Late reply dropped: %1</translation>
    </message>
    <message>
        <source>发送失败: %1</source>
        <translation>Send failed: %1</translation>
    </message>
    <message>
        <source>已广播, 广播不等待应答</source>
        <translation>Broadcast sent; a broadcast waits for no reply</translation>
    </message>
    <message>
        <source>未发送: %1, %2</source>
        <translation>Not sent: %1, %2</translation>
    </message>
    <message>
        <source>线路上一直有数据</source>
        <translation>the line never fell silent</translation>
    </message>
    <message>
        <source>串口已断开: %1 (%2)</source>
        <translation>Port disconnected: %1 (%2)</translation>
    </message>
    <message>
        <source>串口已断开: %1 (%2), %3</source>
        <translation>Port disconnected: %1 (%2), %3</translation>
    </message>
    <message>
        <source>异常应答: 功能码 %1, %2</source>
        <translation>Exception reply: function %1, %2</translation>
    </message>
    <message>
        <source>多个模块同时应答: 站 0 只适用于线上只有一个模块时</source>
        <translation>Several modules answered at once: station 0 is only for a line with a single module</translation>
    </message>
    <message>
        <source>多个模块同时应答: 站地址重复?</source>
        <translation>Several modules answered at once: duplicate station address?</translation>
    </message>
    <message>
        <source>COM-%1: Modbus TCP 网关, 串口由网关设定, 不检测; 网关后的模块用 线上模块… (Ctrl+L) 查找</source>
        <translation>COM-%1: Modbus TCP gateway, the gateway sets the serial line, not scanned; find the modules behind it with Modules on the line… (Ctrl+L)</translation>
    </message>
</context>
<context>
    <name>NetPort</name>
    <message>
        <source>RFC 2217 串口服务器 %1</source>
        <translation>RFC 2217 serial server %1</translation>
    </message>
    <message>
        <source>原始 TCP 串口服务器 %1: 波特率和数据格式由服务器设定</source>
        <translation>Raw TCP serial server %1: the server sets baud rate and data format</translation>
    </message>
    <message>
        <source>Modbus TCP 网关 %1: 串口设置由网关设定</source>
        <translation>Modbus TCP gateway %1: the gateway sets the serial settings</translation>
    </message>
</context>
<context>
    <name>OpenCause</name>
    <message>
        <source>串口不存在或已被拔出</source>
        <translation>Port does not exist or was unplugged</translation>
    </message>
    <message>
        <source>串口被占用</source>
        <translation>Port is in use</translation>
    </message>
    <message>
        <source>没有权限打开串口 (请将用户加入 dialout 组)</source>
        <translation>No permission to open the port (add the user to the dialout group)</translation>
    </message>
    <message>
        <source>串口打开失败: %1</source>
        <translation>Port could not be opened: %1</translation>
    </message>
    <message>
        <source>串口打开失败!</source>
        <translation>Port could not be opened!</translation>
    </message>
    <message>
        <source>不是串口</source>
        <translation>Not a serial port</translation>
    </message>
    <message>
        <source>系统控制台</source>
        <translation>System console</translation>
    </message>
    <message>
        <source>正被 %1 (PID %2) 使用</source>
        <translation>In use by %1 (PID %2)</translation>
    </message>
    <message>
        <source>没有串口硬件 (ttyS 后面没有 UART)</source>
        <translation>No serial hardware (no UART behind this ttyS)</translation>
    </message>
    <message>
        <source>串口独占标志残留 (上次程序异常退出)</source>
        <translation>Exclusive flag left on the port (a program ended abnormally)</translation>
    </message>
    <message>
        <source>串口服务器拒绝连接 (该端口没有服务)</source>
        <translation>The serial server refused the connection (no service on that port)</translation>
    </message>
    <message>
        <source>无法到达串口服务器 (网络不通)</source>
        <translation>The serial server cannot be reached (network unreachable)</translation>
    </message>
    <message>
        <source>找不到串口服务器 (主机名无法解析)</source>
        <translation>Serial server not found (host name does not resolve)</translation>
    </message>
    <message>
        <source>连接串口服务器超时</source>
        <translation>Connecting to the serial server timed out</translation>
    </message>
    <message>
        <source>串口服务器关闭了连接</source>
        <translation>The serial server closed the connection</translation>
    </message>
    <message>
        <source>串口服务器不支持 RFC 2217, 无法设置串口参数</source>
        <translation>The serial server does not speak RFC 2217; line settings cannot be set</translation>
    </message>
    <message>
        <source>串口服务器不接受该波特率或数据格式</source>
        <translation>The serial server does not accept this baud rate or data format</translation>
    </message>
    <message>
        <source>连接串口服务器已取消</source>
        <translation>Connecting to the serial device server was cancelled</translation>
    </message>
    <message>
        <source>串口服务器关闭了连接: %1</source>
        <translation>The serial server closed the connection: %1</translation>
    </message>
    <message>
        <source>串口被占用: %1 (PID %2)</source>
        <translation>Port is in use: %1 (PID %2)</translation>
    </message>
    <message>
        <source>串口被占用: PID %1</source>
        <translation>Port is in use: PID %1</translation>
    </message>
    <message>
        <source>串口被占用 (独占它的程序对本用户不可见, 可能属于其他用户)</source>
        <translation>Port is in use (the program holding it exclusively is not visible to this user; it may belong to another user)</translation>
    </message>
    <message>
        <source>失效的锁文件无法删除: %1 (%2)</source>
        <translation>Stale lock file cannot be removed: %1 (%2)</translation>
    </message>
    <message>
        <source>其他用户的程序对本用户不可见</source>
        <translation>Other users&apos; programs are not visible to this user</translation>
    </message>
</context>
<context>
    <name>RawAd</name>
    <message>
        <source>开路</source>
        <translation>Open circuit</translation>
    </message>
    <message>
        <source>超限</source>
        <translation>Over range</translation>
    </message>
    <message>
        <source>短路</source>
        <translation>Short circuit</translation>
    </message>
</context>
<context>
    <name>Requests</name>
    <message>
        <source>站地址 %1 不在 %2~%3 之内, 设置后模块将无法再被单独访问, 确定要设置吗?</source>
        <translation>Station address %1 is outside %2~%3: the module could no longer be reached on its own. Set it anyway?</translation>
    </message>
    <message>
        <source>请先选择通道</source>
        <translation>Choose a channel first</translation>
    </message>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation>Make a choice first<byte value="xd"/>
</translation>
    </message>
    <message>
        <source>输入数值无效!</source>
        <translation>Invalid value!</translation>
    </message>
    <message>
        <source>不再提示</source>
        <translation>Don&apos;t ask again</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>设置文件格式错误, 设置不会保存: %1</source>
        <translation>The settings file is corrupt; settings will not be saved: %1</translation>
    </message>
    <message>
        <source>设置文件无法读写, 设置不会保存: %1</source>
        <translation>The settings file cannot be read or written; settings will not be saved: %1</translation>
    </message>
</context>
<context>
    <name>SplashPicture</name>
    <message>
        <source>温度变送模块调试软件</source>
        <translation>Temperature Transmitter Commissioning Tool</translation>
    </message>
    <message>
        <source>8 通道温度 / 模拟量采集  ·  Modbus RTU</source>
        <translation>8-channel temperature / analog input  ·  Modbus RTU</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>HT08 温度变送模块调试软件：经串口以 Modbus RTU 读写 HT08 模块的参数和实时值。
端口 COM1…COM100 所对应的设备由环境变量 HT08_PORTS（如 &quot;COM1=/dev/ttyUSB0&quot;）、
设置文件的 [Ports] 节或系统的串口设备给出；使用串口需属于 dialout 组。
另接受 Qt 的通用选项，如 -platform、-style、-display。</source>
        <translation>HT08 temperature transmitter commissioning tool: reads and writes the settings and live values
of HT08 modules over a serial line with Modbus RTU.
The devices behind the ports COM1…COM100 come from the environment variable HT08_PORTS
(e.g. &quot;COM1=/dev/ttyUSB0&quot;), the [Ports] section of the settings file or the system&apos;s serial
devices; using a serial port requires membership of the dialout group.
Qt&apos;s common options such as -platform, -style and -display are accepted too.</translation>
    </message>
    <message>
        <source>%1：无法打开窗口：没有可用的图形显示（DISPLAY 或 WAYLAND_DISPLAY 未设置或连接不上）。
</source>
        <translation>%1: cannot open a window: no graphical display available (DISPLAY or WAYLAND_DISPLAY is unset or cannot be reached).
</translation>
    </message>
    <message>
        <source>%1：不接受参数 &quot;%2&quot;，用 --help 查看用法。
</source>
        <translation>%1: argument &quot;%2&quot; not accepted; see --help for usage.
</translation>
    </message>
    <message>
        <source>显示本说明。</source>
        <translation>Displays this help.</translation>
    </message>
    <message>
        <source>显示版本信息。</source>
        <translation>Displays version information.</translation>
    </message>
    <message>
        <source>用法：%1 [选项]
</source>
        <translation>Usage: %1 [options]
</translation>
    </message>
    <message>
        <source>选项：
</source>
        <translation>Options:
</translation>
    </message>
    <message>
        <source>%1：未知选项 &quot;%2&quot;，用 --help 查看用法。
</source>
        <translation>%1: unknown option &quot;%2&quot;; see --help for usage.
</translation>
    </message>
    <message>
        <source>%1：选项 &quot;%2&quot; 缺少值，用 --help 查看用法。
</source>
        <translation>%1: option &quot;%2&quot; needs a value; see --help for usage.
</translation>
    </message>
</context>
<context>
    <name>StationList</name>
    <message>
        <source>站地址应为 %1..%2 (列表和范围, 如 1-3,5,7)</source>
        <translation>stations should be %1..%2 (lists and ranges such as 1-3,5,7)</translation>
    </message>
    <message>
        <source>站地址 %1 给了不止一次</source>
        <translation>station %1 is given more than once</translation>
    </message>
    <message>
        <source>站地址 0 (广播) 只能单独给出</source>
        <translation>station 0 (the broadcast) can only be given alone</translation>
    </message>
    <message>
        <source>最多 %1 个站地址</source>
        <translation>at most %1 station addresses</translation>
    </message>
</context>
<context>
    <name>StationWalk</name>
    <message>
        <source>接上下一个新模块, 然后按 &quot;已接上&quot;</source>
        <translation>Connect the next new module, then press &quot;Connected&quot;</translation>
    </message>
    <message>
        <source>读取站 0 上新模块的站地址…</source>
        <translation>Reading the new module&apos;s station address at station 0…</translation>
    </message>
    <message>
        <source>站地址 %1-%2 已全部分配</source>
        <translation>Station addresses %1-%2 are all assigned</translation>
    </message>
    <message>
        <source>站 0 无应答: 新模块接上了吗?</source>
        <translation>No reply at station 0: is the new module connected?</translation>
    </message>
    <message>
        <source>新模块的站地址 %1 无法单独访问</source>
        <translation>The new module&apos;s station address %1 cannot be reached on its own</translation>
    </message>
    <message>
        <source>新模块在站 %1; 查看站 %2 是否空闲…</source>
        <translation>The new module is at station %1; checking whether station %2 is free…</translation>
    </message>
    <message>
        <source>站 %1 已有模块, 跳过</source>
        <translation>Station %1 already has a module, skipped</translation>
    </message>
    <message>
        <source>把站地址设为 %1 (在站 %2)…</source>
        <translation>Setting the station address to %1 (at station %2)…</translation>
    </message>
    <message>
        <source>站 %1 没有接受新的站地址</source>
        <translation>Station %1 did not take the new station address</translation>
    </message>
    <message>
        <source>在站 %1 核对…</source>
        <translation>Checking at station %1…</translation>
    </message>
    <message>
        <source>站地址 %1 已分配. 接上下一个新模块, 然后按 &quot;已接上&quot;</source>
        <translation>Station address %1 assigned. Connect the next new module, then press &quot;Connected&quot;</translation>
    </message>
    <message>
        <source>重启后站 %1 仍无应答</source>
        <translation>Station %1 still gives no reply after the restart</translation>
    </message>
    <message>
        <source>站地址重启后生效: 重启模块 (站 %1)…</source>
        <translation>The station address takes effect at a restart: restarting the module (station %1)…</translation>
    </message>
</context>
<context>
    <name>TrendWindow</name>
    <message>
        <source>最近</source>
        <translation>Last</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source> 分钟</source>
        <translation> min</translation>
    </message>
    <message>
        <source>自动缩放</source>
        <translation>Auto scale</translation>
    </message>
    <message>
        <source>保存图…</source>
        <translation>Save chart…</translation>
    </message>
    <message>
        <source>趋势图 — %1</source>
        <translation>Trend chart — %1</translation>
    </message>
    <message>
        <source>停止记录</source>
        <translation>Stop logging</translation>
    </message>
    <message>
        <source>记录中: %1 (%2 行)</source>
        <translation>Logging: %1 (%2 rows)</translation>
    </message>
    <message>
        <source>记录…</source>
        <translation>Log…</translation>
    </message>
    <message>
        <source>记录已停止: %1</source>
        <translation>Logging stopped: %1</translation>
    </message>
    <message>
        <source>记录到 CSV</source>
        <translation>Log to CSV</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>无法记录: %1</source>
        <translation>Cannot log: %1</translation>
    </message>
    <message>
        <source>无法写入 %1</source>
        <translation>Cannot write %1</translation>
    </message>
    <message>
        <source>保存图</source>
        <translation>Save chart</translation>
    </message>
    <message>
        <source>PNG 图片 (*.png);;PDF 文档 (*.pdf)</source>
        <translation>PNG images (*.png);;PDF documents (*.pdf)</translation>
    </message>
    <message>
        <source>记录暂停: 串口已断开</source>
        <translation>Logging paused: port disconnected</translation>
    </message>
</context>
<context>
    <name>WriteFailure</name>
    <message>
        <source>写超时</source>
        <translation>write timed out</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>port disconnected</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>port not open</translation>
    </message>
    <message>
        <source>只写出 %1 字节</source>
        <translation>only %1 bytes written</translation>
    </message>
    <message>
        <source>串口错误 (%1)</source>
        <translation>port error (%1)</translation>
    </message>
</context>
<context>
    <name>frmAssign</name>
    <message>
        <source>分配站地址</source>
        <translation>Assign station addresses</translation>
    </message>
    <message>
        <source>站地址从</source>
        <translation>Station addresses from</translation>
    </message>
    <message>
        <source>到</source>
        <translation>to</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>Start</translation>
    </message>
    <message>
        <source>已接上</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>HT08 调试软件</source>
        <translation>HT08 Commissioning Tool</translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation>43000 baud is not supported</translation>
    </message>
    <message>
        <source>300</source>
        <translation>300</translation>
    </message>
    <message>
        <source>600</source>
        <translation>600</translation>
    </message>
    <message>
        <source>1200</source>
        <translation>1200</translation>
    </message>
    <message>
        <source>2400</source>
        <translation>2400</translation>
    </message>
    <message>
        <source>4800</source>
        <translation>4800</translation>
    </message>
    <message>
        <source>9600</source>
        <translation>9600</translation>
    </message>
    <message>
        <source>19200</source>
        <translation>19200</translation>
    </message>
    <message>
        <source>38400</source>
        <translation>38400</translation>
    </message>
    <message>
        <source>43000</source>
        <translation>43000</translation>
    </message>
    <message>
        <source>56000</source>
        <translation>56000</translation>
    </message>
    <message>
        <source>57600</source>
        <translation>57600</translation>
    </message>
    <message>
        <source>115200</source>
        <translation>115200</translation>
    </message>
    <message>
        <source>PC端停止位不支持1.5位</source>
        <translation>The PC side does not support 1.5 stop bits</translation>
    </message>
    <message>
        <source>1</source>
        <translation>1</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation>Close the port first</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station</translation>
    </message>
    <message>
        <source>0</source>
        <translation>0</translation>
    </message>
    <message>
        <source>需要配置的设备的站地址，广播请用0</source>
        <translation>Station address of the device to configure; 0 for broadcast</translation>
    </message>
    <message>
        <source>实时物理量</source>
        <translation>Live values</translation>
    </message>
    <message>
        <source>读取CH1</source>
        <translation>Read CH1</translation>
    </message>
    <message>
        <source>读取CH2</source>
        <translation>Read CH2</translation>
    </message>
    <message>
        <source>读取CH3</source>
        <translation>Read CH3</translation>
    </message>
    <message>
        <source>读取CH4</source>
        <translation>Read CH4</translation>
    </message>
    <message>
        <source>读取CH5</source>
        <translation>Read CH5</translation>
    </message>
    <message>
        <source>读取CH6</source>
        <translation>Read CH6</translation>
    </message>
    <message>
        <source>读取CH7</source>
        <translation>Read CH7</translation>
    </message>
    <message>
        <source>读取CH8</source>
        <translation>Read CH8</translation>
    </message>
    <message>
        <source>读取所有</source>
        <translation>Read all</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>读取</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>随机ID，会重复</source>
        <translation>Random ID, may repeat</translation>
    </message>
    <message>
        <source>(-12.8-12.7)</source>
        <translation>(-12.8-12.7)</translation>
    </message>
    <message>
        <source>满量程校准</source>
        <translation>Full-scale cal.</translation>
    </message>
    <message>
        <source>设置范围为(-128~127)</source>
        <translation>Range (-128~127)</translation>
    </message>
    <message>
        <source>模拟量输入类型</source>
        <translation>Analog input type</translation>
    </message>
    <message>
        <source>请选择</source>
        <translation>Choose</translation>
    </message>
    <message>
        <source>0~5V</source>
        <translation>0~5V</translation>
    </message>
    <message>
        <source>±5V</source>
        <translation>±5V</translation>
    </message>
    <message>
        <source>1-5V</source>
        <translation>1-5V</translation>
    </message>
    <message>
        <source>0~10V</source>
        <translation>0~10V</translation>
    </message>
    <message>
        <source>±10V</source>
        <translation>±10V</translation>
    </message>
    <message>
        <source>2~10V</source>
        <translation>2~10V</translation>
    </message>
    <message>
        <source>0~20mA</source>
        <translation>0~20mA</translation>
    </message>
    <message>
        <source>±20mA</source>
        <translation>±20mA</translation>
    </message>
    <message>
        <source>4~20mA</source>
        <translation>4~20mA</translation>
    </message>
    <message>
        <source>物理量</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>上限设置</source>
        <translation>Set upper</translation>
    </message>
    <message>
        <source>下限设置</source>
        <translation>Set lower</translation>
    </message>
    <message>
        <source>模拟量输入使能</source>
        <translation>Analog input enable</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>On</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>不支持</source>
        <translation>Unsupported</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation>The PC side does not support 1.5; test with 2.0 stop bits</translation>
    </message>
    <message>
        <source>1.0</source>
        <translation>1.0</translation>
    </message>
    <message>
        <source>1.5</source>
        <translation>1.5</translation>
    </message>
    <message>
        <source>2.0</source>
        <translation>2.0</translation>
    </message>
    <message>
        <source>通道选择</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>先选择通道再设置或读取</source>
        <translation>Choose a channel, then set or read</translation>
    </message>
    <message>
        <source>CH1</source>
        <translation>CH1</translation>
    </message>
    <message>
        <source>CH2</source>
        <translation>CH2</translation>
    </message>
    <message>
        <source>CH3</source>
        <translation>CH3</translation>
    </message>
    <message>
        <source>CH4</source>
        <translation>CH4</translation>
    </message>
    <message>
        <source>CH5</source>
        <translation>CH5</translation>
    </message>
    <message>
        <source>CH6</source>
        <translation>CH6</translation>
    </message>
    <message>
        <source>CH7</source>
        <translation>CH7</translation>
    </message>
    <message>
        <source>CH8</source>
        <translation>CH8</translation>
    </message>
    <message>
        <source>实时AD值（16Bit)协议1</source>
        <translation>Live AD (16 bit) protocol 1</translation>
    </message>
    <message>
        <source>实时AD值（16Bit)协议2</source>
        <translation>Live AD (16 bit) protocol 2</translation>
    </message>
    <message>
        <source>实时AD值（16Bit)ZAVBUS协议</source>
        <translation>Live AD (16 bit) ZAVBUS</translation>
    </message>
    <message>
        <source>NONE</source>
        <translation>NONE</translation>
    </message>
    <message>
        <source>ODD</source>
        <translation>ODD</translation>
    </message>
    <message>
        <source>EVEN</source>
        <translation>EVEN</translation>
    </message>
    <message>
        <source>传感器输入使能</source>
        <translation>Sensor input enable</translation>
    </message>
    <message>
        <source>传感器输入类型</source>
        <translation>Sensor input type</translation>
    </message>
    <message>
        <source>PT100</source>
        <translation>PT100</translation>
    </message>
    <message>
        <source>PT1000</source>
        <translation>PT1000</translation>
    </message>
    <message>
        <source>K</source>
        <translation>K</translation>
    </message>
    <message>
        <source>J</source>
        <translation>J</translation>
    </message>
    <message>
        <source>R</source>
        <translation>R</translation>
    </message>
    <message>
        <source>S</source>
        <translation>S</translation>
    </message>
    <message>
        <source>T</source>
        <translation>T</translation>
    </message>
    <message>
        <source>E</source>
        <translation>E</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation>Reset comm.</translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation>Sent within 2 s of the module&apos;s power-up, this resets baud rate, parity, stop bits and station address to 9600, 8 N 1, 1</translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation>Restart</translation>
    </message>
    <message>
        <source>本软件不支持43000波特率
</source>
        <translation>This software does not support 43000 baud
</translation>
    </message>
    <message>
        <source>CLR</source>
        <translation>CLR</translation>
    </message>
    <message>
        <source>关闭</source>
        <comment>port</comment>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>版权信息</source>
        <translation>Copyright</translation>
    </message>
</context>
<context>
    <name>frmStations</name>
    <message>
        <source>线上模块</source>
        <translation>Modules on the line</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>重新扫描</source>
        <translation>Scan again</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>传感器类型</source>
        <translation>Sensor type</translation>
    </message>
    <message>
        <source>双击一行, 主窗口就用它的站地址</source>
        <translation>Double-click a row to use its station address in the main window</translation>
    </message>
</context>
<context>
    <name>ht08-sim</name>
    <message>
        <source>ht08-sim: %1
用 &apos;ht08-sim --help&apos; 查看用法。</source>
        <translation>ht08-sim: %1
Try &apos;ht08-sim --help&apos;.</translation>
    </message>
    <message>
        <source>ht08-sim: 无法读取 %1</source>
        <translation>ht08-sim: cannot read %1</translation>
    </message>
    <message>
        <source>ht08-sim: %1 已存在且不是符号链接</source>
        <translation>ht08-sim: %1 exists and is not a link</translation>
    </message>
    <message>
        <source>ht08-sim: 无法创建链接 %1: %2</source>
        <translation>ht08-sim: cannot link %1: %2</translation>
    </message>
    <message>
        <source>ht08-sim: 无法写入 %1</source>
        <translation>ht08-sim: cannot write %1</translation>
    </message>
    <message>
        <source>%1 需要%2</source>
        <translation>%1 needs %2</translation>
    </message>
    <message>
        <source>一个站地址</source>
        <translation>a station address</translation>
    </message>
    <message>
        <source>--address: %1 不是站地址 1..247</source>
        <translation>--address: %1 is not a station address 1..247</translation>
    </message>
    <message>
        <source>一个波特率</source>
        <translation>a rate</translation>
    </message>
    <message>
        <source>--baud: %1 不是模块的波特率</source>
        <translation>--baud: %1 is not a module rate</translation>
    </message>
    <message>
        <source>N、O 或 E</source>
        <translation>N, O or E</translation>
    </message>
    <message>
        <source>--parity: %1 不是 N、O 或 E</source>
        <translation>--parity: %1 is not N, O or E</translation>
    </message>
    <message>
        <source>1、1.5 或 2</source>
        <translation>1, 1.5 or 2</translation>
    </message>
    <message>
        <source>--stop: %1 不是 1、1.5 或 2</source>
        <translation>--stop: %1 is not 1, 1.5 or 2</translation>
    </message>
    <message>
        <source>一个数字</source>
        <translation>a number</translation>
    </message>
    <message>
        <source>%1: %2 超出范围 %3..%4</source>
        <translation>%1: %2 is out of range %3..%4</translation>
    </message>
    <message>
        <source>一个通道列表</source>
        <translation>a channel list</translation>
    </message>
    <message>
        <source>--open: %1 不是通道列表, 如 8、1,8 或 none</source>
        <translation>--open: %1 is not a channel list such as 8 or 1,8 or none</translation>
    </message>
    <message>
        <source> CHn=VALUE</source>
        <translation>CHn=VALUE</translation>
    </message>
    <message>
        <source>--level: %1 不是 CHn=VALUE (n 为 1..8, VALUE 为数字、open 或 over)</source>
        <translation>--level: %1 is not CHn=VALUE with n 1..8 and VALUE a number, open or over</translation>
    </message>
    <message>
        <source>一个路径</source>
        <translation>a path</translation>
    </message>
    <message>
        <source>%1 需要一个路径</source>
        <translation>%1 needs a path</translation>
    </message>
    <message>
        <source>未知选项 %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>第 %1 行已跳过: %2</source>
        <translation>line %1 skipped: %2</translation>
    </message>
    <message>
        <source>answer 或 silent</source>
        <translation>answer or silent</translation>
    </message>
    <message>
        <source>--broadcast: %1 不是 answer 或 silent</source>
        <translation>--broadcast: %1 is not answer or silent</translation>
    </message>
    <message>
        <source>ht08-sim: 无法写入状态文件 %1: %2</source>
        <translation>ht08-sim: cannot write the state file %1: %2</translation>
    </message>
    <message>
        <source>ht08-sim: 无法创建文件夹 %1</source>
        <translation>ht08-sim: cannot create the folder %1</translation>
    </message>
    <message>
        <source>ht08-sim: 无法创建控制管道 %1: %2</source>
        <translation>ht08-sim: cannot create the control FIFO %1: %2</translation>
    </message>
    <message>
        <source>ht08-sim: 没有模块 %1</source>
        <translation>ht08-sim: there is no module %1</translation>
    </message>
    <message>
        <source>--address 和 --stations 不能同时给出</source>
        <translation>--address and --stations cannot be given together</translation>
    </message>
    <message>
        <source>一个站地址列表</source>
        <translation>a list of station addresses</translation>
    </message>
    <message>
        <source>--stations: %1 不是站地址列表, 如 1-3,5,7 或 1,1</source>
        <translation>--stations: %1 is not a list of station addresses, such as 1-3,5,7 or 1,1</translation>
    </message>
    <message>
        <source> K:选项</source>
        <translation>K:OPTIONS</translation>
    </message>
    <message>
        <source>--module: %1 不是 K:选项 (K 为模块编号, 如 2:--delay=50)</source>
        <translation>--module: %1 is not K:OPTIONS (K a module number, e.g. 2:--delay=50)</translation>
    </message>
    <message>
        <source>%1 不能只给一个模块</source>
        <translation>%1 cannot be given to one module alone</translation>
    </message>
    <message>
        <source>未知的控制命令 &quot;%1&quot; (可用: off K、on K、add ADDR、list)</source>
        <translation>unknown control command &quot;%1&quot; (known: off K, on K, add ADDR, list)</translation>
    </message>
    <message>
        <source>不是寄存器的 JSON, 已跳过</source>
        <translation>not a JSON of registers, skipped</translation>
    </message>
    <message>
        <source>寄存器 %1 已跳过</source>
        <translation>register %1 skipped</translation>
    </message>
    <message>
        <source>用法: ht08-sim [选项]

在伪终端上模拟一个 HT08 模块, 或一条线路上的多个模块 (见 --stations)。stdout 的第一行
是工具要打开的设备路径 (例如 /dev/pts/7); 以 HT08_PORTS=&quot;COM1=&lt;该路径&gt;&quot; 运行工具。

模块上电时的设置 (存于其寄存器, 可经线路修改, 重启后生效):
  --address N      站地址 1..247 (默认 1); 发给 N 和 0 的请求都会应答
  --broadcast answer|silent
                   发给站 0 的请求: 像发给 N 的一样应答 (answer, 默认), 或像 Modbus 从站
                   那样执行写入而不应答、忽略读取 (silent)
  --baud B         1200 2400 4800 9600 19200 38400 43000 56000 57600 115200 (默认 9600)
  --parity N|O|E   校验 (默认 N); 见下文关于校验的说明
  --stop 1|1.5|2   停止位 (默认 1); 设为 2 的一方也能收到 1.5
  --open LIST      输入线断开的通道, 如 8、1,8 或 none (默认 8); 断开的 1-5V、2~10V 或
                   4~20mA 输入读作开路 (F800, ZAVBUS 7FF0)
  --level CHn=X    把通道 n 的输入固定在其类型的 X 伏或毫安 (不漂移); X 也可以是 &quot;over&quot;
                   (超出类型的上端: ZAVBUS 7FFF, 工具读作超限, 4~20mA 读作短路) 或 &quot;open&quot;
                   (同 --open)。带零点偏移的输入低于其下端的一半读作开路, 高于上端超过量程
                   的 10% 读作超限。多个通道可重复给出。
  --seed N         模拟输入和随机 ID 的种子
  --state FILE     把寄存器保存在 FILE 中: 启动时读取 (命令行选项优先) 并写入, 每次接受
                   写入后写入; 启动时无法写入则退出 (退出码 1); 不给时不写任何文件。
                   线路上有多个模块时 FILE 是一个文件夹, 每个模块一个文件 module-K.json:
                   {&quot;registers&quot;: {&quot;001E&quot;: 1, …}} (十六进制的寄存器地址, 十进制的值); 只有
                   一个模块时, 以后用 add 加上的模块不保存

一条线路上的多个模块:
  --stations LIST  把多个模块接到同一条线路上, 如 1-3,5,7; 重复的地址 (如 1,1) 是同一地址
                   上的两个模块, 都会应答。模块按列表的顺序编号为 1、2、…; 其他选项适用于
                   每个模块。模块 K 的种子由 --seed 和 K 得出 (模块 1 用 --seed 本身), 所以
                   各模块的随机 ID 不同且可重现。不能与 --address 同时给出。
  --module K:OPTS  只给模块 K 的选项, 写在一个参数里, 如 --module &quot;2:--delay=50 --silent&quot;;
                   可用 --delay --split --bad-crc --noise --silent --broadcast --baud
                   --parity --stop --open --level, 覆盖给所有模块的同一选项。可重复给出;
                   K 也可以是以后用 add 加上的模块
  --control PATH   在 PATH 创建一个 FIFO (退出时删除), 从中逐行读取命令:
                   off K   模块 K 离开线路: 它什么都听不到, 正在发送的应答中断, 状态保留
                   on K    模块 K 回到线路
                   add A   在站地址 A 加一个新模块, 编号为下一个; 寄存器为出厂值 (站地址除外),
                           命令行给所有模块的选项也适用于它; 它的种子由 K 得出
                   list    每个模块一行写到 stderr: 编号、站地址、线路设置、是否在线路上
                   无法识别的行写到 stderr 并被忽略。
  每个模块自己决定是否应答 (它的地址或 0、它的线路设置、它的故障) 以及何时应答 (它自己的
  延时); 模块 K 的应答比模块 1 的晚一个固定的偏移 ((K-1)×173 µs, 对 600 µs 取余)。
  线路上的冲突: 只要有一个模块发出 0 位, 线路就是 0 (按位与); 工具一方的 UART 在停止位
  之后的每个下降沿开始一个字符, 并在每一位的中间取样。因此在时间上重叠的应答到达时是乱码:
  开头可能正确然后出错、CRC 错误或多出字节; 只有不重叠的应答才会完好地先后到达。

线路:
  只有当工具一方的波特率、8 个数据位和停止位与模块自己的相同 (从伪终端读取, 含非标准
  波特率), 且该方不回显 (raw 模式) 时, 模块才应答; 否则它保持沉默, 如同只看到帧错误的
  真实模块。工具设置之前, 设备以伪终端的 38400 8N1 raw 模式开始。伪终端不传送校验位,
  因此无法检查校验: 它只加长线路上的时间。
  请求是两段 3.5 个字符 (至少 2 ms) 的静默之间到达的内容, 每个字节占用它的线路时间;
  紧贴请求的字节会破坏该请求 (不应答)。应答在该静默之后 3 ms 发出, 按模块的波特率
  发送 (每字节 10 位, 有校验时多 1 位, 停止位 1.5 或 2)。只有当工具一方的设置仍然相同
  时, 应答字节才完好到达工具; 设置不同时发出的字节到达时是乱码。
  --link PATH      保留一个指向设备的符号链接 PATH (退出时删除)

故障:
  --delay MS       每次应答前多等 MS 毫秒
  --split MS       每个应答分两段发出, 相隔 MS 毫秒
  --bad-crc N      每第 N 个应答的 CRC 故意出错
  --noise          不时在帧之间的线路上放几个杂散字节
  --silent         接收 (并记录) 一切, 但不应答

其他:
  -v, --verbose    把收到和发出的每一帧以十六进制连同时间和方向, 以及请求未被应答的原因,
                   写到 stderr; 有多个模块时每行注明是哪个模块 (M2 …), 并说明哪些模块的应答
                   在线路上重叠了
  -h, --help       本说明
      --version    模拟器的版本

模块的行为: 功能码 03 和 04 (读取最多 125 个连续的已定义寄存器) 以及 06; 未定义的寄存器
给出异常 02, 其他功能码给出异常 01, 被拒绝的值给出异常 03; CRC 错误或发给其他站: 不应答。
重启: 向 0025 写 0x55AA; 回显之后静默 1 s, 然后保存的设置生效。复位: 上电 2 s 内向 0109
写 0xAA55; 回显, 然后立即变为 9600 8N1 站地址 1; 超过 2 s: 异常 03。波特率代码 0 和 1
不对应任何波特率, 被拒绝 (异常 03)。

SIGINT 或 SIGTERM 结束模拟器 (退出状态 0, 链接和控制 FIFO 被删除)。
</source>
        <translation>Usage: ht08-sim [options]

Plays one HT08 module on a pseudo-terminal, or several on one line (see --stations). The first
line on stdout is the device path the tool opens (for example /dev/pts/7); run the tool with
HT08_PORTS=&quot;COM1=&lt;that path&gt;&quot;.

Module at power-up (stored in its registers, changed over the line with effect at restart):
  --address N      station address 1..247 (default 1); requests to N and to 0 are answered
  --broadcast answer|silent
                   requests to station 0: answered as to N (answer, the default), or, as a
                   Modbus slave does, writes executed without a reply and reads ignored (silent)
  --baud B         1200 2400 4800 9600 19200 38400 43000 56000 57600 115200 (default 9600)
  --parity N|O|E   parity (default N); see the note on parity below
  --stop 1|1.5|2   stop bits (default 1); 1.5 is heard by a side set to 2
  --open LIST      channels whose input wire is broken, e.g. 8 or 1,8 or none (default 8);
                   a broken 1-5V, 2~10V or 4~20mA input reads as open (F800, ZAVBUS 7FF0)
  --level CHn=X    hold channel n&apos;s input at X volts or milliamps of its type (no drift);
                   X may be &quot;over&quot; (beyond the type&apos;s upper end: ZAVBUS 7FFF, read by the tool
                   as over range, or as a short circuit for 4~20mA) or &quot;open&quot; (as --open).
                   A live-zero input below half its lower end reads as open, one more than
                   10% of its span above the upper end as over range. Repeat for more channels.
  --seed N         seed of the simulated inputs and the random identifier
  --state FILE     keep the registers in FILE: read at start (options given win), written at
                   start and after every accepted write; a file that cannot be written at
                   start ends the simulator (exit code 1); without it nothing is written to disk.
                   With several modules on the line FILE is a folder, a file module-K.json
                   for each module: {&quot;registers&quot;: {&quot;001E&quot;: 1, ...}} (register
                   addresses in hex, values in decimal); with one module, modules added
                   later with add keep no file

Several modules on one line:
  --stations LIST  put several modules on the one line, e.g. 1-3,5,7; an address given twice
                   (e.g. 1,1) is two modules at one address, both answering. The modules are
                   numbered 1, 2, ... in the list&apos;s order; every other option applies to each
                   of them. Module K&apos;s seed comes from --seed and K (module 1 takes --seed
                   itself), so the modules&apos; random IDs differ and are reproducible. Not
                   together with --address.
  --module K:OPTS  options for module K alone, in one argument, e.g.
                   --module &quot;2:--delay=50 --silent&quot;; any of --delay --split --bad-crc --noise
                   --silent --broadcast --baud --parity --stop --open --level, over the same
                   option given to every module. May be repeated; K may also be a module
                   added later with add
  --control PATH   make a FIFO at PATH (removed on exit) and read commands from it, a line each:
                   off K   module K leaves the line: it hears nothing, a reply it is sending
                           breaks off, it keeps its state
                   on K    module K is back on the line
                   add A   a new module at station address A, with the next number; factory
                           registers (but for the address), with the options given to every
                           module; its seed comes from its number
                   list    a line per module to stderr: number, station address, line
                           settings, whether it is on the line
                   A line not understood is reported on stderr and ignored.
  Each module decides on its own whether to answer (its address or 0, its line settings, its
  faults) and when (its own delay); module K&apos;s replies lag module 1&apos;s by a fixed skew
  ((K-1)×173 µs, modulo 600 µs).
  Collisions on the line: the line is at 0 while any module sends a 0 bit (a bitwise AND);
  the tool side&apos;s UART starts a character at each falling edge after a stop bit and samples
  each bit in its middle. So replies that overlap in time arrive as garbage: a start that
  is right and then breaks, a bad CRC, or extra bytes; only replies that do not overlap
  arrive intact, one after the other.

Line:
  The module answers only when the tool side&apos;s baud rate, 8 data bits and stop bits match
  its own, as read from the pseudo-terminal (non-standard rates included), and the side does
  not echo (raw mode); otherwise it stays silent, as a real module that sees only framing
  errors. The device starts raw at the pty&apos;s 38400 8N1 until the tool sets it. A pseudo-terminal
  carries no parity bits, so parity cannot be checked: it only lengthens the wire time.
  A request is what arrives between two silences of 3.5 characters (at least 2 ms), each byte
  taking its wire time; a byte glued to a request spoils it (no answer). Replies leave 3 ms
  after that silence and are paced at the module&apos;s rate (10 bits a byte, one more for
  parity, 1.5 or 2 stop bits). A reply byte reaches the tool intact only while the tool
  side&apos;s settings still match; sent while they differ it arrives as garbage.
  --link PATH      keep a symbolic link PATH to the device (removed on exit)

Faults:
  --delay MS       wait MS more before each reply
  --split MS       send each reply in two bursts MS apart
  --bad-crc N      spoil the CRC of every N-th reply
  --noise          put a few stray bytes on the line now and then, between frames
  --silent         receive (and log) everything, answer nothing

Other:
  -v, --verbose    log every frame received and sent, in hex, with time and direction, and
                   why a request was not answered, to stderr; with several modules each line
                   names its module (M2 ...), and replies that overlapped on the line are told
  -h, --help       this text
      --version    the simulator&apos;s version

Module behaviour: functions 03 and 04 (reads of up to 125 contiguous defined registers) and 06;
an undefined register gives exception 02, another function exception 01, a refused value
exception 03; bad CRC or another station: no answer. Restart: write 0x55AA to 0025; the
echo is followed by 1 s of silence, then the stored settings apply. Reset: write 0xAA55 to
0109 within 2 s of power-up; echo, then 9600 8N1 address 1 at once; later: exception 03.
Baud codes 0 and 1 name no rate and are refused (exception 03).

SIGINT or SIGTERM end the simulator (exit status 0, link and control FIFO removed).
</translation>
    </message>
</context>
<context>
    <name>ht08ctl</name>
    <message>
        <source>(未知)</source>
        <translation>(unknown)</translation>
    </message>
    <message>
        <source>%1  失败: %2</source>
        <translation>%1  FAILED: %2</translation>
    </message>
    <message>
        <source>%1  已写入, 回读失败: %2</source>
        <translation>%1  written, read-back failed: %2</translation>
    </message>
    <message>
        <source>%1  不符: 回读为 %2</source>
        <translation>%1  MISMATCH: reads back %2</translation>
    </message>
    <message>
        <source>%1  成功</source>
        <translation>%1  ok</translation>
    </message>
    <message>
        <source>模块的新通讯参数未知, 未重启</source>
        <translation>the module&apos;s new line settings are unknown; not restarted</translation>
    </message>
    <message>
        <source>重启失败: %1</source>
        <translation>restart FAILED: %1</translation>
    </message>
    <message>
        <source>重启被拒绝: %1</source>
        <translation>restart refused: %1</translation>
    </message>
    <message>
        <source>模块已重启</source>
        <translation>module restarted</translation>
    </message>
    <message>
        <source>已发送重启 (无回显)</source>
        <translation>restart sent (no echo)</translation>
    </message>
    <message>
        <source>模块在 %1、站 %2 无应答: %3</source>
        <translation>the module does not answer at %1, station %2: %3</translation>
    </message>
    <message>
        <source>%1: 重启后读得 %2, 而不是 %3</source>
        <translation>%1: after the restart reads %2, not %3</translation>
    </message>
    <message>
        <source>模块在 %1、站 %2 应答</source>
        <translation>module answers at %1, station %2</translation>
    </message>
    <message>
        <source>无需更改</source>
        <translation>nothing to change</translation>
    </message>
    <message>
        <source>将更改 %1: %2 -&gt; %3</source>
        <translation>would change %1: %2 -&gt; %3</translation>
    </message>
    <message>
        <source>调试前快照未能保存到 %1: %2；模块未写入任何设置</source>
        <translation>the as-found snapshot could not be saved to %1: %2; nothing was written to the module</translation>
    </message>
    <message>
        <source>调试前快照已保存: %1</source>
        <translation>as-found saved: %1</translation>
    </message>
    <message>
        <source>未写入通讯参数: 以上更改未全部生效</source>
        <translation>communication settings not written: the changes above did not all stick</translation>
    </message>
    <message>
        <source>未重启: 通讯参数未全部生效</source>
        <translation>not restarted: the communication settings did not all stick</translation>
    </message>
    <message>
        <source>ht08ctl apply: 请给出一个 FILE</source>
        <translation>ht08ctl apply: give one FILE</translation>
    </message>
    <message>
        <source>ht08ctl apply: 未写入任何内容</source>
        <translation>ht08ctl apply: nothing written</translation>
    </message>
    <message>
        <source>列出端口映射中的每个端口: 设备、状态 (空闲、串口被占用、没有权限打开串口
……), 以及已知时适配器的描述和它在 /dev/serial/by-id 下的名字。
</source>
        <translation>Every port of the port map with its device, state (free, port is in use, no permission
...) and, where known, the adapter&apos;s description and its /dev/serial/by-id name.
</translation>
    </message>
    <message>
        <source>用法: ht08ctl COMMAND [选项]

在命令行上经 Modbus RTU 调试 HT08 模块。

命令:
</source>
        <translation>Usage: ht08ctl COMMAND [options]

Commissioning of HT08 modules over Modbus RTU from the command line.

Commands:
</translation>
    </message>
    <message>
        <source>
`ht08ctl COMMAND --help` 说明一个命令。--version 显示版本。

</source>
        <translation>
`ht08ctl COMMAND --help` describes a command. --version prints the version.

</translation>
    </message>
    <message>
        <source>用法: ht08ctl %1

%2</source>
        <translation>Usage: ht08ctl %1

%2</translation>
    </message>
    <message>
        <source>ht08ctl: --%1 %2: 应为 %3..%4 之间的整数</source>
        <translation>ht08ctl: --%1 %2: wants a whole number %3..%4</translation>
    </message>
    <message>
        <source>ht08ctl: --parity 应为 none、even 或 odd</source>
        <translation>ht08ctl: --parity wants none, even or odd</translation>
    </message>
    <message>
        <source>ht08ctl: 未知命令 %1, 见 ht08ctl --help</source>
        <translation>ht08ctl: unknown command %1; see ht08ctl --help</translation>
    </message>
    <message>
        <source>选项 %1 缺少值</source>
        <translation>option %1 needs a value</translation>
    </message>
    <message>
        <source>未知选项 %1</source>
        <translation>unknown option %1</translation>
    </message>
    <message>
        <source>ht08ctl %1: %2</source>
        <translation>ht08ctl %1: %2</translation>
    </message>
    <message>
        <source>(缺失)</source>
        <translation>(missing)</translation>
    </message>
    <message>
        <source>ht08ctl diff: 请给出两个快照文件: AS-FOUND 和 AS-LEFT</source>
        <translation>ht08ctl diff: give two snapshot files, AS-FOUND and AS-LEFT</translation>
    </message>
    <message>
        <source>没有差异
</source>
        <translation>no differences
</translation>
    </message>
    <message>
        <source>未读取</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>模块给出 %1, 不是此键的值</source>
        <translation>the module gave %1, not a value of this key</translation>
    </message>
    <message>
        <source>开启</source>
        <translation>on</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>off</translation>
    </message>
    <message>
        <source>站地址</source>
        <translation>Station address</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud rate</translation>
    </message>
    <message>
        <source>停止位</source>
        <translation>Stop bits</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Parity</translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation>Module temperature</translation>
    </message>
    <message>
        <source>传感器输入类型</source>
        <translation>Sensor input type</translation>
    </message>
    <message>
        <source>通道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>实时物理量</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>模拟量输入类型</source>
        <translation>Analog input type</translation>
    </message>
    <message>
        <source>使能</source>
        <translation>Enabled</translation>
    </message>
    <message>
        <source>上限</source>
        <translation>Upper limit</translation>
    </message>
    <message>
        <source>下限</source>
        <translation>Lower limit</translation>
    </message>
    <message>
        <source>满量程校准</source>
        <translation>Full-scale calibration</translation>
    </message>
    <message>
        <source>AD协议1</source>
        <translation>AD protocol 1</translation>
    </message>
    <message>
        <source>AD协议2</source>
        <translation>AD protocol 2</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>error</translation>
    </message>
    <message>
        <source>ht08ctl log: --interval 应为秒数, 0 或更大</source>
        <translation>ht08ctl log: --interval wants seconds, 0 or more</translation>
    </message>
    <message>
        <source>ht08ctl log: 多个端口时 --csv 的文件名须含 {port}</source>
        <translation>ht08ctl log: with several ports --csv needs a name with {port}</translation>
    </message>
    <message>
        <source>ht08ctl log: 记录未能写入 %1: %2</source>
        <translation>ht08ctl log: the log could not be written to %1: %2</translation>
    </message>
    <message>
        <source>网络端口, 未连接</source>
        <translation>network port, not connected to</translation>
    </message>
    <message>
        <source>空闲</source>
        <translation>free</translation>
    </message>
    <message>
        <source>ht08ctl ports: 端口映射为空</source>
        <translation>ht08ctl ports: the port map is empty</translation>
    </message>
    <message>
        <source>ht08ctl: 需要 --port</source>
        <translation>ht08ctl: --port is required</translation>
    </message>
    <message>
        <source>ht08ctl: %1 给了两次</source>
        <translation>ht08ctl: %1 is given twice</translation>
    </message>
    <message>
        <source>警告: %1</source>
        <translation>warning: %1</translation>
    </message>
    <message>
        <source>缺少 “%1”</source>
        <translation>“%1” is missing</translation>
    </message>
    <message>
        <source>“channels” 应有 %1 个通道，而有 %2 个</source>
        <translation>“channels” should hold %1 channels, not %2</translation>
    </message>
    <message>
        <source>“channels” 第 %1 项不是 CH%1</source>
        <translation>entry %1 of “channels” is not CH%1</translation>
    </message>
    <message>
        <source>ht08ctl: %1: 不是有效的 JSON: %2</source>
        <translation>ht08ctl: %1: not valid JSON: %2</translation>
    </message>
    <message>
        <source>文件中不是 JSON 对象</source>
        <translation>the file holds no JSON object</translation>
    </message>
    <message>
        <source>ht08ctl: %1: 不是快照文件: %2</source>
        <translation>ht08ctl: %1: not a snapshot: %2</translation>
    </message>
    <message>
        <source>ht08ctl snapshot: 需要 -o FILE</source>
        <translation>ht08ctl snapshot: -o FILE is required</translation>
    </message>
    <message>
        <source>ht08ctl snapshot: 多个端口时 -o 须含 {port}</source>
        <translation>ht08ctl snapshot: with several ports -o needs {port}</translation>
    </message>
    <message>
        <source>ht08ctl snapshot: 快照未能保存到 %1: %2</source>
        <translation>ht08ctl snapshot: the snapshot could not be saved to %1: %2</translation>
    </message>
    <message>
        <source>快照已保存: %1</source>
        <translation>snapshot written: %1</translation>
    </message>
    <message>
        <source>HT08 调试报告</source>
        <translation>HT08 commissioning report</translation>
    </message>
    <message>
        <source>项目</source>
        <translation>Item</translation>
    </message>
    <message>
        <source>内容</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>模块 ID</source>
        <translation>Module ID</translation>
    </message>
    <message>
        <source>调试前读取时间</source>
        <translation>Read as found</translation>
    </message>
    <message>
        <source>调试后读取时间</source>
        <translation>Read as left</translation>
    </message>
    <message>
        <source>调试前线路</source>
        <translation>Line as found</translation>
    </message>
    <message>
        <source>调试后线路</source>
        <translation>Line as left</translation>
    </message>
    <message>
        <source>工具</source>
        <translation>Tool</translation>
    </message>
    <message>
        <source>模块设置</source>
        <translation>Module settings</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>调试前</source>
        <translation>As found</translation>
    </message>
    <message>
        <source>调试后</source>
        <translation>As left</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>差异</source>
        <translation>Differences</translation>
    </message>
    <message>
        <source>ht08ctl report: 请给出 AS-FOUND AS-LEFT -o FILE.pdf</source>
        <translation>ht08ctl report: give AS-FOUND AS-LEFT -o FILE.pdf</translation>
    </message>
    <message>
        <source>ht08ctl report: 报告未能保存到 %1: %2</source>
        <translation>ht08ctl report: the report could not be saved to %1: %2</translation>
    </message>
    <message>
        <source>报告已保存: %1</source>
        <translation>report written: %1</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>open</translation>
    </message>
    <message>
        <source>写入</source>
        <translation>write</translation>
    </message>
    <message>
        <source>同步</source>
        <translation>sync</translation>
    </message>
    <message>
        <source>在 %1 中建立文件</source>
        <translation>create a file in %1</translation>
    </message>
    <message>
        <source>改名</source>
        <translation>rename</translation>
    </message>
    <message>
        <source>同步文件夹 %1</source>
        <translation>sync folder %1</translation>
    </message>
    <message>
        <source>ht08ctl scan: --bauds 应为波特率, 如 9600,19200</source>
        <translation>ht08ctl scan: --bauds wants rates such as 9600,19200</translation>
    </message>
    <message>
        <source>ht08ctl scan: 没有要查找的端口</source>
        <translation>ht08ctl scan: no ports to scan</translation>
    </message>
    <message>
        <source><byte value="xd"/>[%1%2] %3/%4 %5 %6 站 %7   </source>
        <translation><byte value="xd"/>[%1%2] %3/%4 %5 %6 station %7   </translation>
    </message>
    <message>
        <source>scan %1 %2 站 %3: %4</source>
        <translation>scan %1 %2 station %3: %4</translation>
    </message>
    <message>
        <source>找到</source>
        <translation>found</translation>
    </message>
    <message>
        <source>ht08ctl scan: 未发现模块</source>
        <translation>ht08ctl scan: no module found</translation>
    </message>
    <message>
        <source>%1 不在端口映射中 (见 `ht08ctl ports`)</source>
        <translation>%1 is not in the port map (see `ht08ctl ports`)</translation>
    </message>
    <message>
        <source>串口库无法设置 %1</source>
        <translation>the serial library cannot set %1</translation>
    </message>
    <message>
        <source>布尔值</source>
        <translation>a boolean</translation>
    </message>
    <message>
        <source>数字</source>
        <translation>a number</translation>
    </message>
    <message>
        <source>字符串</source>
        <translation>a string</translation>
    </message>
    <message>
        <source>数组</source>
        <translation>an array</translation>
    </message>
    <message>
        <source>对象</source>
        <translation>an object</translation>
    </message>
    <message>
        <source>空值</source>
        <translation>nothing</translation>
    </message>
    <message>
        <source>%1 是%2, 不是数字</source>
        <translation>%1 is %2, not a number</translation>
    </message>
    <message>
        <source>%1 超出范围 %2 .. %3</source>
        <translation>%1 is out of range %2 .. %3</translation>
    </message>
    <message>
        <source>%1 的小数多于一位</source>
        <translation>%1 has more than one decimal</translation>
    </message>
    <message>
        <source>%1 不是站地址 %2 .. %3</source>
        <translation>%1 is not a station address %2 .. %3</translation>
    </message>
    <message>
        <source>%1 是%2, 不是 %3 之一</source>
        <translation>%1 is %2, not one of %3</translation>
    </message>
    <message>
        <source>%1 不是 %2 之一</source>
        <translation>%1 is not one of %2</translation>
    </message>
    <message>
        <source>%1 是%2, 不是 true 或 false</source>
        <translation>%1 is %2, not true or false</translation>
    </message>
    <message>
        <source>未知的键</source>
        <translation>unknown key</translation>
    </message>
    <message>
        <source>不是有效的 JSON: %1</source>
        <translation>not valid JSON: %1</translation>
    </message>
    <message>
        <source>%1: 未知的键</source>
        <translation>%1: unknown key</translation>
    </message>
    <message>
        <source>module: 是%1, 不是对象</source>
        <translation>module: is %1, not an object</translation>
    </message>
    <message>
        <source>channels: 是%1, 不是数组</source>
        <translation>channels: is %1, not an array</translation>
    </message>
    <message>
        <source>%1: 是%2, 不是对象</source>
        <translation>%1: is %2, not an object</translation>
    </message>
    <message>
        <source>%1.channel: %2 不是通道号 1 .. %3</source>
        <translation>%1.channel: %2 is not a channel number 1 .. %3</translation>
    </message>
    <message>
        <source>%1.channel: 通道 %2 出现了两次</source>
        <translation>%1.channel: channel %2 appears twice</translation>
    </message>
    <message>
        <source>文件以字节顺序标记 (BOM) 开头，JSON 不允许</source>
        <translation>the file starts with a byte order mark (BOM), which JSON does not allow</translation>
    </message>
    <message>
        <source>文件中没有 JSON 值</source>
        <translation>the file holds no JSON value</translation>
    </message>
    <message>
        <source>JSON 值之后还有多余的内容</source>
        <translation>more content after the JSON value</translation>
    </message>
    <message>
        <source>JSON 在此处意外结束</source>
        <translation>the JSON ends unexpectedly here</translation>
    </message>
    <message>
        <source>不允许的控制字符 U+%1</source>
        <translation>control character U+%1 not allowed</translation>
    </message>
    <message>
        <source>此处不应出现 “%1”</source>
        <translation>“%1” is not expected here</translation>
    </message>
    <message>
        <source>嵌套超过 %1 层</source>
        <translation>nested deeper than %1 levels</translation>
    </message>
    <message>
        <source>此处应为用双引号括起的键</source>
        <translation>a key in double quotes is expected here</translation>
    </message>
    <message>
        <source>键 “%1” 重复</source>
        <translation>key “%1” appears twice</translation>
    </message>
    <message>
        <source>键后应为 “:”</source>
        <translation>“:” is expected after a key</translation>
    </message>
    <message>
        <source>此处应为 “,” 或 “}”</source>
        <translation>“,” or “}” is expected here</translation>
    </message>
    <message>
        <source>此处应为 “,” 或 “]”</source>
        <translation>“,” or “]” is expected here</translation>
    </message>
    <message>
        <source>字符串没有结束引号</source>
        <translation>the string has no closing quote</translation>
    </message>
    <message>
        <source>字符串中不允许的控制字符 U+%1，应写作转义形式</source>
        <translation>control character U+%1 not allowed in a string; write it as an escape</translation>
    </message>
    <message>
        <source>无效的转义序列</source>
        <translation>invalid escape sequence</translation>
    </message>
    <message>
        <source>无效的 \u 转义</source>
        <translation>invalid \u escape</translation>
    </message>
    <message>
        <source>不是有效的 UTF-8 编码</source>
        <translation>not valid UTF-8</translation>
    </message>
    <message>
        <source>“%1” 不是 JSON 数字</source>
        <translation>“%1” is not a JSON number</translation>
    </message>
    <message>
        <source>数字 %1 超出范围</source>
        <translation>number %1 is out of range</translation>
    </message>
    <message>
        <source>第 %1 行第 %2 列: %3</source>
        <translation>line %1, column %2: %3</translation>
    </message>
    <message>
        <source>不是 JSON 对象或数组</source>
        <translation>not a JSON object or array</translation>
    </message>
    <message>
        <source>%1: 是文件夹，不是文件</source>
        <translation>%1: is a folder, not a file</translation>
    </message>
    <message>
        <source>%1: 文件大于 %2 字节，不予读取</source>
        <translation>%1: the file is larger than %2 bytes and is not read</translation>
    </message>
    <message>
        <source>scan %1 (%2): 原始 TCP, 波特率和数据格式由串口服务器设定, 只试一次</source>
        <translation>scan %1 (%2): raw TCP, the serial server sets baud rate and data format; tried once</translation>
    </message>
    <message>
        <source>已写入并核实</source>
        <translation>written and verified</translation>
    </message>
    <message>
        <source>已写入，未核实</source>
        <translation>written, not verified</translation>
    </message>
    <message>
        <source>未写入</source>
        <translation>not written</translation>
    </message>
    <message>
        <source>模块拒绝，未写入</source>
        <translation>refused by the module, not written</translation>
    </message>
    <message>
        <source>已写入，读回不符</source>
        <translation>written, reads back different</translation>
    </message>
    <message>
        <source>线路在写入 %1 时中断: %2</source>
        <translation>the line broke while writing %1: %2</translation>
    </message>
    <message>
        <source>未知</source>
        <translation>unknown</translation>
    </message>
    <message>
        <source> 或 </source>
        <translation> or </translation>
    </message>
    <message>
        <source>模块上电后使用: 站地址 %1，波特率 %2，校验 %3，停止位 %4</source>
        <translation>after power-up the module uses: station address %1, baud rate %2, parity %3, stop bits %4</translation>
    </message>
    <message>
        <source>查找模块: %1</source>
        <translation>to find the module: %1</translation>
    </message>
    <message>
        <source>ht08ctl apply: 模块未写入任何设置</source>
        <translation>ht08ctl apply: nothing was written to the module</translation>
    </message>
    <message>
        <source>应用未完成: %1</source>
        <translation>apply incomplete: %1</translation>
    </message>
    <message>
        <source>应用未完成</source>
        <translation>apply incomplete</translation>
    </message>
    <message>
        <source>调试后快照未能保存到 %1: %2</source>
        <translation>the as-left snapshot could not be saved to %1: %2</translation>
    </message>
    <message>
        <source>调试后快照已保存: %1</source>
        <translation>as-left saved: %1</translation>
    </message>
    <message>
        <source>ht08ctl apply: %1: 注意: %2</source>
        <translation>ht08ctl apply: %1: note: %2</translation>
    </message>
    <message>
        <source>ht08ctl apply: 多个串口时 --as-found 和 --as-left 的文件名需含 {port}</source>
        <translation>ht08ctl apply: with several ports the names of --as-found and --as-left need {port}</translation>
    </message>
    <message>
        <source>%1: 不是 UTF-8 文本</source>
        <translation>%1: not UTF-8 text</translation>
    </message>
    <message>
        <source>CH%1 的期望值给了不止一次</source>
        <translation>the expected value of CH%1 is given more than once</translation>
    </message>
    <message>
        <source>需要至少一个 --expect CHn=数值±允差 或 --expect-file FILE</source>
        <translation>at least one --expect CHn=VALUE±TOL or --expect-file FILE is needed</translation>
    </message>
    <message>
        <source>ht08ctl check: 多个串口时 -o 的文件名需含 {port}</source>
        <translation>ht08ctl check: with several ports -o needs a name with {port}</translation>
    </message>
    <message>
        <source>ht08ctl check: 检查结果未能保存到 %1: %2</source>
        <translation>ht08ctl check: the check result could not be saved to %1: %2</translation>
    </message>
    <message>
        <source>逐键比较两个快照: 设置和 ID; 加 --all 时也比较每个读数和通讯参数。
退出码同 diff(1): 0 两个文件一致, 1 有差异, 2 出错 (不是快照的文件、错误的选项)。
</source>
        <translation>Compares two snapshots key by key: settings and ID, or with --all every reading and
the line too.
Exit codes as diff(1): 0 the files agree, 1 they differ, 2 trouble (a file that is no
snapshot, a wrong option).
</translation>
    </message>
    <message>
        <source>由两个快照生成供客户签字的调试报告 (A4 PDF): 现场、位号、调试人员、备注, 模块 ID
 (调试前与调试后), 线路, 调试前后的设置与各通道, 差异, 回路检查结果, 签字栏;
每页重复表头并标 “第 n 页 / 共 m 页”。两个文件来自不同的站地址或串口时给出提示。
  --check FILE     ht08ctl check -o 保存的检查结果
  --site S         现场
  --tag T          位号
  --operator NAME  调试人员
  --note TEXT      备注
不是快照的文件: 退出码 1 并说明原因。
</source>
        <translation>A commissioning report for the customer to sign (A4 PDF) from two snapshots: site, tag,
commissioned by, note, module ID (as found and as left), line, settings and channels before
and after, the differences, the loop check result and signature fields; every page repeats
the header and says &quot;page n of m&quot;. A note when the two files come from different station
addresses or ports.
  --check FILE     a check result saved by ht08ctl check -o
  --site S         site
  --tag T          tag
  --operator NAME  commissioned by
  --note TEXT      note
A file that is no snapshot: exit 1 with the reason.
</translation>
    </message>
    <message>
        <source>退出码: 0 完成, 1 用法或输入错误, 2 端口或线路错误, 3 模块无应答或拒绝,
4 回读与写入的值不符, 5 回路检查有通道不合格, 6 输出文件或记录库无法写入
(diff 除外: 0 相同, 1 不同, 2 出错)。
</source>
        <translation>Exit codes: 0 done, 1 usage or input error, 2 port or line error, 3 module silent or
refusing, 4 a read-back differs from what was written, 5 a loop check channel failed, 6 an
output file or the record store could not be written (diff: 0 same, 1 different, 2 trouble).
</translation>
    </message>
    <message>
        <source>“%1”: %2</source>
        <translation>“%1”: %2</translation>
    </message>
    <message>
        <source>应为 CHn=数值±允差，如 CH1=25±0.5</source>
        <translation>wants CHn=VALUE±TOL, such as CH1=25±0.5</translation>
    </message>
    <message>
        <source>通道应为 CH1 .. CH%1</source>
        <translation>the channel must be CH1 .. CH%1</translation>
    </message>
    <message>
        <source>“%1” 不是数值</source>
        <translation>“%1” is not a number</translation>
    </message>
    <message>
        <source>允差 “%1” 应为 0 或正数</source>
        <translation>the tolerance “%1” must be 0 or more</translation>
    </message>
    <message>
        <source>第 %1 行: %2</source>
        <translation>line %1: %2</translation>
    </message>
    <message>
        <source>不是 ht08ctl check 的结果文件 (缺少 result 或 channels)</source>
        <translation>not a result of ht08ctl check (result or channels missing)</translation>
    </message>
    <message>
        <source>检查结果中有一项不完整</source>
        <translation>an entry of the check result is incomplete</translation>
    </message>
    <message>
        <source>期望值</source>
        <translation>Expected</translation>
    </message>
    <message>
        <source>读数</source>
        <translation>Reading</translation>
    </message>
    <message>
        <source>结果</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>合格</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>不合格</source>
        <translation>fail</translation>
    </message>
    <message>
        <source>结论: %1 (%2 / %3 个通道合格)
</source>
        <translation>Verdict: %1 (%2 of %3 channels pass)
</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>unknown error</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>done</translation>
    </message>
    <message>
        <source>未完成</source>
        <translation>incomplete</translation>
    </message>
    <message>
        <source>拒绝执行</source>
        <translation>refused</translation>
    </message>
    <message>
        <source>调试前快照未保存</source>
        <translation>as-found snapshot not saved</translation>
    </message>
    <message>
        <source>未读到模块</source>
        <translation>module not read</translation>
    </message>
    <message>
        <source>记录库 %1 无法使用: %2</source>
        <translation>the record store %1 cannot be used: %2</translation>
    </message>
    <message>
        <source>缺少 Qt 的 PostgreSQL 驱动 (Debian: libqt6sql6-psql)</source>
        <translation>Qt&apos;s PostgreSQL driver is missing (Debian: libqt6sql6-psql)</translation>
    </message>
    <message>
        <source>缺少 Qt 的 SQLite 驱动 (Debian: libqt6sql6-sqlite)</source>
        <translation>Qt&apos;s SQLite driver is missing (Debian: libqt6sql6-sqlite)</translation>
    </message>
    <message>
        <source>文件夹 %1 不存在</source>
        <translation>the folder %1 does not exist</translation>
    </message>
    <message>
        <source>没有写入 %1 表的权限</source>
        <translation>no permission to write to the %1 table</translation>
    </message>
    <message>
        <source>记录未能写入记录库 %1: %2</source>
        <translation>the record could not be written to the record store %1: %2</translation>
    </message>
    <message>
        <source>记录库 %1 无法读取: %2</source>
        <translation>the record store %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>编号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>时间 (UTC)</source>
        <translation>Time (UTC)</translation>
    </message>
    <message>
        <source>命令</source>
        <translation>Command</translation>
    </message>
    <message>
        <source>串口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>操作员</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>ht08ctl records: --csv 与 --json 只能选一个</source>
        <translation>ht08ctl records: choose one of --csv and --json</translation>
    </message>
    <message>
        <source>%1 超出模块说明的范围 %2 .. %3，照样写入</source>
        <translation>%1 is outside the module&apos;s documented range %2 .. %3; written all the same</translation>
    </message>
    <message>
        <source>%1 不是站地址 %2 .. %3，写入后无法再单独访问模块</source>
        <translation>%1 is not a station address %2 .. %3; once written, the module can no longer be reached on its own</translation>
    </message>
    <message>
        <source>%1 是 PC 端无法设置的波特率，写入后无法再访问模块</source>
        <translation>%1 is a baud rate the PC side cannot set; once written, the module can no longer be reached</translation>
    </message>
    <message>
        <source>%1: 没有值 (null)，模块中的值保持不变</source>
        <translation>%1: no value (null); the module&apos;s value stays as it is</translation>
    </message>
    <message>
        <source>SIGINT (Ctrl-C)、SIGTERM、SIGHUP 或 SIGPIPE 使命令在当前一步后停止: 端口恢复打开时
的设置并释放, 锁文件删除, 输出文件要么完整要么不留下; 退出码 130、143、129、141
(128 + 信号编号)。
</source>
        <translation>SIGINT (Ctrl-C), SIGTERM, SIGHUP or SIGPIPE stop a command after its current step: the port
gets back the settings it had when opened and is released, lock files are removed, an output
file is either complete or not left behind; exit codes 130, 143, 129, 141 (128 + the signal
number).
</translation>
    </message>
    <message>
        <source>ht08ctl: 收到 SIG%1, 已停止</source>
        <translation>ht08ctl: SIG%1 received, stopped</translation>
    </message>
    <message>
        <source>位</source>
        <translation>bits</translation>
    </message>
    <message>
        <source>工程量</source>
        <translation>engineering value</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>ok</translation>
    </message>
    <message>
        <source>无校验</source>
        <translation>none</translation>
    </message>
    <message>
        <source>奇校验</source>
        <translation>odd</translation>
    </message>
    <message>
        <source>偶校验</source>
        <translation>even</translation>
    </message>
    <message>
        <source>未读到</source>
        <translation>not read</translation>
    </message>
    <message>
        <source>%1 (%2), %3 bit/s, %4, 停止位 %5, 站地址 %6</source>
        <translation>%1 (%2), %3 bit/s, parity %4, stop bits %5, station %6</translation>
    </message>
    <message>
        <source>调试前与调试后的记录来自不同的串口 (%1 / %2)，请确认是同一模块。</source>
        <translation>The as-found and as-left records come from different ports (%1 / %2); make sure they are the same module.</translation>
    </message>
    <message>
        <source>调试前与调试后的记录来自不同的站地址 (%1 / %2)，请确认是同一模块。</source>
        <translation>The as-found and as-left records come from different station addresses (%1 / %2); make sure they are the same module.</translation>
    </message>
    <message>
        <source>回路检查来自另一串口或站地址 (%1, 站地址 %2)，请确认是同一模块。</source>
        <translation>The loop check comes from another port or station address (%1, station %2); make sure it is the same module.</translation>
    </message>
    <message>
        <source>调试后的记录来自未完成的配置: 部分设置未写入或未核实。</source>
        <translation>The as-left record comes from an incomplete configuration: some settings were not written or not verified.</translation>
    </message>
    <message>
        <source>现场</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>位号</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>调试人员</source>
        <translation>Commissioned by</translation>
    </message>
    <message>
        <source>模块 ID (调试前)</source>
        <translation>Module ID (as found)</translation>
    </message>
    <message>
        <source>模块 ID (调试后)</source>
        <translation>Module ID (as left)</translation>
    </message>
    <message>
        <source>报告生成时间</source>
        <translation>Report made</translation>
    </message>
    <message>
        <source>模块 ID 为模块每次上电时产生的随机数，仅用于区分两次读取，不是模块的身份。</source>
        <translation>The module ID is a random number the module draws at every power-up; it only tells two readings apart and is not the module&apos;s identity.</translation>
    </message>
    <message>
        <source>注意:</source>
        <translation>Note:</translation>
    </message>
    <message>
        <source>备注</source>
        <translation>Note</translation>
    </message>
    <message>
        <source>单位</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>变化</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>已更改</source>
        <translation>changed</translation>
    </message>
    <message>
        <source>通道设置 (调试前 → 调试后)</source>
        <translation>Channel settings (as found → as left)</translation>
    </message>
    <message>
        <source>通道读数</source>
        <translation>Channel readings</translation>
    </message>
    <message>
        <source>调试前读数 (工程量)</source>
        <translation>As-found reading (engineering value)</translation>
    </message>
    <message>
        <source>调试后读数 (工程量)</source>
        <translation>As-left reading (engineering value)</translation>
    </message>
    <message>
        <source>调试后状态</source>
        <translation>As-left status</translation>
    </message>
    <message>
        <source>无差异。</source>
        <translation>No differences.</translation>
    </message>
    <message>
        <source>回路检查</source>
        <translation>Loop check</translation>
    </message>
    <message>
        <source>未附回路检查结果。</source>
        <translation>No loop check result attached.</translation>
    </message>
    <message>
        <source>检查时间: %1; 串口 %2, 站地址 %3, 模块 ID %4</source>
        <translation>Checked: %1; port %2, station %3, module ID %4</translation>
    </message>
    <message>
        <source>期望值 (工程量)</source>
        <translation>Expected (engineering value)</translation>
    </message>
    <message>
        <source>读数 (工程量)</source>
        <translation>Reading (engineering value)</translation>
    </message>
    <message>
        <source>结论: %1</source>
        <translation>Verdict: %1</translation>
    </message>
    <message>
        <source>签名</source>
        <translation>Signatures</translation>
    </message>
    <message>
        <source>调试人员签名</source>
        <translation>Commissioned by (signature)</translation>
    </message>
    <message>
        <source>客户签名</source>
        <translation>Customer (signature)</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>第 %1 页 / 共 %2 页</source>
        <translation>Page %1 of %2</translation>
    </message>
    <message>
        <source>ht08ctl report: --check %1: %2</source>
        <translation>ht08ctl report: --check %1: %2</translation>
    </message>
    <message>
        <source>ht08ctl report: 注意: %1</source>
        <translation>ht08ctl report: note: %1</translation>
    </message>
    <message>
        <source>HT08 调试报告  位号 %1  模块 ID %2</source>
        <translation>HT08 commissioning report  tag %1  module ID %2</translation>
    </message>
    <message>
        <source>ht08ctl %1: 输出未能写到 stdout: %2</source>
        <translation>ht08ctl %1: the output could not be written to stdout: %2</translation>
    </message>
    <message>
        <source>ht08ctl log: --reconnect 应为秒数, 0 或更大</source>
        <translation>ht08ctl log: --reconnect takes seconds, 0 or more</translation>
    </message>
    <message>
        <source>设置文件 %1 无法读取或解析, 不知道其中的 Records= 指定哪个记录库; 请用 --records 指定</source>
        <translation>the settings file %1 cannot be read or parsed, so the record store its Records= names is unknown; give one with --records</translation>
    </message>
    <message>
        <source>%1: %2, 每 %3 秒重新尝试打开</source>
        <translation>%1: %2; trying to open it again every %3 s</translation>
    </message>
    <message>
        <source>线路一直不静默</source>
        <translation>the line never fell silent</translation>
    </message>
    <message>
        <source>未发送: %1</source>
        <translation>not sent: %1</translation>
    </message>
    <message>
        <source>已到期限, 未读取</source>
        <translation>not read: the deadline had passed</translation>
    </message>
    <message>
        <source>整块读取 %1 起 %2 个寄存器 %3 次无有效应答, 单个读取有应答: 暂时逐个读取</source>
        <translation>block read of %2 registers from %1 got no valid reply %3 times, single reads are answered: reading them one by one for now</translation>
    </message>
    <message>
        <source>网址无效, 应为 postgresql://用户:密码@主机:端口/数据库</source>
        <translation>invalid URL, expected postgresql://user:password@host:port/database</translation>
    </message>
    <message>
        <source>文件不存在</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>ht08ctl records: --%1 %2: 应为 ISO 8601 时间，如 2026-12-31 或 2026-12-31T08:00:00Z</source>
        <translation>ht08ctl records: --%1 %2: expected an ISO 8601 time such as 2026-12-31 or 2026-12-31T08:00:00Z</translation>
    </message>
    <message>
        <source>ht08ctl records: --%1 %2: 应为非负整数</source>
        <translation>ht08ctl records: --%1 %2: expected a non-negative integer</translation>
    </message>
    <message>
        <source>中断</source>
        <translation>interrupted</translation>
    </message>
    <message>
        <source>记录 %1 已不在记录库中</source>
        <translation>record %1 is no longer in the record store</translation>
    </message>
    <message>
        <source>文件夹 %1 无法写入: %2</source>
        <translation>folder %1 cannot be written: %2</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>no reply</translation>
    </message>
    <message>
        <source>应答过短 (%1 字节)</source>
        <translation>reply too short (%1 bytes)</translation>
    </message>
    <message>
        <source>CRC 错误</source>
        <translation>CRC error</translation>
    </message>
    <message>
        <source>字节数 %1</source>
        <translation>byte count %1</translation>
    </message>
    <message>
        <source>来自站 %1</source>
        <translation>from station %1</translation>
    </message>
    <message>
        <source>功能码 %1</source>
        <translation>function code %1</translation>
    </message>
    <message>
        <source>回显与请求不符</source>
        <translation>echo does not match the request</translation>
    </message>
    <message>
        <source>异常应答格式错误</source>
        <translation>malformed exception reply</translation>
    </message>
    <message>
        <source>应答与请求不符</source>
        <translation>reply does not match the request</translation>
    </message>
    <message>
        <source>无应答 (%1 次尝试)</source>
        <translation>no reply (attempts: %1)</translation>
    </message>
    <message>
        <source>无有效应答 (%1 次尝试; 最后一次: %2)</source>
        <translation>no valid reply (attempts: %1; last: %2)</translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation>port disconnected</translation>
    </message>
    <message>
        <source>发送失败: %1</source>
        <translation>Send failed: %1</translation>
    </message>
    <message>
        <source>杂散字节, 已丢弃</source>
        <translation>stray bytes, dropped</translation>
    </message>
    <message>
        <source>迟到, 已丢弃</source>
        <translation>late, dropped</translation>
    </message>
    <message>
        <source>迟到的应答已丢弃: %1</source>
        <translation>Late reply dropped: %1</translation>
    </message>
    <message>
        <source>串口未打开</source>
        <translation>port not open</translation>
    </message>
    <message>
        <source>已停止 (收到信号)</source>
        <translation>stopped (signal received)</translation>
    </message>
    <message>
        <source>请求无效</source>
        <translation>invalid request</translation>
    </message>
    <message>
        <source>%1: %2 无读数: %3</source>
        <translation>%1: no reading of %2: %3</translation>
    </message>
    <message>
        <source>输入寄存器 %1</source>
        <translation>input register %1</translation>
    </message>
    <message>
        <source>寄存器 %1</source>
        <translation>register %1</translation>
    </message>
    <message>
        <source>模块无应答 (站 %1, %2): %3</source>
        <translation>module not answering (station %1, %2): %3</translation>
    </message>
    <message>
        <source>应答来得比 --timeout %1 ms 晚: 请加大 --timeout</source>
        <translation>replies come later than --timeout %1 ms: use a longer --timeout</translation>
    </message>
    <message>
        <source>模块拒绝整块读取 %1 起 %2 个寄存器 (%3): 以后逐个读取</source>
        <translation>the module refuses a block read of %2 registers from %1 (%3): reading them one by one from now on</translation>
    </message>
    <message>
        <source>模块拒绝所有读取</source>
        <translation>the module refuses every read</translation>
    </message>
    <message>
        <source>模块无应答</source>
        <translation>module not answering</translation>
    </message>
    <message>
        <source>记录库 %1: 等待时收到停止信号</source>
        <translation>record store %1: a stop signal came while waiting for it</translation>
    </message>
    <message>
        <source>记录库 %1 在 %2 秒内没有响应</source>
        <translation>record store %1 did not respond within %2 s</translation>
    </message>
    <message>
        <source>%1: 等待输入时收到停止信号</source>
        <translation>%1: a stop signal came while waiting for input</translation>
    </message>
    <message>
        <source>通讯设置已写入模块但尚未生效 (模块需要重启): 寄存器中为 %1、站 %2, 模块仍在 %3、站 %4 应答</source>
        <translation>communication settings written to the module but not in effect yet (the module needs a restart): the registers hold %1, station %2, the module still answers at %3, station %4</translation>
    </message>
    <message>
        <source>ht08ctl apply: 加 --finish-pending 重启模块, 使其按寄存器中的设置应答</source>
        <translation>ht08ctl apply: add --finish-pending to restart the module so that it answers at the settings in its registers</translation>
    </message>
    <message>
        <source>ht08ctl %1: 多余的参数 %2 (用法: ht08ctl %3)</source>
        <translation>ht08ctl %1: unexpected argument %2 (usage: ht08ctl %3)</translation>
    </message>
    <message>
        <source>ht08ctl log: --count 应为 1 或更大的整数</source>
        <translation>ht08ctl log: --count wants a whole number, 1 or more</translation>
    </message>
    <message>
        <source>ht08ctl scan: --addresses 应为 0..247 (列表和范围, 如 1-10,20)</source>
        <translation>ht08ctl scan: --addresses wants 0..247 (lists and ranges such as 1-10,20)</translation>
    </message>
    <message>
        <source>ht08ctl scan: --stop-bits 应为 1 和/或 2</source>
        <translation>ht08ctl scan: --stop-bits wants 1 and/or 2</translation>
    </message>
    <message>
        <source>波特率由串口服务器决定</source>
        <translation>baud set by the serial device server</translation>
    </message>
    <message>
        <source>波特率 %1	校验 %2	停止位 %3</source>
        <translation>baud %1	parity %2	stop %3</translation>
    </message>
    <message>
        <source>%1	%2	%3	站地址 %4	ID %5
</source>
        <translation>%1	%2	%3	address %4	ID %5
</translation>
    </message>
    <message>
        <source>未回读</source>
        <translation>not read back</translation>
    </message>
    <message>
        <source>ht08ctl apply: %1: 注意: 多个站地址时不写入 %2, 每个模块保留自己的站地址</source>
        <translation>ht08ctl apply: %1: note: with several stations %2 is not written, each module keeps its own station address</translation>
    </message>
    <message>
        <source>S%1.CH%2 的期望值给了不止一次</source>
        <translation>S%1.CH%2 is expected more than once</translation>
    </message>
    <message>
        <source>S%1.CH%2: 站 %1 不在 --address 之中</source>
        <translation>S%1.CH%2: station %1 is not in --address</translation>
    </message>
    <message>
        <source>站 %1 没有期望值</source>
        <translation>station %1 has no expectation</translation>
    </message>
    <message>
        <source>读取全部可解码的内容: 模块的设置、ID、温度和传感器输入类型, 以及每个通道的
实时物理量、模拟量输入类型、使能、上下限、满量程校准和 AD 原始值 (表中按通道的
模拟量输入类型换算)。
  --json   输出 README 所述的 JSON, 而不是表格
多个站地址时 JSON 为各站文档的数组 (按 --address 的顺序, 未应答的站不在其中),
表格每站一段, 以 “-- 站 N --” 开头。
</source>
        <translation>Reads everything decoded: the module&apos;s settings, ID, temperature and sensor type, and
each channel&apos;s value, analog type, enable, limits, calibration and raw AD counts (the
table shows them converted by the channel&apos;s analog type).
  --json   the JSON of the README instead of the table
With several stations the JSON is an array of their documents (in the order of --address;
a station that did not answer is left out), and the table a block a station under
&quot;-- station N --&quot;.
</translation>
    </message>
    <message>
        <source>把 read 的 JSON 连同时间 (UTC)、工具、端口和通讯参数写入文件。FILE 可含
{port}, 多个端口时必须含; 可含 {station} (站地址), 多个站地址时必须含;
- 表示写到 stdout。
</source>
        <translation>Writes the JSON of read with time (UTC), tool, port and line settings. FILE may hold
{port}, needed with several ports, and {station} (the station address), needed with several
stations; - writes to stdout.
</translation>
    </message>
    <message>
        <source>回路检查: 读取各通道, 与期望值比较, 每个通道显示读数和 合格/不合格。
  --expect CHn=VALUE±TOL   期望值与允差 (也可写 +-), 可重复; 多个站地址时
                           用于每个站, Sm.CHn=VALUE±TOL 只用于站 m
  --expect-file FILE       每行一个 CHn=VALUE±TOL, # 之后为注释
  --json                   以 JSON 输出结果
  -o FILE                  把结果 (JSON) 保存到 FILE, 供 report --check 使用
                           (多个站地址时 FILE 须含 {station})
  --operator NAME, --site, --tag, --records   同 apply
有通道不合格时退出码为 5。每次检查都在记录库中追加一条记录。
</source>
        <translation>Loop check: reads the channels, compares them with the expected values and shows each
channel&apos;s reading with pass/fail.
  --expect CHn=VALUE±TOL   expected value and tolerance (+- works too); may be repeated;
                           with several stations it holds for each, Sm.CHn=VALUE±TOL
                           for station m alone
  --expect-file FILE       one CHn=VALUE±TOL a line, # starts a comment
  --json                   the result as JSON
  -o FILE                  save the result (JSON) to FILE, for report --check
                           (with several stations FILE must hold {station})
  --operator NAME, --site, --tag, --records   as for apply
Exit 5 when a channel fails. Every check adds a record to the record store.
</translation>
    </message>
    <message>
        <source>以 CSV (表头 time,CH1,...,CH8) 记录八个通道的值和 UTC 时间戳, 写到 stdout 或
FILE (多个端口时用 {port})。多个站地址时一个文件中每站八列 (表头
time,S1.CH1,...,S1.CH8,S2.CH1,...)。未收到的应答为空单元格, 并在 stderr 上写一行;
&quot;error&quot; 表示模块的错误码。Ctrl-C 结束记录, 文件保持完整。
端口断开 (适配器拔出、串口服务器重启) 时在 stderr 上说明原因, 记录照常按间隔
写入空单元格的行, 并定时重新打开端口; 打开后写 “串口已重新连接” 并继续记录到
同一文件。
  --interval S    两行之间的秒数 (默认 1)
  --count N       记录的行数 (1 或更多), 然后停止 (默认: 直到 Ctrl-C); 一个读数
                  也没有收到时退出码为 3
  --reconnect S   端口断开后每隔几秒重新尝试打开 (默认 5); 0: 断开即停止,
                  退出码 2
</source>
        <translation>Logs the eight channel values with UTC time stamps as CSV (header time,CH1,...,CH8) on
stdout or into FILE ({port} for several ports). With several stations one file has eight
columns a station (header time,S1.CH1,...,S1.CH8,S2.CH1,...). A missed reply is an empty cell and a
line on stderr; &quot;error&quot; is the module&apos;s error code. Ctrl-C ends it, the file complete.
When the port goes away (adapter unplugged, device server restarted) stderr says why, the
rows go on at the interval with empty cells and the port is opened again from time to time;
once it opens, &quot;Port reconnected&quot; is said and the log goes on into the same file.
  --interval S    seconds between rows (default 1)
  --count N       rows (1 or more), then stop (default: until Ctrl-C); exit code 3 when no
                  reading came
  --reconnect S   seconds between tries to open a port that went away (default 5); 0: stop
                  at the loss, exit code 2
</translation>
    </message>
    <message>
        <source>站地址应为 S%1 .. S%2</source>
        <translation>the station should be S%1 .. S%2</translation>
    </message>
    <message>
        <source>-- 站 %1 --
</source>
        <translation>-- station %1 --
</translation>
    </message>
    <message>
        <source>ht08ctl %1: 多个站地址时 %2 的文件名须含 {station}</source>
        <translation>ht08ctl %1: with several stations the name of %2 must hold {station}</translation>
    </message>
    <message>
        <source>站 %1: 退出码 %2</source>
        <translation>station %1: exit code %2</translation>
    </message>
    <message>
        <source>--address %1: %2</source>
        <translation>--address %1: %2</translation>
    </message>
    <message>
        <source>ht08ctl apply: 网关的串口设置需在网关上修改: 模块按新设置重启后, 经网关将无法到达</source>
        <translation>ht08ctl apply: the gateway&apos;s serial settings are changed on the gateway: a module restarted at the new settings is out of the gateway&apos;s reach</translation>
    </message>
    <message>
        <source>ht08ctl apply: 模块未写入任何设置 (加 --force-line 仍写入)</source>
        <translation>ht08ctl apply: nothing written to the module (--force-line writes all the same)</translation>
    </message>
    <message>
        <source>通讯选项:
  --port PORT      经端口映射 (HT08_PORTS 或设置文件的 &quot;Ports&quot;) 的 COMn, 或设备路径,
                   或串口服务器 tcp://主机:端口 (原始 TCP) 或 rfc2217://主机:端口,
                   或 Modbus TCP 网关 modbus-tcp://主机[:端口] (默认端口 502, 站地址即
                   单元标识符; --timeout 须含网关在串口上的时间);
                   read、snapshot、apply 和 log 可给多个 --port, 每个端口在各自的线路上
                   同时进行
  --connect-timeout MS  连接串口服务器的超时 (默认 3000)
  --baud RATE      PC 端波特率 (默认 9600)
  --parity P       校验: none、even 或 odd (默认 none)
  --stop N         停止位 1 或 2 (默认 1)
  --address N      站地址 0..247 (默认 1; 0 为广播, 模块也应答)
  --address LIST   read、snapshot、apply、check 和 log: 同一线路上的多个站, 如 1-3,5,7,
                   每个站只给一次, 1..247; 各站依次进行, 一站失败不影响其他站; 最后每站一行
                   退出码, 命令的退出码为其中最高的
  --timeout MS     等待应答第一个字节的时间 (默认 1000)
  --retries N      超时或应答无效后重试的次数 (默认 2)
  -v               每一帧以十六进制连同时间戳写到 stderr
  --allow-in-use   即使端口是系统控制台或正被其他程序 (getty、shell、cat) 使用也打开它;
                   没有此选项时这样的端口被拒绝并说明原因, 退出码 2, 不向它写任何数据。
                   对整个端口映射的 scan 仍跳过这些端口
</source>
        <translation>Line options:
  --port PORT      COMn through the port map (HT08_PORTS, or the settings&apos; &quot;Ports&quot;), a
                   device path, or a serial server tcp://host:port (raw TCP) or
                   rfc2217://host:port, or a Modbus TCP gateway modbus-tcp://host[:port]
                   (port 502 unless given, the station address as its unit identifier;
                   --timeout must cover the gateway&apos;s time on its serial line);
                   several --port for read, snapshot, apply and log
                   serve each port at once on its own line
  --connect-timeout MS  time-out for connecting to a serial server (default 3000)
  --baud RATE      PC-side rate (default 9600)
  --parity P       none, even or odd (default none)
  --stop N         1 or 2 stop bits (default 1)
  --address N      station address 0..247 (default 1; 0 is the broadcast the module answers)
  --address LIST   read, snapshot, apply, check and log: several stations on one line, such
                   as 1-3,5,7, each given once, 1..247; they are served in turn, one failing
                   does not stop the others; at the end a line a station with its exit code,
                   the command exiting with the highest
  --timeout MS     wait for a reply&apos;s first byte (default 1000)
  --retries N      tries again after a time-out or a bad reply (default 2)
  -v               every frame on stderr in hex, with time stamps
  --allow-in-use   open the port even when it is the system console or in use by another
                   program (getty, a shell, cat); without it such a port is refused with the
                   reason, exit 2, and nothing is written to it. A scan of the whole port map
                   still skips these ports
</translation>
    </message>
    <message>
        <source>应用 FILE 中可写的键 (快照和调试前/调试后记录都可作为输入, 只读键被忽略)。先检查整个
文件: 寄存器装不下的值报错并指出键名, 退出码 1, 不写入任何设置; 超出模块说明范围的值
只给出注意。未改动的快照应用回去即“无需更改”, 不写任何帧。
然后读取模块, 把调试前快照安全地存盘 (存不下则不写入模块), 只写不同之处, 每次写入都
读回核实; 通讯参数 (站地址、波特率、停止位、校验) 最后写入, 随后重启模块、按新设置
重新打开串口并读取确认。最后由读回结果保存调试后快照, 部分完成时也保存 (标为 partial)。
线路中断时在第一次失败处停止, 并逐项说明: 已写入并核实 / 已写入, 未核实 / 未写入,
模块上电后使用的站地址、波特率、校验、停止位, 以及能找到它的 ht08ctl scan 命令。
每次应用都在记录库中追加一条记录; 记录库无法使用时不写入模块。
  --dry-run          读取并显示将要更改的内容, 不写入, 也不保存文件
  --finish-pending   模块寄存器中的通讯设置已写入但尚未生效 (上次应用在重启前中断)
                     时, 重启模块并在新设置下确认; 不加时只给出提示
  --force-line       经 Modbus TCP 网关时也写入波特率、校验和停止位 (网关的串口设置
                     需在网关上修改; 不加时不写入任何设置)
  --as-found FILE    调试前快照 (默认: FILE 旁的 名称.as-found-串口-时间.json)
  --as-left FILE     调试后快照 (默认: FILE 旁的 名称.as-left-串口-时间.json)
                     多个串口时文件名需含 {port}, 多个站地址时需含 {station}
                     (默认的文件名此时另含站地址, 如 COM1-S5)
  --operator NAME    记录中的操作员 (默认: 登录用户名)
  --site SITE, --tag TAG   记录中模块所在的现场和位号
  --records STORE    记录库: SQLite 文件, 或 postgresql://… 网址 (见 ht08ctl records)
多个站地址时同一 FILE 应用到每个站, 每站一条记录; FILE 中的 module.station_address
不写入, 每个模块保留自己的站地址。
</source>
        <translation>Applies the writable keys of FILE (a snapshot or an as-found/as-left record is valid input;
read-only keys are ignored). The whole file is checked first: a value its register cannot
hold is an error naming its key, exit 1, nothing written; a value outside the module&apos;s
documented range only gets a note. A snapshot applied back unchanged is &quot;nothing to change&quot;
and writes no frame.
Then the module is read, the as-found snapshot is saved safely (if it cannot be, nothing is
written to the module), only what differs is written and each write is read back; the
communication settings (station address, baud, stop bits, parity) come last, followed by a
restart of the module, the port reopened at the new settings and a confirming read. Last, the
as-left snapshot is saved from what was read back, also when only part was done (marked
partial).
When the line breaks, apply stops at the first failure and says item by item: written and
verified / written, not verified / not written, the station address, baud rate, parity and
stop bits the module uses after power-up, and the ht08ctl scan command that finds it.
Every apply adds a record to the record store; if the store cannot be used, nothing is
written to the module.
  --dry-run          read and show what would change; write nothing, save no file
  --finish-pending   when the module&apos;s registers hold communication settings written but
                     not in effect yet (an earlier apply cut short before its restart),
                     restart the module and confirm them; without it, only say so
  --force-line       through a Modbus TCP gateway, write the baud rate, parity and stop bits
                     all the same (the gateway&apos;s serial settings are changed on the
                     gateway; without it nothing is written)
  --as-found FILE    the as-found snapshot (default: NAME.as-found-PORT-TIME.json beside FILE)
  --as-left FILE     the as-left snapshot (default: NAME.as-left-PORT-TIME.json beside FILE);
                     with several ports the names need {port}, with several stations
                     {station} (the default names then hold the station too, as in COM1-S5)
  --operator NAME    the operator in the record (default: the login name)
  --site SITE, --tag TAG   the module&apos;s site and tag, kept in the record
  --records STORE    the record store: an SQLite file or a postgresql://… URL (see ht08ctl
                     records)
With several stations the one FILE is applied to each, a record each; module.station_address
in FILE is not written, each module keeps its own station address.
</translation>
    </message>
    <message>
        <source>无应答: %1</source>
        <translation>No reply: %1</translation>
    </message>
    <message>
        <source>%1: 网络端口应写作 tcp://主机:端口、rfc2217://主机:端口 或 modbus-tcp://主机[:端口]</source>
        <translation>%1: a network port is written tcp://host:port, rfc2217://host:port or modbus-tcp://host[:port]</translation>
    </message>
    <message>
        <source>%1 既不是 COMn, 也不是设备路径或 tcp://主机:端口, rfc2217://主机:端口, modbus-tcp://主机[:端口]</source>
        <translation>%1 is neither COMn nor a device path, tcp://host:port, rfc2217://host:port or modbus-tcp://host[:port]</translation>
    </message>
    <message>
        <source>站 %1: %2, 跳过</source>
        <translation>station %1: %2, skipped</translation>
    </message>
    <message>
        <source>站 %1 的应答来得太晚, 视为已被占用</source>
        <translation>station %1 answered too late; taken as in use</translation>
    </message>
    <message>
        <source>站 %1 已有模块 (ID %2), 跳过</source>
        <translation>station %1 has a module (ID %2), skipped</translation>
    </message>
    <message>
        <source>%1; 未设置, 请只接上一个新模块</source>
        <translation>%1; nothing set: put only one new module on the line</translation>
    </message>
    <message>
        <source>站 0 无应答: %1; 未设置</source>
        <translation>station 0 not answering: %1; nothing set</translation>
    </message>
    <message>
        <source>模块 ID %1 在站 %2</source>
        <translation>module ID %1 at station %2</translation>
    </message>
    <message>
        <source>模块已在站 %1, 无需更改</source>
        <translation>the module is at station %1 already; nothing to change</translation>
    </message>
    <message>
        <source>模块 ID %1: %2</source>
        <translation>module ID %1: %2</translation>
    </message>
    <message>
        <source>站地址未写入: %1</source>
        <translation>station address not written: %1</translation>
    </message>
    <message>
        <source>站地址读回为 %1, 而不是 %2</source>
        <translation>the station address reads back as %1, not %2</translation>
    </message>
    <message>
        <source>在站 %1 无应答: %2</source>
        <translation>no answer at station %1: %2</translation>
    </message>
    <message>
        <source>站 %1 应答, 站地址寄存器却为 %2</source>
        <translation>station %1 answers, but its station address register holds %2</translation>
    </message>
    <message>
        <source>模块 ID %1: 站 %2 -&gt; 站 %3, 已重启, 在站 %3 应答</source>
        <translation>module ID %1: station %2 -&gt; station %3, restarted, answers at station %3</translation>
    </message>
    <message>
        <source>模块 ID %1: 站 %2 -&gt; 站 %3, 在站 %3 应答</source>
        <translation>module ID %1: station %2 -&gt; station %3, answers at station %3</translation>
    </message>
    <message>
        <source>ht08ctl assign: 需要 --to, 如 --to 2-9</source>
        <translation>ht08ctl assign: --to is needed, such as --to 2-9</translation>
    </message>
    <message>
        <source>ht08ctl assign: --to 应为 1..247 的站地址 (列表和范围, 如 2-9,12)</source>
        <translation>ht08ctl assign: --to wants station addresses 1..247 (lists and ranges such as 2-9,12)</translation>
    </message>
    <message>
        <source>ht08ctl assign: --count 应为 1 或更大的整数</source>
        <translation>ht08ctl assign: --count wants a whole number, 1 or more</translation>
    </message>
    <message>
        <source>ht08ctl assign: 只能给一个 --port</source>
        <translation>ht08ctl assign: give one --port only</translation>
    </message>
    <message>
        <source>查找 %1 中已被占用的站地址 (%2)</source>
        <translation>looking for the stations of %1 in use (%2)</translation>
    </message>
    <message>
        <source>ht08ctl assign: --to 中已没有空闲的站地址</source>
        <translation>ht08ctl assign: no free station address left in --to</translation>
    </message>
    <message>
        <source>下一个站地址: %1</source>
        <translation>next station address: %1</translation>
    </message>
    <message>
        <source>接上下一个新模块, 按 Enter</source>
        <translation>Connect the next new module, then press Enter</translation>
    </message>
    <message>
        <source>ht08ctl assign: 已设置 %1 个模块</source>
        <translation>ht08ctl assign: %1 module(s) set</translation>
    </message>
    <message>
        <source>查找模块: 在每个端口、波特率、校验、停止位和站地址上读取站地址和 ID, 校验 CRC;
先以 8N1 试每个波特率, 再试偶校验和奇校验。
进度写到 stderr, 找到的每个模块写到 stdout。
  --ports P,P       要试的端口 (默认: 端口映射中的每个端口)
  --bauds R,R       波特率 (默认 %1)
  --parity P        只试这一种校验 (默认依次试 none、even、odd)
  --addresses LIST  站地址, 如 1-10,20 (默认 0: 广播, 模块在数据中应答它自己的
                    站地址); 给出时, 在第一个有模块应答的线路上问完每个站,
                    列出应答的每个模块
  --stop-bits LIST  1、2 或 1,2 (默认 1,2)
  --json            找到的模块以 JSON 数组输出
站 0 有多个模块同时应答时, 说明这一点, 并在该线路上逐个查找站 %2-%3。
查找各站时每站等待应答 (未给 --timeout 时): 模块的应答延迟 %4 ms, 加一个字符
在该波特率下的传输时间和 USB 串口适配器的延迟 %5 ms (9600 时 %6 ms)。
经原始 TCP 的端口只试一次: 波特率由串口服务器决定。
--port 和 --address (一个端口、一个站) 可代替 --ports 和 --addresses;
此处站 0 的 --timeout 默认 500 ms, --retries 默认 0。
</source>
        <translation>Finds modules: reads the station address and ID at every port, rate, parity, stop bits and
address; CRC-checked; every rate is tried at 8N1 first, then at even and at odd parity.
Progress on stderr, each module found on stdout.
  --ports P,P       ports to try (default: every port of the map)
  --bauds R,R       rates (default %1)
  --parity P        only this parity (default: none, even, odd in turn)
  --addresses LIST  stations such as 1-10,20 (default 0: the broadcast, which a module
                    answers with its own address in the data); when given, every one is
                    asked at the first line where a module answers, and every module that
                    answers is listed
  --stop-bits LIST  1, 2 or 1,2 (default 1,2)
  --json            the modules found as a JSON array
When several modules answer station 0 at once, the scan says so and asks the stations
%2-%3 at that line one by one.
A station&apos;s trial waits for its reply (without --timeout): the module&apos;s turnaround of %4 ms,
one character&apos;s wire time at the rate and a USB serial adapter&apos;s latency of %5 ms (%6 ms at
9600).
A port over raw TCP is tried once: the rate is set by the serial device server.
--port and --address (one port, one station) may stand in for --ports and --addresses;
--timeout defaults to 500 ms at station 0 and --retries to 0 here.
</translation>
    </message>
    <message>
        <source>给新模块逐个设置站地址。先在 --to 的每个站上查找已有的模块 (同 scan --addresses),
它们的站地址跳过。然后对每个新模块: 提示 “接上下一个新模块, 按 Enter”, 经站 0
读取线上唯一的模块的 ID 和当前站地址 (有多个模块同时应答时不设置, 说明原因, 再
提示一次), 在它自己的站地址 (不是广播) 上写入下一个空闲的站地址并读回, 重启模块
(新站地址在重启后生效), 在新站地址上读取确认。每个模块在记录库中追加一条记录
 (命令 assign, 调试前和调试后的快照, 原站地址和新站地址)。
每次只接上一个新模块: 站 0 只适用于线上只有一个模块时。通讯选项给出新模块的波特率
和格式 (默认 9600 8N1, 出厂设置); 新模块的站地址不必知道。
  --to LIST         要设置的站地址, 如 2-9 (1..247, 按顺序使用)
  --next-on FILE    每个新模块从 FILE (如一个 FIFO) 读一行, 代替 stdin 上的 Enter;
                    FIFO 的写入端关闭后也不结束
  --count N         设置 N 个模块后结束 (默认: 直到 --to 用完或输入结束)
  --operator NAME, --site, --tag, --records   同 apply
输入结束 (Ctrl-D) 时结束; Ctrl-C 随时结束, 设置中途的模块的记录标为 partial。
</source>
        <translation>Gives new modules their station addresses, one at a time. First every station of --to is
asked for a module already there (as scan --addresses does); their addresses are skipped.
Then for each new module: the prompt &quot;Connect the next new module, then press Enter&quot;, the lone
module on the line read through station 0 for its ID and current station address (when
several answer at once nothing is set, the cause is told and the prompt comes again), the
next free address written at the module&apos;s own address (never as a broadcast) and read back,
the module restarted (a new address takes effect at the restart) and read at its new address
to confirm. Each module adds a record to the record store (command assign, the as-found and
as-left snapshots, the old and the new address).
One new module on the line at a time: station 0 is only for a line with a single module. The
line options give the new modules&apos; rate and format (default 9600 8N1, the factory&apos;s); their
station address need not be known.
  --to LIST         station addresses to give, such as 2-9 (1..247, used in order)
  --next-on FILE    one line from FILE (a FIFO, say) for each new module instead of Enter on
                    stdin; a FIFO does not end when its writer closes it
  --count N         stop after N modules (default: when --to is used up or the input ends)
  --operator NAME, --site, --tag, --records   as for apply
It ends when the input ends (Ctrl-D); Ctrl-C ends it at any time, and a module left halfway
has its record marked partial.
</translation>
    </message>
    <message>
        <source>列出记录库中的记录 (每次 apply 和 check 一条, assign 每个模块一条): 时间、串口、
站地址、读到的模块 ID、操作员、结果, 以及调试前和调试后的快照 (--csv、--json 中)。
记录边读边输出, 记录库再大也不占更多内存。给出的条件同时满足的记录才列出:
  --since T         T 及之后的记录, T 为 ISO 8601 (2026-12-31 或
                    2026-12-31T08:00:00Z; 不带时区为本地时间)
  --until T         T 之前的记录
  --module-id N     读到的模块 ID 为 N 的记录
  --station N       站地址为 N 的记录
  --command C       apply、check 或 assign 的记录
  --result R        结果为 R 的记录 (complete, partial, unchanged, refused, unsaved,
                    unread, pass, fail; in_progress 为中断的 apply)
  --operator NAME   操作员为 NAME 的记录
  --site SITE       现场为 SITE 的记录
  --tag TAG         位号为 TAG 的记录
  --csv | --json    机器可读的输出
  --records STORE   记录库: SQLite 文件路径, 或
                    postgresql://用户:密码@主机:端口/数据库 (unix 套接字:
                    postgresql://用户@/数据库?host=/run/postgresql)。
                    默认: 设置文件 [ht08ctl] 节的 Records, 否则
                    ~/.local/share/ht08ctl/records.sqlite
</source>
        <translation>Lists the records of the record store (one for each apply and check, one for each module of
assign): time, port, station address, the module ID read, operator, result, and the as-found
and as-left snapshots (in --csv and --json). Records are written out as they are read, so a
store of any size takes little memory. Only records that meet every condition given are listed:
  --since T         records at or after T, an ISO 8601 time (2026-12-31 or
                    2026-12-31T08:00:00Z; without a zone it is local time)
  --until T         records before T
  --module-id N     records of the module whose ID read N
  --station N       records at station address N
  --command C       records of apply, of check or of assign
  --result R        records with result R (complete, partial, unchanged, refused, unsaved,
                    unread, pass, fail; in_progress for an interrupted apply)
  --operator NAME   records of operator NAME
  --site SITE       records of site SITE
  --tag TAG         records of tag TAG
  --csv | --json    machine-readable output
  --records STORE   the record store: an SQLite file path, or
                    postgresql://user:password@host:port/database (unix socket:
                    postgresql://user@/database?host=/run/postgresql).
                    Default: Records in the [ht08ctl] section of the settings file, else
                    ~/.local/share/ht08ctl/records.sqlite
</translation>
    </message>
    <message>
        <source>站 %1 (%2): %3</source>
        <translation>station %1 (%2): %3</translation>
    </message>
    <message>
        <source>scan %1 %2 站 0: %3; 在此线路上逐个查找站 %4-%5</source>
        <translation>scan %1 %2 station 0: %3; asking the stations %4-%5 at this line one by one</translation>
    </message>
</context>
</TS>

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>Decode</name>
    <message>
        <source>错误</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置失败, 异常码 %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>复位成功</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请选读取输入类型<byte value="xd"/>
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无应答</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmMain</name>
    <message>
        <source>HT08 调试软件 %1 V1.1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未发现串口!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>警告</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存失败: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存记录</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>保存记录…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>时间戳</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>串口未打开!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不支持该波特率!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>串口已断开!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FrmSplash</name>
    <message>
        <source>HT08 温度变送模块调试软件 %1 V1.0</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>HT08 调试软件 V1.1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MonitorText</name>
    <message>
        <source>发送: <byte value="xd"/>
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>接收: <byte value="xd"/>
%1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>异常应答: 功能码 %1, 异常码 %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开始检测: COM-%1, 波特率 = %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯正常</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通讯超时</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>完成检测: COM-%1, 波特率 = %2, %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不支持该波特率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>串口已断开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>收到: <byte value="xd"/>
    %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>检测完成!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>未发现模块!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>无应答: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source><byte value="xd"/>
应答与请求不符</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请求过多, 未发送: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>OpenCause</name>
    <message>
        <source>串口不存在或已被拔出</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>串口被占用</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>没有权限打开串口 (请将用户加入 dialout 组)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>串口打开失败: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>串口打开失败!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QCommandLineParser</name>
    <message>
        <source>Displays help on commandline options.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RawAd</name>
    <message>
        <source>开路</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>超限</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>短路</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Requests</name>
    <message>
        <source>站地址 %1 不在 %2~%3 之内, 设置后模块将无法再被单独访问, 确定要设置吗?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请先选择通道</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请先选择<byte value="xd"/>
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>输入数值无效!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>HT08 温度变送模块调试软件：经串口以 Modbus RTU 读写 HT08 模块的参数和实时值。
端口 COM1…COM100 所对应的设备由环境变量 HT08_PORTS（如 &quot;COM1=/dev/ttyUSB0&quot;）、
设置文件的 [Ports] 节或系统的串口设备给出；使用串口需属于 dialout 组。
另接受 Qt 的通用选项，如 -platform、-style、-display。</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1：无法打开窗口：没有可用的图形显示（DISPLAY 或 WAYLAND_DISPLAY 未设置或连接不上）。
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1：不接受参数 &quot;%2&quot;，用 --help 查看用法。
</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmMain</name>
    <message>
        <source>HT08 调试软件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通迅口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不支持43000</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>300</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>600</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1200</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2400</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4800</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>9600</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>19200</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>38400</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>43000</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>56000</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>57600</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>115200</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PC端停止位不支持1.5位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>关闭</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>打开</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>校验</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>None</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Odd</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Even</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>自动查找</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请先关闭串口</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>站地址</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>需要配置的设备的站地址，广播请用0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>实时物理量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取CH1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取CH2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取CH3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取CH4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取CH5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取CH6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取CH7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取CH8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取所有</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>读取</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>随机ID，会重复</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(-12.8-12.7)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>满量程校准</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>highlight</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>设置范围为(-128~127)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>模拟量输入类型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>请选择</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0~5V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>±5V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1-5V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0~10V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>±10V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2~10V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>0~20mA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>±20mA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>4~20mA</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>物理量</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>上限设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>下限设置</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>模拟量输入使能</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>开启</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>波特率</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>不支持</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>停止位</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PC端不支持1.5，可使用2.0停止位测试</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>1.5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>2.0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>通道选择</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>先选择通道再设置或读取</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CH1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CH2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CH3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CH4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CH5</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CH6</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CH7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CH8</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>实时AD值（16Bit)协议1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>实时AD值（16Bit)协议2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>实时AD值（16Bit)ZAVBUS协议</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NONE</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ODD</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>EVEN</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>传感器输入使能</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>传感器输入类型</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PT100</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PT1000</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>K</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>J</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>R</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>S</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>T</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>N</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>模块温度</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>复位通信参数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>重启模块</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本软件不支持43000波特率
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CLR</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>frmSplash</name>
    <message>
        <source>版权信息</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>

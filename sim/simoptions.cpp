#include "simoptions.h"

#include <QCoreApplication>

#include <QRegularExpression>

#include <cmath>

namespace {

std::optional<qint64> number(const QString &text, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok || v < min || v > max)
        return std::nullopt;
    return v;
}

// "CH3=12.5" → channel 2 held at 12.5; "CH3=over" → beyond its range; "CH3=open" → channel 2
// and no level (the input wire broken).
std::optional<std::pair<int, std::optional<InputLevel>>> parseLevel(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^CH([1-8])=(.+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int k = m.captured(1).toInt() - 1;
    const QString value = m.captured(2).trimmed().toLower();
    if (value == u"open")
        return std::pair{k, std::optional<InputLevel>{}};
    if (value == u"over")
        return std::pair{k, std::optional{InputLevel{InputLevel::Kind::OverRange, 0}}};
    bool ok = false;
    const double x = value.toDouble(&ok);
    if (!ok || !std::isfinite(x))
        return std::nullopt;
    return std::pair{k, std::optional{InputLevel{InputLevel::Kind::Fixed, x}}};
}

} // namespace

SimOptionsResult parseSimOptions(const QStringList &args)
{
    SimOptionsResult r;
    SimOptions &o = r.options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool inlineValue = false;
        if (name.startsWith(u"--") && name.contains(u'=')) {
            value = name.mid(name.indexOf(u'=') + 1);
            name = name.left(name.indexOf(u'='));
            inlineValue = true;
        }
        auto takeValue = [&]() -> std::optional<QString> {
            if (inlineValue)
                return value;
            if (i + 1 >= args.size())
                return std::nullopt;
            return args[++i];
        };
        auto fail = [&](const QString &what) {
            r.error = what;
            return r;
        };
        auto needValue = [&](const char *what) -> std::optional<QString> {
            auto v = takeValue();
            if (!v)
                r.error = QCoreApplication::translate("ht08-sim", "%1 需要%2")
                              .arg(name, QCoreApplication::translate("ht08-sim", what));
            return v;
        };

        if (name == u"-h" || name == u"--help") {
            o.help = true;
        } else if (name == u"--version") {
            o.version = true;
        } else if (name == u"-v" || name == u"--verbose") {
            o.verbose = true;
        } else if (name == u"--noise") {
            o.faults.noise = true;
        } else if (name == u"--silent") {
            o.faults.silent = true;
        } else if (name == u"--broadcast") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "answer 或 silent"));
            if (!v)
                return r;
            if (*v == u"answer")
                o.answerBroadcasts = true;
            else if (*v == u"silent")
                o.answerBroadcasts = false;
            else
                return fail(
                    QCoreApplication::translate("ht08-sim", "--broadcast: %1 不是 answer 或 silent")
                        .arg(*v));
        } else if (name == u"--address") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "一个站地址"));
            if (!v)
                return r;
            const auto n = number(*v, 1, 247);
            if (!n)
                return fail(
                    QCoreApplication::translate("ht08-sim", "--address: %1 不是站地址 1..247")
                        .arg(*v));
            o.address = quint16(*n);
        } else if (name == u"--baud") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "一个波特率"));
            if (!v)
                return r;
            const auto n = number(*v, 1, 10'000'000);
            if (!n || !codeForBaud(quint32(*n)))
                return fail(
                    QCoreApplication::translate("ht08-sim", "--baud: %1 不是模块的波特率").arg(*v));
            o.baud = quint32(*n);
        } else if (name == u"--parity") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "N、O 或 E"));
            if (!v)
                return r;
            const QString p = v->toUpper();
            if (p == u"N" || p == u"NONE")
                o.parity = Parity::None;
            else if (p == u"O" || p == u"ODD")
                o.parity = Parity::Odd;
            else if (p == u"E" || p == u"EVEN")
                o.parity = Parity::Even;
            else
                return fail(
                    QCoreApplication::translate("ht08-sim", "--parity: %1 不是 N、O 或 E").arg(*v));
        } else if (name == u"--stop") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "1、1.5 或 2"));
            if (!v)
                return r;
            if (*v == u"1")
                o.stop = StopBits::One;
            else if (*v == u"1.5")
                o.stop = StopBits::OneAndHalf;
            else if (*v == u"2")
                o.stop = StopBits::Two;
            else
                return fail(
                    QCoreApplication::translate("ht08-sim", "--stop: %1 不是 1、1.5 或 2").arg(*v));
        } else if (name == u"--delay" || name == u"--split" || name == u"--bad-crc" ||
                   name == u"--seed") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "一个数字"));
            if (!v)
                return r;
            const qint64 min = name == u"--bad-crc" ? 1 : 0;
            const qint64 max = name == u"--seed" ? 0xFFFFFFFFll : 600'000;
            const auto n = number(*v, min, max);
            if (!n)
                return fail(QCoreApplication::translate("ht08-sim", "%1: %2 超出范围 %3..%4")
                                .arg(name, *v)
                                .arg(min)
                                .arg(max));
            if (name == u"--delay")
                o.faults.delayMs = *n;
            else if (name == u"--split")
                o.faults.splitMs = *n;
            else if (name == u"--bad-crc")
                o.faults.badCrcEvery = int(*n);
            else
                o.seed = quint32(*n);
        } else if (name == u"--open") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "一个通道列表"));
            if (!v)
                return r;
            o.openLoop.fill(false);
            if (*v != u"none") {
                for (const QString &piece : v->split(u',')) {
                    const auto ch = number(piece.trimmed(), 1, kChannels);
                    if (!ch)
                        return fail(QCoreApplication::translate(
                                        "ht08-sim", "--open: %1 不是通道列表, 如 8、1,8 或 none")
                                        .arg(*v));
                    o.openLoop[size_t(*ch - 1)] = true;
                }
            }
        } else if (name == u"--level") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", " CHn=VALUE"));
            if (!v)
                return r;
            const auto level = parseLevel(*v);
            if (!level)
                return fail(
                    QCoreApplication::translate(
                        "ht08-sim",
                        "--level: %1 不是 CHn=VALUE (n 为 1..8, VALUE 为数字、open 或 over)")
                        .arg(*v));
            const auto k = size_t(level->first);
            if (level->second) {
                o.levels[k] = *level->second;
                o.openLoop[k] = false;
            } else {
                o.levels[k] = InputLevel{};
                o.openLoop[k] = true;
            }
        } else if (name == u"--state" || name == u"--link") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "一个路径"));
            if (!v)
                return r;
            if (v->isEmpty())
                return fail(QCoreApplication::translate("ht08-sim", "%1 需要一个路径").arg(name));
            (name == u"--state" ? o.statePath : o.linkPath) = *v;
        } else {
            return fail(QCoreApplication::translate("ht08-sim", "未知选项 %1").arg(args[i]));
        }
    }
    return r;
}

QString simHelpText()
{
    return QCoreApplication::translate("ht08-sim", R"(用法: ht08-sim [选项]

在伪终端上模拟一个 HT08 模块。stdout 的第一行是工具要打开的设备路径 (例如 /dev/pts/7);
以 HT08_PORTS="COM1=<该路径>" 运行工具。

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
  --level CHn=X    把通道 n 的输入固定在其类型的 X 伏或毫安 (不漂移); X 也可以是 "over"
                   (超出类型的上端: ZAVBUS 7FFF, 工具读作超限, 4~20mA 读作短路) 或 "open"
                   (同 --open)。带零点偏移的输入低于其下端的一半读作开路, 高于上端超过量程
                   的 10% 读作超限。多个通道可重复给出。
  --seed N         模拟输入和随机 ID 的种子
  --state FILE     把寄存器保存在 FILE 中: 启动时读取 (命令行选项优先) 并写入, 每次接受
                   写入后写入; 启动时无法写入则退出 (退出码 1); 不给时不写任何文件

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
                   写到 stderr
  -h, --help       本说明
      --version    模拟器的版本

模块的行为: 功能码 03 和 04 (读取最多 125 个连续的已定义寄存器) 以及 06; 未定义的寄存器
给出异常 02, 其他功能码给出异常 01, 被拒绝的值给出异常 03; CRC 错误或发给其他站: 不应答。
重启: 向 0025 写 0x55AA; 回显之后静默 1 s, 然后保存的设置生效。复位: 上电 2 s 内向 0109
写 0xAA55; 回显, 然后立即变为 9600 8N1 站地址 1; 超过 2 s: 异常 03。波特率代码 0 和 1
不对应任何波特率, 被拒绝 (异常 03)。

SIGINT 或 SIGTERM 结束模拟器 (退出状态 0, 链接被删除)。
)");
}

Ht08Module::RegisterMap powerUpRegisters(const SimOptions &o,
                                         const Ht08Module::RegisterMap &fromState)
{
    Ht08Module::RegisterMap regs = Ht08Module::defaultRegisters();
    for (const auto &[reg, value] : fromState)
        if (Ht08Module::isKept(reg) && Ht08Module::keptValueValid(reg, value))
            regs[reg] = value;
    if (o.address)
        regs[Reg::Address] = *o.address;
    if (o.baud)
        regs[Reg::BaudCode] = *codeForBaud(*o.baud);
    if (o.parity)
        regs[Reg::ParityCode] = quint16(*o.parity);
    if (o.stop)
        regs[Reg::StopCode] = quint16(*o.stop);
    return regs;
}

QByteArray formatState(const Ht08Module::RegisterMap &registers)
{
    QByteArray out = "# ht08-sim registers: address (hex) = value (decimal)\n";
    for (const auto &[reg, value] : registers)
        out += QByteArray::number(reg, 16).toUpper().rightJustified(4, '0') + '=' +
               QByteArray::number(value) + '\n';
    return out;
}

Ht08Module::RegisterMap parseState(const QByteArray &text, QStringList *warnings)
{
    Ht08Module::RegisterMap regs;
    int lineNo = 0;
    for (const QByteArray &raw : text.split('\n')) {
        ++lineNo;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        bool okReg = false, okValue = false;
        const uint reg = eq > 0 ? line.left(eq).trimmed().toUInt(&okReg, 16) : 0;
        const uint value = eq > 0 ? line.mid(eq + 1).trimmed().toUInt(&okValue, 10) : 0;
        if (!okReg || !okValue || reg > 0xFFFF || value > 0xFFFF ||
            !Ht08Module::isKept(quint16(reg)) ||
            !Ht08Module::keptValueValid(quint16(reg), quint16(value))) {
            if (warnings)
                *warnings << QCoreApplication::translate("ht08-sim", "第 %1 行已跳过: %2")
                                 .arg(lineNo)
                                 .arg(QString::fromUtf8(line));
            continue;
        }
        regs[quint16(reg)] = quint16(value);
    }
    return regs;
}

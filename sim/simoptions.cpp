/*
 * Turns command-line arguments, control lines and saved register files into the values the
 * simulator runs on. parseSimOptions() reads the whole command line once and keeps the raw text of
 * the options that apply to modules; moduleOptions() later parses that text again, followed by one
 * module's own options, so the later value wins. powerUpRegisters() then lays saved registers and
 * options over the defaults. Parsers of options and commands report the first problem as an error
 * text, while the state readers skip bad entries and carry on.
 */
#include "simoptions.h"

#include <QCoreApplication>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>

namespace {

// Gives nothing for text that is not a whole number, does not fit 64 bits or lies outside
// min..max, both ends included. Callers rely on that range when they cast the result to a narrower
// type.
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
    // The pattern admits channels 1 to 8 only, so the index taken from it is 0 to 7 and needs no
    // further check. Case is ignored: "ch3=OVER" works too.
    static const QRegularExpression form(QStringLiteral("^CH([1-8])=(.+)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int k = m.captured(1).toInt() - 1;
    const QString value = m.captured(2).trimmed().toLower();
    // The two layers of optional differ in meaning: an empty outer one says the text is no level
    // at all, an empty inner one says the channel is open.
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

// Options that set up a module rather than the program: given to every module, or with
// --module to one.
bool isModuleOption(const QString &name)
{
    // Names are compared without any "=value" part, so callers must split that off first. An
    // option listed here is accepted inside --module and is also collected into commonArgs; one
    // left out is refused there and must reach a module some other way, as --seed does in
    // moduleOptions().
    static const QStringList names = {
        QStringLiteral("--noise"), QStringLiteral("--silent"), QStringLiteral("--broadcast"),
        QStringLiteral("--baud"),  QStringLiteral("--parity"), QStringLiteral("--stop"),
        QStringLiteral("--delay"), QStringLiteral("--split"),  QStringLiteral("--bad-crc"),
        QStringLiteral("--open"),  QStringLiteral("--level")};
    return names.contains(name);
}

// Upper limit for K, both in --module and in the off and on control commands.
constexpr int kMaxModuleNumber = 1000;

// Declared ahead because parseSimOptions() calls it before its definition below.
SimOptionsResult parseArgs(const QStringList &args, bool oneModule);

} // namespace

SimOptionsResult parseSimOptions(const QStringList &args)
{
    SimOptionsResult r = parseArgs(args, false);
    const SimOptions &o = r.options;
    if (!r.error.isEmpty())
        return r;
    // Tested after the whole line is read, so the order of the two options makes no difference.
    if (!o.stations.isEmpty() && o.address) {
        r.error = QCoreApplication::translate("ht08-sim", "--address 和 --stations 不能同时给出");
        return r;
    }
    // Each module's options are parsed here just to find errors, in the same combination
    // moduleOptions() uses later; that function drops the error text, so a bad option has to be
    // caught now. With --delay=10 for all and 2:--delay=50, module 2 gets both in that order and
    // ends at 50. --noise and --silent can only be switched on, so a module cannot undo them.
    for (const auto &[k, moduleArgs] : o.moduleArgs) {
        const SimOptionsResult m = parseArgs(o.commonArgs + moduleArgs, true);
        if (!m.error.isEmpty()) {
            r.error = QStringLiteral("--module %1: %2").arg(k).arg(m.error);
            return r;
        }
    }
    return r;
}

namespace {

// Reads the arguments from left to right and returns at the first error, with the options set up
// to then still in the result; callers must look at error before using them. With oneModule set,
// options that concern the whole program are refused. --help does not end the parsing, so a
// mistake after it is still reported.
SimOptionsResult parseArgs(const QStringList &args, bool oneModule)
{
    SimOptionsResult r;
    SimOptions &o = r.options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        // Remembers where the option began, because takeValue() moves i on to a value given as a
        // separate argument.
        const qsizetype first = i;
        QString name = args[i];
        QString value;
        bool inlineValue = false;
        // Splits at the first equals sign only: "--level=CH3=12.5" gives the name "--level" and
        // the value "CH3=12.5". Short options such as -v are not split.
        if (name.startsWith(u"--") && name.contains(u'=')) {
            value = name.mid(name.indexOf(u'=') + 1);
            name = name.left(name.indexOf(u'='));
            inlineValue = true;
        }
        // An inline value counts as given even when it is empty, as in "--state=", which is why
        // the path options test for an empty value themselves. Otherwise the next argument is
        // consumed, whatever it looks like.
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
        // On a missing value this sets r.error and returns nothing, so the caller has only to
        // return r. The description arrives as a literal marked with QT_TRANSLATE_NOOP, which lets
        // the translation tools find it, and is translated here at run time.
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
            // Individual Modbus stations are numbered 1 to 247; 0 is the broadcast address and
            // cannot belong to one module.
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
            // The range only makes the cast to quint32 sound; codeForBaud() decides which rates
            // exist. powerUpRegisters() dereferences its result unchecked and depends on this
            // test.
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
            // For --bad-crc the value 0 is refused, since in FaultOptions it means the fault is
            // off. A seed may use all 32 bits; the limit of 600,000 for the others also fits the
            // int that badCrcEvery is stored in.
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
            // The list replaces what was open before, including the default and channels opened by
            // an earlier --level. "--open 1,8" leaves exactly 1 and 8 open, and "--open none"
            // leaves none.
            o.openLoop.fill(false);
            if (*v != u"none") {
                // An empty piece, as in "1,,8", is not a number and makes the whole list fail.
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
            // Level and open flag are set together so that the last --level for a channel wins.
            // "--open 8 --level CH8=5" reconnects channel 8 and holds it at 5, while "CH8=open"
            // also discards a level fixed earlier.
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
        } else if (name == u"--stations") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "一个站地址列表"));
            if (!v)
                return r;
            o.stations = parseStationList(*v);
            if (o.stations.isEmpty())
                return fail(QCoreApplication::translate(
                                "ht08-sim", "--stations: %1 不是站地址列表, 如 1-3,5,7 或 1,1")
                                .arg(*v));
        } else if (name == u"--control") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", "一个路径"));
            if (!v)
                return r;
            if (v->isEmpty())
                return fail(QCoreApplication::translate("ht08-sim", "%1 需要一个路径").arg(name));
            o.controlPath = *v;
        } else if (name == u"--module") {
            const auto v = needValue(QT_TRANSLATE_NOOP("ht08-sim", " K:选项"));
            if (!v)
                return r;
            // A colon at position 0 or none at all leaves k empty, so ":--silent" and "--silent"
            // both end in the error below.
            const qsizetype colon = v->indexOf(u':');
            const auto k = colon > 0 ? number(v->left(colon), 1, kMaxModuleNumber) : std::nullopt;
            if (!k)
                return fail(
                    QCoreApplication::translate(
                        "ht08-sim", "--module: %1 不是 K:选项 (K 为模块编号, 如 2:--delay=50)")
                        .arg(*v));
            // Options are separated by white space, so no value inside --module can contain a
            // space. Repeated use adds up: "2:--delay=50" and then "2:--silent" leaves both in
            // moduleArgs[2]. They are not examined here; parseSimOptions() does that once all
            // arguments are read.
            static const QRegularExpression space(QStringLiteral("\\s+"));
            o.moduleArgs[int(*k)] += v->mid(colon + 1).split(space, Qt::SkipEmptyParts);
        } else {
            return fail(QCoreApplication::translate("ht08-sim", "未知选项 %1").arg(args[i]));
        }
        if (oneModule && !isModuleOption(name))
            return fail(
                QCoreApplication::translate("ht08-sim", "%1 不能只给一个模块").arg(args[first]));
        // Keeps the option just as it was written, in order: "--delay 50" adds two strings and
        // "--delay=50" adds one. The slice runs from first to i, so it has to be taken after the
        // value was consumed.
        if (isModuleOption(name))
            o.commonArgs += args.mid(first, i - first + 1);
    }
    return r;
}

} // namespace

// Expands ranges in the order given and keeps duplicates: "1-3,5" becomes 1, 2, 3, 5 and "1,1"
// becomes two entries. One bad piece makes the whole result empty, which callers treat as the
// error.
QList<quint8> parseStationList(const QString &text)
{
    QList<quint8> stations;
    for (const QString &piece : text.split(u',')) {
        // Without a dash the index is -1, and left(-1) returns the whole piece, so a single number
        // passes through the same line as the start of a range.
        const qsizetype dash = piece.indexOf(u'-');
        const auto from = number(piece.left(dash).trimmed(), 1, 247);
        const auto to = dash < 0 ? from : number(piece.mid(dash + 1).trimmed(), 1, 247);
        // A range running backwards, such as "3-1", is refused rather than swapped.
        if (!from || !to || *to < *from)
            return {};
        for (qint64 a = *from; a <= *to; ++a)
            stations << quint8(a);
    }
    return stations;
}

// Builds the options of module k from the common ones followed by its own. Parse errors are not
// reported, which relies on parseSimOptions() having accepted the same arguments. A module without
// own options, such as one added later, gets the common ones alone.
SimOptions moduleOptions(const SimOptions &options, int k, std::optional<quint8> address)
{
    const auto own = options.moduleArgs.find(k);
    SimOptions m = parseArgs(options.commonArgs +
                                 (own == options.moduleArgs.end() ? QStringList() : own->second),
                             true)
                       .options;
    // These three are not module options and so are missing from the parsed text; they are copied
    // over by hand. An address passed in takes precedence over --address. The seed is still the
    // base seed here, not the one moduleSeed() derives.
    m.address = address ? std::optional<quint16>(*address) : options.address;
    m.seed = options.seed;
    m.verbose = options.verbose;
    return m;
}

// Module 1 keeps the base seed, so it behaves the same alone or beside others. For k = 2 the
// product wraps to 0x3C6EF372, which is XORed into the base. The multiplier is odd, so different
// numbers give different products in 32 bits.
quint32 moduleSeed(quint32 base, int k)
{
    if (k == 1)
        return base;
    // A multiplicative hash of the number keeps the seeds apart and reproducible.
    return base ^ (quint32(k) * 0x9E3779B9u);
}

// Accepts a verb in lower case with exactly the words it needs. A blank line returns a default
// command without an error text; everything else that does not fit ends in the error at the
// bottom, including a number out of range.
ControlCommand parseControlLine(const QString &line)
{
    ControlCommand c;
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return c;
    const QString &verb = words[0];
    if (verb == u"list" && words.size() == 1) {
        c.kind = ControlCommand::Kind::List;
        return c;
    }
    const bool add = verb == u"add";
    if ((verb == u"off" || verb == u"on" || add) && words.size() == 2) {
        // The number means different things: add takes a station address, up to 247, while off and
        // on take a module number, up to 1000. Whether such a module exists is not checked here.
        const auto n = number(words[1], 1, add ? 247 : kMaxModuleNumber);
        if (n) {
            c.kind = add              ? ControlCommand::Kind::Add
                     : verb == u"off" ? ControlCommand::Kind::Off
                                      : ControlCommand::Kind::On;
            c.number = int(*n);
            return c;
        }
    }
    c.error = QCoreApplication::translate(
                  "ht08-sim", "未知的控制命令 \"%1\" (可用: off K、on K、add ADDR、list)")
                  .arg(line.trimmed());
    return c;
}

// The whole text is the key for its translation, so changing even one character here calls for the
// same change in the translation source. The ranges, defaults and option names are written out by
// hand and have to follow parseArgs() and isModuleOption().
QString simHelpText()
{
    return QCoreApplication::translate("ht08-sim", R"(用法: ht08-sim [选项]

在伪终端上模拟一个 HT08 模块, 或一条线路上的多个模块 (见 --stations)。stdout 的第一行
是工具要打开的设备路径 (例如 /dev/pts/7); 以 HT08_PORTS="COM1=<该路径>" 运行工具。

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
                   写入后写入; 启动时无法写入则退出 (退出码 1); 不给时不写任何文件。
                   线路上有多个模块时 FILE 是一个文件夹, 每个模块一个文件 module-K.json:
                   {"registers": {"001E": 1, …}} (十六进制的寄存器地址, 十进制的值); 只有
                   一个模块时, 以后用 add 加上的模块不保存

一条线路上的多个模块:
  --stations LIST  把多个模块接到同一条线路上, 如 1-3,5,7; 重复的地址 (如 1,1) 是同一地址
                   上的两个模块, 都会应答。模块按列表的顺序编号为 1、2、…; 其他选项适用于
                   每个模块。模块 K 的种子由 --seed 和 K 得出 (模块 1 用 --seed 本身), 所以
                   各模块的随机 ID 不同且可重现。不能与 --address 同时给出。
  --module K:OPTS  只给模块 K 的选项, 写在一个参数里, 如 --module "2:--delay=50 --silent";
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
)");
}

// Applies three layers, each over the one before: defaults, saved registers, then options given on
// the command line. An option that was not given leaves the saved or default value in place.
Ht08Module::RegisterMap powerUpRegisters(const SimOptions &o,
                                         const Ht08Module::RegisterMap &fromState)
{
    Ht08Module::RegisterMap regs = Ht08Module::defaultRegisters();
    // Checked here as well as in the state readers, because the map may come from any caller; a
    // register that is not kept or holds an invalid value stays at its default.
    for (const auto &[reg, value] : fromState)
        if (Ht08Module::isKept(reg) && Ht08Module::keptValueValid(reg, value))
            regs[reg] = value;
    if (o.address)
        regs[Reg::Address] = *o.address;
    if (o.baud)
        regs[Reg::BaudCode] = *codeForBaud(*o.baud);
    // The enum value itself is written as the register code, for parity and for stop bits.
    // Renumbering either enum would change what the module reads at power-up.
    if (o.parity)
        regs[Reg::ParityCode] = quint16(*o.parity);
    if (o.stop)
        regs[Reg::StopCode] = quint16(*o.stop);
    return regs;
}

// Writes one line per register, for example "001E=1" for register 0x1E with value 1. parseState()
// reads this form back and skips the heading because it starts with '#'.
QByteArray formatState(const Ht08Module::RegisterMap &registers)
{
    QByteArray out = "# ht08-sim registers: address (hex) = value (decimal)\n";
    for (const auto &[reg, value] : registers)
        out += QByteArray::number(reg, 16).toUpper().rightJustified(4, '0') + '=' +
               QByteArray::number(value) + '\n';
    return out;
}

// Uses the same four-digit hexadecimal keys as formatState(), with the values as JSON numbers;
// parseStateJson() accepts no other type for them.
QByteArray formatStateJson(const Ht08Module::RegisterMap &registers)
{
    QJsonObject regs;
    for (const auto &[reg, value] : registers)
        regs.insert(QString::number(reg, 16).toUpper().rightJustified(4, u'0'), value);
    QJsonObject doc;
    doc.insert(QStringLiteral("registers"), regs);
    return QJsonDocument(doc).toJson();
}

// Text without a "registers" object yields an empty map and a single warning; inside the object,
// each bad entry is skipped on its own. Pass null for warnings to drop the messages.
Ht08Module::RegisterMap parseStateJson(const QByteArray &text, QStringList *warnings)
{
    Ht08Module::RegisterMap regs;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (!doc.isObject() || !doc.object().value(QStringLiteral("registers")).isObject()) {
        if (warnings)
            *warnings << QCoreApplication::translate("ht08-sim", "不是寄存器的 JSON, 已跳过");
        return regs;
    }
    const QJsonObject object = doc.object().value(QStringLiteral("registers")).toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool okReg = false;
        const uint reg = it.key().toUInt(&okReg, 16);
        // Anything but a number, a quoted "1" included, becomes -1 here and is then refused as
        // negative.
        const double value = it.value().toDouble(-1);
        // The range tests have to come before the casts to quint16: key 1001E would otherwise wrap
        // round to register 001E. The comparison with floor() refuses fractions such as 1.5.
        if (!okReg || reg > 0xFFFF || value < 0 || value > 0xFFFF || value != std::floor(value) ||
            !Ht08Module::isKept(quint16(reg)) ||
            !Ht08Module::keptValueValid(quint16(reg), quint16(value))) {
            if (warnings)
                *warnings
                    << QCoreApplication::translate("ht08-sim", "寄存器 %1 已跳过").arg(it.key());
            continue;
        }
        regs[quint16(reg)] = quint16(value);
    }
    return regs;
}

// Reads lines of the form register=value, hexadecimal on the left and decimal on the right. If a
// register appears twice, the later line wins.
Ht08Module::RegisterMap parseState(const QByteArray &text, QStringList *warnings)
{
    Ht08Module::RegisterMap regs;
    int lineNo = 0;
    for (const QByteArray &raw : text.split('\n')) {
        // Counted before blank lines and comments are skipped, so the number in a warning matches
        // the line in the file.
        ++lineNo;
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype eq = line.indexOf('=');
        bool okReg = false, okValue = false;
        // With no equals sign, or nothing in front of it, both flags stay false and the line is
        // refused below.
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

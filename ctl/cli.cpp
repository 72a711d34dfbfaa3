/*
 * Turns the words after the program name into the run of one command and one exit code. RunCtl
 * installs the stop signals, lets Run do the work, then corrects the status if stdout failed. Run
 * looks up the first word in kCommands, and the row it finds decides which options AddOptions
 * registers, how many positional arguments pass, whether ParseLine reads the line options and
 * which function receives the CommandContext. The same table feeds the help texts. A new command
 * therefore needs a row there, its options in AddOptions and, if it serves several stations, an
 * entry in TakesStationList.
 */
#include "cli.h"

#include "commands.h"
#include "diff.h"
#include "netport.h"
#include "rates.h"
#include "registers.h"
#include "rowfile.h"
#include "scan.h"
#include "stations.h"
#include "stopsignals.h"
#include "usersettings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <functional>

namespace {

struct Command
{
    // Matched as text by Find and again by the tests in AddOptions; Run, RunCtl and NeedsGui also
    // compare against "diff" or "report". Renaming a command here alone would drop its options or
    // its special exit codes.
    const char *name;
    // Also serves as the row's identity: CommandHelp, TakesStationList and Run compare this
    // pointer to recognise a command, so two rows must not share one function.
    int (*run)(CommandContext &);
    bool lineOptions; // takes --port and the line options
    int files;        // positional arguments it takes, at most
    // Printed without translation and read as UTF-8, because check's line contains the ± sign.
    const char *usage;
    const char *help; // scan's: %1 is its default rates, then its station trials' numbers
};

// The macro only marks the text for the translation tools; the lookup happens in Translated when
// help is printed. The whole string is the lookup key, so changing even a space or a line break
// detaches existing translations. The defaults named in it are plain text and have to be kept in
// step with LineOptions by hand.
const char kLineHelp[] = QT_TRANSLATE_NOOP("ht08ctl", R"(通讯选项:
  --port PORT      经端口映射 (HT08_PORTS 或设置文件的 "Ports") 的 COMn, 或设备路径,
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
)");

// MainHelp lists the commands in this order. Only scan's help is filled in with numbers, so a %1
// put into another row's help would be printed as it stands.
const Command kCommands[] = {
    {"ports", CmdPorts, false, 0, "ports",
     QT_TRANSLATE_NOOP("ht08ctl",
                       "列出端口映射中的每个端口: 设备、状态 (空闲、串口被占用、没有权限打开串口\n"
                       "……), 以及已知时适配器的描述和它在 /dev/serial/by-id 下的名字。\n")},
    {"scan", CmdScan, true, 0,
     "scan [--ports P,P] [--bauds R,R] [--parity P] [--addresses LIST] [--stop-bits 1,2] "
     "[--json]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "查找模块: 在每个端口、波特率、校验、停止位和站地址上读取站地址和 ID, 校验 CRC;\n"
         "先以 8N1 试每个波特率, 再试偶校验和奇校验。\n"
         "进度写到 stderr, 找到的每个模块写到 stdout。\n"
         "  --ports P,P       要试的端口 (默认: 端口映射中的每个端口)\n"
         "  --bauds R,R       波特率 (默认 %1)\n"
         "  --parity P        只试这一种校验 (默认依次试 none、even、odd)\n"
         "  --addresses LIST  站地址, 如 1-10,20 (默认 0: 广播, 模块在数据中应答它自己的\n"
         "                    站地址); 给出时, 在第一个有模块应答的线路上问完每个站,\n"
         "                    列出应答的每个模块\n"
         "  --stop-bits LIST  1、2 或 1,2 (默认 1,2)\n"
         "  --json            找到的模块以 JSON 数组输出\n"
         "站 0 有多个模块同时应答时, 说明这一点, 并在该线路上逐个查找站 %2-%3。\n"
         "查找各站时每站等待应答 (未给 --timeout 时): 模块的应答延迟 %4 ms, 加一个字符\n"
         "在该波特率下的传输时间和 USB 串口适配器的延迟 %5 ms (9600 时 %6 ms)。\n"
         "经原始 TCP 的端口只试一次: 波特率由串口服务器决定。\n"
         "--port 和 --address (一个端口、一个站) 可代替 --ports 和 --addresses;\n"
         "此处站 0 的 --timeout 默认 500 ms, --retries 默认 0。\n")},
    {"assign", CmdAssign, true, 0,
     "assign --port PORT --to LIST [--next-on FILE] [--count N] [--operator NAME] [--site SITE] "
     "[--tag TAG] [--records STORE]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "给新模块逐个设置站地址。先在 --to 的每个站上查找已有的模块 (同 scan --addresses),\n"
         "它们的站地址跳过。然后对每个新模块: 提示 “接上下一个新模块, 按 Enter”, 经站 0\n"
         "读取线上唯一的模块的 ID 和当前站地址 (有多个模块同时应答时不设置, 说明原因, 再\n"
         "提示一次), 在它自己的站地址 (不是广播) 上写入下一个空闲的站地址并读回, 重启模块\n"
         "(新站地址在重启后生效), 在新站地址上读取确认。每个模块在记录库中追加一条记录\n"
         " (命令 assign, 调试前和调试后的快照, 原站地址和新站地址)。\n"
         "每次只接上一个新模块: 站 0 只适用于线上只有一个模块时。通讯选项给出新模块的波特率\n"
         "和格式 (默认 9600 8N1, 出厂设置); 新模块的站地址不必知道。\n"
         "  --to LIST         要设置的站地址, 如 2-9 (1..247, 按顺序使用)\n"
         "  --next-on FILE    每个新模块从 FILE (如一个 FIFO) 读一行, 代替 stdin 上的 Enter;\n"
         "                    FIFO 的写入端关闭后也不结束\n"
         "  --count N         设置 N 个模块后结束 (默认: 直到 --to 用完或输入结束)\n"
         "  --operator NAME, --site, --tag, --records   同 apply\n"
         "输入结束 (Ctrl-D) 时结束; Ctrl-C 随时结束, 设置中途的模块的记录标为 partial。\n")},
    {"read", CmdRead, true, 0, "read --port PORT [--json]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "读取全部可解码的内容: 模块的设置、ID、温度和传感器输入类型, 以及每个通道的\n"
         "实时物理量、模拟量输入类型、使能、上下限、满量程校准和 AD 原始值 (表中按通道的\n"
         "模拟量输入类型换算)。\n"
         "  --json   输出 README 所述的 JSON, 而不是表格\n"
         "多个站地址时 JSON 为各站文档的数组 (按 --address 的顺序, 未应答的站不在其中),\n"
         "表格每站一段, 以 “-- 站 N --” 开头。\n")},
    {"snapshot", CmdSnapshot, true, 0, "snapshot --port PORT -o FILE",
     QT_TRANSLATE_NOOP("ht08ctl",
                       "把 read 的 JSON 连同时间 (UTC)、工具、端口和通讯参数写入文件。FILE 可含\n"
                       "{port}, 多个端口时必须含; 可含 {station} (站地址), 多个站地址时必须含;\n"
                       "- 表示写到 stdout。\n")},
    {"apply", CmdApply, true, 1,
     "apply FILE --port PORT [--dry-run] [--finish-pending] [--force-line] [--as-found FILE] "
     "[--as-left FILE] "
     "[--operator NAME] [--site SITE] [--tag TAG] [--records STORE]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "应用 FILE 中可写的键 (快照和调试前/调试后记录都可作为输入, 只读键被忽略)。先检查整个\n"
         "文件: 寄存器装不下的值报错并指出键名, 退出码 1, 不写入任何设置; 超出模块说明范围的值\n"
         "只给出注意。未改动的快照应用回去即“无需更改”, 不写任何帧。\n"
         "然后读取模块, 把调试前快照安全地存盘 (存不下则不写入模块), 只写不同之处, 每次写入都\n"
         "读回核实; 通讯参数 (站地址、波特率、停止位、校验) 最后写入, 随后重启模块、按新设置\n"
         "重新打开串口并读取确认。最后由读回结果保存调试后快照, 部分完成时也保存 (标为 "
         "partial)。\n"
         "线路中断时在第一次失败处停止, 并逐项说明: 已写入并核实 / 已写入, 未核实 / 未写入,\n"
         "模块上电后使用的站地址、波特率、校验、停止位, 以及能找到它的 ht08ctl scan 命令。\n"
         "每次应用都在记录库中追加一条记录; 记录库无法使用时不写入模块。\n"
         "  --dry-run          读取并显示将要更改的内容, 不写入, 也不保存文件\n"
         "  --finish-pending   模块寄存器中的通讯设置已写入但尚未生效 (上次应用在重启前中断)\n"
         "                     时, 重启模块并在新设置下确认; 不加时只给出提示\n"
         "  --force-line       经 Modbus TCP 网关时也写入波特率、校验和停止位 (网关的串口设置\n"
         "                     需在网关上修改; 不加时不写入任何设置)\n"
         "  --as-found FILE    调试前快照 (默认: FILE 旁的 名称.as-found-串口-时间.json)\n"
         "  --as-left FILE     调试后快照 (默认: FILE 旁的 名称.as-left-串口-时间.json)\n"
         "                     多个串口时文件名需含 {port}, 多个站地址时需含 {station}\n"
         "                     (默认的文件名此时另含站地址, 如 COM1-S5)\n"
         "  --operator NAME    记录中的操作员 (默认: 登录用户名)\n"
         "  --site SITE, --tag TAG   记录中模块所在的现场和位号\n"
         "  --records STORE    记录库: SQLite 文件, 或 postgresql://… 网址 (见 ht08ctl "
         "records)\n"
         "多个站地址时同一 FILE 应用到每个站, 每站一条记录; FILE 中的 module.station_address\n"
         "不写入, 每个模块保留自己的站地址。\n")},
    {"check", CmdCheck, true, 0,
     "check --port PORT --expect CHn=VALUE±TOL ... [--expect-file FILE] [--json] [-o FILE] "
     "[--operator NAME] [--site SITE] [--tag TAG] [--records STORE]",
     QT_TRANSLATE_NOOP(
         "ht08ctl", "回路检查: 读取各通道, 与期望值比较, 每个通道显示读数和 合格/不合格。\n"
                    "  --expect CHn=VALUE±TOL   期望值与允差 (也可写 +-), 可重复; 多个站地址时\n"
                    "                           用于每个站, Sm.CHn=VALUE±TOL 只用于站 m\n"
                    "  --expect-file FILE       每行一个 CHn=VALUE±TOL, # 之后为注释\n"
                    "  --json                   以 JSON 输出结果\n"
                    "  -o FILE                  把结果 (JSON) 保存到 FILE, 供 report --check 使用\n"
                    "                           (多个站地址时 FILE 须含 {station})\n"
                    "  --operator NAME, --site, --tag, --records   同 apply\n"
                    "有通道不合格时退出码为 5。每次检查都在记录库中追加一条记录。\n")},
    {"records", CmdRecords, false, 0,
     "records [--since T] [--until T] [--module-id N] [--station N] [--command C] [--result R] "
     "[--operator NAME] [--site SITE] [--tag TAG] [--csv|--json] [--records STORE]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "列出记录库中的记录 (每次 apply 和 check 一条, assign 每个模块一条): 时间、串口、\n"
         "站地址、读到的模块 ID、操作员、结果, 以及调试前和调试后的快照 (--csv、--json 中)。\n"
         "记录边读边输出, 记录库再大也不占更多内存。给出的条件同时满足的记录才列出:\n"
         "  --since T         T 及之后的记录, T 为 ISO 8601 (2026-12-31 或\n"
         "                    2026-12-31T08:00:00Z; 不带时区为本地时间)\n"
         "  --until T         T 之前的记录\n"
         "  --module-id N     读到的模块 ID 为 N 的记录\n"
         "  --station N       站地址为 N 的记录\n"
         "  --command C       apply、check 或 assign 的记录\n"
         "  --result R        结果为 R 的记录 (complete, partial, unchanged, refused, unsaved,\n"
         "                    unread, pass, fail; in_progress 为中断的 apply)\n"
         "  --operator NAME   操作员为 NAME 的记录\n"
         "  --site SITE       现场为 SITE 的记录\n"
         "  --tag TAG         位号为 TAG 的记录\n"
         "  --csv | --json    机器可读的输出\n"
         "  --records STORE   记录库: SQLite 文件路径, 或\n"
         "                    postgresql://用户:密码@主机:端口/数据库 (unix 套接字:\n"
         "                    postgresql://用户@/数据库?host=/run/postgresql)。\n"
         "                    默认: 设置文件 [ht08ctl] 节的 Records, 否则\n"
         "                    ~/.local/share/ht08ctl/records.sqlite\n")},
    {"diff", CmdDiff, false, 2, "diff AS-FOUND AS-LEFT [--all]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "逐键比较两个快照: 设置和 ID; 加 --all 时也比较每个读数和通讯参数。\n"
         "退出码同 diff(1): 0 两个文件一致, 1 有差异, 2 出错 (不是快照的文件、错误的选项)。\n")},
    {"log", CmdLog, true, 0,
     "log --port PORT [--interval S] [--count N] [--csv FILE] [--reconnect S]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "以 CSV (表头 time,CH1,...,CH8) 记录八个通道的值和 UTC 时间戳, 写到 stdout 或\n"
         "FILE (多个端口时用 {port})。多个站地址时一个文件中每站八列 (表头\n"
         "time,S1.CH1,...,S1.CH8,S2.CH1,...)。未收到的应答为空单元格, 并在 stderr 上写一行;\n"
         "\"error\" 表示模块的错误码。Ctrl-C 结束记录, 文件保持完整。\n"
         "端口断开 (适配器拔出、串口服务器重启) 时在 stderr 上说明原因, 记录照常按间隔\n"
         "写入空单元格的行, 并定时重新打开端口; 打开后写 “串口已重新连接” 并继续记录到\n"
         "同一文件。\n"
         "  --interval S    两行之间的秒数 (默认 1)\n"
         "  --count N       记录的行数 (1 或更多), 然后停止 (默认: 直到 Ctrl-C); 一个读数\n"
         "                  也没有收到时退出码为 3\n"
         "  --reconnect S   端口断开后每隔几秒重新尝试打开 (默认 5); 0: 断开即停止,\n"
         "                  退出码 2\n")},
    {"report", CmdReport, false, 2,
     "report AS-FOUND AS-LEFT -o FILE.pdf [--check FILE] [--site S] [--tag T] [--operator NAME] "
     "[--note TEXT]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "由两个快照生成供客户签字的调试报告 (A4 PDF): 现场、位号、调试人员、备注, 模块 ID\n"
         " (调试前与调试后), 线路, 调试前后的设置与各通道, 差异, 回路检查结果, 签字栏;\n"
         "每页重复表头并标 “第 n 页 / 共 m 页”。两个文件来自不同的站地址或串口时给出提示。\n"
         "  --check FILE     ht08ctl check -o 保存的检查结果\n"
         "  --site S         现场\n"
         "  --tag T          位号\n"
         "  --operator NAME  调试人员\n"
         "  --note TEXT      备注\n"
         "不是快照的文件: 退出码 1 并说明原因。\n")},
};

// Appended to the main help and to the help of each command, which is why diff's different meaning
// of 0, 1 and 2 is spelled out here too.
const char kExitHelp[] = QT_TRANSLATE_NOOP(
    "ht08ctl", "退出码: 0 完成, 1 用法或输入错误, 2 端口或线路错误, 3 模块无应答或拒绝,\n"
               "4 回读与写入的值不符, 5 回路检查有通道不合格, 6 输出文件或记录库无法写入\n"
               "(diff 除外: 0 相同, 1 不同, 2 出错)。\n");

// The four codes follow the order of the signals named: 128 + 2 for SIGINT, 128 + 15 for SIGTERM,
// 128 + 1 for SIGHUP and 128 + 13 for SIGPIPE.
const char kSignalHelp[] = QT_TRANSLATE_NOOP(
    "ht08ctl",
    "SIGINT (Ctrl-C)、SIGTERM、SIGHUP 或 SIGPIPE 使命令在当前一步后停止: 端口恢复打开时\n"
    "的设置并释放, 锁文件删除, 输出文件要么完整要么不留下; 退出码 130、143、129、141\n"
    "(128 + 信号编号)。\n");

// Looks the text up under the context "ht08ctl", which must equal the one given to
// QT_TRANSLATE_NOOP or nothing is found. Without a translation Qt returns the source text, so the
// Chinese wording is the fallback.
QString Translated(const char *text)
{
    return QCoreApplication::translate("ht08ctl", text);
}

// Exact, case-sensitive search; no abbreviations are accepted. The pointer leads into the static
// table, so it stays valid for the whole run and is not to be freed. An unknown name gives
// nullptr, which the caller has to test.
const Command *Find(const QString &name)
{
    for (const Command &c : kCommands)
        if (name == QLatin1String(c.name))
            return &c;
    return nullptr;
}

QString MainHelp()
{
    QString h =
        QCoreApplication::translate("ht08ctl", "用法: ht08ctl COMMAND [选项]\n\n"
                                               "在命令行上经 Modbus RTU 调试 HT08 模块。\n\n"
                                               "命令:\n");
    // Shows the usage lines only; the long help of a command is left to CommandHelp.
    for (const Command &c : kCommands)
        h += QStringLiteral("  %1\n").arg(QString::fromUtf8(c.usage));
    h += QCoreApplication::translate(
        "ht08ctl", "\n`ht08ctl COMMAND --help` 说明一个命令。--version 显示版本。\n\n");
    return h + Translated(kLineHelp) + u'\n' + Translated(kExitHelp) + Translated(kSignalHelp);
}

// Puts together usage, the command's own text, the line options if the command takes them, and the
// exit code and signal notes. Called from Run before any positional argument or line option is
// checked.
QString CommandHelp(const Command &c)
{
    QString help = Translated(c.help);
    // Each arg() call replaces the lowest-numbered marker still present, so the order of the calls
    // must match %1 to %6 in the text: rates, first and last station, turnaround, adapter latency,
    // and the probe timeout at the default line. A translation that leaves out a marker would
    // shift the later values.
    if (c.run == CmdScan)
        help = help.arg(RateListText(CtlScanRates()))
                   .arg(kFirstStationAddress)
                   .arg(kLastStationAddress)
                   .arg(kTurnaroundAllowanceMs)
                   .arg(kReadLatencyMs)
                   .arg(StationProbeTimeoutMs(LineParams{}));
    // The two-argument arg() fills both markers in a single pass, so a percent sign inside the
    // usage or the help is not mistaken for a marker.
    QString h = QCoreApplication::translate("ht08ctl", "用法: ht08ctl %1\n\n%2")
                    .arg(QString::fromUtf8(c.usage), help);
    if (c.lineOptions)
        h += u'\n' + Translated(kLineHelp);
    return h + u'\n' + Translated(kExitHelp) + Translated(kSignalHelp);
}

// Registers only what this command understands, so an option of another command fails in parse()
// as unknown instead of being silently ignored. Descriptions stay empty because the help comes
// from the table, not from Qt.
void AddOptions(QCommandLineParser &p, const Command &c)
{
    // Added as an ordinary option rather than through Qt's addHelpOption(), because Run prints its
    // own help text when it finds it set.
    p.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    if (c.lineOptions) {
        // The non-empty value name is what tells Qt that an option expects a value; the text
        // "value" itself is not shown. The same holds for the value helper below, while flag
        // leaves the name out and so makes a plain switch.
        for (const char *name :
             {"port", "baud", "parity", "stop", "address", "timeout", "retries", "connect-timeout"})
            p.addOption({QLatin1String(name), QString(), QStringLiteral("value")});
        p.addOption({QStringLiteral("v"), QString()});
        p.addOption({QStringLiteral("allow-in-use"), QString()});
    }
    const QString name = QLatin1String(c.name);
    auto value = [&](const char *o) {
        p.addOption({QLatin1String(o), QString(), QStringLiteral("value")});
    };
    auto flag = [&](const char *o) { p.addOption({QLatin1String(o), QString()}); };
    if (name == u"read" || name == u"scan" || name == u"check" || name == u"records")
        flag("json");
    if (name == u"snapshot" || name == u"report" || name == u"check")
        value("o");
    if (name == u"apply") {
        flag("dry-run");
        flag("finish-pending");
        flag("force-line");
        value("as-found");
        value("as-left");
    }
    if (name == u"apply" || name == u"check" || name == u"records" || name == u"assign")
        value("records");
    // For records this option and --site and --tag narrow the listing; for the other commands they
    // are details to be stored or printed.
    if (name == u"apply" || name == u"check" || name == u"report" || name == u"records" ||
        name == u"assign")
        value("operator");
    if (name == u"check") {
        value("expect");
        value("expect-file");
    }
    if (name == u"records") {
        // The station filter has a name of its own because records has no line options and
        // therefore no --address.
        for (const char *filter : {"since", "until", "module-id", "station", "command", "result"})
            value(filter);
        flag("csv");
    }
    if (name == u"report") {
        value("check");
        value("note");
    }
    if (name == u"assign") {
        value("to");
        value("next-on");
        value("count");
    }
    if (name == u"apply" || name == u"check" || name == u"records" || name == u"report" ||
        name == u"assign") {
        value("site");
        value("tag");
    }
    if (name == u"diff")
        flag("all");
    if (name == u"scan") {
        value("ports");
        value("bauds");
        // With a default given, p.value() returns "0" when the option is absent while p.isSet()
        // stays false, so scan can still tell an explicit --addresses from none. --stop-bits below
        // works the same way with "1,2".
        p.addOption(
            {QStringLiteral("addresses"), QString(), QStringLiteral("value"), QStringLiteral("0")});
        p.addOption({QStringLiteral("stop-bits"), QString(), QStringLiteral("value"),
                     QStringLiteral("1,2")});
    }
    if (name == u"log") {
        value("interval");
        value("count");
        value("csv");
        value("reconnect");
    }
}

// Both limits are included. Text that is not a whole number, is empty or does not fit an int
// clears ok and is refused like a value out of range: with limits 1 and 2, "3", "x" and "" all end
// in the message. If the option was repeated, Qt's value() returns the last one. Call it after
// isSet(), since an absent option would read as empty and be reported as bad.
std::optional<int> IntOption(const QCommandLineParser &p, const char *name, int min, int max,
                             Console &console)
{
    bool ok = false;
    const int v = p.value(QLatin1String(name)).toInt(&ok);
    if (!ok || v < min || v > max) {
        console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl: --%1 %2: 应为 %3..%4 之间的整数")
                .arg(QLatin1String(name), p.value(QLatin1String(name)))
                .arg(min)
                .arg(max));
        return std::nullopt;
    }
    return v;
}

// The commands that serve a list of stations on each port.
bool TakesStationList(const Command &c)
{
    // Decides how ParseLine reads --address. scan and assign take line options too but are left
    // out, so for them "1-3" is an error, not three stations.
    for (const auto run : {CmdRead, CmdSnapshot, CmdApply, CmdCheck, CmdLog})
        if (c.run == run)
            return true;
    return false;
}

// The line options from the command line; none after reporting a bad one.
std::optional<LineOptions> ParseLine(const QCommandLineParser &p, Console &console,
                                     bool stationList)
{
    // Starts from the defaults of LineOptions and overwrites a line or station field only when its
    // option was given. The first bad value is reported and ends the parsing.
    LineOptions o;
    // values() keeps every repeated --port in the order given. An empty list is not an error here;
    // a command that needs a port has to notice that itself.
    o.ports = p.values(QStringLiteral("port"));
    o.verbose = p.isSet(QStringLiteral("v"));
    o.allowInUse = p.isSet(QStringLiteral("allow-in-use"));
    if (p.isSet(QStringLiteral("connect-timeout"))) {
        const auto v = IntOption(p, "connect-timeout", 1, 600'000, console);
        if (!v)
            return std::nullopt;
        // Stored in the library as a process-wide default, not in the returned options. It has to
        // be set before the command opens its port, which holds because parsing precedes cmd->run.
        NetSerialLibrary::setDefaultConnectTimeoutMs(*v);
    }
    if (p.isSet(QStringLiteral("baud"))) {
        const auto v = IntOption(p, "baud", 1, 4'000'000, console);
        if (!v)
            return std::nullopt;
        o.line.baud = *v;
    }
    if (p.isSet(QStringLiteral("parity"))) {
        // Lower-cased first, so "Even" and "EVEN" are accepted; short forms such as "e" are not.
        const QString v = p.value(QStringLiteral("parity")).toLower();
        if (v == u"none")
            o.line.parity = LineParity::None;
        else if (v == u"even")
            o.line.parity = LineParity::Even;
        else if (v == u"odd")
            o.line.parity = LineParity::Odd;
        else {
            console.err(
                QCoreApplication::translate("ht08ctl", "ht08ctl: --parity 应为 none、even 或 odd"));
            return std::nullopt;
        }
    }
    if (p.isSet(QStringLiteral("stop"))) {
        const auto v = IntOption(p, "stop", 1, 2, console);
        if (!v)
            return std::nullopt;
        o.line.stopBits = *v;
    }
    // Must be tested before the plain --address branch, which would otherwise reject a list like
    // "1-3,5" as not being a number.
    if (p.isSet(QStringLiteral("address")) && stationList) {
        QString error;
        const auto list = ParseStationList(p.value(QStringLiteral("address")), &error);
        if (!list) {
            console.err(QStringLiteral("ht08ctl: ") + error);
            return std::nullopt;
        }
        o.stations = *list;
        // Keeps the single address in agreement with the list by taking its first station; first()
        // requires the list to hold at least one entry.
        o.address = list->first();
    } else if (p.isSet(QStringLiteral("address"))) {
        // The range starts at the broadcast address here, so a single-station command such as scan
        // may be given 0.
        const auto v = IntOption(p, "address", kBroadcastStation, kLastStationAddress, console);
        if (!v)
            return std::nullopt;
        o.address = *v;
        // A list of one, so code that walks the stations and code that reads address see the same
        // station.
        o.stations = {*v};
    }
    if (p.isSet(QStringLiteral("timeout"))) {
        const auto v = IntOption(p, "timeout", 1, 60'000, console);
        if (!v)
            return std::nullopt;
        o.timeoutMs = *v;
    }
    if (p.isSet(QStringLiteral("retries"))) {
        // Zero is allowed and means that a request is sent once, with no repeat.
        const auto v = IntOption(p, "retries", 0, 100, console);
        if (!v)
            return std::nullopt;
        o.retries = *v;
    }
    return o;
}

} // namespace

// Looks at the first word only, so "report --help" counts as needing the GUI although no PDF is
// drawn.
bool NeedsGui(const QStringList &args)
{
    return !args.isEmpty() && args.first() == u"report";
}

namespace {
// Carries out one command line and returns its exit code. The order matters: general help and
// version first, then the command lookup, option parsing, the command's --help, surplus arguments,
// line options, and only then the settings file and the command itself. Usage errors thus end the
// run before the command does anything.
int Run(Console &console, const QStringList &args)
{
    if (args.isEmpty()) {
        // Help shown because nothing was asked for goes to stderr with a usage error; help that
        // was asked for goes to stdout with success.
        console.err(MainHelp());
        return ExitCode::Usage;
    }
    const QString first = args.first();
    if (first == u"-h" || first == u"--help" || first == u"help") {
        console.out(MainHelp());
        return ExitCode::Done;
    }
    if (first == u"--version" || first == u"-V") {
        console.out(ToolName() + u'\n');
        return ExitCode::Done;
    }
    const Command *cmd = Find(first);
    if (!cmd) {
        console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl: 未知命令 %1, 见 ht08ctl --help")
                .arg(first));
        return ExitCode::Usage;
    }
    QCommandLineParser p;
    // Lets a single dash introduce a whole word, so "-json" is read as --json and not as the
    // separate letters j, s, o and n.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddOptions(p, *cmd);
    QStringList argv = args;
    // parse() skips the first entry as the program name. The command's name sits there, so the
    // slot is overwritten in a copy; args itself stays unchanged for RunCtl, which reads the
    // command from it afterwards.
    argv[0] = QStringLiteral("ht08ctl");
    if (!p.parse(argv)) {
        // Qt's own text would not follow the programs' language.
        const QStringList unknown = p.unknownOptionNames();
        // An option at the end of the line with its value missing is itself the last word, so
        // "read --port" names --port in the message.
        const QString why =
            unknown.isEmpty()
                ? QCoreApplication::translate("ht08ctl", "选项 %1 缺少值").arg(argv.last())
                : QCoreApplication::translate("ht08ctl", "未知选项 %1").arg(unknown.first());
        console.err(QCoreApplication::translate("ht08ctl", "ht08ctl %1: %2").arg(first, why));
        // diff keeps diff(1)'s codes: 1 means the files differ, 2 trouble.
        return first == u"diff" ? DiffExit::Trouble : ExitCode::Usage;
    }
    // Tested before the arguments and line options are checked, so --help works even when those
    // are incomplete or wrong.
    if (p.isSet(QStringLiteral("help"))) {
        console.out(CommandHelp(*cmd));
        return ExitCode::Done;
    }
    // mid() drops the arguments the command may take; what remains is surplus. For diff, with
    // files = 2, "a b c" leaves "c", and "a" alone leaves nothing. Too few arguments therefore
    // pass here and are the command's own concern.
    if (const QStringList rest = p.positionalArguments().mid(cmd->files); !rest.isEmpty()) {
        console.err(QCoreApplication::translate("ht08ctl", "ht08ctl %1: 多余的参数 %2 (用法: "
                                                           "ht08ctl %3)")
                        .arg(first, rest.join(u' '), QString::fromUtf8(cmd->usage)));
        return first == u"diff" ? DiffExit::Trouble : ExitCode::Usage;
    }
    // A command without line options gets a default LineOptions, so the dereference below is valid
    // for both kinds. The failure return that follows can use the general usage code, since diff
    // takes no line options and cannot get there.
    const auto line = cmd->lineOptions ? ParseLine(p, console, TakesStationList(*cmd))
                                       : std::optional<LineOptions>(LineOptions{});
    if (!line)
        return ExitCode::Usage;
    // The port map and the record store may come from the settings file: a file that could
    // not be read is told once, as the window tells it, before anything is taken from it.
    if (cmd->lineOptions || cmd->run == CmdPorts || cmd->run == CmdRecords) {
        // Told here, on stderr, in place of the settings log's own line (QT_LOGGING_RULES can
        // still turn that on).
        QLoggingCategory::setFilterRules(QStringLiteral("ht08.settings.warning=false"));
        // Told but not fatal: the command still runs after the message.
        const QString problem = SettingsProblemOnce(*userSettings());
        if (!problem.isEmpty())
            console.err(QStringLiteral("ht08ctl: ") + problem);
    }
    PortResolver ports;
    // The context refers to console, p and ports instead of copying them, so it must not be used
    // after Run returns.
    CommandContext ctx{console, p, *line, p.positionalArguments(), ports};
    const int status = cmd->run(ctx);
    // A stop signal outranks whatever the command returned: after SIGINT the result is 130 even if
    // the command ended with 0. sigabbrev_np gives the name without its prefix, such as "INT",
    // which is why the message supplies "SIG".
    if (const int signal = StopSignal()) {
        console.err(QCoreApplication::translate("ht08ctl", "ht08ctl: 收到 SIG%1, 已停止")
                        .arg(QLatin1String(sigabbrev_np(signal))));
        return StopSignalExitStatus(signal);
    }
    return status;
}
} // namespace

int RunCtl(const QStringList &args)
{
    // Before any port is opened: from here every way out gives the ports back.
    InstallStopSignals();
    // Lives here and not in Run so that an error on stdout can still be asked for after the
    // command has finished writing.
    Console console;
    const int status = Run(console, args);
    // A script reads stdout: output lost to a full disk or a closed pipe is no success. diff's
    // 0 and 1 both say "all was written" (diff(1)'s codes). A stop signal (SIGPIPE from a
    // reader that went away) has already been told, with its own status.
    const int error = console.outError();
    if (!error || StopSignal())
        return status;
    // value(0) gives an empty string for an empty argument list, where first() would not be
    // allowed.
    console.err(QCoreApplication::translate("ht08ctl", "ht08ctl %1: 输出未能写到 stdout: %2")
                    .arg(args.value(0), FileErrorText(error)));
    // Either of diff's regular results becomes Trouble, because a comparison whose output was lost
    // must not look like a finished one; a status that already reports trouble is kept.
    if (args.value(0) == u"diff")
        return status == DiffExit::Same || status == DiffExit::Different ? DiffExit::Trouble
                                                                         : status;
    // Only success is replaced by the code for unwritable output. An earlier failure, such as 3
    // for a module that did not answer, keeps its own code so the first cause is not hidden.
    return status == ExitCode::Done ? ExitCode::Record : status;
}

#include "cli.h"

#include "commands.h"
#include "rates.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <functional>

namespace {

constexpr int kDiffTroubleExit = 2;

struct Command
{
    const char *name;
    int (*run)(CommandContext &);
    bool lineOptions; // takes --port and the line options
    const char *usage;
    const char *help; // scan's: %1 is its default rates
};

const char kLineHelp[] = R"(Line options:
  --port PORT      COMn through the port map (HT08_PORTS, or the settings' "Ports"), or a
                   device path; several --port for read, snapshot, apply and log serve each
                   port at once on its own line
  --baud RATE      PC-side rate (default 9600)
  --parity P       none, even or odd (default none)
  --stop N         1 or 2 stop bits (default 1)
  --address N      station address 0..247 (default 1; 0 is the broadcast the module answers)
  --timeout MS     wait for a reply's first byte (default 200)
  --retries N      tries again after a time-out or a bad reply (default 2)
  -v               every frame on stderr in hex, with time stamps
)";

const Command kCommands[] = {
    {"ports", CmdPorts, false, "ports",
     "Every port of the port map with its device, state (空闲, 串口被占用, 没有权限打开串口 ...) "
     "and,\n"
     "where known, the adapter's description and its /dev/serial/by-id name.\n"},
    {"scan", CmdScan, true,
     "scan [--ports P,P] [--bauds R,R] [--addresses LIST] [--stop-bits 1,2] [--json]",
     "Finds modules: reads the station address and ID at every port, rate, stop bits and\n"
     "address; CRC-checked. Progress on stderr, each module found on stdout.\n"
     "  --ports P,P       ports to try (default: every port of the map)\n"
     "  --bauds R,R       rates (default %1)\n"
     "  --addresses LIST  stations such as 1-10,20 (default 0: the broadcast, which a module\n"
     "                    answers with its own address in the data)\n"
     "  --stop-bits LIST  1, 2 or 1,2 (default 1,2)\n"
     "  --json            the modules found as a JSON array\n"
     "--port and --address (one port, one station) may stand in for --ports and --addresses;\n"
     "--timeout defaults to 100 ms and --retries to 0 here.\n"},
    {"read", CmdRead, true, "read --port PORT [--json]",
     "Reads everything decoded: the module's settings, ID, temperature and sensor type, and\n"
     "each channel's value, analog type, enable, limits, calibration and raw AD counts (the\n"
     "table shows them converted by the channel's analog type).\n"
     "  --json   the JSON of the README instead of the table\n"},
    {"snapshot", CmdSnapshot, true, "snapshot --port PORT -o FILE",
     "Writes the JSON of read with time (UTC), tool, port and line settings. FILE may hold\n"
     "{port}, needed with several ports; - writes to stdout.\n"},
    {"apply", CmdApply, true,
     "apply FILE --port PORT [--dry-run] [--as-found FILE] [--as-left FILE] [--operator NAME] "
     "[--records STORE]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "应用 FILE 中可写的键（快照和调试前/调试后记录都可作为输入，只读键被忽略）。先检查整个\n"
         "文件：寄存器装不下的值报错并指出键名，退出码 1，不写入任何设置；超出模块说明范围的值\n"
         "只给出注意。未改动的快照应用回去即“nothing to change”，不写任何帧。\n"
         "然后读取模块，把调试前快照安全地存盘（存不下则不写入模块），只写不同之处，每次写入都\n"
         "读回核实；通信设置（站地址、波特率、停止位、校验）最后写入，随后重启模块、按新设置\n"
         "重新打开串口并读取确认。最后由读回结果保存调试后快照，部分完成时也保存（标为 "
         "partial）。\n"
         "线路中断时在第一次失败处停止，并逐项说明：已写入并核实 / 已写入，未核实 / 未写入，\n"
         "模块上电后使用的站地址、波特率、校验、停止位，以及能找到它的 ht08ctl scan 命令。\n"
         "每次应用都在记录库中追加一条记录；记录库无法使用时不写入模块。\n"
         "  --dry-run          读取并显示将要更改的内容，不写入，也不保存文件\n"
         "  --as-found FILE    调试前快照（默认: FILE 旁的 名称.as-found-串口-时间.json）\n"
         "  --as-left FILE     调试后快照（默认: FILE 旁的 名称.as-left-串口-时间.json）\n"
         "                     多个串口时文件名需含 {port}\n"
         "  --operator NAME    记录中的操作员（默认: 登录用户名）\n"
         "  --records STORE    记录库: SQLite 文件，或 postgresql://… 网址（见 ht08ctl "
         "records）\n")},
    {"check", CmdCheck, true,
     "check --port PORT --expect CHn=VALUE±TOL ... [--expect-file FILE] [--json] [-o FILE] "
     "[--operator NAME] [--records STORE]",
     QT_TRANSLATE_NOOP(
         "ht08ctl", "回路检查：读取各通道，与期望值比较，每个通道显示读数和 合格/不合格。\n"
                    "  --expect CHn=VALUE±TOL   期望值与允差（也可写 +-），可重复\n"
                    "  --expect-file FILE       每行一个 CHn=VALUE±TOL，# 之后为注释\n"
                    "  --json                   以 JSON 输出结果\n"
                    "  -o FILE                  把结果 (JSON) 保存到 FILE，供 report --check 使用\n"
                    "  --operator NAME, --records STORE   同 apply\n"
                    "有通道不合格时退出码为 5。每次检查都在记录库中追加一条记录。\n")},
    {"records", CmdRecords, false, "records [--since T] [--csv|--json] [--records STORE]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "列出记录库中的记录（每次 apply 和 check 一条）：时间、串口、站地址、读到的模块 ID、\n"
         "操作员、结果，以及调试前和调试后的快照（--csv、--json 中）。\n"
         "  --since T         只列出 T 之后的记录，T 为 ISO 8601（2026-12-31 或\n"
         "                    2026-12-31T08:00:00Z；不带时区为本地时间）\n"
         "  --csv | --json    机器可读的输出\n"
         "  --records STORE   记录库: SQLite 文件路径，或\n"
         "                    postgresql://用户:密码@主机:端口/数据库（unix 套接字:\n"
         "                    postgresql://用户@/数据库?host=/run/postgresql）。\n"
         "                    默认: 设置文件 [ht08ctl] 节的 Records，否则\n"
         "                    ~/.local/share/ht08ctl/records.sqlite\n")},
    {"diff", CmdDiff, false, "diff AS-FOUND AS-LEFT [--all]",
     "Compares two snapshots key by key: settings and ID, or with --all every reading and\n"
     "the line too.\n"
     "Exit codes as diff(1): 0 the files agree, 1 they differ, 2 trouble (a file that is not a\n"
     "snapshot, a bad option).\n"},
    {"log", CmdLog, true, "log --port PORT [--interval S] [--count N] [--csv FILE]",
     "Logs the eight channel values with UTC time stamps as CSV (header time,CH1,...,CH8) on\n"
     "stdout or into FILE ({port} for several ports). A missed reply is an empty cell and a\n"
     "line on stderr; \"error\" is the module's error code. Ctrl-C ends it, the file complete.\n"
     "  --interval S   seconds between rows (default 1)\n"
     "  --count N      rows, then stop (default: until Ctrl-C)\n"},
    {"report", CmdReport, false,
     "report AS-FOUND AS-LEFT -o FILE.pdf [--check FILE] [--site S] [--tag T] [--operator NAME] "
     "[--note TEXT]",
     QT_TRANSLATE_NOOP(
         "ht08ctl",
         "由两个快照生成供客户签字的调试报告 (A4 PDF)：现场、位号、调试人员、备注，模块 ID\n"
         "（调试前与调试后），线路，调试前后的设置与各通道，差异，回路检查结果，签字栏；\n"
         "每页重复表头并标 “第 n 页 / 共 m 页”。两个文件来自不同的站地址或串口时给出提示。\n"
         "  --check FILE     ht08ctl check -o 保存的检查结果\n"
         "  --site S         现场\n"
         "  --tag T          位号\n"
         "  --operator NAME  调试人员\n"
         "  --note TEXT      备注\n"
         "不是快照的文件: 退出码 1 并说明原因。\n")},
};

const char kExitHelp[] = QT_TRANSLATE_NOOP(
    "ht08ctl", "退出码: 0 完成，1 用法或输入错误，2 串口或线路错误，3 模块无应答或拒绝，\n"
               "4 读回与写入不符，5 回路检查有通道不合格，6 输出文件或记录库无法写入\n"
               "（diff 除外: 0 相同，1 不同，2 出错）。\n");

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
        QStringLiteral("Usage: ht08ctl COMMAND [options]\n\n"
                       "Commissioning of HT08 modules over Modbus RTU from the command line.\n\n"
                       "Commands:\n");
    for (const Command &c : kCommands)
        h += QStringLiteral("  %1\n").arg(QString::fromUtf8(c.usage));
    h += QStringLiteral(
        "\n`ht08ctl COMMAND --help` describes a command. --version prints the version.\n\n");
    return h + QLatin1String(kLineHelp) + u'\n' + QCoreApplication::translate("ht08ctl", kExitHelp);
}

QString CommandHelp(const Command &c)
{
    QString help = QCoreApplication::translate("ht08ctl", c.help);
    if (c.run == CmdScan)
        help = help.arg(RateListText(CtlScanRates()));
    QString h = QStringLiteral("Usage: ht08ctl %1\n\n%2").arg(QString::fromUtf8(c.usage), help);
    if (c.lineOptions)
        h += u'\n' + QLatin1String(kLineHelp);
    return h + u'\n' + QCoreApplication::translate("ht08ctl", kExitHelp);
}

void AddOptions(QCommandLineParser &p, const Command &c)
{
    p.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    if (c.lineOptions) {
        for (const char *name : {"port", "baud", "parity", "stop", "address", "timeout", "retries"})
            p.addOption({QLatin1String(name), QString(), QStringLiteral("value")});
        p.addOption({QStringLiteral("v"), QString()});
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
        value("as-found");
        value("as-left");
    }
    if (name == u"apply" || name == u"check" || name == u"records")
        value("records");
    if (name == u"apply" || name == u"check" || name == u"report")
        value("operator");
    if (name == u"check") {
        value("expect");
        value("expect-file");
    }
    if (name == u"records") {
        value("since");
        flag("csv");
    }
    if (name == u"report") {
        value("check");
        value("site");
        value("tag");
        value("note");
    }
    if (name == u"diff")
        flag("all");
    if (name == u"scan") {
        value("ports");
        value("bauds");
        p.addOption(
            {QStringLiteral("addresses"), QString(), QStringLiteral("value"), QStringLiteral("0")});
        p.addOption({QStringLiteral("stop-bits"), QString(), QStringLiteral("value"),
                     QStringLiteral("1,2")});
    }
    if (name == u"log") {
        value("interval");
        value("count");
        value("csv");
    }
}

std::optional<int> IntOption(const QCommandLineParser &p, const char *name, int min, int max,
                             Console &console)
{
    bool ok = false;
    const int v = p.value(QLatin1String(name)).toInt(&ok);
    if (!ok || v < min || v > max) {
        console.err(QStringLiteral("ht08ctl: --%1 %2: wants a whole number %3..%4")
                        .arg(QLatin1String(name), p.value(QLatin1String(name)))
                        .arg(min)
                        .arg(max));
        return std::nullopt;
    }
    return v;
}

// The line options from the command line; none after reporting a bad one.
std::optional<LineOptions> ParseLine(const QCommandLineParser &p, Console &console)
{
    LineOptions o;
    o.ports = p.values(QStringLiteral("port"));
    o.verbose = p.isSet(QStringLiteral("v"));
    if (p.isSet(QStringLiteral("baud"))) {
        const auto v = IntOption(p, "baud", 1, 4'000'000, console);
        if (!v)
            return std::nullopt;
        o.line.baud = *v;
    }
    if (p.isSet(QStringLiteral("parity"))) {
        const QString v = p.value(QStringLiteral("parity")).toLower();
        if (v == u"none")
            o.line.parity = LineParity::None;
        else if (v == u"even")
            o.line.parity = LineParity::Even;
        else if (v == u"odd")
            o.line.parity = LineParity::Odd;
        else {
            console.err(QStringLiteral("ht08ctl: --parity wants none, even or odd"));
            return std::nullopt;
        }
    }
    if (p.isSet(QStringLiteral("stop"))) {
        const auto v = IntOption(p, "stop", 1, 2, console);
        if (!v)
            return std::nullopt;
        o.line.stopBits = *v;
    }
    if (p.isSet(QStringLiteral("address"))) {
        const auto v = IntOption(p, "address", 0, 247, console);
        if (!v)
            return std::nullopt;
        o.address = *v;
    }
    if (p.isSet(QStringLiteral("timeout"))) {
        const auto v = IntOption(p, "timeout", 1, 60'000, console);
        if (!v)
            return std::nullopt;
        o.timeoutMs = *v;
    }
    if (p.isSet(QStringLiteral("retries"))) {
        const auto v = IntOption(p, "retries", 0, 100, console);
        if (!v)
            return std::nullopt;
        o.retries = *v;
    }
    return o;
}

} // namespace

bool NeedsGui(const QStringList &args)
{
    return !args.isEmpty() && args.first() == u"report";
}

int RunCtl(const QStringList &args)
{
    Console console;
    if (args.isEmpty()) {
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
        console.err(QStringLiteral("ht08ctl: unknown command %1; see ht08ctl --help").arg(first));
        return ExitCode::Usage;
    }
    QCommandLineParser p;
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    AddOptions(p, *cmd);
    QStringList argv = args;
    argv[0] = QStringLiteral("ht08ctl");
    if (!p.parse(argv)) {
        console.err(QStringLiteral("ht08ctl %1: %2").arg(first, p.errorText()));
        // diff keeps diff(1)'s codes: 1 means the files differ, 2 trouble.
        return first == u"diff" ? kDiffTroubleExit : ExitCode::Usage;
    }
    if (p.isSet(QStringLiteral("help"))) {
        console.out(CommandHelp(*cmd));
        return ExitCode::Done;
    }
    const auto line =
        cmd->lineOptions ? ParseLine(p, console) : std::optional<LineOptions>(LineOptions{});
    if (!line)
        return ExitCode::Usage;
    PortResolver ports;
    CommandContext ctx{console, p, *line, p.positionalArguments(), ports};
    return cmd->run(ctx);
}

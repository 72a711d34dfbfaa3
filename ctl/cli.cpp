#include "cli.h"

#include "commands.h"
#include "rates.h"

#include <QCommandLineParser>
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
  --allow-in-use   open the port even when it is the system console or another program
                   uses it (a getty, a shell, cat); without it such a port is refused with
                   its reason, exit 2, and nothing is written to it. scan over the whole
                   map leaves such ports out all the same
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
    {"apply", CmdApply, true, "apply FILE --port PORT [--dry-run]",
     "Applies the writable keys of FILE (a snapshot is valid input; read-only keys are\n"
     "ignored). The whole file is checked first; any error names its key, exit 1, nothing\n"
     "written. Then an as-found snapshot is saved beside FILE, only what differs is written,\n"
     "each write is read back, and the communication settings (station address, baud, stop\n"
     "bits, parity) come last: the module is restarted, the port reopened at the new settings\n"
     "and the module confirmed by a read.\n"
     "  --dry-run   read and show what would change; write nothing\n"},
    {"diff", CmdDiff, false, "diff AS-FOUND AS-LEFT [--all]",
     "Compares two snapshots key by key: settings and ID, or with --all every reading and\n"
     "the line too.\n"},
    {"log", CmdLog, true, "log --port PORT [--interval S] [--count N] [--csv FILE]",
     "Logs the eight channel values with UTC time stamps as CSV (header time,CH1,...,CH8) on\n"
     "stdout or into FILE ({port} for several ports). A missed reply is an empty cell and a\n"
     "line on stderr; \"error\" is the module's error code. Ctrl-C ends it, the file complete.\n"
     "  --interval S   seconds between rows (default 1)\n"
     "  --count N      rows, then stop (default: until Ctrl-C)\n"},
    {"report", CmdReport, false, "report AS-FOUND AS-LEFT -o FILE.pdf",
     "A printable commissioning report from two snapshots: identity, settings before and\n"
     "after, channel readings, the differences, the date and a signature line.\n"},
};

const char kExitHelp[] =
    R"(Exit codes: 0 done, 1 usage or input error, 2 port or line error, 3 module silent or
refusing, 4 a read-back differs from what was written.
)";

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
        h += QStringLiteral("  %1\n").arg(QLatin1String(c.usage));
    h += QStringLiteral(
        "\n`ht08ctl COMMAND --help` describes a command. --version prints the version.\n\n");
    return h + QLatin1String(kLineHelp) + u'\n' + QLatin1String(kExitHelp);
}

QString CommandHelp(const Command &c)
{
    QString help = QString::fromUtf8(c.help);
    if (c.run == CmdScan)
        help = help.arg(RateListText(CtlScanRates()));
    QString h = QStringLiteral("Usage: ht08ctl %1\n\n%2").arg(QLatin1String(c.usage), help);
    if (c.lineOptions)
        h += u'\n' + QLatin1String(kLineHelp);
    return h + u'\n' + QLatin1String(kExitHelp);
}

void AddOptions(QCommandLineParser &p, const Command &c)
{
    p.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QString()});
    if (c.lineOptions) {
        for (const char *name : {"port", "baud", "parity", "stop", "address", "timeout", "retries"})
            p.addOption({QLatin1String(name), QString(), QStringLiteral("value")});
        p.addOption({QStringLiteral("v"), QString()});
        p.addOption({QStringLiteral("allow-in-use"), QString()});
    }
    const QString name = QLatin1String(c.name);
    auto value = [&](const char *o) {
        p.addOption({QLatin1String(o), QString(), QStringLiteral("value")});
    };
    auto flag = [&](const char *o) { p.addOption({QLatin1String(o), QString()}); };
    if (name == u"read" || name == u"scan")
        flag("json");
    if (name == u"snapshot" || name == u"report")
        value("o");
    if (name == u"apply")
        flag("dry-run");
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
    o.allowInUse = p.isSet(QStringLiteral("allow-in-use"));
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

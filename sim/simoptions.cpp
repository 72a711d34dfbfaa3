#include "simoptions.h"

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
                r.error = QStringLiteral("%1 needs %2").arg(name, QLatin1String(what));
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
            const auto v = needValue("answer or silent");
            if (!v)
                return r;
            if (*v == u"answer")
                o.answerBroadcasts = true;
            else if (*v == u"silent")
                o.answerBroadcasts = false;
            else
                return fail(QStringLiteral("--broadcast: %1 is not answer or silent").arg(*v));
        } else if (name == u"--address") {
            const auto v = needValue("a station address");
            if (!v)
                return r;
            const auto n = number(*v, 1, 247);
            if (!n)
                return fail(
                    QStringLiteral("--address: %1 is not a station address 1..247").arg(*v));
            o.address = quint16(*n);
        } else if (name == u"--baud") {
            const auto v = needValue("a rate");
            if (!v)
                return r;
            const auto n = number(*v, 1, 10'000'000);
            if (!n || !codeForBaud(quint32(*n)))
                return fail(QStringLiteral("--baud: %1 is not a module rate").arg(*v));
            o.baud = quint32(*n);
        } else if (name == u"--parity") {
            const auto v = needValue("N, O or E");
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
                return fail(QStringLiteral("--parity: %1 is not N, O or E").arg(*v));
        } else if (name == u"--stop") {
            const auto v = needValue("1, 1.5 or 2");
            if (!v)
                return r;
            if (*v == u"1")
                o.stop = StopBits::One;
            else if (*v == u"1.5")
                o.stop = StopBits::OneAndHalf;
            else if (*v == u"2")
                o.stop = StopBits::Two;
            else
                return fail(QStringLiteral("--stop: %1 is not 1, 1.5 or 2").arg(*v));
        } else if (name == u"--delay" || name == u"--split" || name == u"--bad-crc" ||
                   name == u"--seed") {
            const auto v = needValue("a number");
            if (!v)
                return r;
            const qint64 min = name == u"--bad-crc" ? 1 : 0;
            const qint64 max = name == u"--seed" ? 0xFFFFFFFFll : 600'000;
            const auto n = number(*v, min, max);
            if (!n)
                return fail(QStringLiteral("%1: %2 is out of range %3..%4")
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
            const auto v = needValue("a channel list");
            if (!v)
                return r;
            o.openLoop.fill(false);
            if (*v != u"none") {
                for (const QString &piece : v->split(u',')) {
                    const auto ch = number(piece.trimmed(), 1, kChannels);
                    if (!ch)
                        return fail(QStringLiteral(
                                        "--open: %1 is not a channel list such as 8 or 1,8 or none")
                                        .arg(*v));
                    o.openLoop[size_t(*ch - 1)] = true;
                }
            }
        } else if (name == u"--level") {
            const auto v = needValue("CHn=VALUE");
            if (!v)
                return r;
            const auto level = parseLevel(*v);
            if (!level)
                return fail(QStringLiteral("--level: %1 is not CHn=VALUE with n 1..8 and VALUE a "
                                           "number, open or over")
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
            const auto v = needValue("a path");
            if (!v)
                return r;
            if (v->isEmpty())
                return fail(QStringLiteral("%1 needs a path").arg(name));
            (name == u"--state" ? o.statePath : o.linkPath) = *v;
        } else {
            return fail(QStringLiteral("unknown option %1").arg(args[i]));
        }
    }
    return r;
}

QString simHelpText()
{
    return QStringLiteral(R"(Usage: ht08-sim [options]

Plays one HT08 module on a pseudo-terminal. The first line on stdout is the device path the
tool opens (for example /dev/pts/7); run the tool with HT08_PORTS="COM1=<that path>".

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
  --level CHn=X    hold channel n's input at X volts or milliamps of its type (no drift);
                   X may be "over" (beyond the type's upper end: ZAVBUS 7FFF, read by the tool
                   as over range, or as a short circuit for 4~20mA) or "open" (as --open).
                   A live-zero input below half its lower end reads as open, one more than
                   10% of its span above the upper end as over range. Repeat for more channels.
  --seed N         seed of the simulated inputs and the random identifier
  --state FILE     keep the registers in FILE: read at start (options given win), written after
                   every accepted write; without it nothing is written to disk

Line:
  The module answers only when the tool side's baud rate, 8 data bits and stop bits match
  its own, as read from the pseudo-terminal (non-standard rates included), and the side does
  not echo (raw mode); otherwise it stays silent, as a real module that sees only framing
  errors. The device starts raw at the pty's 38400 8N1 until the tool sets it. A pseudo-terminal
  carries no parity bits, so parity cannot be checked: it only lengthens the wire time.
  A request is what arrives between two silences of 3.5 characters (at least 2 ms), each byte
  taking its wire time; a byte glued to a request spoils it (no answer). Replies leave 3 ms
  after that silence and are paced at the module's rate (10 bits a byte, one more for
  parity, 1.5 or 2 stop bits). A reply byte reaches the tool intact only while the tool
  side's settings still match; sent while they differ it arrives as garbage.
  --link PATH      keep a symbolic link PATH to the device (removed on exit)

Faults:
  --delay MS       wait MS more before each reply
  --split MS       send each reply in two bursts MS apart
  --bad-crc N      spoil the CRC of every N-th reply
  --noise          put a few stray bytes on the line now and then, between frames
  --silent         receive (and log) everything, answer nothing

Other:
  -v, --verbose    log every frame received and sent, in hex, with time and direction, and
                   why a request was not answered, to stderr
  -h, --help       this text
      --version    the simulator's version

Module behaviour: functions 03 and 04 (reads of up to 125 contiguous defined registers) and 06;
an undefined register gives exception 02, another function exception 01, a refused value
exception 03; bad CRC or another station: no answer. Restart: write 0x55AA to 0025; the
echo is followed by 1 s of silence, then the stored settings apply. Reset: write 0xAA55 to
0109 within 2 s of power-up; echo, then 9600 8N1 address 1 at once; later: exception 03.
Baud codes 0 and 1 name no rate and are refused (exception 03).

SIGINT or SIGTERM end the simulator (exit status 0, link removed).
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
                *warnings << QStringLiteral("line %1 skipped: %2")
                                 .arg(lineNo)
                                 .arg(QString::fromUtf8(line));
            continue;
        }
        regs[quint16(reg)] = quint16(value);
    }
    return regs;
}

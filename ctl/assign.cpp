/*
 * Gives new modules their station addresses one at a time, each connected alone to the line.
 * CmdAssign settles the options, the input and the record store before it opens the port, then
 * scans the wanted addresses and keeps those that nothing answers at. For each line of input,
 * Assigner::assign finds the module through station 0, begins a record, writes the address,
 * restarts the module and looks for it at its new station. The outcome decides whether the loop
 * advances, offers the same address again or ends. The session's current address and the highest
 * exit code so far carry over from one module to the next.
 */
#include "commands.h"

#include "guards.h"
#include "monitortext.h"
#include "records.h"
#include "registers.h"
#include "scan.h"
#include "stopsignals.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kReadChunk = 256;

// Lines from stdin or a file given to --next-on: one for each next module. A FIFO is kept
// open for writing too, so that it never ends while its writer comes and goes.
class NextModuleInput
{
public:
    enum class Next { Go, End, Stopped };

    // An empty path keeps the defaults: standard input, not owned. On failure m_own stays false,
    // so the destructor does not try to close the -1 left in m_fd.
    bool open(const QString &path, QString *error)
    {
        if (path.isEmpty())
            return true;
        struct stat st = {};
        const QByteArray name = QFile::encodeName(path);
        // A stat() that fails counts as "no FIFO"; open() then meets the same path and supplies
        // the error text. On Linux, O_RDWR also lets the open return at once instead of waiting
        // for a writer.
        const bool fifo = ::stat(name.constData(), &st) == 0 && S_ISFIFO(st.st_mode);
        m_fd = ::open(name.constData(), (fifo ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (m_fd < 0) {
            *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
        m_own = true;
        return true;
    }
    ~NextModuleInput()
    {
        if (m_own)
            ::close(m_fd);
    }

    // Waits for a line; a stop signal ends the wait.
    Next wait()
    {
        // Buffered lines are used up, one for each call, before the descriptor is polled again. If
        // two newlines arrive in one read, this call and the next both return Go without another
        // wait.
        for (;;) {
            const qsizetype end = m_pending.indexOf('\n');
            if (end >= 0) {
                m_pending.remove(0, end + 1);
                return Next::Go;
            }
            // Text after the last newline still counts as a line. If the input ends in "ok"
            // without a newline, this call returns Go and empties the buffer, and the following
            // call returns End.
            if (m_ended)
                return std::exchange(m_pending, {}).isEmpty() ? Next::End : Next::Go;
            // The wait has no time limit, so the stop descriptor has to be in the set to wake it.
            // While there is no such descriptor, a count of 1 leaves the second entry out.
            pollfd fds[2] = {{m_fd, POLLIN, 0}, {StopSignalFd(), POLLIN, 0}};
            const int n = ::poll(fds, StopSignalFd() >= 0 ? 2 : 1, -1);
            // Tested before read(): poll() may have woken for the signal alone, and a read() with
            // no input there would block.
            if (StopSignal())
                return Next::Stopped;
            if (n < 0 && errno == EINTR)
                continue;
            char buf[kReadChunk];
            const ssize_t got = n > 0 ? ::read(m_fd, buf, sizeof buf) : -1;
            if (got < 0 && errno == EINTR)
                continue;
            // End of file, a read error and a poll() failure other than EINTR all end the input.
            // What arrived earlier stays in m_pending for the next turn of the loop.
            if (got <= 0)
                m_ended = true;
            else
                m_pending.append(buf, got);
        }
    }

private:
    int m_fd = STDIN_FILENO;
    bool m_own = false;
    bool m_ended = false;
    QByteArray m_pending;
};

// A module as station 0 or its own address shows it.
struct Identity
{
    int address = 0;
    int id = 0;
};

// One read covers both registers: the address is values[0], and the ID sits at its distance from
// kRegStationAddress, so kProbeRegisters must reach that far. An empty return goes with a result
// that is not ok, by which the callers tell a lost port from other failures.
std::optional<Identity> Identify(ModbusLink &link, int station, LinkResult *result)
{
    QList<std::uint16_t> values;
    *result = link.readRegisters(std::uint8_t(station), kFnReadHolding, kRegStationAddress,
                                 kProbeRegisters, values);
    if (!result->ok())
        return std::nullopt;
    return Identity{values[0], values[kRegRandomId - kRegStationAddress]};
}

class Assigner
{
public:
    Assigner(CommandContext &c, Session &s, RecordStore &store)
        : m_c(c), m_s(s), m_store(store), m_operator(OperatorName(c))
    {
    }

    // The addresses of the list that a module answers at (or where replies collide).
    QList<int> takenAddresses(const QList<int> &wanted);
    // One module, alone on the line: its new address, written, restarted and confirmed.
    // Failed: it may hold the address by now. Stop: the port or the record store is lost.
    enum class Outcome { Done, TryAgain, Failed, Stop };
    Outcome assign(int address);
    int exitCode() const { return m_exit; }

private:
    void say(const QString &line) { m_c.console.out(line + u'\n'); }
    void tell(const QString &line) { m_s.reporter().err(line); }
    // Keeps the highest code seen, so a later success does not hide an earlier failure.
    void fail(int code) { m_exit = qMax(m_exit, code); }
    // Reads every block at the session's station: the snapshot, or none (told).
    std::optional<QJsonObject> snapshot();
    bool beginRecord(Record &rec);
    void completeRecord(Record &rec, const QString &result, int exitCode);

    CommandContext &m_c;
    Session &m_s;
    RecordStore &m_store;
    QString m_operator;
    // Holds a value from a successful beginRecord() until completeRecord().
    std::optional<qint64> m_recordId;
    int m_exit = ExitCode::Done;
};

// The list can be incomplete after a stop request, so the caller must test for one before it
// treats the remaining addresses as free.
QList<int> Assigner::takenAddresses(const QList<int> &wanted)
{
    ModbusLink &link = m_s.link();
    const int timeoutMs = link.timeoutMs(), retries = link.retries();
    // A free address shows itself by silence, and each retry would add another timeout to it. The
    // link's own settings are put back at the end because the assignments use the same link.
    link.setRetries(0);
    // The port is already open, so the callback hands back the session's link whatever line
    // parameters it is given.
    PortScan scan(
        [&](const LineParams &, int *code) -> ModbusLink * {
            *code = SIO_OK;
            return &link;
        },
        timeoutMs);
    scan.everyStation = true;
    // A timeout chosen by the user stays in force for the scan; otherwise the station probe
    // timeout is used.
    if (!m_c.parser.isSet(QStringLiteral("timeout")))
        scan.stationTimeoutMs = StationProbeTimeoutMs;
    scan.stopRequested = [] { return StopRequested(); };
    QList<int> taken;
    scan.onResult = [&](const LineParams &, int a, const LinkResult &r) {
        if (r.collided) {
            taken << a;
            say(QCoreApplication::translate("ht08ctl", "站 %1: %2, 跳过")
                    .arg(a)
                    .arg(CollisionText(false)));
        }
    };
    // A late reply still proves that something sits at the address. Handing it out would put two
    // modules on one station.
    scan.onLate = [&](const LineParams &, int a) {
        tell(QCoreApplication::translate("ht08ctl", "站 %1 的应答来得太晚, 视为已被占用").arg(a));
        taken << a;
    };
    scan.run({m_s.info().line}, wanted);
    for (const PortScan::Found &f : scan.stations()) {
        taken << f.address;
        say(QCoreApplication::translate("ht08ctl", "站 %1 已有模块 (ID %2), 跳过")
                .arg(f.address)
                .arg(f.id ? QString::number(*f.id) : QStringLiteral("-")));
    }
    link.setTimeoutMs(timeoutMs);
    link.setRetries(retries);
    return taken;
}

std::optional<QJsonObject> Assigner::snapshot()
{
    const FullReading r = ReadEverything(m_s);
    if (r.exitCode) {
        fail(r.exitCode);
        return std::nullopt;
    }
    return SnapshotDocument(QDateTime::currentDateTimeUtc(), m_s.info(), r.document);
}

// Stores the record as in progress before the address is written, so an interrupted run leaves a
// trace of the attempt. Without an ID from the store, assign() stops before the write.
bool Assigner::beginRecord(Record &rec)
{
    QString why;
    rec.result = QLatin1String(kInProgressResult);
    m_recordId = m_store.begin(rec, &why);
    if (!m_recordId) {
        tell(QStringLiteral("ht08ctl assign: ") + why);
        fail(ExitCode::Record);
    }
    return m_recordId.has_value();
}

// A failure to store raises the exit code but leaves the outcome of assign() as it is. The ID is
// dropped either way, so the next module starts a record of its own.
void Assigner::completeRecord(Record &rec, const QString &result, int exitCode)
{
    rec.result = result;
    // Stored as the process ends: a stop signal's status, not the work's.
    rec.exitCode = StopSignal() ? StopSignalExitStatus(StopSignal()) : exitCode;
    QString why;
    if (m_recordId && !m_store.complete(*m_recordId, rec, &why)) {
        tell(QStringLiteral("ht08ctl assign: ") + why);
        fail(ExitCode::Record);
    }
    m_recordId.reset();
}

Assigner::Outcome Assigner::assign(int address)
{
    ModbusLink &link = m_s.link();
    LinkResult r;
    // Station 0 finds the module without knowing its address, which needs a single module on the
    // line. Nothing has been written at this point, so TryAgain can offer the same address once
    // the wiring is put right.
    const std::optional<Identity> found = Identify(link, kBroadcastStation, &r);
    if (!found) {
        if (r.status == LinkStatus::PortError) {
            tell(LinkFailureText(r));
            fail(ExitCode::Line);
            return Outcome::Stop;
        }
        tell(r.collided ? QCoreApplication::translate("ht08ctl", "%1; 未设置, 请只接上一个新模块")
                              .arg(CollisionText(true))
                        : QCoreApplication::translate("ht08ctl", "站 0 无应答: %1; 未设置")
                              .arg(LinkFailureText(r)));
        return Outcome::TryAgain;
    }
    const int from = found->address;
    say(QCoreApplication::translate("ht08ctl", "模块 ID %1 在站 %2").arg(found->id).arg(from));

    Record rec = NewRecord(m_c, QStringLiteral("assign"), m_s.target(), m_operator);
    rec.time = QDateTime::currentDateTimeUtc();
    rec.station = address;
    rec.moduleId = found->id;
    rec.details = QJsonObject{{QStringLiteral("from"), from}, {QStringLiteral("to"), address}};

    // Written at the module's own address, never as a broadcast: only it takes the write.
    m_s.setAddress(from);
    // Read before the write, as the old state cannot be had afterwards. If this fails, the module
    // is unchanged and its address is offered again, but snapshot() has already raised the exit
    // code.
    const std::optional<QJsonObject> asFound = snapshot();
    if (!asFound)
        return Outcome::TryAgain;
    rec.asFound = *asFound;
    if (!beginRecord(rec))
        return Outcome::Stop;
    // Counts as Done: the address is used up and the module is counted, without a write or a
    // restart.
    if (from == address) {
        say(QCoreApplication::translate("ht08ctl", "模块已在站 %1, 无需更改").arg(address));
        rec.asLeft = *asFound;
        completeRecord(rec, QStringLiteral("unchanged"), ExitCode::Done);
        return Outcome::Done;
    }

    // The common ending for failures once a record is begun. asLeft repeats the first snapshot
    // because there is no later one. A lost port gives Stop; anything else gives Failed, even
    // where the result passed in is ok, as when the address register reads back wrong.
    const auto failed = [&](const QString &why, const LinkResult &result) {
        const int code = result.status == LinkStatus::PortError ? ExitCode::Line : ExitCode::Module;
        say(QCoreApplication::translate("ht08ctl", "模块 ID %1: %2").arg(found->id).arg(why));
        fail(code);
        rec.asLeft = *asFound;
        completeRecord(rec, QStringLiteral("partial"), code);
        return code == ExitCode::Line ? Outcome::Stop : Outcome::Failed;
    };
    r = link.writeRegister(std::uint8_t(from), kRegStationAddress, std::uint16_t(address));
    if (!r.ok())
        return failed(
            QCoreApplication::translate("ht08ctl", "站地址未写入: %1").arg(LinkFailureText(r)), r);

    // The new address takes effect at the restart; a module still at its old one says so.
    LinkResult check;
    // Going from 1 to 5, there are three cases. An answer at station 1 with 5 in the register
    // means the address is stored and waits for the restart. Any other value there means the write
    // did not take. No answer skips the restart and goes on to look at station 5.
    const std::optional<Identity> before = Identify(link, from, &check);
    if (before && before->address != address)
        return failed(QCoreApplication::translate("ht08ctl", "站地址读回为 %1, 而不是 %2")
                          .arg(before->address)
                          .arg(address),
                      check);
    if (before) {
        r = link.writeRegister(std::uint8_t(from), kRegRestart, kRestartGuard);
        // A missing reply is let through, since the module may restart before it answers; the
        // search at the new station settles it. An exception is a refusal by the module, so
        // waiting would be pointless.
        if (r.status == LinkStatus::PortError || r.status == LinkStatus::Exception)
            return failed(
                QCoreApplication::translate("ht08ctl", "重启失败: %1").arg(LinkFailureText(r)), r);
    }

    m_s.setAddress(address);
    QElapsedTimer waited;
    waited.start();
    std::optional<Identity> after;
    // Runs at least once. The time is tested between attempts, so the last one can end after
    // kRestartWaitMs. A port error ends the loop early, since more attempts would not bring the
    // port back.
    do {
        after = Identify(link, address, &check);
    } while (!after && check.status != LinkStatus::PortError && !StopRequested() &&
             waited.elapsed() < kRestartWaitMs);
    if (!after)
        return failed(QCoreApplication::translate("ht08ctl", "在站 %1 无应答: %2")
                          .arg(address)
                          .arg(LinkFailureText(check)),
                      check);
    // The module draws a new random ID at its restart: its address register tells.
    if (after->address != address)
        return failed(QCoreApplication::translate("ht08ctl", "站 %1 应答, 站地址寄存器却为 %2")
                          .arg(address)
                          .arg(after->address),
                      check);
    const std::optional<QJsonObject> asLeft = snapshot();
    // The address is confirmed by now, so a failed last snapshot still ends in Done. The record
    // then falls back to the first snapshot and is marked partial.
    rec.asLeft = asLeft.value_or(*asFound);
    const QString result = asLeft ? QStringLiteral("complete") : QStringLiteral("partial");
    say(before ? QCoreApplication::translate("ht08ctl",
                                             "模块 ID %1: 站 %2 -> 站 %3, 已重启, 在站 %3 应答")
                     .arg(found->id)
                     .arg(from)
                     .arg(address)
               : QCoreApplication::translate("ht08ctl", "模块 ID %1: 站 %2 -> 站 %3, 在站 %3 应答")
                     .arg(found->id)
                     .arg(from)
                     .arg(address));
    completeRecord(rec, result, asLeft ? int(ExitCode::Done) : m_exit);
    return Outcome::Done;
}

} // namespace

int CmdAssign(CommandContext &c)
{
    const QCommandLineParser &p = c.parser;
    if (!p.isSet(QStringLiteral("to"))) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl assign: 需要 --to, 如 --to 2-9"));
        return ExitCode::Usage;
    }
    const auto wanted =
        NumberList(p.value(QStringLiteral("to")), kFirstStationAddress, kLastStationAddress);
    if (!wanted) {
        c.console.err(QCoreApplication::translate(
            "ht08ctl", "ht08ctl assign: --to 应为 1..247 的站地址 (列表和范围, 如 2-9,12)"));
        return ExitCode::Usage;
    }
    // -1 means no limit: the loop below then does not end on a count.
    int count = -1;
    if (p.isSet(QStringLiteral("count"))) {
        bool ok = false;
        count = p.value(QStringLiteral("count")).toInt(&ok);
        if (!ok || count < 1) {
            c.console.err(QCoreApplication::translate(
                "ht08ctl", "ht08ctl assign: --count 应为 1 或更大的整数"));
            return ExitCode::Usage;
        }
    }
    const auto targets = ResolveTargets(c);
    if (!targets)
        return ExitCode::Usage;
    if (targets->size() != 1) {
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl assign: 只能给一个 --port"));
        return ExitCode::Usage;
    }
    // Opened ahead of the store and the session, so a bad path ends the command before either is
    // opened.
    NextModuleInput input;
    QString error;
    if (!input.open(p.value(QStringLiteral("next-on")), &error)) {
        c.console.err(QStringLiteral("ht08ctl assign: ") + error);
        return ExitCode::Usage;
    }
    // The store is reached before any module: a record that cannot be kept stops it all.
    const std::unique_ptr<RecordStore> store = OpenRecordStore(c, &error);
    if (!store) {
        c.console.err(QStringLiteral("ht08ctl assign: ") + error);
        return ExitCode::Record;
    }

    const PortTarget &t = targets->first();
    Reporter rep(c.console, QString());
    Session s(c.ports.map(), t, c.line, rep);
    if (const int code = s.open())
        return code;
    Assigner a(c, s, *store);
    c.console.err(QCoreApplication::translate("ht08ctl", "查找 %1 中已被占用的站地址 (%2)")
                      .arg(p.value(QStringLiteral("to")), LineText(s.info().line)));
    const QList<int> taken = a.takenAddresses(*wanted);
    // A scan cut short says nothing about the addresses it did not reach, so none is handed out.
    if (StopRequested())
        return a.exitCode();
    // Keeps the order of the wanted list: 2, 3, 4, 5 with 3 taken leaves 2, 4, 5.
    QList<int> free;
    for (int address : *wanted)
        if (!taken.contains(address))
            free << address;

    int assigned = 0;
    qsizetype next = 0;
    while (count < 0 || assigned < count) {
        // Running out before any module was assigned gives at least the usage code. After a
        // success, the run ends normally with the code collected so far.
        if (next >= free.size()) {
            c.console.err(QCoreApplication::translate("ht08ctl",
                                                      "ht08ctl assign: --to 中已没有空闲的站地址"));
            if (assigned == 0)
                return qMax(a.exitCode(), int(ExitCode::Usage));
            break;
        }
        c.console.err(QCoreApplication::translate("ht08ctl", "下一个站地址: %1").arg(free[next]));
        c.console.err(QCoreApplication::translate("ht08ctl", "接上下一个新模块, 按 Enter"));
        const NextModuleInput::Next go = input.wait();
        if (go != NextModuleInput::Next::Go)
            break;
        switch (a.assign(free[next])) {
        case Assigner::Outcome::Done:
            ++assigned;
            ++next;
            break;
        // Advances without counting: with --count 2 and 2, 3, 4 free, a failure at 2 still leaves
        // 3 and 4 for two modules.
        case Assigner::Outcome::Failed:
            ++next; // the next module gets the next address

            break;
        case Assigner::Outcome::TryAgain:
            break;
        case Assigner::Outcome::Stop:
            return a.exitCode();
        }
        // The breaks above leave just the switch, so a stop request is tested here, before the
        // next prompt.
        if (StopRequested())
            break;
    }
    c.console.err(
        QCoreApplication::translate("ht08ctl", "ht08ctl assign: 已设置 %1 个模块").arg(assigned));
    return a.exitCode();
}

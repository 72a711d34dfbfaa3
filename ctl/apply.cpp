/*
 * Writes the values of a settings file to one or more modules, reads each written register back
 * and leaves a snapshot from before and one from after. CmdApply checks the file, the names and
 * the record store, then runs once per port and station through ApplySettings, which makes a fresh
 * Applier. Applier::run reads the module, keeps only the settings that differ, saves the as-found
 * snapshot, writes ordinary settings first and communication settings after them, and restarts the
 * module only when all of them read back right. The list m_steps carries the outcome of each write
 * to the restart, the messages and the as-left record. The exit code only ever rises during a run,
 * so the highest one met is returned.
 */
#include "commands.h"
#include "guards.h"
#include "lists.h"
#include "netaddress.h"
#include "rates.h"
#include "records.h"
#include "registers.h"
#include "requests.h"
#include "safefile.h"
#include "settings.h"
#include "stopsignals.h"
#include "strictjson.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>

namespace {

// Module stop-bit codes ("1.0", "1.5", "2.0"): a PC side hears all but the first at 2.
constexpr std::uint16_t kModuleStopOne = 0;

// What became of one setting.
enum class Outcome { NotWritten, Verified, Unverified, Refused, Mismatch };

struct OutcomeName
{
    Outcome outcome;
    const char *key;  // in the as-left record
    const char *text; // for people
};
// The key goes into the record untranslated and so reads the same in every language; the text is
// only marked here and is translated where run() prints it.
const OutcomeName kOutcomeNames[] = {
    {Outcome::Verified, "verified", QT_TRANSLATE_NOOP("ht08ctl", "已写入并核实")},
    {Outcome::Unverified, "unverified", QT_TRANSLATE_NOOP("ht08ctl", "已写入，未核实")},
    {Outcome::NotWritten, "not_written", QT_TRANSLATE_NOOP("ht08ctl", "未写入")},
    {Outcome::Refused, "refused", QT_TRANSLATE_NOOP("ht08ctl", "模块拒绝，未写入")},
    {Outcome::Mismatch, "mismatch", QT_TRANSLATE_NOOP("ht08ctl", "已写入，读回不符")},
};

const OutcomeName &NameOf(Outcome o)
{
    for (const OutcomeName &n : kOutcomeNames)
        if (n.outcome == o)
            return n;
    // Not reached while every Outcome has a row in the table. A new enumerator needs its own row,
    // or it would be reported under the first one, "verified".
    return kOutcomeNames[0];
}

// One setting that differs from the module. run() creates it with the value found, write() fills
// in the outcome and the value read back, and the later stages only read it.
struct Step
{
    SettingWrite write;
    // Empty when the first reading did not deliver this register; it is then shown as unknown and
    // recorded as null.
    std::optional<std::uint16_t> before;
    Outcome outcome = Outcome::NotWritten;
    // Set once a read-back succeeded, which makes it present for Verified and Mismatch and empty
    // for the other outcomes. powerUpCandidates() and run() dereference it for those two without a
    // test, so write() must keep this pairing.
    std::optional<std::uint16_t> readBack;
};

QString Shown(const SettingWrite &w, std::optional<std::uint16_t> word)
{
    if (!word)
        return QCoreApplication::translate("ht08ctl", "(未知)");
    // A word that FieldValue cannot express comes back as null; the plain number is shown then, so
    // that the user still sees what the register holds.
    const QJsonValue v = FieldValue(*w.key, *word);
    return v.isNull() ? QString::number(*word) : ValueText(v);
}

// station 0: the name does not say it.
QString DefaultRecordPath(const QString &file, const PortTarget &t, int station,
                          const QDateTime &time, const char *kind)
{
    // The record lands beside the settings file. completeBaseName() drops only the last suffix:
    // "line.a.json" at tag P, station 5, kind "as-left" gives "line.a.as-left-P-S5-<stamp>.json".
    const QFileInfo fi(file);
    // UTC without colons: the stamp is usable in file names on all platforms, and names that
    // differ only in it sort by time.
    const QString stamp = time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // Stations of one line served in the same second get names of their own.
    const QString where = station ? QStringLiteral("%1-S%2").arg(t.tag).arg(station) : t.tag;
    return fi.dir().filePath(QStringLiteral("%1.%2-%3-%4.json")
                                 .arg(fi.completeBaseName(), QLatin1String(kind), where, stamp));
}

// The module's document with one setting replaced (null: not known).
void SetSetting(QJsonObject &doc, const SettingWrite &w, const QJsonValue &v)
{
    const QString name = w.key->key;
    if (w.channel < 0) {
        // toObject() returns a copy, so the changed object has to be stored back into the
        // document; the channels array below needs the same at two levels.
        QJsonObject m = doc[u"module"].toObject();
        m[name] = v;
        doc[u"module"] = m;
        return;
    }
    QJsonArray channels = doc[u"channels"].toArray();
    for (qsizetype i = 0; i < channels.size(); ++i) {
        QJsonObject c = channels[i].toObject();
        // Channels count from 0 in a SettingWrite and from 1 in the document: channel 3 matches
        // the entry numbered 4. When no entry matches, the channels stay as they were.
        if (c[FieldKeys::kChannel].toInt() == w.channel + 1) {
            c[name] = v;
            channels[i] = c;
        }
    }
    doc[u"channels"] = channels;
}

// Communication settings last, each group in the keys' own order.
QList<SettingWrite> InWriteOrder(QList<SettingWrite> writes)
{
    const QList<SettingKey> &keys = SettingKeys();
    // The rank is the key's place in SettingKeys() times 16, plus the channel plus 1. A module
    // setting has channel -1 and adds 0, so key 2 gives 32, and its channel 3 gives 36. The
    // pointer difference holds only while w.key points into that same list, and the 16 slots leave
    // room for channels up to 14.
    auto rank = [&](const SettingWrite &w) {
        return int(w.key - keys.data()) * 16 + w.channel + 1;
    };
    // Stable, so two writes of the same key and channel keep the order in which they were given.
    std::stable_sort(
        writes.begin(), writes.end(),
        [&](const SettingWrite &a, const SettingWrite &b) { return rank(a) < rank(b); });
    return writes;
}

} // namespace

// Compares the communication registers with the line the module is answering on now, and returns
// the register side when they disagree. With the line at 9600 and station 1, registers for 19200
// and station 1 are pending, while registers for 9600 and station 1 with another parity are not.
std::optional<PendingLine> PendingLineSettings(const RegisterImage &image, const LineInfo &line)
{
    const auto baud = image.holding(kRegBaudRate), stop = image.holding(kRegStopBits),
               parity = image.holding(kRegParity), address = image.holding(kRegStationAddress);
    // All four are needed to say what the module will use after a restart; with one of them
    // unread, nothing is claimed.
    if (!baud || !stop || !parity || !address)
        return std::nullopt;
    const std::optional<LineParams> held = LineForModule(*baud, *stop, *parity);
    // Only the rate and the station tell: a module answers whatever the parity and stop bits
    // of a request (a receiver checks one stop bit; a pseudo-terminal carries no parity). A
    // broadcast reaches every station, so its address says nothing of the one in use.
    const bool otherRate = held && held->baud != line.line.baud;
    // When the codes in the registers make no valid line, held is empty and the rate cannot be
    // compared. The station alone can then still reveal pending settings, and the result carries
    // an empty line.
    const bool otherStation = line.address != kBroadcastStation && *address != line.address;
    if (!otherRate && !otherStation)
        return std::nullopt;
    PendingLine p;
    p.line = held;
    p.address = *address;
    p.text = QCoreApplication::translate(
                 "ht08ctl", "通讯设置已写入模块但尚未生效 (模块需要重启): 寄存器中为 %1、站 %2, "
                            "模块仍在 %3、站 %4 应答")
                 .arg(held ? LineText(*held) : QCoreApplication::translate("ht08ctl", "未知"))
                 .arg(*address)
                 .arg(LineText(line.line))
                 .arg(line.address);
    return p;
}

namespace {

// Carries out one apply on the station the session is set to. Exit code, steps and the dead and
// lost marks build up over run() and are not cleared, so an object serves a single run. It holds
// references to the session and the console, which must outlive it.
class Applier
{
public:
    Applier(Session &s, Console &console, QString prefix)
        : m_s(s), m_console(console), m_prefix(std::move(prefix))
    {
    }

    ApplyResult run(const QList<SettingWrite> &wanted, const ApplyOptions &options);

private:
    void say(const QString &line) { m_console.out(m_prefix + line + u'\n'); }
    void write(Step &step);
    void restartAndConfirm(const RegisterImage &found);
    // Keeps the larger of the two codes, which makes the numeric order of the ExitCode values an
    // order of severity. A later, lesser failure cannot hide an earlier one.
    void fail(int code) { m_exit = qMax(m_exit, code); }
    // The line stopped answering: no further write is tried.
    void lineDead(const Step &step, const LinkResult &r);
    QList<std::uint16_t> powerUpCandidates(std::uint16_t reg, const RegisterImage &found) const;
    void tellWhereTheModuleIs(const RegisterImage &found);
    QJsonObject applySection(const ApplyOptions &options, const QString &asFound,
                             const QDateTime &foundTime, const QString &result, bool readBack,
                             const RegisterImage &found) const;

    Session &m_s;
    Console &m_console;
    QString m_prefix;
    int m_exit = ExitCode::Done;
    QList<Step> m_steps;
    // Once set it stays set: the remaining steps keep NotWritten, no restart is tried, and the
    // as-left record is made from the first reading instead of a new one.
    bool m_dead = false;
    QString m_deadText;
    bool m_confirmed = false; // the module answered at its new communication settings
    bool m_lost = false;      // restarted, and not found at its new settings
};

// Keeps the setting at which the line failed for the closing message of run(), which comes after
// all the steps have been passed over.
void Applier::lineDead(const Step &step, const LinkResult &r)
{
    m_dead = true;
    m_deadText = QCoreApplication::translate("ht08ctl", "线路在写入 %1 时中断: %2")
                     .arg(step.write.path(), LinkFailureText(r));
}

// Writes one register, reads the same register back and settles the step's outcome on each way
// out. Only a read-back equal to the word sent counts as Verified; the acknowledgement of the
// write alone does not.
void Applier::write(Step &step)
{
    const SettingWrite &w = step.write;
    const std::uint8_t station = m_s.reader().station();
    const QString change =
        QStringLiteral("%1: %2 -> %3").arg(w.path(), Shown(w, step.before), Shown(w, w.word));
    // An exception is an answer, so the module can still be reached and the next setting may be
    // tried. Any other failure means the line no longer works. The test is meaningful only for a
    // result that is not ok().
    auto dead = [](const LinkResult &r) { return r.status != LinkStatus::Exception; };
    LinkResult r = m_s.link().writeRegister(station, w.reg, w.word);
    if (!r.ok()) {
        fail(r.status == LinkStatus::PortError ? ExitCode::Line : ExitCode::Module);
        say(QCoreApplication::translate("ht08ctl", "%1  失败: %2").arg(change, LinkFailureText(r)));
        if (dead(r)) {
            // A request that went out may have been taken by the module.
            step.outcome =
                r.status == LinkStatus::NotSent ? Outcome::NotWritten : Outcome::Unverified;
            lineDead(step, r);
        } else {
            step.outcome = Outcome::Refused;
        }
        return;
    }
    QList<std::uint16_t> back;
    r = m_s.link().readRegisters(station, kFnReadHolding, w.reg, 1, back);
    if (!r.ok()) {
        fail(r.status == LinkStatus::PortError ? ExitCode::Line : ExitCode::Module);
        say(QCoreApplication::translate("ht08ctl", "%1  已写入, 回读失败: %2")
                .arg(change, LinkFailureText(r)));
        step.outcome = Outcome::Unverified;
        // After an exception to the read-back the run goes on with the other ordinary settings,
        // but this step stays Unverified and thereby holds back the communication settings.
        if (dead(r))
            lineDead(step, r);
        return;
    }
    // Stored before the comparison, because a mismatch needs the value as well: it is what the
    // module now holds, and the later messages and records use it.
    step.readBack = back[0];
    if (back[0] != w.word) {
        fail(ExitCode::Mismatch);
        say(QCoreApplication::translate("ht08ctl", "%1  不符: 回读为 %2")
                .arg(change, Shown(w, back[0])));
        step.outcome = Outcome::Mismatch;
        return;
    }
    say(QCoreApplication::translate("ht08ctl", "%1  成功").arg(change));
    step.outcome = Outcome::Verified;
}

// Restarts the module so that it takes its communication registers into use, follows it to the new
// line and station, and waits for an answer there. Returns without a result; run() sees from
// m_confirmed and m_lost how it went.
void Applier::restartAndConfirm(const RegisterImage &found)
{
    // The settings the module comes back with: the ones written over the ones it had.
    auto final = [&](std::uint16_t reg) {
        const QList<std::uint16_t> c = powerUpCandidates(reg, found);
        // Exactly one candidate counts as known. An old value and an unverified new one give two,
        // and an unread register gives none; both come out empty.
        return c.size() == 1 ? std::optional<std::uint16_t>(c.first()) : std::nullopt;
    };
    const auto baud = final(kRegBaudRate), stop = final(kRegStopBits), parity = final(kRegParity),
               address = final(kRegStationAddress);
    const auto line = baud && stop && parity ? LineForModule(*baud, *stop, *parity) : std::nullopt;
    // Without a definite line and station there would be no place to look for the module
    // afterwards, so it is left running. m_lost stays false, and run() can still read it at the
    // present settings.
    if (!line || !address) {
        say(QCoreApplication::translate("ht08ctl", "模块的新通讯参数未知, 未重启"));
        fail(ExitCode::Module);
        return;
    }
    // Goes to the station in use so far, since the new address takes effect only with this
    // restart.
    const LinkResult r =
        m_s.link().writeRegister(m_s.reader().station(), kRegRestart, kRestartGuard);
    if (r.status == LinkStatus::PortError) {
        say(QCoreApplication::translate("ht08ctl", "重启失败: %1").arg(LinkFailureText(r)));
        fail(ExitCode::Line);
        m_lost = true;
        return;
    }
    // The module answered and refused, so it is still running on its old settings. m_lost stays
    // false and the as-left reading is taken there.
    if (r.status == LinkStatus::Exception) {
        say(QCoreApplication::translate("ht08ctl", "重启被拒绝: %1").arg(LinkFailureText(r)));
        fail(ExitCode::Module);
        return;
    }
    // A module may go down before its echo is out; the answer at the new settings decides.
    say(r.ok() ? QCoreApplication::translate("ht08ctl", "模块已重启")
               : QCoreApplication::translate("ht08ctl", "已发送重启 (无回显)"));

    // A session that addresses station 0 goes on doing so; otherwise the module is expected at the
    // address its register now holds.
    const int newStation = m_s.reader().station() == 0 ? 0 : int(*address);
    // Set before the port is reopened and cleared only after an answer, so that each return in
    // between leaves the module marked as lost.
    m_lost = true;
    if (const int code = m_s.reopen(*line)) {
        fail(code);
        return;
    }
    // Moves the session to the new station, so that the second ReadEverything() in run() asks the
    // module where it now answers.
    m_s.setAddress(newStation);

    QElapsedTimer waited;
    waited.start();
    QList<std::uint16_t> values;
    LinkResult answer;
    // One request covers the block from the station address to the parity register, and values[]
    // is indexed by the distance from its start. A communication register outside that block would
    // break the lookup below.
    const int count = kRegParity - kRegStationAddress + 1;
    // Asks again until the module answers, the port fails or the waiting time is over. The time is
    // tested after a failed read, so the wait can exceed kRestartWaitMs by the length of one read.
    while (!StopRequested()) {
        answer = m_s.link().readRegisters(std::uint8_t(newStation), kFnReadHolding,
                                          kRegStationAddress, count, values);
        if (answer.ok() || answer.status == LinkStatus::PortError ||
            waited.elapsed() > kRestartWaitMs)
            break;
    }
    if (!answer.ok()) {
        say(QCoreApplication::translate("ht08ctl", "模块在 %1、站 %2 无应答: %3")
                .arg(LineText(*line))
                .arg(newStation)
                .arg(LinkFailureText(answer)));
        fail(answer.status == LinkStatus::PortError ? ExitCode::Line : ExitCode::Module);
        return;
    }
    m_lost = false;
    m_confirmed = true;
    // Checks that the values outlived the restart. Only the exit code rises on a difference; the
    // outcome set by write() stays. When a pending restart is being finished there are no
    // communication steps, and this loop compares nothing.
    for (const Step &step : m_steps) {
        if (!step.write.key->comm)
            continue;
        const std::uint16_t now = values[step.write.reg - kRegStationAddress];
        if (now != step.write.word) {
            say(QCoreApplication::translate("ht08ctl", "%1: 重启后读得 %2, 而不是 %3")
                    .arg(step.write.path(), Shown(step.write, now),
                         Shown(step.write, step.write.word)));
            fail(ExitCode::Mismatch);
        }
    }
    say(QCoreApplication::translate("ht08ctl", "模块在 %1、站 %2 应答")
            .arg(LineText(*line))
            .arg(newStation));
}

// The values a communication register may hold at the next power-up: one when known, the
// old and the new one when a write went out unverified.
QList<std::uint16_t> Applier::powerUpCandidates(std::uint16_t reg, const RegisterImage &found) const
{
    QList<std::uint16_t> out;
    const auto before = found.holding(reg);
    if (before)
        out << *before;
    for (const Step &step : m_steps) {
        if (step.write.reg != reg)
            continue;
        switch (step.outcome) {
        case Outcome::Verified:
            out = {step.write.word};
            break;
        case Outcome::Mismatch:
            out = {*step.readBack};
            break;
        case Outcome::Unverified:
            // Keeps one entry when the unverified word equals a value already listed, so a single
            // candidate still counts as known.
            if (!out.contains(step.write.word))
                out << step.write.word;
            break;
        case Outcome::NotWritten:
        case Outcome::Refused:
            break;
        }
    }
    return out;
}

// Tells the user which communication values the module may use after its next power-up and prints
// ready scan commands that search just those. It works from powerUpCandidates(), so an uncertain
// write shows as two values joined by "或".
void Applier::tellWhereTheModuleIs(const RegisterImage &found)
{
    auto shown = [&](QLatin1StringView name, std::uint16_t reg) {
        // The pointer is used without a test, so the names passed in below must exist as module
        // settings.
        const SettingKey *key = FindSettingKey(name, false);
        QStringList texts;
        for (std::uint16_t w : powerUpCandidates(reg, found)) {
            const QJsonValue v = FieldValue(*key, w);
            texts << (v.isNull() ? QString::number(w) : ValueText(v));
        }
        return texts.isEmpty() ? QCoreApplication::translate("ht08ctl", "未知")
                               : texts.join(QCoreApplication::translate("ht08ctl", " 或 "));
    };
    say(QCoreApplication::translate("ht08ctl",
                                    "模块上电后使用: 站地址 %1，波特率 %2，校验 %3，停止位 %4")
            .arg(shown(FieldKeys::kStationAddress, kRegStationAddress),
                 shown(FieldKeys::kBaud, kRegBaudRate), shown(FieldKeys::kParity, kRegParity),
                 shown(FieldKeys::kStopBits, kRegStopBits)));

    QStringList bauds, stops, addresses;
    // Codes without a known rate, or with one the PC side cannot use, are left out, since a scan
    // could not be run at them.
    for (std::uint16_t w : powerUpCandidates(kRegBaudRate, found))
        if (const KnownRate *r = RateOfModuleCode(w); r && r->pcSide())
            bauds << QString::number(r->rate);
    for (std::uint16_t w : powerUpCandidates(kRegStopBits, found)) {
        // The codes for 1.5 and 2.0 both become "2", and the contains() test keeps that from being
        // listed twice.
        const QString s = w == kModuleStopOne ? QStringLiteral("1") : QStringLiteral("2");
        if (!stops.contains(s))
            stops << s;
    }
    // A value outside the range of station addresses cannot be asked for in a scan. When none is
    // left, the command gets no --addresses option.
    for (std::uint16_t w : powerUpCandidates(kRegStationAddress, found))
        if (w >= kFirstStationAddress && w <= kLastStationAddress)
            addresses << QString::number(w);
    // Indexed by the module's parity code: 0 none, 1 odd, 2 even. The order must follow the codes.
    static const char *const kParityOption[] = {"none", "odd", "even"};
    QList<std::uint16_t> parities = powerUpCandidates(kRegParity, found);
    // With nothing known of the parity, all three are offered, which prints three commands.
    if (parities.isEmpty())
        parities = {0, 1, 2};
    // One command per parity. Rates 9600 and 19200, stop code 0, station 7 and parity code 2 give
    // "--bauds 9600,19200 --stop-bits 1 --addresses 7 --parity even" after the port; parity 0 adds
    // no option.
    for (std::uint16_t p : parities) {
        if (p >= std::size(kParityOption))
            continue;
        QString cmd = QStringLiteral("ht08ctl scan --ports %1").arg(m_s.target().given);
        if (!bauds.isEmpty())
            cmd += QStringLiteral(" --bauds ") + bauds.join(u',');
        if (!stops.isEmpty())
            cmd += QStringLiteral(" --stop-bits ") + stops.join(u',');
        if (!addresses.isEmpty())
            cmd += QStringLiteral(" --addresses ") + addresses.join(u',');
        if (p != 0)
            cmd += QStringLiteral(" --parity ") + QLatin1String(kParityOption[p]);
        say(QCoreApplication::translate("ht08ctl", "查找模块: %1").arg(cmd));
    }
}

// Builds the part of the as-left record that tells what this apply did: where the as-found
// snapshot is, the outcome of each step, and whether the document was read from the module or put
// together from the writes.
QJsonObject Applier::applySection(const ApplyOptions &options, const QString &asFound,
                                  const QDateTime &foundTime, const QString &result, bool readBack,
                                  const RegisterImage &found) const
{
    QJsonObject a;
    a[u"file"] = options.file;
    a[u"as_found"] = asFound;
    a[u"as_found_time"] = IsoTime(foundTime);
    a[u"result"] = result;
    a[u"read_back"] = readBack;
    QJsonArray settings;
    for (const Step &step : m_steps) {
        QJsonObject s;
        s[u"key"] = step.write.path();
        s[u"before"] = step.before ? FieldValue(*step.write.key, *step.before) : QJsonValue();
        s[u"wanted"] = FieldValue(*step.write.key, step.write.word);
        s[u"outcome"] = QLatin1String(NameOf(step.outcome).key);
        settings.append(s);
    }
    a[u"settings"] = settings;
    QJsonObject powerUp;
    // For each communication setting the values it may have at the next power-up: one entry is
    // certain, two mean that a write was left unverified, and an empty array means unknown.
    for (const SettingKey &key : SettingKeys()) {
        if (!key.comm)
            continue;
        QJsonArray values;
        for (std::uint16_t w : powerUpCandidates(key.reg(), found))
            values.append(FieldValue(key, w));
        powerUp[key.key] = values;
    }
    a[u"power_up"] = powerUp;
    return a;
}

// Runs in a fixed order: check the folders, read, compare, refuse what must not be written, save
// the as-found snapshot, write, restart, read again, save the as-left snapshot. The returns before
// the first write leave the module's registers as they were found.
ApplyResult Applier::run(const QList<SettingWrite> &wanted, const ApplyOptions &options)
{
    ApplyResult res;
    res.station = m_s.reader().station();
    // The snapshots' folders take files, or nothing is read or written: an as-left that
    // cannot be saved would be found only after the writes.
    if (!options.dryRun) {
        const PortTarget &t = m_s.target();
        const QString folderOf = options.file;
        // With no name given, the settings file stands for the snapshot, because
        // DefaultRecordPath() puts its files into the same folder.
        for (const QString &name :
             {options.asFound.isEmpty() ? folderOf
                                        : TargetFileName(options.asFound, t, res.station),
              options.asLeft.isEmpty() ? folderOf
                                       : TargetFileName(options.asLeft, t, res.station)}) {
            QString error;
            if (!CanCreateFile(name, &error)) {
                m_s.reporter().err(QStringLiteral("ht08ctl apply: ") + error);
                m_s.reporter().err(
                    QCoreApplication::translate("ht08ctl", "ht08ctl apply: 模块未写入任何设置"));
                res.exitCode = ExitCode::Record;
                res.result = QStringLiteral("unsaved");
                return res;
            }
        }
    }
    // Everything later depends on this reading: the comparison, the as-found snapshot and the
    // fallback for the as-left one. If it fails, nothing is saved or written.
    const FullReading found = ReadEverything(m_s);
    if (found.exitCode) {
        res.exitCode = found.exitCode;
        res.result = QStringLiteral("unread");
        return res;
    }
    if (const auto id = found.image.holding(kRegRandomId))
        res.moduleId = *id;

    QList<Step> changes, comm;
    for (const SettingWrite &w : InWriteOrder(wanted)) {
        const auto before = found.image.holding(w.reg);
        // The same value is no change, though the register differs where the value does not
        // live (a list setting's high byte).
        if (before == w.word || (before && !FieldValue(*w.key, *before).isNull() &&
                                 FieldValue(*w.key, *before) == FieldValue(*w.key, w.word)))
            continue;
        (w.key->comm ? comm : changes).append(Step{w, before});
    }
    // Ordinary settings come first, since the communication ones may be written only after these
    // have all been verified. The summary and the record list the steps in this order too.
    m_steps = changes + comm;

    // A value that would put the module out of reach is refused before anything is written.
    QStringList unreachable;
    // Collects all such settings before refusing, so that the user sees every one of them in a
    // single run. This holds for a dry run as well.
    for (const Step &step : m_steps)
        if (!step.write.unreachable.isEmpty())
            unreachable << QStringLiteral("%1: %2").arg(step.write.path(), step.write.unreachable);
    if (!unreachable.isEmpty()) {
        for (const QString &e : unreachable)
            m_s.reporter().err(QStringLiteral("ht08ctl apply: ") + e);
        m_s.reporter().err(
            QCoreApplication::translate("ht08ctl", "ht08ctl apply: 模块未写入任何设置"));
        res.exitCode = ExitCode::Usage;
        res.result = QStringLiteral("refused");
        return res;
    }

    // A gateway keeps its own line settings: a module restarted at others is out of its reach.
    const auto address = NetAddress::parse(m_s.target().device);
    const bool viaGateway = address && address->kind == PortKind::ModbusTcp;
    // A change of the station address alone does not count here, because the gateway's serial
    // settings still fit the module afterwards.
    const bool changesLine = std::any_of(m_steps.cbegin(), m_steps.cend(), [](const Step &step) {
        const std::uint16_t reg = step.write.reg;
        return reg == kRegBaudRate || reg == kRegParity || reg == kRegStopBits;
    });
    if (viaGateway && changesLine) {
        m_s.reporter().err(QCoreApplication::translate(
            "ht08ctl", "ht08ctl apply: 网关的串口设置需在网关上修改: 模块按新设置重启后, "
                       "经网关将无法到达"));
        // A dry run only warns and goes on to list the changes; with --force-line the warning is
        // given and the writes take place.
        if (!options.forceLine && !options.dryRun) {
            m_s.reporter().err(QCoreApplication::translate(
                "ht08ctl", "ht08ctl apply: 模块未写入任何设置 (加 --force-line 仍写入)"));
            res.exitCode = ExitCode::Usage;
            res.result = QStringLiteral("refused");
            return res;
        }
    }

    // Settings written by an earlier apply that the module never restarted to take.
    const std::optional<PendingLine> pending = PendingLineSettings(found.image, m_s.info());
    bool finishPending = false;
    if (pending) {
        m_s.reporter().err(QStringLiteral("ht08ctl apply: ") + pending->text);
        // A restart for the pending settings alone is needed only when this run writes no
        // communication setting. If it does, the restart after those writes takes the earlier ones
        // into use as well.
        finishPending = options.finishPending && comm.isEmpty();
        if (!finishPending && comm.isEmpty()) {
            m_s.reporter().err(QCoreApplication::translate(
                "ht08ctl",
                "ht08ctl apply: 加 --finish-pending 重启模块, 使其按寄存器中的设置应答"));
            // What the file asks of the line is in the registers, not in effect.
            bool asksForLine = false;
            // Looks at the wanted settings, not at the steps: values already in the registers were
            // dropped as unchanged. If the file asks for 19200, the register holds it and the
            // module still answers at 9600, there is no step, yet the run must not end as done.
            for (const SettingWrite &w : wanted)
                asksForLine = asksForLine || w.key->comm;
            if (asksForLine)
                fail(ExitCode::Module);
        }
    }
    if (m_steps.isEmpty() && !pending)
        say(QCoreApplication::translate("ht08ctl", "无需更改"));
    // Leaves before any snapshot, record or register write. Only the refusals above can end a dry
    // run earlier once the module has been read.
    if (options.dryRun) {
        for (const Step &step : m_steps)
            say(QCoreApplication::translate("ht08ctl", "将更改 %1: %2 -> %3")
                    .arg(step.write.path(), Shown(step.write, step.before),
                         Shown(step.write, step.write.word)));
        res.result = QStringLiteral("dry-run");
        return res;
    }

    // One time serves both default names, so the two snapshots of a run carry the same stamp and
    // can be matched.
    const QDateTime foundTime = QDateTime::currentDateTimeUtc();
    const PortTarget &t = m_s.target();
    const int nameStation = options.stationInNames ? res.station : 0;
    const QString asFound =
        options.asFound.isEmpty()
            ? DefaultRecordPath(options.file, t, nameStation, foundTime, "as-found")
            : TargetFileName(options.asFound, t, res.station);
    const QString asLeft =
        options.asLeft.isEmpty()
            ? DefaultRecordPath(options.file, t, nameStation, foundTime, "as-left")
            : TargetFileName(options.asLeft, t, res.station);
    QString error;
    res.asFound = SnapshotDocument(foundTime, m_s.info(), found.document);
    // Copied now because a restart can change the session's line and station. If the module cannot
    // be read afterwards, the as-left record still needs the settings that belong to the first
    // reading.
    const LineInfo foundLine = m_s.info();
    // This file must exist before the first register is changed, since it is the only snapshot of
    // the old values that run() saves to disk.
    if (!WriteFileAtomically(asFound, JsonText(res.asFound), &error)) {
        m_s.reporter().err(QCoreApplication::translate(
                               "ht08ctl", "调试前快照未能保存到 %1: %2；模块未写入任何设置")
                               .arg(asFound, error));
        res.exitCode = ExitCode::Record;
        res.result = QStringLiteral("unsaved");
        return res;
    }
    m_s.reporter().err(QCoreApplication::translate("ht08ctl", "调试前快照已保存: %1").arg(asFound));
    // By now res holds the station, the module id and the as-found document, which the callback
    // needs for its record. A false result stops the run before the first write; without a
    // callback the run simply goes on.
    if (options.beforeWrites && !options.beforeWrites(res)) {
        m_s.reporter().err(
            QCoreApplication::translate("ht08ctl", "ht08ctl apply: 模块未写入任何设置"));
        res.exitCode = ExitCode::Record;
        res.result = QStringLiteral("unsaved");
        return res;
    }

    // A refusal or a mismatch does not stop the other ordinary settings, which do not depend on
    // each other here. Only a dead line does, and the steps after it keep NotWritten.
    for (Step &step : m_steps) {
        if (step.write.key->comm)
            continue;
        if (!m_dead)
            write(step);
    }
    if (finishPending) {
        // Starts true, so a run with nothing else to change goes straight to the restart. With
        // steps present, each must be verified first.
        bool othersStuck = true;
        for (const Step &step : m_steps)
            othersStuck = othersStuck && step.outcome == Outcome::Verified;
        if (!m_dead && othersStuck)
            restartAndConfirm(found.image);
    }
    if (!comm.isEmpty()) {
        // Covers the ordinary settings only. If one of them failed, the communication registers
        // are not touched, and the module stays at the line where the user can reach it and repeat
        // the apply.
        bool othersStuck = true;
        for (const Step &step : m_steps)
            othersStuck =
                othersStuck && (step.write.key->comm || step.outcome == Outcome::Verified);
        if (!m_dead && !othersStuck)
            say(QCoreApplication::translate("ht08ctl", "未写入通讯参数: 以上更改未全部生效"));
        bool commStuck = true;
        for (Step &step : m_steps) {
            if (!step.write.key->comm)
                continue;
            // The module uses these registers only after a restart, so the later writes and their
            // read-backs still run over the old line. A failed step does not stop the next one
            // unless the line is dead.
            if (!m_dead && othersStuck)
                write(step);
            commStuck = commStuck && step.outcome == Outcome::Verified;
        }
        if (!m_dead && othersStuck && !commStuck)
            say(QCoreApplication::translate("ht08ctl", "未重启: 通讯参数未全部生效"));
        // Restarting after a partly verified set would bring the module up on a mixture, for
        // example the new rate with the old parity.
        if (!m_dead && othersStuck && commStuck)
            restartAndConfirm(found.image);
    }

    // The as-left record: what the module reads back now, or, once it is out of reach, the
    // as-found reading with what is known of each write.
    bool readBack = false;
    QJsonObject leftDocument;
    LineInfo leftLine = foundLine;
    // Also reached after a confirmed restart; the session then already stands at the new line and
    // station, and m_s.info() describes those.
    if (!m_dead && !m_lost) {
        const FullReading left = ReadEverything(m_s);
        if (!left.exitCode) {
            leftDocument = left.document;
            leftLine = m_s.info();
            readBack = true;
        } else {
            fail(left.exitCode);
        }
    }
    if (!readBack) {
        // Starts from the first reading and lays over it what is known: the value read back for
        // Verified and Mismatch, null for Unverified. NotWritten and Refused keep the value found.
        leftDocument = found.document;
        for (const Step &step : m_steps) {
            if (step.outcome == Outcome::Verified || step.outcome == Outcome::Mismatch)
                SetSetting(leftDocument, step.write, FieldValue(*step.write.key, *step.readBack));
            else if (step.outcome == Outcome::Unverified)
                SetSetting(leftDocument, step.write, QJsonValue());
        }
    }
    // Complete takes a real second reading, every step verified and, where a restart was due, an
    // answer at the new settings. A document put together from the writes does not count.
    bool complete = readBack;
    for (const Step &step : m_steps)
        complete = complete && step.outcome == Outcome::Verified;
    complete = complete && ((comm.isEmpty() && !finishPending) || m_confirmed);
    // With no steps and no pending restart asked for, the result is "unchanged" even if the second
    // reading failed; the exit code reports that failure.
    const QString result = m_steps.isEmpty() && !finishPending ? QStringLiteral("unchanged")
                           : complete                          ? QStringLiteral("complete")
                                                               : QStringLiteral("partial");
    if (!complete && !m_steps.isEmpty()) {
        say(m_dead ? QCoreApplication::translate("ht08ctl", "应用未完成: %1").arg(m_deadText)
                   : QCoreApplication::translate("ht08ctl", "应用未完成"));
        for (const Step &step : m_steps)
            say(QStringLiteral("  %1: %2 -> %3  %4")
                    .arg(step.write.path(), Shown(step.write, step.before),
                         Shown(step.write, step.write.word),
                         QCoreApplication::translate("ht08ctl", NameOf(step.outcome).text)));
        tellWhereTheModuleIs(found.image);
    }

    res.asLeft = SnapshotDocument(QDateTime::currentDateTimeUtc(), leftLine, leftDocument);
    res.asLeft[u"apply"] = applySection(options, asFound, foundTime, result, readBack, found.image);
    res.result = result;
    // The module has been written by now, so a failure here cannot undo anything: it raises the
    // exit code, and res still carries the document for the caller's record.
    if (!WriteFileAtomically(asLeft, JsonText(res.asLeft), &error)) {
        m_s.reporter().err(QCoreApplication::translate("ht08ctl", "调试后快照未能保存到 %1: %2")
                               .arg(asLeft, error));
        fail(ExitCode::Record);
    } else {
        m_s.reporter().err(
            QCoreApplication::translate("ht08ctl", "调试后快照已保存: %1").arg(asLeft));
    }
    res.exitCode = m_exit;
    return res;
}

} // namespace

ApplyResult ApplySettings(Session &s, Console &console, const QString &prefix,
                          const QList<SettingWrite> &writes, const ApplyOptions &options)
{
    Applier a(s, console, prefix);
    return a.run(writes, options);
}

// Short form for callers that need only the exit code: default snapshot names, no callback before
// the writes, and neither --finish-pending nor --force-line in effect.
int ApplySettings(Session &s, Console &console, const QString &prefix,
                  const QList<SettingWrite> &writes, const QString &file, bool dryRun)
{
    ApplyOptions options;
    options.file = file;
    options.dryRun = dryRun;
    return ApplySettings(s, console, prefix, writes, options).exitCode;
}

// Checks everything that can be checked without a module, then applies the file to each station on
// each port. Nothing is sent before the file, the options and the record store have passed, so an
// error found here concerns no module yet.
int CmdApply(CommandContext &c)
{
    if (c.args.size() != 1) {
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl apply: 请给出一个 FILE"));
        return ExitCode::Usage;
    }
    ApplyOptions options;
    options.file = c.args.first();
    options.asFound = c.parser.value(QStringLiteral("as-found"));
    options.asLeft = c.parser.value(QStringLiteral("as-left"));
    options.dryRun = c.parser.isSet(QStringLiteral("dry-run"));
    options.finishPending = c.parser.isSet(QStringLiteral("finish-pending"));
    options.forceLine = c.parser.isSet(QStringLiteral("force-line"));
    QByteArray text;
    QString error;
    if (!ReadInputFile(options.file, &text, &error)) {
        c.console.err(QStringLiteral("ht08ctl apply: ") + error);
        return ExitCode::Usage;
    }
    // The whole file is checked before the port is even opened.
    const SettingsFile settings = ParseSettingsFile(text);
    if (!settings.errors.isEmpty()) {
        for (const QString &e : settings.errors)
            c.console.err(QStringLiteral("ht08ctl apply: %1: %2").arg(options.file, e));
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl apply: 未写入任何内容"));
        return ExitCode::Usage;
    }
    for (const QString &w : settings.warnings)
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl apply: %1: 注意: %2")
                          .arg(options.file, w));
    const auto targets = ResolveTargets(c);
    if (!targets)
        return ExitCode::Usage;
    // With one name for several ports, the snapshot of one port would replace that of another.
    if (targets->size() > 1)
        for (const QString &name : {options.asFound, options.asLeft})
            if (!name.isEmpty() && !name.contains(u"{port}")) {
                c.console.err(QCoreApplication::translate(
                    "ht08ctl",
                    "ht08ctl apply: 多个串口时 --as-found 和 --as-left 的文件名需含 {port}"));
                return ExitCode::Usage;
            }
    if (!StationPatternOk(c, QStringLiteral("apply"), QStringLiteral("--as-found"),
                          options.asFound) ||
        !StationPatternOk(c, QStringLiteral("apply"), QStringLiteral("--as-left"), options.asLeft))
        return ExitCode::Usage;
    const bool severalStations = c.line.stations.size() > 1;
    options.stationInNames = severalStations;
    // One file for several stations sets what they share: each keeps its own address.
    QList<SettingWrite> writes;
    for (const SettingWrite &w : settings.writes) {
        // Writing one address to several modules on a line would make them all answer to it. The
        // setting is left out with a note, and the rest of the file is still applied.
        if (severalStations && w.channel < 0 && w.key->key == FieldKeys::kStationAddress) {
            c.console.err(QCoreApplication::translate(
                              "ht08ctl", "ht08ctl apply: %1: 注意: 多个站地址时不写入 %2, "
                                         "每个模块保留自己的站地址")
                              .arg(options.file, w.path()));
            continue;
        }
        writes << w;
    }
    // Every station's snapshots have a folder that takes files before any module is written.
    if (!options.dryRun && severalStations)
        for (const PortTarget &t : *targets)
            for (const int station : c.line.stations)
                for (const QString &name : {options.asFound, options.asLeft}) {
                    // Follows the choice made in run(): an unnamed snapshot goes beside the
                    // settings file. Testing all stations here keeps the first from being written
                    // when the folder of a later one is unusable.
                    const QString path =
                        name.isEmpty() ? options.file : TargetFileName(name, t, station);
                    if (!CanCreateFile(path, &error)) {
                        c.console.err(QStringLiteral("ht08ctl apply: ") + error);
                        c.console.err(QCoreApplication::translate(
                            "ht08ctl", "ht08ctl apply: 模块未写入任何设置"));
                        return ExitCode::Record;
                    }
                }
    // The store is reached before the module: a record that cannot be kept stops the apply.
    std::unique_ptr<RecordStore> store;
    if (!options.dryRun) {
        // Opened only to learn whether it can be, once for the whole command, and closed again
        // before the ports are started.
        store = OpenRecordStore(c, &error);
        if (!store) {
            c.console.err(QStringLiteral("ht08ctl apply: ") + error);
            c.console.err(
                QCoreApplication::translate("ht08ctl", "ht08ctl apply: 模块未写入任何设置"));
            return ExitCode::Record;
        }
    }
    store.reset(); // each port keeps its record through a connection of its own thread
    const QString operatorName = OperatorName(c);
    return ForEachPort(c.console, *targets, [&](const PortTarget &t, Reporter &rep) {
        std::unique_ptr<RecordStore> portStore;
        if (!options.dryRun) {
            QString why;
            portStore = OpenRecordStore(c, &why);
            if (!portStore) {
                rep.err(QStringLiteral("ht08ctl apply: ") + why);
                return ExitCode::Record;
            }
        }
        Session s(c.ports.map(), t, c.line, rep);
        // A non-zero value is the exit code for this port, and none of its stations is tried.
        if (const int r = s.open())
            return r;
        const QString portPrefix =
            targets->size() > 1 ? QStringLiteral("[%1] ").arg(t.given) : QString();
        return ForEachStation(s, c.line.stations, c.line.line, [&](int station) {
            std::optional<qint64> recordId;
            Record rec = NewRecord(c, QStringLiteral("apply"), t, operatorName);
            // A copy for each station, because the callback set below refers to the record and the
            // record id of this station alone.
            ApplyOptions stationOptions = options;
            if (portStore) {
                // The record is in the store before the module is written, with its as-found:
                // killed from here on, the apply still leaves its trace.
                stationOptions.beforeWrites = [&](const ApplyResult &found) {
                    QString why;
                    rec.time = QDateTime::currentDateTimeUtc();
                    rec.station = found.station;
                    rec.moduleId = found.moduleId;
                    rec.asFound = found.asFound;
                    rec.result = QLatin1String(kInProgressResult);
                    recordId = portStore->begin(rec, &why);
                    if (!recordId)
                        rep.err(QStringLiteral("ht08ctl apply: ") + why);
                    return recordId.has_value();
                };
            }
            const ApplyResult a = ApplySettings(
                s, c.console, portPrefix + (severalStations ? StationPrefix(station) : QString()),
                writes, stationOptions);
            // No record was begun: a dry run, an end before the writes, or a store that refused
            // the record. There is nothing to complete.
            if (!recordId)
                return a.exitCode;
            // Stored as the process ends: a stop signal's status, not the work's.
            const int code = StopSignal() ? StopSignalExitStatus(StopSignal()) : a.exitCode;
            rec.result = a.result;
            rec.exitCode = code;
            rec.asLeft = a.asLeft;
            QString why;
            // Turns the in-progress entry into the final one. If that fails, the exit code becomes
            // at least Record, while a higher one from the apply itself is kept.
            if (!portStore->complete(*recordId, rec, &why)) {
                rep.err(QStringLiteral("ht08ctl apply: ") + why);
                return qMax(a.exitCode, int(ExitCode::Record));
            }
            return a.exitCode;
        });
    });
}

#include "commands.h"
#include "guards.h"
#include "registers.h"
#include "settings.h"
#include "strictjson.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

namespace {

// How long a restarted module may take to answer again at its new settings.
constexpr int kRestartWaitMs = 5000;

QString Shown(const SettingWrite &w, std::optional<std::uint16_t> word)
{
    if (!word)
        return QCoreApplication::translate("ht08ctl", "(未知)");
    const QJsonValue v = SettingValue(*w.key, *word);
    return v.isNull() ? QString::number(*word) : ValueText(v);
}

QString AsFoundPath(const QString &file, const PortTarget &t, const QDateTime &time)
{
    const QFileInfo fi(file);
    const QString stamp = time.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    return fi.dir().filePath(
        QStringLiteral("%1.as-found-%2-%3.json").arg(fi.completeBaseName(), t.tag, stamp));
}

class Applier
{
public:
    Applier(Session &s, Console &console, QString prefix)
        : m_s(s), m_console(console), m_prefix(std::move(prefix))
    {
    }

    int run(const QList<SettingWrite> &wanted, const QString &file, bool dryRun);

private:
    void say(const QString &line) { m_console.out(m_prefix + line + u'\n'); }
    // Writes and reads back one register; false when it did not stick.
    bool writeVerified(const SettingWrite &w, std::optional<std::uint16_t> before);
    int restartAndConfirm(const QList<SettingWrite> &comm, const RegisterImage &found);
    void fail(int code) { m_exit = qMax(m_exit, code); }

    Session &m_s;
    Console &m_console;
    QString m_prefix;
    int m_exit = ExitCode::Done;
};

bool Applier::writeVerified(const SettingWrite &w, std::optional<std::uint16_t> before)
{
    const std::uint8_t station = m_s.reader().station();
    const QString change =
        QStringLiteral("%1: %2 -> %3").arg(w.path(), Shown(w, before), Shown(w, w.word));
    LinkResult r = m_s.link().writeRegister(station, w.reg, w.word);
    if (!r.ok()) {
        fail(r.status == LinkStatus::PortError ? ExitCode::Line : ExitCode::Module);
        say(QCoreApplication::translate("ht08ctl", "%1  失败: %2").arg(change, LinkFailureText(r)));
        return false;
    }
    QList<std::uint16_t> back;
    r = m_s.link().readRegisters(station, kFnReadHolding, w.reg, 1, back);
    if (!r.ok()) {
        fail(r.status == LinkStatus::PortError ? ExitCode::Line : ExitCode::Module);
        say(QCoreApplication::translate("ht08ctl", "%1  已写入, 回读失败: %2")
                .arg(change, LinkFailureText(r)));
        return false;
    }
    if (back[0] != w.word) {
        fail(ExitCode::Mismatch);
        say(QCoreApplication::translate("ht08ctl", "%1  不符: 回读为 %2")
                .arg(change, Shown(w, back[0])));
        return false;
    }
    say(QCoreApplication::translate("ht08ctl", "%1  成功").arg(change));
    return true;
}

int Applier::restartAndConfirm(const QList<SettingWrite> &comm, const RegisterImage &found)
{
    // The settings the module comes back with: the ones written over the ones it had.
    auto final = [&](std::uint16_t reg) {
        for (const SettingWrite &w : comm)
            if (w.reg == reg)
                return std::optional<std::uint16_t>(w.word);
        return found.holding(reg);
    };
    const auto baud = final(kRegBaudRate), stop = final(kRegStopBits), parity = final(kRegParity),
               address = final(kRegStationAddress);
    const auto line = baud && stop && parity ? LineForModule(*baud, *stop, *parity) : std::nullopt;
    if (!line || !address) {
        say(QCoreApplication::translate("ht08ctl", "模块的新通讯参数未知, 未重启"));
        return ExitCode::Module;
    }
    const LinkResult r =
        m_s.link().writeRegister(m_s.reader().station(), kRegRestart, kRestartGuard);
    if (r.status == LinkStatus::PortError) {
        say(QCoreApplication::translate("ht08ctl", "重启失败: %1").arg(LinkFailureText(r)));
        return ExitCode::Line;
    }
    if (r.status == LinkStatus::Exception) {
        say(QCoreApplication::translate("ht08ctl", "重启被拒绝: %1").arg(LinkFailureText(r)));
        return ExitCode::Module;
    }
    // A module may go down before its echo is out; the answer at the new settings decides.
    say(r.ok() ? QCoreApplication::translate("ht08ctl", "模块已重启")
               : QCoreApplication::translate("ht08ctl", "已发送重启 (无回显)"));

    const int newStation = m_s.reader().station() == 0 ? 0 : int(*address);
    if (const int code = m_s.reopen(*line))
        return code;
    m_s.setAddress(newStation);

    QElapsedTimer waited;
    waited.start();
    QList<std::uint16_t> values;
    LinkResult answer;
    const int count = kRegParity - kRegStationAddress + 1;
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
        return answer.status == LinkStatus::PortError ? ExitCode::Line : ExitCode::Module;
    }
    int code = ExitCode::Done;
    for (const SettingWrite &w : comm) {
        const std::uint16_t now = values[w.reg - kRegStationAddress];
        if (now != w.word) {
            say(QCoreApplication::translate("ht08ctl", "%1: 重启后读得 %2, 而不是 %3")
                    .arg(w.path(), Shown(w, now), Shown(w, w.word)));
            code = ExitCode::Mismatch;
        }
    }
    say(QCoreApplication::translate("ht08ctl", "模块在 %1、站 %2 应答")
            .arg(LineText(*line))
            .arg(newStation));
    return code;
}

int Applier::run(const QList<SettingWrite> &wanted, const QString &file, bool dryRun)
{
    const FullReading found = ReadEverything(m_s);
    if (found.exitCode)
        return found.exitCode;

    QList<SettingWrite> changes, comm;
    for (const SettingWrite &w : wanted) {
        if (found.image.holding(w.reg) == w.word)
            continue;
        (w.key->comm ? comm : changes).append(w);
    }
    if (changes.isEmpty() && comm.isEmpty()) {
        say(QCoreApplication::translate("ht08ctl", "无需更改"));
        if (dryRun)
            return ExitCode::Done;
    }
    if (dryRun) {
        for (const SettingWrite &w : changes + comm)
            say(QCoreApplication::translate("ht08ctl", "将更改 %1: %2 -> %3")
                    .arg(w.path(), Shown(w, found.image.holding(w.reg)), Shown(w, w.word)));
        return ExitCode::Done;
    }

    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString asFound = AsFoundPath(file, m_s.target(), now);
    QString error;
    const QJsonObject doc = SnapshotDocument(now, m_s.info(), found.document);
    if (!WriteFileAtomically(asFound, JsonText(doc), &error)) {
        m_s.reporter().err(QCoreApplication::translate(
                               "ht08ctl", "调试前快照未能保存到 %1: %2；模块未写入任何设置")
                               .arg(asFound, error));
        return ExitCode::Record;
    }
    m_s.reporter().err(QCoreApplication::translate("ht08ctl", "调试前快照已保存: %1").arg(asFound));

    for (const SettingWrite &w : changes) {
        writeVerified(w, found.image.holding(w.reg));
        if (m_exit == ExitCode::Line)
            return m_exit;
    }
    if (comm.isEmpty())
        return m_exit;
    if (m_exit != ExitCode::Done) {
        say(QCoreApplication::translate("ht08ctl", "未写入通讯参数: 以上更改未全部生效"));
        return m_exit;
    }
    bool allStuck = true;
    for (const SettingWrite &w : comm)
        allStuck = writeVerified(w, found.image.holding(w.reg)) && allStuck;
    if (!allStuck) {
        say(QCoreApplication::translate("ht08ctl", "未重启: 通讯参数未全部生效"));
        return m_exit;
    }
    fail(restartAndConfirm(comm, found.image));
    return m_exit;
}

// Communication settings last, each group in the keys' own order.
QList<SettingWrite> InWriteOrder(QList<SettingWrite> writes)
{
    const QList<SettingKey> &keys = SettingKeys();
    auto rank = [&](const SettingWrite &w) {
        return int(w.key - keys.data()) * 16 + w.channel + 1;
    };
    std::stable_sort(
        writes.begin(), writes.end(),
        [&](const SettingWrite &a, const SettingWrite &b) { return rank(a) < rank(b); });
    return writes;
}

} // namespace

int ApplySettings(Session &s, Console &console, const QString &prefix,
                  const QList<SettingWrite> &writes, const QString &file, bool dryRun)
{
    Applier a(s, console, prefix);
    return a.run(writes, file, dryRun);
}

int CmdApply(CommandContext &c)
{
    if (c.args.size() != 1) {
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl apply: 请给出一个 FILE"));
        return ExitCode::Usage;
    }
    const QString file = c.args.first();
    QByteArray text;
    QString error;
    if (!ReadInputFile(file, &text, &error)) {
        c.console.err(QStringLiteral("ht08ctl apply: ") + error);
        return ExitCode::Usage;
    }
    // The whole file is checked before the port is even opened.
    const SettingsFile settings = ParseSettingsFile(text);
    if (!settings.errors.isEmpty()) {
        for (const QString &e : settings.errors)
            c.console.err(QStringLiteral("ht08ctl apply: %1: %2").arg(file, e));
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl apply: 未写入任何内容"));
        return ExitCode::Usage;
    }
    const auto targets = ResolveTargets(c);
    if (!targets)
        return ExitCode::Usage;
    const QList<SettingWrite> writes = InWriteOrder(settings.writes);
    const bool dryRun = c.parser.isSet(QStringLiteral("dry-run"));
    return ForEachPort(c.console, *targets, [&](const PortTarget &t, Reporter &rep) {
        Session s(c.ports.map(), t, c.line, rep);
        if (const int r = s.open())
            return r;
        return ApplySettings(s, c.console,
                             targets->size() > 1 ? QStringLiteral("[%1] ").arg(t.spec) : QString(),
                             writes, file, dryRun);
    });
}

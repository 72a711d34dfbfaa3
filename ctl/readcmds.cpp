/*
 * Carries out the read and snapshot commands, with the helpers that read a whole module and check
 * a saved snapshot. Both commands resolve the given ports before touching a line, then open a
 * session per port and read its stations through it. Read collects documents and tables in maps
 * keyed by port and station and prints them once the ports are done, while snapshot writes each
 * document as soon as it is read. Failures travel up as exit codes, with the message already given
 * where the failure was found.
 */
#include "commands.h"

#include "fieldtable.h"
#include "registers.h"
#include "safefile.h"
#include "stations.h"
#include "strictjson.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

// All or nothing: a missing, unresolvable or repeated port gives nullopt with the reason already
// on the console, so callers just return the usage code. A returned list has at least one target,
// which PrintByTarget relies on when it takes the first.
std::optional<QList<PortTarget>> ResolveTargets(CommandContext &c)
{
    if (c.line.ports.isEmpty()) {
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl: 需要 --port"));
        return std::nullopt;
    }
    QList<PortTarget> targets;
    for (const QString &given : c.line.ports) {
        QString error;
        const auto t = c.ports.resolve(given, &error);
        if (!t) {
            c.console.err(QStringLiteral("ht08ctl: ") + error);
            return std::nullopt;
        }
        // Compared by resolved number, not by the text given: two spellings of one port would
        // share their TargetKey, and one's results would replace the other's.
        for (const PortTarget &known : targets)
            if (known.number == t->number) {
                c.console.err(
                    QCoreApplication::translate("ht08ctl", "ht08ctl: %1 给了两次").arg(given));
                return std::nullopt;
            }
        targets << *t;
    }
    return targets;
}

// Reads whichever station the session's reader is set to, so the session must be open and the
// station chosen beforehand. On failure the error is already reported and the exit code alone is
// filled in. Done does not mean complete: one register that answered is enough, and the image
// holds the reason for those that did not.
FullReading ReadEverything(Session &s)
{
    FullReading out;
    const BlockReader::Result r = s.reader().read(ModuleBlocks());
    if (r.exitCode != ExitCode::Done) {
        s.reporter().err(QStringLiteral("%1: %2").arg(s.target().given, r.error));
        out.exitCode = r.exitCode;
        return out;
    }
    QStringList warnings;
    out.image = r.image;
    out.document = ModuleDocument(r.image, &warnings);
    for (const QString &w : warnings)
        s.reporter().err(QCoreApplication::translate("ht08ctl", "警告: %1").arg(w));
    return out;
}

FullReading OpenAndReadEverything(Session &s)
{
    FullReading out;
    out.exitCode = s.open();
    // A failed open passes its code on with an empty image and document, and no register is asked
    // for.
    return out.exitCode ? out : ReadEverything(s);
}

// Returns the first problem found, or an empty string for a usable snapshot. The top-level members
// are checked for their JSON type first, so the conversions further down work on real objects and
// arrays.
QString SnapshotProblem(const QJsonObject &doc)
{
    const auto missing = [](const QString &key) {
        return QCoreApplication::translate("ht08ctl", "缺少 “%1”").arg(key);
    };
    if (!doc[u"time"].isString())
        return missing("time");
    if (!doc[u"line"].isObject())
        return missing("line");
    if (!doc[u"module"].isObject())
        return missing("module");
    if (!doc[u"channels"].isArray())
        return missing("channels");
    // What tells the module and the line it answers at: its communication settings and its ID.
    const QJsonObject m = doc[u"module"].toObject();
    // Presence is all that is tested here: a null value passes, and so does a module lacking any
    // other field.
    for (const FieldRow &f : kFieldTable)
        if (!f.perChannel && (f.comm || f.key == FieldKeys::kId) && !m.contains(f.key))
            return missing(QStringLiteral("module.") + f.key);
    const QJsonArray channels = doc[u"channels"].toArray();
    if (channels.size() != kChannelCount)
        return QCoreApplication::translate("ht08ctl", "“channels” 应有 %1 个通道，而有 %2 个")
            .arg(kChannelCount)
            .arg(channels.size());
    // Position and number must agree, so the third entry has to say channel 3. A missing or
    // non-numeric channel reads as 0, which no position matches. The single argument fills both %1
    // marks of the message.
    for (qsizetype i = 0; i < channels.size(); ++i)
        if (channels[i].toObject()[FieldKeys::kChannel].toInt() != i + 1)
            return QCoreApplication::translate("ht08ctl", "“channels” 第 %1 项不是 CH%1")
                .arg(i + 1);
    return {};
}

// Three gates in turn: the file can be read, it is strict JSON, and it has a snapshot's shape. The
// first that fails is told on the console and gives nullopt.
std::optional<QJsonObject> LoadSnapshot(Console &console, const QString &path)
{
    QByteArray text;
    QString error;
    if (!ReadInputFile(path, &text, &error)) {
        console.err(QStringLiteral("ht08ctl: ") + error);
        return std::nullopt;
    }
    const QJsonDocument doc = ParseStrictJson(text, &error);
    // Parsing is judged by the error text, not by the document, so that text has to be empty after
    // a successful read and parse.
    if (!error.isEmpty()) {
        console.err(QCoreApplication::translate("ht08ctl", "ht08ctl: %1: 不是有效的 JSON: %2")
                        .arg(path, error));
        return std::nullopt;
    }
    const QString problem = doc.isObject()
                                ? SnapshotProblem(doc.object())
                                : QCoreApplication::translate("ht08ctl", "文件中不是 JSON 对象");
    if (!problem.isEmpty()) {
        console.err(QCoreApplication::translate("ht08ctl", "ht08ctl: %1: 不是快照文件: %2")
                        .arg(path, problem));
        return std::nullopt;
    }
    return doc.object();
}

bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    return SaveFileSafely(path, data, error);
}

// The port number sits above the station's eight bits: port 3, station 17 gives 3 * 256 + 17 =
// 785. A station beyond 255 would run into the port's bits and could match another target's key.
quint64 TargetKey(const PortTarget &t, int station)
{
    constexpr int kStationBits = 8; // a station address is a byte
    return quint64(t.number) << kStationBits | quint64(station);
}

namespace {

// One port's documents: the one document of one station, else an array of them in the order
// of the list (a station that did not answer is left out, told on stderr).
QJsonValue PortJson(const QMap<quint64, QJsonObject> &docs, const PortTarget &t,
                    const QList<int> &stations)
{
    // A single station that did not answer gives an empty object here, which PrintByTarget takes
    // as nothing to show.
    if (stations.size() == 1)
        return docs.value(TargetKey(t, stations.first()));
    QJsonArray all;
    for (const int station : stations)
        if (docs.contains(TargetKey(t, station)))
            all.append(docs[TargetKey(t, station)]);
    return all;
}

} // namespace

// A key absent from the maps is a station without a reading and is passed over. JSON for one port
// is its bare document or array; for several it is an object keyed by the port as the user gave
// it. The targets must not be empty.
void PrintByTarget(CommandContext &c, const QList<PortTarget> &targets,
                   const QMap<quint64, QJsonObject> &docs, const QMap<quint64, QString> &texts,
                   bool json, bool blankAfterTable)
{
    const QList<int> &stations = c.line.stations;
    const bool several = targets.size() > 1;
    const bool severalStations = stations.size() > 1;
    if (json) {
        QJsonObject all;
        for (const PortTarget &t : targets) {
            const QJsonValue v = PortJson(docs, t, stations);
            // An array converts to an empty object, hence the check on severalStations: without
            // it, ports with several stations would all be dropped. Such a port stays in the
            // output as [] even when none of its stations answered.
            if (!severalStations && v.toObject().isEmpty())
                continue;
            all[t.given] = v;
        }
        if (several) {
            c.console.out(QString::fromUtf8(JsonText(all)));
            return;
        }
        const QJsonValue shown = PortJson(docs, targets.first(), stations);
        // An empty array is still printed, so a caller that asked for several stations gets valid
        // JSON; one silent station prints nothing.
        if (shown.isArray())
            c.console.out(QString::fromUtf8(JsonText(shown.toArray())));
        else if (!shown.toObject().isEmpty())
            c.console.out(QString::fromUtf8(JsonText(shown.toObject())));
        return;
    }
    for (const PortTarget &t : targets) {
        // The port's heading waits for its first table, so a port without readings leaves no bare
        // heading behind.
        bool headed = false;
        for (const int station : stations) {
            const quint64 key = TargetKey(t, station);
            if (!texts.contains(key))
                continue;
            if (several && !headed)
                c.console.out(QStringLiteral("== %1 (%2) ==\n").arg(t.given, t.device));
            headed = true;
            if (severalStations)
                c.console.out(QCoreApplication::translate("ht08ctl", "-- 站 %1 --\n").arg(station));
            c.console.out(texts[key] + (blankAfterTable && (several || severalStations)
                                            ? QStringLiteral("\n")
                                            : QString()));
        }
    }
}

// Printing waits until ForEachPort returns, which keeps the output in the order of the given
// ports. Readings that succeeded are printed even when another port or station failed; the exit
// code tells of the failure.
int CmdRead(CommandContext &c)
{
    const auto targets = ResolveTargets(c);
    if (!targets)
        return ExitCode::Usage;
    const bool json = c.parser.isSet(QStringLiteral("json"));
    QMap<quint64, QString> tables;
    QMap<quint64, QJsonObject> docs;
    QMutex mutex;
    const int code = ForEachPort(c.console, *targets, [&](const PortTarget &t, Reporter &rep) {
        Session s(c.ports.map(), t, c.line, rep);
        if (const int r = s.open())
            return r;
        return ForEachStation(s, c.line.stations, c.line.line, [&](int station) {
            const FullReading reading = ReadEverything(s);
            if (reading.exitCode)
                return reading.exitCode;
            // The table and the JSON show the registers; what is not in effect yet is said
            // beside.
            if (const auto pending = PendingLineSettings(reading.image, s.info()))
                rep.err(pending->text);
            // The maps are shared by the callbacks of all ports, so both inserts happen under the
            // lock. The reading itself is done before it is taken and holds up no other port.
            QMutexLocker lock(&mutex);
            docs.insert(TargetKey(t, station), reading.document);
            tables.insert(TargetKey(t, station), ReadingTable(reading.image, reading.document));
            return int(ExitCode::Done);
        });
    });
    PrintByTarget(c, *targets, docs, tables, json, true);
    return code;
}

// Without the placeholder, several stations would write to one file name and the last would
// replace the others. An empty pattern and "-" name no file and pass.
bool StationPatternOk(CommandContext &c, const QString &command, const QString &option,
                      const QString &pattern)
{
    if (pattern.isEmpty() || pattern == u"-" || c.line.stations.size() == 1 ||
        pattern.contains(kStationPlaceholder))
        return true;
    c.console.err(
        QCoreApplication::translate("ht08ctl", "ht08ctl %1: 多个站地址时 %2 的文件名须含 {station}")
            .arg(command, option));
    return false;
}

// The pattern is checked before a port is opened, so a bad one costs no reading.
int CmdSnapshot(CommandContext &c)
{
    const QString pattern = c.parser.value(QStringLiteral("o"));
    if (pattern.isEmpty()) {
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl snapshot: 需要 -o FILE"));
        return ExitCode::Usage;
    }
    const auto targets = ResolveTargets(c);
    if (!targets)
        return ExitCode::Usage;
    // "-" holds no {port} either, so stdout is accepted for one port alone. Several stations of
    // that port may use it, and their documents then follow one another.
    if (targets->size() > 1 && !pattern.contains(u"{port}")) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl snapshot: 多个端口时 -o 须含 {port}"));
        return ExitCode::Usage;
    }
    if (!StationPatternOk(c, QStringLiteral("snapshot"), QStringLiteral("-o"), pattern))
        return ExitCode::Usage;
    return ForEachPort(c.console, *targets, [&](const PortTarget &t, Reporter &rep) {
        Session s(c.ports.map(), t, c.line, rep);
        if (const int r = s.open())
            return r;
        return ForEachStation(s, c.line.stations, c.line.line, [&](int station) {
            const FullReading reading = ReadEverything(s);
            if (reading.exitCode)
                return reading.exitCode;
            if (StopRequested()) // stopped after the last read: no file from a cut-short run
                return int(ExitCode::Line);
            // The time is taken after the registers were read, in UTC, so it marks the end of the
            // reading rather than its start.
            const QJsonObject doc =
                SnapshotDocument(QDateTime::currentDateTimeUtc(), s.info(), reading.document);
            const QByteArray text = JsonText(doc);
            if (pattern == u"-") {
                // A full disk or a closed pipe behind stdout loses the snapshot as surely as a
                // file (the cause is told on the way out).
                return c.console.out(QString::fromUtf8(text)) ? int(ExitCode::Done)
                                                              : int(ExitCode::Record);
            }
            const QString path = TargetFileName(pattern, t, station);
            QString error;
            if (!WriteFileAtomically(path, text, &error)) {
                rep.err(QCoreApplication::translate("ht08ctl",
                                                    "ht08ctl snapshot: 快照未能保存到 %1: %2")
                            .arg(path, error));
                return int(ExitCode::Record);
            }
            rep.err(QCoreApplication::translate("ht08ctl", "快照已保存: %1").arg(path));
            return int(ExitCode::Done);
        });
    });
}

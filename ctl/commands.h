#pragma once

#include "document.h"
#include "records.h"
#include "session.h"
#include "settings.h"

#include <QCommandLineParser>
#include <QStringList>

#include <functional>

// Exit codes past those of the reading layer.
namespace ExitCode {
inline constexpr int CheckFailed = 5; // a loop check found a channel out of tolerance
inline constexpr int Record = 6;      // an output file or the record store could not be written
} // namespace ExitCode

// What a command gets: the parsed command line and the shared outputs.
struct CommandContext
{
    Console &console;
    QCommandLineParser &parser;
    LineOptions line;
    QStringList args; // positional arguments after the command
    PortResolver &ports;
};

int CmdRead(CommandContext &c);
int CmdSnapshot(CommandContext &c);
int CmdApply(CommandContext &c);
int CmdDiff(CommandContext &c);
int CmdScan(CommandContext &c);
int CmdPorts(CommandContext &c);
int CmdLog(CommandContext &c);
int CmdReport(CommandContext &c);
int CmdCheck(CommandContext &c);
int CmdRecords(CommandContext &c);
int CmdAssign(CommandContext &c);

struct Record;
// The record store of --records, or the default one; none with the reason.
std::unique_ptr<RecordStore>
OpenRecordStore(CommandContext &c, QString *error,
                RecordStore::Access access = RecordStore::Access::Append);
// Appends each record, reporting a failure; ExitCode::Record if any was lost.
int AppendRecords(CommandContext &c, RecordStore &store, const QList<Record> &records);
// How long a restarted module may take to answer again at its new settings.
inline constexpr int kRestartWaitMs = 5000;

// --operator, or the user's login name.
QString OperatorName(CommandContext &c);
// A record of `command` on the port `t`: who (OperatorName, found once by the caller, since
// ports are served on threads of their own), --site and --tag.
Record NewRecord(CommandContext &c, const QString &command, const PortTarget &t,
                 const QString &operatorName);

// A file name pattern that names each station when several are served ("{station}"); false
// after telling that the option lacks it.
bool StationPatternOk(CommandContext &c, const QString &command, const QString &option,
                      const QString &pattern);
// The key of one station's output on one port.
quint64 TargetKey(const PortTarget &t, int station);
// The outputs of every port and station to stdout: one port and station as a document (or
// table) alone; several stations of a port as an array of documents (tables with a heading
// line each, a blank line after each when blankAfterTable), several ports as an object by port.
void PrintByTarget(CommandContext &c, const QList<PortTarget> &targets,
                   const QMap<quint64, QJsonObject> &docs, const QMap<quint64, QString> &texts,
                   bool json, bool blankAfterTable);

// The targets of --port; reports and gives none when one cannot be resolved.
std::optional<QList<PortTarget>> ResolveTargets(CommandContext &c);
// Reads everything from an open session: the image and the module document; the exit code
// of a failed read (reported).
struct FullReading
{
    RegisterImage image;
    QJsonObject document;
    int exitCode = ExitCode::Done;
};
FullReading ReadEverything(Session &s);
// Opens the session's port, then reads everything.
FullReading OpenAndReadEverything(Session &s);
// Reads a JSON file written by snapshot (strict JSON, size-limited, the keys of a snapshot);
// reports why and gives none when it is not one.
std::optional<QJsonObject> LoadSnapshot(Console &console, const QString &path);
// Why a JSON object is not a snapshot; empty when it is one.
QString SnapshotProblem(const QJsonObject &doc);
// What apply is to do on one port: the settings file, where its records go (empty: the
// default names beside the file; {port} is replaced), whether to write at all.
struct ApplyResult;
struct ApplyOptions
{
    QString file;
    QString asFound;
    QString asLeft;
    bool dryRun = false;
    // Called once the as-found is read and saved, before the first write: the record store's
    // record is begun here. False (with its reason told) stops the apply, nothing written.
    std::function<bool(const ApplyResult &found)> beforeWrites;
    // With nothing of the line to write: restart a module whose registers hold line settings it
    // does not answer on yet (an earlier apply cut short before its restart), and confirm them.
    bool finishPending = false;
    // The default snapshot names say the station too (several stations on one line).
    bool stationInNames = false;
    // Through a Modbus TCP gateway: write the line's rate, parity or stop bits all the same,
    // though the gateway's own line settings stay as they are.
    bool forceLine = false;
};

// Line settings in a module's registers that differ from the ones it answers on: written, and
// waiting for a restart.
struct PendingLine
{
    std::optional<LineParams> line; // none: the registers hold no line the tool knows
    int address = 0;
    QString text; // for the user
};
std::optional<PendingLine> PendingLineSettings(const RegisterImage &image, const LineInfo &line);
// What an apply did on one port, for the record store.
struct ApplyResult
{
    int exitCode = ExitCode::Done;
    QString result; // complete, partial, unchanged, refused, unread, dry-run
    QJsonObject asFound;
    QJsonObject asLeft;
    std::optional<int> moduleId; // as read before the writes
    int station = 0;
};
// apply on one open session (see CmdApply): prints each change on the console with prefix.
ApplyResult ApplySettings(Session &s, Console &console, const QString &prefix,
                          const QList<SettingWrite> &writes, const ApplyOptions &options);
int ApplySettings(Session &s, Console &console, const QString &prefix,
                  const QList<SettingWrite> &writes, const QString &file, bool dryRun);
// Saves an output file whole and synced (see SaveFileSafely); the cause in error otherwise.
bool WriteFileAtomically(const QString &path, const QByteArray &data, QString *error);

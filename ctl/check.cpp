/*
 * Compares the readings of modules with expected channel values and gives each station a pass or a
 * failure. The expectations are parsed and matched against the station list first, then the record
 * store is opened, and after that the ports. For each station the callbacks read, compare, write
 * an optional result file and collect a record, a table and a JSON object. Once the ports are
 * finished, the results are printed and the records appended, and the larger of the two exit codes
 * is returned.
 */
#include "commands.h"
#include "fieldtable.h"
#include "loopcheck.h"
#include "records.h"
#include "registers.h"
#include "strictjson.h"

#include <QCoreApplication>
#include <QMutex>
#include <QStringDecoder>

namespace {

// The expectations of --expect and --expect-file, each channel once; none after reporting.
std::optional<QList<Expectation>> Expectations(CommandContext &c)
{
    // Errors are gathered instead of ending at the first, so one run can show several mistakes. A
    // single error discards the whole list at the end.
    QList<Expectation> all;
    QStringList errors;
    for (const QString &text : c.parser.values(QStringLiteral("expect"))) {
        QString error;
        if (const auto e = ParseExpectation(text, &error))
            all << *e;
        else
            errors << QStringLiteral("--expect ") + error;
    }
    for (const QString &file : c.parser.values(QStringLiteral("expect-file"))) {
        QByteArray data;
        QString error;
        if (!ReadInputFile(file, &data, &error)) {
            errors << error;
            continue;
        }
        // The conversion to QString is what runs the decoder, so hasError() has to be asked after
        // it.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString text = decoder(data);
        if (decoder.hasError()) {
            errors << QCoreApplication::translate("ht08ctl", "%1: 不是 UTF-8 文本").arg(file);
            continue;
        }
        QStringList fileErrors;
        all << ParseExpectationList(text, &fileErrors);
        for (const QString &e : fileErrors)
            errors << QStringLiteral("%1: %2").arg(file, e);
    }
    // Station 0 marks an expectation that names no station. CH1 and S2.CH1 are the different pairs
    // (0,1) and (2,1), so both may be given, while a second S2.CH1 is an error.
    QList<std::pair<int, int>> seen;
    for (const Expectation &e : all) {
        if (seen.contains(std::pair(e.station, e.channel)))
            errors << (e.station
                           ? QCoreApplication::translate("ht08ctl", "S%1.CH%2 的期望值给了不止一次")
                                 .arg(e.station)
                                 .arg(e.channel)
                           : QCoreApplication::translate("ht08ctl", "CH%1 的期望值给了不止一次")
                                 .arg(e.channel));
        else if (e.station && !c.line.stations.contains(e.station))
            errors << QCoreApplication::translate("ht08ctl", "S%1.CH%2: 站 %1 不在 --address 之中")
                          .arg(e.station)
                          .arg(e.channel);
        seen << std::pair(e.station, e.channel);
    }
    // The reverse test: a station without expectations would have nothing to compare. It is
    // skipped for an empty list, which gets one message below instead of one for each station.
    if (!all.isEmpty())
        for (const int station : c.line.stations)
            if (ExpectationsFor(all, station).isEmpty())
                errors << QCoreApplication::translate("ht08ctl", "站 %1 没有期望值").arg(station);
    if (all.isEmpty() && errors.isEmpty())
        errors << QCoreApplication::translate(
            "ht08ctl", "需要至少一个 --expect CHn=数值±允差 或 --expect-file FILE");
    if (!errors.isEmpty()) {
        for (const QString &e : errors)
            c.console.err(QStringLiteral("ht08ctl check: ") + e);
        return std::nullopt;
    }
    return all;
}

} // namespace

int CmdCheck(CommandContext &c)
{
    if (!c.args.isEmpty()) {
        c.console.err(QStringLiteral("ht08ctl check: takes no file; see --expect-file"));
        return ExitCode::Usage;
    }
    const auto expected = Expectations(c);
    if (!expected)
        return ExitCode::Usage;
    const auto targets = ResolveTargets(c);
    if (!targets)
        return ExitCode::Usage;
    const QString out = c.parser.value(QStringLiteral("o"));
    // Without {port} the ports would all write to the same name: with two ports, result.json is
    // refused and result-{port}.json passes.
    if (targets->size() > 1 && !out.isEmpty() && !out.contains(u"{port}")) {
        c.console.err(QCoreApplication::translate(
            "ht08ctl", "ht08ctl check: 多个串口时 -o 的文件名需含 {port}"));
        return ExitCode::Usage;
    }
    if (!StationPatternOk(c, QStringLiteral("check"), QStringLiteral("-o"), out))
        return ExitCode::Usage;
    QString error;
    const std::unique_ptr<RecordStore> store = OpenRecordStore(c, &error);
    if (!store) {
        c.console.err(QStringLiteral("ht08ctl check: ") + error);
        return ExitCode::Record;
    }
    const bool json = c.parser.isSet(QStringLiteral("json"));
    const QString operatorName = OperatorName(c);
    // Guards the three containers below, which the callbacks of all ports fill.
    QMutex mutex;
    QList<Record> records;
    QMap<quint64, QString> texts;
    QMap<quint64, QJsonObject> docs;
    int code = ForEachPort(c.console, *targets, [&](const PortTarget &t, Reporter &rep) {
        Session s(c.ports.map(), t, c.line, rep);
        Record rec = NewRecord(c, QStringLiteral("check"), t, operatorName);
        // Records a station that gave no reading and hands the exit code back, so callers can
        // return it directly. Such a station gets no table or JSON object.
        auto unread = [&](int station, int exitCode) {
            Record r = rec;
            r.station = station;
            r.time = QDateTime::currentDateTimeUtc();
            r.result = QStringLiteral("unread");
            r.exitCode = exitCode;
            QMutexLocker lock(&mutex);
            records << r;
            return exitCode;
        };
        // A port that does not open still leaves one record for each requested station.
        if (const int r = s.open()) {
            for (const int station : c.line.stations)
                unread(station, r);
            return r;
        }
        return ForEachStation(s, c.line.stations, c.line.line, [&](int station) {
            const FullReading reading = ReadEverything(s);
            if (reading.exitCode)
                return unread(station, reading.exitCode);
            // A copy, because rec is the starting point for each station on this port and must not
            // carry values from one to the next.
            Record stationRec = rec;
            stationRec.station = station;
            stationRec.time = QDateTime::currentDateTimeUtc();
            const QList<ChannelCheck> checks =
                CheckReading(ExpectationsFor(*expected, station), reading.document);
            const int result = AllPass(checks) ? ExitCode::Done : ExitCode::CheckFailed;
            // The result document takes its time, tool and line from this snapshot, so the two
            // agree in the record.
            const QJsonObject snapshot =
                SnapshotDocument(stationRec.time, s.info(), reading.document);
            QJsonObject doc = CheckResultObject(checks);
            doc[u"time"] = snapshot[u"time"];
            doc[u"tool"] = snapshot[u"tool"];
            doc[u"line"] = snapshot[u"line"];
            QJsonObject module;
            // Copies just the two identifying fields; the full module data is in the snapshot.
            for (QLatin1StringView key : {FieldKeys::kStationAddress, FieldKeys::kId})
                module[key] = reading.document[u"module"].toObject()[key];
            doc[u"module"] = module;
            doc[u"operator"] = operatorName;
            // If the reading lacks this register, moduleId stays as NewRecord() left it.
            if (const auto id = reading.image.holding(kRegRandomId))
                stationRec.moduleId = *id;
            stationRec.result = doc[u"result"].toString();
            stationRec.exitCode = result;
            stationRec.asFound = snapshot;
            stationRec.details = doc;
            // Starts from the verdict and can rise if the file is not saved. The record keeps the
            // verdict itself, so a full disk does not turn a passed check into a failed one there.
            int code = result;
            if (!out.isEmpty()) {
                const QString path = TargetFileName(out, t, station);
                QString saveError;
                if (!WriteFileAtomically(path, JsonText(doc), &saveError)) {
                    rep.err(QCoreApplication::translate("ht08ctl",
                                                        "ht08ctl check: 检查结果未能保存到 %1: %2")
                                .arg(path, saveError));
                    code = qMax(code, int(ExitCode::Record));
                }
            }
            // Taken after the file is written, so a slow disk does not hold up the other ports.
            QMutexLocker lock(&mutex);
            records << stationRec;
            texts.insert(TargetKey(t, station), CheckTable(checks));
            docs.insert(TargetKey(t, station), doc);
            return code;
        });
    });
    // Several ports: an object by port, as read --json gives them.
    PrintByTarget(c, *targets, docs, texts, json, false);
    // Comes after printing, so the results are shown even if the records cannot be stored; that
    // failure can still raise the exit code.
    return qMax(code, AppendRecords(c, *store, records));
}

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
    QList<int> seen;
    for (const Expectation &e : all) {
        if (seen.contains(e.channel))
            errors << QCoreApplication::translate("ht08ctl", "CH%1 的期望值给了不止一次")
                          .arg(e.channel);
        seen << e.channel;
    }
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
    if (targets->size() > 1 && !out.isEmpty() && !out.contains(u"{port}")) {
        c.console.err(QCoreApplication::translate(
            "ht08ctl", "ht08ctl check: 多个串口时 -o 的文件名需含 {port}"));
        return ExitCode::Usage;
    }
    QString error;
    const std::unique_ptr<RecordStore> store = OpenRecordStore(c, &error);
    if (!store) {
        c.console.err(QStringLiteral("ht08ctl check: ") + error);
        return ExitCode::Record;
    }
    const bool json = c.parser.isSet(QStringLiteral("json"));
    const bool several = targets->size() > 1;
    const QString operatorName = OperatorName(c);
    QMutex mutex;
    QList<Record> records;
    QMap<int, QString> texts;
    QMap<int, QJsonObject> docs;
    int code = ForEachPort(c.console, *targets, [&](const PortTarget &t, Reporter &rep) {
        Session s(c.ports.map(), t, c.line, rep);
        Record rec;
        rec.command = QStringLiteral("check");
        rec.port = t.given;
        rec.device = t.device;
        rec.station = c.line.address;
        rec.operatorName = operatorName;
        rec.site = c.parser.value(QStringLiteral("site"));
        rec.tag = c.parser.value(QStringLiteral("tag"));
        const FullReading reading = OpenAndReadEverything(s);
        rec.time = QDateTime::currentDateTimeUtc();
        if (reading.exitCode) {
            rec.result = QStringLiteral("unread");
            rec.exitCode = reading.exitCode;
            QMutexLocker lock(&mutex);
            records << rec;
            return reading.exitCode;
        }
        const QList<ChannelCheck> checks = CheckReading(*expected, reading.document);
        const int result = AllPass(checks) ? ExitCode::Done : ExitCode::CheckFailed;
        const QJsonObject snapshot = SnapshotDocument(rec.time, s.info(), reading.document);
        QJsonObject doc = CheckResultObject(checks);
        doc[u"time"] = snapshot[u"time"];
        doc[u"tool"] = snapshot[u"tool"];
        doc[u"line"] = snapshot[u"line"];
        QJsonObject module;
        for (QLatin1StringView key : {FieldKeys::kStationAddress, FieldKeys::kId})
            module[key] = reading.document[u"module"].toObject()[key];
        doc[u"module"] = module;
        doc[u"operator"] = operatorName;
        if (const auto id = reading.image.holding(kRegRandomId))
            rec.moduleId = *id;
        rec.result = doc[u"result"].toString();
        rec.exitCode = result;
        rec.asFound = snapshot;
        rec.details = doc;
        int code = result;
        if (!out.isEmpty()) {
            const QString path = PortFileName(out, t);
            QString saveError;
            if (!WriteFileAtomically(path, JsonText(doc), &saveError)) {
                rep.err(QCoreApplication::translate("ht08ctl",
                                                    "ht08ctl check: 检查结果未能保存到 %1: %2")
                            .arg(path, saveError));
                code = qMax(code, int(ExitCode::Record));
            }
        }
        QMutexLocker lock(&mutex);
        records << rec;
        texts.insert(t.number, CheckTable(checks));
        docs.insert(t.number, doc);
        return code;
    });
    if (json) {
        // Several ports: an object by port, as read --json gives them.
        QJsonObject all;
        for (const PortTarget &t : *targets)
            if (docs.contains(t.number))
                all[t.given] = docs[t.number];
        if (several || !docs.isEmpty())
            c.console.out(QString::fromUtf8(JsonText(several ? all : docs.first())));
    } else {
        for (const PortTarget &t : *targets) {
            if (!texts.contains(t.number))
                continue;
            if (several)
                c.console.out(QStringLiteral("== %1 (%2) ==\n").arg(t.given, t.device));
            c.console.out(texts[t.number]);
        }
    }
    return qMax(code, AppendRecords(c, *store, records));
}

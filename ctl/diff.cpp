/*
 * Compares two snapshots key by key and reports the differences with an exit code like diff(1)'s.
 * Flatten turns each document into a list of dotted keys and values, filtered by Kept, and
 * DiffSnapshots matches the two lists by key, so the order of the channels in the files does not
 * decide what counts as different. CmdDiff loads the files, prints the list and picks the exit
 * code.
 */
#include "diff.h"

#include "commands.h"
#include "document.h"
#include "fieldtable.h"
#include "settings.h"

#include <QCoreApplication>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

using Flat = QList<QPair<QString, QJsonValue>>;

// Nested objects add their key to the prefix, so zavbus in raw under "CH1." becomes
// "CH1.raw.zavbus". An empty object leaves no entry, and an array is kept whole as one value.
void FlattenObject(const QJsonObject &o, const QString &prefix, Flat &out)
{
    for (auto it = o.begin(); it != o.end(); ++it) {
        if (it.value().isObject())
            FlattenObject(it.value().toObject(), prefix + it.key() + u'.', out);
        else
            out.append({prefix + it.key(), it.value()});
    }
}

// Splits at the first dot only: "CH1.raw.zavbus" is looked up as the channel key "raw.zavbus". The
// module's ID is let through by name, so that two different modules show up even without all.
bool Kept(const QString &key, bool all)
{
    if (all)
        return true;
    const qsizetype dot = key.indexOf(u'.');
    const QString where = key.left(dot);
    const QString name = key.mid(dot + 1);
    if (where == u"line")
        return false;
    const bool perChannel = where != u"module";
    return FindSettingKey(name, perChannel) || (!perChannel && name == FieldKeys::kId);
}

Flat Flatten(const QJsonObject &doc, bool all)
{
    Flat out;
    Flat raw;
    FlattenObject(doc[u"line"].toObject(), QStringLiteral("line."), raw);
    FlattenObject(doc[u"module"].toObject(), QStringLiteral("module."), raw);
    const QJsonArray channels = doc[u"channels"].toArray();
    for (const QJsonValue &c : channels) {
        QJsonObject ch = c.toObject();
        const QString prefix = QStringLiteral("CH%1.").arg(ch[FieldKeys::kChannel].toInt());
        // The number already stands in the prefix, so it is not compared as a value as well.
        ch.remove(FieldKeys::kChannel);
        FlattenObject(ch, prefix, raw);
    }
    for (const auto &entry : raw)
        if (Kept(entry.first, all))
            out.append(entry);
    return out;
}

} // namespace

QList<KeyDifference> DiffSnapshots(const QJsonObject &a, const QJsonObject &b, bool all)
{
    const Flat fa = Flatten(a, all);
    const Flat fb = Flatten(b, all);
    QMap<QString, QJsonValue> mb;
    for (const auto &e : fb)
        mb.insert(e.first, e.second);
    QList<KeyDifference> out;
    QSet<QString> seen;
    for (const auto &e : fa) {
        seen.insert(e.first);
        // Undefined marks a key missing from b, which differs from a key that b holds as null.
        const QJsonValue other = mb.value(e.first, QJsonValue(QJsonValue::Undefined));
        if (other != e.second)
            out.append({e.first, ValueText(e.second),
                        other.isUndefined() ? QCoreApplication::translate("ht08ctl", "(缺失)")
                                            : ValueText(other)});
    }
    // Keys found only in b follow the others, in b's own order.
    for (const auto &e : fb)
        if (!seen.contains(e.first))
            out.append(
                {e.first, QCoreApplication::translate("ht08ctl", "(缺失)"), ValueText(e.second)});
    return out;
}

int CmdDiff(CommandContext &c)
{
    // As diff(1): 0 the same, 1 different, 2 trouble.
    if (c.args.size() != 2) {
        c.console.err(QCoreApplication::translate(
            "ht08ctl", "ht08ctl diff: 请给出两个快照文件: AS-FOUND 和 AS-LEFT"));
        return DiffExit::Trouble;
    }
    const auto a = LoadSnapshot(c.console, c.args[0]);
    const auto b = LoadSnapshot(c.console, c.args[1]);
    if (!a || !b)
        return DiffExit::Trouble;
    const QList<KeyDifference> d = DiffSnapshots(*a, *b, c.parser.isSet(QStringLiteral("all")));
    QString text;
    for (const KeyDifference &k : d)
        text += QStringLiteral("%1: %2 -> %3\n").arg(k.key, k.before, k.after);
    if (d.isEmpty())
        text = QCoreApplication::translate("ht08ctl", "没有差异\n");
    c.console.out(text);
    return d.isEmpty() ? DiffExit::Same : DiffExit::Different;
}

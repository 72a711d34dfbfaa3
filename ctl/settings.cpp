/*
 * Translates between the JSON settings of a module and its register words, in both directions.
 * FieldValue turns a word into a JSON value; ParseSettingsFile goes the other way and takes each
 * key through IsReadOnlyKey, FindSettingKey and SettingWordOf to a SettingWrite. The rows of
 * kFieldTable decide which keys exist and how each is coded. Once the text has parsed to an
 * object, problems are gathered in the result and do not end the parse. Where FieldValue has no
 * value to give it gives null, and a null read back is skipped with a warning, so that register is
 * left alone.
 */
#include "settings.h"

#include "document.h"
#include "fields.h"
#include "fieldtable.h"
#include "lists.h"
#include "module1.h"
#include "rates.h"
#include "rawad.h"
#include "registers.h"
#include "strictjson.h"
#include "values.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <cmath>

namespace {

constexpr int kMaxRegister = 0xFFFF;
// The span of a signed 16-bit count of tenths: 32767 / 10 and, below, -32768 / 10.
constexpr double kLimitMax = 3276.7;
constexpr double kLimitMin = -3276.8;
constexpr double kTenthsPerUnit = 10;
constexpr int kStopPos2 = 2; // "2.0"; "1.5" is heard by a PC side at 2 as well
constexpr int kStopPos1 = 0;
// "apply": what an apply did, in its as-left record.
const QStringList kTopKeys = {QStringLiteral("time"),     QStringLiteral("tool"),
                              QStringLiteral("line"),     QStringLiteral("module"),
                              QStringLiteral("channels"), QStringLiteral("apply")};

// The list of a key that holds a list entry: the control its row fills.
QStringView ListOf(const SettingKey &key)
{
    return QStringView(key.row()->box);
}

// The quotes tell text from a number in a message: "5" was a string, 5 a number.
QString Quoted(const QJsonValue &v)
{
    return v.isString() ? u'"' + v.toString() + u'"' : ValueText(v);
}

QString TypeName(const QJsonValue &v)
{
    // Undefined, which a lookup of a missing key gives, leaves the switch and gets the text of the
    // last line.
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QCoreApplication::translate("ht08ctl", "布尔值");
    case QJsonValue::Double:
        return QCoreApplication::translate("ht08ctl", "数字");
    case QJsonValue::String:
        return QCoreApplication::translate("ht08ctl", "字符串");
    case QJsonValue::Array:
        return QCoreApplication::translate("ht08ctl", "数组");
    case QJsonValue::Object:
        return QCoreApplication::translate("ht08ctl", "对象");
    case QJsonValue::Undefined:
        break;
    }
    return QCoreApplication::translate("ht08ctl", "空值");
}

// Entries of a list that a key accepts.
QStringList AcceptedEntries(const SettingKey &key)
{
    // Rates are taken from the known rates and not from the key's list, which also has entries
    // without a rate; a message then offers just what would be accepted.
    if (key.row()->codec == Codec::Rate) {
        QStringList rates;
        for (const KnownRate &r : kKnownRates)
            if (r.module())
                rates.append(QString::number(r.rate));
        return rates;
    }
    return ListEntries(ListOf(key));
}

// A refusal is marked by the missing word: callers test that, not the text.
SettingWord Error(const QString &text)
{
    return {std::nullopt, text, {}, {}};
}

// Signed tenths: the register's span is the limit; the documented span only warns.
SettingWord TenthsWord(const QJsonValue &v, double documentedMin, double documentedMax)
{
    if (!v.isDouble())
        return Error(QCoreApplication::translate("ht08ctl", "%1 是%2, 不是数字")
                         .arg(Quoted(v), TypeName(v)));
    const double x = v.toDouble();
    // Written as a negated in-range test so that a NaN would be refused too.
    if (!(x >= kLimitMin && x <= kLimitMax))
        return Error(QCoreApplication::translate("ht08ctl", "%1 超出范围 %2 .. %3")
                         .arg(Quoted(v))
                         .arg(kLimitMin)
                         .arg(kLimitMax));
    // The module keeps tenths: a value is taken only when it is a number of tenths exactly (as
    // the JSON's text of that number reads), since any other would not read back as written.
    const double tenths = std::round(x * kTenthsPerUnit);
    // 12.3 gives 123 tenths, and 123 / 10 is the same double as 12.3, so it passes; 12.34 also
    // rounds to 123 but comes back as 12.3 and is refused. Comparing x * 10 with its rounded value
    // could refuse good input, since the product may carry a rounding error.
    if (tenths / kTenthsPerUnit != x)
        return Error(QCoreApplication::translate("ht08ctl", "%1 的小数多于一位")
                         .arg(QString::number(x, 'g', QLocale::FloatingPointShortest)));
    // The word is set whether or not a warning follows, so a warning does not stop the write.
    // WriteRule::Tenths passes the hard limits as the documented span and thus never warns;
    // calibration values can.
    SettingWord w{TenthsToRegister(x), {}, {}, {}};
    if (x < documentedMin || x > documentedMax)
        w.warning =
            QCoreApplication::translate("ht08ctl", "%1 超出模块说明的范围 %2 .. %3，照样写入")
                .arg(Quoted(v))
                .arg(documentedMin)
                .arg(documentedMax);
    return w;
}

} // namespace

// Built on the first call and not changed after, so pointers to its elements stay good for the
// rest of the run. FindSettingKey hands out such pointers and SettingWrite keeps them.
const QList<SettingKey> &SettingKeys()
{
    // The table's order within each group: the module's own settings before the channels'.
    static const QList<SettingKey> keys = [] {
        // Four passes over the table: the rows without comm, module before channels, then the rows
        // with comm in the same two steps.
        QList<SettingKey> out;
        for (bool comm : {false, true})
            for (bool perChannel : {false, true})
                for (const FieldRow &f : kFieldTable)
                    if (f.writable() && f.comm == comm && f.perChannel == perChannel)
                        out.append(f);
        return out;
    }();
    return keys;
}

// Level and name must both match: a key that exists just for channels is not found under "module",
// and ParseSettingsFile reports it as unknown.
const SettingKey *FindSettingKey(const QString &name, bool perChannel)
{
    for (const SettingKey &k : SettingKeys())
        if (k.perChannel == perChannel && name == k.key)
            return &k;
    return nullptr;
}

// Lets a snapshot be applied as it stands: read-only values are passed over in silence, while a
// misspelt key is still an error. Just the part before the first dot is compared, so a row keyed
// "raw.x" answers for the whole object "raw".
bool IsReadOnlyKey(const QString &name, bool perChannel)
{
    // The key of a field, or the object ("raw") that holds the keys of fields.
    for (const FieldRow &f : kFieldTable) {
        const QString key = f.key;
        if (f.perChannel == perChannel && !f.writable() && key.section(u'.', 0, 0) == name)
            return true;
    }
    return false;
}

// Null stands for a word without a usable value: ChannelQuantity gave none, the word has no
// position in its list, or the code has no rate. `range` counts for raw A/D words alone.
QJsonValue FieldValue(const FieldRow &field, std::uint16_t word, int range)
{
    const RegisterRow &row = *field.row();
    switch (row.codec) {
    case Codec::Value: {
        const auto v = ChannelQuantity(word);
        return v ? QJsonValue(*v) : QJsonValue();
    }
    case Codec::Tenths:
        return TenthsQuantity(word);
    case Codec::Word:
        return int(word);
    case Codec::RawAd:
        return RawAdCountText(row.kind, word, range).toInt();
    case Codec::List:
    case Codec::Rate:
    case Codec::Switch:
    case Codec::SensorCode:
    case Codec::AnalogCode:
        break;
    }
    // The codecs that broke out of the switch hold a code for a list entry. A switch becomes a
    // bool, to match SettingWordOf, which accepts nothing else for it; the others become the
    // entry's text.
    const auto pos = RegisterListPosition(row, word);
    if (!pos)
        return QJsonValue();
    if (row.codec == Codec::Switch)
        return *pos == 1;
    // Codes without a rate ("不支持") are no value to apply back.
    if (row.codec == Codec::Rate && !RateOfModuleCode(*pos))
        return QJsonValue();
    return ListEntryAt(QStringView(row.box), *pos);
}

// Has three outcomes: no word and an error; a word, perhaps with a warning; or a word with
// `unreachable` set, for a value the register can take but after which the module cannot be
// reached as before. ParseSettingsFile passes that text on in the write and leaves the decision to
// its caller.
SettingWord SettingWordOf(const SettingKey &key, const QJsonValue &v)
{
    const Codec codec = key.row()->codec;
    switch (key.rule) {
    case WriteRule::ReadOnly:
        break;
    case WriteRule::Station: {
        const double x = v.toDouble();
        if (!v.isDouble())
            return Error(QCoreApplication::translate("ht08ctl", "%1 是%2, 不是数字")
                             .arg(Quoted(v), TypeName(v)));
        // Refuses what is no whole number within a register's span: 12.5, -1 or 70000. A whole
        // number that fits but is no station address goes on and is marked below.
        if (x != std::floor(x) || x < 0 || x > kMaxRegister)
            return Error(QCoreApplication::translate("ht08ctl", "%1 不是站地址 %2 .. %3")
                             .arg(Quoted(v))
                             .arg(kFirstStationAddress)
                             .arg(kLastStationAddress));
        SettingWord w{std::uint16_t(x), {}, {}, {}};
        if (x < kFirstStationAddress || x > kLastStationAddress)
            w.unreachable = QCoreApplication::translate(
                                "ht08ctl", "%1 不是站地址 %2 .. %3，写入后无法再单独访问模块")
                                .arg(Quoted(v))
                                .arg(kFirstStationAddress)
                                .arg(kLastStationAddress);
        return w;
    }
    case WriteRule::Entry: {
        const QStringList accepted = AcceptedEntries(key);
        if (!v.isString())
            return Error(QCoreApplication::translate("ht08ctl", "%1 是%2, 不是 %3 之一")
                             .arg(Quoted(v), TypeName(v), accepted.join(u", ")));
        // Checked before the position is looked up, so that text outside the accepted entries
        // never gets as far as a code.
        if (!accepted.contains(v.toString()))
            return Error(QCoreApplication::translate("ht08ctl", "%1 不是 %2 之一")
                             .arg(Quoted(v), accepted.join(u", ")));
        const int pos = ListPositionOf(ListOf(key), v.toString());
        // The list position is itself the code, except for sensor and analog types, whose codes
        // are converted from the position.
        std::uint8_t code = std::uint8_t(pos);
        if (codec == Codec::SensorCode)
            ListIndex_to_type(std::uint8_t(pos), code);
        else if (codec == Codec::AnalogCode)
            Analog_ListIndex_to_type(std::uint8_t(pos), code);
        SettingWord w{code, {}, {}, {}};
        // The lookup is used without a null test: for a rate, `accepted` held only those the
        // module has, so the position must lead back to a known rate. A rate added to kKnownRates
        // for the module therefore has to be in the key's list as well.
        if (codec == Codec::Rate && !RateOfModuleCode(code)->pcSide())
            w.unreachable = QCoreApplication::translate(
                                "ht08ctl", "%1 是 PC 端无法设置的波特率，写入后无法再访问模块")
                                .arg(Quoted(v));
        return w;
    }
    case WriteRule::Switch:
        // The type must be a JSON bool: 1, 0 and "true" are all refused.
        if (!v.isBool())
            return Error(QCoreApplication::translate("ht08ctl", "%1 是%2, 不是 true 或 false")
                             .arg(Quoted(v), TypeName(v)));
        return {std::uint16_t(v.toBool() ? 1 : 0), {}, {}, {}};
    case WriteRule::Tenths:
        return TenthsWord(v, kLimitMin, kLimitMax);
    // kTenthsPerUnit is a double, so the division keeps the fraction: a bound of 15 tenths would
    // come out as 1.5, not 1.
    case WriteRule::Calibration:
        return TenthsWord(v, kCalibrationMinTenths / kTenthsPerUnit,
                          kCalibrationMaxTenths / kTenthsPerUnit);
    }
    // Reached by a read-only key; the other rules return inside the switch.
    return Error(QCoreApplication::translate("ht08ctl", "未知的键"));
}

// Gives the line to open once these three register values are in force, or none when the PC side
// cannot follow: an unknown rate, one it cannot set, or a stop or parity position past the end.
std::optional<LineParams> LineForModule(std::uint16_t baudPos, std::uint16_t stopPos,
                                        std::uint16_t parityPos)
{
    const KnownRate *rate = RateOfModuleCode(baudPos);
    if (!rate || !rate->pcSide() || stopPos > kStopPos2 ||
        parityPos >= std::uint16_t(ListSize(u"usart_PS")))
        return std::nullopt;
    LineParams line;
    line.baud = rate->rate;
    // Position 0 gives 1 stop bit; positions 1 and 2 both give 2.
    line.stopBits = stopPos == kStopPos1 ? 1 : 2;
    // Indexed by the module's parity position: 0 none, 1 odd, 2 even. It needs an entry for every
    // position of the usart_PS list, since the check above lets each of them through.
    static constexpr LineParity kParities[] = {LineParity::None, LineParity::Odd, LineParity::Even};
    line.parity = kParities[parityPos];
    return line;
}

// channel counts from 0 and is negative for a module key: channel 2 with key "x" reads "CH3.x",
// the path ParseSettingsFile uses in its messages.
QString SettingWrite::path() const
{
    const QString name = key->key;
    return channel < 0 ? QStringLiteral("module.") + name
                       : QStringLiteral("CH%1.%2").arg(channel + 1).arg(name);
}

// Callers have to look at errors before using writes: the good keys become writes even when others
// failed, so a filled list does not mean the file was accepted.
SettingsFile ParseSettingsFile(const QByteArray &json)
{
    SettingsFile out;
    QString error;
    const QJsonDocument doc = ParseStrictJson(json, &error);
    if (!error.isEmpty()) {
        out.errors << QCoreApplication::translate("ht08ctl", "不是有效的 JSON: %1").arg(error);
        return out;
    }
    if (!doc.isObject()) {
        out.errors << QCoreApplication::translate("ht08ctl", "文件中不是 JSON 对象");
        return out;
    }
    const QJsonObject top = doc.object();
    // "time", "tool", "line" and "apply" are let through here and not read further.
    for (auto it = top.begin(); it != top.end(); ++it)
        if (!kTopKeys.contains(it.key()))
            out.errors << QCoreApplication::translate("ht08ctl", "%1: 未知的键").arg(it.key());

    // Turns the keys of one object into writes; a problem with a key skips that key alone. Writes
    // come in the object's own order, not in that of SettingKeys().
    auto take = [&](const QJsonObject &obj, bool perChannel, int channel, const QString &where) {
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const QString path = where + u'.' + it.key();
            // Has to come before the lookup: SettingKeys() holds no read-only rows, so these keys
            // would be reported as unknown.
            if (IsReadOnlyKey(it.key(), perChannel))
                continue;
            const SettingKey *key = FindSettingKey(it.key(), perChannel);
            if (!key) {
                out.errors << QCoreApplication::translate("ht08ctl", "%1: 未知的键").arg(path);
                continue;
            }
            // A snapshot holds null where the module did not answer: nothing to restore.
            if (it.value().isNull()) {
                out.warnings << QCoreApplication::translate("ht08ctl",
                                                            "%1: 没有值 (null)，模块中的值保持不变")
                                    .arg(path);
                continue;
            }
            const SettingWord w = SettingWordOf(*key, it.value());
            if (!w.word) {
                out.errors << QStringLiteral("%1: %2").arg(path, w.error);
                continue;
            }
            if (!w.warning.isEmpty())
                out.warnings << QStringLiteral("%1: %2").arg(path, w.warning);
            // The channels' registers of a field follow one another: channel 3 arrives as 2 and
            // gets the base register plus 2.
            const std::uint16_t reg = std::uint16_t(key->reg() + (perChannel ? channel : 0));
            out.writes.append({key, perChannel ? channel : -1, reg, *w.word, w.unreachable});
        }
    };

    if (top.contains(u"module")) {
        if (!top[u"module"].isObject())
            out.errors << QCoreApplication::translate("ht08ctl", "module: 是%1, 不是对象")
                              .arg(TypeName(top[u"module"]));
        else
            take(top[u"module"].toObject(), false, -1, QStringLiteral("module"));
    }
    if (top.contains(u"channels")) {
        const QJsonValue channels = top[u"channels"];
        if (!channels.isArray()) {
            out.errors << QCoreApplication::translate("ht08ctl", "channels: 是%1, 不是数组")
                              .arg(TypeName(channels));
        } else {
            // The channels met so far. A second object for one channel would add writes to the
            // same registers, with the order in the file deciding the outcome, so it is an error.
            QList<int> seen;
            const QJsonArray a = channels.toArray();
            for (qsizetype i = 0; i < a.size(); ++i) {
                // Names the array index, from 0, until the channel's number is known; messages
                // about its keys then say CH and the number, from 1.
                const QString where = QStringLiteral("channels[%1]").arg(i);
                if (!a[i].isObject()) {
                    out.errors << QCoreApplication::translate("ht08ctl", "%1: 是%2, 不是对象")
                                      .arg(where, TypeName(a[i]));
                    continue;
                }
                const QJsonObject ch = a[i].toObject();
                const QJsonValue n = ch[FieldKeys::kChannel];
                const double x = n.toDouble();
                // A missing channel number comes as Undefined and is refused here as well. The
                // whole object is then skipped, since there is no telling which registers its
                // values are meant for.
                if (!n.isDouble() || x != std::floor(x) || x < 1 || x > kChannelCount) {
                    out.errors << QCoreApplication::translate("ht08ctl",
                                                              "%1.channel: %2 不是通道号 1 .. %3")
                                      .arg(where, Quoted(n))
                                      .arg(kChannelCount);
                    continue;
                }
                if (seen.contains(int(x))) {
                    out.errors << QCoreApplication::translate("ht08ctl",
                                                              "%1.channel: 通道 %2 出现了两次")
                                      .arg(where)
                                      .arg(int(x));
                    continue;
                }
                seen << int(x);
                take(ch, true, int(x) - 1, QStringLiteral("CH%1").arg(int(x)));
            }
        }
    }
    return out;
}

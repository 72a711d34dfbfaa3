/*
 * Turns the registers read from a module into a JSON document, and JSON into text: indented JSON,
 * short values and padded tables. ModuleDocument walks the field table and lets Builder make a
 * value or a warning of each register word; SnapshotDocument puts time, tool and line around the
 * result. KeyOrder is derived from the same table, so the order of its rows decides how both the
 * JSON and the reading table are laid out. ReadingTable needs the register image besides the
 * document, since it converts the raw counts from the registers themselves.
 */
#include "document.h"

#include "fields.h"
#include "fieldtable.h"
#include "fieldwords.h"
#include "rawad.h"
#include "registers.h"
#include "settings.h"
#include "values.h"

#include <QCoreApplication>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#include <cmath>

#ifndef HT08_VERSION
// Stands in when the build defines no version. ToolName joins it to a string literal at compile
// time, so a definition from the build must be a quoted literal too.
#define HT08_VERSION "0"
#endif

namespace {

// The raw AD fields, in the table's order: the channels' raw counts.
QList<const FieldRow *> RawFields()
{
    QList<const FieldRow *> fields;
    // A field without a register has a null row, so that test has to come before the codec is
    // looked at.
    for (const FieldRow &f : kFieldTable)
        if (f.row() && f.row()->codec == Codec::RawAd)
            fields << &f;
    return fields;
}

// Reads fields out of one image for ModuleDocument and collects what went wrong. It keeps the
// image by reference and the list by pointer, so both must outlive it; with a null list the
// warnings are dropped.
class Builder
{
public:
    Builder(const RegisterImage &image, QStringList *warnings)
        : m_image(image), m_warnings(warnings)
    {
    }

    // The register's word, or none with a warning naming the key.
    std::optional<std::uint16_t> word(const QString &path, std::uint8_t function, std::uint16_t reg)
    {
        // A register without a value may still have a failure text, which says why the read
        // failed. An empty one is reported as not read.
        const auto v = m_image.value(function, reg);
        if (!v)
            warn(path, m_image.failure(function, reg).isEmpty()
                           ? QCoreApplication::translate("ht08ctl", "未读取")
                           : m_image.failure(function, reg));
        return v;
    }
    // A field's content for channel position k (any for a module field), as the JSON shows it.
    QJsonValue field(const FieldRow &f, int k, const QString &path, int range)
    {
        const RegisterRow &row = *f.row();
        // The channels' registers follow one another from row.reg, so k = 2 (CH3) reads row.reg +
        // 2. A module field ignores k.
        const auto w = word(path, row.function, std::uint16_t(row.reg + (f.perChannel ? k : 0)));
        if (!w)
            return QJsonValue();
        const QJsonValue v = FieldValue(f, *w, range);
        // The word was read but stands for no value of this field. Only a writable field gets a
        // warning, with the bare word in it; for the others the null goes into the document
        // without one.
        if (v.isNull() && f.writable())
            warn(path, QCoreApplication::translate("ht08ctl", "模块给出 %1, 不是此键的值").arg(*w));
        return v;
    }
    void warn(const QString &path, const QString &why)
    {
        if (m_warnings)
            m_warnings->append(QStringLiteral("%1: %2").arg(path, why));
    }

private:
    const RegisterImage &m_image;
    QStringList *m_warnings;
};

// The channel's analog type as its Analog_type1 position, -1 when unknown.
int RangeOf(const RegisterImage &image, int k)
{
    // Needs a channel field for the analog type, with a register, in the field table: the lookup
    // is dereferenced as it comes.
    const RegisterRow &row = *FieldOfKey(FieldKeys::kAnalogType, true)->row();
    const auto code = image.value(row.function, std::uint16_t(row.reg + k));
    // A register that was not read and a code that is not in the list both end as -1.
    const auto pos = code ? RegisterListPosition(row, *code) : std::nullopt;
    return pos ? *pos : -1;
}

// For the tables people read: a missing value is a dash and a boolean is a translated on or off,
// where ValueText would give null, true or false.
QString Cell(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("-");
    if (v.isBool())
        return v.toBool() ? QCoreApplication::translate("ht08ctl", "开启")
                          : QCoreApplication::translate("ht08ctl", "关闭");
    return ValueText(v);
}

} // namespace

// Counts cell by cell: "模块 ID" takes 2 + 2 + 1 + 1 + 1 = 7.
int DisplayWidth(const QString &s)
{
    int w = 0;
    for (QChar c : s)
        w += c.unicode() >= 0x1100 && c.unicode() != 0xB1 ? 2 : 1;
    return w;
}

namespace {

// Works in two passes, since a cell can be padded only when the widest one of its column is known.
// Rows may differ in length: the list of widths grows with the longest row.
QString FormatTable(const QList<QStringList> &rows)
{
    QList<int> widths;
    for (const QStringList &r : rows)
        for (qsizetype i = 0; i < r.size(); ++i) {
            if (widths.size() <= i)
                widths.append(0);
            widths[i] = qMax(widths[i], DisplayWidth(r[i]));
        }
    QString out;
    for (const QStringList &r : rows) {
        QString line;
        for (qsizetype i = 0; i < r.size(); ++i) {
            line += r[i];
            // The last cell of a row gets no padding, so lines do not end in spaces. The others
            // get the column's width and a gap of two: "ID" in a column 7 wide is followed by 7 -
            // 2 + 2 = 7 spaces.
            if (i + 1 < r.size())
                line += QString(widths[i] - DisplayWidth(r[i]) + 2, u' ');
        }
        out += line + u'\n';
    }
    return out;
}

// Key order by the key of the object that holds them ("" for the top): the fields' in the field
// table's order, a field "raw.zavbus" giving raw its place and zavbus its place in raw.
const QMap<QString, QStringList> &KeyOrder()
{
    // Built on the first call and kept, so the reference handed out stays valid.
    static const QMap<QString, QStringList> order = [] {
        QMap<QString, QStringList> o = {
            // A snapshot; read --json of several ports (by port), scan's modules.
            {QString(),
             {"time", "tool", "line", "module", "channels", "port", "device", "baud", "parity",
              "stop_bits", "address", QString(FieldKeys::kId)}},
            {QStringLiteral("line"), {"port", "device", "baud", "parity", "stop_bits", "address"}},
        };
        for (const FieldRow &f : kFieldTable) {
            QString holder = f.perChannel ? QStringLiteral("channels") : QStringLiteral("module");
            const QStringList path = QString(f.key).split(u'.');
            for (const QString &key : path) {
                // Fields that share a holder meet here: the first "raw.…" field gives raw its
                // place among the channel keys, and later ones add only their last part under raw.
                if (!o[holder].contains(key))
                    o[holder].append(key);
                // The next part is filed under the bare key, not the whole path, which is also how
                // WriteJson names the holder when it goes down a level.
                holder = key;
            }
        }
        return o;
    }();
    return order;
}

// Doubles that hold a whole number exactly, which Qt writes as that number.
constexpr double kExactIntegerLimit = 9007199254740992.0; // 2^53

void WriteJsonScalar(QByteArray &out, const QJsonValue &v)
{
    // The common cases by hand, byte for byte as QJsonDocument writes them (a record listing
    // writes millions); everything else through QJsonDocument itself.
    switch (v.type()) {
    case QJsonValue::Null:
        out += "null";
        return;
    case QJsonValue::Bool:
        out += v.toBool() ? "true" : "false";
        return;
    case QJsonValue::Double: {
        // 9600.0 passes the test below and is written as 9600; 0.5 does not and is left to Qt. The
        // size limit comes before the cast to qint64, which a larger double could overflow.
        const double d = v.toDouble();
        // Not -0, which Qt writes as "-0".
        if (d == std::trunc(d) && std::abs(d) < kExactIntegerLimit &&
            !(d == 0 && std::signbit(d))) {
            out += QByteArray::number(qint64(d));
            return;
        }
        break;
    }
    case QJsonValue::String: {
        // Without quotes, backslashes, control characters or surrogates Qt writes the text
        // as it is, in UTF-8.
        const QString text = v.toString();
        // One character that needs escaping is enough to send the whole string to QJsonDocument.
        bool plain = true;
        for (const QChar c : text)
            plain = plain && c.unicode() >= 0x20 && c != u'"' && c != u'\\' && !c.isSurrogate();
        if (plain) {
            out += '"';
            out += text.toUtf8();
            out += '"';
            return;
        }
        break;
    }
    default:
        break;
    }
    // QJsonDocument takes only an array or an object at the top, so the value is wrapped in an
    // array and the brackets are cut off again: "[0.5]" has 5 characters, and the 3 from position
    // 1 are "0.5".
    const QByteArray t = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
    out += t.mid(1, t.size() - 2);
}

// Writes one value at the given depth, four spaces a level. The caller has already written the
// indent of the first line, so only the lines inside and the closing bracket are padded here.
void WriteJson(QByteArray &out, const QJsonValue &v, const QString &holder, int depth)
{
    const QByteArray pad(4 * (depth + 1), ' ');
    const QByteArray closePad(4 * depth, ' ');
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        QStringList keys = o.keys();
        // A holder without an order of its own falls back to the order of the top level.
        const QStringList known = KeyOrder().value(holder, KeyOrder().value(QString()));
        // Keys not in the known list rank as known.size(), behind the others. The sort must be
        // stable to leave them in the alphabetical order in which keys() gives them.
        std::stable_sort(keys.begin(), keys.end(), [&](const QString &a, const QString &b) {
            const qsizetype ia = known.indexOf(a), ib = known.indexOf(b);
            return (ia < 0 ? known.size() : ia) < (ib < 0 ? known.size() : ib);
        });
        if (keys.isEmpty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (qsizetype i = 0; i < keys.size(); ++i) {
            out += pad;
            // The key goes through the same writer as a string value, which gives it its quotes
            // and escapes.
            WriteJson(out, keys[i], QString(), depth + 1);
            out += ": ";
            WriteJson(out, o[keys[i]], keys[i], depth + 1);
            out += i + 1 < keys.size() ? ",\n" : "\n";
        }
        out += closePad + '}';
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        if (a.isEmpty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (qsizetype i = 0; i < a.size(); ++i) {
            out += pad;
            // Elements keep the array's holder, so each object in channels is sorted by the order
            // filed under "channels".
            WriteJson(out, a[i], holder, depth + 1);
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        out += closePad + ']';
    } else {
        WriteJsonScalar(out, v);
    }
}

} // namespace

QString ParityName(LineParity p)
{
    switch (p) {
    case LineParity::None:
        return QStringLiteral("none");
    case LineParity::Odd:
        return QStringLiteral("odd");
    case LineParity::Even:
        return QStringLiteral("even");
    }
    return {};
}

QString TextTable(const QList<QStringList> &rows)
{
    return FormatTable(rows);
}

QByteArray JsonText(const QJsonValue &value)
{
    QByteArray out;
    WriteJson(out, value, QString(), 0);
    return out + '\n';
}

// Used both for diff's output and for table cells. A missing value reads the same as null here, so
// a caller that must tell them apart has to test for it first, as DiffSnapshots does.
QString ValueText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        // Qt's default of six significant digits, enough to show 115200 whole.
        return QString::number(v.toDouble());
    case QJsonValue::String:
        return v.toString();
    default:
        return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
    }
}

QString ToolName()
{
    return QStringLiteral("ht08ctl " HT08_VERSION);
}

QString IsoTime(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

namespace {

// The fields read from a register, of the module or of a channel, in the order of their keys.
QList<const FieldRow *> RegisterFields(bool perChannel)
{
    QList<const FieldRow *> fields;
    for (const FieldRow &f : kFieldTable)
        if (f.row() && f.perChannel == perChannel)
            fields << &f;
    return fields;
}

// Sets key ("raw.zavbus": zavbus in the object raw) in o.
void SetKey(QJsonObject &o, QLatin1StringView key, const QJsonValue &v)
{
    const QString k = key;
    const qsizetype dot = k.indexOf(u'.');
    if (dot < 0) {
        o[k] = v;
        return;
    }
    // toObject gives a copy, so the changed object has to be put back below. If raw is not there
    // yet, the copy is empty and the first key creates it.
    QJsonObject inner = o[k.left(dot)].toObject();
    inner[k.mid(dot + 1)] = v;
    o[k.left(dot)] = inner;
}

} // namespace

QJsonObject ModuleDocument(const RegisterImage &image, QStringList *warnings)
{
    Builder b(image, warnings);
    QJsonObject module;
    // Module fields have no channel and no analog type, hence position 0 and range -1.
    for (const FieldRow *f : RegisterFields(false))
        SetKey(module, f->key, b.field(*f, 0, QStringLiteral("module.") + f->key, -1));

    const RegisterRow &valueRow = *FieldOfKey(FieldKeys::kValue, true)->row();
    QJsonArray channels;
    for (int k = 0; k < kChannelCount; ++k) {
        const QString ch = QStringLiteral("CH%1.").arg(k + 1);
        // Found before the fields are decoded, since FieldValue takes the range along with the
        // word.
        const int range = RangeOf(image, k);
        QJsonObject c;
        c[FieldKeys::kChannel] = k + 1;
        for (const FieldRow *f : RegisterFields(true))
            SetKey(c, f->key, b.field(*f, k, ch + f->key, range));
        // A value has a status: ok, the module's error code, or not read.
        const bool read =
            image.value(valueRow.function, std::uint16_t(valueRow.reg + k)).has_value();
        // Has to follow the loop that fills in the value. A null value alone does not tell an
        // error from a register that was not read, so the image is asked again: not read gives a
        // null status, read but null gives error.
        c[FieldKeys::kStatus] =
            read ? QJsonValue(c[FieldKeys::kValue].isNull() ? QStringLiteral("error")
                                                            : QStringLiteral("ok"))
                 : QJsonValue();
        channels.append(c);
    }
    QJsonObject doc;
    doc[u"module"] = module;
    doc[u"channels"] = channels;
    return doc;
}

QJsonObject LineObject(const LineInfo &line)
{
    QJsonObject o;
    o[u"port"] = line.port;
    o[u"device"] = line.device;
    o[u"baud"] = line.line.baud;
    o[u"parity"] = ParityName(line.line.parity);
    o[u"stop_bits"] = line.line.stopBits;
    o[u"address"] = line.address;
    return o;
}

QJsonObject SnapshotDocument(const QDateTime &time, const LineInfo &line,
                             const QJsonObject &moduleDocument)
{
    QJsonObject o;
    o[u"time"] = IsoTime(time);
    o[u"tool"] = ToolName();
    o[u"line"] = LineObject(line);
    o[u"module"] = moduleDocument[u"module"];
    o[u"channels"] = moduleDocument[u"channels"];
    return o;
}

// The document must come from the same image: values are taken from the one and raw counts from
// the other, and channel k of both goes into one row.
QString ReadingTable(const RegisterImage &image, const QJsonObject &doc)
{
    const QJsonObject m = doc[u"module"].toObject();
    // The module's keys in their JSON order; keys this table has no words for come last.
    const QStringList shownModule = KeyOrder().value(QStringLiteral("module"));
    QList<QStringList> moduleRows;
    for (const QString &key : shownModule)
        moduleRows.append({FieldShortLabel(key, false), Cell(m[key])});
    for (const QString &key : m.keys())
        if (!shownModule.contains(key))
            moduleRows.append({key, Cell(m[key])});
    // A column a channel field, in their JSON order: the status is shown in the value, the raw
    // counts converted by the analog type.
    const QJsonArray channels = doc[u"channels"].toArray();
    const QStringList shownChannel = KeyOrder().value(QStringLiteral("channels"));
    QStringList columns, extraChannel;
    // Comparing addresses works because RawFields points into this same table.
    for (const FieldRow &f : kFieldTable)
        if (f.perChannel && f.key != FieldKeys::kStatus && !RawFields().contains(&f))
            columns.append(f.key);
    // The first channel stands for the rest when looking for extra keys. Without channels it is an
    // empty object and there are none.
    for (const QString &key : channels.first().toObject().keys())
        if (!shownChannel.contains(key))
            extraChannel.append(key);
    QStringList header;
    for (const QString &key : columns)
        header << FieldLabel(key, true);
    for (const FieldRow *raw : RawFields())
        header << FieldLabel(raw->key, true);
    // The header sets the order that each row below must keep: plain columns, then raw counts,
    // then extra keys.
    QList<QStringList> rows = {header + extraChannel};
    for (int k = 0; k < channels.size(); ++k) {
        const QJsonObject c = channels[k].toObject();
        QStringList row;
        for (const QString &key : columns)
            if (key == FieldKeys::kChannel)
                row << QStringLiteral("CH%1").arg(k + 1);
            else if (key == FieldKeys::kValue &&
                     c[FieldKeys::kStatus] == QJsonValue(QStringLiteral("error")))
                row << QCoreApplication::translate("ht08ctl", "错误");
            else
                row << Cell(c[key]);
        const int range = RangeOf(image, k);
        for (const FieldRow *field : RawFields()) {
            const RegisterRow *raw = field->row();
            const auto u = image.value(raw->function, std::uint16_t(raw->reg + k));
            if (!u) {
                row << QStringLiteral("-");
                continue;
            }
            const auto reading = ConvertRawAd(raw->kind, *u, range);
            // Without a conversion for this kind and range the count is shown alone, so the cell
            // still tells what was read.
            row << (reading ? QStringLiteral("%1 = %2").arg(reading->countText, reading->caption)
                            : RawAdCountText(raw->kind, *u, range));
        }
        for (const QString &key : extraChannel)
            row << Cell(c[key]);
        rows << row;
    }
    return FormatTable(moduleRows) + u'\n' + FormatTable(rows);
}

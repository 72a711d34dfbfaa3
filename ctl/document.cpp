#include "document.h"

#include "fields.h"
#include "fieldwords.h"
#include "rawad.h"
#include "registers.h"
#include "settings.h"
#include "values.h"

#include <QCoreApplication>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#ifndef HT08_VERSION
#define HT08_VERSION "0"
#endif

namespace {

// The raw AD rows of the register table, in its order: the channels' raw counts.
QList<const RegisterRow *> RawRows()
{
    QList<const RegisterRow *> rows;
    for (const RegisterRow &row : kRegisterTable)
        if (row.codec == Codec::RawAd && *row.key)
            rows << &row;
    return rows;
}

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
        const auto v = m_image.value(function, reg);
        if (!v)
            warn(path, m_image.failure(function, reg).isEmpty()
                           ? QCoreApplication::translate("ht08ctl", "未读取")
                           : m_image.failure(function, reg));
        return v;
    }
    QJsonValue setting(const QString &path, const SettingKey &key, std::uint16_t reg)
    {
        const auto w = word(path, kFnReadHolding, reg);
        if (!w)
            return QJsonValue();
        const QJsonValue v = SettingValue(key, *w);
        if (v.isNull())
            warn(path, QCoreApplication::translate("ht08ctl", "模块给出 %1, 不是此键的值").arg(*w));
        return v;
    }
    // A row's content for channel position k (any for a module row), as the JSON shows it.
    QJsonValue field(const RegisterRow &row, int k, const QString &path, int range)
    {
        const QString key = QLatin1String(row.key);
        const std::uint16_t reg = std::uint16_t(row.reg + (row.perChannel() ? k : 0));
        if (const SettingKey *sk = FindSettingKey(key, row.perChannel()))
            return setting(path, *sk, reg);
        const auto w = word(path, row.function, reg);
        if (!w)
            return QJsonValue();
        QString entry;
        switch (row.codec) {
        case Codec::Value: {
            const auto v = ChannelQuantity(*w);
            return v ? QJsonValue(*v) : QJsonValue();
        }
        case Codec::Tenths:
            return TenthsQuantity(*w);
        case Codec::Word:
            return int(*w);
        case Codec::List:
            entry = ListEntryAt(QStringView(row.box), *w);
            break;
        case Codec::SensorCode:
            entry = SensorTypeEntry(*w);
            break;
        case Codec::AnalogCode:
            entry = AnalogTypeEntry(*w);
            break;
        case Codec::RawAd:
            return RawAdCountText(row.kind, *w, range).toInt();
        }
        return entry.isEmpty() ? QJsonValue() : QJsonValue(entry);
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
    const auto code = image.holding(std::uint16_t(kRegAnalogType + k));
    std::uint8_t pos = 0;
    if (!code || *code > 0xFF || !Analog_type_to_ListIndex(std::uint8_t(*code), pos))
        return -1;
    return pos;
}

QString Cell(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("-");
    if (v.isBool())
        return v.toBool() ? QCoreApplication::translate("ht08ctl", "开启")
                          : QCoreApplication::translate("ht08ctl", "关闭");
    return ValueText(v);
}

// Columns padded by display width: CJK characters take two cells.
int DisplayWidth(const QString &s)
{
    int w = 0;
    for (QChar c : s)
        w += c.unicode() >= 0x1100 && c.unicode() != 0xB1 ? 2 : 1;
    return w;
}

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
            if (i + 1 < r.size())
                line += QString(widths[i] - DisplayWidth(r[i]) + 2, u' ');
        }
        out += line + u'\n';
    }
    return out;
}

// Key order by the key of the object that holds them ("" for the top).
const QMap<QString, QStringList> &KeyOrder()
{
    static const QMap<QString, QStringList> order = {
        // A snapshot; read --json of several ports (by port), scan's modules.
        {QString(),
         {"time", "tool", "line", "module", "channels", "port", "device", "baud", "parity",
          "stop_bits", "address", "id"}},
        {QStringLiteral("line"), {"port", "device", "baud", "parity", "stop_bits", "address"}},
        {QStringLiteral("module"),
         {"station_address", "baud", "stop_bits", "parity", "id", "temperature", "sensor_type"}},
        {QStringLiteral("channels"),
         {"channel", "value", "status", "analog_type", "enabled", "upper_limit", "lower_limit",
          "calibration", "raw"}},
        {QStringLiteral("raw"), {"protocol1", "protocol2", "zavbus"}},
    };
    return order;
}

void WriteJson(QByteArray &out, const QJsonValue &v, const QString &holder, int depth)
{
    const QByteArray pad(4 * (depth + 1), ' ');
    const QByteArray closePad(4 * depth, ' ');
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        QStringList keys = o.keys();
        const QStringList known = KeyOrder().value(holder, KeyOrder().value(QString()));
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
            WriteJson(out, a[i], holder, depth + 1);
            out += i + 1 < a.size() ? ",\n" : "\n";
        }
        out += closePad + ']';
    } else {
        // Scalars as QJsonDocument writes them.
        const QByteArray t = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        out += t.mid(1, t.size() - 2);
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

QString ValueText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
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

// The rows with a JSON key, of the module or of a channel, in the order their keys are written.
QList<const RegisterRow *> DocumentRows(bool perChannel)
{
    QList<const RegisterRow *> rows;
    for (const RegisterRow &row : kRegisterTable)
        if (*row.key && row.perChannel() == perChannel)
            rows << &row;
    const QStringList order =
        KeyOrder().value(perChannel ? QStringLiteral("channels") : QStringLiteral("module"));
    const auto rank = [&](const RegisterRow *row) {
        const qsizetype i = order.indexOf(QString::fromLatin1(row->key).section(u'.', 0, 0));
        return i < 0 ? order.size() : i;
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const RegisterRow *a, const RegisterRow *b) { return rank(a) < rank(b); });
    return rows;
}

// Sets key ("raw.zavbus": zavbus in the object raw) in o.
void SetKey(QJsonObject &o, const char *key, const QJsonValue &v)
{
    const QString k = QLatin1String(key);
    const qsizetype dot = k.indexOf(u'.');
    if (dot < 0) {
        o[k] = v;
        return;
    }
    QJsonObject inner = o[k.left(dot)].toObject();
    inner[k.mid(dot + 1)] = v;
    o[k.left(dot)] = inner;
}

} // namespace

QJsonObject ModuleDocument(const RegisterImage &image, QStringList *warnings)
{
    Builder b(image, warnings);
    QJsonObject module;
    for (const RegisterRow *row : DocumentRows(false))
        SetKey(module, row->key,
               b.field(*row, 0, QStringLiteral("module.") + QLatin1String(row->key), -1));

    QJsonArray channels;
    for (int k = 0; k < kChannelCount; ++k) {
        const QString ch = QStringLiteral("CH%1.").arg(k + 1);
        const int range = RangeOf(image, k);
        QJsonObject c;
        c[u"channel"] = k + 1;
        for (const RegisterRow *row : DocumentRows(true)) {
            const QJsonValue v = b.field(*row, k, ch + QLatin1String(row->key), range);
            SetKey(c, row->key, v);
            // A value has a status: ok, the module's error code, or not read.
            if (row->codec == Codec::Value) {
                const bool read =
                    image.value(row->function, std::uint16_t(row->reg + k)).has_value();
                c[u"status"] =
                    read ? QJsonValue(v.isNull() ? QStringLiteral("error") : QStringLiteral("ok"))
                         : QJsonValue();
            }
        }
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
    // A column a channel key, in their JSON order: the status is shown in the value, the raw
    // counts converted by the analog type.
    const QJsonArray channels = doc[u"channels"].toArray();
    const QStringList shownChannel = KeyOrder().value(QStringLiteral("channels"));
    QStringList columns, extraChannel;
    for (const QString &key : shownChannel)
        if (key != u"status" && key != u"raw")
            columns.append(key);
    for (const QString &key : channels.first().toObject().keys())
        if (!shownChannel.contains(key))
            extraChannel.append(key);
    QStringList header;
    for (const QString &key : columns)
        header << FieldLabel(key, true);
    for (const RegisterRow *raw : RawRows())
        header << FieldLabel(raw->key, true);
    QList<QStringList> rows = {header + extraChannel};
    for (int k = 0; k < channels.size(); ++k) {
        const QJsonObject c = channels[k].toObject();
        QStringList row;
        for (const QString &key : columns)
            if (key == u"channel")
                row << QStringLiteral("CH%1").arg(k + 1);
            else if (key == u"value" && c[u"status"] == QJsonValue(QStringLiteral("error")))
                row << QCoreApplication::translate("ht08ctl", "错误");
            else
                row << Cell(c[key]);
        const int range = RangeOf(image, k);
        for (const RegisterRow *raw : RawRows()) {
            const auto u = image.value(raw->function, std::uint16_t(raw->reg + k));
            if (!u) {
                row << QStringLiteral("-");
                continue;
            }
            const auto reading = ConvertRawAd(raw->kind, *u, range);
            row << (reading ? QStringLiteral("%1 = %2").arg(reading->countText, reading->caption)
                            : RawAdCountText(raw->kind, *u, range));
        }
        for (const QString &key : extraChannel)
            row << Cell(c[key]);
        rows << row;
    }
    return FormatTable(moduleRows) + u'\n' + FormatTable(rows);
}

#include "document.h"

#include "fields.h"
#include "rawad.h"
#include "registers.h"
#include "settings.h"
#include "values.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>

#ifndef HT08_VERSION
#define HT08_VERSION "0"
#endif

namespace {

struct RawKind
{
    const char *name;
    CmdKind cmdType;
    std::uint8_t function;
    std::uint16_t base;
};
const RawKind kRawKinds[] = {
    {"protocol1", CmdKind::RawAdP1, kFnReadHolding, kRegRawAdP1},
    {"protocol2", CmdKind::RawAdP2, kFnReadInput, kRegRawAdP2},
    {"zavbus", CmdKind::RawAdZavbus, kFnReadHolding, kRegRawAdZavbus},
};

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
            warn(path, m_image.failure(function, reg).isEmpty() ? QStringLiteral("not read")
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
            warn(path, QStringLiteral("the module gave %1, not a value of this key").arg(*w));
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
        return v.toBool() ? QStringLiteral("开启") : QStringLiteral("关闭");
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
         {"time", "tool", "line", "module", "channels", "port", "device", "baud", "stop_bits",
          "address", "id"}},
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

QJsonObject ModuleDocument(const RegisterImage &image, QStringList *warnings)
{
    Builder b(image, warnings);
    QJsonObject module;
    const auto key = [](const char *name, bool perChannel) {
        return FindSettingKey(QLatin1String(name), perChannel);
    };
    module[u"station_address"] = b.setting(QStringLiteral("module.station_address"),
                                           *key("station_address", false), kRegStationAddress);
    module[u"baud"] = b.setting(QStringLiteral("module.baud"), *key("baud", false), kRegBaudRate);
    module[u"stop_bits"] =
        b.setting(QStringLiteral("module.stop_bits"), *key("stop_bits", false), kRegStopBits);
    module[u"parity"] =
        b.setting(QStringLiteral("module.parity"), *key("parity", false), kRegParity);
    const auto id = b.word(QStringLiteral("module.id"), kFnReadHolding, kRegRandomId);
    module[u"id"] = id ? QJsonValue(int(*id)) : QJsonValue();
    const auto temp = b.word(QStringLiteral("module.temperature"), kFnReadHolding, kRegModuleTemp);
    const auto tempValue = temp ? ChannelQuantity(*temp) : std::nullopt;
    module[u"temperature"] = tempValue ? QJsonValue(*tempValue) : QJsonValue();
    module[u"sensor_type"] =
        b.setting(QStringLiteral("module.sensor_type"), *key("sensor_type", false), kRegSensorType);

    QJsonArray channels;
    for (int k = 0; k < kChannelCount; ++k) {
        const QString ch = QStringLiteral("CH%1.").arg(k + 1);
        QJsonObject c;
        c[u"channel"] = k + 1;
        const auto v =
            b.word(ch + QStringLiteral("value"), kFnReadHolding, std::uint16_t(kRegPhysical + k));
        const auto value = v ? ChannelQuantity(*v) : std::nullopt;
        c[u"value"] = value ? QJsonValue(*value) : QJsonValue();
        c[u"status"] =
            v ? QJsonValue(value ? QStringLiteral("ok") : QStringLiteral("error")) : QJsonValue();
        for (const char *name :
             {"analog_type", "enabled", "upper_limit", "lower_limit", "calibration"}) {
            const SettingKey &sk = *key(name, true);
            c[QLatin1String(name)] =
                b.setting(ch + QLatin1String(name), sk, std::uint16_t(sk.reg + k));
        }
        const int range = RangeOf(image, k);
        QJsonObject raw;
        for (const RawKind &rk : kRawKinds) {
            const auto u = b.word(ch + QStringLiteral("raw.") + QLatin1String(rk.name), rk.function,
                                  std::uint16_t(rk.base + k));
            raw[QLatin1String(rk.name)] =
                u ? QJsonValue(RawAdCountText(rk.cmdType, *u, range).toInt()) : QJsonValue();
        }
        c[u"raw"] = raw;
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
    QList<QStringList> moduleRows = {
        {QStringLiteral("站地址"), Cell(m[u"station_address"])},
        {QStringLiteral("波特率"), Cell(m[u"baud"])},
        {QStringLiteral("停止位"), Cell(m[u"stop_bits"])},
        {QStringLiteral("校验"), Cell(m[u"parity"])},
        {QStringLiteral("ID"), Cell(m[u"id"])},
        {QStringLiteral("模块温度"), Cell(m[u"temperature"])},
        {QStringLiteral("传感器输入类型"), Cell(m[u"sensor_type"])},
    };
    QList<QStringList> rows = {{QStringLiteral("通道"), QStringLiteral("实时物理量"),
                                QStringLiteral("模拟量输入类型"), QStringLiteral("使能"),
                                QStringLiteral("上限"), QStringLiteral("下限"),
                                QStringLiteral("满量程校准"), QStringLiteral("AD协议1"),
                                QStringLiteral("AD协议2"), QStringLiteral("AD ZAVBUS")}};
    const QJsonArray channels = doc[u"channels"].toArray();
    for (int k = 0; k < channels.size(); ++k) {
        const QJsonObject c = channels[k].toObject();
        QString value = Cell(c[u"value"]);
        if (c[u"status"] == QJsonValue(QStringLiteral("error")))
            value = QStringLiteral("错误");
        QStringList row = {QStringLiteral("CH%1").arg(k + 1),
                           value,
                           Cell(c[u"analog_type"]),
                           Cell(c[u"enabled"]),
                           Cell(c[u"upper_limit"]),
                           Cell(c[u"lower_limit"]),
                           Cell(c[u"calibration"])};
        const int range = RangeOf(image, k);
        for (const RawKind &rk : kRawKinds) {
            const auto u = image.value(rk.function, std::uint16_t(rk.base + k));
            if (!u) {
                row << QStringLiteral("-");
                continue;
            }
            const auto reading = ConvertRawAd(rk.cmdType, *u, range);
            row << (reading ? QStringLiteral("%1 = %2").arg(reading->countText, reading->caption)
                            : RawAdCountText(rk.cmdType, *u, range));
        }
        rows << row;
    }
    return FormatTable(moduleRows) + u'\n' + FormatTable(rows);
}

/*
 * Parses expected channel readings with their tolerances, holds them against measured ones and
 * turns the outcome into JSON or table text. Text becomes expectations, which ExpectationsFor
 * narrows to one station before CheckReading pairs them with the channels of a JSON document.
 * CheckChannel alone decides pass or fail, for fresh readings and for results read back from a
 * file, so both follow one rule. The functions share no changing state; parse errors go out
 * through pointers that must not be null.
 */
#include "loopcheck.h"

#include "document.h"
#include "fieldtable.h"
#include "fieldwords.h"
#include "registers.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

// Readings are in tenths: a reading on the edge of its band passes despite binary fractions.
constexpr double kEdgeSlack = 1e-9;

bool Number(const QString &text, double *out)
{
    bool ok = false;
    *out = text.toDouble(&ok);
    return ok && std::isfinite(*out);
}

} // namespace

std::optional<Expectation> ParseExpectation(const QString &text, QString *error)
{
    // Groups: station, channel, value, tolerance. The value may not contain '+', so that "25+-0.5"
    // splits after 25; the optional exponent part lets a signed exponent back in, as in "1e+3±1".
    // A value with a leading '+' therefore does not match.
    static const QRegularExpression form(
        QStringLiteral(
            R"(^\s*(?:S(\d+)\s*\.\s*)?CH(\d+)\s*=\s*([^\s±+]+(?:[eE][+-]?\d+)?)\s*(?:±|\+-|\+/-)\s*(\S+)\s*$)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(text);
    auto bad = [&](const QString &why) {
        *error = QCoreApplication::translate("ht08ctl", "“%1”: %2").arg(text.trimmed(), why);
        return std::nullopt;
    };
    if (!m.hasMatch())
        return bad(QCoreApplication::translate("ht08ctl", "应为 CHn=数值±允差，如 CH1=25±0.5"));
    Expectation e;
    // Without the S prefix station stays 0, which stands for every station.
    if (m.hasCaptured(1)) {
        e.station = m.captured(1).toInt();
        if (e.station < kFirstStationAddress || e.station > kLastStationAddress)
            return bad(QCoreApplication::translate("ht08ctl", "站地址应为 S%1 .. S%2")
                           .arg(kFirstStationAddress)
                           .arg(kLastStationAddress));
    }
    // toInt gives 0 for digits too large for an int, so the range test refuses those too.
    e.channel = m.captured(2).toInt();
    if (e.channel < 1 || e.channel > kChannelCount)
        return bad(
            QCoreApplication::translate("ht08ctl", "通道应为 CH1 .. CH%1").arg(kChannelCount));
    if (!Number(m.captured(3), &e.value))
        return bad(QCoreApplication::translate("ht08ctl", "“%1” 不是数值").arg(m.captured(3)));
    if (!Number(m.captured(4), &e.tolerance) || e.tolerance < 0)
        return bad(
            QCoreApplication::translate("ht08ctl", "允差 “%1” 应为 0 或正数").arg(m.captured(4)));
    return e;
}

QList<Expectation> ParseExpectationList(const QString &text, QStringList *errors)
{
    QList<Expectation> out;
    const QStringList lines = text.split(u'\n');
    // The index counts blank and comment lines as well, so that the number in an error is the
    // line's place in the text.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        // Cuts at the first '#' wherever it stands, so a comment may also follow an expectation.
        const qsizetype hash = line.indexOf(u'#');
        if (hash >= 0)
            line.truncate(hash);
        if (line.trimmed().isEmpty())
            continue;
        QString error;
        // A bad line does not stop the parse: the list can hold good entries while errors is not
        // empty, so a caller must look at both.
        if (const auto e = ParseExpectation(line, &error))
            out << *e;
        else
            *errors << QCoreApplication::translate("ht08ctl", "第 %1 行: %2").arg(i + 1).arg(error);
    }
    return out;
}

QList<Expectation> ExpectationsFor(const QList<Expectation> &all, int station)
{
    QList<Expectation> out;
    for (const Expectation &e : all) {
        if (e.station != 0 && e.station != station)
            continue;
        // With CH1=25±0.5 and S5.CH1=30±1, station 5 gets only 30±1 and station 6 only 25±0.5. The
        // order in the list does not matter, and repeated entries of equal rank are all kept.
        const bool named = std::any_of(all.begin(), all.end(), [&](const Expectation &o) {
            return o.station == station && o.channel == e.channel;
        });
        if (e.station == station || !named)
            out << e;
    }
    return out;
}

ChannelCheck CheckChannel(const Expectation &e, std::optional<double> reading)
{
    ChannelCheck c{e, reading, false};
    // No reading is a failure. The slack matters at the band's edge: 25.3 - 25 comes out slightly
    // above 0.3 in binary, yet 25.3 must pass 25±0.3.
    c.pass = reading && std::abs(*reading - e.value) <= e.tolerance + kEdgeSlack;
    return c;
}

QList<ChannelCheck> CheckReading(const QList<Expectation> &expected, const QJsonObject &doc)
{
    QList<ChannelCheck> out;
    const QJsonArray channels = doc[u"channels"].toArray();
    for (const Expectation &e : expected) {
        std::optional<double> reading;
        // A channel that is absent, or whose value is no number, leaves the reading empty and so
        // fails. If a channel is listed twice, the last numeric value counts.
        for (const QJsonValue &v : channels) {
            const QJsonObject c = v.toObject();
            if (c[FieldKeys::kChannel].toInt() == e.channel && c[FieldKeys::kValue].isDouble())
                reading = c[FieldKeys::kValue].toDouble();
        }
        out << CheckChannel(e, reading);
    }
    return out;
}

bool AllPass(const QList<ChannelCheck> &checks)
{
    // True for an empty list.
    return std::all_of(checks.begin(), checks.end(), [](const ChannelCheck &c) { return c.pass; });
}

QJsonObject CheckResultObject(const QList<ChannelCheck> &checks)
{
    QJsonObject o;
    o[u"result"] = AllPass(checks) ? QStringLiteral("pass") : QStringLiteral("fail");
    QJsonArray channels;
    for (const ChannelCheck &c : checks) {
        QJsonObject ch;
        ch[FieldKeys::kChannel] = c.expected.channel;
        ch[u"expected"] = c.expected.value;
        ch[u"tolerance"] = c.expected.tolerance;
        // A missing reading is written as an explicit null; ChecksFromObject accepts null but
        // refuses an entry without the key.
        ch[FieldKeys::kValue] = c.reading ? QJsonValue(*c.reading) : QJsonValue();
        ch[u"pass"] = c.pass;
        channels.append(ch);
    }
    o[u"channels"] = channels;
    return o;
}

std::optional<QList<ChannelCheck>> ChecksFromObject(const QJsonObject &o, QString *error)
{
    // The stored word only has to be one of the two; it is not compared with the recomputed
    // verdicts.
    const QJsonValue result = o[u"result"];
    if (!o[u"channels"].isArray() || (result != QJsonValue(QStringLiteral("pass")) &&
                                      result != QJsonValue(QStringLiteral("fail")))) {
        *error = QCoreApplication::translate(
            "ht08ctl", "不是 ht08ctl check 的结果文件 (缺少 result 或 channels)");
        return std::nullopt;
    }
    QList<ChannelCheck> out;
    for (const QJsonValue &v : o[u"channels"].toArray()) {
        const QJsonObject c = v.toObject();
        const int channel = c[FieldKeys::kChannel].toInt();
        // One incomplete entry rejects the whole file, so a caller never gets a shortened list.
        // toInt gives 0 for a missing or fractional channel, which fails the range test.
        if (channel < 1 || channel > kChannelCount || !c[u"expected"].isDouble() ||
            !c[u"tolerance"].isDouble() ||
            !(c[FieldKeys::kValue].isDouble() || c[FieldKeys::kValue].isNull())) {
            *error = QCoreApplication::translate("ht08ctl", "检查结果中有一项不完整");
            return std::nullopt;
        }
        // The station is not part of the stored entries, hence 0 here.
        const Expectation e{0, channel, c[u"expected"].toDouble(), c[u"tolerance"].toDouble()};
        // The verdict is worked out again: a file cannot claim a pass its numbers do not give.
        out << CheckChannel(e, c[FieldKeys::kValue].isDouble()
                                   ? std::optional(c[FieldKeys::kValue].toDouble())
                                   : std::nullopt);
    }
    return out;
}

QString ExpectationText(const Expectation &e)
{
    // QString::number keeps six significant digits, so this text is for display, not for reading
    // exact values back.
    return QStringLiteral("%1 ± %2").arg(QString::number(e.value), QString::number(e.tolerance));
}

QString VerdictText(bool pass)
{
    return pass ? QCoreApplication::translate("ht08ctl", "合格")
                : QCoreApplication::translate("ht08ctl", "不合格");
}

QStringList CheckRow(const ChannelCheck &c)
{
    // The cells must stay in the order of CheckTable's heading row.
    return {QStringLiteral("CH%1").arg(c.expected.channel), ExpectationText(c.expected),
            c.reading ? QString::number(*c.reading)
                      : QCoreApplication::translate("ht08ctl", "错误"),
            VerdictText(c.pass)};
}

QString CheckTable(const QList<ChannelCheck> &checks)
{
    QList<QStringList> rows = {{FieldLabel(FieldKeys::kChannel, true),
                                QCoreApplication::translate("ht08ctl", "期望值"),
                                QCoreApplication::translate("ht08ctl", "读数"),
                                QCoreApplication::translate("ht08ctl", "结果")}};
    int passed = 0;
    for (const ChannelCheck &c : checks) {
        passed += c.pass ? 1 : 0;
        rows << CheckRow(c);
    }
    return TextTable(rows) +
           QCoreApplication::translate("ht08ctl", "结论: %1 (%2 / %3 个通道合格)\n")
               .arg(VerdictText(AllPass(checks)))
               .arg(passed)
               .arg(checks.size());
}

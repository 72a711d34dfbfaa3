#include "commands.h"
#include "ctltext.h"
#include "diff.h"
#include "fieldtable.h"
#include "fieldwords.h"
#include "loopcheck.h"
#include "safefile.h"
#include "strictjson.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <algorithm>
#include <limits>
#include <tuple>

namespace {

constexpr int kPdfResolution = 300;
constexpr qreal kMarginMm = 15;
constexpr qreal kBodyPointSize = 9;
constexpr qreal kRunningPointSize = 8;
// Lines of running text above and below the body of each page.
constexpr qreal kHeaderLines = 2;
constexpr qreal kFooterLines = 2;
const char kNone[] = "—";
// The longest word a table cell keeps on one line.
constexpr qsizetype kUnbrokenWord = 16;
constexpr char16_t kWordJoiner = 0x2060;
// The tables' rules, in CSS pixels of kCssDpi to the inch.
constexpr int kTableBorder = 1;
constexpr qreal kCssDpi = 96;
constexpr int kCellPadding = 4;
// A page cut between rows keeps this many of the PDF's dots beyond their border line.
constexpr qreal kCutSlack = 0.25;
// A grey level darker than this is ink.
constexpr uchar kInk = 200;
// Latin text and digits from a Latin face (with the CJK face alone digits next to letters come
// out without text in the PDF), Chinese from the Simplified Chinese face, never another
// language's forms of the same characters.
const char *const kFaces[] = {"DejaVu Sans", "Noto Sans CJK SC"};
// The basic multilingual plane, which Qt's PDF writer names glyphs from.
constexpr char32_t kPlaneEnd = 0x10000;
constexpr char32_t kSurrogatesBegin = 0xD800, kSurrogatesEnd = 0xE000;

// The Chinese words of the documents' own texts.
struct Word
{
    const char *text;
    const char *shown;
};
const Word kWords[] = {
    {"ok", QT_TRANSLATE_NOOP("ht08ctl", "正常")},
    {"error", QT_TRANSLATE_NOOP("ht08ctl", "错误")},
    {"none", QT_TRANSLATE_NOOP("ht08ctl", "无校验")},
    {"odd", QT_TRANSLATE_NOOP("ht08ctl", "奇校验")},
    {"even", QT_TRANSLATE_NOOP("ht08ctl", "偶校验")},
    {"NONE", QT_TRANSLATE_NOOP("ht08ctl", "无校验")},
    {"ODD", QT_TRANSLATE_NOOP("ht08ctl", "奇校验")},
    {"EVEN", QT_TRANSLATE_NOOP("ht08ctl", "偶校验")},
};

// A value as the customer reads it: Chinese words, never true/false/null.
QString Shown(const QJsonValue &v)
{
    if (v.isNull() || v.isUndefined())
        return QCoreApplication::translate("ht08ctl", "未读到");
    if (v.isBool())
        return v.toBool() ? QCoreApplication::translate("ht08ctl", "开启")
                          : QCoreApplication::translate("ht08ctl", "关闭");
    if (v.isString())
        for (const Word &w : kWords)
            if (v.toString() == QLatin1String(w.text))
                return CtlText::tr(w.shown);
    return ValueText(v);
}

QString Esc(const QString &s)
{
    return s.toHtmlEscaped().replace(u'\n', QStringLiteral("<br/>"));
}

// A table cell's text that breaks between words only: Qt breaks Chinese between any two
// characters, so each word's are joined by a word joiner, which draws nothing and stays out of
// the PDF's text. A longer run without blanks is a sentence, free to break.
QString Unbroken(const QString &s)
{
    QString out;
    qsizetype run = 0;
    const QList<uint> chars = s.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        const bool blank = QChar::isSpace(c);
        run = blank ? 0 : run + 1;
        if (!blank && i > 0 && !QChar::isSpace(chars[i - 1])) {
            // Join when the whole run is short: look ahead to its end.
            qsizetype end = i;
            while (end < chars.size() && !QChar::isSpace(chars[end]))
                ++end;
            if (end - (i - run + 1) <= kUnbrokenWord)
                out += QChar(kWordJoiner);
        }
        out += QString::fromUcs4(&c, 1);
    }
    return out;
}

QString Table(const QList<QStringList> &rows, const QList<int> &widths = {})
{
    QString t = QStringLiteral("<table border='%1' cellspacing='0' cellpadding='%2' width='100%' "
                               "style='border-collapse: collapse'>")
                    .arg(kTableBorder)
                    .arg(kCellPadding);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        t += QStringLiteral("<tr>");
        for (qsizetype j = 0; j < rows[i].size(); ++j) {
            const QString width = i == 0 && j < widths.size()
                                      ? QStringLiteral(" width='%1%'").arg(widths[j])
                                      : QString();
            t += (i == 0 ? QStringLiteral("<th bgcolor='#e8e8e8' valign='middle'%1>%2</th>")
                         : QStringLiteral("<td valign='middle'%1>%2</td>"))
                     .arg(width, Esc(Unbroken(rows[i][j])));
        }
        t += QStringLiteral("</tr>");
    }
    return t + QStringLiteral("</table>");
}

QString Heading(const QString &text)
{
    return QStringLiteral("<h3>%1</h3>").arg(Esc(text));
}

// "2026-12-31 16:20:42 +08:00": the local time with its offset from UTC.
QString LocalShown(const QDateTime &t, const QString &format)
{
    const QDateTime local = t.toLocalTime();
    const int offset = local.offsetFromUtc();
    const int minutes = qAbs(offset) / 60;
    return QStringLiteral("%1 %2%3:%4")
        .arg(local.toString(format), offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString TimeShown(const QJsonValue &iso)
{
    const QDateTime t = QDateTime::fromString(iso.toString(), Qt::ISODateWithMs);
    return t.isValid() ? LocalShown(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                       : QCoreApplication::translate("ht08ctl", "未知");
}

QString NotReadBack()
{
    return QCoreApplication::translate("ht08ctl", "未回读");
}

// An apply that could not read the module afterwards leaves the as-found readings in its record.
bool ReadBack(const QJsonObject &left)
{
    return left[u"apply"][u"read_back"] != QJsonValue(false);
}

QString LineShown(const QJsonObject &doc)
{
    const QJsonObject l = doc[u"line"].toObject();
    return QCoreApplication::translate("ht08ctl", "%1 (%2), %3 bit/s, %4, 停止位 %5, 站地址 %6")
        .arg(Shown(l[u"port"]), Shown(l[u"device"]), Shown(l[u"baud"]), Shown(l[u"parity"]),
             Shown(l[u"stop_bits"]), Shown(l[u"address"]));
}

// "CH3 使能" for "CH3.enabled", "波特率" for "module.baud".
QString KeyShown(const QString &path)
{
    const qsizetype dot = path.indexOf(u'.');
    const QString where = path.left(dot), key = path.mid(dot + 1);
    const QString label = FieldLabel(key, where != u"module");
    return where == u"module" ? label : QStringLiteral("%1 %2").arg(where, label);
}

// Where "module.baud" or "CH3.enabled" stands in the documents: the module's keys, then each
// channel's, each in the field table's order.
std::tuple<int, int, qsizetype> KeyOrder(const QString &path)
{
    const qsizetype dot = path.indexOf(u'.');
    const QString where = path.left(dot), key = path.mid(dot + 1);
    const bool perChannel = where != u"module";
    const FieldRow *field = FieldOfKey(key, perChannel);
    const qsizetype row = field ? field - std::begin(kFieldTable) : std::size(kFieldTable);
    return {perChannel ? 1 : 0, perChannel ? where.mid(2).toInt() : 0, row};
}

// "上限 (工程量)" for a channel's upper_limit.
QString WithUnit(QLatin1StringView key, bool perChannel)
{
    const QString label = FieldLabel(key, perChannel), unit = FieldUnit(key, perChannel);
    return unit.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, unit);
}

// The value at "module.baud" or "CH3.enabled".
QJsonValue DocumentValue(const QJsonObject &doc, const QString &path)
{
    const qsizetype dot = path.indexOf(u'.');
    const QString where = path.left(dot), key = path.mid(dot + 1);
    if (where == u"module")
        return doc[u"module"].toObject().value(key);
    for (const QJsonValue &c : doc[u"channels"].toArray())
        if (QStringLiteral("CH%1").arg(c[FieldKeys::kChannel].toInt()) == where)
            return c.toObject().value(key);
    return QJsonValue(QJsonValue::Undefined);
}

struct ReportInput
{
    QJsonObject found;
    QJsonObject left;
    std::optional<QJsonObject> check;
    QList<ChannelCheck> checks;
    QString site, tag, engineer, note;
};

// Warnings for the customer: the two records (and the check) from different places.
QStringList Warnings(const ReportInput &in)
{
    QStringList out;
    const QJsonObject lf = in.found[u"line"].toObject(), ll = in.left[u"line"].toObject();
    if (lf[u"port"] != ll[u"port"] || lf[u"device"] != ll[u"device"])
        out << QCoreApplication::translate(
                   "ht08ctl", "调试前与调试后的记录来自不同的串口 (%1 / %2)，请确认是同一模块。")
                   .arg(Shown(lf[u"port"]), Shown(ll[u"port"]));
    // A pair saved by one apply may change the station on purpose, and so may any pair whose
    // as-left records that change as applied: a difference then, not another module.
    const bool onePair = in.left[u"apply"][u"as_found_time"] == in.found[u"time"];
    const QJsonValue sf = in.found[u"module"][FieldKeys::kStationAddress],
                     sl = in.left[u"module"][FieldKeys::kStationAddress];
    // Its record holds the station read back, or null where the write was not confirmed.
    bool stationApplied = false;
    for (const QJsonValue &s : in.left[u"apply"][u"settings"].toArray())
        stationApplied =
            stationApplied ||
            (s[u"key"] == QJsonValue(QStringLiteral("module.") + FieldKeys::kStationAddress) &&
             s[u"before"] == sf && s[u"wanted"] == sl);
    if (!onePair && !stationApplied && (sf != sl || lf[u"address"] != ll[u"address"]))
        out << QCoreApplication::translate(
                   "ht08ctl", "调试前与调试后的记录来自不同的站地址 (%1 / %2)，请确认是同一模块。")
                   .arg(Shown(sf), Shown(sl));
    if (in.check) {
        const QJsonObject lc = (*in.check)[u"line"].toObject();
        if (lc[u"port"] != ll[u"port"] || (*in.check)[u"module"][FieldKeys::kStationAddress] != sl)
            out << QCoreApplication::translate(
                       "ht08ctl",
                       "回路检查来自另一串口或站地址 (%1, 站地址 %2)，请确认是同一模块。")
                       .arg(Shown(lc[u"port"]),
                            Shown((*in.check)[u"module"][FieldKeys::kStationAddress]));
    }
    if (in.left[u"apply"][u"result"] == QJsonValue(QStringLiteral("partial")))
        out << QCoreApplication::translate(
            "ht08ctl", "调试后的记录来自未完成的配置: 部分设置未写入或未核实。");
    return out;
}

QString ReportHtml(const ReportInput &in)
{
    const QJsonObject mf = in.found[u"module"].toObject();
    const QJsonObject ml = in.left[u"module"].toObject();
    const bool readBack = ReadBack(in.left);
    // What the as-left says of a reading: nothing, when the module was not read back.
    const auto leftReading = [readBack](const QString &shown) {
        return readBack ? shown : NotReadBack();
    };
    QString h = QStringLiteral("<html><body>");
    h += QStringLiteral("<h2 align='center'>%1</h2>")
             .arg(Esc(QCoreApplication::translate("ht08ctl", "HT08 调试报告")));

    auto given = [](const QString &s) { return s.isEmpty() ? QString::fromUtf8(kNone) : s; };
    h += Table(
        {{QCoreApplication::translate("ht08ctl", "项目"),
          QCoreApplication::translate("ht08ctl", "内容")},
         {QCoreApplication::translate("ht08ctl", "现场"), given(in.site)},
         {QCoreApplication::translate("ht08ctl", "位号"), given(in.tag)},
         {QCoreApplication::translate("ht08ctl", "调试人员"), given(in.engineer)},
         {QCoreApplication::translate("ht08ctl", "模块 ID (调试前)"), Shown(mf[FieldKeys::kId])},
         {QCoreApplication::translate("ht08ctl", "模块 ID (调试后)"),
          leftReading(Shown(ml[FieldKeys::kId]))},
         {QCoreApplication::translate("ht08ctl", "调试前读取时间"), TimeShown(in.found[u"time"])},
         {QCoreApplication::translate("ht08ctl", "调试后读取时间"),
          leftReading(TimeShown(in.left[u"time"]))},
         {QCoreApplication::translate("ht08ctl", "调试前线路"), LineShown(in.found)},
         {QCoreApplication::translate("ht08ctl", "调试后线路"), LineShown(in.left)},
         {QCoreApplication::translate("ht08ctl", "报告生成时间"),
          LocalShown(QDateTime::currentDateTimeUtc(), QStringLiteral("yyyy-MM-dd HH:mm"))},
         {QCoreApplication::translate("ht08ctl", "工具"), Shown(in.left[u"tool"])}},
        {25, 75});
    h += QStringLiteral("<p>%1</p>")
             .arg(Esc(QCoreApplication::translate(
                 "ht08ctl",
                 "模块 ID 为模块每次上电时产生的随机数，仅用于区分两次读取，不是模块的身份。")));
    const QStringList warnings = Warnings(in);
    for (const QString &w : warnings)
        h += QStringLiteral("<p><b>%1</b> %2</p>")
                 .arg(Esc(QCoreApplication::translate("ht08ctl", "注意:")), Esc(w));
    if (!in.note.isEmpty())
        h += Heading(QCoreApplication::translate("ht08ctl", "备注")) +
             QStringLiteral("<p>%1</p>").arg(Esc(in.note));

    h += Heading(QCoreApplication::translate("ht08ctl", "模块设置"));
    QList<QStringList> settings = {{QCoreApplication::translate("ht08ctl", "设置"),
                                    QCoreApplication::translate("ht08ctl", "单位"),
                                    QCoreApplication::translate("ht08ctl", "调试前"),
                                    QCoreApplication::translate("ht08ctl", "调试后"),
                                    QCoreApplication::translate("ht08ctl", "变化")}};
    // The module's settings, then its readings; the ID is shown above.
    for (bool writable : {true, false})
        for (const FieldRow &f : kFieldTable) {
            if (f.perChannel || f.writable() != writable || f.key == FieldKeys::kId)
                continue;
            const QString unit = FieldUnit(f.key, false);
            const QJsonValue a = mf[f.key], b = ml[f.key];
            // A reading's change is no difference.
            const bool changed = a != b && f.writable();
            settings << QStringList{
                FieldLabel(f.key, false), unit.isEmpty() ? QString::fromUtf8(kNone) : unit,
                Shown(a), f.writable() ? Shown(b) : leftReading(Shown(b)),
                changed ? QCoreApplication::translate("ht08ctl", "已更改") : QString()};
        }
    h += Table(settings, {28, 12, 22, 22, 16});

    const QJsonArray cf = in.found[u"channels"].toArray(), cl = in.left[u"channels"].toArray();
    h += Heading(QCoreApplication::translate("ht08ctl", "通道设置 (调试前 → 调试后)"));
    QList<QStringList> channels = {{FieldLabel(FieldKeys::kChannel, true)}};
    QList<QLatin1StringView> channelSettings;
    for (const FieldRow &f : kFieldTable)
        if (f.perChannel && f.writable())
            channelSettings << f.key;
    for (QLatin1StringView key : channelSettings)
        channels[0] << WithUnit(key, true);
    for (qsizetype i = 0; i < qMax(cf.size(), cl.size()); ++i) {
        const QJsonObject a = cf.at(i).toObject(), b = cl.at(i).toObject();
        QStringList row = {QStringLiteral("CH%1").arg(i + 1)};
        for (QLatin1StringView key : channelSettings) {
            const QString x = Shown(a[key]), y = Shown(b[key]);
            row << (x == y ? y : QStringLiteral("%1 → %2").arg(x, y));
        }
        channels << row;
    }
    h += Table(channels, {10, 22, 14, 18, 18, 18});

    h += Heading(QCoreApplication::translate("ht08ctl", "通道读数"));
    QList<QStringList> readings = {{FieldLabel(FieldKeys::kChannel, true),
                                    FieldLabel(FieldKeys::kAnalogType, true),
                                    QCoreApplication::translate("ht08ctl", "调试前读数 (工程量)"),
                                    QCoreApplication::translate("ht08ctl", "调试后读数 (工程量)"),
                                    QCoreApplication::translate("ht08ctl", "调试后状态")}};
    for (qsizetype i = 0; i < qMax(cf.size(), cl.size()); ++i) {
        const QJsonObject a = cf.at(i).toObject(), b = cl.at(i).toObject();
        const auto reading = [](const QJsonObject &c) {
            return c[FieldKeys::kStatus] == QJsonValue(QStringLiteral("error"))
                       ? QCoreApplication::translate("ht08ctl", "错误")
                       : Shown(c[FieldKeys::kValue]);
        };
        readings << QStringList{QStringLiteral("CH%1").arg(i + 1), Shown(b[FieldKeys::kAnalogType]),
                                reading(a), leftReading(reading(b)),
                                leftReading(Shown(b[FieldKeys::kStatus]))};
    }
    h += Table(readings, {10, 22, 24, 24, 20});

    h += Heading(QCoreApplication::translate("ht08ctl", "差异"));
    QList<QStringList> diffs = {{QCoreApplication::translate("ht08ctl", "项目"),
                                 QCoreApplication::translate("ht08ctl", "调试前"),
                                 QCoreApplication::translate("ht08ctl", "调试后")}};
    QList<KeyDifference> differences = DiffSnapshots(in.found, in.left, false);
    std::stable_sort(differences.begin(), differences.end(),
                     [](const KeyDifference &a, const KeyDifference &b) {
                         return KeyOrder(a.key) < KeyOrder(b.key);
                     });
    for (const KeyDifference &d : differences) {
        // The random ID changes at every power-up; it is shown above, not as a difference.
        if (d.key == QStringLiteral("module.") + FieldKeys::kId)
            continue;
        diffs << QStringList{KeyShown(d.key), Shown(DocumentValue(in.found, d.key)),
                             Shown(DocumentValue(in.left, d.key))};
    }
    h += diffs.size() == 1 ? QStringLiteral("<p>%1</p>")
                                 .arg(Esc(QCoreApplication::translate("ht08ctl", "无差异。")))
                           : Table(diffs, {34, 33, 33});

    h += Heading(QCoreApplication::translate("ht08ctl", "回路检查"));
    if (!in.check) {
        h += QStringLiteral("<p>%1</p>")
                 .arg(Esc(QCoreApplication::translate("ht08ctl", "未附回路检查结果。")));
    } else {
        h += QStringLiteral("<p>%1</p>")
                 .arg(Esc(
                     QCoreApplication::translate("ht08ctl",
                                                 "检查时间: %1; 串口 %2, 站地址 %3, 模块 ID %4")
                         .arg(TimeShown((*in.check)[u"time"]), Shown((*in.check)[u"line"][u"port"]),
                              Shown((*in.check)[u"module"][FieldKeys::kStationAddress]),
                              Shown((*in.check)[u"module"][FieldKeys::kId]))));
        QList<QStringList> rows = {{FieldLabel(FieldKeys::kChannel, true),
                                    QCoreApplication::translate("ht08ctl", "期望值 (工程量)"),
                                    QCoreApplication::translate("ht08ctl", "读数 (工程量)"),
                                    QCoreApplication::translate("ht08ctl", "结果")}};
        for (const ChannelCheck &c : in.checks)
            rows << CheckRow(c);
        h += Table(rows, {16, 32, 28, 24});
        h += QStringLiteral("<p><b>%1</b></p>")
                 .arg(Esc(QCoreApplication::translate("ht08ctl", "结论: %1")
                              .arg(VerdictText(AllPass(in.checks)))));
    }

    h += Heading(QCoreApplication::translate("ht08ctl", "签名"));
    h += QStringLiteral("<table border='%4' cellspacing='0' cellpadding='8' width='100%'>"
                        "<tr><th bgcolor='#e8e8e8' width='40%'>%1</th>"
                        "<th bgcolor='#e8e8e8' width='40%'>%2</th>"
                        "<th bgcolor='#e8e8e8' width='20%'>%3</th></tr>"
                        "<tr><td><br/><br/><br/></td><td></td><td></td></tr></table>")
             .arg(Esc(QCoreApplication::translate("ht08ctl", "调试人员签名")),
                  Esc(QCoreApplication::translate("ht08ctl", "客户签名")),
                  Esc(QCoreApplication::translate("ht08ctl", "日期")))
             .arg(kTableBorder);
    return h + QStringLiteral("</body></html>");
}

// A place where a page may end: between blocks, between a paragraph's lines or between two
// rows of a table (then the next page repeats the table's header row).
struct PageCut
{
    qreal y;
    QTextTable *table = nullptr;
};

// The border line between a table's rows r - 1 and r: half way from the upper row's lowest
// text to the lower row's highest.
qreal RowLine(const QTextDocument &doc, const QTextTable &table, int r)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    qreal above = 0, below = std::numeric_limits<qreal>::max();
    for (int c = 0; c < table.columns(); ++c) {
        above = qMax(above,
                     layout->blockBoundingRect(table.cellAt(r - 1, c).lastCursorPosition().block())
                         .bottom());
        below =
            qMin(below,
                 layout->blockBoundingRect(table.cellAt(r, c).firstCursorPosition().block()).top());
    }
    return (above + below) / 2;
}

// The middle of the rule that runs across the page within `reach` of y, found by drawing the
// document there: the cells' text says where it is only to a dot or two.
qreal RuleNear(QTextDocument &doc, qreal y, qreal reach)
{
    QImage strip(int(doc.textWidth()), int(2 * reach) + 1, QImage::Format_Grayscale8);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    painter.translate(0, reach - y);
    doc.drawContents(&painter, QRectF(0, y - reach, doc.textWidth(), 2 * reach));
    painter.end();
    qreal sum = 0;
    int rows = 0;
    for (int r = 0; r < strip.height(); ++r) {
        const uchar *line = strip.constScanLine(r);
        const int ink =
            int(std::count_if(line, line + strip.width(), [](uchar g) { return g < kInk; }));
        if (ink > strip.width() / 2) {
            sum += r;
            ++rows;
        }
    }
    return rows ? y - reach + sum / rows + 0.5 : y;
}

// The places a page may end, top to bottom. A heading stays with what follows it, and a table
// keeps its header row with at least one row of its body.
QList<PageCut> PageCuts(const QTextDocument &doc)
{
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    QList<PageCut> cuts;
    bool afterHeading = false;
    qreal tableBottom = 0;
    for (auto it = doc.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (auto *table = qobject_cast<QTextTable *>(it.currentFrame())) {
            if (!afterHeading)
                cuts << PageCut{layout->frameBoundingRect(table).top()};
            for (int r = 2; r < table->rows(); ++r)
                cuts << PageCut{RowLine(doc, *table, r), table};
            afterHeading = false;
            tableBottom = layout->frameBoundingRect(table).bottom();
            continue;
        }
        const QTextBlock block = it.currentBlock();
        // The block that closes a table lies inside it.
        if (!block.isValid() || layout->blockBoundingRect(block).top() < tableBottom)
            continue;
        const QRectF rect = layout->blockBoundingRect(block);
        if (!afterHeading)
            cuts << PageCut{rect.top()};
        afterHeading = block.blockFormat().headingLevel() > 0;
        if (afterHeading)
            continue;
        const QTextLayout *lines = block.layout();
        for (int i = 1; i < lines->lineCount(); ++i)
            cuts << PageCut{lines->position().y() + lines->lineAt(i).y()};
    }
    return cuts;
}

// Draws the document page by page: a running head, the body with every table's header row
// repeated where the table goes on, and "第 n 页 / 共 m 页" at the foot. Pages end only where
// PageCuts allows, so no row is torn or stretched. Gives back the text it drew besides the
// document's.
QString PrintPaged(QTextDocument &doc, QPdfWriter &writer, const QString &runningHead)
{
    QString drawn = runningHead;
    QPainter painter(&writer);
    const QRectF area(QPointF(0, 0), QSizeF(writer.width(), writer.height()));
    QFont small = doc.defaultFont();
    small.setPointSizeF(kRunningPointSize);
    const qreal line = QFontMetricsF(small, &writer).height();
    const qreal head = kHeaderLines * line, foot = kFooterLines * line;
    doc.documentLayout()->setPaintDevice(&writer);
    doc.setTextWidth(area.width());
    const qreal bodyHeight = area.height() - head - foot;
    const qreal end = doc.documentLayout()->documentSize().height();
    // A cut between rows keeps their whole border line on both pages, and of the columns' lines
    // no more than that.
    const qreal border = kTableBorder * writer.logicalDpiY() / kCssDpi / 2 + kCutSlack;
    const qreal reach = kCellPadding * writer.logicalDpiY() / kCssDpi;

    // The slices of the document each page shows: its table's header row, then its body.
    struct Slice
    {
        qreal top, bottom;
        qreal headerTop = 0, headerBottom = 0;
    };
    QList<Slice> pages;
    const QList<PageCut> cuts = PageCuts(doc);
    Slice page{0, end};
    while (true) {
        qreal room = bodyHeight - (page.headerBottom - page.headerTop);
        if (room <= 0) {
            // A header row as tall as the page is not repeated.
            page.headerTop = page.headerBottom = 0;
            room = bodyHeight;
        }
        if (end - page.top <= room) {
            page.bottom = end;
            pages << page;
            break;
        }
        const PageCut *cut = nullptr;
        for (const PageCut &c : cuts)
            if (c.y > page.top + border && c.y + border - page.top <= room)
                cut = &c;
        Slice next{page.top + room, end};
        if (!cut) {
            // Nothing that may end a page fits on it: cut where the page is full.
            page.bottom = next.top;
        } else if (cut->table) {
            const qreal rule = RuleNear(doc, cut->y, reach);
            page.bottom = rule + border;
            next.top = rule - border;
            next.headerTop = doc.documentLayout()->frameBoundingRect(cut->table).top();
            next.headerBottom = RuleNear(doc, RowLine(doc, *cut->table, 1), reach) + border;
        } else {
            page.bottom = cut->y;
            next.top = cut->y;
        }
        pages << page;
        page = next;
    }

    for (qsizetype i = 0; i < pages.size(); ++i) {
        if (i > 0)
            writer.newPage();
        painter.setFont(small);
        painter.drawText(QRectF(0, 0, area.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                         runningHead);
        painter.drawLine(QPointF(0, line * 1.3), QPointF(area.width(), line * 1.3));
        const Slice &p = pages[i];
        qreal y = head;
        const auto draw = [&](qreal top, qreal bottom) {
            painter.save();
            painter.translate(0, y - top);
            doc.drawContents(&painter, QRectF(0, top, area.width(), bottom - top));
            painter.restore();
            y += bottom - top;
        };
        if (p.headerBottom > p.headerTop) {
            draw(p.headerTop, p.headerBottom);
            y -= 2 * border; // the header's lower border is the body's upper one
        }
        draw(p.top, p.bottom);
        painter.setFont(small);
        const QString footer = QCoreApplication::translate("ht08ctl", "第 %1 页 / 共 %2 页")
                                   .arg(i + 1)
                                   .arg(pages.size());
        painter.drawText(QRectF(0, area.height() - line, area.width(), line), Qt::AlignCenter,
                         footer);
        drawn += footer;
    }
    return drawn;
}

// Qt's PDF writer names each glyph in the text layer by the lowest code point that the face's
// cmap gives it, and the CJK faces give the glyphs of 一, 人, 页 ... to Kangxi radicals as well,
// so a reader would find ⼀, ⼈, ⻚. Each such name that was never written is put right in place
// in the ToUnicode maps: the code points are as long in hex, so no offset in the file moves.
QByteArray NamedAsWritten(QByteArray pdf, const QString &written)
{
    QSet<char32_t> chars;
    for (char32_t c : written.toUcs4())
        chars.insert(c);
    QList<char32_t> planes;
    for (char32_t c = 0; c < kPlaneEnd; ++c)
        if (c < kSurrogatesBegin || c >= kSurrogatesEnd)
            planes << c;
    const QString all = QString::fromUcs4(planes.constData(), planes.size());
    QHash<QByteArray, QByteArray> renamed;
    const auto hex = [](char32_t c) {
        return QByteArray::number(c, 16).toUpper().rightJustified(4, '0');
    };
    for (const char *family : kFaces)
        for (QFont::Weight weight : {QFont::Normal, QFont::Bold}) {
            QFont font(QString::fromLatin1(family));
            font.setWeight(weight);
            const QRawFont raw = QRawFont::fromFont(font);
            const QList<quint32> glyphs = raw.glyphIndexesForString(all);
            if (glyphs.size() != planes.size())
                continue;
            QHash<quint32, char32_t> lowest;
            for (qsizetype i = 0; i < planes.size(); ++i)
                if (glyphs[i] != 0 && !lowest.contains(glyphs[i]))
                    lowest.insert(glyphs[i], planes[i]);
            for (qsizetype i = 0; i < planes.size(); ++i) {
                const char32_t named = lowest.value(glyphs[i], planes[i]);
                if (named != planes[i] && chars.contains(planes[i]) && !chars.contains(named))
                    renamed.insert(hex(named), hex(planes[i]));
            }
        }
    if (renamed.isEmpty())
        return pdf;

    static const QRegularExpression toUnicode(QStringLiteral(R"(/ToUnicode (\d+) 0 R)"));
    static const QRegularExpression code(QStringLiteral(R"(<([0-9A-F]{4})>)"));
    const QString text = QString::fromLatin1(pdf);
    for (const QRegularExpressionMatch &m : toUnicode.globalMatch(text)) {
        const QByteArray head = m.captured(1).toLatin1() + " 0 obj\n<< /Length ";
        const qsizetype at = pdf.indexOf("\n" + head);
        if (at < 0)
            continue;
        const qsizetype lengthAt = at + 1 + head.size();
        const qsizetype lengthEnd = pdf.indexOf(' ', lengthAt);
        const qsizetype begin = pdf.indexOf("stream\n", lengthEnd);
        bool ok = false;
        const qsizetype length = pdf.mid(lengthAt, lengthEnd - lengthAt).toLongLong(&ok);
        if (!ok || begin < 0)
            continue;
        const qsizetype start = begin + qstrlen("stream\n");
        QList<QByteArray> lines = pdf.mid(start, length).split('\n');
        // In "<first> <last> [<code> ...]" and "<cid> <code>" only the codes are names.
        bool ranges = false;
        for (QByteArray &line : lines) {
            if (line.endsWith("beginbfrange") || line.endsWith("beginbfchar")) {
                ranges = line.endsWith("beginbfrange");
                continue;
            }
            if (!line.startsWith('<'))
                continue;
            const QString l = QString::fromLatin1(line);
            QList<QRegularExpressionMatch> codes;
            for (const QRegularExpressionMatch &c : code.globalMatch(l))
                codes << c;
            const qsizetype cids = ranges ? 2 : 1;
            // A range of one code counts up from it; only a range of one cid can take a new one.
            if (ranges && codes.size() == cids + 1 && codes[0].captured(1) != codes[1].captured(1))
                continue;
            for (qsizetype i = cids; i < codes.size(); ++i) {
                const QByteArray was = codes[i].captured(1).toLatin1();
                if (renamed.contains(was))
                    line.replace(codes[i].capturedStart(1), was.size(), renamed[was]);
            }
        }
        pdf.replace(start, length, lines.join('\n'));
    }
    return pdf;
}

} // namespace

int CmdReport(CommandContext &c)
{
    const QString out = c.parser.value(QStringLiteral("o"));
    if (c.args.size() != 2 || out.isEmpty()) {
        c.console.err(QCoreApplication::translate(
            "ht08ctl", "ht08ctl report: 请给出 AS-FOUND AS-LEFT -o FILE.pdf"));
        return ExitCode::Usage;
    }
    ReportInput in;
    const auto found = LoadSnapshot(c.console, c.args[0]);
    const auto left = LoadSnapshot(c.console, c.args[1]);
    if (!found || !left)
        return ExitCode::Usage;
    in.found = *found;
    in.left = *left;
    in.site = c.parser.value(QStringLiteral("site"));
    in.tag = c.parser.value(QStringLiteral("tag"));
    in.engineer = c.parser.value(QStringLiteral("operator"));
    in.note = c.parser.value(QStringLiteral("note"));
    if (c.parser.isSet(QStringLiteral("check"))) {
        const QString file = c.parser.value(QStringLiteral("check"));
        QByteArray text;
        QString error;
        QJsonDocument doc;
        if (ReadInputFile(file, &text, &error))
            doc = ParseStrictJson(text, &error);
        std::optional<QList<ChannelCheck>> checks;
        if (error.isEmpty())
            checks = ChecksFromObject(doc.object(), &error);
        if (!checks) {
            c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl report: --check %1: %2")
                              .arg(file, error));
            return ExitCode::Usage;
        }
        in.check = doc.object();
        in.checks = *checks;
    }
    for (const QString &w : Warnings(in))
        c.console.err(QCoreApplication::translate("ht08ctl", "ht08ctl report: 注意: %1").arg(w));

    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QString written;
    {
        QPdfWriter writer(&pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                              QPageLayout::Millimeter);
        writer.setResolution(kPdfResolution);
        writer.setTitle(QCoreApplication::translate("ht08ctl", "HT08 调试报告"));
        writer.setCreator(ToolName());
        QTextDocument doc;
        QFont font;
        QStringList families;
        for (const char *family : kFaces)
            families << QString::fromLatin1(family);
        font.setFamilies(families);
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(kBodyPointSize);
        doc.setDefaultFont(font);
        doc.setHtml(ReportHtml(in));
        const QString id = Shown(in.left[u"module"][FieldKeys::kId]);
        written = doc.toPlainText();
        written +=
            PrintPaged(doc, writer,
                       QCoreApplication::translate("ht08ctl", "HT08 调试报告  位号 %1  模块 ID %2")
                           .arg(in.tag.isEmpty() ? QString::fromUtf8(kNone) : in.tag, id));
    }
    QString error;
    if (!SaveFileSafely(out, NamedAsWritten(pdf.data(), written), &error)) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl report: 报告未能保存到 %1: %2")
                .arg(out, error));
        return ExitCode::Record;
    }
    c.console.err(QCoreApplication::translate("ht08ctl", "报告已保存: %1").arg(out));
    return ExitCode::Done;
}

#include "commands.h"
#include "diff.h"
#include "safefile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QJsonArray>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace {

constexpr int kPdfResolution = 300;

QString Esc(const QString &s)
{
    return s.toHtmlEscaped();
}

QString Row(const QStringList &cells, bool header = false)
{
    QString r = QStringLiteral("<tr>");
    for (const QString &c : cells)
        r += (header ? QStringLiteral("<th>%1</th>") : QStringLiteral("<td>%1</td>")).arg(Esc(c));
    return r + QStringLiteral("</tr>");
}

QString Table(const QList<QStringList> &rows)
{
    QString t = QStringLiteral("<table border='1' cellspacing='0' cellpadding='3' width='100%'>");
    for (qsizetype i = 0; i < rows.size(); ++i)
        t += Row(rows[i], i == 0);
    return t + QStringLiteral("</table>");
}

QString V(const QJsonObject &o, const char *key)
{
    return ValueText(o[QLatin1String(key)]);
}

QString LineSummary(const QJsonObject &doc)
{
    const QJsonObject l = doc[u"line"].toObject();
    return QCoreApplication::translate("ht08ctl", "%1 (%2), %3 %4 %5, 站地址 %6")
        .arg(V(l, "port"), V(l, "device"), V(l, "baud"), V(l, "parity"), V(l, "stop_bits"),
             V(l, "address"));
}

QString ReportHtml(const QJsonObject &found, const QJsonObject &left)
{
    const QJsonObject mf = found[u"module"].toObject();
    const QJsonObject ml = left[u"module"].toObject();
    QString h = QStringLiteral("<html><body>");
    h += QStringLiteral("<h1>%1</h1>")
             .arg(Esc(QCoreApplication::translate("ht08ctl", "HT08 调试报告")));
    h += Table({{QCoreApplication::translate("ht08ctl", "项目"),
                 QCoreApplication::translate("ht08ctl", "内容")},
                {QCoreApplication::translate("ht08ctl", "模块 ID"), V(ml, "id")},
                {QCoreApplication::translate("ht08ctl", "调试前读取时间"), V(found, "time")},
                {QCoreApplication::translate("ht08ctl", "调试后读取时间"), V(left, "time")},
                {QCoreApplication::translate("ht08ctl", "调试前线路"), LineSummary(found)},
                {QCoreApplication::translate("ht08ctl", "调试后线路"), LineSummary(left)},
                {QCoreApplication::translate("ht08ctl", "工具"), V(left, "tool")}});

    h += QStringLiteral("<h2>%1</h2>").arg(Esc(QCoreApplication::translate("ht08ctl", "模块设置")));
    QList<QStringList> settings = {{QCoreApplication::translate("ht08ctl", "设置"),
                                    QCoreApplication::translate("ht08ctl", "调试前"),
                                    QCoreApplication::translate("ht08ctl", "调试后")}};
    const QList<QPair<const char *, QString>> moduleKeys = {
        {"station_address", QCoreApplication::translate("ht08ctl", "站地址")},
        {"baud", QCoreApplication::translate("ht08ctl", "波特率")},
        {"stop_bits", QCoreApplication::translate("ht08ctl", "停止位")},
        {"parity", QCoreApplication::translate("ht08ctl", "校验")},
        {"sensor_type", QCoreApplication::translate("ht08ctl", "传感器输入类型")},
        {"temperature", QCoreApplication::translate("ht08ctl", "模块温度")}};
    for (const auto &[key, label] : moduleKeys)
        settings << QStringList{label, V(mf, key), V(ml, key)};
    h += Table(settings);

    h += QStringLiteral("<h2>%1</h2>")
             .arg(Esc(QCoreApplication::translate("ht08ctl", "通道 (调试前 → 调试后)")));
    QList<QStringList> channels = {{QCoreApplication::translate("ht08ctl", "通道"),
                                    QCoreApplication::translate("ht08ctl", "实时物理量"),
                                    QCoreApplication::translate("ht08ctl", "状态"),
                                    QCoreApplication::translate("ht08ctl", "模拟量输入类型"),
                                    QCoreApplication::translate("ht08ctl", "使能"),
                                    QCoreApplication::translate("ht08ctl", "上限"),
                                    QCoreApplication::translate("ht08ctl", "下限"),
                                    QCoreApplication::translate("ht08ctl", "满量程校准")}};
    const QJsonArray cf = found[u"channels"].toArray();
    const QJsonArray cl = left[u"channels"].toArray();
    for (qsizetype i = 0; i < qMax(cf.size(), cl.size()); ++i) {
        const QJsonObject a = cf.at(i).toObject();
        const QJsonObject b = cl.at(i).toObject();
        QStringList row = {QStringLiteral("CH%1").arg(i + 1)};
        for (const char *key : {"value", "status", "analog_type", "enabled", "upper_limit",
                                "lower_limit", "calibration"}) {
            const QString x = V(a, key), y = V(b, key);
            row << (x == y ? y : x + QStringLiteral(" → ") + y);
        }
        channels << row;
    }
    h += Table(channels);

    h += QStringLiteral("<h2>%1</h2>").arg(Esc(QCoreApplication::translate("ht08ctl", "差异")));
    const QList<KeyDifference> diffs = DiffSnapshots(found, left, false);
    if (diffs.isEmpty()) {
        h += QStringLiteral("<p>%1</p>").arg(Esc(QCoreApplication::translate("ht08ctl", "无")));
    } else {
        QList<QStringList> rows = {{QCoreApplication::translate("ht08ctl", "键"),
                                    QCoreApplication::translate("ht08ctl", "调试前"),
                                    QCoreApplication::translate("ht08ctl", "调试后")}};
        for (const KeyDifference &d : diffs)
            rows << QStringList{d.key, d.before, d.after};
        h += Table(rows);
    }
    h += QStringLiteral("<p>%1</p>")
             .arg(Esc(QCoreApplication::translate("ht08ctl", "日期: %1")
                          .arg(QDate::currentDate().toString(Qt::ISODate))));
    h += QStringLiteral("<p><br/>%1</p>")
             .arg(Esc(QCoreApplication::translate(
                          "ht08ctl", "调试人员签名: ______________________   日期: ____________"))
                      .replace(QStringLiteral("   "), QStringLiteral(" &nbsp;&nbsp; ")));
    return h + QStringLiteral("</body></html>");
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
    const auto found = LoadSnapshot(c.console, c.args[0]);
    const auto left = LoadSnapshot(c.console, c.args[1]);
    if (!found || !left)
        return ExitCode::Usage;

    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    QPdfWriter writer(&pdf);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(kPdfResolution);
    writer.setTitle(QCoreApplication::translate("ht08ctl", "HT08 调试报告"));
    writer.setCreator(ToolName());
    QTextDocument doc;
    // Latin text and digits from a Latin face, Chinese by fallback: with the CJK face alone
    // digits next to letters come out without text in the PDF.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    doc.setDefaultFont(font);
    doc.setHtml(ReportHtml(*found, *left));
    doc.print(&writer);
    QString error;
    if (!SaveFileSafely(out, pdf.data(), &error)) {
        c.console.err(
            QCoreApplication::translate("ht08ctl", "ht08ctl report: 报告未能保存到 %1: %2")
                .arg(out, error));
        return ExitCode::Record;
    }
    c.console.err(QCoreApplication::translate("ht08ctl", "报告已保存: %1").arg(out));
    return ExitCode::Done;
}

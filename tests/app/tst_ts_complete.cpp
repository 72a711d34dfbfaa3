// The English translation covers every text of the sources: lupdate reads them into a copy of
// the .ts, and any text without a finished translation is named with its place.
#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
struct Message
{
    QString context;
    QString source;
    QString translation;
    QString where; // file:line of its first use
    bool finished = true;
};

// The text of the element the reader stands on; lupdate writes a carriage return as <byte>.
QString ElementText(QXmlStreamReader &xml)
{
    QString text;
    while (xml.readNext() != QXmlStreamReader::EndElement || xml.name() == u"byte") {
        if (xml.isCharacters())
            text += xml.text();
        else if (xml.isStartElement() && xml.name() == u"byte")
            text +=
                QChar(xml.attributes().value(QLatin1String("value")).mid(1).toUInt(nullptr, 16));
        if (xml.atEnd())
            break;
    }
    return text;
}

QList<Message> ReadTs(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<Message> out;
    QXmlStreamReader xml(&f);
    QString context;
    Message m;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"name")
                context = xml.readElementText();
            else if (xml.name() == u"message")
                m = Message{context, {}, {}, {}, true};
            else if (xml.name() == u"location" && m.where.isEmpty())
                m.where =
                    QStringLiteral("%1:%2").arg(xml.attributes().value(QLatin1String("filename")),
                                                xml.attributes().value(QLatin1String("line")));
            else if (xml.name() == u"source")
                m.source = ElementText(xml);
            else if (xml.name() == u"translation") {
                const auto type = xml.attributes().value(QLatin1String("type"));
                if (type == u"vanished" || type == u"obsolete")
                    m.context.clear(); // no longer in the sources
                m.finished = type != u"unfinished";
                m.translation = ElementText(xml);
            }
        } else if (xml.isEndElement() && xml.name() == u"message" && !m.context.isEmpty()) {
            out << m;
        }
    }
    return out;
}

// %1, %2 ... of a text, sorted.
QStringList Placeholders(const QString &text)
{
    static const QRegularExpression arg(QStringLiteral("%\\d+"));
    QStringList out;
    for (const auto &match : arg.globalMatch(text))
        out << match.captured();
    out.sort();
    out.removeDuplicates();
    return out;
}
} // namespace

class TestTsComplete : public QObject
{
    Q_OBJECT
private slots:
    void everyTextTranslated();
};

void TestTsComplete::everyTextTranslated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString ts = dir.filePath(QStringLiteral("ht08_en.ts"));
    QVERIFY(QFile::copy(QStringLiteral(HT08_TS_FILE), ts));
    QProcess lupdate;
    lupdate.setProcessEnvironment(ProgramEnvironment(dir.path(), QString()));
    lupdate.setWorkingDirectory(QStringLiteral(HT08_SOURCE_DIR));
    lupdate.start(QStringLiteral(HT08_LUPDATE), QStringList{"-locations", "absolute", "-extensions",
                                                            "cpp,h,ui", "-target-language", "en"} +
                                                    QStringLiteral(HT08_TEXT_DIRS).split(u',') +
                                                    QStringList{"-ts", ts});
    QVERIFY(lupdate.waitForFinished(120000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

    const QList<Message> messages = ReadTs(ts);
    QVERIFY(messages.size() > 100);
    QStringList missing, broken;
    for (const Message &m : messages) {
        // lupdate names the file relative to the .ts; say it from the sources' top.
        const QString where =
            QDir(QStringLiteral(HT08_SOURCE_DIR)).relativeFilePath(dir.filePath(m.where));
        const QString name = QStringLiteral("%1 \"%2\" (%3)").arg(m.context, m.source, where);
        if (!m.finished || m.translation.isEmpty())
            missing << name;
        else if (Placeholders(m.translation) != Placeholders(m.source))
            broken << name + QStringLiteral(" -> \"%1\"").arg(m.translation);
    }
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("not translated in i18n/ht08_en.ts (run the "
                                       "update_translations target, then translate):\n") +
                        missing.join(u'\n')));
    QVERIFY2(broken.isEmpty(),
             qPrintable(QStringLiteral("translations with other %n than their source:\n") +
                        broken.join(u'\n')));
}

QTEST_GUILESS_MAIN(TestTsComplete)
#include "tst_ts_complete.moc"

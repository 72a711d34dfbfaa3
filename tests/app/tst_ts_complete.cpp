// The English translation covers every text of the sources: lupdate reads them into a copy of
// the .ts, and any text without a finished translation is named with its place. A Chinese
// string in the sources that lupdate did not find is a text shown untranslated: it went through
// a helper lupdate does not know, or through none.
#include "programrun.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
// One entry of the .ts file, filled piece by piece as ReadTs meets its elements.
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
    // The end tag of a <byte> does not stop the loop, so text on both sides of it is kept: a<byte
    // value="xd"/>b gives a, a carriage return, b. mid(1) drops the x, and d is read as
    // hexadecimal 13.
    while (xml.readNext() != QXmlStreamReader::EndElement || xml.name() == u"byte") {
        if (xml.isCharacters())
            text += xml.text();
        else if (xml.isStartElement() && xml.name() == u"byte")
            text +=
                QChar(xml.attributes().value(QLatin1String("value")).mid(1).toUInt(nullptr, 16));
        // On truncated or malformed XML no end element ever comes; without this the loop would not
        // finish.
        if (xml.atEnd())
            break;
    }
    return text;
}

// Returns an empty list when the file cannot be opened; the caller's check on the number of
// messages turns that into a failure.
QList<Message> ReadTs(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<Message> out;
    QXmlStreamReader xml(&f);
    QString context;
    // Kept across reader events: a <message> start resets it, the elements inside fill it, and the
    // end tag stores it.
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
                // lupdate keeps entries whose text has left the sources. Emptying the context
                // marks such an entry, and the test at the message's end tag then drops it.
                if (type == u"vanished" || type == u"obsolete")
                    m.context.clear(); // no longer in the sources
                // A finished translation carries no type attribute, so only the explicit mark
                // counts as unfinished.
                m.finished = type != u"unfinished";
                m.translation = ElementText(xml);
            }
        } else if (xml.isEndElement() && xml.name() == u"message" && !m.context.isEmpty()) {
            out << m;
        }
    }
    return out;
}

// Chinese strings of the sources that are not texts for the user.
const QStringList kNotTexts = {
    QStringLiteral("宋体"), // a font family's name
    QStringLiteral("口"),   // a glyph whose ink is measured
};

// The string literals of C++ source text, outside comments; adjacent ones joined as the
// compiler joins them, escapes of the kinds the sources use resolved.
QStringList StringLiterals(const QString &text)
{
    QStringList out;
    QString current;
    bool inLiteral = false; // `current` holds literals not yet ended by other code
    // Tests the flag rather than the text, so an empty literal is still listed. Calling it with no
    // run open adds nothing.
    const auto end = [&] {
        if (inLiteral)
            out << current;
        current.clear();
        inLiteral = false;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        if (text.mid(i, 2) == u"//") {
            // Stops on the newline, which the next round skips as white space. A comment on the
            // last line has none, so the loop ends there and the final end() still stores an open
            // run.
            i = text.indexOf(u'\n', i);
            if (i < 0)
                break;
        } else if (text.mid(i, 2) == u"/*") {
            const qsizetype close = text.indexOf(u"*/", i + 2);
            // An unclosed comment swallows the rest of the text.
            i = close < 0 ? n : close + 2;
        } else if (c.isSpace()) {
            ++i;
        } else if (c == u'"' || c == u'\'') {
            const QChar quote = c;
            QString piece;
            for (++i; i < n && text[i] != quote; ++i) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the literal.
                if (text[i] != u'\\' || i + 1 >= n) {
                    piece += text[i];
                    continue;
                }
                const QChar e = text[++i];
                // Other escaped characters stand for themselves, which is right for \" and \\.
                // Numeric escapes are not decoded: \x41 would give x41.
                piece += e == u'n'   ? QChar(u'\n')
                         : e == u'r' ? QChar(u'\r')
                         : e == u't' ? QChar(u'\t')
                                     : e;
            }
            ++i;
            if (quote == u'"') {
                current += piece;
                inLiteral = true;
            } else {
                // A character literal is read only to get past it, so that '"' does not open a
                // string. Its content is dropped and, like other code, it ends the run.
                end();
            }
        } else if (c == u'R' && text.mid(i, 2) == u"R\"") {
            const qsizetype open = text.indexOf(u'(', i);
            // The closing mark repeats the delimiter between the quote and the parenthesis: for
            // R"x(a"b)x" the delimiter is x and the mark is )x", so the quote inside the text does
            // not end it.
            const QString close = u')' + text.mid(i + 2, open - i - 2) + u'"';
            const qsizetype stop = text.indexOf(close, open);
            if (open < 0 || stop < 0)
                break;
            current += text.mid(open + 1, stop - open - 1);
            inLiteral = true;
            i = stop + close.size();
        } else {
            // An encoding prefix belongs to the literal after it.
            const bool wordGoesOn =
                i > 0 && (text[i - 1].isLetterOrNumber() || text[i - 1] == u'_');
            // u8 is tested before the single letters, or its u would be taken alone and the 8
            // would end the run.
            const qsizetype prefix = text.mid(i, 2) == u"u8"           ? 2
                                     : QStringView(u"uUL").contains(c) ? 1
                                                                       : 0;
            const QChar next = i + prefix < n ? text[i + prefix] : QChar();
            // Skips the prefix without calling end(), so u"a" u8"b" still joins. In menu"a" the u
            // continues a word, so it is handled as ordinary code.
            if (!wordGoesOn && prefix > 0 && (next == u'"' || next == u'R')) {
                i += prefix;
                continue;
            }
            end();
            ++i;
        }
    }
    end();
    return out;
}

// %1, %2 ... of a text, sorted.
QStringList Placeholders(const QString &text)
{
    // Sorting and removing duplicates make the comparison one of sets: "%2 %1 %2" and "%1 %2" both
    // give %1, %2, so a translation may reorder or repeat placeholders but not lose or add one.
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
    void literalsOfTheScanner_data();
    void literalsOfTheScanner();
};

void TestTsComplete::everyTextTranslated()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // lupdate rewrites the file it is given, so it works on a copy and the one in the source tree
    // stays unchanged.
    const QString ts = dir.filePath(QStringLiteral("ht08_en.ts"));
    QVERIFY(QFile::copy(QStringLiteral(HT08_TS_FILE), ts));
    QProcess lupdate;
    lupdate.setProcessEnvironment(ProgramEnvironment(dir.path(), QString()));
    lupdate.setWorkingDirectory(QStringLiteral(HT08_SOURCE_DIR));
    // Absolute locations put a file name and a line number into each entry, which ReadTs needs for
    // Message::where. The folders are the same list that is walked for literals further down.
    lupdate.start(QStringLiteral(HT08_LUPDATE), QStringList{"-locations", "absolute", "-extensions",
                                                            "cpp,h,ui", "-target-language", "en"} +
                                                    QStringLiteral(HT08_TEXT_DIRS).split(u',') +
                                                    QStringList{"-ts", ts});
    // Also false when lupdate could not be started.
    QVERIFY(lupdate.waitForFinished(120000));
    QVERIFY2(lupdate.exitCode() == 0, lupdate.readAllStandardError().constData());

    const QList<Message> messages = ReadTs(ts);
    // Without this, an unreadable or nearly empty file would let the loop below pass with nothing
    // checked.
    QVERIFY(messages.size() > 100);
    QStringList missing, broken;
    for (const Message &m : messages) {
        // lupdate names the file relative to the .ts; say it from the sources' top.
        const QString where =
            QDir(QStringLiteral(HT08_SOURCE_DIR)).relativeFilePath(dir.filePath(m.where));
        const QString name = QStringLiteral("%1 \"%2\" (%3)").arg(m.context, m.source, where);
        // An entry without a usable translation is reported once, as missing, and its placeholders
        // are not compared.
        if (!m.finished || m.translation.isEmpty())
            missing << name;
        else if (Placeholders(m.translation) != Placeholders(m.source))
            broken << name + QStringLiteral(" -> \"%1\"").arg(m.translation);
    }
    // The loop gathers every finding first, so one failure lists them all.
    QVERIFY2(missing.isEmpty(),
             qPrintable(QStringLiteral("not translated in i18n/ht08_en.ts (run the "
                                       "update_translations target, then translate):\n") +
                        missing.join(u'\n')));
    QVERIFY2(broken.isEmpty(),
             qPrintable(QStringLiteral("translations with other %n than their source:\n") +
                        broken.join(u'\n')));

    // Contexts are left out: a literal counts as found if lupdate read the same text anywhere,
    // finished or not.
    QSet<QString> sources;
    for (const Message &m : messages)
        sources.insert(m.source);
    QStringList hidden;
    const QDir top(QStringLiteral(HT08_SOURCE_DIR));
    for (const QString &folder : QStringLiteral(HT08_TEXT_DIRS).split(u',')) {
        QDirIterator it(top.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            static const QRegularExpression han(QStringLiteral("\\p{Han}"));
            // The whole joined literal is looked up, because lupdate too stores adjacent literals
            // as one source text with its escapes resolved. Comparing the pieces would report
            // every text split over lines.
            for (const QString &literal : StringLiterals(QString::fromUtf8(f.readAll())))
                if (literal.contains(han) && !sources.contains(literal) &&
                    !kNotTexts.contains(literal))
                    hidden << QStringLiteral("%1: \"%2\"").arg(top.relativeFilePath(path), literal);
        }
    }
    QVERIFY2(hidden.isEmpty(),
             qPrintable(QStringLiteral("Chinese strings lupdate does not see (wrap them in tr(), "
                                       "QCoreApplication::translate or QT_TRANSLATE_NOOP where "
                                       "they stand):\n") +
                        hidden.join(u'\n')));
}

void TestTsComplete::literalsOfTheScanner_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("literals");
    QTest::newRow("adjacent ones joined") << "f(\"a\"\n  \"b\");" << QStringList{"ab"};
    QTest::newRow("apart ones apart") << "f(\"a\", \"b\");" << QStringList{"a", "b"};
    QTest::newRow("a comment between joined ones") << "\"a\" /* x */ \"b\"" << QStringList{"ab"};
    QTest::newRow("none in comments") << "// \"a\"\n/* \"b\" */ x" << QStringList();
    // The code holds backslashes as typed, being a raw string; the expected value holds the real
    // carriage return and line feed.
    QTest::newRow("escapes") << R"("a\"b\r\n\\")" << QStringList{"a\"b\r\n\\"};
    QTest::newRow("a quote in a character") << R"(c == '"' ? "a" : "b")" << QStringList{"a", "b"};
    QTest::newRow("prefixes") << "u\"a\" u8\"b\" L\"c\"" << QStringList{"abc"};
    QTest::newRow("an identifier ending in u") << "menu\"a\"" << QStringList{"a"};
    QTest::newRow("raw") << "R\"x(a\"b)x\"" << QStringList{"a\"b"};
    QTest::newRow("Chinese") << "Tr(\"无应答\")" << QStringList{"无应答"};
}

void TestTsComplete::literalsOfTheScanner()
{
    QFETCH(QString, code);
    QFETCH(QStringList, literals);
    QCOMPARE(StringLiterals(code), literals);
}

// No widgets are used, so the test runs with a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestTsComplete)
#include "tst_ts_complete.moc"

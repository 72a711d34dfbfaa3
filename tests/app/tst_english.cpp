// The programs' own texts: Chinese in the C locale and any other non-English one, English in an
// English one; machine output the same in both.
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "frmsplash.h"
#include "language.h"
#include "lists.h"
#include "programrun.h"
#include "simprocess.h"
#include "ui_frmmain.h"
#include "uitest.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kC = QStringLiteral("C");
const QString kEnglish = QStringLiteral("en_US.UTF-8");

// The exit code starts at -1, a value no row expects, so a Run left unfilled cannot pass.
struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

// A program run in the given locale, LC_ALL set, with HT08_PORTS as given.
Run RunIn(const QString &locale, const char *program, const QStringList &args,
          const QString &ports = QString())
{
    // Must outlive the run, because the program's environment is taken from it.
    const ProgramHome home;
    QProcessEnvironment env = home.environment(ports);
    // LC_ALL ranks above LC_MESSAGES and LANG, so the locale of whoever runs the tests cannot show
    // through.
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const ProgramRun run = RunProgram(QString::fromLocal8Bit(program), args, env, 60000);
    Run r;
    r.exitCode = run.exitCode;
    r.out = QString::fromUtf8(run.out);
    r.err = QString::fromUtf8(run.err);
    return r;
}

// Chinese characters left in an English text, with the line they stand in.
QString ChineseIn(const QString &text)
{
    // Matches by script: ideographs count, while full-width punctuation such as "：" does not.
    // Static, so the pattern is compiled once for the many calls.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    // Stops at the first line with a match, which is enough for a failure message to show where
    // the text stands.
    for (const QString &line : text.split(u'\n'))
        if (line.contains(han))
            return line;
    // Empty means that no Chinese was found; callers test for that with isEmpty().
    return QString();
}

// Rows of a label's picture with ink of its text in them.
int InkRows(QLabel &label)
{
    // grab() renders the label into a picture even when its window was never shown.
    const QImage shown = label.grab().toImage();
    // The top left pixel stands for the background, so the count holds for labels with a plain
    // ground and no ink in that corner.
    const QRgb ground = shown.pixel(0, 0);
    int rows = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (shown.pixel(x, y) != ground) {
                // A row counts once, at its first differing pixel, and the break moves on to the
                // next row. Text that touches rows 4 to 15 gives 12, however wide it is.
                ++rows;
                break;
            }
    return rows;
}

// The labels whose text shows less ink than the same label with room to spare above and below.
QStringList LabelsCutTopOrBottom(const QWidget &window)
{
    QStringList cut;
    for (QLabel *l : window.findChildren<QLabel *>()) {
        // Without text there is no ink to compare.
        if (l->text().isEmpty())
            continue;
        // A copy without a parent inherits nothing from the window, so font, palette and alignment
        // are carried over by hand; a difference in any of them would change the ink for reasons
        // other than clipping.
        QLabel roomy(l->text());
        roomy.setFont(l->font());
        roomy.setPalette(l->palette());
        roomy.setAlignment(l->alignment());
        // The width stays the same, so that only the height differs between the two. Two line
        // heights are added: a label 16 pixels high with a 15 pixel font gets 46, which leaves
        // centred text 15 more pixels above and 15 below.
        roomy.resize(l->width(), l->height() + 2 * QFontMetrics(l->font()).height());
        // Ink that appears only with the extra room was cut off in the window: 10 rows against 12
        // in the copy puts the label on the list.
        if (InkRows(*l) < InkRows(roomy))
            cut << l->objectName();
    }
    return cut;
}

const char *const kCtlCommands[] = {"ports", "scan",    "read", "snapshot", "apply",
                                    "check", "records", "diff", "log",      "report"};
} // namespace

// Qt Test runs the slots in the order they are declared, and the two window tests depend on that:
// the one that expects Chinese has to run before a translation is installed.
class TestEnglish : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void localeNames_data();
    void localeNames();
    void messagesLocale_data();
    void messagesLocale();
    // In this order: a translation, once installed, stays for the run.
    void windowInTheCLocale();
    void windowInEnglish();
    void commandLine_data();
    void commandLine();
    void ctlSpeaksOneLanguage();
    void ctlFailsInEnglish_data();
    void ctlFailsInEnglish();

private:
    // A member rather than a local, so that one store spans all the tests of the run.
    TempSettingsStore m_store;
};

void TestEnglish::initTestCase()
{
    // Set before the first window is built, since the caption checks measure text and their result
    // depends on the font.
    UseFormFont();
}

void TestEnglish::localeNames_data()
{
    // English means the language code is exactly "en", alone or followed by a territory, an
    // encoding or a modifier. "eo" and "enx" guard against a test of the first letter or of a bare
    // prefix.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("english");
    QTest::newRow("en_US.UTF-8") << "en_US.UTF-8" << true;
    QTest::newRow("en_GB") << "en_GB" << true;
    QTest::newRow("en") << "en" << true;
    QTest::newRow("en.UTF-8") << "en.UTF-8" << true;
    QTest::newRow("en_US@euro") << "en@boldquot" << true;
    QTest::newRow("C") << "C" << false;
    QTest::newRow("C.UTF-8") << "C.UTF-8" << false;
    QTest::newRow("POSIX") << "POSIX" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("zh_CN.UTF-8") << "zh_CN.UTF-8" << false;
    QTest::newRow("de_DE") << "de_DE" << false;
    QTest::newRow("eo (Esperanto)") << "eo" << false;
    QTest::newRow("enx: another language's code") << "enx" << false;
}

void TestEnglish::localeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, english);
    QCOMPARE(IsEnglishLocaleName(name), english);
}

void TestEnglish::messagesLocale_data()
{
    // The first three columns are the values of LC_ALL, LC_MESSAGES and LANG; the last is the name
    // that should win.
    QTest::addColumn<QString>("all");
    QTest::addColumn<QString>("messages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("taken");
    QTest::newRow("LANG alone") << ""
                                << ""
                                << "en_US.UTF-8"
                                << "en_US.UTF-8";
    // A set LC_MESSAGES decides even when it names C and LANG is English.
    QTest::newRow("LC_MESSAGES over LANG") << ""
                                           << "C"
                                           << "en_US.UTF-8"
                                           << "C";
    QTest::newRow("LC_ALL over both") << "zh_CN.UTF-8"
                                      << "en_GB"
                                      << "en_GB"
                                      << "zh_CN.UTF-8";
    // With nothing set the name is empty, which localeNames() expects to count as not English.
    QTest::newRow("empty ones are not set") << ""
                                            << ""
                                            << ""
                                            << "";
}

void TestEnglish::messagesLocale()
{
    QFETCH(QString, all);
    QFETCH(QString, messages);
    QFETCH(QString, lang);
    QFETCH(QString, taken);
    // qgetenv gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing; the restore below needs that difference.
    const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
    qputenv("LC_ALL", all.toUtf8());
    qputenv("LC_MESSAGES", messages.toUtf8());
    qputenv("LANG", lang.toUtf8());
    const QString got = MessagesLocaleName();
    const char *const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // Restores before the comparison, because a failing QCOMPARE returns at once and would leave
    // the changed locale to the tests that follow. A variable that was unset is unset again, not
    // set to an empty string.
    for (int i = 0; i < 3; ++i)
        saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
    QCOMPARE(got, taken);
}

void TestEnglish::windowInTheCLocale()
{
    // The locale has to be in the environment before InstallProgramTranslation() is called. It
    // stays set afterwards, so the next window test sets its own.
    qputenv("LC_ALL", "C");
    // False says that no translation was installed, so the built-in Chinese texts stand.
    QVERIFY(!InstallProgramTranslation());
    FakeSerialLibrary lib;
    lib.openable.clear(); // no port: the load says so
    // Has to exist before the window, whose constructor already brings up the box about the
    // missing port. lib also precedes the window, so it is destroyed after it.
    MessageRecorder boxes;
    FrmMain w(lib);
    QVERIFY2(w.windowTitle().startsWith(u"HT08 调试软件 "), qPrintable(w.windowTitle()));
    QCOMPARE(w.ui()->Command12->text(), QStringLiteral("读取所有"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("未发现串口!"));
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("警告"));
}

void TestEnglish::windowInEnglish()
{
    qputenv("LC_ALL", kEnglish.toUtf8());
    // From here on the process speaks English; a Chinese window test placed later would fail.
    QVERIFY(InstallProgramTranslation());
    FakeSerialLibrary lib;
    lib.openable.clear();
    MessageRecorder boxes;
    FrmMain w(lib);
    // Start and end are compared and the part between them is left open, since it belongs to the
    // build.
    QVERIFY2(w.windowTitle().startsWith(u"HT08 Commissioning Tool ") &&
                 w.windowTitle().endsWith(u" V1.1"),
             qPrintable(w.windowTitle()));
    QCOMPARE(w.ui()->Command12->text(), QStringLiteral("Read all"));
    QCOMPARE(w.ui()->Frame1->title(), QStringLiteral("Port"));
    QCOMPARE(w.ui()->cmdClosePort->text(), QStringLiteral("Close"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("No serial port found!"));
    QCOMPARE(boxes.boxes[0].title, QStringLiteral("Warning"));
    // The maker's name is the build's own.
    QVERIFY(FrmSplash::TitleText().startsWith(u"HT08 Temperature Transmitter Commissioning Tool "));

    // Every caption is English and fits the fixed layout as the Chinese one does.
    QStringList chinese;
    // Gathers every widget with a Chinese caption instead of stopping at the first, so that one
    // failure names them all.
    for (const QWidget *c : w.findChildren<QWidget *>()) {
        QString text;
        if (auto *b = qobject_cast<const QAbstractButton *>(c))
            text = b->text();
        else if (auto *g = qobject_cast<const QGroupBox *>(c))
            text = g->title();
        else if (auto *l = qobject_cast<const QLabel *>(c))
            text = l->text();
        else if (auto *box = qobject_cast<const QComboBox *>(c))
            for (int i = 0; i < box->count(); ++i)
                text += box->itemText(i) + u'\n';
        // The object name goes with the offending line, because the text alone would not tell
        // which widget holds it.
        if (!ChineseIn(text).isEmpty())
            chinese << c->objectName() + u' ' + ChineseIn(text);
    }
    QVERIFY2(chinese.isEmpty(), qPrintable(chinese.join(u", ")));
    const QStringList clipped = ClippedCaptions(w);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u", ")));
    // The title's descenders too.
    const QStringList cut = LabelsCutTopOrBottom(w);
    // Complements the caption check above: this one compares drawn pixels, so it notices the foot
    // of a "g" or "p" that falls outside the label.
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u", ")));

    // The lists show English entries; what the user picks still counts as its entry.
    QCOMPARE(w.ui()->CV_EN->itemText(1), QStringLiteral("On"));
    // Goes from the shown text back to the entry's index: "On" is item 1 of CV_EN and must give 1,
    // although the text is translated.
    QCOMPARE(ChoiceOfShownText(u"CV_EN", w.ui()->CV_EN->itemText(1)), 1);
    QCOMPARE(ChoiceOfShownText(u"bt", w.ui()->bt->itemText(0)), 0);
}

void TestEnglish::commandLine_data()
{
    // A row holds the expected text in both languages but one exit code, because the language must
    // not change the outcome.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("english");

    QTest::newRow("ht08ctl --help")
        << HT08CTL << QStringList{"--help"} << 0 << "用法: ht08ctl COMMAND [选项]"
        << "Usage: ht08ctl COMMAND [options]";
    QTest::newRow("ht08ctl: a port not in the map")
        << HT08CTL << QStringList{"read", "--port", "COM9"} << 1 << "ht08ctl: COM9 不在端口映射中"
        << "ht08ctl: COM9 is not in the port map";
    QTest::newRow("ht08ctl: an option Qt's parser refuses")
        << HT08CTL << QStringList{"read", "--fast"} << 1 << "ht08ctl read: 未知选项 fast"
        << "ht08ctl read: unknown option fast";
    QTest::newRow("ht08-sim --help")
        << HT08_SIM << QStringList{"--help"} << 0 << "用法: ht08-sim [选项]"
        << "Usage: ht08-sim [options]";
    // The simulator ends with 2 on an unknown option, where ht08ctl above ends with 1.
    QTest::newRow("ht08-sim: an unknown option")
        << HT08_SIM << QStringList{"--fast"} << 2 << "ht08-sim: 未知选项 --fast"
        << "ht08-sim: unknown option --fast";
    QTest::newRow("ht08-tool --help")
        << HT08_TOOL << QStringList{"--help"} << 0 << "HT08 温度变送模块调试软件："
        << "HT08 temperature transmitter commissioning tool:";
}

void TestEnglish::commandLine()
{
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, chinese);
    QFETCH(QString, english);
    // Both streams are searched together, so a row need not say whether its text is help on stdout
    // or an error on stderr.
    const Run zh = RunIn(kC, qPrintable(program), args);
    QCOMPARE(zh.exitCode, exitCode);
    QVERIFY2((zh.out + zh.err).contains(chinese), qPrintable(zh.out + zh.err));
    const Run en = RunIn(kEnglish, qPrintable(program), args);
    QCOMPARE(en.exitCode, exitCode);
    QVERIFY2((en.out + en.err).contains(english), qPrintable(en.out + en.err));
    // Checks the whole output, not just the expected phrase, so one untranslated line anywhere
    // fails the row. The Chinese run has no such counterpart, as its text holds Latin words like
    // COMMAND.
    QVERIFY2(ChineseIn(en.out + en.err).isEmpty(), qPrintable(ChineseIn(en.out + en.err)));
}

void TestEnglish::ctlSpeaksOneLanguage()
{
    for (const char *command : kCtlCommands) {
        const Run en = RunIn(kEnglish, HT08CTL, {QLatin1String(command), "--help"});
        QVERIFY2(
            en.exitCode == 0 && ChineseIn(en.out).isEmpty(),
            qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(command), ChineseIn(en.out))));
    }

    // Inputs held still, so that both readings are the same.
    QStringList simArgs = {"--seed", "3", "--open", "none"};
    // Gives each channel a level of its own, from CH1=0.5 in steps of 0.5 up to CH8=4, so that
    // channels mixed up in the output would show.
    for (int k = 1; k <= 8; ++k)
        simArgs << "--level" << QStringLiteral("CH%1=%2").arg(k).arg(k * 0.5);
    // One simulator serves all four reads below, so it has to stay in scope to the end.
    SimProcess sim;
    QVERIFY(sim.start(simArgs));
    const QString ports = QStringLiteral("COM1=") + sim.device;
    const QStringList json = {"read", "--port", "COM1", "--json"};
    const Run zhJson = RunIn(kC, HT08CTL, json, ports);
    const Run enJson = RunIn(kEnglish, HT08CTL, json, ports);
    QCOMPARE(zhJson.exitCode, 0);
    QCOMPARE(enJson.exitCode, 0);
    // JSON is read by programs, so it must be the same text in both locales, unlike the plain
    // output checked next.
    QCOMPARE(enJson.out, zhJson.out);

    const Run zh = RunIn(kC, HT08CTL, {"read", "--port", "COM1"}, ports);
    const Run en = RunIn(kEnglish, HT08CTL, {"read", "--port", "COM1"}, ports);
    QVERIFY2(zh.exitCode == 0 && zh.out.contains(u"站地址"), qPrintable(zh.out + zh.err));
    QVERIFY2(en.exitCode == 0 && en.out.contains(u"Station address"), qPrintable(en.out + en.err));
    QVERIFY2(ChineseIn(en.out + en.err).isEmpty(), qPrintable(ChineseIn(en.out + en.err)));
}

void TestEnglish::ctlFailsInEnglish_data()
{
    // An empty list here makes ctlFailsInEnglish() skip the simulator and point COM1 at a device
    // that does not exist.
    QTest::addColumn<QStringList>("sim"); // the simulator's options; none: no simulator
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("english"); // a part of stderr

    const QStringList none;
    const QStringList quiet = {"--silent"};
    // No retries and a short time-out, so that the first failure is the one reported.
    const QStringList read = {"read", "--port", "COM1", "--timeout", "50", "--retries", "0"};
    // Leaves out --retries, so the three attempts in the message are the program's default.
    QTest::newRow("no reply")
        << quiet << QStringList{"read", "--port", "COM1", "--timeout", "50"} << 3
        << "COM1: module not answering (station 1, 9600 8N1): no reply (attempts: 3)";
    QTest::newRow("CRC error") << QStringList{"--bad-crc", "1"} << read + QStringList{"-v"} << 3
                               << "(CRC error)";
    // Replies come after 60 ms and the time-out is 40 ms, so an answer exists but arrives 20 ms
    // late; the message must tell this apart from silence.
    QTest::newRow("late reply") << QStringList{"--delay", "60"}
                                << QStringList{"read", "--port",    "COM1", "--timeout",
                                               "40",   "--retries", "1"}
                                << 3 << "replies come later than --timeout 40 ms";
    // A missed reading is reported on stderr but does not fail the log, hence exit code 0.
    QTest::newRow("log's missed row")
        << QStringList{"--bad-crc", "2"}
        << QStringList{"log", "--port",    "COM1", "--interval", "0.2", "--count",
                       "2",   "--retries", "0",    "--timeout",  "100"}
        << 0 << "no reading of";
    // Narrowed to one baud rate, one stop bit setting and one address, so that the scan of a
    // silent line ends quickly.
    QTest::newRow("scan's progress")
        << quiet << QStringList{"scan", "--port",    "COM1", "--bauds",   "9600", "--stop-bits",
                                "1",    "--address", "1",    "--timeout", "30"}
        << 3 << "station 1";
    QTest::newRow("usage: station out of range")
        << none << QStringList{"read", "--port", "COM1", "--address", "300"} << 1 << "ht08ctl";
    QTest::newRow("usage: no command") << none << QStringList{"nonesuch"} << 1 << "ht08ctl";
    QTest::newRow("file: none to apply")
        << none << QStringList{"apply", "missing.json", "--port", "COM1"} << 1 << "missing.json";
    // /dev/null reads as an empty file, which opens without error but holds no snapshot.
    QTest::newRow("file: not a snapshot")
        << none << QStringList{"diff", "/dev/null", "/dev/null"} << 2 << "/dev/null";
    QTest::newRow("file: report not writable")
        << none << QStringList{"report", "/dev/null", "/dev/null", "-o", "/proc/x.pdf"} << 1
        << "/dev/null";
    // Nothing can be created under /proc, not even by root, so the save fails whoever runs the
    // test. The reading itself succeeds, which is why a simulator is needed.
    QTest::newRow("file: snapshot not saved")
        << QStringList{"--seed", "1"}
        << QStringList{"snapshot", "--port", "COM1", "-o", "/proc/none/x.json"} << 6
        << "could not be saved to /proc/none/x.json";
    QTest::newRow("store: a check's record not kept")
        << QStringList{"--seed", "1"}
        << QStringList{"check",     "--port",    "COM1",           "--expect",
                       "CH1=0±0.1", "--records", "/proc/none/r.db"}
        << 6 << "the record store /proc/none/r.db cannot be used";
    QTest::newRow("store: cannot be opened")
        << none << QStringList{"records", "--records", "/proc/none/records.db"} << 6
        << "/proc/none/records.db";
    // Names the device by its path instead of a COM number, and ends with 2, where a COM number
    // outside the map ends with 1.
    QTest::newRow("port: a device that is not there")
        << none << QStringList{"read", "--port", "/dev/nonesuch"} << 2 << "/dev/nonesuch";
}

// Whatever goes wrong, an English locale reads English.
void TestEnglish::ctlFailsInEnglish()
{
    QFETCH(QStringList, sim);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, english);
    SimProcess module;
    // Rows without a simulator still get a port map, so that COM1 is a known name and the failure
    // under test is the one that shows.
    QString ports = QStringLiteral("COM1=/dev/nonesuch");
    if (!sim.isEmpty()) {
        QVERIFY(module.start(sim));
        ports = QStringLiteral("COM1=") + module.device;
    }
    const Run en = RunIn(kEnglish, HT08CTL, args, ports);
    const QString all = en.out + en.err;
    // Puts the program's whole output into the failure message, which a plain comparison of the
    // codes would not show.
    QVERIFY2(en.exitCode == exitCode, qPrintable(QString::number(en.exitCode) + u' ' + all));
    // The message must be on stderr, while the check for Chinese below covers stdout as well.
    QVERIFY2(en.err.contains(english), qPrintable(all));
    QVERIFY2(ChineseIn(all).isEmpty(), qPrintable(ChineseIn(all)));
}

// Builds a full application, which the widgets made in this process need.
QTEST_MAIN(TestEnglish)
#include "tst_english.moc"

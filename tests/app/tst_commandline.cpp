// The program as a user starts it: --help and --version without a window system, a display
// that is missing or unreachable, a command line it does not take, and Qt's own options.
#include "programrun.h"
#include "pseudoterminal.h"
#include "uitest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
constexpr int kRunMs = 30000;

// The defaults describe a failed run, so a Run that was never filled in cannot pass the NormalExit
// check in answers().
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString out;
    QString err;
};

// `environment` entries are "NAME=value" to set and "-NAME" to remove.
Run runTool(const QStringList &arguments, const QStringList &environment)
{
    // Stays in scope until RunProgram returns, since the program runs in the environment taken
    // from it.
    const ProgramHome home;
    QProcessEnvironment env = home.environment();
    // Entries apply in list order, so a later one wins: kNoDisplay removes QT_QPA_PLATFORM, and an
    // entry appended to it can set it again. The name is what stands before the first '=' and the
    // value is everything after it, so HT08_PORTS=COM1=/dev/pts/3 sets HT08_PORTS to
    // COM1=/dev/pts/3.
    for (const QString &e : environment) {
        if (e.startsWith(u'-'))
            env.remove(e.mid(1));
        else
            env.insert(e.section(u'=', 0, 0), e.section(u'=', 1));
    }
    const ProgramRun run = RunProgram(QStringLiteral(HT08_TOOL), arguments, env, kRunMs);
    Run r;
    r.exitCode = run.exitCode;
    r.status = run.status;
    r.out = QString::fromUtf8(run.out);
    r.err = QString::fromUtf8(run.err);
    return r;
}

const QStringList kNoDisplay{QStringLiteral("-DISPLAY"), QStringLiteral("-WAYLAND_DISPLAY"),
                             QStringLiteral("-QT_QPA_PLATFORM")};
} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void startsWithQtOptions();
};

void TestCommandLine::answers_data()
{
    // A row streams its values in the order of these columns, and answers() fetches them by the
    // same names and types.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out"); // a pattern for the whole of stdout
    QTest::addColumn<QString>("err"); // a pattern for the whole of stderr

    // The version is joined on as a string literal. Rows escape the text, so that a dot in it
    // matches a dot and nothing else.
    const QString version = QStringLiteral("ht08-tool " HT08_VERSION "\n");
    // One line and no more: [^\n]* stops at the line end, so a further line on stderr fails the
    // row.
    const QString noWindow = QStringLiteral("ht08-tool：无法打开窗口：[^\n]*DISPLAY[^\n]*\n");
    // LC_ALL and LANGUAGE are removed because either could override the LANG set here.
    const QStringList c = kNoDisplay + QStringList{"LANG=C.UTF-8", "-LC_ALL", "-LANGUAGE"};
    const QStringList zh = kNoDisplay + QStringList{"LANG=zh_CN.UTF-8", "-LC_ALL", "-LANGUAGE"};
    const QStringList offscreen{QStringLiteral("QT_QPA_PLATFORM=offscreen")};

    QTest::newRow("--version") << QStringList{"--version"} << c << 0
                               << QRegularExpression::escape(version) << QString();
    // offscreen has to be taken as the value of -platform, or it would count as a stray argument.
    QTest::newRow("-v after Qt's own option")
        << QStringList{"-platform", "offscreen", "-v"} << c << 0
        << QRegularExpression::escape(version) << QString();
    const QStringList en = kNoDisplay + QStringList{"LANG=en_US.UTF-8", "-LC_ALL", "-LANGUAGE"};
    // The help and the refusals in one language, the programs' own, whatever Qt's would be.
    QTest::newRow("--help in the C locale: Chinese")
        << QStringList{"--help"} << c << 0
        << QStringLiteral("用法：ht08-tool \\[选项\\]\n[^A-Za-z]*HT08[^A-Za-z]*Modbus RTU[^\n]*\n"
                          ".*dialout.*\n\n选项：\n  -h, --help +显示本说明。\n"
                          "  -v, --version +显示版本信息。\n")
        << QString();
    QTest::newRow("--help in Chinese")
        << QStringList{"-h"} << zh << 0
        << QStringLiteral("用法：ht08-tool.*--version +显示版本信息。\n") << QString();
    QTest::newRow("--help in English")
        << QStringList{"-h"} << en << 0
        << QStringLiteral("Usage: ht08-tool \\[options\\]\n.*dialout.*\n\nOptions:\n.*"
                          "-v, --version +Displays version information.\n")
        << QString();
    QTest::newRow("no display") << QStringList() << zh << 1 << QString() << noWindow;
    // DISPLAY is set here, unlike in the row above. No locale is named, so the Chinese text
    // expected rests on the environment from ProgramHome.
    QTest::newRow("display unreachable")
        << QStringList() << QStringList{"-QT_QPA_PLATFORM", "-WAYLAND_DISPLAY", "DISPLAY=:4711"}
        << 1 << QString() << noWindow;
    QTest::newRow("platform plugin missing")
        << QStringList() << kNoDisplay + QStringList{"QT_QPA_PLATFORM=nonesuch"} << 1 << QString()
        << noWindow;
    // With the offscreen platform a window could open, so the refusal comes from the option alone.
    QTest::newRow("unknown option")
        << QStringList{"--bogus"} << offscreen << 1 << QString()
        << QStringLiteral("ht08-tool：未知选项 \"bogus\"，[^\n]*--help[^\n]*\n");
    // Refused before a display is looked for.
    QTest::newRow("unknown option, no display")
        << QStringList{"--bogus"} << c << 1 << QString()
        << QStringLiteral("ht08-tool：未知选项 \"bogus\"，[^\n]*--help[^\n]*\n");
    QTest::newRow("unknown option in English")
        << QStringList{"-platform", "offscreen", "--bogus"} << en << 1 << QString()
        << QStringLiteral("ht08-tool: unknown option \"bogus\"; see --help for usage.\n");
    QTest::newRow("Qt's option without its value")
        << QStringList{"-style"} << c << 1 << QString()
        << QStringLiteral("ht08-tool：选项 \"-style\" 缺少值，[^\n]*\n");
    QTest::newRow("stray argument") << QStringList{"COM1"} << c << 1 << QString()
                                    << QStringLiteral("ht08-tool：.*\"COM1\".*--help.*");
    QTest::newRow("stray argument after Qt's option")
        << QStringList{"-style", "Fusion", "COM1"} << c << 1 << QString()
        << QStringLiteral("ht08-tool：.*\"COM1\".*--help.*");
}

void TestCommandLine::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run r = runTool(arguments, environment);
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(r.status, QProcess::NormalExit); // never an abort
    QCOMPARE(r.exitCode, exitCode);
    // Anchors the pattern at both ends, so an empty one accepts nothing but an empty stream, and
    // lets '.' cross line ends, so that .*dialout.* can span several lines of help.
    const auto whole = [](const QString &pattern) {
        return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                  QRegularExpression::DotMatchesEverythingOption);
    };
    QVERIFY2(whole(out).match(r.out).hasMatch(), qPrintable(r.out));
    QVERIFY2(whole(err).match(r.err).hasMatch(), qPrintable(r.err));
}

// Qt's options are Qt's: the tool runs through its splash and main window with them.
void TestCommandLine::startsWithQtOptions()
{
    Pty port(Pty::Slave::Held); // a port to list, so that the window loads without a message box
    QVERIFY(port.ok());
    QTemporaryDir shots;
    // QT_QPA_PLATFORM is removed so that the platform comes from the command line.
    const Run r = runTool({"-platform", "offscreen", "-style", "Fusion"},
                          {"-QT_QPA_PLATFORM", "HT08_SCREENSHOT_DIR=" + shots.path(),
                           "HT08_PORTS=COM1=" + port.slave});
    QCOMPARE(r.status, QProcess::NormalExit);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    // An exit code of 0 would not show how far the run got; the two pictures show that the splash
    // and the main window were both reached.
    QVERIFY(QFile::exists(shots.filePath(QStringLiteral("splash.png"))));
    QVERIFY(QFile::exists(shots.filePath(QStringLiteral("main.png"))));
}

// Builds no GUI application of its own, so the test itself needs no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"

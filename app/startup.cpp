#include "startup.h"

#include "language.h"

#include <QCommandLineParser>
#include <QLibraryInfo>
#include <QList>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr char kProgram[] = "ht08-tool";
// Where the options' descriptions start in the help.
constexpr int kHelpColumn = 17;

struct ToolOption
{
    const char *shortName;
    const char *longName;
    const char *help;
};
const ToolOption kHelpOption = {"h", "help", QT_TRANSLATE_NOOP("Startup", "显示本说明。")};
const ToolOption kVersionOption = {"v", "version", QT_TRANSLATE_NOOP("Startup", "显示版本信息。")};

// The options every Qt window program takes, which Qt removes from the command line once the
// application object exists; the first ones are followed by a value.
const char *const kQtValueOptions[] = {"platform",
                                       "platformpluginpath",
                                       "platformtheme",
                                       "plugin",
                                       "qwindowgeometry",
                                       "geometry",
                                       "qwindowtitle",
                                       "title",
                                       "qwindowicon",
                                       "icon",
                                       "session",
                                       "display",
                                       "name",
                                       "style",
                                       "stylesheet",
                                       "qmljsdebugger"};
const char *const kQtFlagOptions[] = {"reverse", "testability", "nograb",
                                      "dograb",  "sync",        "widgetcount"};

QString Description()
{
    return QCoreApplication::translate(
        "Startup",
        "HT08 温度变送模块调试软件：经串口以 Modbus RTU 读写 HT08 模块的参数和实时值。\n"
        "端口 COM1…COM100 所对应的设备由环境变量 HT08_PORTS（如 \"COM1=/dev/ttyUSB0\"）、\n"
        "设置文件的 [Ports] 节或系统的串口设备给出；使用串口需属于 dialout 组。\n"
        "另接受 Qt 的通用选项，如 -platform、-style、-display。");
}

// withQt: Qt's own options too, for a command line Qt has not yet seen.
void setUpParser(QCommandLineParser &parser, bool withQt)
{
    // Qt's own options (-platform, -style, -display ...) are single-dash words.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const ToolOption &o : {kHelpOption, kVersionOption})
        parser.addOption(
            QCommandLineOption(QStringList{QLatin1String(o.shortName), QLatin1String(o.longName)}));
    if (!withQt)
        return;
    for (const char *name : kQtValueOptions)
        parser.addOption(QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("x")));
    for (const char *name : kQtFlagOptions)
        parser.addOption(QCommandLineOption(QLatin1String(name)));
}

// The help in the programs' own words: Qt's parser would give its "Usage:" and "Options:" in
// Qt's language, not ours.
QString HelpText()
{
    QString text =
        QCoreApplication::translate("Startup", "用法：%1 [选项]\n").arg(QLatin1String(kProgram)) +
        Description() + QStringLiteral("\n\n") + QCoreApplication::translate("Startup", "选项：\n");
    for (const ToolOption &o : {kHelpOption, kVersionOption})
        text += QStringLiteral("  -%1, --%2")
                    .arg(QLatin1String(o.shortName), QLatin1String(o.longName))
                    .leftJustified(kHelpColumn) +
                QCoreApplication::translate("Startup", o.help) + u'\n';
    return text;
}

// Why the command line is refused, in one line; empty when it is taken.
QString Refusal(const QCommandLineParser &parser, bool parsed, const QStringList &arguments)
{
    const QString program = QLatin1String(kProgram);
    if (!parser.unknownOptionNames().isEmpty())
        return QCoreApplication::translate("Startup", "%1：未知选项 \"%2\"，用 --help 查看用法。\n")
            .arg(program, parser.unknownOptionNames().first());
    if (!parsed) // only the last word can be an option that lacks its value
        return QCoreApplication::translate("Startup",
                                           "%1：选项 \"%2\" 缺少值，用 --help 查看用法。\n")
            .arg(program, arguments.last());
    if (!parser.positionalArguments().isEmpty())
        return QCoreApplication::translate("Startup",
                                           "%1：不接受参数 \"%2\"，用 --help 查看用法。\n")
            .arg(program, parser.positionalArguments().first());
    return QString();
}

void print(FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
    std::fflush(to);
}

// Messages that arrive while the guard is up, other than a fatal one.
struct HeldMessage
{
    QtMsgType type;
    QByteArray category;
    QString text;
};
QList<HeldMessage> heldMessages;
QtMessageHandler previousHandler = nullptr;

void emitMessage(QtMsgType type, const char *category, const QString &text)
{
    const QMessageLogContext context(nullptr, 0, nullptr, category);
    if (previousHandler)
        previousHandler(type, context, text);
    else
        print(stderr, qFormatLogMessage(type, context, text) + u'\n');
}

void guardHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        // Only the platform's start fails this early: nothing is open that needs closing.
        print(stderr, QCoreApplication::translate(
                          "Startup", "%1：无法打开窗口：没有可用的图形显示"
                                     "（DISPLAY 或 WAYLAND_DISPLAY 未设置或连接不上）。\n")
                          .arg(QLatin1String(kProgram)));
        std::_Exit(EXIT_FAILURE);
    }
    heldMessages.append({type, QByteArray(context.category ? context.category : ""), text});
}
} // namespace

std::optional<int> answerCommandLine(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    setUpParser(parser, true);
    const bool parsed = parser.parse(arguments);
    const bool help = parser.isSet(QString::fromLatin1(kHelpOption.longName));
    const bool version = parser.isSet(QString::fromLatin1(kVersionOption.longName));
    if (parsed && parser.positionalArguments().isEmpty() && !help && !version)
        return std::nullopt;
    if (parsed && version && !help) {
        print(stdout,
              QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram), QStringLiteral(HT08_VERSION)));
        return EXIT_SUCCESS;
    }
    // The answer in the user's language, before any display is needed: the translation needs an
    // application object, which is gone again before the tool's own is made. Its usage line
    // names the program as installed, not the path it was started by.
    char name[sizeof kProgram];
    std::memcpy(name, kProgram, sizeof kProgram);
    char *coreArgv[] = {name, nullptr};
    int coreArgc = 1;
    QCoreApplication core(coreArgc, coreArgv);
    InstallProgramTranslation();
    const QString refusal = Refusal(parser, parsed, arguments);
    if (!refusal.isEmpty()) {
        print(stderr, refusal);
        return EXIT_FAILURE;
    }
    print(stdout, HelpText());
    return EXIT_SUCCESS;
}

bool installQtTranslations(const QLocale &locale)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

WindowSystemGuard::WindowSystemGuard()
{
    previousHandler = qInstallMessageHandler(guardHandler);
}

WindowSystemGuard::~WindowSystemGuard()
{
    release();
}

void WindowSystemGuard::release()
{
    if (!m_active)
        return;
    m_active = false;
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage &m : std::exchange(heldMessages, {}))
        emitMessage(m.type, m.category.isEmpty() ? nullptr : m.category.constData(), m.text);
}

ToolApplication::ToolApplication(int &argc, char **argv)
    : WindowSystemGuard(), QApplication(argc, argv)
{
    release();
    setApplicationVersion(QStringLiteral(HT08_VERSION));
    setDesktopFileName(QStringLiteral(HT08_APP_ID));
    installQtTranslations(QLocale());
    InstallProgramTranslation();
    // What Qt left of the command line; the start refused anything else already.
    QCommandLineParser parser;
    setUpParser(parser, false);
    const bool parsed = parser.parse(arguments());
    const QString refusal = Refusal(parser, parsed, arguments());
    if (!refusal.isEmpty()) {
        print(stderr, refusal);
        std::exit(EXIT_FAILURE);
    }
}

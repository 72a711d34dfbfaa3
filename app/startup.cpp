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

void setUpParser(QCommandLineParser &parser)
{
    // Qt's own options (-platform, -style, -display ...) are single-dash words.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QCoreApplication::translate(
        "Startup",
        "HT08 温度变送模块调试软件：经串口以 Modbus RTU 读写 HT08 模块的参数和实时值。\n"
        "端口 COM1…COM100 所对应的设备由环境变量 HT08_PORTS（如 \"COM1=/dev/ttyUSB0\"）、\n"
        "设置文件的 [Ports] 节或系统的串口设备给出；使用串口需属于 dialout 组。\n"
        "另接受 Qt 的通用选项，如 -platform、-style、-display。"));
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                           QCoreApplication::translate("QCommandLineParser",
                                                       "Displays help on commandline options.")));
    parser.addVersionOption();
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
    setUpParser(parser);
    parser.parse(arguments); // options left over are checked once Qt has taken its own
    const bool help = parser.isSet(QStringLiteral("help"));
    if (!help && !parser.isSet(QStringLiteral("version")))
        return std::nullopt;
    if (!help) {
        print(stdout,
              QStringLiteral("%1 %2\n").arg(QLatin1String(kProgram), QStringLiteral(HT08_VERSION)));
        return EXIT_SUCCESS;
    }
    // The help text's own words in the user's language: Qt's translations need an application.
    // Its usage line names the program as installed, not the path it was started by.
    char name[sizeof kProgram];
    std::memcpy(name, kProgram, sizeof kProgram);
    char *coreArgv[] = {name, nullptr};
    int coreArgc = 1;
    QCoreApplication core(coreArgc, coreArgv);
    installQtTranslations(QLocale());
    InstallProgramTranslation();
    QCommandLineParser translated;
    setUpParser(translated);
    print(stdout, translated.helpText());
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
    QCommandLineParser parser;
    setUpParser(parser);
    parser.process(arguments()); // an unknown option: Qt's message, status 1
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QCoreApplication::translate("Startup",
                                                  "%1：不接受参数 \"%2\"，用 --help 查看用法。\n")
                          .arg(QLatin1String(kProgram), parser.positionalArguments().first()));
        std::exit(EXIT_FAILURE);
    }
}

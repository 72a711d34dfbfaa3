#include "formsupport.h"
#include "frmmain.h"
#include "frmsplash.h"
#include "posixserial.h"
#include "quitsignals.h"
#include "screenshot.h"
#include "settings.h"
#include "startup.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <malloc.h>
#include <optional>

int main(int argc, char **argv)
{
    if (const std::optional<int> status = answerCommandLine(argc, argv))
        return *status; // --help, --version
    ToolApplication app(argc, argv);
    QApplication::setApplicationName(applicationSettingsName());
    UseFormFont();
    // The program ends when no window remains; counted here so that the main window's load
    // (which may show a message box before the window appears) never looks like an end.
    QApplication::setQuitOnLastWindowClosed(false);
    // A killed tool would leave its port exclusive and its lock file behind.
    QuitOnTerminationSignals();

    // Made once the splash is on the screen: the main window is the first to need it.
    std::optional<PosixSerialLibrary> serialLibrary;
    QWidget *splashWindow = nullptr;
    QWidget *mainWindow = nullptr;
    int windowsLeft = 1;
    auto windowGone = [&windowsLeft] {
        if (--windowsLeft == 0)
            QCoreApplication::quit();
    };

    SplashOn = true;
    auto *splash = new FrmSplash([&] {
        ++windowsLeft;
        // Created after the splash's tick has returned.
        QTimer::singleShot(0, &app, [&] {
            auto *w = new FrmMain(*serialLibrary);
            w->setAttribute(Qt::WA_DeleteOnClose);
            QObject::connect(w, &QObject::destroyed, &app, [&] {
                mainWindow = nullptr;
                windowGone();
            });
            mainWindow = w;
            w->show();
        });
    });
    splash->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(splash, &QObject::destroyed, &app, [&] {
        splashWindow = nullptr;
        // What the splash's window and buffers leave free in the heap goes back to the
        // system, once they are all gone.
        QTimer::singleShot(0, &app, [] { malloc_trim(0); });
        windowGone();
    });
    splashWindow = splash;

    if (ScreenshotsRequested())
        ScheduleScreenshots(qEnvironmentVariable("HT08_SCREENSHOT_DIR"), &splashWindow,
                            &mainWindow);

    splash->show();
    serialLibrary.emplace();
    // A signal may already have come while the splash was set up.
    const int rc = QuitRequested() ? EXIT_SUCCESS : app.exec();
    delete mainWindow; // closes the port if the run was cut short (a signal, for one)
    delete splashWindow;
    return rc;
}

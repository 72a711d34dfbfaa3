/*
 * Polls two window pointers every 100 ms and saves pictures once each window has been visible long
 * enough. The pointers are read through their addresses on each tick, because the caller changes
 * them as windows come and go; those variables must therefore outlive the timer.
 */
#include "screenshot.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

bool ScreenshotsRequested()
{
    return !qEnvironmentVariable("HT08_SCREENSHOT_DIR").isEmpty();
}

namespace {
void grabScreen(const QString &path)
{
    if (QScreen *s = QGuiApplication::primaryScreen())
        s->grabWindow(0).save(path);
}

struct Shooter
{
    QDir dir;
    QWidget *const *splash;
    QWidget *const *mainWindow;
    QElapsedTimer sinceStart;
    int splashVisibleTicks = 0;
    int mainVisibleTicks = 0;
    bool splashTaken = false;
};
} // namespace

void ScheduleScreenshots(const QString &folder, QWidget *const *splash, QWidget *const *mainWindow)
{
    QDir().mkpath(folder);
    auto *state = new Shooter{QDir(folder), splash, mainWindow, {}};
    state->sinceStart.start();
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, qApp, [state, poll] {
        // The splash after 1 s on screen; the main window 0.8 s after it appeared, splash gone.
        QWidget *s = *state->splash;
        // The && chain stops at the first false test, so only ticks with the splash visible are
        // counted: 10 ticks of 100 ms.
        if (!state->splashTaken && s && s->isVisible() && ++state->splashVisibleTicks == 10) {
            s->grab().save(state->dir.filePath(QStringLiteral("splash.png")));
            grabScreen(state->dir.filePath(QStringLiteral("screen-splash.png")));
            state->splashTaken = true;
        }
        QWidget *m = *state->mainWindow;
        // Ticks count only once the splash is gone, so it cannot cover the main window in the
        // screen shot.
        if (m && m->isVisible() && !s && ++state->mainVisibleTicks == 8) {
            m->grab().save(state->dir.filePath(QStringLiteral("main.png")));
            grabScreen(state->dir.filePath(QStringLiteral("screen-main.png")));
            poll->stop();
            QCoreApplication::exit(0);
        } else if (state->sinceStart.elapsed() > 20000) {
            std::fprintf(stderr, "screenshots: the main window did not settle within 20 s\n");
            grabScreen(state->dir.filePath(QStringLiteral("screen-timeout.png")));
            poll->stop();
            // Status 1 tells a timeout from a finished run.
            QCoreApplication::exit(1);
        }
    });
    poll->start(100);
}

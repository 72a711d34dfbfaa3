#pragma once

#include <QString>

class QWidget;

// Review aid: when HT08_SCREENSHOT_DIR names a folder, the running tool writes PNGs there
// (splash.png, main.png, and screen-*.png of the whole screen) and then quits.
bool ScreenshotsRequested();
void ScheduleScreenshots(const QString &folder, QWidget *const *splash, QWidget *const *mainWindow);

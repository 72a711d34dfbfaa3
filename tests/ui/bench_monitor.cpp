// Monitor append cost by position and the window's resident memory. Prints figures only.
#include "fakeserial.h"
#include "formsupport.h"
#include "frmmain.h"
#include "resident.h"
#include "uitest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

namespace {

const QString kLine =
    QStringLiteral("接收: \r\n01 03 10 00 FA 00 FB 00 FC 00 FD 00 FE 00 FF 01 00 01 01 5A 3C");
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    UseFormFont();
    TempSettingsStore store;
    MessageRecorder boxes;
    FakeSerialLibrary lib;
    lib.openable = {1};

    const long before = ResidentKiB();
    FrmMain w(lib);
    w.show();
    QCoreApplication::processEvents();
    const long loaded = ResidentKiB();

    // Each sample: the mean of 200 appends starting at that line.
    auto sample = [&](int atLine) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 200; ++i)
            w.AppendMonitor(kLine);
        // This stays inside the timed span, so layout and painting that the appends leave for the
        // event loop count in the mean.
        QCoreApplication::processEvents();
        const double us = double(t.nsecsElapsed()) / 1000.0 / 200.0;
        std::printf("append at line %6d: %8.1f us per line\n", atLine, us);
        std::fflush(stdout);
    };

    // Counts the lines appended so far: loading writes one notice line, and kLine holds one line
    // break, so an append adds two lines and a sample of 200 appends adds 400.
    int lines = 1;
    // Events are handled once in 20000 lines, not after each append. The count moves in steps of
    // two, so one step in each 20000 leaves a remainder below 2: 20001 leaves 1, 20003 already
    // leaves 3.
    auto fillTo = [&](int target) {
        while (lines < target) {
            w.AppendMonitor(kLine);
            lines += 2;
            if (lines % 20000 < 2)
                QCoreApplication::processEvents();
        }
    };
    fillTo(1000);
    sample(lines);
    lines += 400;
    fillTo(100000);
    sample(lines);
    lines += 400;
    QCoreApplication::processEvents();
    const long full = ResidentKiB();

    std::printf("resident memory: %ld KiB before the window, %ld KiB with the window loaded, "
                "%ld KiB after %d monitor lines (the monitor keeps the last %d)\n",
                before, loaded, full, lines, w.MonitorLines());
    return 0;
}

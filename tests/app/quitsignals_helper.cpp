// The tool's shell around a main window, for the signal tests; like the tool, its window goes
// when it is closed, and the one left is destroyed after the event loop returns.
//   quitsignals_helper DEVICE LOCKDIR   opens COM1 (DEVICE, its lock file in LOCKDIR) and says
//                                       "open" on stdout
//   quitsignals_helper connect URL      starts opening COM1 = URL (a serial device server that
//                                       never answers) and says "connecting"
//   quitsignals_helper box URL          opens COM1 = URL (nothing listens there) and says "box"
//                                       once the real message box of the failure is up
#include "ccomm.h"
#include "frmmain.h"
#include "messagebox.h"
#include "netport.h"
#include "posixserial.h"
#include "quitsignals.h"
#include "ui_frmmain.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstring>

namespace {
constexpr int kConnectTimeoutMs = 60'000; // far longer than any test waits
constexpr int kBoxLookMs = 10;

void say(const char *word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QuitOnTerminationSignals();
    const bool connect = std::strcmp(argv[1], "connect") == 0;
    const bool box = std::strcmp(argv[1], "box") == 0;
    if (!box)
        SetMessageBoxHandler([](const MessageBoxRequest &r) {
            std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
            return QMessageBox::Ok;
        });
    NetSerialLibrary::setDefaultConnectTimeoutMs(kConnectTimeoutMs);
    const QString device = QString::fromLocal8Bit(connect || box ? argv[2] : argv[1]);
    PosixSerialLibrary library(PortMap({{1, device}}), connect || box
                                                           ? UucpLock::defaultDirectory()
                                                           : QString::fromLocal8Bit(argv[2]));
    QPointer<FrmMain> window = new FrmMain(library);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->ui()->ComboPort->setCurrentIndex(0);
    window->cmdOpenPort_Click();
    if (connect) {
        if (!window->Connecting())
            return 3;
        say("connecting");
    } else if (box) {
        auto *look = new QTimer(&app);
        QObject::connect(look, &QTimer::timeout, &app, [look] {
            if (QApplication::activeModalWidget()) {
                look->stop();
                say("box");
            }
        });
        look->start(kBoxLookMs);
    } else {
        if (!window->oComm()->PortOpen())
            return 3;
        say("open");
    }
    const int rc = app.exec();
    delete window.data();
    return rc;
}

// The tool's shell around a main window with its port open, for the signal test: opens COM1
// (argv[1]) with its lock file in argv[2], says "open" on stdout and runs until it is ended.
// Like the tool, it closes the window after the event loop returns.
#include "ccomm.h"
#include "frmmain.h"
#include "messagebox.h"
#include "posixserial.h"
#include "quitsignals.h"
#include "ui_frmmain.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QuitOnTerminationSignals();
    SetMessageBoxHandler([](const MessageBoxRequest &r) {
        std::fprintf(stderr, "box: %s\n", qPrintable(r.text));
        return QMessageBox::Ok;
    });
    PosixSerialLibrary library(PortMap({{1, QString::fromLocal8Bit(argv[1])}}),
                               QString::fromLocal8Bit(argv[2]));
    auto *window = new FrmMain(library);
    window->ui->ComboPort->setCurrentIndex(0);
    window->cmdOpenPort_Click();
    if (!window->oComm->PortOpen())
        return 3;
    std::printf("open\n");
    std::fflush(stdout);
    const int rc = app.exec();
    delete window;
    return rc;
}

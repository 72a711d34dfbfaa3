#include "quitsignals.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcPlatform, "ht08.platform")

namespace {
int g_pipe[2] = {-1, -1};
bool g_quitRequested = false;

extern "C" void onTerminationSignal(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void QuitOnTerminationSignals()
{
    if (g_pipe[0] >= 0)
        return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcPlatform, "no pipe for signals (%s); SIGTERM ends the program at once",
                  std::strerror(errno));
        return;
    }
    auto *notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
        unsigned char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            qCInfo(lcPlatform, "%s: ending", strsignal(byte));
        // Before exec() (events handled while the splash is set up) the request would be
        // lost; the flag keeps it for the caller.
        g_quitRequested = true;
        // exit(), not quit(): quit() first closes every window, which would destroy one whose
        // handler waits in a message box (a nested event loop) under that handler. exit()
        // ends every running event loop, the boxes' included, and makes any later one return
        // at once, so that the handlers unwind and the windows go after exec() has returned.
        QCoreApplication::exit(EXIT_SUCCESS);
    });
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

bool QuitRequested()
{
    return g_quitRequested;
}

#pragma once

// Makes SIGTERM, SIGINT and SIGHUP end the program through its event loop: the handler only
// writes the signal's number into a pipe, and a socket notifier on the GUI thread reads it and
// calls QCoreApplication::exit(), which ends every event loop at once, nested ones (a message
// box's) included; no window is closed or destroyed under a handler that still runs. What runs
// after exec() (the windows' teardown, which closes the port and gives back its locks) then
// runs as usual.
// Call once, after the application object exists.
void QuitOnTerminationSignals();

// A termination signal has been handled. One handled before the event loop ran (while the
// windows were being set up) finds no loop to end: the caller then does not start it.
bool QuitRequested();

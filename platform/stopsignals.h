#pragma once

// For programs that run without an event loop (ht08ctl): SIGINT, SIGTERM, SIGHUP and SIGPIPE
// only note that the program is to stop. Its loops ask StopSignal() and end their work the
// usual way, so that every port is closed with its settings, flags and locks given back, and
// no output file is left half-written. Call once, early.
void InstallStopSignals();

// 0, or the first stop signal that came.
int StopSignal();

// Readable from the first stop signal on, and never drained: a wait that polls it beside its
// own descriptor ends at once, on whichever thread it runs. -1 before InstallStopSignals.
int StopSignalFd();

// The usual exit status after a signal: 128 + its number (130 SIGINT, 143 SIGTERM ...).
constexpr int StopSignalExitStatus(int signal)
{
    return 128 + signal;
}

#pragma once

#include <QString>

// Why a port did not open, as the user is told it. Filled from errno by the POSIX library and
// from its own checks; kept per port (SerialLibrary::lastOpenError, cComm::LastOpenError).
// The window, the port list of ht08ctl and its port commands all take their text from here.
enum class OpenCause {
    None,       // opened, or nothing is known
    Gone,       // no device behind the number (never there, unplugged, a dead pseudo-terminal)
    Busy,       // held by another program: TIOCEXCL, flock, a UUCP lock file, or open here
    Permission, // the user may not open it (not in the dialout group)
    Other,      // anything else; the system's message says what
    // A port behind a serial device server (tcp:// or rfc2217://):
    Refused,         // nothing listens at the address
    Unreachable,     // no route to the server
    NameNotFound,    // the server's name does not resolve
    ConnectTimeout,  // the lookup, the connect or the server's answer took too long
    ServerClosed,    // the server closed the connection (also mid-exchange: a lost port)
    NoComPort,       // the server does not take line settings (no RFC 2217)
    SettingsRefused, // the server did not set the rate or character format asked for
    Cancelled,       // given up while it waited (the window closed, a stop signal)
    NotTerminal,     // a regular file, a folder, a FIFO, a device that is no terminal
    Console,         // the system console: opened only when the user insists
    InUse,           // another program uses it without a lock (a shell, a getty, cat): likewise
    NoUart,          // a ttyS device with no UART behind it
    StaleExclusive,  // TIOCEXCL left on a pseudo-terminal that no process holds
    HiddenHolder,    // TIOCEXCL held, by none of the processes this user can see
    StaleLock,       // a lock file of a process that has gone, which this user cannot remove
    // Not a refusal: /proc hides other users' processes from this user (hidepid, or their
    // descriptors), so a program of theirs may use the port unseen.
    OthersHidden,
};

struct OpenError
{
    OpenError() = default;
    OpenError(OpenCause c, int err = 0, QString why = {})
        : cause(c), systemError(err), detail(std::move(why))
    {
    }

    OpenCause cause = OpenCause::None;
    int systemError = 0; // the errno behind it, 0 when a check of ours refused
    QString detail;      // for the log: which holder, which path
    qint64 pid = 0;      // InUse, Busy: the program using or holding the port, when known
    QString program;     // its command name, when /proc shows it
    QString lockFile;    // StaleLock: the file left
    // ServerClosed: the line of text the server wrote last before closing, e.g. ser2net's
    // "Port already in use"; empty when it wrote none.
    QString serverText;

    // A port in use by a program that holds no lock on it: the user may still open it.
    bool mayBeForced() const { return cause == OpenCause::Console || cause == OpenCause::InUse; }
    // What an open goes ahead with: nothing seen, or only that not everything can be seen.
    bool letsOpen() const { return cause == OpenCause::None || cause == OpenCause::OthersHidden; }
};

// The errno of a failed open(2) or ioctl on a serial device, as a cause.
OpenCause OpenCauseFromErrno(int err);
// The errno of a failed connect(2) or socket call, as a cause.
OpenCause NetCauseFromErrno(int err);
OpenError OpenErrorFromErrno(int err, const QString &detail = QString());

// The text the user gets, in the programs' language. For Other it carries the system's message.
QString OpenCauseText(const OpenError &error);

// Why a write did not go out whole, from sio_write's result (bytes written, or below 0) and
// the errno the library kept: "写超时", "串口已断开", or the system's message.
QString WriteFailureText(int sioResult, int systemError);

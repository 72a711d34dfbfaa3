#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// Another program's use of a terminal device that holds no lock on it, found in /proc and
// sysfs without opening the device: opening a tty raises its modem lines, and reading or
// flushing it takes bytes that belong to its user.
struct TtyUser
{
    enum class Kind {
        None,
        Console,             // a system console
        NoUart,              // a ttyS device with no UART behind it
        ControllingTerminal, // a session's terminal: a getty, a shell
        Opener,              // open in a process (cat, brltty, a program without locks)
    };
    Kind kind = Kind::None;
    qint64 pid = 0;  // ControllingTerminal, Opener
    QString program; // its command name, as /proc/PID/comm gives it
};

// What an open must respect on a device besides its lock file, from one look at the system.
struct TtyHolds
{
    qint64 flockHolder = 0; // as TtyUsers::flockHolder gives it
    TtyUser user;           // as TtyUsers::user gives it
    // The walk could not see every process (hidepid, or descriptors of other users'
    // processes): a program of theirs may use the device unseen.
    bool othersHidden = false;
    // False when the walk could not see every descriptor and <proc>/locks was not read
    // (holds' readLocks): an flock of a process the walk did not see is then not known.
    bool flockKnown = true;
};

// Where the system's answers are read; tests give folders and a console list of their own.
struct TtySources
{
    QString procDir = QStringLiteral("/proc");
    QString ttyClassDir = QStringLiteral("/sys/class/tty");
    QString devDir = QStringLiteral("/dev"); // device names ("ttyS0", "pts/3") are relative to it
    QString charDevDir = QStringLiteral("/sys/dev/char"); // MAJOR:MINOR -> the device in sysfs
    // The consoles by device name ("ttyS0", "pts/3"), in place of the ones the system names
    // in <ttyClassDir>/console/active and <procDir>/consoles.
    std::optional<QStringList> consoles;

    // The system's, with HT08_CONSOLES (names or /dev paths, separated by spaces, ',' or ';')
    // standing in for its console list when it is set.
    static TtySources fromEnvironment();
};

// This process never counts as a user, nor does a process that holds the pseudo-terminal's
// own master besides its slave (socat, ser2net, the simulator keep their slave open). Processes
// of other users are seen as far as /proc shows them, and where it hides some, that is said.
class TtyUsers
{
public:
    explicit TtyUsers(TtySources sources = TtySources::fromEnvironment());

    TtyUser user(const QString &devicePath) const;
    // One answer per device, from one walk over /proc. Threads that ask at the same time share
    // a walk: each answer comes from a walk begun after its question.
    QList<TtyUser> users(const QStringList &devicePaths) const;
    // The flock holder and the user together: the flock from the same walk's fdinfo where the
    // walk saw every process's descriptors, else from <procDir>/locks (unless readLocks is
    // false: reading it waits tens of milliseconds).
    TtyHolds holds(const QString &devicePath, bool readLocks = true) const;
    // The processes that have the device open, masters of a pseudo-terminal excepted; this
    // process too when it has (the master does not excuse it: a descriptor of another part of
    // it, or of a test, may hold the slave).
    // ownFd: a descriptor of this process's that is not to count. othersHidden: set when
    // /proc hid some process's descriptors from the walk.
    QList<qint64> openers(const QString &devicePath, int ownFd = -1,
                          bool *othersHidden = nullptr) const;
    // A process's command name, from <procDir>/PID/comm; empty when it is not shown.
    QString program(qint64 pid) const;

    // A character device that sysfs names as something other than a terminal (/dev/null, a
    // sound card). Pseudo-terminal slaves are not in sysfs: unknown counts as a terminal.
    bool isOtherDevice(const QString &devicePath) const;
    // The process holding an flock on the device (this one too), as <procDir>/locks shows
    // it; 0 when none does.
    qint64 flockHolder(const QString &devicePath) const;

    const TtySources &sources() const { return m_sources; }

private:
    QList<TtyHolds> holdsOf(const QStringList &devicePaths, bool withFlocks,
                            bool readLocks = true) const;
    QStringList consoleNames() const;
    QString deviceName(const QString &path) const;

    TtySources m_sources;
};

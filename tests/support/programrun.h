#pragma once

// Every program a test starts gets its environment here: HOME and the XDG folders (so the
// settings file and ht08ctl's record store) in a folder of the test's own, and HT08_PORTS as the
// test gives it, so that nothing it does reaches the user's files or ports.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The variables that name where a program keeps the user's files.
inline const QStringList &ProgramHomeVariables()
{
    static const QStringList names{
        QStringLiteral("HOME"),           QStringLiteral("XDG_CONFIG_HOME"),
        QStringLiteral("XDG_DATA_HOME"),  QStringLiteral("XDG_CACHE_HOME"),
        QStringLiteral("XDG_STATE_HOME"), QStringLiteral("XDG_RUNTIME_DIR")};
    return names;
}

// The test's environment with all of ProgramHomeVariables() at `home` (a folder the test made,
// private to it, as XDG_RUNTIME_DIR must be) and HT08_PORTS at `ports` (empty: no port at all).
inline QProcessEnvironment ProgramEnvironment(const QString &home, const QString &ports)
{
    if (home.isEmpty())
        qFatal("a program started by a test needs a home folder of the test's own");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &name : ProgramHomeVariables())
        env.insert(name, home);
    env.insert(QStringLiteral("HT08_PORTS"), ports);
    return env;
}

// A fresh temporary folder as the home of the programs a test starts.
class ProgramHome
{
public:
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QProcessEnvironment environment(const QString &ports = QString()) const
    {
        return ProgramEnvironment(m_dir.path(), ports);
    }

private:
    QTemporaryDir m_dir;
};

struct ProgramRun
{
    int exitCode = -1; // -1: it crashed, or was killed at the time-out
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;
    qint64 elapsedNs = 0; // from the start to the end (or the kill)
};

// Runs `program` in `env` (made by ProgramEnvironment) to its end, killed after `timeoutMs`.
inline ProgramRun RunProgram(const QString &program, const QStringList &args,
                             const QProcessEnvironment &env, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    ProgramRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        r.elapsedNs = t.nsecsElapsed();
        r.out = p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        return r;
    }
    r.elapsedNs = t.nsecsElapsed();
    r.status = p.exitStatus();
    r.exitCode = r.status == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

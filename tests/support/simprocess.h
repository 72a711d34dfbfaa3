#pragma once

// The real ht08-sim on its pseudo-terminal, for integration tests. HT08_SIM is set by the build
// to the simulator binary.

#include "programrun.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

// How long an integration test waits for what comes at once on an idle machine: on a loaded
// one (a shared CI runner, parallel builds) it can take many times as long. A bound on waiting,
// never a check of speed.
inline constexpr int kLoadedWaitMs = 30000;

class SimProcess
{
public:
    ~SimProcess() { stop(SIGKILL); }

    // Starts the simulator and reads the device path from its first line.
    bool start(const QStringList &args)
    {
        m_process.setProgram(QStringLiteral(HT08_SIM));
        m_process.setArguments(args);
        m_process.setProcessEnvironment(m_home.environment());
        m_process.start();
        if (!m_process.waitForStarted(kLoadedWaitMs))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < kLoadedWaitMs)
            m_process.waitForReadyRead(100);
        device = QString::fromLocal8Bit(m_process.readLine()).trimmed();
        return device.startsWith(u"/dev/");
    }

    // Starts with --control on a FIFO in the simulator's own temporary folder.
    bool startControlled(QStringList args)
    {
        controlPath = m_home.filePath(QStringLiteral("ht08-sim.control"));
        return start(args << QStringLiteral("--control") << controlPath);
    }

    // Writes one line ("off 2", "add 1") to the control FIFO. The simulator reads it before
    // any request written to the line after it.
    bool control(const QByteArray &line)
    {
        const int fd =
            ::open(QFile::encodeName(controlPath).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const QByteArray text = line + '\n';
        const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
        ::close(fd);
        return ok;
    }

    // Sends a signal and waits for the end; the exit code, or -1 for a crash or hang.
    int stop(int signal = SIGTERM)
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
            return -1;
        }
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QByteArray stderrText() { return m_process.readAllStandardError(); }

    QString device;
    QString controlPath; // set by startControlled()

private:
    ProgramHome m_home;
    QProcess m_process;
};

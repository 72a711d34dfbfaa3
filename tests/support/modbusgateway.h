#pragma once

// A Modbus TCP gateway in front of the simulator's pseudo-terminal, for integration tests:
// modbusgateway.py on Debian's python3-pymodbus, listening on 127.0.0.1 at a free port.
// HT08_GATEWAY is set by the build to the script.

#include "simprocess.h"

#include <QProcess>
#include <QStringList>

#include <signal.h>

class GatewayProcess
{
public:
    static constexpr const char *kPython = "/usr/bin/python3";

    ~GatewayProcess() { stop(SIGKILL); }

    // Whether pymodbus can be loaded at all (else the tests that need it are skipped).
    static bool available(QString *why)
    {
        QProcess p;
        p.start(QString::fromLatin1(kPython),
                {QStringLiteral("-c"), QStringLiteral("import pymodbus.server, serial")});
        if (!p.waitForFinished(kLoadedWaitMs) || p.exitCode() != 0) {
            *why = QStringLiteral("python3-pymodbus is not installed: ") +
                   QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
            return false;
        }
        return true;
    }

    // Starts the gateway on the simulator's device and reads its port from its first line.
    bool start(const QString &device, const QStringList &args = {})
    {
        m_process.setProgram(QString::fromLatin1(kPython));
        m_process.setArguments(
            QStringList{QStringLiteral(HT08_GATEWAY), QStringLiteral("--serial"), device} + args);
        m_process.setProcessEnvironment(m_home.environment());
        m_process.start();
        if (!m_process.waitForStarted(kLoadedWaitMs))
            return false;
        QElapsedTimer t;
        t.start();
        while (!m_process.canReadLine() && t.elapsed() < kLoadedWaitMs &&
               m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        port = QString::fromLatin1(m_process.readLine()).trimmed().toInt();
        return port > 0;
    }

    void stop(int signal = SIGTERM)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), signal);
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    QString address() const { return QStringLiteral("modbus-tcp://127.0.0.1:%1").arg(port); }
    QByteArray stderrText() { return m_process.readAllStandardError(); }

    int port = 0;

private:
    ProgramHome m_home;
    QProcess m_process;
};

#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

// Runs ht08-sim for one test and gives the tool-side device of its pseudo-terminal.
// HT08_SIM_PATH is set by the build to the simulator binary.
class SimProcess
{
public:
    explicit SimProcess(const QStringList &args = {})
    {
        m_proc.setProgram(QStringLiteral(HT08_SIM_PATH));
        m_proc.setArguments(args);
        m_proc.setProcessChannelMode(QProcess::SeparateChannels);
        m_proc.start();
        if (!m_proc.waitForStarted(5000))
            return;
        // The first stdout line is the device path.
        while (!m_proc.canReadLine() && m_proc.state() == QProcess::Running)
            m_proc.waitForReadyRead(100);
        m_device = QString::fromLocal8Bit(m_proc.readLine()).trimmed();
    }
    ~SimProcess() { stop(); }

    void stop()
    {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.terminate();
        if (!m_proc.waitForFinished(3000)) {
            m_proc.kill();
            m_proc.waitForFinished(1000);
        }
    }

    bool ok() const { return !m_device.isEmpty(); }
    QString device() const { return m_device; }
    QProcess &process() { return m_proc; }

private:
    QProcess m_proc;
    QString m_device;
};

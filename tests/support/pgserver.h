#pragma once

// A PostgreSQL server of a test's own, for the record store's tests and benchmark.

#include "programrun.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

// Debian's server programs; initdb refuses to run as root, so root runs them as this user.
inline const char kPgServerUser[] = "nobody";
// How long initdb and pg_ctl may take.
inline constexpr int kPgRunMs = 120000;

// A PostgreSQL server of the test's own: initdb, pg_ctl, a unix socket in its folder, no
// TCP listener.
class PgServer
{
public:
    ~PgServer() { stop(); }

    // Empty when it runs; otherwise why it cannot.
    QString start()
    {
        QString bin;
        for (const QString &v : QDir(QStringLiteral("/usr/lib/postgresql"))
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            if (QFile::exists(QStringLiteral("/usr/lib/postgresql/%1/bin/initdb").arg(v)))
                bin = QStringLiteral("/usr/lib/postgresql/%1/bin").arg(v);
        if (bin.isEmpty())
            return QStringLiteral("PostgreSQL's server (Debian: postgresql) is not installed");
        m_bin = bin;
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        if (geteuid() == 0) {
            const passwd *pw = getpwnam(kPgServerUser);
            if (!pw || QStandardPathsRunuser().isEmpty())
                return QStringLiteral("root needs the user %1 and runuser to start the server")
                    .arg(QLatin1String(kPgServerUser));
            if (::chown(QFile::encodeName(m_dir.path()).constData(), pw->pw_uid, pw->pw_gid) != 0)
                return QStringLiteral("cannot hand the folder to %1").arg(kPgServerUser);
        }
        const ProgramRun init =
            server(QStringLiteral("initdb"), {"-D", data(), "-U", "ht08", "-A", "trust", "-E",
                                              "UTF8", "--locale=C", "--no-sync"});
        if (init.exitCode != 0)
            return QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(init.err);
        const QString options =
            QStringLiteral("-c listen_addresses='' -c fsync=off -k %1").arg(m_dir.path());
        const ProgramRun up =
            server(QStringLiteral("pg_ctl"), {"-D", data(), "-l", m_dir.filePath("log"), "-w", "-t",
                                              "60", "-o", options, "start"});
        if (up.exitCode != 0) {
            QFile log(m_dir.filePath(QStringLiteral("log")));
            log.open(QIODevice::ReadOnly);
            return QStringLiteral("the server did not start: ") +
                   QString::fromLocal8Bit(log.readAll());
        }
        m_running = true;
        return {};
    }

    // Every process of the server stopped (SIGSTOP) or let go on (SIGCONT): a server that
    // answers nothing.
    void pause(bool paused)
    {
        QFile pidFile(data() + QStringLiteral("/postmaster.pid"));
        if (!pidFile.open(QIODevice::ReadOnly))
            return;
        const pid_t postmaster = pid_t(pidFile.readLine().trimmed().toInt());
        const int signal = paused ? SIGSTOP : SIGCONT;
        ::kill(postmaster, signal);
        for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (comm) state ppid ...: comm may hold spaces, so from its closing bracket.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1].toInt() == postmaster)
                ::kill(pid_t(pid.toInt()), signal);
        }
    }

    void stop()
    {
        if (m_running)
            server(QStringLiteral("pg_ctl"), {"-D", data(), "-m", "immediate", "-w", "stop"});
        m_running = false;
    }

    QString url(const QString &database = QStringLiteral("postgres")) const
    {
        return QStringLiteral("postgresql://ht08@/%1?host=%2").arg(database, m_dir.path());
    }

private:
    static QString QStandardPathsRunuser()
    {
        return QFile::exists(QStringLiteral("/usr/sbin/runuser"))
                   ? QStringLiteral("/usr/sbin/runuser")
               : QFile::exists(QStringLiteral("/sbin/runuser")) ? QStringLiteral("/sbin/runuser")
                                                                : QString();
    }
    QString data() const { return m_dir.filePath(QStringLiteral("data")); }
    ProgramRun server(const QString &program, const QStringList &args) const
    {
        const QString path = m_bin + u'/' + program;
        const QProcessEnvironment env = ProgramEnvironment(m_dir.path(), QString());
        if (geteuid() == 0)
            return RunProgram(QStandardPathsRunuser(),
                              QStringList{"-u", QLatin1String(kPgServerUser), "--", path} + args,
                              env, kPgRunMs);
        return RunProgram(path, args, env, kPgRunMs);
    }

    QTemporaryDir m_dir;
    QString m_bin;
    bool m_running = false;
};

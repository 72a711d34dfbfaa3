#pragma once

// Small helpers of the serial tests: files written and read whole, and work done as an
// unprivileged user when the tests run as root (so that permissions hold for it).

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

#include <functional>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

// The user nobody, whom root's tests become.
inline constexpr uid_t kNobody = 65534;

inline void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

inline QByteArray fileContent(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs f as the user nobody when this process is root, in a child; as this process otherwise.
// What f returns.
inline QByteArray asUnprivileged(const std::function<QByteArray()> &f)
{
    if (::geteuid() != 0)
        return f();
    int out[2];
    if (::pipe(out) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(2);
        const QByteArray r = f();
        ::_exit(::write(out[1], r.constData(), size_t(r.size())) == r.size() ? 0 : 2);
    }
    ::close(out[1]);
    QByteArray r;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        r.append(buf, int(n));
    ::close(out[0]);
    ::waitpid(child, nullptr, 0);
    return r;
}

#pragma once

// One child process run to its end with its output thrown away, for benchmarks that weigh a
// program's CPU: its wall time and the CPU it used (user + system, from wait4), in ms.

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

struct ChildCost
{
    double wallMs = -1; // < 0: it did not start, or did not exit 0
    double cpuMs = 0;
};

inline double TimevalMs(const timeval &t)
{
    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
}

inline ChildCost RunChild(const QString &program, const QStringList &args, const QStringList &env)
{
    std::vector<QByteArray> store;
    store.reserve(size_t(args.size() + env.size() + 1));
    auto cList = [&store](const QStringList &l) {
        std::vector<char *> v;
        for (const QString &s : l) {
            store.push_back(s.toLocal8Bit());
            v.push_back(store.back().data());
        }
        v.push_back(nullptr);
        return v;
    };
    std::vector<char *> argv = cList(QStringList{program} + args);
    std::vector<char *> envp = cList(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = -1;
    const int r = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ChildCost c;
    if (r != 0)
        return c;
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return c;
    c.wallMs = double(t.nsecsElapsed()) / 1e6;
    c.cpuMs = TimevalMs(use.ru_utime) + TimevalMs(use.ru_stime);
    return c;
}

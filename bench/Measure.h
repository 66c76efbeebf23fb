#pragma once
// What the load benchmarks share: a figure of /proc/self/status, and running
// one measurement in a forked child, so that one measurement's heap does not
// hide the growth of the next.
#include <QByteArray>
#include <QFile>

#include <type_traits>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

// The value of `key` ("VmRSS:", "VmHWM:") in kB; -1 when it cannot be read.
inline qint64 StatusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray all = f.readAll();
    const qsizetype at = all.indexOf(key);
    if (at < 0)
        return -1;
    return all.mid(at + qstrlen(key)).trimmed().split(' ').first().toLongLong();
}

inline double Mb(qint64 kb) { return kb / 1024.0; }

// Processor time this process has used so far (user and system), in
// seconds: on a busy machine a steadier figure than the clock.
inline double CpuSeconds()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// Runs `work` in a child process and answers what it measured (a plain
// struct of figures, sent back through a pipe).
template <typename Work>
auto InChild(const Work &work) -> decltype(work())
{
    using Figures = decltype(work());
    static_assert(std::is_trivially_copyable_v<Figures>, "figures travel as bytes");
    int fds[2];
    if (pipe(fds) != 0)
        qFatal("pipe");
    const pid_t pid = fork();
    if (pid < 0)
        qFatal("fork");
    if (pid == 0) {
        close(fds[0]);
        const Figures f = work();
        if (write(fds[1], &f, sizeof f) != ssize_t(sizeof f))
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    Figures f;
    if (read(fds[0], &f, sizeof f) != ssize_t(sizeof f))
        qFatal("child failed");
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return f;
}

} // namespace bench

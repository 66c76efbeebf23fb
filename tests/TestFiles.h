#pragma once
// Small file helpers shared by the tests that write fixtures and read back
// what the program wrote.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/resource.h>

namespace testfiles {

inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

inline bool WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Writes a fixture the test cannot go on without, and returns its path.
inline QString WriteFixture(const QString &path, const QByteArray &bytes)
{
    if (!WriteBytes(path, bytes))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Keeps files from growing past `bytes` while it lives, as a full disk does:
// a write past it fails with "File too large" instead of a signal.
struct FileSizeLimit {
    rlimit Old {};
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit l = Old;
        l.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &l);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &Old); }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
};

} // namespace testfiles

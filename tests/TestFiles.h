#pragma once
// Small file helpers shared by the tests that write fixtures and read back
// what the program wrote.
#include <QByteArray>
#include <QFile>
#include <QString>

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

} // namespace testfiles

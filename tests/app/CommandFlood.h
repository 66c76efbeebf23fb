#pragma once
// What a flood of the command channel is made of: peers that connect and say
// nothing, and connections with junk (long lines, binary garbage, ids that
// are not on the list). Shared by the security test and bench_commands.
#include <QList>
#include <QLocalSocket>
#include <QRandomGenerator>

namespace commandflood {

// `count` peers that connect to `path` and sit there silent; the caller
// deletes them.
inline QList<QLocalSocket *> IdlePeers(const QString &path, int count, QObject *parent = nullptr)
{
    QList<QLocalSocket *> idle;
    for (int i = 0; i < count; ++i) {
        auto *s = new QLocalSocket(parent);
        s->connectToServer(path);
        idle.append(s);
    }
    return idle;
}

// `rounds` connections, each writing a piece of junk and going away.
inline void SendJunk(const QString &path, int rounds = 300)
{
    QRandomGenerator rng(4711);
    auto garbage = [&rng](int size) {
        QByteArray b(size, Qt::Uninitialized);
        for (char &c : b) {
            c = char(rng.bounded(256));
            if (c >= '0' && c <= '9')
                c = 'x'; // no accidental real command
        }
        return b;
    };
    const QList<QByteArray> junk = {
        "40002\n", "0\n", "-40000\n", "4000000000\n", "0x9C40\n", " 40001x\n", "\n\n\n",
        QByteArray(100000, 'A') + '\n', QByteArray(1 << 20, '\n'), garbage(4096), garbage(65536),
    };
    for (int round = 0; round < rounds; ++round) {
        QLocalSocket s;
        s.connectToServer(path);
        if (!s.waitForConnected(3000))
            continue;
        s.write(junk.at(round % junk.size()));
        s.waitForBytesWritten(200);
        s.abort();
    }
}

} // namespace commandflood

// How soon the command channel answers a real command right after a flood:
// 100 peers that connect and say nothing, 300 connections with junk (long
// lines, binary garbage, ids not on the list), and a peer pouring out line
// breaks until it is dropped; then the time a command takes to be answered.
// The channel runs on this thread's event loop as in the window; the peers
// run on a thread of their own. Prints each run and the median.
//
//   bench_commands [RUNS=5]
#include "../tests/app/CommandFlood.h"
#include "platform/CommandChannel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The flood, then the answer's time in ms (-1: not answered).
double FloodThenCommand(const QString &path)
{
    const QList<QLocalSocket *> idle = commandflood::IdlePeers(path, 100);
    commandflood::SendJunk(path);
    {
        QLocalSocket s;
        s.connectToServer(path);
        if (s.waitForConnected(3000)) {
            s.write(QByteArray(1 << 20, '\n'));
            for (int i = 0; i < 300 && s.state() != QLocalSocket::UnconnectedState; ++i)
                s.waitForDisconnected(100);
        }
    }
    QElapsedTimer t;
    t.start();
    const bool answered = platform::CommandChannel::Send(path, 40000, 5000);
    qDeleteAll(idle);
    return answered ? t.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("channel"));
        platform::CommandChannel channel(path);
        if (!channel.TryBecomeServer()) {
            std::fprintf(stderr, "cannot listen\n");
            return 1;
        }
        std::atomic<bool> done { false };
        double answer = -1;
        // A QThread: the peers' sockets start timers of their own.
        std::unique_ptr<QThread> peers(QThread::create([&] {
            answer = FloodThenCommand(path);
            done = true;
        }));
        peers->start();
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peers->wait();
        std::printf("run %d: a command after the flood answered in %.1f ms\n", i + 1, answer);
        ms.push_back(answer);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("median of %d: %.1f ms (worst %.1f ms)\n", runs, ms[ms.size() / 2], ms.back());
    return 0;
}

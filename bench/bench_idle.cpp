// Idle cost of the speech layer: an eSpeak NG mode selected for the sound
// output (its stream kept open and fed with silence) and a Speech Dispatcher
// voice connected, nothing spoken, the event loop running for 10 s.
// Prints the process's CPU time over that span as a share of one core.
// Target: below 1 %.
#include "speech/EspeakEngine.h"
#include "speech/SpeechdVoice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {
// utime + stime of this process, in seconds.
double CpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // fields[0] is field 3 (state); utime is field 14, stime field 15.
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? atoi(argv[1]) : 10;

    speech::EspeakEngine engine;
    const bool sound = engine.Select(0, speech::EspeakEngine::Destination::Sound);
    if (!sound) {
        std::printf("no sound output (%s): selecting the mode for a file instead\n",
            qPrintable(engine.ErrorString()));
        engine.Select(0, speech::EspeakEngine::Destination::File);
    }
    speech::SpeechdVoice voice;
    const bool daemon = voice.Open(3000);

    // Let the stream settle before measuring.
    QTimer::singleShot(500, &app, [] {});
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::WaitForMoreEvents, 100);

    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
    app.exec();
    const double cpu = CpuSeconds() - cpu0;
    const double elapsed = wall.elapsed() / 1000.0;
    std::printf("mode selected for %s, Speech Dispatcher %s\n", sound ? "the sound output" : "a file",
        daemon ? "connected" : "absent");
    std::printf("idle %.1f s: CPU %.3f s = %.2f %% of one core (target < 1 %%)\n", elapsed, cpu,
        100.0 * cpu / elapsed);
    return 0;
}

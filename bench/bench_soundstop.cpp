// How the sound output keeps time, on the private sound server (the figures
// the speech tests leave to a quiet machine):
//  - reset: how long eSpeak NG's sound goes on after AudioReset (goal 100 ms);
//  - purge: how long a Speech Dispatcher voice goes on after Purge (300 ms);
//  - notices: start-to-done notice time against the sound's length (250 ms);
//  - length: the sound heard against the same text written to a file (100 ms);
//  - gap: the longest pause between three queued texts against espeak-ng's
//    own pause between the same sentences (50 ms).
// Each is measured ROUNDS times (default 5); min, median and max are printed.
//
// Needs PULSE_SERVER (and SPEECHD_ADDRESS for the purge) from
// scripts/services.sh. Usage: bench_soundstop [ROUNDS]
#include "../tests/speech/SoundCapture.h"
#include "../tests/speech/WrittenSound.h"
#include "speech/EspeakEngine.h"
#include "speech/SpeechdVoice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

using speech::EspeakEngine;
using speech::SpeechdVoice;
using namespace speechtest;

namespace {
const QString Sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

// Sound after the stop, in ms: from the recorder's count at the stop (it
// lags a little, which only makes the figure stricter) to the last sound.
template <typename Start, typename Stop> double StopLatencyMs(Start start, Stop stop)
{
    SoundCapture capture;
    QString why;
    if (!capture.Start(&why))
        return -1;
    const qint64 from = capture.SamplesNow();
    if (!start() || !capture.WaitForSound(from))
        return -1;
    QTest::qWait(1000);
    const qint64 stopAt = capture.SamplesNow();
    stop();
    if (!capture.WaitForQuiet(from, Rate))
        return -1;
    capture.Stop();
    const Span heard = Analyse(capture.Samples(), from);
    return double(heard.Last - stopAt) * 1000 / Rate;
}

void Print(const char *name, std::vector<double> v, const char *goal)
{
    std::sort(v.begin(), v.end());
    if (v.empty() || v.front() < -0.5) {
        std::printf("%-8s could not be measured\n", name);
        return;
    }
    std::printf("%-8s min %7.1f  median %7.1f  max %7.1f ms   (goal %s)\n", name, v.front(), v[v.size() / 2],
        v.back(), goal);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "PULSE_SERVER is not set: start scripts/services.sh first\n");
        return 2;
    }
    const int mode = qMax(0, ModeIndex(QStringLiteral("gmw/en")));
    const QString three = Sentence + ' ' + Sentence + ' ' + Sentence;
    std::vector<double> reset, purge, notices, length, gap;
    const double written = WrittenSeconds(mode, Sentence);
    // The notices span the whole text, the silence around its sound too.
    const double writtenWhole = WrittenSeconds(mode, Sentence, true);

    QTemporaryDir dir;
    const QStringList texts = { QStringLiteral("Reading goes on."), QStringLiteral("Chunk after chunk."),
        QStringLiteral("Without a break.") };
    Run(QStringLiteral("espeak-ng"),
        { "-v", "gmw/en", "-s", "175", "-p", "50", "-w", dir.filePath("ref.wav"), texts.join(' ') });
    const Span reference = Analyse(ReadWav(dir.filePath("ref.wav")));

    SpeechdVoice voice;
    const bool haveVoice = !qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS") && voice.Open();

    for (int r = 0; r < rounds; ++r) {
        {
            EspeakEngine e;
            e.Select(mode, EspeakEngine::Destination::Sound);
            reset.push_back(StopLatencyMs([&] { return e.TextData(three) != 0; }, [&] { e.AudioReset(); }));
        }
        if (haveVoice)
            purge.push_back(StopLatencyMs([&] { return voice.Speak(three) != 0; }, [&] { voice.Purge(); }));
        {
            EspeakEngine e;
            e.Select(mode, EspeakEngine::Destination::Sound);
            SoundCapture capture;
            QString why;
            capture.Start(&why);
            QElapsedTimer clock;
            qint64 startedAt = -1, doneAt = -1;
            QObject::connect(&e, &EspeakEngine::TextDataStarted, [&](quint64) { startedAt = clock.elapsed(); });
            QObject::connect(&e, &EspeakEngine::TextDataDone, [&](quint64) { doneAt = clock.elapsed(); });
            const qint64 from = capture.SamplesNow();
            clock.start();
            e.TextData(Sentence);
            // A notice that never came leaves doneAt at -1: not measured.
            if (QTest::qWaitFor([&] { return doneAt >= 0; }, 15000))
                capture.WaitForQuiet(from, Rate / 2);
            capture.Stop();
            const Span heard = Analyse(capture.Samples(), from);
            notices.push_back(startedAt < 0 || doneAt < 0 ? -1 : qAbs((doneAt - startedAt) / 1000.0 - writtenWhole) * 1000);
            length.push_back(heard.First < 0 ? -1 : qAbs(heard.Seconds() - written) * 1000);
        }
        {
            EspeakEngine e;
            e.Select(mode, EspeakEngine::Destination::Sound);
            SoundCapture capture;
            QString why;
            capture.Start(&why);
            QSignalSpy stop(&e, &EspeakEngine::AudioStop);
            const qint64 from = capture.SamplesNow();
            for (const QString &t : texts)
                e.TextData(t);
            if (!QTest::qWaitFor([&] { return stop.size() == 1; }, 15000)) {
                gap.push_back(-1);
                continue;
            }
            capture.WaitForQuiet(from, Rate / 2);
            capture.Stop();
            const Span heard = Analyse(capture.Samples(), from);
            gap.push_back(heard.First < 0 ? -1 : (heard.GapSeconds() - reference.GapSeconds()) * 1000);
        }
    }
    std::printf("bench_soundstop: %d rounds\n", rounds);
    Print("reset", reset, "< 100 ms after AudioReset");
    if (haveVoice)
        Print("purge", purge, "< 300 ms after Purge");
    else
        std::printf("purge    no speech daemon (SPEECHD_ADDRESS)\n");
    Print("notices", notices, "within 250 ms of the sound's length");
    Print("length", length, "within 100 ms of the written file");
    Print("gap", gap, "at most 50 ms over espeak-ng's own pause");
    return 0;
}

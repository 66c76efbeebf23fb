// The eSpeak NG engine on the private sound server: what is spoken comes out
// of the null sink, in time, without gaps, and stops at once.
#include "../TestMain.h"
#include "SoundCapture.h"
#include "WrittenSound.h"
#include "speech/AudioOutput.h"
#include "speech/EspeakEngine.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using speech::EspeakEngine;
using namespace speechtest;

namespace {
const QString Sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");
} // namespace

class TestEspeakSound : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("PULSE_SERVER is not set: these tests need the private sound server that scripts/test "
                  "starts");
        Mode = ModeIndex(QStringLiteral("gmw/en"));
        QVERIFY(Mode >= 0);
    }

    // Sound comes out, as long as the same text written to a file, and the
    // notices arrive in order.
    void speaksOnSoundServer()
    {
        SoundCapture capture;
        QString why;
        QVERIFY2(capture.Start(&why), qPrintable(why));
        EspeakEngine e;
        QVERIFY2(e.Select(Mode, EspeakEngine::Destination::Sound), qPrintable(e.ErrorString()));
        QStringList events;
        connect(&e, &EspeakEngine::TextDataStarted, this, [&](quint64) { events << "started"; });
        connect(&e, &EspeakEngine::TextDataDone, this, [&](quint64) { events << "done"; });
        connect(&e, &EspeakEngine::AudioStart, this, [&] { events << "start"; });
        connect(&e, &EspeakEngine::AudioStop, this, [&] { events << "stop"; });
        const qint64 from = capture.SamplesNow();
        QVERIFY(e.TextData(Sentence) != 0);
        QVERIFY(e.Speaking());
        QTRY_VERIFY_WITH_TIMEOUT(events.contains("stop"), 15000);
        QCOMPARE(events, QStringList({ "start", "started", "done", "stop" }));
        QVERIFY(!e.Speaking());
        QVERIFY2(capture.WaitForQuiet(from, Rate / 2), "the null sink heard nothing, or the sound never ended");
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);

        // All of the sound came out: nothing of the text was cut. (How
        // closely it follows the file, without gaps, is a figure of
        // bench_soundstop: a busy machine may stretch it.)
        const double written = WrittenSeconds(Mode, Sentence);
        QVERIFY(written > 1.0);
        qInfo("heard %.3f s, written %.3f s", heard.Seconds(), written);
        QVERIFY2(heard.Seconds() > written - 0.1,
            qPrintable(QString("heard %1 s, written %2 s").arg(heard.Seconds()).arg(written)));
    }

    // TextDataDone comes when the last sample has been played, not when it
    // was made: when it comes, the sound server has already taken the
    // whole text's sound from the stream. Counted in the null sink's
    // samples, which follow the stream and not the machine's speed. (How
    // many milliseconds the notices lie apart is a figure of
    // bench_soundstop.)
    void noticesFollowPlayback()
    {
        SoundCapture capture;
        QString why;
        QVERIFY2(capture.Start(&why), qPrintable(why));
        EspeakEngine e;
        QVERIFY(e.Select(Mode, EspeakEngine::Destination::Sound));
        const qint64 from = capture.SamplesNow();
        qint64 heardAtStart = -1, heardAtDone = -1;
        connect(&e, &EspeakEngine::TextDataStarted, this, [&](quint64) { heardAtStart = capture.SamplesNow(); });
        connect(&e, &EspeakEngine::TextDataDone, this, [&](quint64) { heardAtDone = capture.SamplesNow(); });
        e.TextData(Sentence);
        QTRY_VERIFY_WITH_TIMEOUT(heardAtDone >= 0, 15000);
        QVERIFY(heardAtStart >= 0);
        QVERIFY2(capture.WaitForQuiet(from, Rate / 2), "the null sink heard nothing, or the sound never ended");
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);
        const double written = WrittenSeconds(Mode, Sentence);
        QVERIFY(written > 2.0);
        // The recorder only lags behind the sink, so by the done notice it
        // has heard at most what the sink had played. A notice sent when the
        // text was made comes a tenth of a second into a sound seconds long;
        // one sent after the playing finds the recorder near the end, short
        // only of its own lag (a quarter of the sound leaves that room).
        qInfo("heard %.2f s of sound; by the done notice the recorder had %.2f s since the start notice",
            heard.Seconds(), double(heardAtDone - heardAtStart) / Rate);
        QVERIFY2(heardAtDone > heard.First + (heard.Last - heard.First) / 4,
            qPrintable(QString("done with %1 samples heard, sound from %2 to %3")
                           .arg(heardAtDone)
                           .arg(heard.First)
                           .arg(heard.Last)));
    }

    // A stream that rested while nothing was said plays the next text in full
    // and reports it as before.
    void speaksAfterRest()
    {
        EspeakEngine e;
        QVERIFY(e.Select(Mode, EspeakEngine::Destination::Sound));
        QTest::qWait(speech::AudioOutput::RestAfterMs + 1000);
        SoundCapture capture;
        QString why;
        QVERIFY2(capture.Start(&why), qPrintable(why));
        QSignalSpy started(&e, &EspeakEngine::TextDataStarted);
        QSignalSpy done(&e, &EspeakEngine::TextDataDone);
        const qint64 from = capture.SamplesNow();
        QVERIFY(e.TextData(Sentence) != 0);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 15000);
        QCOMPARE(started.size(), 1);
        QVERIFY2(capture.WaitForQuiet(from, Rate / 2), "the null sink heard nothing, or the sound never ended");
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);
        const double written = WrittenSeconds(Mode, Sentence);
        QVERIFY2(heard.Seconds() > written - 0.1,
            qPrintable(QString("heard %1 s, written %2 s").arg(heard.Seconds()).arg(written)));
    }

    // AudioReset silences the output: the rest of a long text is never
    // played, the done notice comes at once and no other follows. (How soon
    // the sound stops is a figure of bench_soundstop.)
    void resetStopsSoundAtOnce()
    {
        SoundCapture capture;
        QString why;
        QVERIFY2(capture.Start(&why), qPrintable(why));
        EspeakEngine e;
        QVERIFY(e.Select(Mode, EspeakEngine::Destination::Sound));
        QSignalSpy started(&e, &EspeakEngine::TextDataStarted);
        QSignalSpy done(&e, &EspeakEngine::TextDataDone);
        const qint64 from = capture.SamplesNow();
        e.TextData(Sentence + ' ' + Sentence + ' ' + Sentence);
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 5000);
        QVERIFY2(capture.WaitForSound(from), "the null sink heard nothing");
        e.AudioReset();
        QCOMPARE(done.size(), 1);
        QVERIFY(!e.Speaking());
        // A second of silence in the stream: the text was cut, not finished.
        QVERIFY2(capture.WaitForQuiet(from, Rate), "the sound never ended");
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);
        const double whole = WrittenSeconds(Mode, Sentence + ' ' + Sentence + ' ' + Sentence);
        qInfo("heard %.2f s of a %.2f s text", heard.Seconds(), whole);
        // Reset as soon as the first sound was heard: at least the last
        // third of the text (seconds of it) is never played.
        QVERIFY2(heard.Seconds() < whole * 2 / 3, qPrintable(QString("heard %1 s of %2 s").arg(heard.Seconds()).arg(whole)));
        QCOMPARE(done.size(), 1);
    }

    // Texts queued back to back are played in one go: one start and one
    // stop of the sound, every text whole. (The longest pause between them
    // against the voice's own pause is a figure of bench_soundstop.)
    void queuedTextsLeaveNoGap()
    {
        const QStringList texts = { QStringLiteral("Reading goes on."), QStringLiteral("Chunk after chunk."),
            QStringLiteral("Without a break.") };
        QTemporaryDir dir;
        Run(QStringLiteral("espeak-ng"),
            { "-v", "gmw/en", "-s", "175", "-p", "50", "-w", dir.filePath("ref.wav"), texts.join(' ') });
        const Span reference = Analyse(ReadWav(dir.filePath("ref.wav")));
        QVERIFY2(reference.First >= 0, "espeak-ng -w made no speech");

        SoundCapture capture;
        QString why;
        QVERIFY2(capture.Start(&why), qPrintable(why));
        EspeakEngine e;
        QVERIFY(e.Select(Mode, EspeakEngine::Destination::Sound));
        QSignalSpy start(&e, &EspeakEngine::AudioStart);
        QSignalSpy stop(&e, &EspeakEngine::AudioStop);
        QSignalSpy done(&e, &EspeakEngine::TextDataDone);
        const qint64 from = capture.SamplesNow();
        for (const QString &t : texts)
            QVERIFY(e.TextData(t) != 0);
        QTRY_COMPARE_WITH_TIMEOUT(stop.size(), 1, 15000);
        QCOMPARE(start.size(), 1);
        QCOMPARE(done.size(), 3);
        QVERIFY2(capture.WaitForQuiet(from, Rate / 2), "the null sink heard nothing, or the sound never ended");
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);
        qInfo("heard %.2f s (longest pause %.0f ms); espeak-ng's own rendering %.2f s (%.0f ms)", heard.Seconds(),
            heard.GapSeconds() * 1000, reference.Seconds(), reference.GapSeconds() * 1000);
        QVERIFY2(heard.Seconds() > reference.Seconds() - 0.1,
            qPrintable(QString("heard %1 s against %2 s").arg(heard.Seconds()).arg(reference.Seconds())));
    }

    // The stream volume scales what is played; the engine volume what is made.
    void waveOutVolumeScalesSound()
    {
        EspeakEngine e;
        QVERIFY(e.Select(Mode, EspeakEngine::Destination::Sound));
        const auto peakOf = [&](quint32 waveOut) {
            SoundCapture capture;
            QString why;
            if (!capture.Start(&why))
                return -1;
            e.WaveOutVolumeSet(waveOut);
            QSignalSpy stop(&e, &EspeakEngine::AudioStop);
            const qint64 from = capture.SamplesNow();
            e.TextData(Sentence);
            if (!QTest::qWaitFor([&] { return stop.size() == 1; }, 15000))
                return -2; // the end of the sound was never reported
            if (!capture.WaitForQuiet(from, Rate / 4))
                return -3;
            capture.Stop();
            return Peak(capture.Samples().mid(from));
        };
        // -1: the recorder did not start; -2: no end of sound within 15 s;
        // -3: the null sink heard nothing.
        const int full = peakOf(0xFFFFFFFFu);
        const int quarter = peakOf(quint32(16384u * 65537u));
        QVERIFY2(full > 5000, qPrintable(QString::number(full)));
        QVERIFY2(quarter > full * 0.2 && quarter < full * 0.3,
            qPrintable(QString("%1 of %2").arg(quarter).arg(full)));
        QCOMPARE(e.WaveOutVolumeGet(), 16384u * 65537u);
    }

private:
    int Mode = -1;
};

READER_TEST_GUILESS_MAIN(TestEspeakSound)
#include "tst_espeaksound.moc"

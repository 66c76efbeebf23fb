// The eSpeak NG engine on the private sound server: what is spoken comes out
// of the null sink, in time, without gaps, and stops at once.
#include "SoundCapture.h"
#include "speech/AudioOutput.h"
#include "speech/EspeakEngine.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using speech::EspeakEngine;
using namespace speechtest;

namespace {
const QString Sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

int ModeIndex(const QString &identifier)
{
    const auto modes = EspeakEngine::Modes();
    for (int i = 0; i < modes.size(); ++i)
        if (modes[i].Identifier == identifier)
            return i;
    return -1;
}
// The length of the sound of a text, from the same engine writing a file.
double WrittenSeconds(int mode, const QString &text)
{
    QTemporaryDir dir;
    EspeakEngine f;
    if (!f.Select(mode, EspeakEngine::Destination::File) || !f.Set(dir.filePath("w.wav")))
        return -1;
    QSignalSpy done(&f, &EspeakEngine::TextDataDone);
    f.TextData(text);
    if (!QTest::qWaitFor([&] { return done.size() == 1; }, 10000) || !f.Flush())
        return -1;
    return Analyse(ReadWav(dir.filePath("w.wav"))).Seconds();
}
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
        QTest::qWait(300);
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);
        QVERIFY2(heard.First >= 0, "the null sink heard nothing");

        const double written = WrittenSeconds(Mode, Sentence);
        QVERIFY(written > 1.0);
        qInfo("heard %.3f s, written %.3f s", heard.Seconds(), written);
        QVERIFY2(qAbs(heard.Seconds() - written) < 0.1,
            qPrintable(QString("heard %1 s, written %2 s").arg(heard.Seconds()).arg(written)));
    }

    // TextDataDone comes when the last sample has been played, not when it
    // was made: the time from start to done matches the sound's length.
    void noticesFollowPlayback()
    {
        EspeakEngine e;
        QVERIFY(e.Select(Mode, EspeakEngine::Destination::Sound));
        QElapsedTimer clock;
        qint64 startedAt = -1, doneAt = -1;
        connect(&e, &EspeakEngine::TextDataStarted, this, [&](quint64) { startedAt = clock.elapsed(); });
        connect(&e, &EspeakEngine::TextDataDone, this, [&](quint64) { doneAt = clock.elapsed(); });
        clock.start();
        e.TextData(Sentence);
        QTRY_VERIFY_WITH_TIMEOUT(doneAt >= 0, 15000);
        QVERIFY(startedAt >= 0);
        qInfo("started after %lld ms, done after %lld ms", startedAt, doneAt);
        // As long as the same text's samples, written to a file.
        QTemporaryDir dir;
        EspeakEngine f;
        QVERIFY(f.Select(Mode, EspeakEngine::Destination::File));
        QVERIFY(f.Set(dir.filePath("n.wav")));
        QSignalSpy written(&f, &EspeakEngine::TextDataDone);
        f.TextData(Sentence);
        QTRY_COMPARE_WITH_TIMEOUT(written.size(), 1, 10000);
        QVERIFY(f.Flush());
        const double seconds = Run("soxi", { "-D", dir.filePath("n.wav") }).trimmed().toDouble();
        QVERIFY(seconds > 2.0);
        QVERIFY2(qAbs((doneAt - startedAt) / 1000.0 - seconds) < 0.25,
            qPrintable(QString("notices %1 ms apart, sound %2 s").arg(doneAt - startedAt).arg(seconds)));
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
        QTest::qWait(300);
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);
        QVERIFY2(heard.First >= 0, "the null sink heard nothing");
        const double written = WrittenSeconds(Mode, Sentence);
        QVERIFY2(qAbs(heard.Seconds() - written) < 0.1,
            qPrintable(QString("heard %1 s, written %2 s").arg(heard.Seconds()).arg(written)));
    }

    // AudioReset silences the output within 100 ms.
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
        QTest::qWait(1000);
        // Everything recorded so far was played before the reset; the
        // recorder lags a little, which only makes the measure stricter.
        const qint64 resetAt = capture.SamplesNow();
        e.AudioReset();
        QCOMPARE(done.size(), 1);
        QVERIFY(!e.Speaking());
        QTest::qWait(600);
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);
        QVERIFY(heard.First >= 0 && heard.First < resetAt);
        const double after = double(heard.Last - resetAt) / Rate;
        qInfo("sound went on %.0f ms after the reset", after * 1000);
        QVERIFY2(after < 0.1, qPrintable(QString("%1 ms").arg(after * 1000)));
        QCOMPARE(done.size(), 1);
    }

    // Texts queued back to back follow each other with no pause longer than
    // the voice's own pause between sentences.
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
        QSignalSpy stop(&e, &EspeakEngine::AudioStop);
        const qint64 from = capture.SamplesNow();
        for (const QString &t : texts)
            QVERIFY(e.TextData(t) != 0);
        QTRY_COMPARE_WITH_TIMEOUT(stop.size(), 1, 15000);
        QTest::qWait(300);
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);
        qInfo("longest pause heard %.0f ms, in espeak-ng's own rendering %.0f ms", heard.GapSeconds() * 1000,
            reference.GapSeconds() * 1000);
        QVERIFY(heard.First >= 0);
        QVERIFY2(heard.GapSeconds() <= reference.GapSeconds() + 0.05,
            qPrintable(QString("%1 ms against %2 ms")
                           .arg(heard.GapSeconds() * 1000)
                           .arg(reference.GapSeconds() * 1000)));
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
            QTest::qWait(200);
            capture.Stop();
            return Peak(capture.Samples().mid(from));
        };
        // -1: the recorder did not start; -2: no end of sound within 15 s.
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

QTEST_GUILESS_MAIN(TestEspeakSound)
#include "tst_espeaksound.moc"

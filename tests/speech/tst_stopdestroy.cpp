// An engine stopped and destroyed at once, as a window closing right after
// Stop destroys it: over and over, at every moment of the sound's life
// (queued, playing, just cut, resting), with no crash and nothing left
// running. The threads of the sound output and of the speech daemon's
// notices race with the destruction here, so each case runs many rounds.
#include "../TestMain.h"
#include "speech/AudioOutput.h"
#include "speech/EspeakEngine.h"
#include "speech/SpeechEngine.h"
#include "speech/SpeechdVoice.h"

#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using speech::EspeakEngine;
using speech::SpeechdVoice;
using speech::SpeechEngine;

namespace {
// On a busy machine the daemon may take seconds to accept a client or to
// begin a text: these tests check what a voice does, not how soon.
constexpr int DaemonPatienceMs = 60000;
const QString Text = QStringLiteral("The quick brown fox jumps over the lazy dog. It runs on and on.");

enum class Kind { Espeak, Daemon };
// When Stop comes: before the sound has begun, once it has begun, or never
// (the engine is destroyed in the middle of speaking, after the end, or
// right after a rested stream was woken for the next text).
enum class When { Queued, Playing, NoStop, AfterEnd, AfterRest };

int Rounds()
{
    const int n = qEnvironmentVariableIntValue("STOP_DESTROY_ROUNDS");
    return n > 0 ? n : 10;
}

std::unique_ptr<SpeechEngine> Make(Kind kind, QString *why)
{
    if (kind == Kind::Espeak) {
        auto e = std::make_unique<EspeakEngine>();
        if (!e->Select(0, EspeakEngine::Destination::Sound)) {
            *why = e->ErrorString();
            return nullptr;
        }
        return e;
    }
    auto v = std::make_unique<SpeechdVoice>();
    if (!v->Open(DaemonPatienceMs)) {
        *why = v->ErrorString();
        return nullptr;
    }
    // A busy daemon may be slow to begin a text; the voice must not give it
    // up meanwhile (its own limits are not what is tested here).
    v->SetStallLimits(DaemonPatienceMs, 300, DaemonPatienceMs);
    return v;
}
} // namespace

Q_DECLARE_METATYPE(Kind)
Q_DECLARE_METATYPE(When)

class TestStopDestroy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the private sound server that scripts/test starts");
    }

    void stopThenDestroy_data()
    {
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<When>("when");
        QTest::newRow("eSpeak NG, stopped while queued") << Kind::Espeak << When::Queued;
        QTest::newRow("eSpeak NG, stopped while playing") << Kind::Espeak << When::Playing;
        QTest::newRow("eSpeak NG, destroyed while playing") << Kind::Espeak << When::NoStop;
        QTest::newRow("eSpeak NG, destroyed after the end") << Kind::Espeak << When::AfterEnd;
        QTest::newRow("eSpeak NG, stopped as the rested stream wakes") << Kind::Espeak << When::AfterRest;
        QTest::newRow("Speech Dispatcher, stopped while queued") << Kind::Daemon << When::Queued;
        QTest::newRow("Speech Dispatcher, stopped while playing") << Kind::Daemon << When::Playing;
        QTest::newRow("Speech Dispatcher, destroyed while playing") << Kind::Daemon << When::NoStop;
    }

    void stopThenDestroy()
    {
        QFETCH(Kind, kind);
        QFETCH(When, when);
        if (kind == Kind::Daemon && qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS"))
            QSKIP("needs the private speech daemon that scripts/test starts");
        const int rounds = when == When::AfterEnd || when == When::AfterRest ? qMax(1, Rounds() / 5) : Rounds();
        for (int round = 0; round < rounds; ++round) {
            QString why;
            std::unique_ptr<SpeechEngine> engine = Make(kind, &why);
            QVERIFY2(engine, qPrintable(why));
            QSignalSpy started(engine.get(), &SpeechEngine::TextDataStarted);
            QSignalSpy done(engine.get(), &SpeechEngine::TextDataDone);
            const quint64 id = engine->SpeakQueued(Text);
            QVERIFY2(id != 0, qPrintable(engine->ErrorString()));
            switch (when) {
            case When::Queued:
                engine->Stop();
                QVERIFY(!engine->IsSpeaking());
                break;
            case When::Playing:
            case When::NoStop:
                QTRY_VERIFY_WITH_TIMEOUT(!started.isEmpty() || !done.isEmpty(), DaemonPatienceMs);
                // Named for the next look at a failure under load.
                QVERIFY2(!started.isEmpty(), qPrintable(QStringLiteral("round %1 ended without beginning: %2")
                                                            .arg(round).arg(engine->ErrorString())));
                if (when == When::Playing) {
                    engine->Stop();
                    QVERIFY(!engine->IsSpeaking());
                }
                break;
            case When::AfterEnd:
                QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 30000);
                break;
            case When::AfterRest:
                QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 30000);
                // Past the time after which an idle stream rests (a pause
                // that only sets the scene: nothing is checked on its length).
                QTest::qWait(speech::AudioOutput::RestAfterMs * 3);
                QVERIFY(engine->SpeakQueued(Text) != 0);
                engine->Stop();
                break;
            }
            // Destroyed at once, with the notices of the stop still on their
            // way from the engine's threads.
            engine.reset();
            // What was still queued for the engine on this thread goes with it.
            QCoreApplication::processEvents();
        }
    }
};

READER_TEST_GUILESS_MAIN(TestStopDestroy)
#include "tst_stopdestroy.moc"

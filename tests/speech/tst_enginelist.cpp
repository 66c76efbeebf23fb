// The entries of the engine box: modes, then voices, and never a wait for a
// daemon that is not there.
#include "../TestMain.h"
#include "speech/EngineList.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace speech;

namespace {
// Sets SPEECHD_ADDRESS for one scope.
class AddressScope {
public:
    // Saved alone cannot tell an unset variable from an empty one, as qgetenv returns an empty
    // array for both, so Had records the difference. Both are read before the body overwrites the
    // variable.
    explicit AddressScope(const QString &address)
        : Saved(qgetenv("SPEECHD_ADDRESS"))
        , Had(qEnvironmentVariableIsSet("SPEECHD_ADDRESS"))
    {
        qputenv("SPEECHD_ADDRESS", address.toUtf8());
    }
    ~AddressScope()
    {
        // The tests share one process, so a leftover address would reach daemonVoicesFollowModes,
        // which needs the one the run was started with.
        if (Had)
            qputenv("SPEECHD_ADDRESS", Saved);
        else
            qunsetenv("SPEECHD_ADDRESS");
    }

private:
    QByteArray Saved;
    bool Had;
};
} // namespace

class TestEngineList : public QObject {
    Q_OBJECT
private slots:
    void entryTexts()
    {
        QCOMPARE(ModeEntryText("Russian"), QString(" Russian   <4.0>"));
        QCOMPARE(VoiceEntryText("English (Great Britain)"), QString(" English (Great Britain)   <5.1>"));
    }

    void modesComeFirstInTheirOrder()
    {
        // A null voice leaves the daemon out, so the listing holds modes alone. The locale must
        // match the one given to Modes below, because it decides which mode comes first.
        const EngineListing listing = ListEngines(nullptr, "ru_RU");
        const auto modes = EspeakEngine::Modes("ru_RU");
        QCOMPARE(listing.Sapi4EngineCount, int(modes.size()));
        QCOMPARE(listing.Entries.size(), modes.size());
        for (int i = 0; i < modes.size(); ++i)
            QCOMPARE(listing.Entries[i], ModeEntryText(modes[i].Name));
        QCOMPARE(listing.Entries.first(), QString(" Russian   <4.0>"));
    }

    // With no daemon the list holds the modes only, at once: the missing
    // daemon is known from the refused connection, not from the time limit
    // running out.
    void noDaemonGivesModesOnly()
    {
        QTemporaryDir dir;
        // The folder exists but nothing listens at this path, so connecting fails straight away.
        // Declared after dir, the scope restores the variable before the folder is removed.
        AddressScope scope("unix_socket:" + dir.filePath("missing.sock"));
        SpeechdVoice voice;
        const EngineListing listing = ListEngines(&voice, QString(), 10000);
        QVERIFY2(listing.VoiceError.startsWith("Speech Dispatcher is not available"), qPrintable(listing.VoiceError));
        QVERIFY(listing.Sapi4EngineCount > 100);
        // Equal sizes show that no voice entry was added after the modes.
        QCOMPARE(listing.Entries.size(), qsizetype(listing.Sapi4EngineCount));
        for (const QString &e : listing.Entries)
            QVERIFY2(e.endsWith("   <4.0>"), qPrintable(e));
        QVERIFY(!listing.VoiceError.isEmpty());
        QVERIFY(!voice.IsOpen());
        // A voice that never opened still takes calls: Speak returns 0 and the state reads 1.
        QCOMPARE(voice.Speak("Nobody hears this."), 0u);
        QCOMPARE(voice.RunningState(), 1);
    }

    // A daemon that takes the connection and never answers costs the time
    // limit and no more.
    void silentDaemonTimesOut()
    {
        QTemporaryDir dir;
        QLocalServer server;
        // Listening is enough for a client to connect. The test never reads from or writes to the
        // connection, so Open waits for a reply that cannot come.
        QVERIFY(server.listen(dir.filePath("silent.sock")));
        AddressScope scope("unix_socket:" + dir.filePath("silent.sock"));
        SpeechdVoice voice;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!voice.Open(500));
        qInfo("gave up after %lld ms with a limit of 500 ms", clock.elapsed());
        QVERIFY(voice.ErrorString().contains("did not answer"));
        QVERIFY(!voice.IsOpen());
    }

    void daemonVoicesFollowModes()
    {
        if (qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS"))
            QSKIP("SPEECHD_ADDRESS is not set: this test needs the private speech daemon that scripts/test "
                  "starts");
        SpeechdVoice voice;
        // ListEngines opens the voice itself; the same connection then supplies the voices to
        // compare with.
        const EngineListing listing = ListEngines(&voice);
        QVERIFY2(voice.IsOpen(), qPrintable(listing.VoiceError));
        const auto voices = voice.GetVoices();
        QVERIFY(!voices.isEmpty());
        QCOMPARE(listing.Sapi4EngineCount, int(EspeakEngine::Modes().size()));
        QCOMPARE(listing.Entries.size(), listing.Sapi4EngineCount + voices.size());
        // Voice i sits right behind the modes: with 120 modes, voice 0 is entry 120 and voice 3 is
        // entry 123.
        for (int i = 0; i < voices.size(); ++i)
            QCOMPARE(listing.Entries[listing.Sapi4EngineCount + i], VoiceEntryText(voices[i].Description));
        QVERIFY(listing.Entries.contains(" English (Great Britain)   <5.1>"));
    }
};

READER_TEST_GUILESS_MAIN(TestEngineList)
#include "tst_enginelist.moc"

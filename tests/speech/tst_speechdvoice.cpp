// A Speech Dispatcher voice on the private daemon and sound server.
#include "../TestMain.h"
#include "SoundCapture.h"
#include "speech/SpeechdVoice.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using speech::SpeechdVoice;
using namespace speechtest;

namespace {
// On a busy machine the daemon may take seconds to accept a client or to
// begin a text: these tests check what a voice does, not how soon.
constexpr int DaemonPatienceMs = 60000;
const QString Sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

// A daemon of this test's own, for breaking its speech module.
class PrivateDaemon {
public:
    bool Start(QString *why)
    {
        const QString conf = Dir.filePath("conf");
        if (Run("cp", { "-r", "/etc/speech-dispatcher", conf }, true).size() > 0 || !QDir(conf).exists()) {
            *why = "cannot copy /etc/speech-dispatcher";
            return false;
        }
        QFile f(conf + "/speechd.conf");
        if (!f.open(QIODevice::Append))
            return false;
        f.write("AudioOutputMethod \"pulse\"\nAddModule \"espeak-ng\" \"sd_espeak-ng\" \"espeak-ng.conf\"\n"
                "DefaultModule espeak-ng\nLogDir \""
            + Dir.path().toUtf8() + "\"\n");
        f.close();
        Socket = Dir.filePath("s.sock");
        QProcess::execute("speech-dispatcher",
            { "-d", "-t", "0", "-C", conf, "-c", "unix_socket", "-S", Socket, "-P", Dir.filePath("pid") });
        if (!QTest::qWaitFor(
                [&] { return QFile::exists(Socket) && QFile::exists(Dir.filePath("pid")); }, 10000)) {
            *why = "the private speech-dispatcher did not start";
            return false;
        }
        return !Started().isEmpty();
    }
    ~PrivateDaemon()
    {
        // The daemon and its module are found by this daemon's private folder
        // on their command lines; the daemon ignores SIGTERM at times.
        for (int pid : Started())
            kill(pid, SIGTERM);
        if (!QTest::qWaitFor([&] { return Started().isEmpty(); }, 2000))
            for (int pid : Started())
                kill(pid, SIGKILL);
    }
    QString Address() const { return "unix_socket:" + Socket; }
    // Kills the speech module this daemon started; answers how many died.
    int KillModule()
    {
        int killed = 0;
        for (int pid : Started(QByteArrayLiteral("sd_espeak-ng"))) {
            kill(pid, SIGKILL);
            ++killed;
        }
        return killed;
    }

private:
    // Processes whose command line names this daemon's folder (and `what`).
    QList<int> Started(const QByteArray &what = QByteArray()) const
    {
        QList<int> pids;
        if (Dir.path().isEmpty())
            return pids;
        for (const QString &entry : QDir("/proc").entryList(QDir::Dirs)) {
            const int pid = entry.toInt();
            QFile cmd("/proc/" + entry + "/cmdline");
            if (pid <= 0 || !cmd.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = cmd.readAll();
            if (line.contains(Dir.path().toUtf8()) && line.contains(what))
                pids.append(pid);
        }
        return pids;
    }

    QTemporaryDir Dir;
    QString Socket;
};
} // namespace

class TestSpeechdVoice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP(
                "SPEECHD_ADDRESS or PULSE_SERVER is not set: these tests need the private speech daemon and "
                "sound server that scripts/test starts");
        QVERIFY2(Voice.Open(DaemonPatienceMs), qPrintable(Voice.ErrorString()));
        Voice.SetStallLimits(DaemonPatienceMs, 300, DaemonPatienceMs);
        const auto voices = Voice.GetVoices();
        for (int i = 0; i < voices.size(); ++i)
            if (voices[i].Name == QLatin1String("English (Great Britain)"))
                English = i;
        QVERIFY(English >= 0);
        QVERIFY(Voice.Voice(English));
    }

    void voicesWithoutVariants()
    {
        const auto voices = Voice.GetVoices();
        QVERIFY(voices.size() > 50);
        QVERIFY(voices.size() < 1000); // 13,000 with the variants
        for (const auto &v : voices) {
            QVERIFY2(!v.Name.contains('+'), qPrintable(v.Name));
            QVERIFY(!v.Description.isEmpty());
        }
    }

    void volumeAndRateMapLinearly_data()
    {
        QTest::addColumn<int>("volume");
        QTest::addColumn<int>("daemonVolume");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("daemonRate");
        QTest::newRow("lowest") << 0 << -100 << -10 << -100;
        QTest::newRow("middle") << 50 << 0 << 0 << 0;
        QTest::newRow("highest") << 100 << 100 << 10 << 100;
        QTest::newRow("between") << 75 << 50 << 3 << 30;
        QTest::newRow("clamped") << 250 << 100 << -40 << -100;
    }
    void volumeAndRateMapLinearly()
    {
        QFETCH(int, volume);
        QFETCH(int, daemonVolume);
        QFETCH(int, rate);
        QFETCH(int, daemonRate);
        Voice.Volume(volume);
        Voice.Rate(rate);
        QCOMPARE(Voice.DaemonVolume(), daemonVolume);
        QCOMPARE(Voice.DaemonRate(), daemonRate);
        Voice.Volume(100);
        Voice.Rate(0);
    }

    // A fade lowers what the daemon is told, the bar's volume stays what the
    // user set, and the whole volume comes back with the fade's end; a bar
    // moved during the fade is faded too.
    void fadeLowersTheDaemonsVolume()
    {
        Voice.Volume(80);
        Voice.SetHeardShare(0.5);
        QCOMPARE(Voice.DaemonVolume(), -20); // 40 of 100
        QCOMPARE(Voice.VolumeGet(), 80);
        Voice.Volume(60);
        QCOMPARE(Voice.DaemonVolume(), -40); // 30 of 100
        Voice.SetHeardShare(1.0);
        QCOMPARE(Voice.DaemonVolume(), 20);
        Voice.Volume(100);
    }

    // Sound comes out; the running state is 2 from Speak until the end, and
    // the notices reach this thread in order.
    void speaksAndReportsState()
    {
        SoundCapture capture;
        QString why;
        QVERIFY2(capture.Start(&why), qPrintable(why));
        QStringList events;
        bool onMainThread = true;
        const auto note = [&](const QString &what) {
            onMainThread = onMainThread && QThread::currentThread() == QCoreApplication::instance()->thread();
            events << what;
        };
        // The connections end with this function, also when a check fails
        // early: the voice outlives it and must not call into its locals.
        QObject scope;
        connect(&Voice, &SpeechdVoice::TextDataStarted, &scope, [&](quint64) { note("started"); });
        connect(&Voice, &SpeechdVoice::TextDataDone, &scope, [&](quint64) { note("done"); });
        connect(&Voice, &SpeechdVoice::RunningStateChanged, &scope,
            [&](int s) { note(QString("state%1").arg(s)); });
        const qint64 from = capture.SamplesNow();
        QVERIFY(Voice.Speak(Sentence) != 0);
        QCOMPARE(Voice.RunningState(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(Voice.RunningState(), 1, DaemonPatienceMs);
        QObject::disconnect(&Voice, nullptr, &scope, nullptr);
        QCOMPARE(events, QStringList({ "state2", "started", "done", "state1" }));
        QVERIFY(onMainThread);
        QVERIFY2(capture.WaitForQuiet(from, Rate / 2), "the null sink heard nothing, or the sound never ended");
        capture.Stop();
        const Span heard = Analyse(capture.Samples(), from);
        // The daemon's voice at rate 0 speaks the whole sentence, at about
        // eSpeak NG's own pace: not cut short. (A busy machine may stretch
        // the sound; only a sound cut short or sped up is a fault.)
        QTemporaryDir dir;
        Run("espeak-ng", { "-v", "en", "-w", dir.filePath("ref.wav"), Sentence });
        const Span reference = Analyse(ReadWav(dir.filePath("ref.wav")));
        qInfo("heard %.2f s, espeak-ng alone %.2f s", heard.Seconds(), reference.Seconds());
        QVERIFY(heard.Seconds() > reference.Seconds() * 0.6);
    }

    // A text named with a voice of another language is spoken by that
    // voice, and the next text without a voice by the selected one again.
    // The English voice spells a Russian text letter by letter, which
    // sounds about three times as long as the Russian voice reading it.
    void eachTextItsVoice()
    {
        const QString selected = Voice.SelectedVoiceId();
        QVERIFY(selected.contains(QLatin1Char('/')));
        QVERIFY2(Voice.SelectedLanguage().startsWith(QLatin1String("en")), qPrintable(Voice.SelectedLanguage()));
        const QString russian = Voice.VoiceForLanguage(QStringLiteral("ru"));
        // The selected voice's module has one, and it is that one.
        QVERIFY2(russian.startsWith(selected.section(QLatin1Char('/'), 0, 0) + QLatin1Char('/')), qPrintable(russian));
        const QString text = QStringLiteral("Добрый вечер, мой старый друг.");
        // The samples that sound (a busy machine may put silence between
        // them, never more sound).
        auto heard = [&](const QString &voice) -> qint64 {
            SoundCapture capture;
            QString why;
            if (!capture.Start(&why))
                return -1;
            QSignalSpy done(&Voice, &SpeechdVoice::TextDataDone);
            const qint64 from = capture.SamplesNow();
            if (!Voice.SpeakQueuedAs(text, voice))
                return -1;
            if (!QTest::qWaitFor([&] { return !done.isEmpty(); }, DaemonPatienceMs)
                || !capture.WaitForQuiet(from, Rate / 2))
                return -1;
            capture.Stop();
            const QVector<qint16> samples = capture.Samples();
            qint64 loud = 0;
            for (qsizetype i = from; i < samples.size(); ++i)
                loud += qAbs(int(samples[i])) >= Threshold;
            return loud;
        };
        const qint64 byRussian = heard(russian);
        const qint64 byEnglish = heard(QString());
        const qint64 byRussianAgain = heard(russian);
        qInfo("sounding samples: Russian voice %lld, English voice %lld, Russian again %lld", byRussian, byEnglish,
            byRussianAgain);
        QVERIFY(byRussian > 0 && byRussianAgain > 0);
        QVERIFY2(byRussian * 2 < byEnglish, "the text was not read by the voice named for it");
        QVERIFY2(byRussianAgain * 2 < byEnglish, "the voice named was not taken again");
        QCOMPARE(Voice.SelectedVoiceId(), selected);
    }

    // Texts wait behind each other instead of cancelling each other.
    void textsQueue()
    {
        QSignalSpy done(&Voice, &SpeechdVoice::TextDataDone);
        const quint64 a = Voice.Speak(QStringLiteral("First."));
        const quint64 b = Voice.Speak(QStringLiteral("Second."));
        QVERIFY(a && b && a != b);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, DaemonPatienceMs);
        QCOMPARE(done[0][0].toULongLong(), a);
        QCOMPARE(done[1][0].toULongLong(), b);
        QCOMPARE(Voice.RunningState(), 1);
    }

    // The purge silences the voice: the rest of a long text is never
    // played, and the state reads 1 at once. (How soon the sound stops is a
    // figure of bench_soundstop.)
    void purgeStopsSoundAtOnce()
    {
        SoundCapture capture;
        QString why;
        QVERIFY2(capture.Start(&why), qPrintable(why));
        QSignalSpy started(&Voice, &SpeechdVoice::TextDataStarted);
        const qint64 from = capture.SamplesNow();
        // Long enough that a purge taking seconds on a loaded machine still
        // cuts most of it.
        const QString text = QStringList(8, Sentence).join(QLatin1Char(' '));
        Voice.Speak(text);
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, DaemonPatienceMs);
        QVERIFY2(capture.WaitForSound(from), "the null sink heard nothing");
        Voice.Purge();
        QCOMPARE(Voice.RunningState(), 1);
        // A second of silence in the stream: the text was cut, not finished.
        QVERIFY2(capture.WaitForQuiet(from, Rate), "the sound never ended");
        capture.Stop();
        QCOMPARE(Voice.RunningState(), 1);
        const Span heard = Analyse(capture.Samples(), from);
        QTemporaryDir dir;
        Run("espeak-ng", { "-v", "en", "-w", dir.filePath("whole.wav"), text });
        const Span whole = Analyse(ReadWav(dir.filePath("whole.wav")));
        qInfo("heard %.2f s of a %.2f s text", heard.Seconds(), whole.Seconds());
        // Purged as soon as the first sound was heard: at least the last
        // third of the text (seconds of it) is never played.
        QVERIFY2(heard.Seconds() < whole.Seconds() * 2 / 3,
            qPrintable(QString("heard %1 s of %2 s").arg(heard.Seconds()).arg(whole.Seconds())));
    }

    // A speech module that dies mid-text sends nothing more: speaking must
    // still end, and the failure is reported once.
    void deadModuleEndsSpeaking()
    {
        PrivateDaemon daemon;
        QString why;
        QVERIFY2(daemon.Start(&why), qPrintable(why));
        const QByteArray saved = qgetenv("SPEECHD_ADDRESS");
        qputenv("SPEECHD_ADDRESS", daemon.Address().toUtf8());
        SpeechdVoice v;
        const bool opened = v.Open(DaemonPatienceMs);
        qputenv("SPEECHD_ADDRESS", saved);
        QVERIFY2(opened, qPrintable(v.ErrorString()));
        // While the module lives, a busy machine may make it slow to begin
        // and to go on: the voice must not give it up for that. The text is
        // long enough (about 20 s) to be still sounding when the test gets
        // to kill the module, however late.
        v.SetStallLimits(DaemonPatienceMs, 20, DaemonPatienceMs);
        QSignalSpy failed(&v, &SpeechdVoice::Failed);
        QSignalSpy started(&v, &SpeechdVoice::TextDataStarted);
        v.Speak(QStringList(8, Sentence).join(QLatin1Char(' ')));
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, DaemonPatienceMs);
        QVERIFY(daemon.KillModule() > 0);
        QCOMPARE(v.RunningState(), 2);
        // Dead, the module says nothing more: the voice is now quick to
        // count that silence as a failure.
        v.SetStallLimits(DaemonPatienceMs, 0, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(v.RunningState(), 1, 30000);
        QCOMPARE(failed.size(), 1);
        // The module died in the middle of the text.
        const core::Message reported = failed[0][0].value<core::Message>();
        QCOMPARE(reported.Key, QStringLiteral("Msg_SpeechdStopped"));
        QVERIFY(reported.English().startsWith(
            QStringLiteral("Speech Dispatcher stopped in the middle of a text.")));
        // The next text finds no module either: it ends too, without a second
        // report. Nothing can begin it now, however busy the machine: the
        // voice's wait for a start is short again. A daemon that has already
        // noticed its module's death refuses the text outright instead.
        v.SetStallLimits(2000, 20, 1000);
        if (v.Speak(QStringLiteral("Anyone there?")) != 0) {
            QCOMPARE(v.RunningState(), 2);
            QTRY_COMPARE_WITH_TIMEOUT(v.RunningState(), 1, 30000);
        } else {
            qInfo("the daemon refused the text: %s", qPrintable(v.ErrorString()));
            QCOMPARE(v.ErrorString(), core::Message::Keyed("Msg_SpeechdNoText").English());
            QCOMPARE(v.RunningState(), 1);
        }
        QCOMPARE(failed.size(), 1);
    }

private:
    SpeechdVoice Voice;
    int English = -1;
};

READER_TEST_GUILESS_MAIN(TestSpeechdVoice)
#include "tst_speechdvoice.moc"

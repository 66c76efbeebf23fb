// The sound server going away in the middle of a text: speaking ends, the
// failure is reported once, and later attempts fail at once instead of
// waiting for a server that is gone.
#include "speech/ProgramEnd.h"
#include "speech/EspeakEngine.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using speech::EspeakEngine;

namespace {
QTemporaryDir *ServerDir = nullptr;
QProcess *Server = nullptr;
} // namespace

class TestSoundServerLoss : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!Server)
            QSKIP("pulseaudio is not installed or did not start");
    }

    void serverDiesWhileSpeaking()
    {
        EspeakEngine e;
        QVERIFY2(e.Select(0, EspeakEngine::Destination::Sound), qPrintable(e.ErrorString()));
        QSignalSpy started(&e, &EspeakEngine::TextDataStarted);
        QSignalSpy done(&e, &EspeakEngine::TextDataDone);
        QSignalSpy failed(&e, &EspeakEngine::Failed);
        QString text;
        for (int i = 0; i < 10; ++i)
            text += QStringLiteral("This text is far too long to be heard to its end. ");
        const quint64 id = e.TextData(text);
        QVERIFY(id != 0);
        QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, 10000);
        kill(pid_t(Server->processId()), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 10000);
        QVERIFY(!e.Speaking());
        QCOMPARE(done.size(), 1);
        QCOMPARE(done[0][0].toULongLong(), id);
        // Said as the window words it: the sound output stopped.
        const core::Message why = failed[0][0].value<core::Message>();
        QCOMPARE(why.Key, QStringLiteral("Msg_SoundStopped"));
        QCOMPARE(why.English(), QStringLiteral("The sound output stopped working."));
        // Nothing is taken any more, and nothing waits.
        QCOMPARE(e.TextData(QStringLiteral("Anyone?")), 0u);
        QVERIFY(!e.Select(0, EspeakEngine::Destination::Sound));
        QTest::qWait(200);
        QCOMPARE(failed.size(), 1);
    }
};

int main(int argc, char **argv)
{
    // A sound server of this test's own, started before the sound system of
    // the process looks for one.
    QTemporaryDir dir;
    QProcess server;
    if (!QStandardPaths::findExecutable("pulseaudio").isEmpty()) {
        const QString sock = dir.filePath("pulse.sock");
        QDir(dir.path()).mkpath("home");
        QDir(dir.path()).mkpath("run");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        server.setProcessEnvironment(env);
        server.start("pulseaudio",
            { "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "-L",
                "module-native-protocol-unix socket=" + sock + " auth-anonymous=1", "-L",
                "module-null-sink sink_name=nullsink rate=22050 channels=1" });
        if (server.waitForStarted(5000) && QTest::qWaitFor([&] { return QFile::exists(sock); }, 5000)) {
            qputenv("PULSE_SERVER", "unix:" + sock.toUtf8());
            qputenv("XDG_RUNTIME_DIR", dir.filePath("run").toUtf8());
            ServerDir = &dir;
            Server = &server;
        }
    }
    int rc = 0;
    {
        QCoreApplication app(argc, argv);
        TestSoundServerLoss t;
        rc = QTest::qExec(&t, argc, argv);
    }
    if (server.state() != QProcess::NotRunning) {
        server.kill();
        server.waitForFinished(3000);
    }
    speech::EndProgram(rc);
}

#include "tst_soundserverloss.moc"

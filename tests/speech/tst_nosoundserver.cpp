// With no sound server the eSpeak NG engine says so at once and nothing
// waits: the window shows the message and reading stops.
#include "speech/ProgramEnd.h"
#include "speech/EspeakEngine.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using speech::EspeakEngine;

class TestNoSoundServer : public QObject {
    Q_OBJECT
private slots:
    void selectWithSoundFails()
    {
        EspeakEngine e;
        QVERIFY2(!e.Select(0, EspeakEngine::Destination::Sound), "a sound output was found without a server");
        QVERIFY(!e.ErrorString().isEmpty());
        qInfo("%s", qPrintable(e.ErrorString()));
        QCOMPARE(e.TextData(QStringLiteral("Nobody hears this.")), 0u);
        QVERIFY(!e.ErrorString().isEmpty());
        QVERIFY(!e.Speaking());
        // Asking again fails the same way instead of hanging.
        QVERIFY(!e.Select(0, EspeakEngine::Destination::Sound));
    }

    // Recording needs no sound server.
    void fileStillWorks()
    {
        QTemporaryDir dir;
        EspeakEngine e;
        QVERIFY(e.Select(0, EspeakEngine::Destination::File));
        QVERIFY(e.Set(dir.filePath("x.wav")));
        QSignalSpy done(&e, &EspeakEngine::TextDataDone);
        QVERIFY(e.TextData(QStringLiteral("Written anyway.")) != 0);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        QVERIFY(e.Flush());
        QVERIFY(QFileInfo(dir.filePath("x.wav")).size() > 44);
    }
};

int main(int argc, char **argv)
{
    // A server address that leads nowhere, set before the sound system
    // starts; a missing runtime folder keeps it from finding a user server.
    qputenv("PULSE_SERVER", "unix:/nonexistent-tessavon/pulse.sock");
    qputenv("XDG_RUNTIME_DIR", "/nonexistent-tessavon");
    qputenv("PULSE_NO_AUTOSPAWN", "1");
    int status = 0;
    {
        QCoreApplication app(argc, argv);
        TestNoSoundServer t;
        status = QTest::qExec(&t, argc, argv);
    }
    speech::EndProgram(status);
}

#include "tst_nosoundserver.moc"

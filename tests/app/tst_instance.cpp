// Single instance and outside commands, with the real program in real
// processes. Each test copies the program into a folder of its own: the
// instance name and the state files come from the program's path.
#include "../TestMain.h"
#include "app/StartOptions.h"
#include "platform/CommandChannel.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <unistd.h>

class TestInstance : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;
    QString Program;

    QProcessEnvironment Env() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("reader.commands.debug=true"));
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        return env;
    }

    void StartReader(QProcess &p, const QStringList &args = {QStringLiteral("/notts")})
    {
        p.setProcessEnvironment(Env());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(Program, args);
        QVERIFY(p.waitForStarted());
    }

    int SendCommand(int id)
    {
        QProcess c;
        c.setProcessEnvironment(Env());
        c.start(Program, {QStringLiteral("--command"), QString::number(id)});
        if (!c.waitForFinished(10000))
            return -1;
        return c.exitCode();
    }

    // Waits until the window answers outside commands.
    bool WaitUntilListening()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (SendCommand(40000) == 0)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Dir.isValid());
        Program = Dir.filePath(QStringLiteral("tessavon-reader"));
        QVERIFY(QFile::copy(QStringLiteral(READER_BINARY), Program));
    }

    void secondStartHandsOverAndEnds()
    {
        QProcess first;
        StartReader(first);
        QVERIFY(WaitUntilListening());
        QProcess second;
        StartReader(second, {QStringLiteral("/notts"), QStringLiteral("/some/book.txt")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        // The first window received the hand-over command (one from the
        // readiness probe, one from the second start).
        QByteArray log;
        QTRY_VERIFY_WITH_TIMEOUT((log += first.readAll()).count("command 40000") >= 2, 5000);
        QCOMPARE(SendCommand(40001), 0);
        QVERIFY(first.waitForFinished(10000));
    }

    void staleSocketDoesNotBlock()
    {
        QProcess first;
        StartReader(first);
        QVERIFY(WaitUntilListening());
        ::kill(pid_t(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished(5000));
        // The socket file stays behind; the next start takes over all the same.
        QProcess next;
        StartReader(next);
        QVERIFY(WaitUntilListening());
        QCOMPARE(next.state(), QProcess::Running);
        QCOMPARE(SendCommand(40001), 0);
        QVERIFY(next.waitForFinished(10000));
    }

    void closeCommandSavesSettings()
    {
        const QString ini = Dir.filePath(QStringLiteral("tessavon-reader.ini"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QProcess reader;
        StartReader(reader, {});
        QVERIFY(WaitUntilListening());
        QCOMPARE(SendCommand(40001), 0);
        QVERIFY(reader.waitForFinished(10000));
        QCOMPARE(reader.exitStatus(), QProcess::NormalExit);
        platform::IniFile settings;
        QVERIFY(settings.Load(ini));
        QVERIFY(settings.HasKey(QStringLiteral("Settings"), QStringLiteral("Win_Width")));
        QCOMPARE(settings.ReadString(QStringLiteral("Settings"), QStringLiteral("Last_DoOpen")), QStringLiteral("1"));
        QFile::remove(ini);
    }

    // An outside close while a message box waits for an answer (the window
    // started with a file that is no text says so first): the box goes as
    // cancelled, the settings are saved and the program ends normally. The
    // desktop ends a session with SIGTERM or SIGHUP; they close alike, with
    // or without a box.
    void outsideCloseWhileABoxIsOpen_data()
    {
        QTest::addColumn<int>("signalNumber"); // 0: the close command
        QTest::addColumn<bool>("box");
        QTest::newRow("command 40001, box") << 0 << true;
        QTest::newRow("SIGTERM, box") << int(SIGTERM) << true;
        QTest::newRow("SIGHUP, box") << int(SIGHUP) << true;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    }
    void outsideCloseWhileABoxIsOpen()
    {
        QFETCH(int, signalNumber);
        QFETCH(bool, box);
        const QString ini = Dir.filePath(QStringLiteral("tessavon-reader.ini"));
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        const QString binary = Dir.filePath(QStringLiteral("picture.bin"));
        {
            QFile f(binary);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray bytes(4096, '\0');
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char(i * 7);
            f.write(bytes);
        }
        QProcess reader;
        StartReader(reader, box ? QStringList {binary} : QStringList {});
        // The window takes commands (and watches for the signals) before its
        // start-up opens the file and shows the box.
        QVERIFY(WaitUntilListening());
        if (signalNumber == 0)
            QCOMPARE(SendCommand(40001), 0);
        else
            QCOMPARE(::kill(pid_t(reader.processId()), signalNumber), 0);
        QVERIFY2(reader.waitForFinished(20000), reader.readAll().constData());
        QCOMPARE(reader.exitStatus(), QProcess::NormalExit);
        QCOMPARE(reader.exitCode(), 0);
        platform::IniFile settings;
        QVERIFY(settings.Load(ini));
        QVERIFY(settings.HasKey(QStringLiteral("Settings"), QStringLiteral("Win_Width")));
        QCOMPARE(settings.ReadString(QStringLiteral("Settings"), QStringLiteral("Last_DoOpen")), QStringLiteral("1"));
        QFile::remove(ini);
    }

    void commandWithoutWindowFails()
    {
        QCOMPARE(SendCommand(40046), 1);
        QProcess c;
        c.start(Program, {QStringLiteral("--command"), QStringLiteral("12345")});
        QVERIFY(c.waitForFinished(5000));
        QCOMPARE(c.exitCode(), 2);
    }

    void channelIgnoresUnknownAndJunk()
    {
        QProcess reader;
        StartReader(reader);
        QVERIFY(WaitUntilListening());
        const QString socketPath
            = platform::CommandChannel::SocketPath(app::PrivateTempFolder(),
                platform::CommandChannel::InstanceName(Program));
        QLocalSocket s;
        s.connectToServer(socketPath);
        QVERIFY(s.waitForConnected(3000));
        s.write("40002\n");
        QVERIFY(s.waitForReadyRead(3000));
        QCOMPARE(s.readLine().trimmed(), QByteArray("NO"));
        s.write(QByteArray(4096, 'x')); // a line without end: the peer is dropped
        QTRY_COMPARE_WITH_TIMEOUT(s.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(reader.state(), QProcess::Running);
        QVERIFY(!reader.readAll().contains("command 40002"));
        QCOMPARE(SendCommand(40001), 0);
        QVERIFY(reader.waitForFinished(10000));
    }
};

READER_TEST_GUILESS_MAIN(TestInstance)
#include "tst_instance.moc"

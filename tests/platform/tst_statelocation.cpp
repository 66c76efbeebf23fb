// Where the state files live: beside the program, or (installed) in the
// user's configuration folder; and the hand-over of a book's path over the
// command channel.
#include "platform/CommandChannel.h"
#include "platform/StateLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <sys/stat.h>

// Two subjects share this class: StateLocation, tried on small directory trees built in temporary
// folders, and CommandChannel, tried over a real local socket. Each test makes its own folder or
// socket, so no installed copy or running program is involved.
class TestStateLocation : public QObject {
    Q_OBJECT
private:
    // Creates a file along with its parent folders, or replaces the content of one already there.
    // It returns void because QVERIFY leaves the enclosing function with a plain return.
    static void Touch(const QString &path, const QByteArray &content = {})
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

private slots:
    // The program counts as installed when the shared language file exists under usr/share and no
    // settings, library or dictionary file lies beside the program. One such file beside it is
    // enough to keep all state there.
    void modeIsDecidedByFiles_data()
    {
        QTest::addColumn<bool>("share");
        QTest::addColumn<QString>("beside");
        QTest::addColumn<bool>("installed");
        QTest::newRow("build folder") << false << QString() << false;
        QTest::newRow("installed") << true << QString() << true;
        QTest::newRow("installed, settings beside") << true << QStringLiteral(".ini") << false;
        QTest::newRow("installed, library beside") << true << QStringLiteral("Lib.ini") << false;
        QTest::newRow("installed, dictionary beside") << true << QStringLiteral("Dic.ini") << false;
        // The language file beside the program is no state of the user.
        QTest::newRow("installed, language file beside") << true << QStringLiteral("Lng.ini") << true;
        QTest::newRow("copy with its own settings") << false << QStringLiteral(".ini") << false;
    }
    void modeIsDecidedByFiles()
    {
        QFETCH(bool, share);
        QFETCH(QString, beside);
        QFETCH(bool, installed);
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("usr/bin/tessavon-reader"));
        Touch(program);
        if (share)
            Touch(root.filePath(QStringLiteral("usr/share/tessavon-reader/tessavon-readerLng.ini")));
        // The row's text is appended to the program's full path, so ".ini" makes a settings file
        // named after the program in usr/bin. StatePath builds its names in the same way.
        if (!beside.isEmpty())
            Touch(root.filePath(QStringLiteral("usr/bin/tessavon-reader") + beside));
        const QString config = root.filePath(QStringLiteral("home/.config"));
        const auto where = platform::StateLocation::Find(program, config);
        QCOMPARE(where.Installed, installed);
        const QString settings = where.StatePath(QStringLiteral(".ini"));
        // Installed, state goes to a folder of the program's own under the configuration folder,
        // while help and language texts come from usr/share. Otherwise all three are looked for
        // beside the program.
        if (installed) {
            QCOMPARE(settings, config + QStringLiteral("/tessavon-reader/tessavon-reader.ini"));
            QCOMPARE(where.HelpPath(), root.filePath(QStringLiteral("usr/share/tessavon-reader/help/index.html")));
            QCOMPARE(where.LanguagePath(),
                     root.filePath(QStringLiteral("usr/share/tessavon-reader/tessavon-readerLng.ini")));
        } else {
            QCOMPARE(settings, program + QStringLiteral(".ini"));
            QCOMPARE(where.HelpPath(), root.filePath(QStringLiteral("usr/bin/help/index.html")));
            QCOMPARE(where.LanguagePath(), program + QStringLiteral("Lng.ini"));
        }
        // Only an installed program makes a folder, and never beside itself.
        QVERIFY(where.Prepare());
        QCOMPARE(QFileInfo::exists(config + QStringLiteral("/tessavon-reader")), installed);
        // Prepare must not add state files beside the program: the library file is there only in
        // the row that made it.
        QCOMPARE(QFileInfo::exists(program + QStringLiteral("Lib.ini")), beside == QStringLiteral("Lib.ini"));
    }

    void prepareMakesPrivateFolderAndKeepsFiles()
    {
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("usr/bin/tessavon-reader"));
        Touch(program);
        Touch(root.filePath(QStringLiteral("usr/share/tessavon-reader/tessavon-readerLng.ini")));
        // Both the configuration folder and its parent are missing, so Prepare has to create the
        // whole chain.
        const QString config = root.filePath(QStringLiteral("fresh/.config")); // does not exist yet
        const auto where = platform::StateLocation::Find(program, config);
        QVERIFY(where.Installed);
        QString error;
        QVERIFY2(where.Prepare(&error), qPrintable(error));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(where.StateFolder).constData(), &st), 0);
        // The mask keeps the permission bits and drops the file type that st_mode also carries.
        // 0700 leaves the folder open to its owner alone.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        for (const char *suffix : {".ini", "Lib.ini", "Dic.ini"})
            QCOMPARE(QFileInfo(where.StatePath(QLatin1String(suffix))).size(), qint64(0));
        // A second start keeps what the first saved; a user's own language
        // file takes the place of the shared one.
        Touch(where.StatePath(QStringLiteral(".ini")), "[Settings]\nLast_Pos=7\n");
        // Made after Find has returned, yet LanguagePath on the same object has to give it, so the
        // choice can't be settled inside Find.
        Touch(where.StatePath(QStringLiteral("Lng.ini")), "[English]\n");
        QVERIFY(where.Prepare());
        QFile settings(where.StatePath(QStringLiteral(".ini")));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), QByteArray("[Settings]\nLast_Pos=7\n"));
        QCOMPARE(where.LanguagePath(), where.StatePath(QStringLiteral("Lng.ini")));
    }

    // The state folder's place is taken by a symbolic link to another folder. Prepare has to fail
    // with a message instead of following the link, and the target must stay empty, so the refusal
    // comes before any file is made.
    void prepareRefusesPlantedLink()
    {
        QTemporaryDir root;
        const QString program = root.filePath(QStringLiteral("usr/bin/tessavon-reader"));
        Touch(program);
        Touch(root.filePath(QStringLiteral("usr/share/tessavon-reader/tessavon-readerLng.ini")));
        const QString config = root.filePath(QStringLiteral(".config"));
        QVERIFY(QDir().mkpath(config));
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(root.filePath(QStringLiteral("elsewhere")), config + QStringLiteral("/tessavon-reader")));
        const auto where = platform::StateLocation::Find(program, config);
        QString error;
        QVERIFY(!where.Prepare(&error));
        QVERIFY(!error.isEmpty());
        QVERIFY(QDir(root.filePath(QStringLiteral("elsewhere"))).isEmpty());
    }

    // The environment variable is used only if it holds an absolute path; otherwise the result is
    // .config in the home folder. An empty text in the first column means that the variable is
    // removed for that row.
    void configHomeFollowsXdg_data()
    {
        QTest::addColumn<QString>("xdg");
        QTest::addColumn<QString>("expected");
        QTest::newRow("set") << QStringLiteral("/srv/cfg") << QStringLiteral("/srv/cfg");
        QTest::newRow("unset") << QString() << QDir::homePath() + QStringLiteral("/.config");
        // Relative values are to be ignored.
        QTest::newRow("relative") << QStringLiteral("cfg") << QDir::homePath() + QStringLiteral("/.config");
    }
    void configHomeFollowsXdg()
    {
        QFETCH(QString, xdg);
        QFETCH(QString, expected);
        const QByteArray old = qgetenv("XDG_CONFIG_HOME");
        if (xdg.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", xdg.toLocal8Bit());
        const QString got = platform::StateLocation::ConfigHome();
        qputenv("XDG_CONFIG_HOME", old);
        // Compared only after the environment has been written back, because a failing QCOMPARE
        // returns at once and would skip that step for the rows that follow.
        QCOMPARE(got, expected);
    }

    // Paths with any bytes a file name may hold arrive whole; a hand-over
    // that is not Base64 is refused.
    void channelHandsOverPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << QStringLiteral("/home/u/book.txt");
        QTest::newRow("blanks and Cyrillic") << QStringLiteral("/home/u/Мои книги/Война и мир.fb2");
        // A line break is legal in a file name but also ends a command on the channel, so this
        // path would be cut in two if it were sent unencoded.
        QTest::newRow("line break") << QStringLiteral("/tmp/a\nb.txt");
        // The slash and MaxPathBytes - 1 letters, one byte each in UTF-8, make exactly
        // MaxPathBytes: the limit itself is still allowed.
        QTest::newRow("longest") << QStringLiteral("/") + QString(platform::CommandChannel::MaxPathBytes - 1, QLatin1Char('x'));
    }
    void channelHandsOverPaths()
    {
        QFETCH(QString, path);
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("s"));
        platform::CommandChannel channel(socket);
        QVERIFY(channel.TryBecomeServer());
        QSignalSpy opened(&channel, &platform::CommandChannel::OpenRequested);
        QSignalSpy commands(&channel, &platform::CommandChannel::CommandReceived);
        bool sent = false;
        // The sender waits in a thread of its own, while the QTRY macro keeps the event loop
        // turning in this thread, where the channel lives and its signals arrive. Joining before
        // "sent" is read makes the thread's write to it visible here.
        std::thread client([&] { sent = platform::CommandChannel::SendOpen(socket, path, 5000); });
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 5000);
        client.join();
        QVERIFY(sent);
        QCOMPARE(opened.at(0).at(0).toString(), path);
        // A hand-over is reported through OpenRequested alone and must not show up as an ordinary
        // command as well.
        QCOMPARE(commands.size(), 0);
    }

    // Bad lines get the answer "NO" and leave the connection open, which is why one socket can
    // send all three. Only an overlong line ends it.
    void channelRefusesBadHandOver()
    {
        QTemporaryDir dir;
        const QString socket = dir.filePath(QStringLiteral("s"));
        platform::CommandChannel channel(socket);
        QVERIFY(channel.TryBecomeServer());
        QSignalSpy opened(&channel, &platform::CommandChannel::OpenRequested);
        QLocalSocket s;
        s.connectToServer(socket);
        QVERIFY(s.waitForConnected(3000));
        // The last of these is valid Base64, but it decodes to a path with a zero byte, which no
        // file name can hold. The explicit length 4 keeps that byte and the "b" after it; without
        // it the array would stop at "/a".
        for (const QByteArray &line : {QByteArray("OPEN !!!\n"), QByteArray("OPEN \n"),
                                       QByteArray("OPEN ") + QByteArray("/a\0b", 4).toBase64() + '\n'}) {
            s.write(line);
            QTRY_VERIFY_WITH_TIMEOUT(s.canReadLine(), 3000);
            QCOMPARE(s.readLine().trimmed(), QByteArray("NO"));
        }
        // Longer than any path may be: the peer is dropped.
        s.write("OPEN " + QByteArray(20000, 'A'));
        QTRY_COMPARE_WITH_TIMEOUT(s.state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(opened.size(), 0);
    }
};

// The socket tests need a running event loop, so this main creates a QCoreApplication, without any
// GUI.
QTEST_GUILESS_MAIN(TestStateLocation)
#include "tst_statelocation.moc"

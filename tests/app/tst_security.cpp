// What another user, another program or a planted file can do to a running
// reader: reach its command channel, flood it, redirect its working file
// through a link, or make it write files it has no business writing.
//
// The Word and RTF converter's own safety (no shell, a document name that
// begins with "-" or holds shell characters stays a file name) is tested
// with the converter in tests/book/tst_wordconverter.cpp.
#include "speech/ProgramEnd.h"
#include "../TestFiles.h"
#include "platform/CommandChannel.h"
#include "CommandFlood.h"
#include "app/StartOptions.h"
#include "FormFixture.h"
#include "WindowInput.h"

#include <QApplication>
#include <QClipboard>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Client side of the other-user check, run as a separate process under
// another user id: connects to the socket, sends a command the window
// would obey, and prints what happened.
int RawClient(const char *socketPath)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath, sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::printf("%s\n", errno == EACCES ? "EACCES" : errno == ENOENT ? "ENOENT" : "CONNECT-FAILED");
        return 0;
    }
    std::printf("CONNECTED\n");
    const char command[] = "40000\n";
    // The window may drop us at once: a broken pipe is an answer too.
    if (::send(fd, command, sizeof command - 1, MSG_NOSIGNAL) < 0) {
        std::printf("CLOSED\n");
        return 0;
    }
    timeval tv {3, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[64] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    if (n > 0)
        std::printf("ANSWER:%s", buf);
    else
        std::printf(n == 0 || errno == ECONNRESET ? "CLOSED\n" : "SILENT\n");
    return 0;
}

// Every file and folder below `root`, relative to it.
QStringList Tree(const QString &root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        names.append(QDir(root).relativeFilePath(it.next()));
    names.sort();
    return names;
}

} // namespace

class TestSecurity : public QObject {
    Q_OBJECT
private:
    // Directly in /tmp, not in the test's own TMPDIR: the program's socket
    // lies three folders below and its address must stay short.
    QTemporaryDir Root{QStringLiteral("/tmp/tessavon-test-XXXXXX")};
    QString Program, Home, Tmp, Runtime, ProgramDir;
    QString TestBinary;

    QString PrivateFolder() const { return Tmp + QStringLiteral("/tessavon-reader-%1").arg(::getuid()); }
    QString SocketPath() const
    {
        return platform::CommandChannel::SocketPath(
            PrivateFolder(), platform::CommandChannel::InstanceName(Program));
    }

    QProcessEnvironment Env() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("reader.commands.debug=true"));
        env.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), Home);
        env.insert(QStringLiteral("TMPDIR"), Tmp);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        for (const char *v : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(QString::fromLatin1(v));
        // Without the test services a missing speech daemon must not be
        // started on our behalf (it would outlive the test).
        if (!env.contains(QStringLiteral("SPEECHD_ADDRESS")))
            env.insert(QStringLiteral("SPEECHD_ADDRESS"), QStringLiteral("unix_socket:") + Root.filePath(QStringLiteral("none.sock")));
        return env;
    }

    void StartReader(QProcess &p, const QStringList &args = {})
    {
        p.setProcessEnvironment(Env());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(Program, args);
        QVERIFY(p.waitForStarted());
    }

    bool WaitUntilListening()
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (platform::CommandChannel::Send(SocketPath(), 40000, 1000))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Sends a marker command (Stop, with nothing to stop) and reads the
    // window's log into `log` until the marker has run: the window runs the
    // commands in the order they come, so every command sent before it has
    // run too. The marker's runs are counted in the log: `runs` is this one's.
    bool RunMarker(QProcess &reader, QByteArray &log, int runs)
    {
        if (!platform::CommandChannel::Send(SocketPath(), 40047))
            return false;
        return QTest::qWaitFor([&] { return (log += reader.readAll()).count("command 40047") >= runs; }, 30000);
    }

    void CloseReader(QProcess &p)
    {
        QVERIFY(platform::CommandChannel::Send(SocketPath(), 40001));
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    QString RunAsNobody(const QString &socketPath)
    {
        QProcess c;
        c.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), TestBinary,
                                            QStringLiteral("--raw-client"), socketPath});
        if (!c.waitForFinished(10000))
            return QStringLiteral("TIMEOUT");
        return QString::fromLocal8Bit(c.readAllStandardOutput() + c.readAllStandardError()).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Root.isValid());
        ProgramDir = Root.filePath(QStringLiteral("prog"));
        Home = Root.filePath(QStringLiteral("home"));
        Tmp = Root.filePath(QStringLiteral("tmp"));
        Runtime = Root.filePath(QStringLiteral("run"));
        for (const QString &d : {ProgramDir, Home, Tmp, Runtime})
            QVERIFY(QDir().mkpath(d));
        ::chmod(QFile::encodeName(Runtime).constData(), 0700);
        Program = ProgramDir + QStringLiteral("/tessavon-reader");
        QVERIFY(QFile::copy(QStringLiteral(READER_BINARY), Program));
        // The in-process window's working folder lies in our TMPDIR too.
        qputenv("TMPDIR", QFile::encodeName(Tmp));
    }

    // The socket lies in a folder only its user can enter.
    void socketFolderIsPrivate()
    {
        QProcess reader;
        StartReader(reader);
        QVERIFY(WaitUntilListening());
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(PrivateFolder()).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(::lstat(QFile::encodeName(SocketPath()).constData(), &st), 0);
        QVERIFY(S_ISSOCK(st.st_mode));
        QCOMPARE(st.st_mode & 0077, mode_t(0));
        CloseReader(reader);
    }

    // Another user cannot reach the socket; and when every folder on the way
    // is opened to him by hand, the window still refuses his commands.
    void otherUserIsRefused()
    {
        if (::geteuid() != 0)
            QSKIP("switching to another user needs root");
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            QSKIP("setpriv (util-linux) is not installed");
        // A copy of this test program that the other user may run.
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        ::chmod(QFile::encodeName(shared.path()).constData(), 0755);
        TestBinary = shared.filePath(QStringLiteral("client"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), TestBinary));
        ::chmod(QFile::encodeName(TestBinary).constData(), 0755);
        // Our own folders may be passed through; only the private folder
        // itself keeps him out.
        for (const QString &d : {Root.path(), Tmp})
            ::chmod(QFile::encodeName(d).constData(), 0711);

        QProcess reader;
        StartReader(reader);
        QVERIFY(WaitUntilListening());
        QByteArray log;
        QVERIFY(RunMarker(reader, log, 1)); // the probes have run
        const qsizetype before = log.count("command 40000");
        QCOMPARE(RunAsNobody(SocketPath()), QStringLiteral("EACCES"));

        // Open the private folder and the socket to everyone.
        ::chmod(QFile::encodeName(PrivateFolder()).constData(), 0711);
        ::chmod(QFile::encodeName(SocketPath()).constData(), 0777);
        const QString answer = RunAsNobody(SocketPath());
        ::chmod(QFile::encodeName(PrivateFolder()).constData(), 0700);
        ::chmod(QFile::encodeName(Root.path()).constData(), 0700);
        QVERIFY2(answer == QStringLiteral("CONNECTED\nCLOSED"), qPrintable(answer));

        // The window never saw his command, and still takes ours.
        QVERIFY(platform::CommandChannel::Send(SocketPath(), 40000));
        QVERIFY(RunMarker(reader, log, 2));
        QCOMPARE(log.count("command 40000"), before + 1); // ours only
        CloseReader(reader);
    }

    // Many connections with junk, long lines, binary garbage and ids that
    // are not on the list: the window neither ends nor stalls, and obeys
    // none of it.
    void floodDoesNotStallTheWindow()
    {
        QProcess reader;
        StartReader(reader);
        QVERIFY(WaitUntilListening());
        QByteArray log;
        QVERIFY(RunMarker(reader, log, 1)); // the probes have run
        const qsizetype before = log.count("command 40000");
        // Some peers just sit there, connected and silent.
        const QList<QLocalSocket *> idle = commandflood::IdlePeers(SocketPath(), 100, this);
        commandflood::SendJunk(SocketPath());
        // A peer that keeps sending lines that are no command is dropped.
        {
            QLocalSocket s;
            s.connectToServer(SocketPath());
            QVERIFY(s.waitForConnected(3000));
            s.write(QByteArray(1 << 20, '\n'));
            QTRY_COMPARE_WITH_TIMEOUT(s.state(), QLocalSocket::UnconnectedState, 10000);
        }
        // Right after: a real command is answered (how soon: bench_commands)
        // and obeyed.
        QVERIFY(platform::CommandChannel::Send(SocketPath(), 40000, 5000));
        QCOMPARE(reader.state(), QProcess::Running);
        qDeleteAll(idle);
        QVERIFY(RunMarker(reader, log, 2));
        QCOMPARE(log.count("command 40000"), before + 1);
        for (const char *never : {"command 40001", "command 40002", "command 0"})
            QVERIFY2(!log.contains(never), never);
        CloseReader(reader);
    }

    // The working file never follows a link planted at its name: neither
    // the clipboard book nor an RTF book writes through it.
    void workingFileDoesNotFollowLinks_data()
    {
        QTest::addColumn<bool>("rtf");
        QTest::addColumn<bool>("dangling");
        QTest::newRow("clipboard, link to a file") << false << false;
        QTest::newRow("clipboard, link to nothing") << false << true;
        QTest::newRow("rtf, link to a file") << true << false;
        QTest::newRow("rtf, link to nothing") << true << true;
    }
    void workingFileDoesNotFollowLinks()
    {
        QFETCH(bool, rtf);
        QFETCH(bool, dangling);
        FormFixture fx;
        app::TReaderForm *form = fx.Show();
        QVERIFY(form);
        QVERIFY(!form->TempPath.isEmpty());
        QVERIFY(form->TempPath.startsWith(PrivateFolder() + QLatin1Char('/')));
        const QString victim = Root.filePath(QStringLiteral("victim.txt"));
        QFile::remove(victim);
        const QByteArray original = "not to be touched\n";
        if (!dangling)
            testfiles::WriteFixture(victim, original);
        QFile::remove(form->TempPath);
        QVERIFY(QFile::link(victim, form->TempPath));

        if (rtf) {
            const QString book = fx.Dir.filePath(QStringLiteral("tables.rtf"));
            QVERIFY(QFile::copy(QStringLiteral(TEST_DATA_DIR "/rtf/tables.rtf"), book));
            form->LoadBook(book, true);
        } else {
            QApplication::clipboard()->setText(QString(300, u'w') + QStringLiteral("\nsecond line of the clipboard"));
            KeyOnBook(form, Qt::Key_Insert, Qt::AltModifier); // "Open from clipboard"
        }
        // The book was read, from a file of our own in place of the link.
        QVERIFY(form->Book.LastLine() > 0);
        if (dangling)
            QVERIFY(!QFileInfo::exists(victim));
        else
            QCOMPARE(testfiles::ReadAll(victim), original);
        const QFileInfo temp(form->TempPath);
        if (temp.exists() || temp.isSymLink()) {
            QVERIFY(!temp.isSymLink());
            QCOMPARE(temp.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
        }
        fx.Form.reset();
        QFile::remove(victim);
    }

    // A session that opens an RTF book (the working file), runs commands
    // and saves its state leaves nothing behind but its own state files.
    void sessionWritesOnlyItsOwnFiles()
    {
        // A fresh private world for this session.
        for (const QString &d : {Home, Tmp}) {
            QDir(d).removeRecursively();
            QVERIFY(QDir().mkpath(d));
        }
        const QStringList stateFiles = {QStringLiteral("tessavon-reader.ini"), QStringLiteral("tessavon-readerLib.ini"),
                                        QStringLiteral("tessavon-readerDic.ini")};
        testfiles::WriteFixture(ProgramDir + QStringLiteral("/tessavon-reader.ini"), "[Settings]\r\n");
        testfiles::WriteFixture(ProgramDir + QStringLiteral("/tessavon-readerLib.ini"), "0\r\n");
        testfiles::WriteFixture(ProgramDir + QStringLiteral("/tessavon-readerDic.ini"), "Mr=Mister\r\n");
        const QString book = Root.filePath(QStringLiteral("tables.rtf"));
        QFile::remove(book);
        QVERIFY(QFile::copy(QStringLiteral(TEST_DATA_DIR "/rtf/tables.rtf"), book));
        const QStringList programBefore = Tree(ProgramDir);

        QProcess reader;
        StartReader(reader, {book});
        QVERIFY(WaitUntilListening());
        for (int id : {40044, 40048, 40047})
            platform::CommandChannel::Send(SocketPath(), id);
        CloseReader(reader);

        QCOMPARE(Tree(ProgramDir), programBefore);
        // The book was open (it came through the working file).
        QVERIFY(testfiles::ReadAll(ProgramDir + QStringLiteral("/tessavon-reader.ini")).contains("Last_File=" + QFile::encodeName(book)));
        // The sound library's client keeps its server cookie in the home
        // folder when a sound server is reached; nothing else may appear.
        QStringList home = Tree(Home);
        for (const char *pulse : {".config", ".config/pulse", ".config/pulse/cookie"})
            home.removeAll(QString::fromLatin1(pulse));
        QVERIFY2(home.isEmpty(), qPrintable(home.join(QStringLiteral(", "))));
        // In TMPDIR only the private folder and its instance lock; the
        // working file is gone.
        QStringList tmp = Tree(Tmp);
        const QString folder = QFileInfo(PrivateFolder()).fileName();
        const QString lock = folder + QLatin1Char('/') + QFileInfo(SocketPath()).fileName() + QStringLiteral(".lock");
        tmp.removeAll(folder);
        tmp.removeAll(lock);
        QVERIFY2(tmp.isEmpty(), qPrintable(tmp.join(QStringLiteral(", "))));
        QFile::remove(book);
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--raw-client") == 0)
        return RawClient(argv[2]);
    int status = 0;
    {
        QApplication app(argc, argv);
        TestSecurity test;
        QTEST_SET_MAIN_SOURCE_PATH
        status = QTest::qExec(&test, argc, argv);
    }
    speech::EndProgram(status);
}

#include "tst_security.moc"

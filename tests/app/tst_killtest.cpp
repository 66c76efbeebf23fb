// The real program killed with SIGKILL at random moments while it saves its
// state on closing (dictionary, library, settings, in that order): each
// file must then read back whole, either as it was or as the program
// writes it, never half written; temporary files of interrupted saves must
// not pile up, and the next start must be a normal one.
#include "../TestFiles.h"
#include "platform/CommandChannel.h"
#include "core/StateFile.h"
#include "core/TextLines.h"
#include "library/Library.h"
#include "speech/Dictionary.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A sanitizer build starts the program several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int Kills = 40;
#else
constexpr int Kills = 200;
#endif

} // namespace

class TestKill : public QObject {
    Q_OBJECT
private:
    // Directly in /tmp, not in the test's own TMPDIR: the program's socket
    // lies three folders below and its address must stay short.
    QTemporaryDir Root{QStringLiteral("/tmp/tessavon-test-XXXXXX")};
    QString ProgramDir, Program, Tmp;
    QString IniPath, LibPath, DicPath;
    QByteArray OldIni, OldLib, OldDic;     // as the user left them (LF line ends)
    QByteArray NewIni, NewLib, NewDic;     // as the program writes them

    QString SocketPath() const
    {
        return platform::CommandChannel::SocketPath(
            Tmp + QStringLiteral("/tessavon-reader-%1").arg(::getuid()),
            platform::CommandChannel::InstanceName(Program));
    }

    QProcessEnvironment Env() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), Tmp);
        env.insert(QStringLiteral("HOME"), Root.filePath(QStringLiteral("home")));
        // No speech daemon: its voices play no part in saving state, and
        // listing thousands of them would make each of the many starts take
        // seconds. (A missing daemon is not started on our behalf.)
        env.insert(QStringLiteral("SPEECHD_ADDRESS"), QStringLiteral("unix_socket:") + Root.filePath(QStringLiteral("none.sock")));
        return env;
    }

    void RestoreOldFiles()
    {
        QVERIFY(testfiles::WriteBytes(IniPath, OldIni));
        QVERIFY(testfiles::WriteBytes(LibPath, OldLib));
        QVERIFY(testfiles::WriteBytes(DicPath, OldDic));
    }

    // Starts the program and waits until it answers commands: a start
    // after a kill must be as quick and normal as any other.
    void Start(QProcess &p)
    {
        p.setProcessEnvironment(Env());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(Program, {});
        QVERIFY(p.waitForStarted());
        QElapsedTimer t;
        t.start();
        while (!platform::CommandChannel::Send(SocketPath(), 40000, 1000)) {
            QVERIFY2(t.elapsed() < 30000, "the program did not come up");
            QVERIFY2(p.state() == QProcess::Running,
                     qPrintable(QStringLiteral("the program ended during its start: status %1, code %2")
                                    .arg(int(p.exitStatus())).arg(p.exitCode())));
            QThread::msleep(20);
        }
    }

    // Asks the window to close without waiting for its answer.
    void SendClose(QLocalSocket &s)
    {
        s.connectToServer(SocketPath());
        QVERIFY(s.waitForConnected(3000));
        s.write("40001\n");
        QVERIFY(s.waitForBytesWritten(3000));
    }

    QStringList ProgramFolder() const
    {
        QStringList names = QDir(ProgramDir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Root.isValid());
        ProgramDir = Root.filePath(QStringLiteral("prog"));
        Tmp = Root.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(ProgramDir));
        QVERIFY(QDir().mkpath(Tmp));
        QVERIFY(QDir().mkpath(Root.filePath(QStringLiteral("home"))));
        Program = ProgramDir + QStringLiteral("/tessavon-reader");
        QVERIFY(QFile::copy(QStringLiteral(READER_BINARY), Program));
        IniPath = ProgramDir + QStringLiteral("/tessavon-reader.ini");
        LibPath = ProgramDir + QStringLiteral("/tessavon-readerLib.ini");
        DicPath = ProgramDir + QStringLiteral("/tessavon-readerDic.ini");

        // The user's files, with LF line ends: whatever the program writes
        // differs from them in every line.
        OldIni = "[Settings]\n; the user's own note\nLast_DoOpen=1\n\n[Foreign]\nKeep=this line\n";
        OldLib = "200\n";
        for (int i = 0; i < 200; ++i)
            OldLib += QStringLiteral("shelf%1 \"Book number %1\"\nPlain\n%2 Kb\n/home/reader/shelf%1/book%1.txt\n%3\n")
                          .arg(i).arg(i * 37 % 4000).arg(i * 1013).toUtf8();
        for (int i = 0; i < 500; ++i)
            OldDic += QStringLiteral("word%1=replacement number %1\n").arg(i).toUtf8();
        library::Library lib;
        QVERIFY(lib.ReadFromText(core::DecodeStateText(OldLib)));
        QCOMPARE(lib.Count(), 200);
        NewLib = lib.ToBytes();
        speech::Dictionary dic(speech::Dictionary::EntriesFromBytes(OldDic));
        QCOMPARE(dic.Count(), 500);
        NewDic = dic.ToBytes();
        QVERIFY(NewLib != OldLib && NewDic != OldDic);

        // One undisturbed run gives the settings as the program writes them
        // and shows that the dictionary and library are written at all.
        RestoreOldFiles();
        QProcess p;
        Start(p);
        QLocalSocket s;
        SendClose(s);
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitCode(), 0);
        NewIni = testfiles::ReadAll(IniPath);
        QVERIFY(NewIni.contains("Last_DoOpen=1\n"));
        QVERIFY(NewIni.contains("[Foreign]\nKeep=this line\n"));
        QVERIFY(NewIni.contains("; the user's own note\n"));
        QCOMPARE(testfiles::ReadAll(LibPath), NewLib);
        QCOMPARE(testfiles::ReadAll(DicPath), NewDic);
    }

    void killedWhileSavingLeavesWholeFiles()
    {
        const QStringList folder = ProgramFolder();
        // How long closing takes here, to spread the kills over it.
        qint64 closeNs = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            RestoreOldFiles();
            QProcess p;
            Start(p);
            QLocalSocket s;
            QElapsedTimer t;
            t.start();
            SendClose(s);
            QVERIFY(p.waitForFinished(15000));
            closeNs = std::min(closeNs, t.nsecsElapsed());
        }
        qInfo("closing takes %.1f ms", double(closeNs) / 1e6);

        QRandomGenerator rng(20261213);
        int kills = 0, late = 0;
        QMap<QString, int> states;
        while (kills < Kills) {
            RestoreOldFiles();
            QProcess p;
            Start(p);
            QLocalSocket s;
            SendClose(s);
            // Denser early on, where the writes are: the rest of closing
            // (and a sanitizer's exit-time checks) can take far longer.
            const double u = rng.generateDouble();
            const qint64 delayUs = qint64(u * u * double(closeNs) / 1000.0);
            QThread::usleep(quint64(delayUs));
            ::kill(pid_t(p.processId()), SIGKILL);
            QVERIFY(p.waitForFinished(10000));
            if (p.exitStatus() == QProcess::NormalExit) {
                ++late; // it had finished already
                QVERIFY(late < 4 * Kills);
                continue;
            }
            ++kills;
            const QByteArray ini = testfiles::ReadAll(IniPath), lib = testfiles::ReadAll(LibPath), dic = testfiles::ReadAll(DicPath);
            QVERIFY2(dic == OldDic || dic == NewDic, qPrintable(QStringLiteral("dictionary after kill %1").arg(kills)));
            QVERIFY2(lib == OldLib || lib == NewLib, qPrintable(QStringLiteral("library after kill %1").arg(kills)));
            QVERIFY2(ini == OldIni || ini == NewIni, qPrintable(QStringLiteral("settings after kill %1").arg(kills)));
            // An interrupted save may leave its temporary file; the next save
            // of that file removes it, so there is never more than one.
            QStringList extra = ProgramFolder();
            for (const QString &name : folder)
                extra.removeOne(name);
            for (const QString &state : {IniPath, LibPath, DicPath}) {
                const QString prefix = QFileInfo(state).fileName() + QStringLiteral(".tessavon-save-");
                const QRegularExpression leftover(QStringLiteral("^") + QRegularExpression::escape(prefix)
                                                  + QStringLiteral("[A-Za-z0-9]{6}$"));
                QVERIFY2(extra.filter(leftover).size() <= 1,
                         qPrintable(extra.join(QStringLiteral(", "))));
                extra.removeIf([&leftover](const QString &n) { return leftover.match(n).hasMatch(); });
            }
            QVERIFY2(extra.isEmpty(), qPrintable(extra.join(QStringLiteral(", "))));
            const QString state = QStringLiteral("dictionary %1, library %2, settings %3")
                                      .arg(dic == NewDic ? "new" : "old", lib == NewLib ? "new" : "old",
                                           ini == NewIni ? "new" : "old");
            ++states[state];
        }
        for (auto it = states.cbegin(); it != states.cend(); ++it)
            qInfo("%4d kills: %s", it.value(), qPrintable(it.key()));
        qInfo("%d kills, %d runs had ended before the kill", kills, late);
        // The kills fell before, between and after the writes.
        QVERIFY(states.value(QStringLiteral("dictionary old, library old, settings old")) > 0);
        QVERIFY(states.value(QStringLiteral("dictionary new, library new, settings new")) > 0);

        // After all that, a normal start and a normal close.
        RestoreOldFiles();
        QProcess p;
        Start(p);
        QVERIFY(platform::CommandChannel::Send(SocketPath(), 40001));
        QVERIFY(p.waitForFinished(15000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(testfiles::ReadAll(IniPath), NewIni);
        QCOMPARE(testfiles::ReadAll(LibPath), NewLib);
        QCOMPARE(testfiles::ReadAll(DicPath), NewDic);
        // ...which cleared away what the interrupted saves had left.
        QCOMPARE(ProgramFolder(), folder);
    }
};

int main(int argc, char **argv)
{
    // Two hundred starts take longer than QtTest's default limit for one
    // test function on a slow machine; ctest's own time limit still holds.
    if (qEnvironmentVariableIsEmpty("QTEST_FUNCTION_TIMEOUT"))
        qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
    QCoreApplication app(argc, argv);
    TestKill test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_killtest.moc"

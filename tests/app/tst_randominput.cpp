// Random input from fixed seeds: the real program under the test's own X
// server, driven by xdotool (clicks, double-clicks, right clicks, wheel
// steps, drags, keys and typing) and by outside commands, for about a
// minute a seed, with and without a sound server. A crash, a hang (the
// window stops answering outside commands) or a close that does not end
// with status 0 fails the round; the seed and the last actions are printed
// so that a failure can be replayed.
//
// RANDOM_INPUT_SECONDS (default 60) and RANDOM_INPUT_ROUNDS (default: all
// rows) shorten the run, e.g. in the sanitizer build; RANDOM_INPUT_PROGRAM
// replays the seeds against another build of the program.
#include "../TestMain.h"
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An empty Id means that no window was found. The sizes start at 0, so the first window with any
// area replaces a fresh value in FindWindow.
struct Window {
    QString Id;
    int Width = 0;
    int Height = 0;
};

} // namespace

// Each row of rounds() starts the program, feeds it batches of actions until its time is up and
// then closes it by command. The rows share one directory, so the program's state files pass from
// one row to the next, while the action list, output and action count are cleared for each row.
class TestRandomInput : public QObject {
    Q_OBJECT
private:
    QTemporaryDir Dir;
    QString Program;
    QString Display;
    QString Xdotool;
    QStringList Last; // the last actions, newest at the end
    QByteArray Tail;  // the end of the program's output
    int Actions = 0;
    int Round = 0;

    // Only the last 4000 bytes are kept: 3900 held and 500 new leave the newest 4000. It is called
    // on every pass of the loop, so the output does not pile up in the process object over a long
    // round.
    void KeepTail(QProcess &reader)
    {
        Tail += reader.readAll();
        if (Tail.size() > 4000)
            Tail = Tail.right(4000);
    }

    // The reader and the command runs are given the same environment. DISPLAY names the private X
    // server, and the xcb platform makes the reader open real X windows there, which xdotool
    // needs.
    QProcessEnvironment Env(bool sound) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        // "Help" would start a browser.
        env.insert(QStringLiteral("BROWSER"), QStringLiteral("/bin/true"));
        // Qt chooses its desktop theme by this variable, so without it the run does not depend on
        // the desktop that the tests are started from.
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        if (!sound) {
            // Both addresses point to names in the test's directory at which nothing listens, so
            // connecting to the sound server or to Speech Dispatcher fails.
            env.insert(QStringLiteral("PULSE_SERVER"), Dir.filePath(QStringLiteral("no-pulse")));
            env.insert(QStringLiteral("SPEECHD_ADDRESS"),
                       QStringLiteral("unix_socket:") + Dir.filePath(QStringLiteral("no-speechd")));
        }
        return env;
    }

    // The count takes in every noted step, probes and restarts too, while the list is held to the
    // newest 40. After 45 notes it begins with the sixth.
    void Note(const QString &action)
    {
        ++Actions;
        Last.append(action);
        while (Last.size() > 40)
            Last.removeFirst();
    }

    // With a reader given, the report also holds its remaining output and its stack; without one,
    // just the seed and the actions. The actions are added after arg() has run, so a percent sign
    // in them is not taken for a placeholder.
    QString Report(quint32 seed, const QString &what, QProcess *reader = nullptr)
    {
        QString text = QStringLiteral("seed %1: %2\nlast actions:\n  ").arg(seed).arg(what) + Last.join(QStringLiteral("\n  "));
        if (reader) {
            KeepTail(*reader);
            text += QStringLiteral("\nprogram output (tail):\n") + QString::fromLocal8Bit(Tail);
            text += QStringLiteral("\nwhere the window's thread is now:\n") + MainThreadStack(*reader);
        }
        return text;
    }

    // What the program's main thread is doing, from the debugger (when one
    // is installed): a window that does not answer shows where it waits.
    static QString MainThreadStack(const QProcess &reader)
    {
        // The debugger can attach only to a live process, so one that has ended is reported as
        // such.
        if (reader.state() != QProcess::Running)
            return QStringLiteral("(not running)");
        const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
        if (gdb.isEmpty())
            return QStringLiteral("(no gdb)");
        QProcess g;
        // In batch mode gdb runs the one command and exits, which lets the program go again.
        // Thread 1 is the main thread, and the trace stops after 30 frames.
        g.start(gdb, {QStringLiteral("-p"), QString::number(reader.processId()), QStringLiteral("-batch"),
                      QStringLiteral("-ex"), QStringLiteral("thread apply 1 bt 30")});
        if (!g.waitForFinished(30000)) {
            g.kill();
            g.waitForFinished();
        }
        // Stack frames begin with "#"; the rest of gdb's output, such as its notes on loaded
        // libraries, is dropped. Each frame is cut to 200 characters.
        QString out;
        for (const QString &line : QString::fromLocal8Bit(g.readAllStandardOutput()).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1Char('#')))
                out += line.left(200) + QLatin1Char('\n');
        return out.isEmpty() ? QStringLiteral("(no stack)") : out;
    }

    // A second run of the program hands the command to the running one, and its exit code is the
    // answer, with 0 as success. A run that cannot start, crashes or takes over 15 seconds gives
    // -1, so callers need only compare with 0.
    int Command(const QProcessEnvironment &env, int id)
    {
        QProcess c;
        c.setProcessEnvironment(env);
        c.start(Program, {QStringLiteral("--command"), QString::number(id)});
        if (!c.waitForFinished(15000)) {
            c.kill();
            c.waitForFinished();
            return -1;
        }
        return c.exitStatus() == QProcess::NormalExit ? c.exitCode() : -1;
    }

    // One call may hold a whole chain of xdotool commands. It returns false on a timeout, a crash
    // or a status other than 0; the output is handed over unless the run did not finish, so
    // callers should look at the result first.
    bool Xdo(const QStringList &args, QByteArray *out = nullptr)
    {
        QProcess x;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        x.setProcessEnvironment(env);
        x.start(Xdotool, args);
        if (!x.waitForFinished(15000)) {
            x.kill();
            x.waitForFinished();
            return false;
        }
        if (out)
            *out = x.readAllStandardOutput();
        return x.exitStatus() == QProcess::NormalExit && x.exitCode() == 0;
    }

    // The reader's biggest visible window.
    Window FindWindow(qint64 pid)
    {
        Window best;
        QByteArray ids;
        // xdotool prints one window id on each line and fails when nothing matches, in which case
        // the empty Window is returned.
        if (!Xdo({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(pid)},
                 &ids))
            return best;
        for (const QByteArray &id : ids.split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            QByteArray geometry;
            // A window can vanish between the search and this question, so a failure here passes
            // over that window and not the whole search.
            if (!Xdo({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::fromLatin1(id.trimmed())},
                     &geometry))
                continue;
            int w = 0, h = 0;
            for (const QByteArray &line : geometry.split('\n')) {
                // The --shell form gives lines such as "WIDTH=800"; mid(6) leaves "800", and
                // mid(7) does the same after "HEIGHT=".
                if (line.startsWith("WIDTH="))
                    w = line.mid(6).toInt();
                if (line.startsWith("HEIGHT="))
                    h = line.mid(7).toInt();
            }
            // Area decides, so the main window at 800 by 600 wins over a dialog at 300 by 200. On
            // a tie the first one listed stays, and a window without area is never taken.
            if (w * h > best.Width * best.Height)
                best = {QString::fromLatin1(id.trimmed()), w, h};
        }
        return best;
    }

    bool Start(QProcess &reader, const QProcessEnvironment &env, const QString &book)
    {
        reader.setProcessEnvironment(env);
        // Errors and normal output come through one channel, so KeepTail gets both in the order in
        // which they arrive.
        reader.setProcessChannelMode(QProcess::MergedChannels);
        reader.setWorkingDirectory(Dir.path());
        reader.start(Program, {book});
        if (!reader.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        // A started process may not have its window yet, so it counts as up only when it answers
        // 40000. The limit is looked at between tries; as one try may last 15 seconds, the wait
        // can go past 30.
        while (t.elapsed() < 30000) {
            if (Command(env, 40000) == 0)
                return true;
            if (reader.state() != QProcess::Running)
                return false;
            // qWait runs the event loop, through which the process object learns that the reader
            // has ended.
            QTest::qWait(200);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the whole class, so a machine without the X server or
        // xdotool reports no failure.
        Display = qEnvironmentVariable("TEST_X_DISPLAY");
        if (Display.isEmpty())
            QSKIP("no private X server (TEST_X_DISPLAY); the test script starts one");
        Xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (Xdotool.isEmpty())
            QSKIP("xdotool is not installed");
        QVERIFY(Dir.isValid());
        // The program is copied because its state files lie beside it under its own name plus a
        // suffix. This way they stay in the temporary directory. The copy keeps the file's
        // permissions and so can be run.
        Program = Dir.filePath(QStringLiteral("tessavon-reader"));
        const QString source = qEnvironmentVariableIsSet("RANDOM_INPUT_PROGRAM")
            ? qEnvironmentVariable("RANDOM_INPUT_PROGRAM") : QStringLiteral(READER_BINARY);
        QVERIFY(QFile::copy(source, Program));
        // Empty state files: the program keeps its state in them, so saves,
        // the library and the dictionary are exercised too.
        for (const char *suffix : {".ini", "Lib.ini", "Dic.ini"}) {
            QFile f(Program + QLatin1String(suffix));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QFile::copy(QStringLiteral(TEST_DATA_DIR "/../../resources/tessavon-readerLng.ini"),
                    Program + QStringLiteral("Lng.ini"));
        QFile book(Dir.filePath(QStringLiteral("book.txt")));
        QVERIFY(book.open(QIODevice::WriteOnly));
        for (int i = 1; i <= 3000; ++i) {
            book.write("  Chapter line " + QByteArray::number(i)
                       + ", some words to read aloud \xE2\x80\x94 \xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0.\r\n");
            if (i % 500 == 0)
                book.write("\r\n  CHAPTER " + QByteArray::number(i / 500) + "\r\n\r\n");
        }
    }

    void rounds_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<bool>("sound");
        QTest::newRow("seed 1401, sound") << quint32(1401) << true;
        QTest::newRow("seed 1402, no sound server") << quint32(1402) << false;
        QTest::newRow("seed 1403, sound") << quint32(1403) << true;
    }
    void rounds()
    {
        QFETCH(quint32, seed);
        QFETCH(bool, sound);
        // The default of 1000 is far above the number of rows, so all of them run.
        const int maxRounds = qEnvironmentVariableIsSet("RANDOM_INPUT_ROUNDS")
            ? qEnvironmentVariableIntValue("RANDOM_INPUT_ROUNDS") : 1000;
        // The row is counted before the comparison: with a limit of 1 the first row runs and the
        // later ones are skipped.
        if (++Round > maxRounds)
            QSKIP("fewer rounds asked for (RANDOM_INPUT_ROUNDS)");
        const int seconds = qEnvironmentVariableIsSet("RANDOM_INPUT_SECONDS")
            ? qEnvironmentVariableIntValue("RANDOM_INPUT_SECONDS") : 60;
        Last.clear();
        Tail.clear();
        Actions = 0;
        // All choices come from this one generator in a fixed order. Adding, removing or moving a
        // draw changes the actions that follow it, and an old seed then no longer replays the same
        // run.
        QRandomGenerator random(seed);
        const QProcessEnvironment env = Env(sound);
        const QString book = Dir.filePath(QStringLiteral("book.txt"));
        qInfo("seed %u, %s, %d s", seed, sound ? "sound server" : "no sound server", seconds);

        QProcess reader;
        QVERIFY2(Start(reader, env, book), qPrintable(Report(seed, QStringLiteral("did not start"), &reader)));
        Window window = FindWindow(reader.processId());
        QVERIFY2(!window.Id.isEmpty(), qPrintable(Report(seed, QStringLiteral("no window"), &reader)));

        // Escape stands in the list three times and so is drawn three times as often as any other
        // key, 3 in 35.
        static const char *const keys[] = {
            "Next", "Prior", "ctrl+Home", "ctrl+End", "Return", "KP_Enter", "Escape", "Escape", "Escape",
            "ctrl+h", "alt+l", "ctrl+b", "ctrl+p", "ctrl+j", "ctrl+f", "ctrl+t", "ctrl+o", "ctrl+F4",
            "ctrl+alt+n", "alt+Return", "Tab", "Up", "Down", "Left", "Right", "space", "Delete", "BackSpace",
            "alt+Insert", "F2", "F8", "Insert", "KP_Next", "KP_Prior", "alt+x"};
        static const char *const words[] = {"hello", "Chapter", "42", "line 7", "\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB0"};
        static const int commands[] = {40000, 40029, 40044, 40045, 40046, 40047, 40048, 40001};

        QElapsedTimer clock;
        clock.start();
        QElapsedTimer sinceProbe;
        sinceProbe.start();
        int closes = 0;
        // The time is checked between batches, so a round ends only after the batch under way and
        // its checks.
        while (clock.elapsed() < seconds * 1000) {
            // A batch of actions for one xdotool run.
            QStringList args;
            const int count = 1 + int(random.bounded(6));
            for (int i = 0; i < count; ++i) {
                // Points lie inside the last known window, 0 to 799 for a width of 800. While no
                // window is known the size is 0, and qMax keeps the bound at 1, which gives 0.
                const int x = int(random.bounded(qMax(1, window.Width)));
                const int y = int(random.bounded(qMax(1, window.Height)));
                const QString at = QStringLiteral("%1,%2").arg(x).arg(y);
                // The limits below share out 100: 22 clicks, 8 double-clicks, 4 right clicks, 12
                // wheel steps, 3 drags, 37 keys and 14 typed words. A 33 is a right click and an
                // 86 is typing.
                const int kind = int(random.bounded(100));
                const QStringList move {QStringLiteral("mousemove"), QStringLiteral("--window"), window.Id,
                                        QString::number(x), QString::number(y)};
                // The actions below 49 move the pointer within a window and cannot be sent without
                // an id. Keys and typing go to whatever has the focus, so they are still sent.
                if (kind < 49 && window.Id.isEmpty()) {
                    continue;
                } else if (kind < 22) {
                    args << move << QStringLiteral("click") << QStringLiteral("1");
                    Note(QStringLiteral("click ") + at);
                } else if (kind < 30) {
                    args << move << QStringLiteral("click") << QStringLiteral("--repeat") << QStringLiteral("2")
                         << QStringLiteral("--delay") << QStringLiteral("80") << QStringLiteral("1");
                    Note(QStringLiteral("double-click ") + at);
                } else if (kind < 34) {
                    args << move << QStringLiteral("click") << QStringLiteral("3");
                    Note(QStringLiteral("right click ") + at);
                } else if (kind < 46) {
                    const bool down = random.bounded(2) == 0;
                    // In X the wheel is a pair of mouse buttons, 4 for up and 5 for down.
                    args << move << QStringLiteral("click") << (down ? QStringLiteral("5") : QStringLiteral("4"));
                    Note((down ? QStringLiteral("wheel down ") : QStringLiteral("wheel up ")) + at);
                } else if (kind < 49) {
                    // bounded(81) gives 0 to 80, so each offset lies between -40 and 40. The "--"
                    // in the command keeps xdotool from reading a negative offset as an option.
                    const int dx = int(random.bounded(81)) - 40, dy = int(random.bounded(81)) - 40;
                    args << move << QStringLiteral("mousedown") << QStringLiteral("1")
                         << QStringLiteral("mousemove_relative") << QStringLiteral("--") << QString::number(dx)
                         << QString::number(dy) << QStringLiteral("mouseup") << QStringLiteral("1");
                    Note(QStringLiteral("drag ") + at + QStringLiteral(" by %1,%2").arg(dx).arg(dy));
                } else if (kind < 86) {
                    const QString key = QString::fromLatin1(keys[random.bounded(int(std::size(keys)))]);
                    args << QStringLiteral("key") << QStringLiteral("--clearmodifiers") << key;
                    Note(QStringLiteral("key ") + key);
                } else {
                    const QString word = QString::fromUtf8(words[random.bounded(int(std::size(words)))]);
                    args << QStringLiteral("type") << QStringLiteral("--delay") << QStringLiteral("5") << word;
                    Note(QStringLiteral("type ") + word);
                }
                // The pause of 50 milliseconds gives the program time to take each action before
                // the next one comes.
                args << QStringLiteral("sleep") << QStringLiteral("0.05");
            }
            if (!Xdo(args))
                window = FindWindow(reader.processId()); // the window was made anew (full screen) or hidden
            // An outside command now and then.
            if (random.bounded(100) < 12) {
                // About 12 batches in 100 are followed by a command; one of the eight is 40001,
                // which closes the program.
                const int id = commands[random.bounded(int(std::size(commands)))];
                Note(QStringLiteral("command %1").arg(id));
                const int status = Command(env, id);
                // The batch just sent may already have closed the program, so a missing answer
                // counts as a failure only while the process is still running.
                if (reader.state() == QProcess::Running)
                    QVERIFY2(status == 0,
                             qPrintable(Report(seed, QStringLiteral("command %1 not answered").arg(id), &reader)));
                // An answered close is under way (settings saved, speech stopped): let it end
                // before the next probe, which it would no longer answer.
                if (id == 40001 && status == 0)
                    QVERIFY2(reader.waitForFinished(30000) || reader.state() == QProcess::NotRunning,
                             qPrintable(Report(seed, QStringLiteral("did not close on 40001"), &reader)));
            }
            // Ended: a crash fails; a close (Exit, 40001) must end with 0, and
            // the program is started again.
            if (reader.state() != QProcess::Running || reader.waitForFinished(0)) {
                reader.waitForFinished(20000);
                // Both parts are needed: a crash shows in the exit status, and an orderly end with
                // an error shows in the exit code.
                QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
                         qPrintable(Report(seed, QStringLiteral("ended with status %1 (%2)")
                                                     .arg(reader.exitCode())
                                                     .arg(reader.exitStatus() == QProcess::CrashExit
                                                              ? QStringLiteral("crash")
                                                              : QStringLiteral("normal")),
                                           &reader)));
                ++closes;
                Note(QStringLiteral("(closed, started again)"));
                QVERIFY2(Start(reader, env, book), qPrintable(Report(seed, QStringLiteral("did not start again"), &reader)));
                // The new process has another id and another window, and the old window id would
                // make the next batch fail.
                window = FindWindow(reader.processId());
            }
            // Still answering? (A dialog or a load never stops the answers.)
            if (sinceProbe.elapsed() > 5000) {
                // The timer starts again before the probe. A hang is reported only after two
                // commands in a row go unanswered and 5 more seconds pass without an end, which at
                // 15 seconds a command takes up to 35 seconds.
                sinceProbe.restart();
                Note(QStringLiteral("probe 40000"));
                // A close begun by a key (Exit, Alt+F4) stops the answers too; only a window
                // that stays up without answering hangs.
                if (Command(env, 40000) != 0 && Command(env, 40000) != 0 && !reader.waitForFinished(5000)
                    && reader.state() == QProcess::Running)
                    QFAIL(qPrintable(Report(seed, QStringLiteral("hangs: no answer to 40000"), &reader)));
            }
            // FindWindow sees visible windows only, so the id stays empty while the window is
            // hidden. Each pass then looks again, and until one is found the pointer actions are
            // left out.
            if (window.Id.isEmpty()) {
                Command(env, 40000);
                window = FindWindow(reader.processId());
            }
            KeepTail(reader);
        }
        // The close at the end must be clean.
        Note(QStringLiteral("command 40001 (end of round)"));
        // The answer is only kept for the message; the round is judged by whether the process
        // ends, and with what status.
        const int status = Command(env, 40001);
        const bool ended = reader.waitForFinished(30000);
        // The result is held in ended because the kill finishes the process as well. The kill
        // comes before the check, since a failed QVERIFY2 returns at once and would leave the
        // program running.
        if (!ended) {
            reader.kill();
            reader.waitForFinished();
        }
        QVERIFY2(ended, qPrintable(Report(seed, QStringLiteral("did not close on 40001 (answer %1)").arg(status), &reader)));
        QVERIFY2(reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0,
                 qPrintable(Report(seed, QStringLiteral("closed with status %1").arg(reader.exitCode()), &reader)));
        qInfo("seed %u: %d actions, %d closes on the way", seed, Actions, closes);
    }
};

// The windows belong to the separate program, so the test process itself needs no widgets.
READER_TEST_GUILESS_MAIN(TestRandomInput)
#include "tst_randominput.moc"

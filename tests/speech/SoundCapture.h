#pragma once
// Helpers for the speech tests: records what the private sound server plays
// (its null sink's monitor, through parec) and measures sound and silence.

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QThread>
#include <QVector>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace speechtest {

constexpr int Rate = 22050;
// Above this a sample counts as sound; eSpeak NG's pauses stay far below.
constexpr int Threshold = 300;

class SoundCapture {
public:
    ~SoundCapture() { Stop(); }

    // Starts parec on the null sink's monitor and waits for its first bytes.
    bool Start(QString *error)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char *argv[] = { "parec", "-d", "nullsink.monitor", "--format=s16le", "--rate=22050",
            "--channels=1", "--latency-msec=10", nullptr };
        const int rc = posix_spawnp(&Pid, "parec", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            *error = QStringLiteral("parec could not be started");
            return false;
        }
        Fd = fds[0];
        Clock.start();
        Reader = std::thread([this] {
            char buf[4096];
            for (;;) {
                const ssize_t n = read(Fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                std::lock_guard g(Lock);
                Data.append(buf, n);
                Received.store(Data.size() / 2);
            }
        });
        QElapsedTimer wait;
        wait.start();
        while (Received.load() == 0 && wait.elapsed() < 5000)
            QThread::msleep(10);
        if (Received.load() == 0) {
            *error = QStringLiteral("parec recorded nothing from nullsink.monitor");
            return false;
        }
        return true;
    }

    void Stop()
    {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
            Pid = 0;
        }
        if (Reader.joinable())
            Reader.join();
        if (Fd >= 0) {
            close(Fd);
            Fd = -1;
        }
    }

    // Samples recorded so far.
    qint64 SamplesNow() const { return Received.load(); }

    // Waits, up to timeoutMs of the machine's time, until sound was heard
    // after sample `from` and then `quietSamples` of silence: the sound has
    // come out in full, measured in the stream's own samples rather than by
    // a fixed wait that a busy machine may outrun.
    bool WaitForQuiet(qint64 from, qint64 quietSamples, int timeoutMs = 30000) const
    {
        return WaitFor(timeoutMs, [&] {
            qint64 last = -1;
            const qint64 end = ScanLoud(from, &last);
            return last >= 0 && end - last > quietSamples;
        });
    }

    // Waits until a sample of sound was heard after sample `from`.
    bool WaitForSound(qint64 from, int timeoutMs = 30000) const
    {
        return WaitFor(timeoutMs, [&] {
            qint64 last = -1;
            ScanLoud(from, &last);
            return last >= 0;
        });
    }

    // Waits until at least `count` samples were recorded.
    bool WaitForSamples(qint64 count, int timeoutMs = 30000) const
    {
        return WaitFor(timeoutMs, [&] { return SamplesNow() >= count; });
    }

    QVector<qint16> Samples() const
    {
        std::lock_guard g(Lock);
        QVector<qint16> s(Data.size() / 2);
        for (qsizetype i = 0; i < s.size(); ++i)
            s[i] = qFromLittleEndian<qint16>(Data.constData() + 2 * i);
        return s;
    }

private:
    template <typename Condition> static bool WaitFor(int timeoutMs, Condition done)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (done())
                return true;
            if (clock.elapsed() > timeoutMs)
                return false;
            // The event loop runs meanwhile: the code under test may deliver
            // its notices on this thread.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(10);
        }
    }

    // The last loud sample from `from` on (-1 when none); answers the count
    // of samples recorded.
    qint64 ScanLoud(qint64 from, qint64 *last) const
    {
        std::lock_guard g(Lock);
        const qint64 n = Data.size() / 2;
        for (qint64 i = n - 1; i >= qMax<qint64>(from, 0); --i) {
            const qint16 v = qFromLittleEndian<qint16>(Data.constData() + 2 * i);
            if (qAbs(int(v)) >= Threshold) {
                *last = i;
                break;
            }
        }
        return n;
    }

    pid_t Pid = 0;
    int Fd = -1;
    std::thread Reader;
    mutable std::mutex Lock;
    QByteArray Data;
    std::atomic<qint64> Received { 0 };
    QElapsedTimer Clock;
};

struct Span {
    qint64 First = -1; // first sample of sound
    qint64 Last = -1; // last sample of sound
    qint64 LongestGap = 0; // longest run of silence between them, in samples
    double Seconds() const { return First < 0 ? 0.0 : double(Last - First + 1) / Rate; }
    double GapSeconds() const { return double(LongestGap) / Rate; }
};

inline Span Analyse(const QVector<qint16> &s, qint64 from = 0)
{
    Span span;
    qint64 lastLoud = -1;
    for (qint64 i = qMax<qint64>(0, from); i < s.size(); ++i) {
        if (qAbs(int(s[i])) < Threshold)
            continue;
        if (span.First < 0)
            span.First = i;
        else
            span.LongestGap = qMax(span.LongestGap, i - lastLoud - 1);
        lastLoud = i;
    }
    span.Last = lastLoud;
    return span;
}

// The loudness of each 10 ms of samples [from, from + count), and how alike
// two such curves are (their correlation, -1..1; 0 when one is flat): two
// voices reading one text differ in it, one voice reading it twice does not
// (the engine carries a few samples of state from text to text, so the
// samples themselves are not compared).
inline QList<double> Loudness(const QVector<qint16> &s, qsizetype from = 0, qsizetype count = -1)
{
    const qsizetype end = count < 0 ? s.size() : qMin(s.size(), from + count);
    QList<double> e;
    for (qsizetype f = qMax<qsizetype>(0, from); f + 220 <= end; f += 220) {
        double sum = 0;
        for (qsizetype i = f; i < f + 220; ++i)
            sum += double(s[i]) * s[i];
        e.append(std::sqrt(sum / 220));
    }
    return e;
}
inline double Alike(const QList<double> &a, const QList<double> &b)
{
    const qsizetype n = qMin(a.size(), b.size());
    double ma = 0, mb = 0;
    for (qsizetype i = 0; i < n; ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double ab = 0, aa = 0, bb = 0;
    for (qsizetype i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

inline int Peak(const QVector<qint16> &s)
{
    int peak = 0;
    for (qint16 v : s)
        peak = qMax(peak, qAbs(int(v)));
    return peak;
}

// Reads a 16-bit mono wave file the simple way (header of 44 bytes).
inline QVector<qint16> ReadWav(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    QVector<qint16> s;
    for (qsizetype i = 44; i + 1 < all.size(); i += 2)
        s.append(qFromLittleEndian<qint16>(all.constData() + i));
    return s;
}

// Runs a program and answers its standard output (and error when asked).
inline QString Run(const QString &program, const QStringList &args, bool stdErr = false)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000))
        return {};
    return QString::fromUtf8(stdErr ? p.readAllStandardError() : p.readAllStandardOutput());
}

} // namespace speechtest

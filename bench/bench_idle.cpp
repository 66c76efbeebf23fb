// Idle cost of the window: a book open and shown, nothing spoken, the event
// loop running. Counts how often the main thread was scheduled (field 3 of
// /proc/self/task/<tid>/schedstat: each count is one wake-up) and the
// process's CPU time, over SECONDS (default 60), in three cases:
//   1. just started, the speech panel closed;
//   2. the speech panel open, an eSpeak NG mode selected and a sentence read
//      and stopped before (its sound stream open);
//   3. the same after a Speech Dispatcher voice spoke.
// Targets: at most 2 wake-ups a second, under 0.05 % of one core.
// Then the time from the command 40045 until the first sample that is not
// silence reaches the sound server's sink (recorded with parec from
// nullsink.monitor; target within 100 ms).
//
// Run with the private services of scripts/services.sh and
// QT_QPA_PLATFORM=offscreen (or a DISPLAY): bench_idle [SECONDS]
#include "MessageBoxes.h"
#include "app/ReaderApplication.h"
#include "app/ReaderForm.h"
#include "session/ReadingSession.h"
#include "app/StartOptions.h"
#include "view/PageControl.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

// utime + stime of this process, in seconds.
double CpuSeconds()
{
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble();
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// How often the thread was put on a processor so far.
qint64 Slices(const QString &tid)
{
    QFile f(QStringLiteral("/proc/self/task/%1/schedstat").arg(tid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().trimmed().split(' ').value(2).toLongLong();
}

qint64 AllSlices()
{
    qint64 sum = 0;
    for (const QString &tid : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sum += qMax<qint64>(0, Slices(tid));
    return sum;
}

void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, ms - int(t.elapsed()));
}

void Measure(app::TReaderForm &form, const char *what, int seconds)
{
    Wait(3000); // whatever follows the last action settles first
    const QString main = QString::number(::getpid());
    const qint64 m0 = Slices(main), a0 = AllSlices();
    const double c0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QTimer::singleShot(seconds * 1000, qApp, &QCoreApplication::quit);
    qApp->exec();
    const double s = wall.elapsed() / 1000.0;
    const double cpu = CpuSeconds() - c0;
    std::printf("%s (pointer timer %s): main thread %.2f wake-ups/s (all threads %.2f/s), CPU %.4f %% of "
                "one core (targets <= 2/s, < 0.05 %%)\n",
        what, form.PointerTimer->isActive() ? "running" : "off", (Slices(main) - m0) / s, (AllSlices() - a0) / s, 100.0 * cpu / s);
    std::fflush(stdout);
}

// Milliseconds from the command until the sink plays something not silent;
// -1 when nothing came within 3 s.
double ReadingLatency(app::TReaderForm &form)
{
    QProcess rec;
    rec.start(QStringLiteral("parec"),
        { QStringLiteral("-d"), QStringLiteral("nullsink.monitor"), QStringLiteral("--latency-msec=2"),
            QStringLiteral("--format=s16le"), QStringLiteral("--rate=22050"), QStringLiteral("--channels=1"),
            QStringLiteral("--raw") });
    if (!rec.waitForStarted(3000))
        return -1;
    // The recorder is running once its samples (silence) come in.
    while (rec.bytesAvailable() < 4410)
        rec.waitForReadyRead(1000);
    Wait(300);
    rec.readAll();
    QElapsedTimer t;
    t.start();
    form.OnCommand(40045);
    double ms = -1;
    while (t.elapsed() < 3000 && ms < 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (!rec.waitForReadyRead(1))
            continue;
        const QByteArray data = rec.readAll();
        const auto *s = reinterpret_cast<const qint16 *>(data.constData());
        for (qsizetype i = 0; i < data.size() / 2; ++i)
            if (qAbs(s[i]) > 64) {
                ms = t.nsecsElapsed() / 1e6;
                break;
            }
    }
    form.OnCommand(40047);
    rec.kill();
    rec.waitForFinished(2000);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    app::ReaderApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    const int seconds = argc > 1 ? atoi(argv[1]) : 60;

    QTemporaryDir dir;
    const QString book = dir.filePath(QStringLiteral("book.txt"));
    {
        QFile f(book);
        f.open(QIODevice::WriteOnly);
        for (int i = 0; i < 2000; ++i)
            f.write("  Line after line the reader goes on, and the pages turn by themselves.\r\n");
    }
    app::TReaderForm form(app::StartOptions::FromArguments(dir.filePath(QStringLiteral("tessavon-reader")), { book }));
    application.SetErrorHandler(&form);
    MessageBoxes boxes(true);
    form.FormCreate();
    form.resize(1000, 700);
    form.show();
    while (!(form.windowHandle() && form.windowHandle()->isExposed() && !form.RichEdit1->Text().isEmpty()))
        application.processEvents(QEventLoop::WaitForMoreEvents, 5);

    // The service's voices come in the background after start-up; idle
    // begins once they are there.
    QElapsedTimer listed;
    listed.start();
    while (form.Reading->VoicesPending && listed.elapsed() < 30000)
        Wait(50);
    std::printf("voices listed %.1f s after the window was shown\n", listed.elapsed() / 1000.0);
    Measure(form, "started, speech panel closed", seconds);

    form.SpPanelToggle_Click();
    form.TTSBox->setCurrentIndex(0);
    form.TTSEngChange();
    const double first = ReadingLatency(form);
    Measure(form, "speech panel open, eSpeak NG mode used and stopped", seconds);
    const double idle = ReadingLatency(form);
    std::printf("from 40045 to the first sound at the sink: %.0f ms after reading before, %.0f ms after "
                "%d s idle (target <= 100 ms)\n",
        first, idle, seconds);

    if (form.TTSBox->count() > form.Reading->Sapi4EngineCount) {
        form.TTSBox->setCurrentIndex(form.Reading->Sapi4EngineCount);
        form.TTSEngChange();
        form.OnCommand(40045);
        Wait(1500);
        form.OnCommand(40047);
        Measure(form, "speech panel open, a Speech Dispatcher voice used and stopped", seconds);
    } else {
        std::printf("no Speech Dispatcher voice listed: that case is left out\n");
    }
    std::fflush(stdout);
    ::_exit(0);
}

// Start-up time of the window with a book: from the start of a fresh process
// until the window is shown with the book's first spread laid out, with the
// speech service reachable and with it absent (SPEECHD_ADDRESS pointing
// nowhere). Each case runs RUNS times in a new process; medians are printed
// with the ratio "service / no service" (target <= 1.3).
//
// Run with the private services of scripts/services.sh (PULSE_SERVER,
// SPEECHD_ADDRESS) and QT_QPA_PLATFORM=offscreen or a DISPLAY:
//   bench_startup [BOOK_MB=10] [RUNS=5]
#include "app/ReaderApplication.h"
#include "app/ReaderForm.h"
#include "app/StartOptions.h"
#include "view/PageControl.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

// A child: what the program's entry does, then wait until the window is on
// the screen with its pages filled, say so, and end without shutting down.
int Child(int argc, char **argv, const QString &program, const QString &book)
{
    app::ReaderApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    app::TReaderForm form(app::StartOptions::FromArguments(program, { book }));
    application.SetErrorHandler(&form);
    form.FormCreate();
    form.show();
    while (!(form.windowHandle() && form.windowHandle()->isExposed() && !form.RichEdit1->Text().isEmpty()))
        application.processEvents(QEventLoop::WaitForMoreEvents, 5);
    std::printf("shown\n");
    std::fflush(stdout);
    ::_exit(0);
}

QString WriteBook(const QString &folder, int megabytes)
{
    const QString path = folder + QStringLiteral("/book.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    const QByteArray line = "  The reader turns the page and the voice goes on reading line after line.\r\n";
    const qint64 bytes = qint64(megabytes) * 1024 * 1024;
    QByteArray block;
    while (block.size() < 1 << 20)
        block += line;
    for (qint64 written = 0; written < bytes; written += block.size())
        f.write(block);
    return path;
}

double RunOnce(const QString &self, const QString &program, const QString &book, const QByteArray &speechd)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("SPEECHD_ADDRESS"), QString::fromUtf8(speechd));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(self, { QStringLiteral("--child"), program, book });
    if (!p.waitForStarted(5000))
        return -1;
    QByteArray out;
    while (!out.contains("shown\n")) {
        if (!p.waitForReadyRead(30000))
            return -1;
        out += p.readAllStandardOutput();
    }
    const double ms = t.nsecsElapsed() / 1e6;
    p.waitForFinished(10000);
    return ms;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && QByteArray(argv[1]) == "--child")
        return Child(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    const int megabytes = argc > 1 ? atoi(argv[1]) : 10;
    const int runs = argc > 2 ? atoi(argv[2]) : 5;
    const QByteArray speechd = qgetenv("SPEECHD_ADDRESS");
    if (speechd.isEmpty())
        std::printf("SPEECHD_ADDRESS is not set: the \"service\" case uses the daemon's usual address\n");
    QTemporaryDir dir;
    const QString book = WriteBook(dir.path(), megabytes);
    // The child's program path lies in the temporary folder: no state files,
    // every setting at its default.
    const QString program = dir.filePath(QStringLiteral("tessavon-reader"));
    const QString self = QString::fromLocal8Bit(argv[0]);
    // One run of each to warm the file cache and the daemon.
    RunOnce(self, program, book, speechd);
    RunOnce(self, program, book, "unix_socket:/nonexistent/speechd.sock");
    std::vector<double> with, without;
    for (int i = 0; i < runs; ++i) {
        with.push_back(RunOnce(self, program, book, speechd));
        without.push_back(RunOnce(self, program, book, "unix_socket:/nonexistent/speechd.sock"));
    }
    const double a = Median(with), b = Median(without);
    std::printf("start-up with a %d MB book, median of %d: speech service %.0f ms, none %.0f ms, "
                "ratio %.2f (target <= 1.3)\n",
        megabytes, runs, a, b, b > 0 ? a / b : 0.0);
    return 0;
}

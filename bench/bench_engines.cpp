// What a speech service that is missing or silent costs the window: the
// time FormCreate takes, and the time until the service is given up and the
// engine box is final (only the eSpeak NG modes listed). A missing service
// (no socket) is given up as soon as the connection fails; a silent one
// (a socket that never answers) after the window's three-second limit.
// Medians of RUNS windows each.
//
// Run with QT_QPA_PLATFORM=offscreen or a DISPLAY:
//   bench_engines [RUNS=5]
#include "MessageBoxes.h"
#include "app/ReaderForm.h"
#include "session/ReadingSession.h"
#include "app/StartOptions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Figures {
    double CreateMs = 0; // FormCreate
    double GivenUpMs = 0; // from the start of FormCreate until the box is final
};

Figures Measure(const QByteArray &address)
{
    qputenv("SPEECHD_ADDRESS", address);
    QTemporaryDir dir;
    app::TReaderForm form(app::StartOptions::FromArguments(dir.filePath(QStringLiteral("tessavon-reader")), {}));
    Figures f;
    QElapsedTimer t;
    t.start();
    form.FormCreate();
    f.CreateMs = t.nsecsElapsed() / 1e6;
    while (form.Reading->VoicesPending && t.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    f.GivenUpMs = t.nsecsElapsed() / 1e6;
    return f;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    MessageBoxes boxes(true);
    QTemporaryDir sockets;
    QLocalServer silent; // listens, never answers
    if (!silent.listen(sockets.filePath(QStringLiteral("speechd.sock")))) {
        std::fprintf(stderr, "cannot listen\n");
        return 1;
    }
    const struct {
        const char *Name;
        QByteArray Address;
    } cases[] = {
        { "missing service", "unix_socket:" + sockets.filePath(QStringLiteral("none.sock")).toUtf8() },
        { "silent service", "unix_socket:" + sockets.filePath(QStringLiteral("speechd.sock")).toUtf8() },
    };
    for (const auto &c : cases) {
        std::vector<double> create, givenUp;
        for (int i = 0; i < runs; ++i) {
            const Figures f = Measure(c.Address);
            create.push_back(f.CreateMs);
            givenUp.push_back(f.GivenUpMs);
        }
        std::printf("%s, median of %d: FormCreate %.0f ms (worst %.0f), given up after %.0f ms (worst %.0f)\n",
            c.Name, runs, Median(create), *std::max_element(create.begin(), create.end()), Median(givenUp),
            *std::max_element(givenUp.begin(), givenUp.end()));
    }
    return 0;
}

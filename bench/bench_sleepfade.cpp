// How the sleep timer ends reading: "15 minutes" with the minute shortened
// to 200 ms (3 s), read by eSpeak NG through the real window. Prints, for
// each run and as the median: how long after its deadline reading ended,
// how many times the engine's volume stepped down during the two-second
// fade, and the last volume heard while reading (per cent of full). On a
// quiet machine reading ends within a tick (50 ms) of the deadline, after
// some 40 steps, at a few per cent of the volume.
//
// Run with the private services of scripts/services.sh (PULSE_SERVER):
//   bench_sleepfade [RUNS=5]
#include "MessageBoxes.h"
#include "app/ReaderForm.h"
#include "session/ReadingSession.h"
#include "app/StartOptions.h"
#include "view/PageControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Run {
    qint64 LateMs = -1; // reading ended this long after the deadline (3 s after Speak)
    int Steps = 0;
    double LastPercent = 100;
};

Run Measure(app::TReaderForm &form)
{
    Run run;
    form.RichEdit1->SetSelStart(0);
    // The window sets its deadline as reading starts: this is at most that.
    const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + 15 * 200;
    form.SpeakClick();
    const quint32 full = form.Reading->TtsCentral ? form.Reading->TtsCentral->WaveOutVolumeGet() & 0xFFFF : 0;
    quint32 previous = full;
    QElapsedTimer wait;
    wait.start();
    while (form.Reading->SpeechTimer->isActive() && wait.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!form.Reading->SpeechTimer->isActive())
            break;
        const quint32 volume = form.Reading->TtsCentral->WaveOutVolumeGet() & 0xFFFF;
        if (volume < previous)
            ++run.Steps;
        previous = volume;
    }
    run.LateMs = QDateTime::currentMSecsSinceEpoch() - deadline;
    run.LastPercent = full ? 100.0 * previous / full : 0;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TESSAVON_SLEEP_MINUTE_MS", "200");
    QApplication qapp(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    QFile book(dir.filePath(QStringLiteral("book.txt")));
    book.open(QIODevice::WriteOnly);
    for (int i = 1; i <= 200; ++i)
        book.write("  Paragraph " + QByteArray::number(i)
            + " tells of a quiet harbour. Boats rest, gulls call, and the tide turns slowly.\r\n");
    book.close();
    app::TReaderForm form(app::StartOptions::FromArguments(dir.filePath(QStringLiteral("tessavon-reader")), {}));
    MessageBoxes boxes(true);
    form.FormCreate();
    form.resize(900, 600);
    form.show();
    if (!form.Reading->SpeechAvailable) {
        std::fprintf(stderr, "no speech available\n");
        return 1;
    }
    form.LoadBook(book.fileName(), true);
    form.TTSBox->setCurrentIndex(0);
    form.TTSEngChange();
    form.SleepItem_Click(15);
    std::vector<qint64> late;
    std::vector<int> steps;
    std::vector<double> last;
    for (int i = 0; i < runs; ++i) {
        const Run r = Measure(form);
        std::printf("run %d: reading ended %lld ms after the deadline; %d volume steps down; last volume while "
                    "reading %.1f %% of full\n",
            i + 1, r.LateMs, r.Steps, r.LastPercent);
        late.push_back(r.LateMs);
        steps.push_back(r.Steps);
        last.push_back(r.LastPercent);
    }
    std::sort(late.begin(), late.end());
    std::sort(steps.begin(), steps.end());
    std::sort(last.begin(), last.end());
    std::printf("median of %d: ended %lld ms after the deadline (worst %lld ms), %d steps down, last volume "
                "%.1f %%\n",
        runs, late[late.size() / 2], late.back(), steps[steps.size() / 2], last[last.size() / 2]);
    form.StopClick();
    return 0;
}

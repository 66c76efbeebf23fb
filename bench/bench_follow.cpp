// How closely the window's word mark follows the voice. Reads a book of
// known one-word sentences through the real window, records what the private
// sound server plays (the null sink's monitor, each block stamped with the
// time it arrived), finds each word's sound onset by the silence before it,
// and compares it with the moment the page's word mark moved onto that word.
// Prints the median and the 95th percentile of |mark - onset| for eSpeak NG
// and for a Speech Dispatcher voice.
//
// Run with the test services up (scripts/services.sh: PULSE_SERVER and
// SPEECHD_ADDRESS set), e.g.  build/bench/bench_follow [words]
#include "app/ReaderForm.h"
#include "app/StartOptions.h"
#include "view/PageControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rate = 22050;
constexpr int Threshold = 300;
constexpr int GapMs = 120; // silence that separates two words here

double Ms(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// parec on the monitor; every read is stamped, and the earliest-arriving
// read fixes the clock time of sample 0 (later reads were only delayed).
class Monitor {
public:
    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char *argv[] = { "parec", "-d", "nullsink.monitor", "--format=s16le", "--rate=22050",
            "--channels=1", "--latency-msec=5", nullptr };
        const int rc = posix_spawnp(&Pid, "parec", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0)
            return false;
        Fd = fds[0];
        Reader = std::thread([this] {
            char buf[512];
            for (;;) {
                const ssize_t n = read(Fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                const double now = Ms(Clock::now());
                std::lock_guard g(Lock);
                Data.append(buf, n);
                const double start = now - double(Data.size() / 2) * 1000.0 / Rate;
                Zero = std::min(Zero, start);
            }
        });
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
        if (Fd >= 0)
            close(Fd);
        Fd = -1;
    }
    // Clock times (ms) of the sound onsets after a silence of GapMs.
    std::vector<double> Onsets(double after)
    {
        std::lock_guard g(Lock);
        std::vector<double> out;
        const auto *s = reinterpret_cast<const qint16 *>(Data.constData());
        const qint64 n = Data.size() / 2;
        qint64 quiet = qint64(GapMs) * Rate / 1000;
        for (qint64 i = 0; i < n; ++i) {
            if (std::abs(int(s[i])) < Threshold) {
                ++quiet;
                continue;
            }
            const double t = Zero + double(i) * 1000.0 / Rate;
            if (quiet * 1000 / Rate >= GapMs && t >= after)
                out.push_back(t);
            quiet = 0;
        }
        return out;
    }

private:
    pid_t Pid = 0;
    int Fd = -1;
    std::thread Reader;
    std::mutex Lock;
    QByteArray Data;
    double Zero = 1e300;
};

struct Figures {
    int Onsets = 0;
    int Words = 0;
    int Paired = 0;
    double Median = 0, P95 = 0, MeanSigned = 0;
};

Figures Compare(const std::vector<double> &marks, const std::vector<double> &onsets)
{
    Figures f;
    f.Onsets = int(onsets.size());
    f.Words = int(marks.size());
    std::vector<double> errors;
    double sum = 0;
    // Each mark pairs with the nearest onset (words and onsets come in the
    // same order; a pairing further than 400 ms away is a miss).
    for (double m : marks) {
        double best = 1e300;
        for (double o : onsets)
            if (std::abs(m - o) < std::abs(best))
                best = m - o;
        if (std::abs(best) > 400)
            continue;
        errors.push_back(std::abs(best));
        sum += best;
    }
    f.Paired = int(errors.size());
    if (errors.empty())
        return f;
    std::sort(errors.begin(), errors.end());
    f.Median = errors[errors.size() / 2];
    f.P95 = errors[std::min(errors.size() - 1, size_t(std::ceil(errors.size() * 0.95)) - 1)];
    f.MeanSigned = sum / double(errors.size());
    return f;
}

Figures Measure(app::TReaderForm *form, const QString &book, int engineIndex)
{
    form->StopClick();
    form->TTSBox->setCurrentIndex(engineIndex);
    form->TTSEngChange();
    form->LoadBook(book, true);
    std::vector<double> marks;
    int lastWord = -1;
    for (view::PageControl *page : { form->RichEdit1, form->RichEdit2 }) {
        QObject::connect(page, &view::PageControl::SpokenMarkChanged, form, [&marks, &lastWord, page] {
            const auto ranges = page->SpokenMarkRanges();
            if (ranges.size() < 2)
                return;
            const int word = ranges.last().start + (page->objectName() == QLatin1String("RichEdit2") ? 100000 : 0);
            if (word != lastWord) {
                lastWord = word;
                marks.push_back(Ms(Clock::now()));
            }
        });
    }
    Monitor monitor;
    monitor.Start();
    QThread::msleep(300);
    const double begin = Ms(Clock::now());
    form->SpeakClick();
    QElapsedTimer wait;
    wait.start();
    while (form->SpeechTimer->isActive() && wait.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(300);
    monitor.Stop();
    for (view::PageControl *page : { form->RichEdit1, form->RichEdit2 })
        QObject::disconnect(page, &view::PageControl::SpokenMarkChanged, form, nullptr);
    return Compare(marks, monitor.Onsets(begin));
}

void Print(const char *name, const Figures &f)
{
    std::printf("%-18s onsets heard %3d, words marked %3d, paired %3d: |mark - onset| median %5.1f ms, "
                "95th percentile %5.1f ms (mean signed %+.1f ms)\n",
        name, f.Onsets, f.Words, f.Paired, f.Median, f.P95, f.MeanSigned);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const int count = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    QTemporaryDir dir;
    static const char *words[] = { "Apple", "Harbour", "Lantern", "Meadow", "Pebble", "River", "Candle",
        "Forest", "Window", "Garden", "Silver", "Thunder" };
    QFile f(dir.filePath(QStringLiteral("words.txt")));
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < count; ++i)
        f.write(QByteArray(words[i % 12]) + (i % 6 == 5 ? ".\r\n" : ". "));
    f.close();

    const QString program = dir.filePath(QStringLiteral("tessavon-reader"));
    app::TReaderForm form(app::StartOptions::FromArguments(program, {}));
    form.ShowMessage = [](const QString &text) { std::fprintf(stderr, "message: %s\n", qPrintable(text)); };
    form.AskContinue = [](const QString &) { return true; };
    form.FormCreate();
    form.resize(900, 600);
    form.show();
    QCoreApplication::processEvents();
    if (!form.SpeechAvailable) {
        std::fprintf(stderr, "no speech available\n");
        return 1;
    }
    form.TrackBar3->setValue(form.TrackBar3->minimum() + 90); // a calm pace: 170 for eSpeak NG
    Print("eSpeak NG", Measure(&form, f.fileName(), 0));
    // The first English voice of the speech service.
    int voice = -1;
    if (form.SpVoice) {
        const auto voices = form.SpVoice->GetVoices();
        for (int i = 0; i < voices.size() && voice < 0; ++i)
            if (voices[i].Language.startsWith(QLatin1String("en")))
                voice = i;
    }
    if (voice < 0) {
        std::printf("Speech Dispatcher: no English voice\n");
        return 0;
    }
    Print("Speech Dispatcher", Measure(&form, f.fileName(), form.Sapi4EngineCount + voice));
    form.StopClick();
    return 0;
}

// Recording a book into each file format. A 2,000-word text is spoken by
// eSpeak NG (its first mode, normal speed) into a wave file, an MP3, an Ogg
// Opus and a FLAC file, the way the window hands it over (chunks of the
// reading loop's size, two ahead of the file). For each format: the time it
// took, its ratio to the wave file's time, the processor time it used (the
// MP3 encoder runs on a thread of its own: its time beside the synthesis
// shortens the wall time only where a second core is free), the file's size
// and its size per hour of speech. The formats take turns within each run,
// so that a change in the machine's load falls on all of them alike; each
// run's times are printed as it goes, then the best of each format.
//
// Needs no sound server. Usage: bench_recording [--words N] [--runs N]
#include "speech/ChunkCutter.h"
#include "speech/EspeakEngine.h"
#include "speech/SoundFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {
QString Book(int words)
{
    static const char *const pool[] = { "the", "harbour", "slept", "under", "a", "grey", "sky,", "and", "boats",
        "rocked", "slowly", "while", "gulls", "called.", "Nobody", "spoke", "of", "the", "storm", "that", "came",
        "later;", "it", "was", "quiet." };
    QString text;
    for (int i = 0; i < words; ++i) {
        text += QLatin1String(pool[(i * 7 + i / 25) % (sizeof pool / sizeof *pool)]);
        text += (i % 40 == 39) ? QStringLiteral("\r\n") : QStringLiteral(" ");
    }
    return text;
}

// Processor seconds this process has used, on all its threads.
double ProcessorSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Took {
    double Wall = -1;
    double Processor = 0;
};

// Speaks `text` into `file`; answers the seconds it took (Wall -1: failed).
Took Record(speech::EspeakEngine &engine, const QString &text, const QString &file, speech::SoundFormat format)
{
    QElapsedTimer t;
    t.start();
    const double processor = ProcessorSeconds();
    if (!engine.Set(file, format, { QStringLiteral("Bench"), {}, 0 }))
        return {};
    int caret = 0, outstanding = 0;
    bool failed = false;
    QEventLoop loop;
    auto feed = [&] {
        while (outstanding < 2 && caret < text.size()) {
            const int k = speech::NextChunkLength(text, caret, 185);
            if (k <= 0) {
                caret = int(text.size());
                break;
            }
            QString chunk = text.mid(std::max(caret - 1, 0), k);
            caret += k;
            chunk.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (!engine.TextData(chunk)) {
                failed = true;
                loop.quit();
                return;
            }
            ++outstanding;
        }
        if (caret >= text.size() && outstanding == 0)
            loop.quit();
    };
    auto c = QObject::connect(&engine, &speech::SpeechEngine::TextDataDone, [&] {
        --outstanding;
        feed();
    });
    feed();
    if (caret < text.size() || outstanding > 0)
        loop.exec();
    QObject::disconnect(c);
    if (failed || !engine.Flush())
        return {};
    return { t.elapsed() / 1000.0, ProcessorSeconds() - processor };
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int words = 2000, runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (qstrcmp(argv[i], "--words") == 0)
            words = atoi(argv[i + 1]);
        else if (qstrcmp(argv[i], "--runs") == 0)
            runs = atoi(argv[i + 1]);
    }
    speech::EspeakEngine engine;
    if (!engine.Select(0, speech::EspeakEngine::Destination::File)) {
        fprintf(stderr, "eSpeak NG: %s\n", qPrintable(engine.ErrorString()));
        return 1;
    }
    const QString text = Book(words);
    QTemporaryDir dir;
    struct Row {
        const char *Name;
        speech::SoundFormat Format;
    };
    const Row rows[] = { { "WAV", speech::SoundFormat::Wav }, { "MP3", speech::SoundFormat::Mp3 },
        { "Opus", speech::SoundFormat::Opus }, { "FLAC", speech::SoundFormat::Flac } };
    const int rate = engine.SampleRate();
    const int formats = int(std::size(rows));
    std::vector<Took> best(static_cast<size_t>(formats));
    printf("%d words, best of %d runs, sample rate %d Hz\n", words, runs, rate);
    for (int r = 0; r < runs; ++r) {
        printf("run %d:", r + 1);
        std::vector<double> walls;
        for (int i = 0; i < formats; ++i) {
            const QString file = dir.filePath(QStringLiteral("book") + speech::FormatExtension(rows[i].Format));
            const Took took = Record(engine, text, file, rows[i].Format);
            if (took.Wall < 0) {
                fprintf(stderr, "%s: %s\n", rows[i].Name, qPrintable(engine.ErrorString()));
                return 1;
            }
            walls.push_back(took.Wall);
            printf("  %s %.2f s", rows[i].Name, took.Wall);
            fflush(stdout);
            Took &b = best[size_t(i)];
            if (b.Wall < 0 || took.Wall < b.Wall)
                b.Wall = took.Wall;
            if (r == 0 || took.Processor < b.Processor)
                b.Processor = took.Processor;
        }
        printf("  (MP3 / WAV %.2f)\n", walls[1] / walls[0]);
    }
    const double wavTime = best[0].Wall, mp3Time = best[1].Wall;
    const double speechSeconds = (QFileInfo(dir.filePath(QStringLiteral("book.wav"))).size() - 44) / 2.0 / rate;
    for (int i = 0; i < formats; ++i) {
        const qint64 bytes = QFileInfo(dir.filePath(QStringLiteral("book") + speech::FormatExtension(rows[i].Format))).size();
        printf("%-5s %6.2f s  %5.2f x WAV  processor %5.2f s  %9lld bytes  %7.1f MB per hour of speech\n", rows[i].Name,
            best[size_t(i)].Wall, best[size_t(i)].Wall / wavTime, best[size_t(i)].Processor,
            static_cast<long long>(bytes), bytes / speechSeconds * 3600 / 1e6);
    }
    printf("speech: %.1f s (%.1f min)\n", speechSeconds, speechSeconds / 60);
    printf("MP3 time / WAV time: %.2f (goal <= 1.3)\n", mp3Time / wavTime);
    return 0;
}

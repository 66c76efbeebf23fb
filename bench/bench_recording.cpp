// Recording a book into each file format. A 2,000-word text is spoken by
// eSpeak NG (its first mode, normal speed) into a wave file, an MP3, an Ogg
// Opus and a FLAC file, the way the window hands it over (chunks of the
// reading loop's size, two ahead of the file). For each format: the time it
// took, its ratio to the wave file's time, the file's size and its size per
// hour of speech.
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

// Speaks `text` into `file`; answers the seconds it took, or -1.
double Record(speech::EspeakEngine &engine, const QString &text, const QString &file, speech::SoundFormat format)
{
    QElapsedTimer t;
    t.start();
    if (!engine.Set(file, format, { QStringLiteral("Bench"), {}, 0 }))
        return -1;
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
        return -1;
    return t.elapsed() / 1000.0;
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
    double wavTime = 0, mp3Time = 0, speechSeconds = 0;
    printf("%d words, best of %d runs, sample rate %d Hz\n", words, runs, rate);
    for (const Row &row : rows) {
        const QString file = dir.filePath(QStringLiteral("book") + speech::FormatExtension(row.Format));
        double best = -1;
        for (int r = 0; r < runs; ++r) {
            const double s = Record(engine, text, file, row.Format);
            if (s < 0) {
                fprintf(stderr, "%s: %s\n", row.Name, qPrintable(engine.ErrorString()));
                return 1;
            }
            best = best < 0 ? s : std::min(best, s);
        }
        const qint64 bytes = QFileInfo(file).size();
        if (row.Format == speech::SoundFormat::Mp3)
            mp3Time = best;
        if (row.Format == speech::SoundFormat::Wav) {
            wavTime = best;
            speechSeconds = (bytes - 44) / 2.0 / rate;
        }
        printf("%-5s %6.2f s  %5.2f x WAV  %9lld bytes  %7.1f MB per hour of speech\n", row.Name, best,
            best / wavTime, static_cast<long long>(bytes), bytes / speechSeconds * 3600 / 1e6);
    }
    printf("speech: %.1f s (%.1f min)\n", speechSeconds, speechSeconds / 60);
    printf("MP3 time / WAV time: %.2f (goal <= 1.3)\n", mp3Time / wavTime);
    return 0;
}

// Recording a book into each file format. A 2,000-word text is spoken by
// eSpeak NG (its first mode, normal speed) into a wave file, an MP3, an Ogg
// Opus, a FLAC and an audiobook (M4B) file, the way the window hands it over (chunks of the
// reading loop's size, two ahead of the file). For each format: the time it
// took, its ratio to the wave file's time, how many times faster than real
// time it recorded, the processor time it used (the encoders run on a thread
// of their own: their time beside the synthesis shortens the wall time only
// where a second core is free), the file's size and its size per hour of
// speech. The formats take turns within each run, so that a change in the
// machine's load falls on all of them alike; each run's times are printed as
// it goes, then the best of each format.
//
// Then what the lossy coding costs: the wave file's samples written into
// each format, decoded by ffmpeg back to the engine's rate and set against
// the wave file: the signal-to-noise ratio
// over the whole speech, and the noise ahead of each sharp onset (a sound
// out of near silence), in dB below the onset (the worst and the median).
//
// Needs no sound server; the quality figures need ffmpeg.
// Usage: bench_recording [--words N] [--runs N]
#include "ChunkFeed.h"
#include "speech/EspeakEngine.h"
#include "speech/SoundFileWriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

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

// A file's samples as ffmpeg decodes them, mono at `rate`.
std::vector<qint16> Decode(const QString &file, int rate)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-f"),
            QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-ar"),
            QString::number(rate), QStringLiteral("-") });
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return {};
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<qint16> s(size_t(raw.size()) / 2);
    memcpy(s.data(), raw.constData(), s.size() * 2);
    return s;
}

struct Quality {
    double Snr = 0; // dB
    double WorstOnset = 0, MedianOnset = 0; // dB of noise below the onset
    int Onsets = 0;
};

// Sets the decoded `back` against the original `wav`, after finding the
// shift between them (a decoder's delay) that lines them up best.
Quality Compare(const std::vector<qint16> &wav, const std::vector<qint16> &back)
{
    Quality q;
    const auto energy = [](const std::vector<qint16> &s, size_t from, size_t n) {
        double e = 0;
        for (size_t i = from; i < from + n && i < s.size(); ++i)
            e += double(s[i]) * s[i];
        return e;
    };
    const auto at = [&back](qint64 i) { return i >= 0 && i < qint64(back.size()) ? double(back[size_t(i)]) : 0.0; };
    int bestShift = 0;
    double bestDot = -1e300;
    const size_t span = std::min<size_t>(wav.size(), 200000);
    for (int shift = -2000; shift <= 2000; ++shift) {
        double dot = 0;
        for (size_t i = 0; i < span; i += 3)
            dot += wav[i] * at(qint64(i) + shift);
        if (dot > bestDot) {
            bestDot = dot;
            bestShift = shift;
        }
    }
    double signal = 0, noise = 0;
    for (size_t i = 0; i < wav.size(); ++i) {
        const double d = wav[i] - at(qint64(i) + bestShift);
        signal += double(wav[i]) * wav[i];
        noise += d * d;
    }
    q.Snr = 10 * std::log10(signal / std::max(noise, 1.0));
    // Onsets: a 576-sample stretch at least 30 dB louder than the one
    // before it, which is near silence in the original.
    constexpr size_t Block = 576;
    std::vector<double> below;
    for (size_t i = Block; i + Block < wav.size(); i += 32) {
        const double before = energy(wav, i - Block, Block), burst = energy(wav, i, Block);
        if (burst < double(Block) * 1000.0 * 1000.0 || before * 1000 > burst)
            continue;
        double noiseBefore = 0;
        for (size_t k = i - Block; k < i; ++k)
            noiseBefore += at(qint64(k) + bestShift) * at(qint64(k) + bestShift);
        below.push_back(10 * std::log10(burst / std::max(noiseBefore, 1.0)));
        i += 4 * Block; // one figure per onset
    }
    if (!below.empty()) {
        std::sort(below.begin(), below.end());
        q.WorstOnset = below.front();
        q.MedianOnset = below[below.size() / 2];
        q.Onsets = int(below.size());
    }
    return q;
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
    speech::SoundTags tags;
    tags.Title = QStringLiteral("Bench");
    if (!engine.Set(file, format, tags))
        return {};
    const bool failed = !SpeakInChunks(engine, text);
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
        { "Opus", speech::SoundFormat::Opus }, { "FLAC", speech::SoundFormat::Flac },
        { "M4B", speech::SoundFormat::M4b } };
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
    const QString wavFile = dir.filePath(QStringLiteral("book.wav"));
    const double speechSeconds = (QFileInfo(wavFile).size() - 44) / 2.0 / rate;
    double slowest = 1e300;
    for (int i = 0; i < formats; ++i) {
        const qint64 bytes = QFileInfo(dir.filePath(QStringLiteral("book") + speech::FormatExtension(rows[i].Format))).size();
        const double realTime = speechSeconds / best[size_t(i)].Wall;
        if (i > 0)
            slowest = std::min(slowest, realTime);
        printf("%-5s %6.2f s  %5.2f x WAV  %6.0f x real time  processor %5.2f s  %9lld bytes  %7.1f MB per hour of speech\n",
            rows[i].Name, best[size_t(i)].Wall, best[size_t(i)].Wall / wavTime, realTime, best[size_t(i)].Processor,
            static_cast<long long>(bytes), bytes / speechSeconds * 3600 / 1e6);
    }
    printf("speech: %.1f s (%.1f min)\n", speechSeconds, speechSeconds / 60);
    printf("MP3 time / WAV time: %.2f (goal <= 1.3)\n", mp3Time / wavTime);
    printf("slowest compressed format: %.0f x real time (goal >= 200)\n", slowest);
    const std::vector<qint16> wav = Decode(wavFile, rate);
    if (wav.empty()) {
        printf("no quality figures: ffmpeg could not decode the wave file\n");
        return 0;
    }
    // The wave file's own samples through each writer, so that the encoder
    // alone makes the difference.
    for (int i = 1; i < formats; ++i) {
        const QString coded = dir.filePath(QStringLiteral("quality") + speech::FormatExtension(rows[i].Format));
        speech::SoundFileWriter w;
        bool ok = w.Open(coded, rows[i].Format, rate);
        for (size_t at = 0; ok && at < wav.size(); at += 882)
            ok = w.Write(wav.data() + at, qint64(std::min<size_t>(882, wav.size() - at)));
        if (!ok || !w.Finish()) {
            fprintf(stderr, "%s: %s\n", rows[i].Name, qPrintable(w.ErrorString()));
            return 1;
        }
        const Quality q = Compare(wav, Decode(coded, rate));
        printf("%-5s SNR %5.1f dB  noise before %d onsets: worst %5.1f dB, median %5.1f dB below\n", rows[i].Name, q.Snr,
            q.Onsets, q.WorstOnset, q.MedianOnset);
    }
    return 0;
}

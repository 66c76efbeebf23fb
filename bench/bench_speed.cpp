// Reading speed and silence. The same 2,000-word text is recorded by eSpeak
// NG (its first mode) into wave files at 175, 450 and 900 words a minute, in
// the chunks the reading loop cuts (185 characters, two ahead of the file),
// as a recording with the window does. For each speed: the length of the
// recording, its ratio to the one at 175, and the share of silence in it (10
// ms windows quieter than -40 dB of full scale) with the ratio of silence to
// speech, set against the one at 175.
//
// Needs no sound server.
// Usage: bench_speed [--words N]
#include "ChunkFeed.h"
#include "speech/EspeakEngine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
QString Book(int words)
{
    static const char *const pool[] = { "the", "harbour", "slept", "under", "a", "grey", "sky,", "and",
        "boats", "rocked", "slowly", "while", "gulls", "called.", "Nobody", "spoke", "of", "the", "storm",
        "that", "came", "later;", "it", "was", "quiet." };
    QString text;
    for (int i = 0; i < words; ++i) {
        text += QLatin1String(pool[(i * 7 + i / 25) % (sizeof pool / sizeof *pool)]);
        text += (i % 40 == 39) ? QStringLiteral("\r\n") : QStringLiteral(" ");
    }
    return text;
}

bool Record(speech::EspeakEngine &engine, const QString &text, const QString &file)
{
    return engine.Set(file) && SpeakInChunks(engine, text) && engine.Flush();
}

// The 16-bit mono samples of a wave file's data chunk.
std::vector<qint16> Samples(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = f.readAll();
    const qsizetype at = all.indexOf("data");
    if (at < 0 || at + 8 > all.size())
        return {};
    std::vector<qint16> s(size_t(all.size() - at - 8) / 2);
    memcpy(s.data(), all.constData() + at + 8, s.size() * 2);
    return s;
}

// The share of 10 ms windows quieter than -40 dB of full scale.
double SilenceShare(const std::vector<qint16> &s, int rate)
{
    const size_t window = size_t(rate / 100);
    size_t quiet = 0, all = 0;
    for (size_t i = 0; i + window <= s.size(); i += window, ++all) {
        double sum = 0;
        for (size_t j = i; j < i + window; ++j)
            sum += double(s[j]) * s[j];
        if (std::sqrt(sum / window) < 327.68)
            ++quiet;
    }
    return all ? double(quiet) / all : 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int words = 2000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (qstrcmp(argv[i], "--words") == 0)
            words = atoi(argv[i + 1]);
    speech::EspeakEngine engine;
    if (!engine.Select(0, speech::EspeakEngine::Destination::File)) {
        fprintf(stderr, "eSpeak NG: %s\n", qPrintable(engine.ErrorString()));
        return 1;
    }
    const QString text = Book(words);
    QTemporaryDir dir;
    const int rate = engine.SampleRate();
    double base = 0, baseRatio = 0;
    printf("%d words, eSpeak NG mode 0, %d Hz\n", words, rate);
    printf("%6s %10s %10s %9s %14s %12s\n", "wpm", "seconds", "of 175", "silence", "silence/sound", "vs 175");
    for (const quint32 speed : { 175u, 450u, 900u }) {
        engine.SpeedSet(speed);
        const QString file = dir.filePath(QStringLiteral("speed%1.wav").arg(speed));
        if (!Record(engine, text, file)) {
            fprintf(stderr, "recording at %u failed: %s\n", speed, qPrintable(engine.ErrorString()));
            return 1;
        }
        const std::vector<qint16> s = Samples(file);
        const double seconds = double(s.size()) / rate;
        const double silence = SilenceShare(s, rate);
        const double ratio = silence / std::max(1e-9, 1 - silence);
        if (speed == 175) {
            base = seconds;
            baseRatio = ratio;
        }
        printf("%6u %10.1f %10.3f %8.1f%% %14.3f %+11.1f%%\n", speed, seconds, seconds / base, silence * 100,
            ratio, (ratio / baseRatio - 1) * 100);
    }
    return 0;
}

// Loading a 100 MB plain text: our memory-mode load against a plain
// QTextStream::readLine into a QStringList, the memory each takes, and the
// low-memory mode's footprint and cost of fetching a line near the end.
// Each measurement runs in a forked child so that one's heap does not hide
// another's growth. Usage: bench_load [size in MB, default 100]
#include "book/BookFiles.h"
#include "book/BookLoader.h"
#include "book/LowMemoryReader.h"
#include "Measure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringConverter>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <cstring>

using bench::InChild;
using bench::Mb;
using bench::StatusKb;

namespace {

// Writes paragraphs with chapter headings, section tags, blank lines and overlong lines mixed in,
// until the file has at least the given size. It can end a little above it, as a paragraph is
// never cut.
void Generate(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    // A fixed seed, so each run of the same size loads the same file.
    QRandomGenerator rng(2024);
    const QByteArray words[] = {"the", "river", "evening", "old", "ferryman", "sat", "on", "steps", "and",
                                "watched", "fog", "rise", "over", "water", "\xF0\xE5\xEA\xE0", "\xE2\xE5\xF7\xE5\xF0",
                                "\xF2\xF3\xEC\xE0\xED", "well-known", "quiet", "\"so he said\"", "it's", "light"};
    QByteArray chunk;
    qint64 written = 0;
    int paragraph = 0;
    // Text is gathered in chunks of up to 200 paragraphs, which keeps the generator's memory small
    // and the writes few. The inner loop checks the size as well, so the last chunk stops soon
    // after reaching it.
    while (written < size) {
        chunk.clear();
        for (int k = 0; k < 200 && written + chunk.size() < size; ++k) {
            // Counted from 1 across chunks: paragraph 60 opens Chapter 1 and paragraph 120 Chapter
            // 2.
            ++paragraph;
            if (paragraph % 60 == 0)
                chunk += "\r\n\r\n\r\n\r\nChapter " + QByteArray::number(paragraph / 60) + "\r\n\r\n";
            if (paragraph % 97 == 0)
                chunk += "<h2>Section " + QByteArray::number(paragraph) + "</h2>\r\n";
            if (paragraph % 500 == 0)
                chunk += QByteArray(3000, 'x') + "\r\n";      // a long line without breaks
            // From 150 to 1049 bytes. The loop below adds whole words until that is reached, so a
            // line may run over by part of a word and its separator.
            const int length = 150 + int(rng.bounded(900));
            QByteArray line = "    ";
            while (line.size() < length)
                line += words[rng.bounded(int(std::size(words)))] + (rng.bounded(9) ? " " : ", ");
            chunk += line + ".\r\n";
            if (paragraph % 3 == 0)
                chunk += "\r\n";
        }
        f.write(chunk);
        written += chunk.size();
    }
}

// What one measurement hands back from its child process. The fields are plain numbers, since a
// pointer into the child's heap would mean nothing to the parent.
struct Figures {
    double Seconds = 0;
    double RssGrowthMb = 0;
    double PeakMb = 0;
    qint64 Lines = 0;
    // Contents entries for the memory mode, bytes of the fetched line for the low-memory mode.
    qint64 Extra = 0;
    double MaxGapMs = 0;
    double FetchMs = 0;        // microseconds
    // Microseconds as well.
    double FetchBackMs = 0;
};

} // namespace

int main(int argc, char **argv)
{
    // Held in 64 bits so that the size in bytes fits: 4096 MB are 4294967296 bytes, too many for
    // an int.
    const qint64 sizeMb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100;
    QTemporaryDir dir;
    const QString path = dir.filePath("book.txt");
    Generate(path, sizeMb * 1024 * 1024);
    // The real size is the base of the memory ratios, because the generator may overshoot the size
    // asked for.
    const double fileMb = QFile(path).size() / (1024.0 * 1024.0);
    std::printf("file: %.1f MB\n", fileMb);

    // Warm the page cache so that both readers see the same disk state.
    book::CountLineFeeds(path);

    // Each call forks a new child, so the second run doesn't find memory already grown by the
    // first.
    auto ours = [&] {
        return InChild([&] {
            Figures f;
            // The child starts with pages inherited from the parent. Subtracting them leaves the
            // growth caused by the load.
            const qint64 before = StatusKb("VmRSS:");
            book::LineStore lines;
            QByteArrayList toc;
            book::BookLoader loader;
            QElapsedTimer gap;
            gap.start();
            loader.SetProgress([&](qint64, qint64) {
                // The first gap counts from just before the load. Work after the last progress
                // call is not included.
                f.MaxGapMs = std::max(f.MaxGapMs, gap.nsecsElapsed() / 1e6);
                gap.restart();
                return true;
            });
            QElapsedTimer t;
            t.start();
            const book::LoadResult r = loader.Load(path, lines, toc);
            f.Seconds = t.nsecsElapsed() / 1e9;
            // Read while lines and toc are still in scope, as their memory is what is being
            // measured. The time was taken one line earlier, so reading the status isn't part of
            // it.
            f.RssGrowthMb = Mb(StatusKb("VmRSS:") - before);
            f.PeakMb = Mb(StatusKb("VmHWM:"));
            f.Lines = r.LastLine;
            f.Extra = toc.size();
            return f;
        });
    };
    auto baseline = [&] {
        return InChild([&] {
            Figures f;
            const qint64 before = StatusKb("VmRSS:");
            QElapsedTimer t;
            t.start();
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            QTextStream in(&file);
            // Latin-1 maps each byte to one character, so the baseline accepts any byte and spends
            // little on decoding.
            in.setEncoding(QStringConverter::Latin1);
            QStringList lines;
            while (!in.atEnd())
                lines << in.readLine();
            f.Seconds = t.nsecsElapsed() / 1e9;
            f.RssGrowthMb = Mb(StatusKb("VmRSS:") - before);
            f.PeakMb = Mb(StatusKb("VmHWM:"));
            f.Lines = lines.size();
            return f;
        });
    };

    // The two readers take turns, so a slow spell of the machine is less likely to fall on just
    // one. The faster run of each then goes into the ratio: 0.6 s against 0.5 s gives 1.20.
    const Figures b1 = baseline();
    const Figures o1 = ours();
    const Figures b2 = baseline();
    const Figures o2 = ours();
    const double oursBest = std::min(o1.Seconds, o2.Seconds);
    const double baseBest = std::min(b1.Seconds, b2.Seconds);
    std::printf("memory mode load (ours):   %.3f s, %.3f s  (%lld lines after wrapping, %lld contents entries)\n",
                o1.Seconds, o2.Seconds, (long long)o1.Lines, (long long)o1.Extra);
    std::printf("baseline QTextStream:      %.3f s, %.3f s  (%lld lines)\n", b1.Seconds, b2.Seconds,
                (long long)b1.Lines);
    std::printf("ratio ours/baseline (best of two): %.2f  (target <= 1.5)\n", oursBest / baseBest);
    std::printf("RSS growth ours: %.1f MB = %.2f x file (target <= 1.5); peak RSS %.1f MB\n", o1.RssGrowthMb,
                o1.RssGrowthMb / fileMb, o1.PeakMb);
    std::printf("RSS growth baseline: %.1f MB = %.2f x file\n", b1.RssGrowthMb, b1.RssGrowthMb / fileMb);
    std::printf("longest gap between progress calls: %.1f ms\n", std::max(o1.MaxGapMs, o2.MaxGapMs));

    const Figures low = InChild([&] {
        Figures f;
        book::LowMemoryReader reader;
        QElapsedTimer t;
        t.start();
        const qint64 count = reader.Open(path);
        f.Seconds = t.nsecsElapsed() / 1e9;
        f.Lines = count;
        t.restart();
        // The first fetch after opening, timed in microseconds: 250000 ns are stored as 250. The
        // book needs more than ten lines for this index to be valid.
        const QByteArray nearEnd = reader.Line(count - 10);
        f.FetchMs = t.nsecsElapsed() / 1e3;
        // Not timed. It leaves the reader near the end, so that the next fetch is a long jump
        // backwards.
        reader.Line(count - 9);
        t.restart();
        reader.Line(count / 2);
        f.FetchBackMs = t.nsecsElapsed() / 1e3;
        f.Extra = nearEnd.size();
        f.PeakMb = Mb(StatusKb("VmHWM:"));
        // The whole resident size of the child with nothing subtracted, unlike in the two loads
        // above, and printed as plain RSS.
        f.RssGrowthMb = Mb(StatusKb("VmRSS:"));
        return f;
    });
    std::printf("low-memory mode: open (count + index) %.3f s, %lld line feeds; fetch line %lld: %.0f us; "
                "jump back to the middle: %.0f us; RSS %.1f MB, peak %.1f MB (target < 64)\n",
                low.Seconds, (long long)low.Lines, (long long)(low.Lines - 10), low.FetchMs, low.FetchBackMs,
                low.RssGrowthMb, low.PeakMb);
    return 0;
}

// Opening a PDF of some 300 pages to its first page (into text, then the
// book's lines in memory, as the window does before it lays out the first
// spread) against `pdftotext` (poppler-utils) extracting the whole text: the
// time of each (by the clock and in processor time), and the peak memory of
// each, set against the text's size. The PDF is typeset here by groff -ms:
// running heads, page numbers, hyphenated justified paragraphs.
// Usage: bench_pdf [pages, default 300]
#include "book/BookLoader.h"
#include "book/PdfReader.h"
#include "Measure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using bench::InChild;
using bench::Mb;
using bench::StatusKb;

namespace {

struct Figures {
    double Seconds = 0;
    double CpuSeconds = 0;
    double PeakGrowthMb = 0;
    qint64 Lines = 0;
};

// groff source of about `pages` pages of prose in chapters.
QByteArray Source(int pages)
{
    QRandomGenerator rng(2026);
    const char *words[] = {"the", "river", "evening", "old", "ferryman", "sat", "on", "steps", "and", "watched",
                           "fog", "rise", "over", "water", "well-known", "quiet", "extraordinarily", "light",
                           "unbelievable", "miller", "counted", "boats", "towards", "harbour"};
    QByteArray ms = ".ds LH The Bench Book\n.ds CF Page \\\\n% of many\n";
    // About eight paragraphs of some 90 words fill a page.
    for (int p = 0; p < pages * 8; ++p) {
        if (p % 80 == 0) {
            const QByteArray chapter = "Chapter " + QByteArray::number(p / 80 + 1);
            ms += ".ds RH " + chapter + "\n.NH\n" + chapter + "\n.pdfbookmark 1 \"" + chapter + "\"\n";
        }
        ms += ".PP\n";
        for (int w = 0; w < 90; ++w)
            ms += QByteArray(words[rng.bounded(int(std::size(words)))]) + (w % 12 == 11 ? ".\n" : " ");
        ms += "end.\n";
    }
    return ms;
}

// Runs a program and answers its time and peak memory (maximum resident set).
Figures RunProgram(const char *program, const QStringList &args)
{
    QList<QByteArray> storage;
    std::vector<char *> argv;
    storage << QByteArray(program);
    for (const QString &a : args)
        storage << QFile::encodeName(a);
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    QElapsedTimer t;
    t.start();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(program, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage use {};
    wait4(pid, &status, 0, &use);
    Figures f;
    f.Seconds = t.nsecsElapsed() / 1e9;
    f.CpuSeconds = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    f.PeakGrowthMb = Mb(use.ru_maxrss);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        qFatal("%s failed", program);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    const int pages = argc > 1 ? QByteArray(argv[1]).toInt() : 300;
    QTemporaryDir dir;
    const QString ms = dir.filePath("book.ms"), pdf = dir.filePath("book.pdf"), txt = dir.filePath("book.txt");
    {
        QFile f(ms);
        if (!f.open(QIODevice::WriteOnly) || f.write(Source(pages)) < 0)
            qFatal("cannot write %s", qPrintable(ms));
    }
    QProcess groff;
    groff.setStandardInputFile(ms);
    groff.setStandardOutputFile(pdf);
    groff.start(QStringLiteral("groff"), {QStringLiteral("-ms"), QStringLiteral("-Tpdf")});
    if (!groff.waitForFinished(600000) || groff.exitCode() != 0)
        qFatal("groff failed (is the groff package installed?)");

    // pdftotext twice (the first warms the page cache), then ours.
    RunProgram("pdftotext", {pdf, txt});
    const Figures reference = RunProgram("pdftotext", {pdf, txt});
    const qint64 textBytes = QFile(txt).size();
    const Figures ours = InChild([&] {
        Figures f;
        const qint64 before = StatusKb("VmRSS:");
        const double cpu = bench::CpuSeconds();
        QElapsedTimer t;
        t.start();
        const QString work = dir.filePath("work.txt");
        const book::PdfText text = book::PdfReader::ConvertFile(pdf, work);
        book::LineStore lines;
        QByteArrayList toc;
        book::BookLoader loader;
        loader.SetSourceEntries(text.Entries);
        loader.SetUtf8Mode(book::BookLoader::Utf8Mode::On);
        const book::LoadResult r = loader.Load(work, lines, toc, text.LineFeeds);
        f.Seconds = t.nsecsElapsed() / 1e9;
        f.CpuSeconds = bench::CpuSeconds() - cpu;
        f.PeakGrowthMb = Mb(StatusKb("VmHWM:") - before);
        f.Lines = r.LastLine;
        return f;
    });

    std::printf("PDF: %d pages asked, %.2f MB file, %.2f MB of text (pdftotext)\n", pages,
                QFile(pdf).size() / 1048576.0, textBytes / 1048576.0);
    std::printf("pdftotext, whole text:  %.3f s (cpu %.3f s), peak memory %.1f MB\n", reference.Seconds,
                reference.CpuSeconds, reference.PeakGrowthMb);
    std::printf("reader, to first page:  %.3f s (cpu %.3f s), memory growth %.1f MB, %lld lines\n", ours.Seconds,
                ours.CpuSeconds, ours.PeakGrowthMb, static_cast<long long>(ours.Lines));
    std::printf("time ratio: %.2f by the clock, %.2f in processor time (aim: at most 1.5)\n",
                ours.Seconds / reference.Seconds, ours.CpuSeconds / reference.CpuSeconds);
    const double bound = 3 * textBytes / 1048576.0 + reference.PeakGrowthMb;
    std::printf("memory: %.1f MB against 3 x text + pdftotext's peak = %.1f MB (ratio %.2f)\n", ours.PeakGrowthMb,
                bound, ours.PeakGrowthMb / bound);
    return 0;
}

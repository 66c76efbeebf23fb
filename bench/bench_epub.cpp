// Opening a book of some 50 MB of text as an EPUB against the same text as a
// plain TXT file: the time from the file to the book's lines in memory (by the
// clock and in processor time, steadier on a busy machine), and
// the peak memory each open takes (in a forked child each, so one's heap
// does not hide the other's). The EPUB is written here with libzip: chapters
// of XHTML, a navigation document, a package and a container.
// Usage: bench_epub [size in MB, default 50]
#include "book/ArchiveBook.h"
#include "book/BookFiles.h"
#include "book/BookLoader.h"
#include "Measure.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <zip.h>

#include <cstdio>

using bench::InChild;
using bench::Mb;
using bench::StatusKb;

namespace {

// InChild sends this struct through a pipe as raw bytes, so it must stay trivially copyable: a
// QString or container member would fail its static_assert.
struct Figures {
    // Covers the whole open, so FirstStepSeconds is a part of it and the two must not be added.
    double Seconds = 0;
    double PeakGrowthMb = 0;
    qint64 Lines = 0;
    qint64 Entries = 0;
    double FirstStepSeconds = 0; // TXT: counting line feeds; EPUB: conversion
    // Summed over the threads of the process, so it can exceed Seconds if the work runs in
    // parallel.
    double CpuSeconds = 0;
};

// Failures end the program through qFatal, so callers check nothing. With `stored` the entry is
// kept uncompressed.
void AddEntry(zip_t *z, const char *name, const QByteArray &data, bool stored = false)
{
    // libzip keeps the buffer until the archive is closed: hand it a copy it frees.
    void *copy = malloc(size_t(data.size()));
    memcpy(copy, data.constData(), size_t(data.size()));
    // The last argument gives the copy to libzip, which releases it with free(); that is why it
    // comes from malloc and not from new.
    zip_source_t *s = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
    const zip_int64_t i = zip_file_add(z, name, s, ZIP_FL_OVERWRITE);
    if (i < 0)
        qFatal("zip_file_add %s", name);
    if (stored)
        zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_STORE, 0);
}

// The same chapters as a TXT file and as an EPUB.
void Generate(const QString &txtPath, const QString &epubPath, qint64 size)
{
    QFile txt(txtPath);
    if (!txt.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(txtPath));
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(epubPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        qFatal("zip_open");
    // The EPUB container format wants this entry first in the archive and uncompressed, so it must
    // stay ahead of the other AddEntry calls.
    AddEntry(z, "mimetype", "application/epub+zip", true);
    AddEntry(z, "META-INF/container.xml",
             "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
             "<rootfiles><rootfile full-path=\"OPS/package.opf\" media-type=\"application/oebps-package+xml\"/>"
             "</rootfiles></container>");
    // A fixed seed makes the text repeatable, so figures from separate runs can be compared.
    QRandomGenerator rng(2026);
    // Some words are multi-byte UTF-8, and the sizes below count bytes, not characters. None holds
    // < or &, so they go into the XHTML unescaped.
    const QByteArray words[] = {"the", "river", "evening", "old", "ferryman", "sat", "on", "steps", "and", "watched",
                                "fog", "rise", "over", "water", "\xD1\x80\xD0\xB5\xD0\xBA\xD0\xB0", "well-known",
                                "quiet", "\xE2\x80\x9Cso he said\xE2\x80\x9D", "it\xE2\x80\x99s", "light"};
    QByteArray manifest, spine, nav;
    qint64 written = 0;
    int chapter = 0;
    // `size` bounds the TXT bytes alone; the XHTML markup comes on top. The check precedes each
    // paragraph, so the text may overshoot by a little. Paragraphs average about 500 bytes, so a
    // full chapter is some 750 kB and 50 MB makes roughly 70 chapters.
    while (written < size) {
        ++chapter;
        const QByteArray title = "Chapter " + QByteArray::number(chapter);
        QByteArray xhtml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">"
                           "<head><title>" + title + "</title></head><body>\n<h1 id=\"c\">" + title + "</h1>\n";
        QByteArray text = "<h1>" + title + "</h1>\r\n";
        for (int p = 0; p < 1500 && written + text.size() < size; ++p) {
            QByteArray para;
            const int length = 150 + int(rng.bounded(700));
            // Stops at the first word that reaches `length` (150 to 849), so a paragraph runs
            // slightly over it. About one word in nine is followed by a comma.
            while (para.size() < length)
                para += words[rng.bounded(int(std::size(words)))] + (rng.bounded(9) ? " " : ", ");
            para += '.';
            xhtml += "<p>" + para + "</p>\n";
            text += "    " + para + "\r\n";
        }
        xhtml += "</body></html>\n";
        txt.write(text);
        written += text.size();
        const QByteArray name = "c" + QByteArray::number(chapter) + ".xhtml";
        // The entry name carries the OPS/ folder, while the links in the manifest and navigation
        // leave it out: they are relative to the package, which lies in the same folder.
        AddEntry(z, ("OPS/" + name).constData(), xhtml);
        manifest += "<item id=\"c" + QByteArray::number(chapter) + "\" href=\"" + name
            + "\" media-type=\"application/xhtml+xml\"/>";
        spine += "<itemref idref=\"c" + QByteArray::number(chapter) + "\"/>";
        // The #c fragment points at the id of the chapter's h1, so the two must change together.
        nav += "<li><a href=\"" + name + "#c\">" + title + "</a></li>";
    }
    // The navigation and the package come after the loop because they list every chapter it made.
    AddEntry(z, "OPS/nav.xhtml",
             "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
             "<body><nav epub:type=\"toc\"><ol>" + nav + "</ol></nav></body></html>");
    AddEntry(z, "OPS/package.opf",
             "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
             "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Bench</dc:title></metadata><manifest>"
             "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>" + manifest
             + "</manifest><spine>" + spine + "</spine></package>");
    // libzip compresses and writes the entries only here, so all chapter copies stay in memory
    // until this call, and write errors show up here.
    if (zip_close(z) != 0)
        qFatal("zip_close");
}

} // namespace

int main(int argc, char **argv)
{
    const qint64 sizeMb = argc > 1 ? QByteArray(argv[1]).toLongLong() : 50;
    QTemporaryDir dir;
    const QString txt = dir.filePath("book.txt"), epub = dir.filePath("book.epub");
    Generate(txt, epub, sizeMb * 1024 * 1024);
    std::printf("text: %.1f MB as TXT, EPUB file %.1f MB\n", QFile(txt).size() / 1048576.0,
                QFile(epub).size() / 1048576.0);
    book::CountLineFeeds(txt); // warm the page cache for both

    // What the window does for each: TXT counts the line feeds and reads;
    // EPUB converts into the working file and reads that.
    auto openTxt = [&] {
        // The child has its own copy of the parent's memory, so the captured paths remain valid,
        // but nothing it changes comes back except the returned Figures.
        return InChild([&] {
            Figures f;
            const qint64 before = StatusKb("VmRSS:");
            const double cpu = bench::CpuSeconds();
            QElapsedTimer t;
            t.start();
            const qint64 q = book::CountLineFeeds(txt);
            f.FirstStepSeconds = t.nsecsElapsed() / 1e9;
            book::LineStore lines;
            QByteArrayList toc;
            book::BookLoader loader;
            const book::LoadResult r = loader.Load(txt, lines, toc, q);
            // Taken while the lines and contents are still alive, so freeing them is not timed.
            f.Seconds = t.nsecsElapsed() / 1e9;
            f.CpuSeconds = bench::CpuSeconds() - cpu;
            // VmHWM is a high-water mark, so buffers already freed during the load still count. A
            // start of 30000 kB and a peak of 112000 kB give 82000 / 1024 = 80.1 MB.
            f.PeakGrowthMb = Mb(StatusKb("VmHWM:") - before);
            f.Lines = r.LastLine;
            f.Entries = toc.size();
            return f;
        });
    };
    auto openEpub = [&] {
        return InChild([&] {
            Figures f;
            const qint64 before = StatusKb("VmRSS:");
            const double cpu = bench::CpuSeconds();
            QElapsedTimer t;
            t.start();
            const QString work = dir.filePath("work"), scratch = dir.filePath("scratch");
            const book::ArchiveBookText book = book::ArchiveBook::Open(epub, work, scratch);
            f.FirstStepSeconds = t.nsecsElapsed() / 1e9;
            book::LineStore lines;
            QByteArrayList toc;
            book::BookLoader loader;
            // The entries found by the conversion and the UTF-8 mode must be set before Load runs.
            loader.SetSourceEntries(book.Epub.Entries);
            loader.SetUtf8Mode(book::BookLoader::Utf8Mode::On);
            // The conversion already knows the line-feed count, so no separate counting pass is
            // timed here, unlike for TXT.
            const book::LoadResult r = loader.Load(work, lines, toc, book.Epub.LineFeeds);
            f.Seconds = t.nsecsElapsed() / 1e9;
            f.CpuSeconds = bench::CpuSeconds() - cpu;
            f.PeakGrowthMb = Mb(StatusKb("VmHWM:") - before);
            f.Lines = r.LastLine;
            f.Entries = toc.size();
            // Removed after the figures are taken, so the next run starts without it. InChild
            // leaves through _exit, so the child never runs the destructor of `dir`; the parent
            // deletes the folder.
            QFile::remove(work);
            return f;
        });
    };
    // Run one after another and alternating, so a slow drift of the machine touches both formats.
    const Figures t1 = openTxt(), e1 = openEpub(), t2 = openTxt(), e2 = openEpub();
    // The faster run is the one less disturbed by other load. With TXT at 0.50 and 0.40 s and EPUB
    // at 0.66 and 0.60 s, the ratio is 0.60 / 0.40 = 1.50.
    const double tBest = std::min(t1.Seconds, t2.Seconds), eBest = std::min(e1.Seconds, e2.Seconds);
    std::printf("TXT open:  %.3f s, %.3f s  (%lld lines, %lld contents entries), peak memory growth %.1f MB\n",
                t1.Seconds, t2.Seconds, (long long)t1.Lines, (long long)t1.Entries, t1.PeakGrowthMb);
    std::printf("EPUB open: %.3f s, %.3f s  (%lld lines, %lld contents entries), peak memory growth %.1f MB\n",
                e1.Seconds, e2.Seconds, (long long)e1.Lines, (long long)e1.Entries, e1.PeakGrowthMb);
    std::printf("first step (TXT: line-feed count, EPUB: conversion): %.3f s / %.3f s\n", t1.FirstStepSeconds,
                e1.FirstStepSeconds);
    std::printf("time ratio EPUB/TXT (best of two): %.2f  (target <= 1.5)\n", eBest / tBest);
    std::printf("processor time: TXT %.3f s, %.3f s; EPUB %.3f s, %.3f s; ratio (best of two) %.2f\n", t1.CpuSeconds,
                t2.CpuSeconds, e1.CpuSeconds, e2.CpuSeconds,
                std::min(e1.CpuSeconds, e2.CpuSeconds) / std::min(t1.CpuSeconds, t2.CpuSeconds));
    // The memory ratios use the first run of each format only, and both divide by the TXT size,
    // not by that of the compressed EPUB.
    const double textMb = QFile(txt).size() / 1048576.0;
    std::printf("peak memory growth: EPUB %.2f x text, TXT %.2f x text (the TXT load's bound: 1.5 x); "
                "EPUB/TXT %.2f\n",
                e1.PeakGrowthMb / textMb, t1.PeakGrowthMb / textMb, e1.PeakGrowthMb / t1.PeakGrowthMb);
    // The targets are only printed; missing them does not change the exit status.
    return 0;
}

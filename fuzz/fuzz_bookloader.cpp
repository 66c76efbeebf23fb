// The book's line rule, the long-line wrap rule and contents gathering, on a
// real file: the loader must give the same lines whatever block size the
// reader uses, split pieces must put their line back together, and every
// contents entry must name a line that exists.
#include "FuzzCheck.h"
#include "book/BookError.h"
#include "book/BookLoader.h"
#include "book/ContentsGatherer.h"
#include "book/LineReader.h"
#include "book/LineWrap.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// A plain buffer: it must outlive the exit handler that removes the file.
char BookPath[4096];

QString BookFile()
{
    if (!BookPath[0]) {
        // A memory file system: rewriting a file of a disk file system on
        // every input waits for the disk (ext4 flushes truncated files).
        // mkstemp: a fresh name of our own, never another user's file or link.
        const char *base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::getenv("TMPDIR");
        std::snprintf(BookPath, sizeof BookPath, "%s/fuzz_bookloader.XXXXXX", base && *base ? base : "/tmp");
        const int fd = ::mkstemp(BookPath);
        FUZZ_CHECK(fd >= 0);
        ::close(fd);
    }
    return QString::fromLocal8Bit(BookPath);
}

void WriteBook(const uint8_t *data, size_t size)
{
    const QByteArray name = BookFile().toLocal8Bit();
    const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    FUZZ_CHECK(fd >= 0);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        FUZZ_CHECK(n > 0);
        done += size_t(n);
    }
    ::close(fd);
}

std::vector<QByteArray> ReadLines(qsizetype blockSize)
{
    std::vector<QByteArray> lines;
    book::LineReader reader(blockSize);
    reader.Open(BookFile());
    QByteArrayView line;
    while (reader.Next(line)) {
        FUZZ_CHECK(!line.contains('\r'));
        lines.push_back(line.toByteArray());
        FUZZ_CHECK(reader.LineNumber() == qint64(lines.size()));
    }
    FUZZ_CHECK(reader.BytesRead() <= reader.FileSize());
    return lines;
}

void CheckCuts(QByteArrayView line, bool utf8)
{
    const std::vector<qsizetype> cuts = book::WrapCuts(line, utf8);
    qsizetype last = 0;
    for (qsizetype cut : cuts) {
        FUZZ_CHECK(cut > last && cut < line.size());
        last = cut;
    }
    FUZZ_CHECK(book::CharCount(line, utf8) <= line.size());
    // Our own text's marks take no columns: the cuts still fall inside the
    // line, in order.
    last = 0;
    for (qsizetype cut : book::WrapCutsWithoutMarks(line, utf8)) {
        FUZZ_CHECK(cut > last && cut < line.size());
        last = cut;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    BookFile();
    std::atexit([] { ::unlink(BookPath); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    WriteBook(data, size);

    // Blocks of a few bytes make every line cross block edges.
    const std::vector<QByteArray> whole = ReadLines(1 << 16);
    // (every read is a system call, so long inputs get somewhat larger ones).
    const std::vector<QByteArray> small = ReadLines(4 + qsizetype(size % 13) + qsizetype(size / 256));
    FUZZ_CHECK(whole == small);

    QByteArrayList toc;
    book::ContentsGatherer gatherer(toc);
    gatherer.Reset();
    qint64 n = 0;
    for (const QByteArray &line : whole) {
        QByteArray stripped;
        ++n;
        gatherer.Feed(n, line, &stripped);
        CheckCuts(line, false);
        CheckCuts(line, true);
    }

    book::LineStore store;
    QByteArrayList loaderToc;
    book::BookLoader loader;
    const book::LoadResult r = loader.Load(BookFile(), store, loaderToc, qint64(size % 7));
    FUZZ_CHECK(!r.Aborted);
    FUZZ_CHECK(store.Count() == qsizetype(r.LastLine) + 1);
    FUZZ_CHECK(store.View(0) == book::PlaceholderLine);
    QByteArray joined, expected;
    for (qsizetype i = 1; i < store.Count(); ++i)
        joined += store.View(i);
    for (const QByteArray &line : whole)
        expected += line;
    FUZZ_CHECK(joined == expected);
    for (const QByteArray &entry : loaderToc) {
        const qsizetype bar = entry.indexOf('|');
        FUZZ_CHECK(bar > 0);
        bool ok = false;
        const qint64 lineNo = entry.left(bar).toLongLong(&ok);
        FUZZ_CHECK(ok && lineNo >= 1 && lineNo <= r.LastLine);
    }
    return 0;
}

// EPUB reading on any bytes: the archive through libzip's buffer source, then
// the container, package and navigation documents and the XHTML step; and
// the XHTML step on the bytes themselves. Anything may be refused with a
// message, nothing may crash, hang or run past its caps.
#include "FuzzCheck.h"
#include "book/EpubReader.h"
#include "book/XhtmlText.h"

#include <QBuffer>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The XHTML step alone: bounded output, no line breaks inside a line and
    // no line that could end the text.
    qint64 out = 0;
    book::XhtmlText text([&](QByteArrayView line) {
        FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'));
        FUZZ_CHECK(line.isEmpty() || line.front() != '\x1A');
        out += line.size() + 2;
    });
    text.Feed(bytes);
    text.Finish();
    FUZZ_CHECK(out <= 16 * qint64(size) + 64);

    // The whole EPUB, from memory, with small caps so a bomb stays quick.
    book::ArchiveLimits limits;
    limits.MaxTotalBytes = 8 << 20;
    limits.MaxXmlBytes = 1 << 20;
    limits.RatioFloorBytes = 1 << 20;
    try {
        book::ZipArchive zip(bytes, QStringLiteral("fuzz.epub"), limits);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        const book::EpubText book = book::EpubReader::Convert(zip, sink);
        FUZZ_CHECK(book.LineFeeds == sink.data().count("\r\n"));
        qint64 previous = 0;
        for (const book::TextEntry &e : book.Entries) {
            FUZZ_CHECK(e.Line >= 1 && e.Line <= book.LineFeeds && e.Line >= previous);
            previous = e.Line;
        }
        FUZZ_CHECK(zip.Budget().TotalBytes <= limits.MaxTotalBytes);
    } catch (const book::BookError &) {
    }
    return 0;
}

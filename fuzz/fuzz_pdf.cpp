// PDF reading on any bytes: the file through Poppler into our text, with
// small caps; and the reflow on pages of lines made from the bytes (boxes
// anywhere, any size, overlapping), which is where our own logic lives.
// Anything may be refused with a message; nothing may crash, hang, lose the
// line structure or grow the text.
#include "FuzzCheck.h"
#include "book/PdfReader.h"

#include <QBuffer>

#include <cstdint>

namespace {
const char *const Words[] = {"trou-", "ble", "well-", "known", "Page 3 of 40", "xiv", "- 2 -", "Chapter",
                             "\xC2\xAD", "the", "\xD0\xB6-", "A", "1.", "", " ", "\x01\x1A", "mill"};

std::vector<book::PdfPage> PagesOf(const QByteArray &bytes)
{
    std::vector<book::PdfPage> pages;
    qsizetype i = 0;
    auto next = [&]() -> uint8_t { return i < bytes.size() ? uint8_t(bytes.at(i++)) : 0; };
    while (i < bytes.size() && pages.size() < 64) {
        book::PdfPage page;
        page.Size = QSizeF(100 + next() * 4, 100 + next() * 4);
        const int lines = next() % 48;
        for (int l = 0; l < lines && i < bytes.size(); ++l) {
            book::PdfLine line;
            line.Box = QRectF(next() * 3 - 20, next() * 4 - 20, next() * 3, next() / 8.0);
            const int words = 1 + next() % 6;
            for (int w = 0; w < words; ++w) {
                if (w > 0)
                    line.Text += ' ';
                line.Text += Words[next() % std::size(Words)];
            }
            line.FirstWordWidth = next();
            page.Lines.push_back(std::move(line));
        }
        pages.push_back(std::move(page));
    }
    return pages;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The reflow alone.
    std::vector<book::PdfPage> pages = PagesOf(bytes);
    qint64 in = 0;
    size_t lines = 0;
    for (const book::PdfPage &p : pages) {
        lines += p.Lines.size();
        for (const book::PdfLine &l : p.Lines)
            in += l.Text.size() + 1;
    }
    size_t paragraphs = 0;
    qint64 out = 0;
    int lastPage = 0;
    book::PdfReader::Reflow(pages, [&](book::PdfParagraph &&p) {
        ++paragraphs;
        FUZZ_CHECK(!p.Text.contains('\r') && !p.Text.contains('\n') && !p.Text.contains('\x1A'));
        FUZZ_CHECK(p.Page >= lastPage && p.Page < int(pages.size()));
        lastPage = p.Page;
        out += p.Text.size();
    });
    FUZZ_CHECK(paragraphs <= lines);
    FUZZ_CHECK(out <= in);

    // The whole PDF, from memory.
    book::PdfOptions options;
    options.MaxPages = 50;
    options.MaxTextBytes = 1 << 20;
    try {
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        const book::PdfText text = book::PdfReader::ConvertData(bytes, sink, options);
        FUZZ_CHECK(text.LineFeeds == sink.data().count("\r\n"));
        FUZZ_CHECK(text.LineFeeds >= 1);
        qint64 previous = 0;
        for (const book::TextEntry &e : text.Entries) {
            FUZZ_CHECK(e.Line >= 1 && e.Line <= text.LineFeeds && e.Line >= previous);
            previous = e.Line;
        }
    } catch (const book::BookError &) {
    }
    return 0;
}

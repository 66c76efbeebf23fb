#pragma once
// PDF books become the book's text source, as EPUBs do: the words of every
// page (Poppler) are gathered into lines, the lines into paragraphs, and each
// paragraph is written as one line (UTF-8, four blanks before it, CR LF
// after). What a reader should not hear goes:
//  - running heads and page numbers: text that stands at the same place at
//    the top or bottom of most pages and repeats there (a title, a chapter's
//    name, "-2-", "xiv", "Page 3 of 40");
//  - the break at every line and every page: a line ends its paragraph only
//    when the next line's first word would have fit after it, after a
//    larger gap, or before an indented line; a paragraph runs on across
//    pages and columns;
//  - hyphens of words cut at a line end ("trou-" "ble": "trouble"), while a
//    real hyphen stays ("well-" "known": "well-known"); the book's own words
//    tell the two apart.
// Two-column pages are read column by column; a line across both columns
// (a title) ends the columns above it.
//
// Contents come from the outline (bookmarks), each entry at the paragraph
// where its target on its page starts. A PDF without an outline gives none,
// and the loader gathers them as for any book.
//
// A damaged file, a wrong or missing password, pages without text and text
// beyond the limit end in a PdfError before the working file is kept.
#include "book/BookError.h"
#include "book/EpubReader.h"

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QIODevice;

namespace Poppler {
class Document;
}

namespace book {

class PdfError : public BookError {
public:
    enum class Kind { Damaged, NeedsPassword, WrongPassword, NoText, TooMuchText, Cancelled };
    PdfError(Kind kind, const core::Message &reason)
        : BookError(reason)
        , What(kind)
    {
    }
    Kind What;
};

// One line of a page as it is printed: its words joined by blanks (UTF-8)
// and its box in points from the page's top left corner.
struct PdfLine {
    QRectF Box;
    QByteArray Text;
    double FirstWordWidth = 0; // how much room the line's first word needs
};

struct PdfPage {
    QSizeF Size;
    std::vector<PdfLine> Lines;
};

// A paragraph as it comes out, with where its first line stands.
struct PdfParagraph {
    QByteArray Text;
    int Page = 0;    // counted from 0
    double Top = 0;
};

struct PdfOptions {
    QByteArray Password;
    // Text of the book (UTF-8) beyond which the open stops: the lines of all
    // pages are held until the heads are known, some twice the text's size.
    qint64 MaxTextBytes = qint64(256) << 20;
    // Pages beyond which the open stops; a PDF may claim any number.
    int MaxPages = 100000;
    // Called before every page (pages done, pages in all), and with -1, -1
    // while a page is read; returning false stops the open (PdfError
    // Cancelled).
    std::function<bool(int done, int pages)> Progress;
};

struct PdfText {
    QString Title;              // the document's title; empty without one
    QList<TextEntry> Entries;   // from the outline, in order of their lines
    qint64 LineFeeds = 0;       // lines written
};

class PdfReader {
public:
    // Does the file begin as a PDF does ("%PDF-")?
    static bool IsPdf(const QString &path);
    // Is the name one of a PDF (.pdf)?
    static bool IsPdfName(const QString &path);

    // Writes the book's text to `out`. Throws PdfError (see above), BookError
    // when `out` cannot be written.
    static PdfText Convert(const QString &path, QIODevice &out, const PdfOptions &options = {});
    static PdfText ConvertData(const QByteArray &data, QIODevice &out, const PdfOptions &options = {});
    // Writes the book's text into a fresh working file at `outPath`; nothing
    // is left there when it throws.
    static PdfText ConvertFile(const QString &path, const QString &outPath, const PdfOptions &options = {});
    // The document's title; empty when it has none or cannot be read.
    static QString ReadTitle(const QString &path);

    // The reflow of whole pages into paragraphs, given to `out` in reading
    // order. Pages are emptied as they are done.
    static void Reflow(std::vector<PdfPage> &pages, const std::function<void(PdfParagraph &&)> &out);

    // Is the line's text a page number ("12", "- 12 -", "xiv", "Page 3 of 40")?
    static bool IsPageNumber(QByteArrayView text);

private:
    static PdfText ConvertDocument(Poppler::Document *doc, const QString &display, QIODevice &out,
                                   const PdfOptions &options);
};

} // namespace book

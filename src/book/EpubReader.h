#pragma once
// EPUB 2 and 3 books become the book's text source: the container names the
// package document, its spine gives the reading order, and every content
// document goes through XhtmlText into lines (UTF-8, each ending in CR LF),
// documents separated by one empty line. Items of the spine marked
// non-linear come after all the others, at the end of the book, where
// readers look for such material.
//
// Chapter titles come from the book's own navigation (the EPUB 3 navigation
// document, else the EPUB 2 NCX) as contents entries, each at the line where
// its target starts. A book without usable navigation gives no entries; the
// loader then gathers them from the headings, as for any book.
//
// Damaged archives, missing or broken container or package documents, a
// spine naming missing files and protected (DRM) content end in an
// ArchiveError with a message for the reader, before a single line is
// written. Archive bombs are stopped by the archive's budget.
#include "book/BookMetadata.h"
#include "book/ZipArchive.h"

#include <QByteArray>
#include <QList>
#include <QString>

class QIODevice;

namespace book {

// A contents entry of a converted book: the text source's line number
// (counted from 1) and the entry's text.
struct TextEntry {
    qint64 Line = 0;
    QByteArray Text;
    bool operator==(const TextEntry &) const = default;
};

struct EpubText {
    QString Title;              // dc:title, white space collapsed
    QString Language; // the first dc:language, normalised (TextMarks::NormalTag); text in
                      // another language is marked in the lines (XhtmlText)
    QList<TextEntry> Entries;   // in order of their lines
    qint64 LineFeeds = 0;       // lines written
};

class EpubReader {
public:
    // Writes the book's text to `out`. Throws ArchiveError (see above) and
    // BookError when `out` cannot be written.
    static EpubText Convert(ZipArchive &zip, QIODevice &out);
    // The package's dc:title; empty when the file is no readable EPUB.
    static QString ReadTitle(const QString &path);
    // Title, author and cover picture, from the file or from an archive
    // already open; empty fields when it is no readable EPUB or does not say.
    static BookMetadata ReadMetadata(const QString &path);
    static BookMetadata ReadMetadata(ZipArchive &zip);
    // Does the archive hold an EPUB container?
    static bool IsEpub(const ZipArchive &zip);
};

} // namespace book

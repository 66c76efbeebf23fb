#pragma once
// The book's text source in low-memory mode: no line is kept in memory; a
// line is read from the file when the page layout asks for it. A sparse
// index built while the line feeds are counted makes a jump cost one seek
// and at most LineIndex::Step() - 1 skipped lines instead of a rewind and a
// skip of every line before it; the lines delivered are the same.
#include "book/BookFiles.h"
#include "book/LineIndex.h"
#include "book/LineReader.h"

#include <QByteArray>
#include <QString>

namespace book {

class LowMemoryReader {
public:
    explicit LowMemoryReader(qsizetype blockSize = 64 * 1024);

    // Counts the line feeds of `path` (as CountLineFeeds, `progress` after
    // every block), builds the index and opens the file at line 1. Returns
    // the count, which is the book's LastLine in this mode, or -1 when
    // `progress` asked to stop (the reader is then closed). Throws BookError
    // when the file cannot be opened or read, or holds more than INT_MAX
    // line feeds.
    qint64 Open(const QString &path, const ByteProgress &progress = {});
    void Close();
    bool IsOpen() const { return Reader.IsOpen(); }
    QString Path() const { return FilePath; }
    qint64 LineFeeds() const { return Count; }

    // Line n of the text source (numbered from 1) by the line rule of
    // LineReader, undecoded; the empty string past the end of the text (also
    // after a 0x1A that ends it) and for n < 1. No test against LineFeeds():
    // a last line without a line feed is delivered too. Asking for the line
    // after the one delivered last reads on without seeking. Throws
    // BookError on a read error.
    QByteArray Line(qint64 n);

    // Number of the line delivered last (0 after Open; past the end of the
    // text it stays at the last line there was).
    qint64 FileLine() const { return Reader.LineNumber(); }

    const LineIndex &Index() const { return Lines; }

private:
    LineReader Reader;
    LineIndex Lines;
    QString FilePath;
    qint64 Count = 0;
};

} // namespace book

#pragma once
// Gathering of contents entries while a book is read: headings, and the
// first text after enough runs of empty lines.
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

namespace book {

class ContentsGatherer {
public:
    // Entries are appended to `entries`, in the form "57|Chapter 3".
    explicit ContentsGatherer(QByteArrayList &entries);

    // Starts a new book: EmptyRunCount 0, no empty line or entry seen yet.
    void Reset();

    // Line `n` of the book (numbered after earlier lines were split) is read.
    // An empty line that follows the previous empty line adds to
    // EmptyRunCount. A non-empty line becomes an entry when IsHeadingLine()
    // holds, or when EmptyRunCount >= 3 and it lies more than three lines
    // after the previous entry; then EmptyRunCount restarts at 0, the entry
    // "n|text" is added (text = StripMarkup(line) without CR LF pairs), the
    // stripped text (CR LF kept) goes to `stripped` and true is returned.
    bool Feed(qint64 n, QByteArrayView line, QByteArray *stripped = nullptr);

    // Runs of empty lines seen since the last entry (never reset by text).
    qint64 EmptyRunCount = 0;
    qint64 LastEmptyLine = -1;
    qint64 LastEntryLine = -10;

private:
    QByteArrayList &Entries;
};

} // namespace book

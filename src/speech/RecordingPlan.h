#pragma once
// How a book is cut into one recording per contents entry, and what each
// file is called and says about itself.
#include "speech/SoundFileWriter.h"

#include <QList>
#include <QString>

namespace speech {

struct ContentsEntry {
    int Line = 0; // the book line the entry starts at (1 = the first line)
    QString Title;
};

struct BookTrack {
    int FirstLine = 1; // lines FirstLine .. EndLine - 1 of the book
    int EndLine = 1;
    int Number = 1; // track number, from 1
    QString ChapterTitle; // empty for a book recorded whole
    QString FileName; // full path
    SoundTags Tags;
};

// One track per entry (in line order; entries outside 1..lastLine and
// repeated lines are dropped); the text before the first entry belongs to
// the first track. A book without entries is one track. Files are named
// "NN - Title.ext" in `folder`, NN the track number with at least two digits,
// the title made safe for a file name.
QList<BookTrack> PlanBookTracks(const QList<ContentsEntry> &entries, int lastLine, const QString &bookTitle,
    const QString &folder, SoundFormat format);

// A title as part of a file name: no path separators or control characters,
// blanks folded, at most 80 characters; "Track" when nothing is left.
QString SafeFileTitle(const QString &title);

} // namespace speech

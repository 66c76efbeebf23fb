/*
 * Keeps just enough state between successive lines, the count of adjacent empty ones and the last
 * entry's number, to decide from one line at a time whether it opens a chapter.
 */
#include "book/ContentsGatherer.h"

#include "book/CodePages.h"
#include "book/Markup.h"

namespace book {

ContentsGatherer::ContentsGatherer(QByteArrayList &entries) : Entries(entries) {}

void ContentsGatherer::Reset()
{
    EmptyRunCount = 0;
    LastEmptyLine = -1;
    LastEntryLine = -10;
}

bool ContentsGatherer::Feed(qint64 n, QByteArrayView line, QByteArray *stripped)
{
    if (line.isEmpty()) {
        // Four empty lines in a row, 10 to 13, give 3, since the first has no empty neighbour
        // before it.
        if (n - 1 == LastEmptyLine)
            ++EmptyRunCount;
        LastEmptyLine = n;
        return false;
    }
    if (!IsHeadingLine(line) && !(EmptyRunCount >= 3 && n - LastEntryLine > 3))
        return false;
    EmptyRunCount = 0;
    LastEntryLine = n;
    QByteArray text = line.toByteArray();
    StripMarkup(text);
    Entries.append(QByteArray::number(n) + '|' + ReplaceAll(text, "\r\n", ""));
    if (stripped)
        *stripped = std::move(text);
    return true;
}

} // namespace book

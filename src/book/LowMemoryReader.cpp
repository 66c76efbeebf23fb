/*
 * Serves single lines on demand by pairing a line reader with a checkpoint index. Open counts and
 * indexes the whole file before it opens the reader, so a stopped or oversized count leaves it
 * closed; Line then chooses between reading on and seeking.
 */
#include "book/LowMemoryReader.h"

#include "book/BookError.h"

#include <climits>

namespace book {

LowMemoryReader::LowMemoryReader(qsizetype blockSize) : Reader(blockSize) {}

qint64 LowMemoryReader::Open(const QString &path, const ByteProgress &progress)
{
    Close();
    const qint64 count = CountLineFeeds(path, progress, &Lines);
    if (count < 0) {
        Lines.Clear();
        return -1;
    }
    if (count > INT_MAX) {
        Lines.Clear();
        throw BookError(core::Message::Keyed("Msg_TooManyLinesCount", { path, QString::number(count) }));
    }
    Reader.Open(path);
    FilePath = path;
    Count = count;
    return count;
}

void LowMemoryReader::Close()
{
    Reader.Close();
    Lines.Clear();
    FilePath.clear();
    Count = 0;
}

QByteArray LowMemoryReader::Line(qint64 n)
{
    if (n < 1 || !Reader.IsOpen())
        return {};
    if (Lines.TextEndLine > 0 && n >= Lines.TextEndLine)
        return {};
    const qint64 current = Reader.LineNumber();
    const auto [checkLine, checkOffset] = Lines.Checkpoint(n);
    // Read on from where the reader stands when that is no farther than the
    // nearest checkpoint; seek otherwise.
    if (n <= current || checkLine > current + 1)
        Reader.Seek(checkOffset, checkLine);
    while (Reader.LineNumber() < n - 1)
        if (!Reader.Skip())
            return {};
    QByteArrayView line;
    if (!Reader.Next(line))
        return {};
    return line.toByteArray();
}

} // namespace book

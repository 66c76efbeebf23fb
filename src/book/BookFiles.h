#pragma once
// File-level helpers of the book loader: the lock test made before a load and
// the line-feed count that sizes the progress and, in low-memory mode, is the
// book's length.
#include <QFile>
#include <QString>

#include <functional>
#include <utility>

namespace book {

class LineIndex;

// Progress of a pass over a file: bytes done and the file's size. Returning
// false stops the pass.
using ByteProgress = std::function<bool(qint64 bytesDone, qint64 totalBytes)>;

// True when `path` cannot be opened as an existing regular file for reading
// (the file is closed again at once): a missing or unreadable file, a
// directory, a device or a pipe all count as locked. A read-only file is
// readable and so not locked.
bool IsFileLocked(const QString &path);

// True when the file's first block is clearly not text: at least one in ten
// of its first 4096 bytes is a zero or another control byte that text does
// not use (tab, line feed, form feed, carriage return, escape and the 0x1A
// end mark are text). An empty or unreadable file is not called binary.
bool LooksBinary(const QString &path);
bool LooksBinary(const QByteArray &block);

// Number of bytes 0x0A in the file, every one of them (also those after a
// 0x1A that ends the text). Reads 524,289-byte blocks and calls `progress`
// after each. Returns -1 when `progress` asked to stop. Throws BookError when
// the file cannot be opened or read.
// With `index`, also records where the lines begin (see LineIndex), using
// the same line rule as LineReader (a UTF-8 mark skipped, 0x1A at a line's
// start ending the text).
qint64 CountLineFeeds(const QString &path, const ByteProgress &progress = {}, LineIndex *index = nullptr);

inline constexpr qint64 CountBlockSize = 524289;

// A working file written fresh: whatever lies at the name goes first, so
// that a planted link is replaced and never written through. Throws
// BookError when it cannot be made, or (CloseWorkFile) written.
void OpenFreshWorkFile(QFile &file, const QString &path);
void CloseWorkFile(QFile &file, const QString &path);

// Writes a working file fresh through `write(file)` and answers what it
// answers; when writing fails, what was written is removed and the error
// passed on, so that no half book is left to be opened.
template <typename Write> auto WriteWorkFile(const QString &path, Write write) -> decltype(write(std::declval<QFile &>()))
{
    QFile out;
    OpenFreshWorkFile(out, path);
    try {
        auto result = write(out);
        CloseWorkFile(out, path);
        return result;
    } catch (...) {
        out.close();
        QFile::remove(path);
        throw;
    }
}

} // namespace book

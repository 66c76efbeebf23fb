#pragma once
// Sequential reading of a book's text source by the reader's one line rule:
//  - a line ends at a line feed (0x0A); a carriage return (0x0D) directly
//    before it belongs to the line end, and any other carriage return is
//    dropped from the line, so no line holds a CR;
//  - a byte 0x1A as the first byte of a line ends the text;
//  - the last line needs no line feed (bytes after the last LF form a line;
//    a file ending in LF has no empty line after it); lines have no length
//    limit and may hold any other byte, zero included;
//  - a UTF-8 byte-order mark at the very start of the file is skipped.
#include "book/BookError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace book {

class LineReader {
public:
    // `blockSize`: bytes read from the file at a time.
    explicit LineReader(qsizetype blockSize = 1 << 20);

    // Opens a regular file and positions before line 1. Throws BookError when
    // the file is missing, not a regular file or cannot be read.
    void Open(const QString &path);
    void Close();
    bool IsOpen() const { return File.isOpen(); }

    // Back to line 1.
    void Rewind();
    // To the start of line `lineNo` that begins at byte `offset` (from a
    // LineIndex). The 0x1A rule is applied to lines read from there on only.
    void Seek(qint64 offset, qint64 lineNo);

    // The next line, valid until the next call of any method; false at the
    // end of the text. Throws BookError on a read error or when the file
    // turned out shorter than it was at Open.
    bool Next(QByteArrayView &line);
    // Passes over the next line without handing it out; false at the end of
    // the text.
    bool Skip();

    // Number of the line last delivered or skipped (0 before line 1).
    qint64 LineNumber() const { return LineNo; }
    // Bytes of the file consumed so far.
    qint64 BytesRead() const { return BufOffset + BufPos; }
    qint64 FileSize() const { return SizeAtOpen; }
    bool HasBom() const { return Bom; }
    // The first bytes of the file (after the mark), up to one block, for
    // sniffing the encoding. Only valid right after Open or Rewind.
    QByteArrayView FirstBlock() const { return QByteArrayView(Buf.constData() + BufPos, BufLen - BufPos); }

private:
    bool Fill();
    bool AtTextEnd();
    void AppendWithoutCr(const char *from, qsizetype count);

    QFile File;
    QString Path;
    QByteArray Buf;
    qsizetype BlockSize;
    qsizetype BufPos = 0;
    qsizetype BufLen = 0;
    qint64 BufOffset = 0;     // file offset of Buf[0]
    qint64 SizeAtOpen = 0;
    qint64 LineNo = 0;
    bool Ended = false;
    bool Bom = false;
    QByteArray Carry;         // a line that crosses blocks or holds CRs
};

} // namespace book

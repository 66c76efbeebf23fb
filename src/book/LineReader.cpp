/*
 * Turns a file into lines through one block buffer that Fill replaces as a whole. Next and Skip
 * first ask AtTextEnd, then search the buffer for line feeds and call Fill whenever a line runs
 * past the block. A line without CRs that lies whole in the buffer is handed out as a view into
 * it; other lines are gathered in Carry. Buffer position, file offset and line number must move
 * together, so repositioning goes through Seek.
 */
#include "book/LineReader.h"

#include <QFileInfo>

#include <cstring>

namespace book {

namespace {
constexpr qsizetype KeepCarryCapacity = 4 << 20;
}

// At least 4 bytes, so that one fill can hold the three-byte mark Rewind looks for.
LineReader::LineReader(qsizetype blockSize) : BlockSize(qMax<qsizetype>(blockSize, 4)) {}

void LineReader::Open(const QString &path)
{
    Close();
    Path = path;
    const QFileInfo info(path);
    if (!info.exists())
        throw BookError(core::Message::Keyed("Msg_FileMissing", { path }));
    if (!info.isFile())
        throw BookError(core::Message::Keyed("Msg_NotRegularFile", { path }));
    File.setFileName(path);
    if (!File.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw BookError(
            core::Message::Keyed("Msg_CannotOpen", { path, core::SystemReason(File.errorString()) }));
    SizeAtOpen = File.size();
    if (Buf.size() != BlockSize)
        Buf.resize(BlockSize);
    Rewind();
}

void LineReader::Close()
{
    if (File.isOpen())
        File.close();
    BufPos = BufLen = 0;
    BufOffset = 0;
    LineNo = 0;
    Ended = true;
    Bom = false;
    Carry = QByteArray();
}

void LineReader::Rewind()
{
    Seek(0, 1);
    Fill();
    Bom = BufLen >= 3 && std::memcmp(Buf.constData(), "\xEF\xBB\xBF", 3) == 0;
    if (Bom)
        BufPos = 3;
}

void LineReader::Seek(qint64 offset, qint64 lineNo)
{
    if (!File.isOpen())
        throw BookError(core::Message::Keyed("Msg_BookNotOpen"));
    if (!File.seek(offset))
        throw BookError(
            core::Message::Keyed("Msg_CannotReadWhy", { Path, core::SystemReason(File.errorString()) }));
    BufOffset = offset;
    BufPos = BufLen = 0;
    LineNo = lineNo - 1;
    Ended = false;
}

bool LineReader::Fill()
{
    // Moves on by the old block's length before that is reset, or BytesRead would fall behind.
    BufOffset += BufLen;
    BufPos = BufLen = 0;
    const qint64 got = File.read(Buf.data(), BlockSize);
    if (got < 0)
        throw BookError(
            core::Message::Keyed("Msg_CannotReadWhy", { Path, core::SystemReason(File.errorString()) }));
    if (got == 0) {
        if (BufOffset < SizeAtOpen)
            throw BookError(core::Message::Keyed("Msg_FileShrank", { Path }));
        return false;
    }
    BufLen = qsizetype(got);
    return true;
}

bool LineReader::AtTextEnd()
{
    if (Ended)
        return true;
    // Asked at line starts only, so a 0x1A further inside a line stays text. A successful Fill
    // leaves at least one byte to look at.
    if (BufPos == BufLen && !Fill())
        Ended = true;
    else if (Buf[BufPos] == '\x1A')
        Ended = true;
    return Ended;
}

void LineReader::AppendWithoutCr(const char *from, qsizetype count)
{
    const char *end = from + count;
    while (from < end) {
        const char *cr = static_cast<const char *>(std::memchr(from, '\r', size_t(end - from)));
        const char *stop = cr ? cr : end;
        Carry.append(from, stop - from);
        from = cr ? cr + 1 : end;
    }
}

bool LineReader::Next(QByteArrayView &line)
{
    if (AtTextEnd())
        return false;
    ++LineNo;
    // Truncating keeps the allocation for the next line, but one huge line must not hold its
    // memory for good.
    if (Carry.capacity() > KeepCarryCapacity)
        Carry = QByteArray();
    else
        Carry.truncate(0);
    bool carrying = false;
    for (;;) {
        const char *start = Buf.constData() + BufPos;
        const qsizetype avail = BufLen - BufPos;
        const char *nl = static_cast<const char *>(std::memchr(start, '\n', size_t(avail)));
        if (nl) {
            const qsizetype len = nl - start;
            BufPos += len + 1;
            // Once part of a line is in Carry, even an empty rest must go that way: with 4-byte
            // blocks, "abcd" and then a line feed at length 0 must deliver Carry.
            if (!carrying && !std::memchr(start, '\r', size_t(len))) {
                line = QByteArrayView(start, len);
                return true;
            }
            AppendWithoutCr(start, len);
            line = Carry;
            return true;
        }
        AppendWithoutCr(start, avail);
        carrying = true;
        BufPos = BufLen;
        // The file ended inside a line. What was gathered still counts as one, so return true now
        // and let Ended stop the next call.
        if (!Fill()) {
            Ended = true;
            line = Carry;
            return true;
        }
    }
}

bool LineReader::Skip()
{
    if (AtTextEnd())
        return false;
    ++LineNo;
    for (;;) {
        const char *start = Buf.constData() + BufPos;
        const char *nl = static_cast<const char *>(std::memchr(start, '\n', size_t(BufLen - BufPos)));
        if (nl) {
            BufPos += (nl - start) + 1;
            return true;
        }
        BufPos = BufLen;
        if (!Fill()) {
            Ended = true;
            return true;
        }
    }
}

} // namespace book

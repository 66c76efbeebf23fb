/*
 * Tests a book file before loading, counts its line feeds while optionally noting where lines
 * begin, and creates and finishes working files. The tests answer a failed open with a bool;
 * counting and the working-file steps throw BookError. A working file goes through
 * OpenFreshWorkFile, the caller's writes and CloseWorkFile, in that order, as WriteWorkFile does.
 */
#include "book/BookFiles.h"

#include "book/BookError.h"
#include "book/LineIndex.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace book {

bool IsFileLocked(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return true;
    // Reading is all a book needs: a read-only, immutable or system file is
    // no reason to refuse it (locks on this platform are advisory and never
    // stop a reader). O_NONBLOCK: opening a pipe must not wait for a writer.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return true;
    // The open descriptor is examined, not the path, so the answer concerns the very file that was
    // opened even if the name changes meanwhile.
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return !regular;
}

bool LooksBinary(const QByteArray &block)
{
    // Needed because the closing test would read 0 >= 0 and call an empty block binary.
    if (block.isEmpty())
        return false;
    qsizetype odd = 0;
    for (const char ch : block) {
        const auto b = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up are not counted, so Cyrillic in a single-byte code page passes as
        // text.
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\f' && b != '\r' && b != 0x1A && b != 0x1B)
            ++odd;
    }
    // Integer form of the one-in-ten rule: in a full 4096-byte block 410 odd bytes (4100) are
    // enough, 409 (4090) are not.
    return odd * 10 >= block.size();
}

bool LooksBinary(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return LooksBinary(file.read(4096));
}

qint64 CountLineFeeds(const QString &path, const ByteProgress &progress, LineIndex *index)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw BookError(core::Message::Keyed("Msg_NotReadableFile", { path }));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw BookError(
            core::Message::Keyed("Msg_CannotOpen", { path, core::SystemReason(file.errorString()) }));
    const qint64 total = file.size();
    if (index)
        index->Clear();

    std::vector<char> block(static_cast<size_t>(CountBlockSize));
    qint64 count = 0;
    qint64 base = 0;            // file offset of block[0]
    bool lineStartPending = false;
    for (bool first = true;; first = false) {
        const qint64 got = file.read(block.data(), CountBlockSize);
        if (got < 0)
            throw BookError(
                core::Message::Keyed("Msg_CannotReadWhy", { path, core::SystemReason(file.errorString()) }));
        if (got == 0) {
            // The size was taken before the first read, so ending short of it means the file was
            // cut meanwhile; bytes added meanwhile are simply counted.
            if (base < total)
                throw BookError(core::Message::Keyed("Msg_FileShrank", { path }));
            break;
        }
        const char *data = block.data();
        const char *end = data + got;
        if (!index) {
            count += std::count(data, end, '\n');
        } else {
            const char *p = data;
            if (first) {
                if (got >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
                    p += 3;
                index->AddLineStart(1, base + (p - data));
                lineStartPending = true;
            }
            // The first byte of a line decides whether the text ends there.
            auto lineStart = [&](const char *at) {
                if (*at == '\x1A' && index->TextEndLine < 0)
                    index->TextEndLine = count + 1;
            };
            // A line feed that ended the previous block left its successor's first byte to be
            // looked at here.
            if (lineStartPending && p < end) {
                lineStart(p);
                lineStartPending = false;
            }
            while (const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))) {
                ++count;
                p = nl + 1;
                // "ab\ncd\n" gives starts 0, 3 and 6: a final line feed also records a start, at
                // the end of the file.
                index->AddLineStart(count + 1, base + (p - data));
                if (p < end)
                    lineStart(p);
                else
                    lineStartPending = true;
            }
        }
        base += got;
        if (progress && !progress(base, total))
            return -1;
    }
    return count;
}

void OpenFreshWorkFile(QFile &file, const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    ::unlink(native.constData());
    // O_EXCL makes the open fail if the name is still taken after the unlink, whose own result can
    // therefore be ignored.
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 || !file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        // QFile owns the descriptor only once its open succeeds; until then it must be closed by
        // hand.
        if (fd >= 0)
            ::close(fd);
        throw BookError(core::Message::Keyed("Msg_CannotWriteWorkFile", { path }));
    }
}

void CloseWorkFile(QFile &file, const QString &path)
{
    // Buffered bytes are pushed out and the error read before closing, since close() ignores
    // errors of its own flush.
    file.flush();
    const bool ok = file.error() == QFileDevice::NoError;
    file.close();
    if (!ok)
        throw BookError(core::Message::Keyed("Msg_CannotWriteWorkFile", { path }));
}

} // namespace book

#include "core/StateFile.h"

#include "core/CodePage.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

bool CanOpenExistingForWriting(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

namespace {

// Our temporary files are "<name>.tessavon-save-XXXXXX" (six letters or
// digits from mkstemp): a name no user file beside the state file has by
// chance. A save cut short by a crash or a kill leaves one behind, where
// nothing else would ever remove it; the next save of that file does, and
// removes nothing else.
const QString SaveInfix = QStringLiteral(".tessavon-save-");

void RemoveStaleSaveFiles(const QFileInfo &target)
{
    const QString prefix = target.fileName() + SaveInfix;
    const QDir folder = target.absoluteDir();
    const QStringList names = folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QStringView tail = QStringView(name).mid(prefix.size());
        if (!std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x80; }))
            continue;
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        struct stat st {};
        if (::lstat(native.constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(native.constData());
    }
}

bool WriteAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

} // namespace

bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error)
{
    // The new text goes to a temporary file in the same folder, is synced
    // and renamed over the target, so the old file stays whole until the new
    // one is complete. Resolve a link first so that the link itself stays.
    const QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : path;
    const QByteArray nativeTarget = QFile::encodeName(target);
    // Leftovers of killed saves go first, so that at most the one being
    // written now can be left by another kill.
    RemoveStaleSaveFiles(QFileInfo(target));
    QByteArray temp = QFile::encodeName(target + SaveInfix + QStringLiteral("XXXXXX"));
    auto fail = [error](const QString &what) {
        if (error)
            *error = what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    };
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot create a temporary file beside %1").arg(target));
    struct stat old {};
    if (::stat(nativeTarget.constData(), &old) == 0)
        ::fchmod(fd, old.st_mode & 07777); // the file keeps its permissions
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temp.constData());
        errno = saved;
        return fail(QStringLiteral("cannot write %1").arg(target));
    }
    if (::close(fd) != 0 || ::rename(temp.constData(), nativeTarget.constData()) != 0) {
        const int saved = errno;
        ::unlink(temp.constData());
        errno = saved;
        return fail(QStringLiteral("cannot replace %1").arg(target));
    }
    return true;
}

QString DecodeStateText(const QByteArray &bytes)
{
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return Decode(bytes, CodePage::Cp1251);
}

} // namespace core

/*
 * Decides where the program's state, language and help files lie. Find picks one of two layouts:
 * all beside the program, or an installed one with shared files under ../share and state in the
 * user's configuration folder. It only looks; Prepare then creates the private folder and empty
 * state files that the installed layout needs. The path methods build on the folders and stem that
 * Find stored.
 */
#include "platform/StateLocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
const QString SubFolder = QStringLiteral("tessavon-reader");
const char *const StateSuffixes[] = {".ini", "Lib.ini", "Dic.ini"};

// Cuts the last extension only: "reader.exe" gives "reader", "reader.v2.bin" gives "reader.v2". A
// leading dot is no extension, so ".reader" stays whole.
QString StemOf(const QString &programPath)
{
    const QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// Creates `path` as a private folder of this user, or accepts it when it is
// one already (a real folder, ours; its mode is narrowed to 0700).
bool MakePrivateFolder(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure yet: the check below decides whether what is there will do.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    struct stat st {};
    // lstat does not follow links, so a symbolic link is refused even when it leads to a folder of
    // this user.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder of this user").arg(path);
        return false;
    }
    // Any right for group or others counts: 0755 & 0077 is 0055, so such a folder is narrowed.
    if ((st.st_mode & 0077) != 0)
        ::chmod(native.constData(), 0700);
    return true;
}
} // namespace

QString StateLocation::ConfigHome()
{
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is to be ignored, as desktops do.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

// For /opt/x/bin/reader the installed layout needs /opt/x/share/tessavon-reader/readerLng.ini.
StateLocation StateLocation::Find(const QString &programPath, const QString &configHome)
{
    StateLocation s;
    const QFileInfo program(programPath);
    const QString binFolder = program.absolutePath();
    s.Stem = StemOf(programPath);
    s.StateFolder = binFolder;
    s.ShareFolder = binFolder;

    const QString share = QDir::cleanPath(binFolder + QStringLiteral("/../share/") + SubFolder);
    const bool hasShare = QFileInfo(share + QLatin1Char('/') + s.Stem + QStringLiteral("Lng.ini")).isFile();
    bool stateBeside = false;
    for (const char *suffix : StateSuffixes)
        stateBeside = stateBeside || QFileInfo::exists(binFolder + QLatin1Char('/') + s.Stem + QLatin1String(suffix));
    // A single state file beside the program is enough to keep everything there, even when the
    // shared folder exists. An empty configHome has the same effect.
    if (hasShare && !stateBeside && !configHome.isEmpty()) {
        s.Installed = true;
        s.ShareFolder = share;
        s.StateFolder = QDir::cleanPath(configHome + QLatin1Char('/') + SubFolder);
    }
    return s;
}

bool StateLocation::Prepare(QString *error) const
{
    if (!Installed)
        return true;
    // Parents get the usual mode; only the last folder is made private.
    const QString parent = QFileInfo(StateFolder).absolutePath();
    // ~/.config itself may be missing on a fresh account.
    if (!QDir().mkpath(parent)) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(parent);
        return false;
    }
    if (!MakePrivateFolder(StateFolder, error))
        return false;
    // The files are created empty because IniFile::SaveToExisting writes only into files that
    // exist. Finding one already there counts as success, so Prepare can run at every start.
    for (const char *suffix : StateSuffixes) {
        const QByteArray native = QFile::encodeName(StatePath(QLatin1String(suffix)));
        // O_EXCL: an existing file, or a link planted at its name, is left alone.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            ::close(fd);
        else if (errno != EEXIST) {
            if (error)
                *error = QStringLiteral("cannot create %1").arg(QString::fromLocal8Bit(native));
            return false;
        }
    }
    return true;
}

QString StateLocation::StatePath(const QString &suffix) const
{
    return StateFolder + QLatin1Char('/') + Stem + suffix;
}

// In the installed layout a language file in the user's own folder wins over the shared one.
// Otherwise the path beside the program is returned without a check that it exists.
QString StateLocation::LanguagePath() const
{
    const QString own = StatePath(QStringLiteral("Lng.ini"));
    if (!Installed || QFileInfo::exists(own))
        return own;
    return ShareFolder + QLatin1Char('/') + Stem + QStringLiteral("Lng.ini");
}

QString StateLocation::HelpPath() const
{
    return ShareFolder + QStringLiteral("/help/index.html");
}

} // namespace platform

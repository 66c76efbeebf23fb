/*
 * Turns the command line into flags, and the program's own path into the paths of its state files,
 * help page and working file. FormStatePaths asks StateLocation whether the program is installed,
 * and takes the state paths from it or builds them beside the program with ReplaceExtension. The
 * working file goes its own way in both cases, through the per-user folder that PrivateTempFolder
 * makes and checks.
 */
#include "app/StartOptions.h"

#include "platform/StateLocation.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

StartOptions StartOptions::FromArguments(const QString &programPath, const QStringList &arguments)
{
    StartOptions o;
    o.ProgramPath = programPath;
    o.Arguments = arguments;
    // HasSwitch searches o.Arguments, so the list must be filled before these two lookups.
    o.NoTts = o.HasSwitch(QStringLiteral("/notts"));
    o.LowMem = o.HasSwitch(QStringLiteral("/lowmem"));
    return o;
}

bool StartOptions::HasSwitch(const QString &sw) const
{
    for (const QString &a : Arguments)
        if (a.compare(sw, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ReplaceExtension(const QString &path, const QString &ext)
{
    // The slash guards against dots in folder names: in "/opt/v1.2/reader" the dot (7) comes
    // before the slash (9), so ".ini" is appended. "/opt/reader.bin" with "Dic.ini" gives
    // "/opt/readerDic.ini". With neither character both are -1 and the text is appended.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot > slash)
        return path.left(dot) + ext;
    return path + ext;
}

QString PrivateTempFolder(QString *error)
{
    QString base = qEnvironmentVariable("TMPDIR");
    if (base.isEmpty() || !QFileInfo(base).isDir())
        base = QStringLiteral("/tmp");
    const QString folder = base + QStringLiteral("/tessavon-reader-") + QString::number(::getuid());
    const QByteArray native = QFile::encodeName(folder);
    // EEXIST is no failure here, since an earlier run may have left the folder; the check below
    // decides whether it is accepted.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(folder);
        return QString();
    }
    struct stat st {};
    // lstat: a link planted at the folder's name must not redirect us.
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        if (error)
            *error = QStringLiteral("%1 is not a private folder of this user").arg(folder);
        return QString();
    }
    // mkdir's mode does not touch a folder that already existed. One with 0755 gives 0055 here, so
    // its mode is set again.
    if ((st.st_mode & 0077) != 0)
        ::chmod(native.constData(), 0700);
    return folder;
}

StatePaths FormStatePaths(const QString &programPath, bool prepare)
{
    StatePaths p;
    const platform::StateLocation where =
        platform::StateLocation::Find(programPath, platform::StateLocation::ConfigHome());
    p.Installed = where.Installed;
    if (where.Installed) {
        // A folder that cannot be made leaves the paths pointing at missing
        // files: the program then runs with defaults and saves nothing.
        if (prepare)
            where.Prepare();
        p.ConfigPath = where.StatePath(QStringLiteral(".ini"));
        p.DictPath = where.StatePath(QStringLiteral("Dic.ini"));
        p.LibPath = where.StatePath(QStringLiteral("Lib.ini"));
        p.LangPath = where.LanguagePath();
    } else {
        p.ConfigPath = ReplaceExtension(programPath, QStringLiteral(".ini"));
        p.DictPath = ReplaceExtension(programPath, QStringLiteral("Dic.ini"));
        p.LibPath = ReplaceExtension(programPath, QStringLiteral("Lib.ini"));
        p.LangPath = ReplaceExtension(programPath, QStringLiteral("Lng.ini"));
    }
    p.HelpPath = where.HelpPath();
    // Runs whatever `prepare` says, so the temporary folder is made even when no state folder is.
    p.TempFolder = PrivateTempFolder();
    const QString name = QFileInfo(programPath).fileName();
    // Without a private folder there is no safe place for the working file;
    // an empty path makes every use of it fail cleanly instead.
    if (!p.TempFolder.isEmpty())
        p.TempPath = p.TempFolder + QLatin1Char('/') + ReplaceExtension(name, QStringLiteral("Temp.Tmp"));
    return p;
}

} // namespace app

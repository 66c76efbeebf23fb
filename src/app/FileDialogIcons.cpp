/*
 * Answers the file dialog's icon and type requests from file attributes and the name's extension.
 */
#include "app/FileDialogIcons.h"

#include <QFileDialog>
#include <QFileInfo>

namespace app {

QIcon NameOnlyIconProvider::icon(const QFileInfo &info) const
{
    // Tested before isDir(), because a root is a directory too and would get the folder icon.
    if (info.isRoot())
        return QFileIconProvider::icon(Drive);
    if (info.isDir())
        return QFileIconProvider::icon(Folder);
    return QFileIconProvider::icon(File);
}

QString NameOnlyIconProvider::type(const QFileInfo &info) const
{
    if (!info.isFile())
        return QFileIconProvider::type(info); // folders, drives, links: no file is read
    const QMimeType mime = Types.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}

void UseNameOnlyIcons(QFileDialog *dialog)
{
    // Static because the dialog does not take ownership of its provider.
    static NameOnlyIconProvider provider;
    dialog->setIconProvider(&provider);
}

} // namespace app

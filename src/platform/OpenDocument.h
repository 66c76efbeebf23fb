#pragma once
// Opens a local document (the help page) with the desktop's viewer for it.
#include <QObject>
#include <QString>

#include <functional>

namespace platform {

// Hands `path` to the desktop: xdg-open when it is installed, else Qt's own
// lookup of a browser. `failed` runs on `context`'s thread when no viewer
// could be started or the opener reported failure (xdg-open ends with a
// non-zero status when it finds nothing to open the file with), so the user
// is never left without a word.
void OpenDocument(const QString &path, QObject *context, std::function<void()> failed);

} // namespace platform

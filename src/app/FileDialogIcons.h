#pragma once
// Icons and type names for the file dialogs' folder views, from the name
// alone. Qt's own provider reads the start of every listed file to guess its
// type, on the window's thread: one file that blocks when read (the kernel's
// message log in /proc, as root) froze the window for good.
#include <QFileIconProvider>
#include <QMimeDatabase>

class QFileDialog;

namespace app {

class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo &info) const override;
    QString type(const QFileInfo &info) const override;

private:
    QMimeDatabase Types;
};

// Gives `dialog` the provider above, kept for the program's lifetime.
void UseNameOnlyIcons(QFileDialog *dialog);

} // namespace app

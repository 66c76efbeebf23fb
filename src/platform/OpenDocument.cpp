/*
 * Starts the desktop's opener as a child process and returns at once, so a failure is reported
 * later through the callback. Only the fallback through Qt reports before returning.
 */
#include "platform/OpenDocument.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace platform {

void OpenDocument(const QString &path, QObject *context, std::function<void()> failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)) && failed)
            failed();
        return;
    }
    // xdg-open returns once the viewer is started (or found missing); its
    // status is the only word of a failure.
    auto *process = new QProcess(context);
    process->setProgram(opener);
    process->setArguments({QUrl::fromLocalFile(path).toString()});
    process->setStandardOutputFile(QProcess::nullDevice());
    // With context as the receiver, the connection ends when context is destroyed, so failed is
    // not called after that.
    QObject::connect(process, &QProcess::finished, context,
        [process, failed](int code, QProcess::ExitStatus status) {
            process->deleteLater();
            if ((status != QProcess::NormalExit || code != 0) && failed)
                failed();
        });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, failed](QProcess::ProcessError e) {
        // A process that fails to start emits no finished signal, so it is handled here. A crash
        // emits both signals and is left to the handler above, which keeps failed from running
        // twice.
        if (e != QProcess::FailedToStart)
            return;
        process->deleteLater();
        if (failed)
            failed();
    });
    process->start();
}

} // namespace platform

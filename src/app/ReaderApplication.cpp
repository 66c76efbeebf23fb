#include "app/ReaderApplication.h"

#include "platform/CommandChannel.h"
#include "app/ReaderForm.h"
#include "app/StartOptions.h"
#include "core/ReaderError.h"

#include <QTextStream>

#include <cstdio>
#include <exception>
#include <sys/resource.h>

namespace app {

ReaderApplication::ReaderApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
}

bool ReaderApplication::notify(QObject *receiver, QEvent *event)
{
    // The last resort: the window's handlers report their errors themselves
    // (TReaderForm::Guard), before they pass through Qt's frames.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (Form)
            Form->OnExcept(core::ErrorText(std::current_exception()));
    }
    return false;
}

namespace {
int SendCommand(const QStringList &args)
{
    bool ok = false;
    const int id = args.value(1).toInt(&ok);
    if (!ok || !platform::CommandChannel::IsAllowedCommand(id)) {
        std::fprintf(stderr, "usage: tessavon-reader --command ID  (ID: 40000, 40001, 40029, 40044-40048)\n");
        return 2;
    }
    const QString folder = PrivateTempFolder();
    if (folder.isEmpty())
        return 1;
    const QString socket = platform::CommandChannel::SocketPath(
        folder, platform::CommandChannel::InstanceName(QCoreApplication::applicationFilePath()));
    return platform::CommandChannel::Send(socket, id) ? 0 : 1;
}
} // namespace

int RunReader(int argc, char **argv)
{
    // A command for a running window needs no window of its own.
    if (argc >= 2 && QByteArray(argv[1]) == "--command") {
        QCoreApplication core(argc, argv);
        return SendCommand(core.arguments().mid(1));
    }
    ReaderApplication application(argc, argv);
    application.setApplicationName(QStringLiteral("Tessavon Reader"));
    application.setQuitOnLastWindowClosed(false);
    ::setpriority(PRIO_PROCESS, 0, 0);

    const StartOptions options =
        StartOptions::FromArguments(QCoreApplication::applicationFilePath(), application.arguments().mid(1));
    QString error;
    const QString folder = PrivateTempFolder(&error);
    platform::CommandChannel channel(platform::CommandChannel::SocketPath(
        folder, platform::CommandChannel::InstanceName(options.ProgramPath)));
    if (!folder.isEmpty() && !channel.TryBecomeServer(&error)) {
        // Another window of this program runs: bring it forward and end.
        platform::CommandChannel::Send(platform::CommandChannel::SocketPath(folder,
                                           platform::CommandChannel::InstanceName(options.ProgramPath)),
            40000);
        return 0;
    }

    TReaderForm form(options);
    application.SetErrorHandler(&form);
    QObject::connect(&channel, &platform::CommandChannel::CommandReceived, &form,
        form.Guard([&form](int id) { form.OnCommand(id); }));
    form.FormCreate();
    form.show();
    return application.exec();
}

} // namespace app

#include "app/ReaderApplication.h"

#include "platform/CommandChannel.h"
#include "platform/MprisPlayer.h"
#include "platform/QuitSignals.h"
#include "app/ReaderForm.h"
#include "app/StartOptions.h"
#include "core/ReaderError.h"

#include <QFileInfo>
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
            Form->OnExcept(Form->Words(core::ErrorMessage(std::current_exception())));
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
// Another window of this program runs: a book named by this start goes to
// it (it opens the book and comes forward), else it just comes forward.
int HandOver(const QString &socket, const StartOptions &options)
{
    // Only the first argument may name a book, as at a first start.
    const QString arg = options.FirstArgument();
    const bool isSwitch = arg.compare(QLatin1String("/notts"), Qt::CaseInsensitive) == 0
                          || arg.compare(QLatin1String("/lowmem"), Qt::CaseInsensitive) == 0;
    if (arg.isEmpty() || isSwitch) {
        platform::CommandChannel::Send(socket, 40000);
        return 0;
    }
    const QFileInfo book(arg);
    if (!book.isFile()) {
        std::fprintf(stderr, "tessavon-reader: %s: %s\n", qPrintable(arg),
                     book.exists() ? "not a file" : "no such file");
        return 2;
    }
    if (QFile::encodeName(book.absoluteFilePath()).size() > platform::CommandChannel::MaxPathBytes) {
        std::fprintf(stderr, "tessavon-reader: %s: path too long\n", qPrintable(arg));
        return 2;
    }
    if (!platform::CommandChannel::SendOpen(socket, book.absoluteFilePath())) {
        std::fprintf(stderr, "tessavon-reader: the running window did not take %s\n", qPrintable(arg));
        return 1;
    }
    return 0;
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
    // Ties the window to its desktop entry (the Wayland app id, the task bar's icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("tessavon-reader"));
    application.setQuitOnLastWindowClosed(false);
    ::setpriority(PRIO_PROCESS, 0, 0);

    // Watched from the start: a session that ends while the window starts
    // closes it as well.
    platform::QuitSignals quitSignals;
    const StartOptions options =
        StartOptions::FromArguments(QCoreApplication::applicationFilePath(), application.arguments().mid(1));
    QString error;
    const QString folder = PrivateTempFolder(&error);
    platform::CommandChannel channel(platform::CommandChannel::SocketPath(
        folder, platform::CommandChannel::InstanceName(options.ProgramPath)));
    if (!folder.isEmpty() && !channel.TryBecomeServer(&error))
        return HandOver(channel.SocketPathName(), options);

    TReaderForm form(options);
    application.SetErrorHandler(&form);
    QObject::connect(&quitSignals, &platform::QuitSignals::Received, &form,
        form.Guard([&form] { form.OnCommand(40001); }));
    QObject::connect(&channel, &platform::CommandChannel::CommandReceived, &form,
        form.Guard([&form](int id) { form.OnCommand(id); }));
    QObject::connect(&channel, &platform::CommandChannel::OpenRequested, &form,
        form.Guard([&form](const QString &path) { form.OpenHandedFile(path); }));
    form.FormCreate();
    // Closed from outside while start-up waited in a box.
    if (form.HasClosed())
        return 0;
    form.show();
    // The desktop's player controls and media keys; silently none without
    // a session bus.
    platform::MprisPlayer mpris([&form] { return form.MediaState(); });
    form.ConnectPlayer(&mpris);
    mpris.Register();
    return application.exec();
}

} // namespace app

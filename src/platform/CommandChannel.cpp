#include "platform/CommandChannel.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMetaObject>
#include <QThread>
#include <QVariant>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr int MaxLineLength = 16;
constexpr int MaxRefusedLines = 16;
constexpr int MaxSocketPath = 106;
const QByteArray OpenPrefix = QByteArrayLiteral("OPEN ");
// "OPEN " and the Base64 of the longest path.
constexpr int MaxOpenLineLength = 5 + (CommandChannel::MaxPathBytes + 2) / 3 * 4;
} // namespace

QString CommandChannel::InstanceName(const QString &programPath)
{
    QString path = programPath;
    path.replace(QLatin1Char('/'), QLatin1Char('!'));
    return QStringLiteral("Tessavon Reader Mutex_for_") + path;
}

QString CommandChannel::SocketPath(const QString &folder, const QString &instanceName)
{
    QString path = folder + QLatin1Char('/') + instanceName;
    if (QFile::encodeName(path).size() <= MaxSocketPath)
        return path;
    const QByteArray hash =
        QCryptographicHash::hash(instanceName.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return folder + QStringLiteral("/tessavon-") + QString::fromLatin1(hash);
}

bool CommandChannel::IsAllowedCommand(int id)
{
    return id == 40000 || id == 40001 || id == 40029 || (id >= 40044 && id <= 40048);
}

CommandChannel::CommandChannel(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , Path(socketPath)
{
}

CommandChannel::~CommandChannel()
{
    if (Server)
        Server->close();
    if (LockFd >= 0)
        ::close(LockFd);
}

bool CommandChannel::TryBecomeServer(QString *error)
{
    const QByteArray lockName = QFile::encodeName(Path + QStringLiteral(".lock"));
    LockFd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (LockFd < 0) {
        if (error)
            *error = QStringLiteral("cannot open the instance lock %1").arg(QString::fromLocal8Bit(lockName));
        return false;
    }
    // The lock dies with the process, so a kill -9 leaves nothing that blocks
    // the next start; the stale socket is removed below.
    if (::flock(LockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(LockFd);
        LockFd = -1;
        return false;
    }
    QLocalServer::removeServer(Path);
    Server = new QLocalServer(this);
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!Server->listen(Path)) {
        if (error)
            *error = Server->errorString();
        // Still the only instance: run without outside commands.
        return true;
    }
    connect(Server, &QLocalServer::newConnection, this, &CommandChannel::OnNewConnection);
    return true;
}

void CommandChannel::OnNewConnection()
{
    while (QLocalSocket *socket = Server->nextPendingConnection()) {
        struct ucred cred {};
        socklen_t len = sizeof cred;
        const int fd = int(socket->socketDescriptor());
        if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket);
    }
}

void CommandChannel::OnReadyRead(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine(MaxOpenLineLength + 2).trimmed();
        if (line.startsWith(OpenPrefix)) {
            // A book handed over by a second start. The path is only passed
            // on; the window checks that it names a file before it opens it.
            const auto decoded = QByteArray::fromBase64Encoding(line.mid(OpenPrefix.size()),
                QByteArray::AbortOnBase64DecodingErrors);
            if (decoded && !decoded.decoded.isEmpty() && decoded.decoded.size() <= MaxPathBytes
                && !decoded.decoded.contains('\0')) {
                socket->write("OK\n");
                socket->flush();
                // Queued like a command: opening may show a message box.
                const QString path = QFile::decodeName(decoded.decoded);
                QMetaObject::invokeMethod(this, [this, path] { emit OpenRequested(path); }, Qt::QueuedConnection);
                continue;
            }
        } else {
            bool ok = false;
            const int id = line.size() <= MaxLineLength ? line.toInt(&ok) : 0;
            if (ok && IsAllowedCommand(id)) {
                socket->write("OK\n");
                socket->flush();
                // A command may open a dialog or a message box whose own
                // event loop lets this peer disconnect and be deleted; the
                // command therefore runs later, from the main loop, and never
                // with this read loop (or the socket) on the stack.
                QMetaObject::invokeMethod(this, [this, id] { emit CommandReceived(id); }, Qt::QueuedConnection);
                continue;
            }
        }
        // A sender of commands sends one line at a time; a peer that
        // pours out lines that are no command (a megabyte of line
        // breaks is a million answers) would keep the window busy.
        const int refused = socket->property("RefusedLines").toInt() + 1;
        if (refused > MaxRefusedLines) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->setProperty("RefusedLines", refused);
        socket->write("NO\n");
    }
    // A peer that sends a long line without a break is not a command sender;
    // only a hand-over of a path may be longer than a command id.
    const qint64 pending = socket->bytesAvailable();
    if (pending > MaxLineLength) {
        const QByteArray head = socket->peek(OpenPrefix.size());
        if (head != OpenPrefix || pending > MaxOpenLineLength + 2) {
            socket->abort();
            socket->deleteLater();
        }
    }
}

bool CommandChannel::Send(const QString &socketPath, int id, int timeoutMs)
{
    return SendLine(socketPath, QByteArray::number(id) + '\n', timeoutMs);
}

bool CommandChannel::SendOpen(const QString &socketPath, const QString &path, int timeoutMs)
{
    const QByteArray bytes = QFile::encodeName(path);
    if (bytes.isEmpty() || bytes.size() > MaxPathBytes)
        return false;
    return SendLine(socketPath, OpenPrefix + bytes.toBase64() + '\n', timeoutMs);
}

bool CommandChannel::SendLine(const QString &socketPath, const QByteArray &line, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QLocalSocket socket;
    // The first instance may still be starting: try again for a while.
    while (true) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(qMax(1, timeoutMs - int(timer.elapsed()))))
            break;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(50);
    }
    socket.write(line);
    // A window that took the connection answers when its thread is free:
    // a moment of work there (a dialog being built, a book being laid out)
    // must not lose the command, so the answer is awaited longer than the
    // connection.
    const int answerMs = qMax(timeoutMs, AnswerWaitMs);
    timer.restart();
    if (!socket.waitForBytesWritten(answerMs))
        return false;
    while (!socket.canReadLine()) {
        const int left = answerMs - int(timer.elapsed());
        if (left <= 0 || !socket.waitForReadyRead(left))
            return false;
    }
    return socket.readLine().trimmed() == "OK";
}

} // namespace platform

#pragma once
// Single instance and outside commands over a local socket. The first start
// takes an exclusive lock and listens; a later start finds the lock taken,
// hands over (command 40000) and ends. The socket lives in the user's private
// runtime folder and every peer's user id is checked, so no other user can
// send commands.
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace platform {

class CommandChannel : public QObject {
    Q_OBJECT
public:
    // The instance name: product name, " Mutex_for_", and the program path
    // with every "/" turned into "!".
    static QString InstanceName(const QString &programPath);
    // Socket path in `folder` (the private runtime folder); names too long
    // for a socket address are shortened by a hash of the whole name.
    static QString SocketPath(const QString &folder, const QString &instanceName);
    static bool IsAllowedCommand(int id);

    explicit CommandChannel(const QString &socketPath, QObject *parent = nullptr);
    ~CommandChannel() override;

    // Takes the instance lock. True: this process is the first and now
    // listens. False: another instance holds the lock.
    bool TryBecomeServer(QString *error = nullptr);
    QString SocketPathName() const { return Path; }

    // Client side: sends `id` and waits for the window's answer. True when a
    // running window took the command.
    static bool Send(const QString &socketPath, int id, int timeoutMs = 3000);
    // Hands a book's path to the running window ("OPEN " and the path's
    // bytes in Base64, one line). True when the window took it.
    static bool SendOpen(const QString &socketPath, const QString &path, int timeoutMs = 3000);
    // The longest path a peer may hand over (bytes, before Base64).
    static constexpr int MaxPathBytes = 4096;

signals:
    void CommandReceived(int id);
    void OpenRequested(const QString &path);

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket *socket);
    static bool SendLine(const QString &socketPath, const QByteArray &line, int timeoutMs);
    // How long a sender waits for the answer of a window it reached.
    static constexpr int AnswerWaitMs = 10000;

    QString Path;
    int LockFd = -1;
    QLocalServer *Server = nullptr;
};

} // namespace platform

#pragma once
// SIGTERM and SIGHUP (a desktop session that ends, a service manager, a
// terminal that goes) reach the event loop as a Qt signal, so that the
// window closes as it does on its close command: settings saved, a
// recording's file completed. The handler itself only writes a byte.
#include <QObject>

class QSocketNotifier;

namespace platform {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one watcher at a time.
    explicit QuitSignals(QObject *parent = nullptr);
    // Puts the handlers that were there before back.
    ~QuitSignals() override;

    bool IsWatching() const { return Notifier != nullptr; }

signals:
    void Received(int signalNumber);

private:
    void ReadPending();

    QSocketNotifier *Notifier = nullptr;
};

} // namespace platform

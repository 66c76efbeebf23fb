#pragma once
// The system-wide chord Ctrl+Alt+R. Only X11 offers a global grab; elsewhere
// (Wayland, the offscreen platform) the hot key is simply absent.
#include <QAbstractNativeEventFilter>
#include <QObject>

namespace platform {

class HotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit HotKey(QObject *parent = nullptr);
    ~HotKey() override;

    // Grabs the chord. False when there is no X11 display or another program
    // holds it (which the reader passes over).
    bool Register();
    void Unregister();
    bool IsRegistered() const { return Registered; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void Pressed();

private:
    bool Registered = false;
    unsigned int KeyCode = 0;
    unsigned int Root = 0;
};

} // namespace platform

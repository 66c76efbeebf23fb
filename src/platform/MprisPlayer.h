#pragma once
// The reader as an MPRIS 2 media player on the session bus
// (org.mpris.MediaPlayer2.tessavon_reader), which is where GNOME and KDE
// send the play/pause keys and headset buttons, on X11 and Wayland alike.
// The methods become the window's outside commands; the properties follow a
// state that the window reports. Without a session bus nothing happens.
#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "platform/MediaState.h"

#include <functional>

namespace platform {

class MprisPlayer : public QObject {
    Q_OBJECT
public:
    static constexpr const char *ServiceName = "org.mpris.MediaPlayer2.tessavon_reader";
    static constexpr const char *ObjectPath = "/org/mpris/MediaPlayer2";

    explicit MprisPlayer(std::function<MediaState()> state, QObject *parent = nullptr);
    ~MprisPlayer() override;

    // Takes the player's name on the session bus. False (and nothing done)
    // when there is no session bus. A second copy of the program that finds
    // the name taken registers as ".instance<pid>", as MPRIS asks.
    bool Register();
    bool IsRegistered() const { return Registered; }
    QString RegisteredName() const { return Name; }

    // Reads the window's state and announces what changed; called when the
    // window says its state changed (nothing polls).
    void Refresh();

    // ---- read by the adaptors ----
    const MediaState &State() const { return Last; }
    QVariantMap Metadata() const;
    QString PlaybackStatus() const;

signals:
    // An outside command id for the window (40000, 40001, 40044-40048).
    void Command(int id);
    // A file:// address handed over by OpenUri.
    void OpenFile(const QString &path);

private:
    void Announce(const QString &interfaceName, const QVariantMap &changed);

    std::function<MediaState()> StateSource;
    MediaState Last;
    bool Registered = false;
    QString Name;
    int TrackNumber = 0;
};

// org.mpris.MediaPlayer2
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisPlayer *player);
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Tessavon Reader"); }
    QString DesktopEntry() const { return QStringLiteral("tessavon-reader"); }
    QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
    QStringList SupportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    MprisPlayer *Player;
};

// org.mpris.MediaPlayer2.Player
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ HasText)
    Q_PROPERTY(bool CanGoPrevious READ HasText)
    Q_PROPERTY(bool CanPlay READ HasText)
    Q_PROPERTY(bool CanPause READ HasText)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    explicit MprisPlayerAdaptor(MprisPlayer *player);
    QString PlaybackStatus() const { return Player->PlaybackStatus(); }
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const { return Player->Metadata(); }
    // The volume belongs to the speech panel's bar, not to the desktop.
    double Volume() const { return 1.0; }
    void SetVolume(double) {}
    qlonglong Position() const { return 0; }
    bool HasText() const { return Player->State().HasText; }
    bool CanSeek() const { return false; }
    bool CanControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
    void OpenUri(const QString &uri);

signals:
    void Seeked(qlonglong position);

private:
    MprisPlayer *Player;
};

} // namespace platform

/*
 * Publishes one object on the session bus, with two adaptors as its interfaces, and links it to
 * the window in both directions. Outgoing, the state callback is read into a snapshot, Last, from
 * which the changing properties are answered; Refresh takes a new snapshot and announces the
 * differences. Incoming, method calls are turned into the Command and OpenFile signals, and
 * nothing is carried out here. Refresh does nothing until Register has succeeded.
 */
#include "platform/MprisPlayer.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QUrl>

namespace platform {

namespace {
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString RootInterface = QStringLiteral("org.mpris.MediaPlayer2");
} // namespace

MprisPlayer::MprisPlayer(std::function<MediaState()> state, QObject *parent)
    : QObject(parent)
    , StateSource(std::move(state))
{
}

MprisPlayer::~MprisPlayer()
{
    if (Registered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterObject(QLatin1String(ObjectPath));
        bus.unregisterService(Name);
    }
}

// The object is exported before the name is taken, so a client that sees the name appear can
// already call it. May be called again: once registered it just answers true.
bool MprisPlayer::Register()
{
    if (Registered)
        return true;
    // Only a bus that is there: without an address libdbus would launch a
    // bus of its own (X11 autolaunch), which outlives the reader.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Taken first, so that early property reads find real values and the first Refresh has
    // something to compare with.
    Last = StateSource ? StateSource() : MediaState();
    // Both adaptors are children of this object, which deletes them. registerObject exports the
    // adaptors of an object by default, so they are attached before it.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    if (!bus.registerObject(QLatin1String(ObjectPath), this))
        return false;
    Name = QLatin1String(ServiceName);
    if (!bus.registerService(Name)) {
        Name += QStringLiteral(".instance") + QString::number(QCoreApplication::applicationPid());
        if (!bus.registerService(Name)) {
            // Takes the object back, as the destructor cleans up only after a full registration.
            bus.unregisterObject(QLatin1String(ObjectPath));
            return false;
        }
    }
    Registered = true;
    return true;
}

QString MprisPlayer::PlaybackStatus() const
{
    // The reader stops and starts again where it stopped; it has no pause.
    return Last.Reading ? QStringLiteral("Playing") : QStringLiteral("Stopped");
}

QVariantMap MprisPlayer::Metadata() const
{
    QVariantMap m;
    if (!Last.HasText) {
        m.insert(QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return m;
    }
    // The number tells tracks apart: it starts at 0, and the first change of text or file seen by
    // Refresh makes the path end in "/book/1". It is wrapped as an object path because MPRIS wants
    // that type, not a string.
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/tessavon/reader/book/%1").arg(TrackNumber))));
    m.insert(QStringLiteral("xesam:title"), Last.Title);
    // The pad has no file and so gets no address. FullyEncoded writes a blank in the path as %20.
    if (!Last.File.isEmpty())
        m.insert(QStringLiteral("xesam:url"), QUrl::fromLocalFile(Last.File).toString(QUrl::FullyEncoded));
    return m;
}

void MprisPlayer::Refresh()
{
    if (!Registered || !StateSource)
        return;
    const MediaState now = StateSource();
    if (now == Last)
        return;
    const MediaState before = Last;
    // Must come before the map is filled: PlaybackStatus() and Metadata() read Last and would
    // otherwise announce the old values.
    Last = now;
    QVariantMap changed;
    if (now.Reading != before.Reading)
        changed.insert(QStringLiteral("PlaybackStatus"), PlaybackStatus());
    if (now.HasText != before.HasText || now.Title != before.Title || now.File != before.File) {
        // Raised before Metadata() is called, so that the announcement carries the new track id.
        ++TrackNumber; // another book is another track
        changed.insert(QStringLiteral("Metadata"), Metadata());
    }
    // All four properties are read from HasText, so they change together.
    if (now.HasText != before.HasText)
        for (const char *key : {"CanGoNext", "CanGoPrevious", "CanPlay", "CanPause"})
            changed.insert(QLatin1String(key), now.HasText);
    if (!changed.isEmpty())
        Announce(PlayerInterface, changed);
}

// QtDBus does not send PropertiesChanged for adaptor properties by itself. The last argument, the
// names of properties changed without a value, is empty since the values are sent along.
void MprisPlayer::Announce(const QString &interfaceName, const QVariantMap &changed)
{
    QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(ObjectPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << interfaceName << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// ---- org.mpris.MediaPlayer2 ------------------------------------------------

MprisRootAdaptor::MprisRootAdaptor(MprisPlayer *player)
    : QDBusAbstractAdaptor(player)
    , Player(player)
{
}

QStringList MprisRootAdaptor::SupportedMimeTypes() const
{
    return {QStringLiteral("text/plain"), QStringLiteral("text/html"), QStringLiteral("application/xhtml+xml"),
            QStringLiteral("application/x-fictionbook+xml"), QStringLiteral("application/rtf"),
            QStringLiteral("text/rtf"), QStringLiteral("application/msword"),
            QStringLiteral("application/x-mswrite"), QStringLiteral("application/epub+zip"),
            QStringLiteral("application/zip"), QStringLiteral("application/x-zip-compressed-fb2")};
}

void MprisRootAdaptor::Raise() { emit Player->Command(40000); }
void MprisRootAdaptor::Quit() { emit Player->Command(40001); }

// ---- org.mpris.MediaPlayer2.Player -------------------------------------------

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisPlayer *player)
    : QDBusAbstractAdaptor(player)
    , Player(player)
{
}

void MprisPlayerAdaptor::Next() { emit Player->Command(40048); }
void MprisPlayerAdaptor::Previous() { emit Player->Command(40044); }
// Reading aloud has no pause: pausing stops, and playing again goes on from
// the reading point, which is where it stopped.
void MprisPlayerAdaptor::Pause() { emit Player->Command(40047); }
// Has an id of its own: whether to start or stop is left to the receiver, not decided from Last,
// which may lag behind the window.
void MprisPlayerAdaptor::PlayPause() { emit Player->Command(40046); }
void MprisPlayerAdaptor::Stop() { emit Player->Command(40047); }
void MprisPlayerAdaptor::Play() { emit Player->Command(40045); }
// Seek and SetPosition belong to the interface and must exist, but do nothing, in line with
// CanSeek being false and Position staying 0.
void MprisPlayerAdaptor::Seek(qlonglong) {}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &, qlonglong) {}

void MprisPlayerAdaptor::OpenUri(const QString &uri)
{
    // Only local files, as a drop would bring them; anything else is ignored.
    const QUrl url(uri);
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
        emit Player->OpenFile(url.toLocalFile());
}

} // namespace platform

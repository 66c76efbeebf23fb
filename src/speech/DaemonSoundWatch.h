#pragma once

#include <QObject>

#include <memory>

namespace speech {

struct DaemonSoundLink;

// Watches the speech daemon's own sound stream on the sound server, so that
// a word mark the daemon reports before the word's sound (it sends the
// first mark of a text long before any sound, and many marks before a pause
// it plays first) can wait for that sound. The server's peak meter of the
// daemon's stream is read on a thread of the sound server library's own;
// Heard is posted to this object's thread only while someone waits for it
// (Arm), so a reading does not fill the window's queue 200 times a second.
//
// The daemon's stream is found by its program ("speech-dispatcher", or a
// module "sd_*"), also when it appears later (the daemon opens it for its
// first text). Without a sound server, or where it cannot meter one stream,
// IsWatching stays false and nobody should wait.
class DaemonSoundWatch : public QObject {
    Q_OBJECT
public:
    explicit DaemonSoundWatch(QObject *parent = nullptr);
    ~DaemonSoundWatch() override;

    // Connects without waiting (PULSE_SERVER or the user's server).
    void Start();
    // Connected to the server, and the daemon's stream is metered now or the
    // server announces new streams (so it will be once the daemon opens it).
    bool IsWatching() const;
    // True when sound of the daemon's stream reached the sink within the
    // last few ms: a word reported now is being heard already.
    bool SoundingNow() const;
    // True when the meter heard the daemon's sound within the last `ms`.
    bool HeardWithin(int ms) const;
    // Heard is emitted once for the first sound after this call, with the
    // number this call answered (a Heard of an earlier Arm may still be on
    // its way).
    quint64 Arm();
    void Disarm();
    // The meter runs only while the daemon has texts of ours to speak: its
    // stream stays open between readings, and metering it then would wake
    // the sound server and us 200 times a second for nothing.
    void SetListening(bool on);

signals:
    // The daemon's sound reached the sink; `delayMs` is how long the sink
    // holds it before the speaker (what the server reports for the stream).
    void Heard(quint64 arm, int delayMs);

private:
    std::shared_ptr<DaemonSoundLink> Link;
    quint64 Arms = 0;
};

} // namespace speech

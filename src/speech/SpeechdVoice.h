#pragma once

#include "speech/SpeechEngine.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace speech {

struct BackgroundOpen;
class DaemonSoundWatch;

// A voice of the Speech Dispatcher daemon, through libspeechd. The daemon
// queues the texts itself; its begin/end/cancel notices come on a thread of
// the library and are handed to this object's thread before anything acts
// on them.
class SpeechdVoice : public SpeechEngine {
    Q_OBJECT
public:
    struct VoiceInfo {
        QString Module;
        QString Name;
        QString Language;
        QString Description; // shown in the engine box
    };

    // The speech states as the window reads them.
    enum { StateDone = 1, StateSpeaking = 2 };

    explicit SpeechdVoice(QObject *parent = nullptr);
    ~SpeechdVoice() override;

    // Connects to the daemon at SPEECHD_ADDRESS, else at its usual address
    // (starting it there when it is installed). Gives up after timeoutMs, so
    // a missing or stuck daemon never holds the caller longer. True when a
    // connection is open: the voices are present.
    bool Open(int timeoutMs = 3000);
    bool IsOpen() const { return Conn != nullptr; }
    // The same without waiting: connects and reads the voice list on a
    // thread of its own, then emits Ready on this object's thread (true:
    // open, GetVoices answers at once). A daemon that does not connect
    // within connectMs, or does not finish its list within listMs, counts as
    // absent (Ready(false)); the thread then closes what it got by itself.
    void OpenInBackground(int connectMs = 3000, int listMs = 20000);
    bool IsOpening() const { return Opening != nullptr; }

    // The synthesis voices of every module, without the "+variant"
    // combinations, in the daemon's order. Read once, then kept.
    QList<VoiceInfo> GetVoices();
    // Selects voice number `index` of GetVoices().
    bool Voice(int index);
    int SelectedVoice() const { return Selected; }
    // 0..100 and -10..10, mapped linearly onto the daemon's -100..100.
    void Volume(int volume);
    void Rate(int rate);
    int VolumeGet() const { return CurrentVolume; }
    int RateGet() const { return CurrentRate; }
    // What the daemon holds now for this connection (-100..100); for checking.
    int DaemonVolume() const;
    int DaemonRate() const;

    // Queues a text (message priority: it waits behind earlier texts instead
    // of cancelling them) and answers the daemon's id for it, or 0.
    // With a voice id (VoiceChoices), the text is spoken by that voice.
    quint64 Speak(const QString &text, const QString &voiceId = QString());
    // Cancels what is spoken and queued. RunningState is 1 when this returns.
    void Purge();
    // 2 from a Speak until the daemon reports the last text ended, else 1.
    int RunningState() const { return Pending.isEmpty() ? StateDone : StateSpeaking; }

    // How long a text may wait for its start, and how long it may run
    // (slack plus so much per character), before the voice counts as failed.
    // A dead speech module reports nothing at all; without these limits the
    // voice would "speak" forever.
    void SetStallLimits(int beginMs, int perCharMs, int slackMs);
    // A word the daemon has named waits for its sound to be heard.
    bool HoldsWord() const { return Held.has_value(); }
    // Off: each word is marked as the daemon names it (for comparing).
    void SetWaitForSound(bool wait) { WaitForSound = wait; }

    // SpeechEngine
    // Words are reported where the voice's module passes the marks on.
    Capabilities Caps() const override { return Ssml ? (ReportsEachText | ReportsWords) : ReportsEachText; }
    // The text as SSML with a mark named "w<offset>_<length>" before each
    // word, offsets in UTF-16 units of `text`.
    static QString WithWordMarks(const QString &text);
    // Volume 0..100 and rate -10..10, as the daemon's -100..100 in steps of
    // the window's bars; a voice takes no pitch.
    Range VolumeRange() const override { return { 0, 100 }; }
    Range PitchRange() const override { return { 0, 0 }; }
    Range RateRange() const override { return { -10, 10 }; }
    void SetVolume(int volume, bool) override { Volume(volume); }
    void SetPitch(int) override { }
    void SetRate(int rate) override { Rate(rate); }
    void SetHeardShare(double share) override;
    quint64 SpeakQueued(const QString &text) override { return Speak(text); }
    // The voices read so far (GetVoices), by IdOf.
    QList<VoiceChoice> VoiceChoices() const override;
    // A voice's id among the choices: "module/name".
    static QString IdOf(const VoiceInfo &voice);
    // The voices of the module of voice number `index` (they sound alike).
    QList<VoiceChoice> ModuleVoices(int index) const;
    QString SelectedVoiceId() const override;
    QString SelectedLanguage() const override;
    // A voice of the selected voice's module first: its voices sound alike.
    QString VoiceForLanguage(const QString &languageTag) const override;
    quint64 SpeakQueuedAs(const QString &text, const QString &voiceId) override
    {
        return Speak(text, voiceId);
    }
    void Stop() override { Purge(); }
    bool IsSpeaking() const override { return RunningState() == StateSpeaking; }

signals:
    void RunningStateChanged(int state);
    void Ready(bool open);
    // A word was named before its sound: WordSpoken follows when it is heard.
    void WordWaiting(quint64 id, int offset, int length);

private:
    struct Message {
        quint64 Id = 0;
        int Chars = 0;
        bool Begun = false;
        QElapsedTimer Since; // since queued (or the one before ended), then since begun
    };

    static QList<VoiceInfo> ReadVoices(void *conn);
    void Adopt(void *conn);
    void BackgroundDone();
    void OnNotice(quint64 id, int type);
    void OnIndexMark(quint64 id, const QByteArray &name);
    void CheckStall();
    void EndAll();
    void ReleaseHeld();
    void DropHeld();
    void Fail(const core::Message &message);

    void *Conn = nullptr; // the library's SPDConnection (an unnamed struct: no forward declaration)
    size_t ClientId = 0;
    QList<VoiceInfo> Voices;
    bool VoicesRead = false;
    int Selected = -1;
    int CurrentVolume = 100;
    int CurrentRate = 0;
    double HeardShare = 1.0; // of CurrentVolume, while a fade runs
    void SendVolume();
    int SentVolume = 1000; // what the daemon was last told; 1000 = nothing yet
    int SentRate = 1000;
    QString SentVoice; // the voice the daemon speaks the next text with
    bool SendVoice(const QString &voiceId);
    QList<Message> Pending;
    QTimer StallTimer;
    int BeginLimitMs = 10000;
    int PerCharMs = 300;
    int SlackMs = 10000;
    bool FailureReported = false;
    // The attempt of OpenInBackground while it runs (shared with its thread).
    std::shared_ptr<BackgroundOpen> Opening;
    bool Ssml = false; // texts go as SSML with word marks
    // A word the daemon named before its sound began waits here for the
    // sound server to hear the daemon's stream (or for HoldLimit).
    struct HeldWord {
        quint64 Id = 0;
        int Offset = 0;
        int Length = 0;
        quint64 Arm = 0; // the sound watch's number for it
    };
    DaemonSoundWatch *Sound = nullptr;
    std::optional<HeldWord> Held;
    QTimer HoldLimit;
    QTimer ReleaseTimer; // the sink's own delay before the speaker
    bool WaitForSound = true;
    bool HoldGaveUp = false; // the meter heard nothing: this reading marks at once

    friend struct SpeechdNotices;
};

} // namespace speech

#pragma once

#include "core/Message.h"

#include <QObject>
#include <QString>

namespace speech {

// What the window talks to, whatever kind of engine speaks: a text goes in
// and returns at once (the engine queues it), and each text is answered by
// TextDataStarted when its sound begins and TextDataDone when it has ended,
// always on the thread that owns the engine (the window's thread).
// Stop silences speech at once and drops everything queued.
class SpeechEngine : public QObject {
    Q_OBJECT
public:
    enum Capability {
        CanWriteToFile = 0x1, // can speak into a wave file instead of the sound output
        HasPitch = 0x2, // takes a pitch
        HasChannelVolume = 0x4, // volume per channel (left low 16 bits, right high 16)
        ReportsEachText = 0x8, // started/done notices per text (otherwise only a running state)
        ReportsWords = 0x10, // WordSpoken as each word is heard
    };
    Q_DECLARE_FLAGS(Capabilities, Capability)

    using QObject::QObject;
    ~SpeechEngine() override = default;

    virtual Capabilities Caps() const = 0;
    // Queues a text; answers its id (never 0), or 0 when the engine cannot
    // take it (ErrorString says why).
    virtual quint64 SpeakQueued(const QString &text) = 0;
    // Silences speech within a few milliseconds and forgets every queued text.
    virtual void Stop() = 0;
    // True from the moment a text is queued until its done notice.
    virtual bool IsSpeaking() const = 0;
    // The last failure, in English words; empty when none.
    QString ErrorString() const { return LastError.English(); }
    // The same as a message the window words in the chosen language.
    const core::Message &ErrorMessage() const { return LastError; }

signals:
    void TextDataStarted(quint64 id);
    void TextDataDone(quint64 id);
    void AudioStart();
    void AudioStop();
    // The word at `offset` (UTF-16 units into the text as it was queued),
    // `length` long, is being heard now. Comes between the text's started
    // and done notices.
    void WordSpoken(quint64 id, int offset, int length);
    // Something broke while speaking (sound server gone, speech module dead).
    // Emitted once per failure; speaking has ended when it arrives.
    void Failed(const core::Message &message);

protected:
    core::Message LastError;
};

} // namespace speech

Q_DECLARE_OPERATORS_FOR_FLAGS(speech::SpeechEngine::Capabilities)

#pragma once

#include "core/Message.h"
#include "speech/SoundFileWriter.h"

#include <QObject>
#include <QString>
#include <QStringList>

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
        AnswersEmptyText = 0x20, // an empty text is queued and answered like any other
    };
    Q_DECLARE_FLAGS(Capabilities, Capability)

    using QObject::QObject;
    ~SpeechEngine() override = default;

    virtual Capabilities Caps() const = 0;
    // Queues a text; answers its id (never 0), or 0 when the engine cannot
    // take it (ErrorString says why).
    virtual quint64 SpeakQueued(const QString &text) = 0;
    // A voice the engine can speak a text with, beside the one selected.
    struct VoiceChoice {
        QString Id; // what SpeakQueuedAs takes
        QString Name; // as the engine box shows it
        QStringList Languages; // language tags, the main one first ("en-gb", "en")
        bool operator==(const VoiceChoice &) const = default;
    };
    // The voices a text may be spoken with (none for an engine of one voice).
    virtual QList<VoiceChoice> VoiceChoices() const { return {}; }
    // The voice texts are spoken with when none is named, and its language.
    virtual QString SelectedVoiceId() const { return {}; }
    virtual QString SelectedLanguage() const { return {}; }
    // The engine's voice for a language tag: one whose language is the tag
    // itself, else one of the same language with no region, else any of the
    // same language, each in the order of VoiceChoices; empty when none.
    virtual QString VoiceForLanguage(const QString &languageTag) const;
    // Queues a text to be spoken with voice `voiceId` (of VoiceChoices; empty
    // or unknown: the selected voice), at the volume, pitch and rate of any
    // text. Answers as SpeakQueued.
    virtual quint64 SpeakQueuedAs(const QString &text, const QString &voiceId)
    {
        Q_UNUSED(voiceId);
        return SpeakQueued(text);
    }
    // Silences speech within a few milliseconds and forgets every queued text.
    virtual void Stop() = 0;
    // True from the moment a text is queued until its done notice.
    virtual bool IsSpeaking() const = 0;

    // The range of a voice parameter in the engine's own units.
    struct Range {
        int Min = 0;
        int Max = 0;
        bool operator==(const Range &) const = default;
    };
    // The ranges of volume, pitch and rate (a pitch range of one value when
    // the engine takes none).
    virtual Range VolumeRange() const = 0;
    virtual Range PitchRange() const = 0;
    virtual Range RateRange() const = 0;
    // The voice's parameters in those units, for the texts queued from now
    // on; a volume set while a text sounds is heard at once where the
    // engine can do so.
    virtual void SetVolume(int volume, bool whileSounding) = 0;
    virtual void SetPitch(int pitch) = 0;
    virtual void SetRate(int rate) = 0;
    // The share of the set volume that is heard, 0..1 (a fade): applies at
    // once, and to every text until it is set back to 1.
    virtual void SetHeardShare(double share) = 0;

    // Recording (CanWriteToFile): from now on texts are written into
    // `fileName` instead of being heard, until FinishFile or DiscardFile.
    // An engine that cannot record refuses (ErrorMessage says why).
    virtual bool RecordTo(const QString &fileName, SoundFormat format, const SoundTags &tags, bool subtitles);
    // The file is completed once every queued text is in it; false (with the
    // reason) when its end could not be written.
    virtual bool FinishFile();
    // The file is dropped: nothing of it stays.
    virtual void DiscardFile() { }
    // Within an audiobook file: a new chapter begins here.
    virtual void NextChapter() { }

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
    // The first of `voices` for a language tag, as VoiceForLanguage picks.
    static QString FirstVoiceFor(const QList<VoiceChoice> &voices, const QString &languageTag);
    core::Message LastError;
};

} // namespace speech

Q_DECLARE_OPERATORS_FOR_FLAGS(speech::SpeechEngine::Capabilities)

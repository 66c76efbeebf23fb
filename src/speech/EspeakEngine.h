#pragma once

#include "speech/PcmQueue.h"
#include "speech/SpeechEngine.h"
#include "speech/SoundFileWriter.h"
#include "speech/SubtitleWriter.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace speech {

class AudioOutput;

// eSpeak NG, linked in. Each of its voices is one engine mode. Synthesis runs
// on a thread of its own and goes either to the sound output (one stream kept
// open) or into a wave file. Texts queue up; the next one is made while the
// current one plays, so they follow each other without a gap.
class EspeakEngine : public SpeechEngine {
    Q_OBJECT
public:
    enum class Destination { Sound, File };

    struct ModeInfo {
        QString Name; // shown in the engine box
        QString Identifier; // eSpeak NG's voice file, e.g. "zle/ru"
        QStringList Languages;
    };

    // Ranges the engine clamps to: beyond them eSpeak NG degrades or falls silent.
    static constexpr quint16 PitchMin = 0, PitchMax = 99;
    // Above SpeedNormalMax eSpeak NG speeds its own voice up (time-stretched,
    // still clear) up to SpeedMax, five times its default 175.
    static constexpr quint32 SpeedMin = 80, SpeedNormalMax = 450, SpeedMax = 900;

    // The modes in a fixed order: voices of the locale's language first (the
    // exact language and country, then the language, then its other
    // variants), then the rest, each group by name. An empty locale name
    // means the user's locale.
    static QList<ModeInfo> Modes(const QString &localeName = QString());
    // Why the library cannot be used (its data missing); empty when it can.
    static QString LibraryError();
    static core::Message LibraryMessage(); // the same, for the window to word

    explicit EspeakEngine(QObject *parent = nullptr);
    ~EspeakEngine() override;

    // Opens mode number `mode` of Modes() for the destination. A negative
    // mode means the first one. With Sound the sound stream is opened (once;
    // later selections keep it). False, with ErrorString, when the mode does
    // not exist or there is no sound output. Anything queued is dropped.
    bool Select(int mode, Destination destination);
    int SelectedMode() const { return Mode; }
    Destination SelectedDestination() const { return Dest; }
    // File destination: the file to write (created or emptied at once), in
    // the format its extension names (a wave file for any other name). With
    // `subtitles`, completing the file also writes its subtitles beside it
    // (SubtitleFileName), one cue per sentence spoken into it.
    bool Set(const QString &fileName);
    bool Set(const QString &fileName, SoundFormat format, const SoundTags &tags, bool subtitles = false);
    // Writes out what is queued and completes the file (and its subtitles);
    // false, with ErrorString, when the file could not be completed.
    bool Flush();
    // Drops what is queued, closes the file and removes it (a recording cut
    // off before its end).
    void Discard();
    // After what is queued, the next chapter of the file begins
    // (SoundFileWriter::NextChapter).
    void NextChapter();
    // The error that ended writing into the file, kept until the next Set.
    QString FileError() const;

    // Queues a text and answers its id, or 0 (ErrorString says why); with
    // a voice (a mode's Identifier), the text is spoken by that voice.
    quint64 TextData(const QString &text, const QString &voice = QString());
    // Silences speech at once and drops the queue. Each text that was still
    // queued or playing gets its TextDataDone before this returns, so no
    // notice of it arrives later.
    void AudioReset();
    bool Speaking() const { return !Outstanding.isEmpty(); }

    void PitchSet(quint16 pitch);
    quint16 PitchGet() const { return Pitch; }
    void SpeedSet(quint32 speed);
    quint32 SpeedGet() const { return Speed; }
    // Left channel in the low 16 bits, right in the high 16; eSpeak NG speaks
    // mono, so their mean scales the samples of texts queued from now on.
    void VolumeSet(quint32 volume);
    quint32 VolumeGet() const { return Volume; }
    // The volume of the sound stream itself (same form), acting at once on
    // what is playing.
    void WaveOutVolumeSet(quint32 volume);
    quint32 WaveOutVolumeGet() const { return WaveOutVolume; }
    int SampleRate() const;

    // SpeechEngine
    Capabilities Caps() const override
    {
        return CanWriteToFile | HasPitch | HasChannelVolume | ReportsEachText | ReportsWords
            | AnswersEmptyText;
    }
    // Volume, pitch and speed clamp to these (the speed's range is what
    // setting its extremes reads back).
    Range VolumeRange() const override { return { 0, 65535 }; }
    Range PitchRange() const override { return { PitchMin, PitchMax }; }
    Range RateRange() const override { return { int(SpeedMin), int(SpeedMax) }; }
    void SetVolume(int volume, bool whileSounding) override;
    void SetPitch(int pitch) override { PitchSet(quint16(qBound(0, pitch, 65535))); }
    void SetRate(int rate) override { SpeedSet(quint32(qMax(0, rate))); }
    void SetHeardShare(double share) override;
    bool RecordTo(const QString &fileName, SoundFormat format, const SoundTags &tags, bool subtitles) override
    {
        return Set(fileName, format, tags, subtitles);
    }
    bool FinishFile() override { return Flush(); }
    void DiscardFile() override { Discard(); }
    quint64 SpeakQueued(const QString &text) override { return TextData(text); }
    // Every mode is a voice, by its Identifier.
    QList<VoiceChoice> VoiceChoices() const override { return ChoicesOf(Modes()); }
    static QList<VoiceChoice> ChoicesOf(const QList<ModeInfo> &modes);
    QString SelectedVoiceId() const override { return QString::fromUtf8(ModeIdentifier); }
    QString SelectedLanguage() const override;
    quint64 SpeakQueuedAs(const QString &text, const QString &voiceId) override
    {
        return TextData(text, voiceId);
    }
    void Stop() override { AudioReset(); }
    bool IsSpeaking() const override { return Speaking(); }

    // The mark of one word of text `textId` between the samples: the text's
    // id, the word's UTF-16 offset and length packed into the id that the
    // sound output reports back once that point has been played.
    static constexpr quint64 WordMarkBit = quint64(1) << 63;
    static quint64 WordMarkId(quint64 textId, int offset, int length);

private:
    struct Job {
        quint64 Id = 0;
        quint64 Generation = 0;
        QByteArray Utf8;
        QByteArray Voice;
        quint32 Speed = 175;
        quint16 Pitch = 50;
        double Gain = 1.0;
        Destination To = Destination::Sound;
    };

    void Run();
    void Synthesize(const Job &job);
    void WaitIdle();
    void OnMark(quint64 id, quint64 generation, bool end);
    void StartText(quint64 id);
    void OnOutputFailed(const core::Message &message);
    // Completes the file and writes its subtitles; call with WriterLock held.
    bool CompleteFile();

    // Window side
    int Mode = -1;
    Destination Dest = Destination::Sound;
    QByteArray ModeIdentifier;
    QStringList ModeLanguages;
    quint16 Pitch = 50;
    quint32 Speed = 175;
    quint32 Volume = 0xFFFFFFFFu;
    quint32 WaveOutVolume = 0xFFFFFFFFu;
    // The output volume a fade started from (none while no fade runs).
    std::optional<quint32> FadeFrom;
    quint64 NextId = 0;
    QList<quint64> Outstanding; // queued or playing, in order
    QSet<quint64> Started;
    bool AudioActive = false;
    AudioOutput *Output = nullptr;

    // Shared with the synthesis thread
    PcmQueue Queue;
    std::atomic<quint64> Generation { 1 };
    std::mutex JobLock;
    std::condition_variable JobCv;
    std::condition_variable IdleCv;
    std::deque<Job> Jobs;
    bool Busy = false;
    bool Quit = false;
    mutable std::mutex WriterLock;
    SoundFileWriter Writer;
    SubtitleWriter Subtitles; // started when the file gets subtitles
    core::Message WriterError;
    std::thread Worker;

    friend struct SynthContext;
};

} // namespace speech

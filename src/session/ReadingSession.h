#pragma once
// Reading aloud: the engines and their listing, the engine in use, the
// reading loop with the chunk queued behind the sounding one, the
// dictionary step, the spoken sentence and word, and the sleep timer with
// its fade and the end of a chapter. The window shows what it says through
// its signals and hands it the user's commands; the page controls and the
// pad serve the text it reads (ReadingText), the voice bars and the engine
// box the choices it reads them with (VoiceControls).
#include "session/ReadingText.h"
#include "speech/EspeakEngine.h"
#include "speech/ReadingQueue.h"
#include "speech/SpeechdVoice.h"
#include "speech/SpokenText.h"
#include "speech/TextSteps.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

namespace speech {
class Dictionary;
}

namespace session {

// The three voice bars: the range each holds and its position, in the
// units of the engine kind they were last set for.
struct VoiceBars {
    speech::SpeechEngine::Range Volume, Pitch, Rate;
    int VolumeValue = 0, PitchValue = 0, RateValue = 0;
};

// The choices reading aloud is made with, as the window's controls hold them.
class VoiceControls {
public:
    virtual ~VoiceControls() = default;
    virtual VoiceBars Bars() const = 0;
    // The bars take these ranges and positions (ranges first, so that no
    // position is clipped by the old range).
    virtual void ShowBars(const VoiceBars &bars) = 0;
    // The engine box: the entry chosen (-1: none), choosing one, and the
    // entries joining it.
    virtual int Entry() const = 0;
    virtual void ShowEntry(int index) = 0;
    virtual void AddEntries(const QStringList &entries) = 0;
    virtual int EntryCount() const = 0;
};

// Where a recording writes what the engine says.
struct FileTarget {
    QString File;
    speech::SoundFormat Format = speech::SoundFormat::Wav;
    speech::SoundTags Tags;
    bool Subtitles = false;
};

class ReadingSession : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, WaitingForVoices, Reading, Recording };
    Q_ENUM(State)

    // A chunk the engine holds, with the way back from its spoken words to
    // the text it was cut from (a page, or the pad when Page is 0).
    struct SpokenChunk {
        int Page = 0;
        int Start = 0; // offset of the chunk in Source
        QString Source; // the page's (or pad's) text when it was cut
        int Revision = -1; // the pad document's revision then
        speech::SpokenText Spoken;
    };

    ReadingSession(ReadingText *text, VoiceControls *controls, QObject *parent = nullptr);
    ~ReadingSession() override;

    State CurrentState() const;

    // ---- the engines ------------------------------------------------------
    // eSpeak NG's modes into the engine box now, the speech service's voices
    // when the service has listed them (in the background).
    void ListEngines();
    // The entry saved in the settings (opens nothing): the bars get the
    // ranges of its kind before the saved positions, which were saved in
    // those units. A voice not listed yet is selected when it comes.
    void RestoreEntry(int entry, int savedVolume, int savedSpeed);
    // The entry to save: the one waiting for its voice, else the chosen one.
    int EntryToSave() const;
    // Opens the engine of the chosen entry (the engine box's choice), with
    // the bars converted into its units when its kind differs; false when
    // it could not (failed() has said why).
    bool EngineChange();
    // The user chose an entry: it wins over a saved one still waiting.
    void EntryChosen();
    // The voice bars moved: the engine takes their values.
    void ParametersChanged();
    // The engine that speaks now (null before one has been opened).
    speech::SpeechEngine *Engine() const;
    // Reading aloud through an engine of another kind than the two listed
    // ones (used alone, whatever the engine box shows).
    void UseEngine(std::unique_ptr<speech::SpeechEngine> engine);
    // Whether the entry's engine can speak into a file.
    bool EntryCanRecord(int entry) const;
    // Whether a command of the desktop's player controls (by its outside
    // command id) acts now: a recording is no playback, so only Raise and
    // Quit reach it; Play while reading goes on as it is (starting again at
    // the reading point would cut the sentence that sounds).
    bool PlayerMayAct(int id) const;
    // Speech is there at all (an engine is listed, or a voice may come).
    bool SpeechAvailable = false;

    // ---- reading ----------------------------------------------------------
    // Reading starts at the reading point (waits for the saved voice first).
    void Start();
    // Reading stops: the queue is forgotten before the engine is silenced,
    // so that its last notices move nothing.
    void Stop();
    // A text is said at once, whatever was being read.
    void Say(const QString &text);
    // A command waiting for the saved voice's listing runs when it comes;
    // false when nothing is worth waiting for.
    bool WaitForVoices(std::function<void()> action);
    bool IsWaitingForVoices() const { return bool(AfterVoiceList); }
    // A reading pass runs (between two chunks too).
    bool IsReading() const;
    // One sentence or paragraph on (direction 1) or back (-1) from the one
    // heard, or from the caret when not reading. While reading, what the
    // engine holds is dropped and reading goes on from the new place at
    // once; otherwise the caret moves there. Back within the first
    // RestartWithinMs of a sentence goes to the one before it, as a
    // player's previous track does; later, to its own start. False when
    // nothing lies that way (the book's last sentence), where nothing moves.
    bool StepBy(speech::StepUnit unit, int direction);
    int RestartWithinMs = 1000;
    // Where the sentence heard last begins (page 0 the pad, 1 or 2), as
    // offsets of the text shown now; false when none is heard on it.
    bool HeardSentence(int *page, int *offset) const;
    // Reading stops to be taken up again later: the caret goes to the start
    // of the sentence heard, on the spread before when the loop has turned
    // the spread under its chunk. False when no sentence was heard.
    bool KeepHeardSentence();
    // The reading point goes to the start of the word at `offset` of a page
    // (1, 2): "Read from here" reads from there.
    void PlaceAtWord(int page, int offset);
    int SpeechBufSize = 185;
    bool UseDictionary = true;
    speech::Dictionary *Dict = nullptr;
    bool MarkWords = true;
    void SetMarkWords(bool on);
    // Runs a handler of the session: set by the window, whose error policy
    // catches what escapes it.
    std::function<void(const std::function<void()> &)> RunHandler;
    void RunGuarded(const std::function<void()> &handler);
    // Sees every text handed to the engine (after the dictionary).
    std::function<void(const QString &)> SpeakTap;
    // The same, with the voice it is handed with (empty: the chosen voice).
    std::function<void(const QString &text, const QString &voice)> VoiceTap;

    // ---- the voice of each language, and the prose -----------------------
    // Note references are read as well; addresses are read as their hosts.
    bool ReadNoteMarkers = false;
    bool LinksAsHosts = true;
    // The voice (an engine's VoiceChoices id) for every language other than
    // the chosen voice's; empty: the engine's own voice of each language.
    void SetOtherVoice(const QString &voiceId);
    QString OtherVoice() const { return OtherVoiceId; }
    // What a piece of text (a chunk) is handed to the engine as: the prose
    // of it through the dictionary, cut into runs by language, each with the
    // voice that reads it (empty: the chosen voice). `marks` are the book's
    // over `source`. Never empty: an empty text is one empty piece.
    struct SpeechPiece {
        speech::SpokenText Spoken; // mapped onto `source`
        QString Voice;
        QString Language;
    };
    QList<SpeechPiece> PiecesOf(
        const QString &source, const core::TextMarks &marks, const QString &bookLanguage) const;
    // The voices a text may be read with while entry `entry` of the engine
    // box is chosen (a mode: every mode; a voice: the voices of its module,
    // which sound alike).
    QList<speech::SpeechEngine::VoiceChoice> VoiceChoicesOf(int entry) const;
    // The voice a text in `language` is read with: empty for the chosen voice.
    QString VoiceForLanguage(const QString &language) const;

    // ---- recording (driven by the Recorder) -------------------------------
    // From now on the engine speaks into `target`; false when it cannot
    // (failed() has said why).
    bool BeginRecording(const FileTarget &target);
    // The next file of the same recording (a new track).
    bool NextRecordingFile(const FileTarget &target);
    // Back to the sound output.
    void EndRecording();
    bool Recording = false;
    FileTarget Target;

    // ---- the sleep timer --------------------------------------------------
    // "Stop reading after...": 0 never, 15..60 minutes, -1 the chapter's end.
    void SetSleep(int setting);
    int SleepSetting = 0;
    int SleepFadeMs = 2000; // the voice dies away over the last of it
    // The time the sleep timer counts in, ms since the epoch (the wall
    // clock; replaceable, so that its end can be reached at will).
    std::function<qint64()> Clock;
    // The contents entries' lines of the open book (the chapter ends).
    std::function<QList<int>()> ContentsLines;

    // ---- state (names as the design knows them) ---------------------------
    bool Speaking = false;
    bool EngineReady = false;
    bool EngineUsable = false; // the selected mode opened (a sound output exists)
    bool VoicesPending = false;
    int SapiVersion = 0;
    int Sapi4EngineCount = 0;
    QList<speech::EspeakEngine::ModeInfo> ModeList;
    std::unique_ptr<speech::EspeakEngine> TtsCentral;
    std::unique_ptr<speech::SpeechdVoice> SpVoice;
    std::unique_ptr<speech::SpeechEngine> GivenEngine;
    QTimer *SpeechTimer = nullptr;
    QTimer *SleepTimer = nullptr; // the minutes running out, and the fade
    speech::ReadingQueue *PassQueue = nullptr;
    QHash<quint64, SpokenChunk> SpokenChunks;
    bool Fading = false;

signals:
    void StateChanged(session::ReadingSession::State state);
    // The sentence heard (and the word in it, when wordLength > 0) on a page
    // (1, 2) or the pad (0), as offsets into what it shows.
    void MarkChanged(int page, int sentenceStart, int sentenceLength, int wordStart, int wordLength);
    void MarksCleared();
    // Reading reached its end (the book's, the pad's or the chapter's) and
    // has stopped.
    void Ended();
    // Something failed while reading: the window says so.
    void Failed(const core::Message &message);
    // The engine failed while it wrote a recording: the recording ends.
    void RecordingFailed(const core::Message &message);
    // The engine took back a text of a recording (the Recorder counts them).
    void TextWritten(quint64 id);
    // The sleep timer ended reading.
    void SleepEnded();
    // The speech service's voices joined the box (or it has none).
    void VoicesListed();
    // Speech became available once the service's voices came.
    void SpeechBecameAvailable();

private:
    void VoicesReady(bool open);
    void ConnectEngine(speech::SpeechEngine *engine, int kind);
    void ConnectAnswers(speech::SpeechEngine *engine, int kind);
    void OnEngineFailed(const core::Message &message);
    void SetSpeaking(bool speaking);
    void Step();
    void ReadOnFrom(int page, int offset);
    // The page of the spread becomes the active one (the pad stays).
    void ShowPage(int page);
    void NoteHeard(const SpokenChunk &chunk, int from);
    void EndPass();
    const SpokenChunk *SoundingChunk() const;
    void SpeakText(QString text, const QString &voice = QString());
    void ClearMarks();
    void OnChunkStarted(quint64 id);
    void OnWordSpoken(quint64 id, int offset, int length);
    void ShowSpokenMark(const SpokenChunk &chunk, int start, int length, bool word);
    void SetBarRanges(int kind, VoiceBars *bars) const;
    void SleepArm();
    void SleepDisarm();
    void SleepTimerTick();
    int ChapterEndOffset(int page) const;
    qint64 Now() const;
    void NoteState();
    // Runs one of the session's handlers (a signal's, a timer's) the way
    // the window runs its own: an error escaping it is the window's to report.
    template <class F> auto Guard(F f);

    ReadingText *Text;
    VoiceControls *Controls;
    int PendingEngIndex = -1;
    int OpenedEngIndex = -1; // the entry whose engine was opened last
    int BarRangesKind = 0; // engine kind whose ranges the bars hold; 0: the design's
    int SavedVolume = 65535, SavedSpeed = 170; // TTS_Vol and TTS_Speed as read
    std::function<void()> AfterVoiceList;
    int ChapterEndLine = 0;
    // The sentence heard last: its page and text then, where it begins and
    // since when it is heard (by Now()).
    struct HeardPlace {
        int Page = -1;
        QString Source;
        int SentenceStart = 0;
        qint64 Since = 0;
    } LastHeard;
    qint64 SleepDeadline = 0; // ms since epoch; 0 = none
    State LastState = State::Idle;
    QString OtherVoiceId;
    // Each language's voice as the engine in use found it.
    mutable QHash<QString, QString> VoiceCache;
};

} // namespace session

#include "session/ReadingSession.h"

#include "core/Rounding.h"
#include "speech/ChunkCutter.h"
#include "speech/Dictionary.h"
#include "speech/EngineList.h"
#include "speech/LanguageRuns.h"
#include "speech/SpokenProse.h"

#include <QDateTime>

#include <algorithm>
#include <QStringView>
#include <QTimer>

namespace session {

namespace {
int Round(double v)
{
    return int(core::RoundHalfEven(v));
}

// The steps of the fade before the sleep timer stops reading.
constexpr int FadeStepMs = 50;

// The length of the sleep timer's minute. TESSAVON_SLEEP_MINUTE_MS shortens
// it, so that the tests can let "15 minutes" run out in seconds; the fade
// keeps its two real seconds. Unset (as for every reader), a minute is 60 s.
qint64 SleepMinuteMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSAVON_SLEEP_MINUTE_MS", &ok);
    return ok && ms > 0 ? ms : 60000;
}

// The engine kinds, as the settings and the engine box count them.
constexpr int ModeKind = 4; // an eSpeak NG mode
constexpr int VoiceKind = 5; // a voice of the speech service
constexpr int GivenKind = 1; // an engine handed over whole (UseEngine)
} // namespace

// A callable that keeps the handler's parameter list (Qt matches a signal's
// arguments against it) and runs it through RunHandler.
template <class F> struct SessionHandler {
    ReadingSession *Session;
    F Handler;
    template <class... A>
    auto operator()(A &&...args) -> decltype(void(std::declval<F &>()(std::forward<A>(args)...)))
    {
        Session->RunGuarded([&] { Handler(std::forward<A>(args)...); });
    }
};

template <class F> auto ReadingSession::Guard(F f)
{
    return SessionHandler<F> { this, std::move(f) };
}

void ReadingSession::RunGuarded(const std::function<void()> &handler)
{
    if (RunHandler)
        RunHandler(handler);
    else
        handler();
    NoteState();
}

ReadingSession::ReadingSession(ReadingText *text, VoiceControls *controls, QObject *parent)
    : QObject(parent)
    , Text(text)
    , Controls(controls)
{
    SpeechTimer = new QTimer(this);
    SpeechTimer->setObjectName(QStringLiteral("SpeechTimer"));
    SpeechTimer->setInterval(1);
    PassQueue = new speech::ReadingQueue(this);
    connect(SpeechTimer, &QTimer::timeout, this, Guard([this] { Step(); }));
    SleepTimer = new QTimer(this);
    SleepTimer->setObjectName(QStringLiteral("SleepTimer"));
    SleepTimer->setSingleShot(true);
    connect(SleepTimer, &QTimer::timeout, this, Guard([this] { SleepTimerTick(); }));
}

ReadingSession::~ReadingSession()
{
    // The engines go first, while the session is whole, and no notice of
    // theirs reaches it on their way out (their sound output runs events).
    SpeechTimer->stop();
    SleepTimer->stop();
    if (TtsCentral)
        TtsCentral->disconnect(this);
    if (SpVoice)
        SpVoice->disconnect(this);
    if (GivenEngine)
        GivenEngine->disconnect(this);
    GivenEngine.reset();
    TtsCentral.reset();
    SpVoice.reset();
}

ReadingSession::State ReadingSession::CurrentState() const
{
    if (Recording)
        return State::Recording;
    if (AfterVoiceList)
        return State::WaitingForVoices;
    return IsReading() ? State::Reading : State::Idle;
}

bool ReadingSession::IsReading() const
{
    // Between two chunks Speaking is false for a moment; the pass still runs.
    return Speaking || SpeechTimer->isActive();
}

void ReadingSession::NoteState()
{
    const State now = CurrentState();
    if (now == LastState)
        return;
    LastState = now;
    emit StateChanged(now);
}

speech::SpeechEngine *ReadingSession::Engine() const
{
    if (SapiVersion == ModeKind)
        return TtsCentral && EngineUsable ? TtsCentral.get() : nullptr;
    if (SapiVersion == VoiceKind)
        return SpVoice.get();
    if (SapiVersion == GivenKind)
        return GivenEngine.get();
    return nullptr;
}

void ReadingSession::UseEngine(std::unique_ptr<speech::SpeechEngine> engine)
{
    Stop();
    GivenEngine = std::move(engine);
    GivenEngine->setParent(this);
    ConnectAnswers(GivenEngine.get(), GivenKind);
    SapiVersion = GivenKind;
    SpeechAvailable = true;
    EngineUsable = true;
    EngineReady = true;
}

bool ReadingSession::PlayerMayAct(int id) const
{
    if (Recording)
        return id == 40000 || id == 40001;
    return !(id == 40045 && IsReading());
}

bool ReadingSession::EntryCanRecord(int entry) const
{
    // Only the modes write files; nothing chosen opens the first mode.
    return entry < Sapi4EngineCount;
}

// ---- the engines --------------------------------------------------------

void ReadingSession::ListEngines()
{
    // eSpeak NG's voices first, then the speech service's voices. The
    // service takes seconds to list thousands of voices: they are read in the
    // background and join the box when they come (VoicesReady).
    const speech::EngineListing listing = speech::ListEngines(nullptr);
    Controls->AddEntries(listing.Entries);
    Sapi4EngineCount = listing.Sapi4EngineCount;
    ModeList = speech::EspeakEngine::Modes();
    SpVoice = std::make_unique<speech::SpeechdVoice>(this);
    VoicesPending = true;
    connect(
        SpVoice.get(), &speech::SpeechdVoice::Ready, this, Guard([this](bool open) { VoicesReady(open); }));
    // A daemon that answers is waited for while it lists, however slowly
    // (thousands of voices on a busy machine); one that does not answer is
    // given up after 3 s.
    SpVoice->OpenInBackground(3000, 60000);
}

void ReadingSession::VoicesReady(bool open)
{
    VoicesPending = false;
    if (!open) {
        // No service: only the modes stay listed.
        SpVoice.release()->deleteLater();
    } else {
        QStringList entries;
        for (const speech::SpeechdVoice::VoiceInfo &voice : SpVoice->GetVoices())
            entries << speech::VoiceEntryText(voice.Description);
        Controls->AddEntries(entries);
        // The voice reports its state changes: no need to poll it.
        connect(SpVoice.get(), &speech::SpeechdVoice::RunningStateChanged, this, Guard([this](int state) {
            if (SapiVersion != VoiceKind)
                return;
            if (state == speech::SpeechdVoice::StateSpeaking)
                Speaking = true;
            else if (state == speech::SpeechdVoice::StateDone)
                SetSpeaking(false);
        }));
        connect(SpVoice.get(), &speech::SpeechEngine::TextDataDone, this, Guard([this](quint64 id) {
            if (SapiVersion == VoiceKind && PassQueue->Done(id) && SpeechTimer->isActive())
                QTimer::singleShot(0, this, Guard([this] { Step(); }));
        }));
        connect(
            SpVoice.get(), &speech::SpeechEngine::Failed, this, Guard([this](const core::Message &message) {
                SpeechTimer->stop();
                SetSpeaking(false);
                emit Failed(message);
            }));
        ConnectEngine(SpVoice.get(), VoiceKind);
    }
    // The saved entry names a voice: it is selected now, as the settings
    // would have done had the list been there (this opens nothing).
    if (PendingEngIndex >= 0 && PendingEngIndex < Controls->EntryCount()) {
        Controls->ShowEntry(PendingEngIndex);
        // Its volume and speed were saved in the voice's units (0..100,
        // -10..10): the bars take them in those ranges, unless the user has
        // moved them meanwhile.
        VoiceBars bars = Controls->Bars();
        if (SapiVersion == 0 && bars.VolumeValue == SavedVolume && bars.RateValue == SavedSpeed
            && SavedVolume >= 0 && SavedVolume <= 100 && SavedSpeed >= -10 && SavedSpeed <= 10) {
            bars.Volume = { 0, 100 };
            bars.VolumeValue = SavedVolume;
            bars.Rate = { -10, 10 };
            bars.RateValue = SavedSpeed;
            Controls->ShowBars(bars);
        }
    }
    PendingEngIndex = -1;
    if (!SpeechAvailable && Controls->EntryCount() > 0) {
        SpeechAvailable = true;
        emit SpeechBecameAvailable();
    }
    emit VoicesListed();
    if (AfterVoiceList) {
        const std::function<void()> action = std::move(AfterVoiceList);
        AfterVoiceList = nullptr;
        action();
    }
}

void ReadingSession::RestoreEntry(int entry, int savedVolume, int savedSpeed)
{
    SavedVolume = savedVolume;
    SavedSpeed = savedSpeed;
    if (!SpeechAvailable && !VoicesPending)
        return;
    Controls->ShowEntry(entry >= 0 && entry < Controls->EntryCount() ? entry : -1);
    // A voice of the speech service: selected when its list comes.
    if (entry >= Controls->EntryCount() && VoicesPending)
        PendingEngIndex = entry;
    const bool voice = PendingEngIndex >= 0 || Controls->Entry() >= Sapi4EngineCount;
    VoiceBars bars = Controls->Bars();
    SetBarRanges(voice ? VoiceKind : ModeKind, &bars);
    Controls->ShowBars(bars);
}

int ReadingSession::EntryToSave() const
{
    return PendingEngIndex >= 0 ? PendingEngIndex : Controls->Entry();
}

void ReadingSession::EntryChosen()
{
    PendingEngIndex = -1; // the user's choice wins over the saved one
}

bool ReadingSession::WaitForVoices(std::function<void()> action)
{
    // Only a saved voice that is not listed yet is worth waiting for; the
    // modes are there from the start.
    if (!VoicesPending || PendingEngIndex < 0)
        return false;
    AfterVoiceList = std::move(action);
    NoteState();
    return true;
}

void ReadingSession::SetBarRanges(int kind, VoiceBars *bars) const
{
    if (kind == ModeKind) {
        // What probing a mode gives: the engine clamps to these.
        bars->Volume = { 0, 65535 };
        bars->Pitch = { speech::EspeakEngine::PitchMin, speech::EspeakEngine::PitchMax };
        bars->Rate = { int(speech::EspeakEngine::SpeedMin), int(speech::EspeakEngine::SpeedMax) };
    } else {
        bars->Volume = { 0, 100 }; // the pitch keeps its range: a voice has none
        bars->Rate = { -10, 10 };
    }
    bars->VolumeValue = qBound(bars->Volume.Min, bars->VolumeValue, bars->Volume.Max);
    bars->PitchValue = qBound(bars->Pitch.Min, bars->PitchValue, bars->Pitch.Max);
    bars->RateValue = qBound(bars->Rate.Min, bars->RateValue, bars->Rate.Max);
}

bool ReadingSession::EngineChange()
{
    VoiceCache.clear();
    if (GivenEngine) {
        if (Recording && !GivenEngine->RecordTo(Target.File, Target.Format, Target.Tags, Target.Subtitles)) {
            emit RecordingFailed(GivenEngine->ErrorMessage());
            return false;
        }
        ParametersChanged();
        return true;
    }
    if (Controls->EntryCount() == 0 || !SpeechAvailable)
        return false;
    // The kind whose units the bars hold (the saved engine's kind from
    // start-up on); a conversion happens only when the kind changes.
    const int prev = BarRangesKind;
    const int prevVersion = SapiVersion;
    const int i = Controls->Entry();
    SapiVersion = i < Sapi4EngineCount ? ModeKind : VoiceKind;
    VoiceBars bars = Controls->Bars();
    if (SapiVersion == VoiceKind) {
        if (!SpVoice || !SpVoice->Voice(i - Sapi4EngineCount)) {
            // The service refused the voice: the box goes back to the entry
            // that is still in effect, so that what it shows is what speaks.
            const core::Message why
                = SpVoice ? SpVoice->ErrorMessage() : core::Message::Keyed("Msg_SpeechdNotConnected");
            SapiVersion = prevVersion;
            Controls->ShowEntry(prevVersion == 0 ? -1 : OpenedEngIndex);
            emit Failed(why);
            return false;
        }
        // Volume and speed in the voice's units, computed in the old ranges;
        // the position is set after the new range, so nothing is clipped.
        const int vol = Round(
            (bars.VolumeValue - bars.Volume.Min) * 100.0 / qMax(1, bars.Volume.Max - bars.Volume.Min));
        // A mode's speed counts over its normal span, as it did before the
        // fast range was added: 175 is still -5, and all of the fast range +10.
        const bool fastRange = bars.Rate.Min == int(speech::EspeakEngine::SpeedMin)
            && bars.Rate.Max > int(speech::EspeakEngine::SpeedNormalMax);
        const int rateMax = fastRange ? int(speech::EspeakEngine::SpeedNormalMax) : bars.Rate.Max;
        const int rate
            = Round((qMin(bars.RateValue, rateMax) - bars.Rate.Min) * 20.0 / qMax(1, rateMax - bars.Rate.Min))
            - 10;
        SetBarRanges(VoiceKind, &bars);
        bars.VolumeValue = vol;
        bars.RateValue = rate;
        Controls->ShowBars(bars);
    } else {
        if (!TtsCentral) {
            TtsCentral = std::make_unique<speech::EspeakEngine>(this);
            ConnectAnswers(TtsCentral.get(), ModeKind);
        }
        const auto dest
            = Recording ? speech::EspeakEngine::Destination::File : speech::EspeakEngine::Destination::Sound;
        // An index of -1 (nothing selected) opens the first mode.
        if (!TtsCentral->Select(i, dest)) {
            EngineUsable = false;
            SpeechTimer->stop();
            SetSpeaking(false);
            emit Failed(TtsCentral->ErrorMessage());
            return false;
        }
        EngineUsable = true;
        if (Recording && !TtsCentral->RecordTo(Target.File, Target.Format, Target.Tags, Target.Subtitles)) {
            // The file cannot be made: say so now, not at the first text.
            emit RecordingFailed(TtsCentral->ErrorMessage());
            return false;
        }
        // Volume: back to the engine's range. A voice silenced to 0 comes
        // back at full volume; a mode's own 0 stays what the user set.
        const speech::SpeechEngine::Range volumeRange = TtsCentral->VolumeRange();
        if (prev == VoiceKind) {
            const int volume = Round(bars.VolumeValue * double(volumeRange.Max) / 100.0);
            bars.Volume = volumeRange;
            bars.VolumeValue = volume == 0 ? volumeRange.Max : volume;
        } else {
            bars.Volume = volumeRange;
        }
        // Pitch and speed ranges, probed from the engine.
        TtsCentral->PitchSet(0);
        const int pitchMin = TtsCentral->PitchGet();
        TtsCentral->PitchSet(65535);
        bars.Pitch = { pitchMin, TtsCentral->PitchGet() };
        TtsCentral->SpeedSet(0);
        const int speedMin = int(TtsCentral->SpeedGet());
        TtsCentral->SpeedSet(0xFFFFFFFFu);
        bars.Rate = { speedMin, int(TtsCentral->SpeedGet()) };
        bars.VolumeValue = qBound(bars.Volume.Min, bars.VolumeValue, bars.Volume.Max);
        bars.PitchValue = qBound(bars.Pitch.Min, bars.PitchValue, bars.Pitch.Max);
        bars.RateValue = qBound(bars.Rate.Min, bars.RateValue, bars.Rate.Max);
        Controls->ShowBars(bars);
    }
    EngineReady = true;
    OpenedEngIndex = i;
    BarRangesKind = SapiVersion;
    ParametersChanged();
    return true;
}

void ReadingSession::ParametersChanged()
{
    speech::SpeechEngine *engine = Engine();
    if (!engine)
        return;
    const VoiceBars bars = Controls->Bars();
    engine->SetVolume(bars.VolumeValue, Speaking);
    engine->SetPitch(bars.PitchValue);
    engine->SetRate(bars.RateValue);
}

void ReadingSession::ConnectAnswers(speech::SpeechEngine *engine, int kind)
{
    // An engine that answers each text with its started and done notices
    // (the in-process one, and one handed over whole).
    connect(engine, &speech::SpeechEngine::TextDataStarted, this, Guard([this, kind] {
        if (SapiVersion == kind)
            Speaking = true;
    }));
    connect(engine, &speech::SpeechEngine::TextDataDone, this, Guard([this, engine, kind](quint64 id) {
        if (Recording)
            emit TextWritten(id);
        if (SapiVersion != kind)
            return;
        // The chunk queued behind this one sounds now: the reading point
        // follows it at the loop's next step.
        const bool due = PassQueue->Done(id);
        if (!engine->IsSpeaking())
            SetSpeaking(false);
        else if (due && SpeechTimer->isActive())
            QTimer::singleShot(0, this, Guard([this] { Step(); }));
    }));
    connect(engine, &speech::SpeechEngine::Failed, this,
        Guard([this](const core::Message &message) { OnEngineFailed(message); }));
    ConnectEngine(engine, kind);
}

void ReadingSession::OnEngineFailed(const core::Message &message)
{
    SpeechTimer->stop();
    SetSpeaking(false);
    if (Recording)
        emit RecordingFailed(message); // a file that cannot be written ends the recording
    else
        emit Failed(message);
}

void ReadingSession::SetSpeaking(bool speaking)
{
    Speaking = speaking;
    // The reading loop takes the next chunk as soon as the engine is free.
    if (!speaking && SpeechTimer->isActive())
        QTimer::singleShot(0, this, Guard([this] { Step(); }));
}

// ---- reading --------------------------------------------------------------

void ReadingSession::Start()
{
    LastHeard = HeardPlace(); // nothing of this pass is heard yet
    PassQueue->Clear();
    SpokenChunks.clear();
    ClearMarks();
    if (speech::SpeechEngine *engine = Engine()) {
        SpeechTimer->stop();
        // A voice forgets the chunk waiting behind the sounding one, as the
        // in-process engine does: the loop hands it over again.
        engine->Stop();
        SpeechTimer->start();
    }
    if (SpeechTimer->isActive())
        SleepArm();
    NoteState();
}

void ReadingSession::Stop()
{
    AfterVoiceList = nullptr; // a start still waiting for the voices is called off
    SpeechTimer->stop();
    // Forgotten before the engine is silenced, so that its last notices
    // move nothing.
    PassQueue->Clear();
    SpokenChunks.clear();
    ClearMarks();
    Speaking = false;
    SleepDisarm();
    if (EngineReady) {
        if (speech::SpeechEngine *engine = SapiVersion == ModeKind ? TtsCentral.get() : Engine())
            engine->Stop();
        Speaking = false;
    }
    NoteState();
}

bool ReadingSession::StepBy(speech::StepUnit unit, int direction)
{
    const bool reading = SpeechTimer->isActive() && !Recording;
    // From the sentence heard while reading; from the caret otherwise.
    int page = Text->ActivePage() == 0 ? 0 : (Text->ActivePage() == 1 ? 1 : 2);
    int from = Text->Caret(page);
    bool atOrBefore = false;
    int heardPage = 0, heardStart = 0;
    if (reading && HeardSentence(&heardPage, &heardStart)) {
        page = heardPage;
        from = heardStart;
        // Past the first moments of a sentence, back means its own start.
        atOrBefore = Now() - LastHeard.Since >= RestartWithinMs;
    } else if (const SpokenChunk *sounding = reading ? SoundingChunk() : nullptr) {
        // Nothing heard yet: the chunk handed first is the one that sounds.
        const SpokenChunk &chunk = *sounding;
        if (Text->Text(chunk.Page) == chunk.Source) {
            page = chunk.Page;
            from = chunk.Start;
            while (from < chunk.Source.size() && chunk.Source.at(from).isSpace())
                ++from;
            atOrBefore = true;
        } else if (direction > 0) {
            // The spread turned away under the chunk that sounds: the next
            // sentence is the one the reading point stands at.
            from = qMax(-1, from - 1);
        }
    }
    // A page's first sentence may have begun on the page before it.
    auto startsOf = [&](int p) {
        bool fresh = true;
        if (p == 2 && unit == speech::StepUnit::Sentence) {
            // Whether a word put after the left page would begin a sentence.
            const QString left = Text->Text(1).trimmed() + QStringLiteral(" x");
            const QList<int> starts = speech::StepStarts(left, unit);
            fresh = !starts.isEmpty() && starts.last() == left.size() - 1;
        }
        return speech::StepStarts(Text->Text(p), unit, fresh);
    };
    int target = -1;
    if (direction > 0) {
        target = speech::NextStart(startsOf(page), from);
        // On over the pages that follow (a sentence may fill a page).
        for (int turns = 0; target < 0 && page != 0 && turns < 8; ++turns) {
            if (page == 1) {
                page = 2;
            } else {
                if (!Text->TurnSpread())
                    break;
                page = 1;
            }
            target = speech::NextStart(startsOf(page), -1);
        }
        if (target < 0)
            return false; // the last sentence reads on as it is
    } else {
        target = speech::PreviousStart(startsOf(page), from, atOrBefore);
        for (int turns = 0; target < 0 && page != 0 && turns < 8; ++turns) {
            if (page == 2) {
                page = 1;
            } else {
                if (!Text->TurnSpreadBack())
                    break;
                page = Text->Text(2).isEmpty() ? 1 : 2;
            }
            target = speech::PreviousStart(startsOf(page), int(Text->Text(page).size()) + 1);
        }
        if (target < 0) {
            // Before the book's first sentence: to its start.
            const QList<int> starts = startsOf(page);
            if (starts.isEmpty())
                return false;
            target = starts.first();
        }
    }
    ShowPage(page);
    if (reading) {
        ReadOnFrom(page, target);
    } else {
        Text->MoveCaret(page, target, 0);
    }
    NoteState();
    return true;
}

const ReadingSession::SpokenChunk *ReadingSession::SoundingChunk() const
{
    // Ids grow: the chunk handed first is the one that sounds, or is about to.
    if (SpokenChunks.isEmpty())
        return nullptr;
    return &*SpokenChunks.constFind(*std::min_element(SpokenChunks.keyBegin(), SpokenChunks.keyEnd()));
}

bool ReadingSession::KeepHeardSentence()
{
    int page = 0, offset = 0;
    const SpokenChunk *first = SoundingChunk();
    const bool heard = HeardSentence(&page, &offset);
    if (!heard && LastHeard.Page < 0 && first && Text->Text(first->Page) == first->Source) {
        // Stopped before a word of it was heard: that chunk is read again.
        page = first->Page;
        offset = first->Start + 1;
    } else if (!heard) {
        // The loop turns the spread as the spread's last chunk begins to
        // sound: the sentence heard may lie on the spread before.
        if (LastHeard.Page <= 0 || Text->ActivePage() == 0 || !Text->TurnSpreadBack())
            return false;
        if (!HeardSentence(&page, &offset)) {
            Text->TurnSpread();
            return false;
        }
    }
    ShowPage(page);
    Text->MoveCaret(page, offset, 0);
    return true;
}

void ReadingSession::PlaceAtWord(int page, int offset)
{
    ShowPage(page);
    Text->MoveCaret(page, speech::WordStart(Text->Text(page), offset), 0);
}

void ReadingSession::ShowPage(int page)
{
    if (page == 0 || page == Text->ActivePage())
        return;
    if (page == 1)
        Text->TurnToLeftPage();
    else
        Text->TurnToRightPage();
}

// Reading goes on from another place at once: what the engine holds is
// dropped, and the chunk there is handed over without waiting for the loop.
void ReadingSession::ReadOnFrom(int page, int offset)
{
    PassQueue->Clear();
    SpokenChunks.clear();
    ClearMarks();
    Text->MoveCaret(page, offset, 0);
    LastHeard = { page, Text->Text(page), offset, Now() };
    if (speech::SpeechEngine *engine = Engine())
        engine->Stop();
    Speaking = false;
    Step();
}

void ReadingSession::EndPass()
{
    Stop();
    emit Ended();
}

// One step of the reading loop. Beyond handing the next chunk over when the
// engine is free, the step hands one chunk ahead while the current one
// sounds, so that the engine never waits for the window between two chunks
// (a wait there is heard as a gap, from the sound output's buffer and the
// notice's way back to the window). The reading point still moves as the
// chunks sound, one after the other.
void ReadingSession::Step()
{
    if (!SpeechAvailable || !Engine())
        return;
    if (!SpeechTimer->isActive())
        return;
    speech::ReadingQueue *queue = PassQueue;
    const int window = qMax(speech::MinSpeechBufSize, SpeechBufSize);
    const bool pad = Text->ActivePage() == 0;
    // Puts the reading point past a chunk that sounds now, and goes on to
    // the next page or spread where this one is used up.
    auto apply = [&](const speech::ReadingQueue::Move &move) {
        if (move.Page == 0) {
            if (Text->ActivePage() != 0)
                return;
            // The next piece shows highlighted.
            const QString text = Text->Text(0);
            const int next = qMin(int(text.size()), move.Caret);
            Text->MoveCaret(0, next, speech::NextChunkLength(text, next, window));
            return;
        }
        const int length = int(Text->Text(move.Page).size());
        Text->MoveCaret(move.Page, qMin(length, move.Caret), 0);
        if (Text->Caret(move.Page) < length)
            return;
        if (move.Page == 1) {
            Text->TurnToRightPage();
        } else if (!Text->TurnSpread()) {
            // At the end of the book the pass ends once the last chunk has
            // been spoken, not while it is still sounding.
            queue->Finish();
        }
    };
    if (const auto due = queue->TakeDue())
        apply(*due);
    if (queue->IsFinishing()) {
        if (!Speaking)
            EndPass();
        return;
    }
    // While a chunk sounds, one more may wait behind it; otherwise the loop
    // waits for the engine as before.
    const bool ahead = Speaking;
    if (ahead && !queue->CanQueue())
        return;
    const int pageNumber = pad ? 0 : (Text->ActivePage() == 1 ? 1 : 2);
    const QString text = Text->Text(pageNumber);
    const int caret = Text->Caret(pageNumber);
    if (pad && caret >= text.size()) {
        if (ahead)
            queue->Finish();
        else
            EndPass();
        return;
    }
    int k = speech::NextChunkLength(text, caret, window);
    // The sleep timer's chapter end: nothing of the next chapter is read.
    if (const int end = pad ? -1 : ChapterEndOffset(pageNumber); end >= 0) {
        const int from = qMax(caret - 1, 0);
        if (QStringView(text).mid(from, qMax(0, end - from)).trimmed().isEmpty()) {
            if (ahead)
                queue->Finish();
            else
                EndPass();
            return;
        }
        if (end < from + k)
            k = end - from;
    }
    const int start = qMax(caret - 1, 0);
    const QList<SpeechPiece> pieces
        = PiecesOf(text.mid(start, k), pad ? core::TextMarks() : Text->Marks(pageNumber).Mid(start, k),
            pad ? QString() : Text->BookLanguage());
    // An empty chunk is never queued ahead: a voice reports nothing for it.
    // It waits until the engine is free.
    if (ahead && pieces.size() == 1 && pieces.first().Spoken.Text.isEmpty())
        return;
    if (!ahead)
        Speaking = true;
    // Each run of another language is a text of its own; the chunk is the
    // queue's by its last text, whose end is the chunk's end.
    quint64 last = 0;
    for (const SpeechPiece &piece : pieces) {
        queue->LastHanded = 0;
        SpeakText(piece.Spoken.Text, piece.Voice);
        if (!SpeechTimer->isActive())
            return; // the engine refused the text and the pass has ended
        if (!queue->LastHanded)
            continue;
        last = queue->LastHanded;
        SpokenChunk &held = SpokenChunks[last];
        held.Page = pageNumber;
        held.Start = start;
        held.Source = text;
        held.Revision = Text->Revision(pageNumber);
        held.Spoken = piece.Spoken;
    }
    queue->LastHanded = last;
    const speech::ReadingQueue::Move move { pageNumber, int(qMin<qsizetype>(text.size(), caret + k)) };
    if (ahead) {
        queue->Queued(queue->LastHanded, move);
        return;
    }
    queue->Sounding(queue->LastHanded);
    apply(move);
}

void ReadingSession::SpeakText(QString text, const QString &voice)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (SpeakTap)
        SpeakTap(text);
    if (VoiceTap)
        VoiceTap(text, voice);
    speech::SpeechEngine *engine = Engine();
    if (!engine)
        return;
    if (text.isEmpty() && !(engine->Caps() & speech::SpeechEngine::AnswersEmptyText)) {
        Speaking = false; // nothing to say: the voice reports nothing either
        return;
    }
    // A voice takes its rate with each text.
    engine->SetRate(Controls->Bars().RateValue);
    PassQueue->LastHanded = voice.isEmpty() ? engine->SpeakQueued(text) : engine->SpeakQueuedAs(text, voice);
    if (PassQueue->LastHanded)
        return;
    // The engine took nothing: end the pass instead of waiting for a notice
    // that will never come. A recording ends with it, once: the reset drops
    // the engine's own late notice of the failure.
    const core::Message why = engine->ErrorMessage();
    if (Recording) {
        emit RecordingFailed(why);
        return;
    }
    SpeechTimer->stop();
    Speaking = false;
    emit Failed(why);
}

// ---- the voice of each language ---------------------------------------------

void ReadingSession::SetOtherVoice(const QString &voiceId)
{
    OtherVoiceId = voiceId;
}

QList<speech::SpeechEngine::VoiceChoice> ReadingSession::VoiceChoicesOf(int entry) const
{
    if (GivenEngine)
        return GivenEngine->VoiceChoices();
    if (entry < Sapi4EngineCount)
        return speech::EspeakEngine::ChoicesOf(ModeList);
    return SpVoice ? SpVoice->ModuleVoices(entry - Sapi4EngineCount)
                   : QList<speech::SpeechEngine::VoiceChoice>();
}

QString ReadingSession::VoiceForLanguage(const QString &language) const
{
    speech::SpeechEngine *engine = Engine();
    if (!engine)
        return {};
    const QString chosen = engine->SelectedLanguage();
    if (chosen.isEmpty() || speech::SameLanguage(language, chosen))
        return {};
    QString voice = OtherVoiceId;
    if (voice.isEmpty()) {
        // The cache belongs to the engine and its chosen voice: a search of
        // a speech service's thousands of voices is not made per chunk.
        const QString key = engine->SelectedVoiceId() + QLatin1Char('\n') + language;
        const auto it = VoiceCache.constFind(key);
        voice = it != VoiceCache.constEnd()
            ? *it
            : VoiceCache.insert(key, engine->VoiceForLanguage(language)).value();
    }
    return voice == engine->SelectedVoiceId() ? QString() : voice;
}

QList<ReadingSession::SpeechPiece> ReadingSession::PiecesOf(
    const QString &source, const core::TextMarks &marks, const QString &bookLanguage) const
{
    speech::SpeechEngine *engine = Engine();
    const QString voiceLanguage = engine ? engine->SelectedLanguage() : QString();
    speech::ProseChoices choices;
    choices.ReadNoteMarkers = ReadNoteMarkers;
    choices.LinksAsHosts = LinksAsHosts;
    if (speech::PrimaryLanguage(voiceLanguage) == QLatin1String("ru"))
        choices.LinkWords = QStringLiteral("ссылка на");
    const speech::SpokenText prose = speech::SpokenProse(source, marks.Notes, choices);
    const speech::SpokenText spoken
        = UseDictionary && Dict ? prose.Then(Dict->ApplyDictionaryMapped(prose.Text)) : prose;
    if (spoken.Text.isEmpty())
        return { { spoken, QString(), voiceLanguage } };

    // The declared languages over the spoken text, by the source character
    // each spoken one stands for.
    QList<core::TextMarks::Language> declared;
    if (!marks.Languages.isEmpty()) {
        auto tagAt = [&](int sourceOffset) -> const QString * {
            for (const core::TextMarks::Language &l : marks.Languages)
                if (sourceOffset >= l.Start && sourceOffset < l.Start + l.Length)
                    return &l.Tag;
            return nullptr;
        };
        for (int i = 0; i < spoken.Text.size(); ++i) {
            const QString *tag = tagAt(spoken.From.at(i));
            if (!tag)
                continue;
            if (!declared.isEmpty() && declared.last().Tag == *tag
                && declared.last().Start + declared.last().Length == i)
                ++declared.last().Length;
            else
                declared.append({ i, 1, *tag });
        }
    }
    QList<SpeechPiece> pieces;
    int pieceStart = 0, pieceLength = 0;
    QString pieceVoice, pieceLanguage;
    for (const speech::LanguageRun &run :
        speech::SplitByLanguage(spoken.Text, declared, bookLanguage, voiceLanguage)) {
        const QString voice = VoiceForLanguage(run.Language);
        if (pieceLength > 0 && voice == pieceVoice) {
            pieceLength += run.Length;
            continue;
        }
        if (pieceLength > 0)
            pieces.append({ spoken.Mid(pieceStart, pieceLength), pieceVoice, pieceLanguage });
        pieceStart = run.Start;
        pieceLength = run.Length;
        pieceVoice = voice;
        pieceLanguage = run.Language;
    }
    pieces.append({ spoken.Mid(pieceStart, pieceLength), pieceVoice, pieceLanguage });
    return pieces;
}

void ReadingSession::Say(const QString &text)
{
    SpeakText(text);
    NoteState();
}

// ---- recording --------------------------------------------------------------

bool ReadingSession::BeginRecording(const FileTarget &target)
{
    Target = target;
    Recording = true;
    // Opens the engine with the file; a file that cannot be made has ended
    // the recording through RecordingFailed by the time this returns.
    if (!EngineChange() && Recording)
        EndRecording();
    NoteState();
    return Recording;
}

bool ReadingSession::NextRecordingFile(const FileTarget &target)
{
    Target = target;
    speech::SpeechEngine *engine = Engine();
    if (!engine || !engine->RecordTo(Target.File, Target.Format, Target.Tags, Target.Subtitles))
        return false;
    return true;
}

void ReadingSession::EndRecording()
{
    Recording = false;
    Target = FileTarget();
    NoteState();
}

// ---- following the voice ----------------------------------------------------

void ReadingSession::ConnectEngine(speech::SpeechEngine *engine, int kind)
{
    connect(engine, &speech::SpeechEngine::TextDataStarted, this, Guard([this, kind](quint64 id) {
        if (SapiVersion == kind)
            OnChunkStarted(id);
    }));
    connect(engine, &speech::SpeechEngine::WordSpoken, this,
        Guard([this, kind](quint64 id, int offset, int length) {
            if (SapiVersion == kind)
                OnWordSpoken(id, offset, length);
        }));
    connect(engine, &speech::SpeechEngine::TextDataDone, this,
        Guard([this](quint64 id) { SpokenChunks.remove(id); }));
}

void ReadingSession::OnChunkStarted(quint64 id)
{
    const auto it = SpokenChunks.constFind(id);
    if (it == SpokenChunks.constEnd())
        return;
    // Until the voice names a word (and for voices that never do), the
    // chunk itself is the sentence heard.
    const QString &spoken = it->Spoken.Text;
    int first = 0, last = int(spoken.size());
    while (first < last && spoken.at(first).isSpace())
        ++first;
    while (last > first && spoken.at(last - 1).isSpace())
        --last;
    if (first < last) {
        const QPair<int, int> range = it->Spoken.SourceRange(first, 1);
        if (range.first >= 0)
            NoteHeard(*it, it->Start + range.first);
    }
    if (first < last && MarkWords)
        ShowSpokenMark(*it, first, last - first, false);
}

void ReadingSession::OnWordSpoken(quint64 id, int offset, int length)
{
    const auto it = SpokenChunks.constFind(id);
    if (it == SpokenChunks.constEnd())
        return;
    const QPair<int, int> range = it->Spoken.SourceRange(offset, length);
    if (range.first >= 0)
        NoteHeard(*it, it->Start + range.first);
    if (MarkWords)
        ShowSpokenMark(*it, offset, length, true);
}

void ReadingSession::NoteHeard(const SpokenChunk &chunk, int from)
{
    // The sentence's own start, as its mark shows it: a step back within its
    // first second counts from the moment it began to sound.
    const int start = speech::SentenceAround(chunk.Source, from, from).first;
    if (LastHeard.Page == chunk.Page && LastHeard.SentenceStart == start && LastHeard.Source == chunk.Source)
        return;
    LastHeard = { chunk.Page, chunk.Source, start, Now() };
}

bool ReadingSession::HeardSentence(int *page, int *offset) const
{
    if (LastHeard.Page < 0 || Text->Text(LastHeard.Page) != LastHeard.Source)
        return false;
    if ((LastHeard.Page == 0) != (Text->ActivePage() == 0))
        return false;
    *page = LastHeard.Page;
    *offset = LastHeard.SentenceStart;
    return true;
}

void ReadingSession::ShowSpokenMark(const SpokenChunk &chunk, int start, int length, bool word)
{
    const QPair<int, int> range = chunk.Spoken.SourceRange(start, length);
    if (range.first < 0)
        return;
    const int from = chunk.Start + range.first;
    QPair<int, int> sentence { from, range.second };
    if (word)
        sentence = speech::SentenceAround(chunk.Source, from, from + range.second);
    if (chunk.Page == 0) {
        // An edited pad shows other text at those offsets.
        if (Text->ActivePage() != 0 || Text->Revision(0) != chunk.Revision)
            return;
    } else if (Text->Text(chunk.Page) != chunk.Source) {
        // A chunk of a spread that has been turned away: its words are not shown.
        return;
    }
    emit MarkChanged(chunk.Page, sentence.first, sentence.second, word ? from : 0, word ? range.second : 0);
}

void ReadingSession::ClearMarks()
{
    emit MarksCleared();
}

void ReadingSession::SetMarkWords(bool on)
{
    MarkWords = on;
    if (!on)
        ClearMarks();
}

// ---- the sleep timer ----------------------------------------------------------

void ReadingSession::SetSleep(int setting)
{
    SleepSetting = setting;
    // A choice made while reading counts from now.
    if (SpeechTimer->isActive())
        SleepArm();
    else
        SleepDisarm();
}

void ReadingSession::SleepArm()
{
    SleepDisarm();
    // Minutes are listening time: a recording runs faster than it sounds,
    // and is written whole.
    if (SleepSetting > 0 && Recording)
        return;
    if (SleepSetting > 0) {
        const qint64 span = qint64(SleepSetting) * SleepMinuteMs();
        SleepDeadline = Now() + span;
        SleepTimer->start(int(qMax<qint64>(0, span - SleepFadeMs)));
        return;
    }
    if (SleepSetting != -1 || Text->ActivePage() == 0 || !ContentsLines)
        return;
    // The chapter ends at the first contents entry after the reading point:
    // one on this spread counts when its heading lies ahead of the caret.
    const int page = Text->ActivePage() == 1 ? 1 : 2;
    const int caret = Text->Caret(page);
    for (const int n : ContentsLines()) {
        if (n <= Text->SpreadLine() + 1)
            continue;
        if (n > Text->CurLine()) {
            ChapterEndLine = n;
            return;
        }
        ChapterEndLine = n;
        // Ahead means text to read before the heading: standing at a
        // heading (where the last chapter's end stopped) reads that chapter.
        const int from = qMax(caret - 1, 0);
        const int at = ChapterEndOffset(page);
        const QString text = Text->Text(page);
        if (at > from && !QStringView(text).mid(from, at - from).trimmed().isEmpty())
            return;
        if (page == 1 && ChapterEndOffset(2) >= 0)
            return;
        ChapterEndLine = 0;
    }
}

void ReadingSession::SleepDisarm()
{
    SleepTimer->stop();
    SleepDeadline = 0;
    ChapterEndLine = 0;
    if (Fading) {
        Fading = false;
        for (speech::SpeechEngine *engine : { static_cast<speech::SpeechEngine *>(TtsCentral.get()),
                 static_cast<speech::SpeechEngine *>(SpVoice.get()), GivenEngine.get() })
            if (engine)
                engine->SetHeardShare(1.0);
    }
}

void ReadingSession::SleepTimerTick()
{
    if (!SpeechTimer->isActive()) {
        SleepDisarm();
        return;
    }
    const qint64 left = SleepDeadline - Now();
    Fading = true;
    if (left <= 0) {
        Stop(); // puts the volume back
        emit SleepEnded();
        return;
    }
    // The volume falls with the time left, so the voice dies away instead
    // of breaking off.
    if (speech::SpeechEngine *engine = Engine())
        engine->SetHeardShare(qBound(0.0, double(left) / qMax(1, SleepFadeMs), 1.0));
    SleepTimer->start(int(qMin<qint64>(FadeStepMs, left)));
}

qint64 ReadingSession::Now() const
{
    return Clock ? Clock() : QDateTime::currentMSecsSinceEpoch();
}

int ReadingSession::ChapterEndOffset(int page) const
{
    if (ChapterEndLine <= 0)
        return -1;
    // Read past it without finding its heading: stop where we are.
    if (ChapterEndLine <= Text->SpreadLine())
        return 0;
    if (ChapterEndLine > Text->CurLine())
        return -1;
    // By the entry's line, not its text: a heading such as "2" or "II" is
    // found in the middle of sentences too.
    int on = 0, at = 0;
    if (!Text->LineStart(ChapterEndLine, &on, &at))
        return -1; // nothing of it shows on this spread: the next one stops
    return on == page ? at : -1;
}

} // namespace session

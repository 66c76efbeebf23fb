#include "speech/EspeakEngine.h"

#include "speech/AudioOutput.h"

#include <QLocale>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace speech {

// What the synthesis callback needs to know about the text being made.
struct SynthContext {
    EspeakEngine *Engine = nullptr;
    quint64 Id = 0;
    quint64 Generation = 0;
    double Gain = 1.0;
    EspeakEngine::Destination To = EspeakEngine::Destination::Sound;
    bool Failed = false;
    core::Message Error;
    std::vector<qint16> Scratch;
    // Words whose first sample has not been delivered yet: sample number
    // from the text's start, and the word's mark.
    std::deque<std::pair<qint64, quint64>> Words;
    qint64 Delivered = 0; // samples of this text so far
    // UTF-16 offset of each code point of the text (eSpeak NG counts code
    // points from 1), and one past the end.
    std::vector<int> Utf16At;

    // Takes one piece of synthesised sound with the events that fall in or
    // after it; answers 1 to cut the text off.
    int Deliver(const short *wav, int count, const espeak_EVENT *events);
    void NoteWords(const espeak_EVENT *events);
    // Sentence starts, for the file's subtitles.
    void NoteSentences(const espeak_EVENT *events);
    qint64 FileStart = 0; // samples in the file before this text
    // Word marks whose sample has come: into the queue, in order.
    void PutWordsUpTo(qint64 sample);
    bool PutSamples(const qint16 *pcm, int count);
};

namespace {

// The library keeps global state: one lock serialises every use of it, and
// the callback finds its text through this pointer, set under that lock.
std::mutex LibraryLock;
SynthContext *CurrentContext = nullptr;
bool LibraryTried = false;
int LibrarySampleRate = 0;
QByteArray LibraryVoice;

struct VoiceEntry {
    QString Name;
    QString Identifier;
    QStringList Languages;
};
QList<VoiceEntry> LibraryVoices;

int SynthCallback(short *wav, int count, espeak_EVENT *events)
{
    SynthContext *ctx = CurrentContext;
    return ctx ? ctx->Deliver(wav, count, events) : 1;
}

// Call with LibraryLock held.
bool EnsureLibrary()
{
    if (LibraryTried)
        return LibrarySampleRate > 0;
    LibraryTried = true;
    // Short buffers: a reset is noticed between two of them.
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 40, nullptr, espeakINITIALIZE_DONT_EXIT);
    if (rate <= 0)
        return false;
    LibrarySampleRate = rate;
    espeak_SetSynthCallback(SynthCallback);
    for (const espeak_VOICE **v = espeak_ListVoices(nullptr); v && *v; ++v) {
        VoiceEntry e;
        e.Name = QString::fromUtf8((*v)->name).replace(QLatin1Char('_'), QLatin1Char(' '));
        e.Identifier = QString::fromUtf8((*v)->identifier);
        // languages: a priority byte, then a NUL-ended name, again and again
        for (const char *p = (*v)->languages; p && *p; p += strlen(p + 1) + 2)
            e.Languages.append(QString::fromUtf8(p + 1).toLower());
        LibraryVoices.append(e);
    }
    return true;
}

// A text that ends with a sentence or clause mark (closing quotes and
// brackets after it aside) keeps the pause the voice makes after that mark,
// as it would inside one long text: a sentence pause after a full stop, the
// shorter one after a comma. A text cut between two words runs straight on
// into the next.
bool EndsClause(const QByteArray &utf8)
{
    const QString t = QString::fromUtf8(utf8);
    static const QString closing = QStringLiteral("\"')]}\u00BB\u201D\u2019");
    static const QString marks = QStringLiteral(".?!,;:\u2026");
    for (qsizetype i = t.size() - 1; i >= 0; --i) {
        const QChar c = t.at(i);
        if (c.isSpace() || closing.contains(c))
            continue;
        return marks.contains(c);
    }
    return false;
}

int LanguageGroup(const QStringList &languages, const QString &full, const QString &lang)
{
    if (!full.isEmpty() && languages.contains(full))
        return 0;
    if (languages.contains(lang))
        return 1;
    for (const QString &l : languages)
        if (l.startsWith(lang + QLatin1Char('-')))
            return 2;
    return 3;
}

} // namespace

void SynthContext::NoteWords(const espeak_EVENT *events)
{
    for (const espeak_EVENT *e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_WORD || e->length <= 0 || e->text_position <= 0)
            continue;
        const int n = int(Utf16At.size()) - 1;
        const int first = qMin(e->text_position - 1, n);
        const int end = qMin(first + e->length, n);
        if (end <= first)
            continue;
        const int offset = Utf16At[size_t(first)];
        const int length = Utf16At[size_t(end)] - offset;
        Words.emplace_back(qint64(e->sample), EspeakEngine::WordMarkId(Id, offset, length));
    }
}

void SynthContext::NoteSentences(const espeak_EVENT *events)
{
    std::lock_guard g(Engine->WriterLock);
    if (!Engine->Subtitles.IsStarted())
        return;
    for (const espeak_EVENT *e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_SENTENCE || e->text_position <= 0)
            continue;
        const int at = qMin(e->text_position - 1, int(Utf16At.size()) - 1);
        Engine->Subtitles.SentenceAt(Utf16At[size_t(at)], FileStart + qint64(e->sample));
    }
}

void SynthContext::PutWordsUpTo(qint64 sample)
{
    while (!Words.empty() && Words.front().first <= sample) {
        Engine->Queue.AddMark(Words.front().second, Generation);
        Words.pop_front();
    }
}

bool SynthContext::PutSamples(const qint16 *pcm, int count)
{
    if (count <= 0)
        return true;
    Delivered += count;
    if (To == EspeakEngine::Destination::Sound) {
        Engine->Queue.Append(Generation, reinterpret_cast<const char *>(pcm), qint64(count) * 2);
        return true;
    }
    std::lock_guard g(Engine->WriterLock);
    if (!Engine->Writer.IsOpen())
        return false;
    if (!Engine->Writer.Write(pcm, count)) {
        Failed = true;
        Error = Engine->WriterError = Engine->Writer.ErrorMessage();
        // Nothing more can go into it: close it now, so the failure is not
        // mistaken for a finished file later.
        Engine->Writer.Finish();
        Engine->Subtitles.Clear();
        return false;
    }
    return true;
}

int SynthContext::Deliver(const short *wav, int count, const espeak_EVENT *events)
{
    if (Generation != Engine->Generation.load())
        return 1; // reset: stop making this text
    // Only the sound output tells when a word is heard; a file has no such
    // moment, but its subtitles time each sentence.
    if (To == EspeakEngine::Destination::Sound)
        NoteWords(events);
    else
        NoteSentences(events);
    if (!wav || count <= 0)
        return 0;
    Scratch.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        const long v = std::lround(wav[i] * Gain);
        Scratch[size_t(i)] = qint16(std::clamp<long>(v, -32768, 32767));
    }
    // Each word's mark goes in right before its first sample, so that the
    // sound output reports it when that sample is played.
    int done = 0;
    while (!Words.empty() && Words.front().first < Delivered + count - done) {
        const int upTo = int(qMax<qint64>(Words.front().first - Delivered, 0));
        if (!PutSamples(Scratch.data() + done, upTo))
            return 1;
        done += upTo;
        PutWordsUpTo(Delivered);
    }
    return PutSamples(Scratch.data() + done, count - done) ? 0 : 1;
}

QString EspeakEngine::LibraryError()
{
    return LibraryMessage().English();
}

core::Message EspeakEngine::LibraryMessage()
{
    std::lock_guard g(LibraryLock);
    if (EnsureLibrary())
        return {};
    return core::Message::Keyed("Msg_EngineNoData");
}

QList<EspeakEngine::ModeInfo> EspeakEngine::Modes(const QString &localeName)
{
    QList<VoiceEntry> voices;
    {
        std::lock_guard g(LibraryLock);
        if (!EnsureLibrary())
            return {};
        voices = LibraryVoices;
    }
    QString name = (localeName.isEmpty() ? QLocale::system().name() : localeName).toLower();
    name.replace(QLatin1Char('_'), QLatin1Char('-'));
    name = name.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    if (name == QLatin1String("c") || name == QLatin1String("posix") || name.isEmpty())
        name = QStringLiteral("en"); // the C locale speaks English
    const QString lang = name.section(QLatin1Char('-'), 0, 0);
    const QString full = name.contains(QLatin1Char('-')) ? name : QString();

    std::stable_sort(voices.begin(), voices.end(), [&](const VoiceEntry &a, const VoiceEntry &b) {
        const int ga = LanguageGroup(a.Languages, full, lang);
        const int gb = LanguageGroup(b.Languages, full, lang);
        if (ga != gb)
            return ga < gb;
        const int c = a.Name.compare(b.Name, Qt::CaseInsensitive);
        if (c != 0)
            return c < 0;
        return a.Identifier < b.Identifier;
    });
    QList<ModeInfo> modes;
    modes.reserve(voices.size());
    for (const VoiceEntry &v : voices)
        modes.append(ModeInfo { v.Name, v.Identifier, v.Languages });
    return modes;
}

EspeakEngine::EspeakEngine(QObject *parent)
    : SpeechEngine(parent)
{
    Queue.Reset(Generation.load());
    Worker = std::thread([this] { Run(); });
}

EspeakEngine::~EspeakEngine()
{
    {
        std::lock_guard g(JobLock);
        Quit = true;
        Jobs.clear();
    }
    Generation.fetch_add(1);
    JobCv.notify_all();
    Worker.join();
    {
        std::lock_guard g(WriterLock);
        if (Writer.IsOpen())
            CompleteFile();
    }
    delete Output;
}

int EspeakEngine::SampleRate() const
{
    std::lock_guard g(LibraryLock);
    return EnsureLibrary() ? LibrarySampleRate : 0;
}

bool EspeakEngine::Select(int mode, Destination destination)
{
    LastError = {};
    AudioReset();
    const core::Message libraryError = LibraryMessage();
    if (!libraryError.IsEmpty()) {
        LastError = libraryError;
        return false;
    }
    const QList<ModeInfo> modes = Modes();
    if (mode < 0)
        mode = 0;
    if (mode >= modes.size()) {
        LastError = core::Message::Keyed("Msg_ModeMissing", { QString::number(mode) });
        return false;
    }
    // A file left from an earlier recording is completed before anything else.
    WaitIdle();
    {
        std::lock_guard g(WriterLock);
        if (Writer.IsOpen())
            CompleteFile();
    }
    if (destination == Destination::Sound) {
        if (!Output) {
            Output = new AudioOutput(&Queue, this);
            connect(Output, &AudioOutput::MarkPlayed, this, &EspeakEngine::OnMark);
            connect(Output, &AudioOutput::Failed, this, &EspeakEngine::OnOutputFailed);
        }
        if (!Output->IsOpen()) {
            core::Message why;
            if (!Output->Open(SampleRate(), &why)) {
                LastError = why;
                return false;
            }
            Output->SetVolume(((WaveOutVolume & 0xFFFF) + (WaveOutVolume >> 16)) / 2.0 / 65535.0);
        }
    }
    Mode = mode;
    Dest = destination;
    ModeIdentifier = modes.at(mode).Identifier.toUtf8();
    ModeLanguages = modes.at(mode).Languages;
    return true;
}

bool EspeakEngine::Set(const QString &fileName)
{
    SoundFormat format = SoundFormat::Wav;
    FormatFromFileName(fileName, &format);
    return Set(fileName, format, SoundTags());
}

bool EspeakEngine::Set(const QString &fileName, SoundFormat format, const SoundTags &tags, bool subtitles)
{
    LastError = {};
    if (Mode < 0 || Dest != Destination::File) {
        LastError = core::Message::Keyed("Msg_NoModeForFile");
        return false;
    }
    WaitIdle();
    const int rate = SampleRate();
    std::lock_guard g(WriterLock);
    WriterError = {};
    Subtitles.Clear();
    if (!Writer.Open(fileName, format, rate, tags)) {
        LastError = WriterError = Writer.ErrorMessage();
        return false;
    }
    if (subtitles)
        Subtitles.Start(rate);
    return true;
}

bool EspeakEngine::CompleteFile()
{
    const bool subtitles = Subtitles.IsStarted();
    const QString name = Writer.FileName();
    const qint64 end = Writer.SamplesWritten();
    if (!Writer.Finish()) {
        Subtitles.Clear();
        WriterError = Writer.ErrorMessage();
        return false;
    }
    core::Message why;
    const bool saved = !subtitles || Subtitles.Save(SubtitleFileName(name), end, &why);
    Subtitles.Clear();
    if (!saved)
        WriterError = why;
    return saved;
}

bool EspeakEngine::Flush()
{
    LastError = {};
    WaitIdle();
    std::lock_guard g(WriterLock);
    if (!Writer.IsOpen()) {
        // Closed by a failed write: that failure is the answer.
        LastError = WriterError.IsEmpty() ? core::Message::Keyed("Msg_NoFileForSpeech") : WriterError;
        return false;
    }
    if (!CompleteFile()) {
        LastError = WriterError;
        return false;
    }
    return true;
}

void EspeakEngine::Discard()
{
    AudioReset();
    WaitIdle();
    std::lock_guard g(WriterLock);
    Writer.Discard();
    Subtitles.Clear();
}

void EspeakEngine::NextChapter()
{
    WaitIdle();
    std::lock_guard g(WriterLock);
    Writer.NextChapter();
    Subtitles.CloseSentence();
}

QString EspeakEngine::FileError() const
{
    std::lock_guard g(WriterLock);
    return WriterError.English();
}

QList<SpeechEngine::VoiceChoice> EspeakEngine::ChoicesOf(const QList<ModeInfo> &modes)
{
    QList<VoiceChoice> voices;
    voices.reserve(modes.size());
    for (const ModeInfo &m : modes)
        voices.append({ m.Identifier, m.Name, m.Languages });
    return voices;
}

QString EspeakEngine::SelectedLanguage() const
{
    return ModeLanguages.value(0);
}

quint64 EspeakEngine::TextData(const QString &text, const QString &voice)
{
    LastError = {};
    if (Mode < 0) {
        LastError = core::Message::Keyed("Msg_NoModeSelected");
        return 0;
    }
    if (Dest == Destination::Sound && !(Output && Output->IsOpen())) {
        // The sound server went away since the selection: try once to get
        // it back (a missing server answers at once).
        core::Message why;
        if (!Output || !Output->Open(SampleRate(), &why)) {
            LastError = why.IsEmpty() ? core::Message::Keyed("Msg_NoSound") : why;
            return 0;
        }
    }
    if (Dest == Destination::File) {
        std::lock_guard g(WriterLock);
        if (!Writer.IsOpen()) {
            // A write that failed on the worker closed it: its reason is the
            // answer here too, even before the worker's own notice arrives.
            LastError = WriterError.IsEmpty() ? core::Message::Keyed("Msg_NoFileForSpeech") : WriterError;
            return 0;
        }
    }
    Job job;
    job.Id = ++NextId;
    job.Generation = Generation.load();
    job.Utf8 = text.toUtf8();
    job.Voice = ModeIdentifier;
    if (!voice.isEmpty() && voice.toUtf8() != ModeIdentifier) {
        // A voice the library does not have would leave the text to
        // whichever voice spoke last.
        std::lock_guard g(LibraryLock);
        for (const VoiceEntry &v : std::as_const(LibraryVoices))
            if (v.Identifier == voice)
                job.Voice = voice.toUtf8();
    }
    job.Speed = Speed;
    job.Pitch = Pitch;
    job.Gain = ((Volume & 0xFFFF) + (Volume >> 16)) / 2.0 / 65535.0;
    job.To = Dest;
    Outstanding.append(job.Id);
    {
        std::lock_guard g(JobLock);
        Jobs.push_back(std::move(job));
    }
    JobCv.notify_one();
    if (Dest == Destination::Sound)
        Output->Wake();
    return NextId;
}

void EspeakEngine::AudioReset()
{
    const quint64 gen = Generation.fetch_add(1) + 1;
    Queue.Reset(gen);
    {
        std::lock_guard g(JobLock);
        Jobs.clear();
    }
    const QList<quint64> purged = Outstanding;
    Outstanding.clear();
    Started.clear();
    for (quint64 id : purged)
        emit TextDataDone(id);
    if (AudioActive) {
        AudioActive = false;
        emit AudioStop();
    }
}

void EspeakEngine::PitchSet(quint16 pitch)
{
    Pitch = std::min(pitch, PitchMax);
}

void EspeakEngine::SpeedSet(quint32 speed)
{
    Speed = std::clamp(speed, SpeedMin, SpeedMax);
}

void EspeakEngine::VolumeSet(quint32 volume)
{
    Volume = volume;
}

void EspeakEngine::SetVolume(int volume, bool whileSounding)
{
    // The same on both channels.
    const quint32 v = quint32(qBound(0, volume, 65535)) * 65537u;
    if (whileSounding)
        WaveOutVolumeSet(v);
    else
        VolumeSet(v);
}

void EspeakEngine::SetHeardShare(double share)
{
    if (share >= 1.0) {
        if (FadeFrom)
            WaveOutVolumeSet(*FadeFrom);
        FadeFrom.reset();
        return;
    }
    if (!FadeFrom)
        FadeFrom = WaveOutVolume;
    const double f = qBound(0.0, share, 1.0);
    const quint32 l = quint32((*FadeFrom & 0xFFFF) * f), r = quint32((*FadeFrom >> 16) * f);
    WaveOutVolume = l | (r << 16);
    if (Output)
        Output->SetVolume(((WaveOutVolume & 0xFFFF) + (WaveOutVolume >> 16)) / 2.0 / 65535.0);
}

void EspeakEngine::WaveOutVolumeSet(quint32 volume)
{
    WaveOutVolume = volume;
    if (Output)
        Output->SetVolume(((volume & 0xFFFF) + (volume >> 16)) / 2.0 / 65535.0);
}

void EspeakEngine::Run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock g(JobLock);
            JobCv.wait(g, [this] { return Quit || !Jobs.empty(); });
            if (Quit)
                return;
            job = std::move(Jobs.front());
            Jobs.pop_front();
            Busy = true;
        }
        if (job.Generation == Generation.load())
            Synthesize(job);
        {
            std::lock_guard g(JobLock);
            Busy = false;
        }
        IdleCv.notify_all();
    }
}

void EspeakEngine::Synthesize(const Job &job)
{
    SynthContext ctx;
    ctx.Engine = this;
    ctx.Id = job.Id;
    ctx.Generation = job.Generation;
    ctx.Gain = job.Gain;
    ctx.To = job.To;
    {
        const QString text = QString::fromUtf8(job.Utf8);
        ctx.Utf16At.reserve(size_t(text.size()) + 1);
        for (int i = 0; i < text.size(); ++i) {
            ctx.Utf16At.push_back(i);
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
        }
        ctx.Utf16At.push_back(int(text.size()));
    }
    const auto notify = [this, &job](bool end) {
        QMetaObject::invokeMethod(
            this, [this, id = job.Id, gen = job.Generation, end] { OnMark(id, gen, end); },
            Qt::QueuedConnection);
    };
    if (job.To == Destination::Sound) {
        Queue.BeginText(job.Id, job.Generation);
    } else {
        std::lock_guard g(WriterLock);
        ctx.FileStart = Writer.SamplesWritten();
        if (Subtitles.IsStarted())
            Subtitles.TextBegins(QString::fromUtf8(job.Utf8), ctx.FileStart);
        notify(false);
    }
    {
        std::lock_guard g(LibraryLock);
        if (!EnsureLibrary())
            return;
        if (LibraryVoice != job.Voice && espeak_SetVoiceByName(job.Voice.constData()) == EE_OK)
            LibraryVoice = job.Voice;
        espeak_SetParameter(espeakRATE, int(job.Speed), 0);
        espeak_SetParameter(espeakPITCH, int(job.Pitch), 0);
        espeak_SetParameter(espeakVOLUME, 100, 0);
        CurrentContext = &ctx;
        espeak_Synth(job.Utf8.constData(), size_t(job.Utf8.size() + 1), 0, POS_CHARACTER, 0,
            espeakCHARS_UTF8 | (EndsClause(job.Utf8) ? espeakENDPAUSE : 0), nullptr, nullptr);
        CurrentContext = nullptr;
    }
    if (ctx.Failed) {
        QMetaObject::invokeMethod(
            this, [this, error = ctx.Error] { OnOutputFailed(error); }, Qt::QueuedConnection);
        return;
    }
    if (job.Generation != Generation.load())
        return;
    if (job.To == Destination::Sound) {
        ctx.PutWordsUpTo(std::numeric_limits<qint64>::max());
        Queue.EndText(job.Id, job.Generation);
    } else {
        {
            std::lock_guard g(WriterLock);
            Subtitles.TextEnds();
        }
        notify(true);
    }
}

void EspeakEngine::WaitIdle()
{
    std::unique_lock g(JobLock);
    IdleCv.wait(g, [this] { return Jobs.empty() && !Busy; });
}

void EspeakEngine::StartText(quint64 id)
{
    Started.insert(id);
    if (!AudioActive) {
        AudioActive = true;
        emit AudioStart();
    }
    emit TextDataStarted(id);
}

quint64 EspeakEngine::WordMarkId(quint64 textId, int offset, int length)
{
    return WordMarkBit | ((textId & 0x7FFFFFFFu) << 32) | (quint64(qBound(0, offset, 0xFFFFF)) << 12)
        | quint64(qBound(0, length, 0xFFF));
}

void EspeakEngine::OnMark(quint64 id, quint64 generation, bool end)
{
    if (id & WordMarkBit) {
        const quint64 textId = (id >> 32) & 0x7FFFFFFFu;
        if (generation != Generation.load() || !Outstanding.contains(textId))
            return;
        if (!Started.contains(textId))
            StartText(textId);
        emit WordSpoken(textId, int((id >> 12) & 0xFFFFF), int(id & 0xFFF));
        return;
    }
    if (generation != Generation.load() || !Outstanding.contains(id))
        return;
    if (!end) {
        if (!Started.contains(id))
            StartText(id);
        return;
    }
    if (!Started.contains(id))
        StartText(id);
    Outstanding.removeOne(id);
    Started.remove(id);
    emit TextDataDone(id);
    if (Outstanding.isEmpty() && AudioActive) {
        AudioActive = false;
        emit AudioStop();
    }
}

void EspeakEngine::OnOutputFailed(const core::Message &message)
{
    // Nothing queued will be heard or written: end speaking, then say why
    // once. A loss while silent is told by the next TextData instead.
    LastError = message;
    const bool wasSpeaking = Speaking();
    AudioReset();
    if (wasSpeaking)
        emit Failed(message);
}

} // namespace speech

// How closely the window's word mark follows the voice. Reads a book of
// known one-word sentences through the real window, records what the private
// sound server plays (the null sink's monitor, each block stamped with the
// time it arrived), finds each word's sound onset, and compares it with the
// moment the page's word mark moved onto that word. Prints the median and the
// 95th percentile of |mark - onset| for eSpeak NG and for a Speech Dispatcher
// voice.
//
// eSpeak NG's words are found by the silence before them. The speech
// service's voice is found through a reference instead: each text the
// daemon was given is synthesised again here by libespeak-ng with the
// settings its espeak-ng module uses (read from the daemon's configuration
// and the connection's rate and volume), which tells where every word's
// sound starts in the reference. The daemon plays that same sound, sample
// for sample, but with gaps of its own, so each word is looked for in the
// recording by itself, sample for sample; words not found unbroken and
// unambiguously are left out and counted. Since the first word of each text
// behaves apart (the daemon reports its mark before it starts the sound),
// the figures are also given without it.
//
// Run with the test services freshly started (scripts/services.sh:
// PULSE_SERVER, SPEECHD_ADDRESS and SERVICES_DIR set), e.g.
//   build/bench/bench_follow [words] [--per-word] [--marks-as-named]
// once per start of the services: the daemon's module keeps what an earlier
// client set, and a second run against the same daemon speaks with
// settings the reference does not know (most of its words are then left
// out, and the count says so).
//
// --per-word prints each Speech Dispatcher word: its error and sign, its
// place (first of a text, first after a sentence end, other) and the
// daemon's stream as the sound server reported it when the mark moved
// (latency = sink + buffer, corked or absent), then the figures by place.
// --marks-as-named marks each word as the daemon names it instead of
// waiting for the daemon's sound (the window's way before it waited).
#include "MessageBoxes.h"
#include "app/ReaderForm.h"
#include "session/ReadingSession.h"
#include "app/StartOptions.h"
#include "speech/SpeechdVoice.h"
#include "view/PageControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <espeak-ng/speak_lib.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rate = 22050;
constexpr int Threshold = 300;
constexpr int GapMs = 120; // silence that separates two words here

double Ms(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

// What the monitor heard: samples, and the clock time (ms) of sample 0.
struct Recording {
    std::vector<qint16> Samples;
    double Zero = 0;
    double TimeOf(double sample) const { return Zero + sample * 1000.0 / Rate; }
    double SampleAt(double ms) const { return (ms - Zero) * Rate / 1000.0; }
};

// parec on the monitor; every read is stamped, and the earliest-arriving
// read fixes the clock time of sample 0 (later reads were only delayed).
class Monitor {
public:
    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char *argv[] = { "parec", "-d", "nullsink.monitor", "--format=s16le", "--rate=22050",
            "--channels=1", "--latency-msec=5", nullptr };
        const int rc = posix_spawnp(&Pid, "parec", &actions, nullptr, const_cast<char **>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0)
            return false;
        Fd = fds[0];
        Reader = std::thread([this] {
            char buf[512];
            for (;;) {
                const ssize_t n = read(Fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                const double now = Ms(Clock::now());
                std::lock_guard g(Lock);
                Data.append(buf, n);
                const double start = now - double(Data.size() / 2) * 1000.0 / Rate;
                Zero = std::min(Zero, start);
            }
        });
        return true;
    }
    void Stop()
    {
        if (Pid > 0) {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
            Pid = 0;
        }
        if (Reader.joinable())
            Reader.join();
        if (Fd >= 0)
            close(Fd);
        Fd = -1;
    }
    Recording Heard()
    {
        std::lock_guard g(Lock);
        Recording r;
        const auto *s = reinterpret_cast<const qint16 *>(Data.constData());
        r.Samples.assign(s, s + Data.size() / 2);
        r.Zero = Zero;
        return r;
    }

private:
    pid_t Pid = 0;
    int Fd = -1;
    std::thread Reader;
    std::mutex Lock;
    QByteArray Data;
    double Zero = 1e300;
};

// Clock times (ms) of the sound onsets after a silence of GapMs.
std::vector<double> SilenceOnsets(const Recording &rec, double after)
{
    std::vector<double> out;
    const qint64 n = qint64(rec.Samples.size());
    qint64 quiet = qint64(GapMs) * Rate / 1000;
    for (qint64 i = 0; i < n; ++i) {
        if (std::abs(int(rec.Samples[i])) < Threshold) {
            ++quiet;
            continue;
        }
        const double t = rec.TimeOf(double(i));
        if (quiet * 1000 / Rate >= GapMs && t >= after)
            out.push_back(t);
        quiet = 0;
    }
    return out;
}


// ---------------------------------------------------------------------------
// The speech daemon's stream as the sound server sees it, asked every few
// ms: every stream but ours, the test services' pacat and the recorder.

struct StreamState {
    double Time = 0;
    bool Present = false;
    bool Corked = false;
    double LatencyMs = 0; // sink_usec + buffer_usec
    double BufferMs = 0;
};

class DaemonStreamWatch {
public:
    ~DaemonStreamWatch() { Stop(); }
    bool Start()
    {
        Loop = pa_threaded_mainloop_new();
        Context = pa_context_new(pa_threaded_mainloop_get_api(Loop), "bench-follow-watch");
        pa_context_set_state_callback(
            Context, [](pa_context *, void *self) { pa_threaded_mainloop_signal(static_cast<DaemonStreamWatch *>(self)->Loop, 0); },
            this);
        if (pa_context_connect(Context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
            return false;
        pa_threaded_mainloop_lock(Loop);
        pa_threaded_mainloop_start(Loop);
        pa_context_state_t st;
        while ((st = pa_context_get_state(Context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(st))
            pa_threaded_mainloop_wait(Loop);
        pa_threaded_mainloop_unlock(Loop);
        if (st != PA_CONTEXT_READY)
            return false;
        Poller = std::thread([this] {
            while (!Quit) {
                pa_threaded_mainloop_lock(Loop);
                Round = {};
                Round.Time = Ms(Clock::now());
                pa_operation *op = pa_context_get_sink_input_info_list(Context, &DaemonStreamWatch::Info, this);
                while (op && pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                    pa_threaded_mainloop_wait(Loop);
                if (op)
                    pa_operation_unref(op);
                {
                    std::lock_guard g(Lock);
                    Samples.push_back(Round);
                }
                pa_threaded_mainloop_unlock(Loop);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
        });
        return true;
    }
    void Stop()
    {
        Quit = true;
        if (Poller.joinable())
            Poller.join();
        if (Loop) {
            pa_threaded_mainloop_stop(Loop);
            pa_context_disconnect(Context);
            pa_context_unref(Context);
            pa_threaded_mainloop_free(Loop);
            Loop = nullptr;
        }
    }
    // The last answer asked for no later than `time`.
    StreamState At(double time) const
    {
        std::lock_guard g(Lock);
        const auto it = std::upper_bound(
            Samples.begin(), Samples.end(), time, [](double t, const StreamState &s) { return t < s.Time; });
        return it == Samples.begin() ? StreamState {} : *(it - 1);
    }
    std::set<std::string> Names() const
    {
        std::lock_guard g(Lock);
        return Seen;
    }

private:
    static void Info(pa_context *, const pa_sink_input_info *i, int eol, void *data)
    {
        auto *self = static_cast<DaemonStreamWatch *>(data);
        if (eol) {
            pa_threaded_mainloop_signal(self->Loop, 0);
            return;
        }
        const char *binary = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
        const char *pid = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        const char *name = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_NAME);
        const std::string b = binary ? binary : "";
        if (b == "pacat" || b == "parec" || (pid && atoi(pid) == int(getpid())))
            return;
        {
            std::lock_guard g(self->Lock);
            self->Seen.insert((name ? name : "?") + std::string(" / ") + b);
        }
        self->Round.Present = true;
        self->Round.Corked = i->corked;
        self->Round.LatencyMs = double(i->sink_usec + i->buffer_usec) / 1000.0;
        self->Round.BufferMs = double(i->buffer_usec) / 1000.0;
    }

    pa_threaded_mainloop *Loop = nullptr;
    pa_context *Context = nullptr;
    std::thread Poller;
    std::atomic<bool> Quit { false };
    mutable std::mutex Lock;
    std::vector<StreamState> Samples;
    std::set<std::string> Seen;
    StreamState Round;
};

bool PerWord = false;
bool AsNamed = false;
DaemonStreamWatch *Watch = nullptr;

// ---------------------------------------------------------------------------
// The reference: the daemon's texts synthesised again by libespeak-ng.

// The espeak-ng module's settings for the texts, in the library's units.
struct ModuleSettings {
    QByteArray Voice;
    int Speed = 170, Volume = 100, Pitch = 50, Range = 50, Punctuation = 0, Capitals = 0, BufferMs = 300;
    QByteArray PunctuationList;
};

struct ReferenceText {
    std::vector<qint16> Samples;
    // Each word mark's name and the sample where the module reports it.
    std::vector<std::pair<QByteArray, int>> Marks;
    // The library's word events: where each word's sound begins.
    std::vector<int> Words;
};

// A "Key value" line of a speech-dispatcher configuration file.
QString ConfValue(const QString &file, const QString &key, const QString &fallback)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return fallback;
    QString value = fallback;
    const QRegularExpression line(QStringLiteral("^\\s*%1\\s+\"?([^\"]*)\"?\\s*$").arg(key));
    for (const QByteArray &l : f.readAll().split('\n'))
        if (const auto m = line.match(QString::fromUtf8(l)); m.hasMatch())
            value = m.captured(1).trimmed();
    return value;
}

// What the module makes of the daemon's settings for this connection: the
// rate scale of its configuration, volume +100, pitch and range around the
// library's 50, the daemon's punctuation mode, capitals and the library's
// buffer length as configured.
ModuleSettings ModuleSettingsFor(speech::SpeechdVoice *voice)
{
    const QString dir = qEnvironmentVariableIsEmpty("SERVICES_DIR")
        ? QStringLiteral("/etc/speech-dispatcher")
        : qEnvironmentVariable("SERVICES_DIR") + QStringLiteral("/speechd-conf");
    const QString module = dir + QStringLiteral("/modules/espeak-ng.conf");
    const QString daemon = dir + QStringLiteral("/speechd.conf");
    ModuleSettings s;
    s.Voice = voice->GetVoices().value(voice->SelectedVoice()).Name.toUtf8();
    const int min = ConfValue(module, QStringLiteral("EspeakMinRate"), QStringLiteral("80")).toInt();
    const int normal = ConfValue(module, QStringLiteral("EspeakNormalRate"), QStringLiteral("170")).toInt();
    const int max = ConfValue(module, QStringLiteral("EspeakMaxRate"), QStringLiteral("449")).toInt();
    const int rate = voice->DaemonRate();
    s.Speed = rate < 0 ? normal + (normal - min) * rate / 100 : normal + (max - normal) * rate / 100;
    s.Volume = voice->DaemonVolume() + 100;
    const int pitch = ConfValue(daemon, QStringLiteral("DefaultPitch"), QStringLiteral("0")).toInt();
    s.Pitch = pitch < 0 ? (pitch + 100) * 50 / 100 : pitch * 50 / 100 + 50;
    const int range = ConfValue(daemon, QStringLiteral("DefaultPitchRange"), QStringLiteral("0")).toInt();
    s.Range = range < 0 ? (range + 100) * 50 / 100 : range * 50 / 100 + 50;
    const QString punct = ConfValue(daemon, QStringLiteral("DefaultPunctuationMode"), QStringLiteral("none"));
    s.Punctuation = punct == QLatin1String("all") ? espeakPUNCT_ALL
        : punct == QLatin1String("none")          ? espeakPUNCT_NONE
                                                  : espeakPUNCT_SOME;
    s.Capitals = ConfValue(module, QStringLiteral("EspeakCapitalPitchRise"), QStringLiteral("800")).toInt();
    if (s.Capitals == 1 || s.Capitals == 2)
        s.Capitals = 0;
    s.BufferMs = ConfValue(module, QStringLiteral("EspeakAudioChunkSize"), QStringLiteral("2000")).toInt();
    s.PunctuationList = ConfValue(module, QStringLiteral("EspeakPunctuationList"), QStringLiteral("@/+-_")).toUtf8();
    return s;
}

// The synthesis itself runs in a child process (this program started with
// --reference): the window's own eSpeak NG engine holds the library here.
ReferenceText *Collecting = nullptr;

int CollectCallback(short *wav, int count, espeak_EVENT *events)
{
    if (wav && count > 0)
        Collecting->Samples.insert(Collecting->Samples.end(), wav, wav + count);
    for (espeak_EVENT *e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        const int sample = int(qint64(e->audio_position) * Rate / 1000);
        if (e->type == espeakEVENT_MARK && e->id.name)
            Collecting->Marks.emplace_back(QByteArray(e->id.name), sample);
        else if (e->type == espeakEVENT_WORD)
            Collecting->Words.push_back(sample);
    }
    return 0;
}

int ReferenceMain()
{
    QFile in, out;
    in.open(stdin, QIODevice::ReadOnly);
    out.open(stdout, QIODevice::WriteOnly);
    QDataStream from(&in), to(&out);
    ModuleSettings s;
    QList<QByteArray> texts;
    from >> s.BufferMs >> s.Voice >> s.Speed >> s.Volume >> s.Pitch >> s.Range >> s.Punctuation >> s.Capitals
        >> s.PunctuationList >> texts;
    if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, s.BufferMs, nullptr, 0) != Rate)
        return 1;
    espeak_SetSynthCallback(CollectCallback);
    std::wstring list(s.PunctuationList.begin(), s.PunctuationList.end());
    espeak_SetPunctuationList(list.c_str());
    // In the module's order: the voice, then the parameters.
    if (espeak_SetVoiceByName(s.Voice.constData()) != EE_OK)
        return 2;
    espeak_SetParameter(espeakRATE, s.Speed, 0);
    espeak_SetParameter(espeakVOLUME, s.Volume, 0);
    espeak_SetParameter(espeakPITCH, s.Pitch, 0);
    espeak_SetParameter(espeakRANGE, s.Range, 0);
    espeak_SetParameter(espeakPUNCTUATION, s.Punctuation, 0);
    espeak_SetParameter(espeakCAPITALS, s.Capitals, 1);
    for (const QByteArray &text : std::as_const(texts)) {
        ReferenceText r;
        Collecting = &r;
        espeak_Synth(text.constData(), size_t(text.size()) + 1, 0, POS_CHARACTER, 0, espeakSSML | espeakCHARS_UTF8,
            nullptr, nullptr);
        espeak_Synchronize();
        QList<QByteArray> names;
        QList<int> marks;
        for (const auto &[name, at] : r.Marks) {
            names.append(name);
            marks.append(at);
        }
        to << QByteArray(reinterpret_cast<const char *>(r.Samples.data()), qsizetype(r.Samples.size() * 2)) << names
           << marks << QList<int>(r.Words.begin(), r.Words.end());
    }
    espeak_Terminate();
    return 0;
}

std::vector<ReferenceText> Synthesise(const ModuleSettings &s, const QList<QByteArray> &texts)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--reference") });
    if (!child.waitForStarted())
        return {};
    QByteArray request;
    {
        QDataStream to(&request, QIODevice::WriteOnly);
        to << s.BufferMs << s.Voice << s.Speed << s.Volume << s.Pitch << s.Range << s.Punctuation << s.Capitals
           << s.PunctuationList << texts;
    }
    child.write(request);
    child.closeWriteChannel();
    if (!child.waitForFinished(120000) || child.exitCode() != 0) {
        std::fprintf(stderr, "reference synthesis failed (%d)\n", child.exitCode());
        return {};
    }
    const QByteArray answer = child.readAllStandardOutput();
    QDataStream from(answer);
    std::vector<ReferenceText> out;
    for (int i = 0; i < texts.size(); ++i) {
        QByteArray samples;
        QList<QByteArray> names;
        QList<int> marks, words;
        from >> samples >> names >> marks >> words;
        ReferenceText r;
        const auto *p = reinterpret_cast<const qint16 *>(samples.constData());
        r.Samples.assign(p, p + samples.size() / 2);
        for (int k = 0; k < names.size() && k < marks.size(); ++k)
            r.Marks.emplace_back(names[k], marks[k]);
        r.Words.assign(words.begin(), words.end());
        out.push_back(std::move(r));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Finding the reference in the recording.

struct Match {
    qint64 Shift = 0; // recording sample = reference sample + Shift
    double Exact = 0; // the share of samples the recording repeats there
    double Rival = 0; // the same at the best place further than RivalMs away
};

constexpr int RivalMs = 2;
constexpr int Tolerance = 2; // the sound server passes the samples on unchanged

double ExactShare(const qint16 *a, const qint16 *b, size_t n)
{
    size_t same = 0;
    for (size_t i = 0; i < n; ++i)
        same += std::abs(int(a[i]) - int(b[i])) <= Tolerance ? 1 : 0;
    return n ? double(same) / double(n) : 0;
}

// Where reference samples [from, to) lie in the recording, for shifts
// between lo and hi. The daemon's sound is the reference's own, so the right
// place is where the recording repeats the reference sample for sample: a
// few loud samples spread over the stretch pick the places to look at, and
// the share of all samples repeated there decides.
Match Locate(const std::vector<qint16> &ref, qint64 from, qint64 to, const Recording &rec, qint64 lo, qint64 hi)
{
    Match m;
    from = std::max<qint64>(0, from);
    to = std::min<qint64>(qint64(ref.size()), to);
    lo = std::max<qint64>(lo, -from);
    hi = std::min<qint64>(hi, qint64(rec.Samples.size()) - to);
    std::vector<qint64> probes;
    const qint64 step = std::max<qint64>(1, (to - from) / 16);
    for (qint64 at = from; at < to; at += step)
        if (std::abs(int(ref[size_t(at)])) >= Threshold)
            probes.push_back(at);
    if (probes.size() < 4)
        return m;
    const size_t n = size_t(to - from);
    std::vector<std::pair<double, qint64>> places; // exact share, shift
    for (qint64 d = lo; d <= hi; ++d) {
        bool may = true;
        for (size_t p = 0; p < probes.size() && may; ++p)
            may = std::abs(int(ref[size_t(probes[p])]) - int(rec.Samples[size_t(probes[p] + d)])) <= Tolerance;
        if (may)
            places.emplace_back(ExactShare(ref.data() + from, rec.Samples.data() + from + d, n), d);
    }
    for (const auto &[e, d] : places)
        if (e > m.Exact) {
            m.Exact = e;
            m.Shift = d;
        }
    for (const auto &[e, d] : places)
        if (std::abs(d - m.Shift) > qint64(RivalMs) * Rate / 1000)
            m.Rival = std::max(m.Rival, e);
    return m;
}

// ---------------------------------------------------------------------------

// A move of the word mark: when, and onto which word of which page.
struct MarkMove {
    double Time = 0;
    int Page = 0;
    int Start = 0;
};

// A word heard: when its sound began, and where it stands on its page.
struct Onset {
    double Time = 0;
    int Page = 0;
    int Start = 0;
    bool First = false; // the first word of the text the engine was given
    int Place = 2; // 0 first of its text, 1 first after a sentence end, 2 other
};

struct Figures {
    int Onsets = 0;
    int Words = 0;
    int Paired = 0;
    double Median = 0, P95 = 0, MeanSigned = 0;
    // The same without the first word of each text (Speech Dispatcher).
    int PairedLater = 0;
    double MedianLater = 0, P95Later = 0, MeanSignedLater = 0;
    // The reference's part (Speech Dispatcher): texts and words found in the
    // recording, words left out, and the alignment's quality.
    int Texts = 0, TextsAligned = 0, WordsInTexts = 0, WordsDropped = 0;
    int Split = 0; // words whose sound began with a piece before a gap
    double WorstExact = 1, BestRival = 0, Gaps = 0;
};

// Median, 95th percentile and mean of signed errors (mark - onset).
void Summarise(std::vector<double> errors, int &paired, double &median, double &p95, double &meanSigned)
{
    paired = int(errors.size());
    if (errors.empty())
        return;
    double sum = 0;
    for (double &e : errors) {
        sum += e;
        e = std::abs(e);
    }
    std::sort(errors.begin(), errors.end());
    median = errors[errors.size() / 2];
    p95 = errors[std::min(errors.size() - 1, size_t(std::ceil(errors.size() * 0.95)) - 1)];
    meanSigned = sum / double(errors.size());
}

// Onsets without names (found by silence): each mark pairs with the nearest
// onset (words and onsets come in the same order; a pairing further than
// 400 ms away is a miss).
Figures CompareNearest(const std::vector<MarkMove> &marks, const std::vector<double> &onsets)
{
    Figures f;
    f.Onsets = int(onsets.size());
    f.Words = int(marks.size());
    std::vector<double> errors;
    for (const MarkMove &m : marks) {
        double best = 1e300;
        for (double o : onsets)
            if (std::abs(m.Time - o) < std::abs(best))
                best = m.Time - o;
        if (std::abs(best) <= 400)
            errors.push_back(best);
    }
    Summarise(errors, f.Paired, f.Median, f.P95, f.MeanSigned);
    return f;
}

// Onsets with names: each pairs with the first move of the mark onto its word.
void CompareNamed(Figures &f, const std::vector<MarkMove> &marks, const std::vector<Onset> &onsets)
{
    f.Onsets = int(onsets.size());
    f.Words = int(marks.size());
    std::vector<double> errors, later, byPlace[3];
    static const char *places[] = { "first", "after-end", "other" };
    double previous = 0;
    for (const Onset &o : onsets) {
        const auto m = std::find_if(
            marks.begin(), marks.end(), [&o](const MarkMove &m) { return m.Page == o.Page && m.Start == o.Start; });
        if (m == marks.end())
            continue;
        errors.push_back(m->Time - o.Time);
        if (!o.First)
            later.push_back(m->Time - o.Time);
        byPlace[o.Place].push_back(m->Time - o.Time);
        if (PerWord && Watch) {
            const StreamState at = Watch->At(m->Time), heard = Watch->At(o.Time);
            std::printf("  word p%d:%-4d %-9s mark-onset %+7.1f ms (%s)  since last mark %6.0f ms  stream at mark: "
                        "%s latency %5.1f ms (buffer %5.1f)  at onset: %s latency %5.1f ms\n",
                o.Page, o.Start, places[o.Place], m->Time - o.Time, m->Time < o.Time ? "early" : "late",
                previous ? m->Time - previous : 0.0,
                !at.Present ? "absent " : at.Corked ? "corked " : "playing", at.LatencyMs, at.BufferMs,
                !heard.Present ? "absent " : heard.Corked ? "corked " : "playing", heard.LatencyMs);
        }
        previous = m->Time;
    }
    if (PerWord)
        for (int p = 0; p < 3; ++p) {
            int n = 0;
            double median = 0, p95 = 0, mean = 0;
            Summarise(byPlace[p], n, median, p95, mean);
            std::printf("  %-9s words %3d: |mark - onset| median %5.1f ms, 95th percentile %5.1f ms, mean signed "
                        "%+.1f ms\n",
                places[p], n, median, p95, mean);
        }
    Summarise(errors, f.Paired, f.Median, f.P95, f.MeanSigned);
    Summarise(later, f.PairedLater, f.MedianLater, f.P95Later, f.MeanSignedLater);
}

// A text the speech service began to speak, as it was given to it.
struct Begun {
    quint64 Id = 0;
    double Time = 0;
    session::ReadingSession::SpokenChunk Chunk;
    QString Text;
};

// The speech service's word onsets, from the reference found in the
// recording. The daemon's sound is the reference's, sample for sample, but
// not without gaps: it plays the piece before each mark out before it
// reports the mark and goes on, and the sound server starts the next piece
// late, so the recording holds a gap at nearly every word (on this machine
// often about 100 ms), at times a few ms into the word's sound, and now and
// then a short one within a word. So each word is found on its own, no
// earlier than the word before it (gaps only ever come in) and no more than
// ReachS later: the first
// stretch of WindowMs from its onset on (in steps of StepMs, up to
// SearchMs in) that the recording repeats unbroken; then, back from there,
// where the unbroken stretch begins. The word is heard from there: a piece
// of its beginning before a gap (a click of a few ms, heard early) is
// counted but not taken for the word.
std::vector<Onset> ReferenceOnsets(
    app::TReaderForm *form, const std::vector<Begun> &begun, const Recording &rec, Figures &f)
{
    constexpr int WindowMs = 20, StepMs = 2, SearchMs = 30, ReachS = 10;
    QList<QByteArray> texts;
    for (const Begun &b : begun)
        texts.append(speech::SpeechdVoice::WithWordMarks(b.Text).toUtf8());
    const ModuleSettings settings = ModuleSettingsFor(form->Reading->SpVoice.get());
    std::printf("  reference: voice %s, speed %d, volume %d, pitch %d, range %d\n", settings.Voice.constData(),
        settings.Speed, settings.Volume, settings.Pitch, settings.Range);
    const std::vector<ReferenceText> refs = Synthesise(settings, texts);
    std::vector<Onset> onsets;
    for (size_t i = 0; i < refs.size(); ++i) {
        const ReferenceText &ref = refs[i];
        const Begun &b = begun[i];
        f.WordsInTexts += int(ref.Marks.size());
        f.Texts += ref.Marks.empty() ? 0 : 1;
        // The text sounds after the daemon's begin notice (the module
        // reports it before it hands on the first sound).
        qint64 lo = qint64(rec.SampleAt(b.Time)) - Rate / 5;
        bool placed = false;
        for (size_t k = 0; k < ref.Marks.size(); ++k) {
            const auto &[name, markAt] = ref.Marks[k];
            const qint64 end = k + 1 < ref.Marks.size() ? ref.Marks[k + 1].second : qint64(ref.Samples.size());
            const QList<QByteArray> parts = name.mid(1).split('_');
            const QPair<int, int> source = b.Chunk.Spoken.SourceRange(parts.value(0).toInt(), parts.value(1).toInt());
            // The word's sound: from the first word event at its mark on.
            const auto word = std::lower_bound(ref.Words.begin(), ref.Words.end(), markAt);
            qint64 sound = word != ref.Words.end() && *word < end ? *word : markAt;
            while (sound < end && std::abs(int(ref.Samples[size_t(sound)])) < Threshold)
                ++sound;
            Match m;
            qint64 from = sound;
            for (; from <= sound + Rate * SearchMs / 1000; from += Rate * StepMs / 1000) {
                const qint64 to = from + Rate * WindowMs / 1000;
                if (to > end)
                    break;
                m = Locate(ref.Samples, from, to, rec, lo - Rate / 500, lo + Rate * ReachS);
                if (m.Exact >= 0.98 && m.Rival < 0.5)
                    break;
            }
            if (m.Exact < 0.98 || m.Rival >= 0.5 || source.first < 0)
                continue;
            qint64 heard = from;
            while (heard > sound && heard - 1 + m.Shift >= 0
                && std::abs(int(ref.Samples[size_t(heard - 1)]) - int(rec.Samples[size_t(heard - 1 + m.Shift)]))
                    <= Tolerance)
                --heard;
            if (heard > sound)
                ++f.Split;
            f.WorstExact = std::min(f.WorstExact, m.Exact);
            f.BestRival = std::max(f.BestRival, m.Rival);
            Onset o;
            o.First = k == 0;
            if (!o.First) {
                // What stands before the word in the spoken text.
                qsizetype at = parts.value(0).toInt() - 1;
                while (at >= 0 && b.Text.at(at).isSpace())
                    --at;
                o.Place = at >= 0 && QStringLiteral(".?!\u2026").contains(b.Text.at(at)) ? 1 : 2;
            } else {
                o.Place = 0;
            }
            if (placed)
                f.Gaps += double(std::max<qint64>(0, m.Shift - lo)) * 1000.0 / Rate;
            placed = true;
            lo = m.Shift;
            o.Time = rec.TimeOf(double(heard + m.Shift));
            o.Page = b.Chunk.Page;
            o.Start = b.Chunk.Start + source.first;
            onsets.push_back(o);
        }
        f.TextsAligned += placed ? 1 : 0;
    }
    f.WordsDropped = f.WordsInTexts - int(onsets.size());
    return onsets;
}

Figures Measure(app::TReaderForm *form, const QString &book, int engineIndex)
{
    form->StopClick();
    form->TTSBox->setCurrentIndex(engineIndex);
    form->TTSEngChange();
    form->LoadBook(book, true);
    std::vector<MarkMove> marks;
    for (view::PageControl *page : { form->RichEdit1, form->RichEdit2 }) {
        const int number = page == form->RichEdit1 ? 1 : 2;
        QObject::connect(page, &view::PageControl::SpokenMarkChanged, form, [&marks, page, number] {
            const auto ranges = page->SpokenMarkRanges();
            if (ranges.size() < 2)
                return;
            const int word = ranges.last().start;
            if (marks.empty() || marks.back().Page != number || marks.back().Start != word)
                marks.push_back({ Ms(Clock::now()), number, word });
        });
    }
    const bool service = form->Reading->SapiVersion == 5;
    std::vector<Begun> begun;
    if (service)
        QObject::connect(form->Reading->SpVoice.get(), &speech::SpeechEngine::TextDataStarted, form, [&begun, form](quint64 id) {
            const auto chunk = form->Reading->SpokenChunks.constFind(id);
            if (chunk == form->Reading->SpokenChunks.constEnd())
                return;
            // As SpeakText hands it on.
            QString text = chunk->Spoken.Text;
            text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            begun.push_back({ id, Ms(Clock::now()), *chunk, text });
        });
    Monitor monitor;
    monitor.Start();
    DaemonStreamWatch watch;
    if (PerWord && service && watch.Start())
        Watch = &watch;
    QThread::msleep(300);
    const double begin = Ms(Clock::now());
    form->SpeakClick();
    QElapsedTimer wait;
    wait.start();
    while (form->Reading->SpeechTimer->isActive() && wait.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(300);
    monitor.Stop();
    for (view::PageControl *page : { form->RichEdit1, form->RichEdit2 })
        QObject::disconnect(page, &view::PageControl::SpokenMarkChanged, form, nullptr);
    if (service)
        QObject::disconnect(form->Reading->SpVoice.get(), &speech::SpeechEngine::TextDataStarted, form, nullptr);
    const Recording heard = monitor.Heard();
    if (!service)
        return CompareNearest(marks, SilenceOnsets(heard, begin));
    watch.Stop();
    if (Watch)
        for (const std::string &name : watch.Names())
            std::printf("  stream watched: %s\n", name.c_str());
    Figures f;
    const std::vector<Onset> onsets = ReferenceOnsets(form, begun, heard, f);
    CompareNamed(f, marks, onsets);
    Watch = nullptr;
    return f;
}

void Print(const char *name, const Figures &f)
{
    std::printf("%-18s onsets heard %3d, words marked %3d, paired %3d: |mark - onset| median %5.1f ms, "
                "95th percentile %5.1f ms (mean signed %+.1f ms)\n",
        name, f.Onsets, f.Words, f.Paired, f.Median, f.P95, f.MeanSigned);
    if (f.Texts)
        std::printf("  without the first word of each text: paired %3d: median %5.1f ms, 95th percentile %5.1f ms "
                    "(mean signed %+.1f ms)\n",
            f.PairedLater, f.MedianLater, f.P95Later, f.MeanSignedLater);
    if (f.Texts)
        std::printf("  reference: %d of %d texts found; %d of %d words placed, %d left out (samples repeated at "
                    "the words placed >= %.1f%%, elsewhere <= %.1f%%); gaps in the sound %.0f ms in all; %d words "
                    "began with a piece before a gap\n",
            f.TextsAligned, f.Texts, f.WordsInTexts - f.WordsDropped, f.WordsInTexts, f.WordsDropped,
            f.WorstExact * 100, f.BestRival * 100, f.Gaps, f.Split);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--reference") == 0) {
        QCoreApplication core(argc, argv);
        return ReferenceMain();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    int count = 60;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--per-word") == 0)
            PerWord = true;
        else if (qstrcmp(argv[i], "--marks-as-named") == 0)
            AsNamed = true;
        else
            count = std::max(5, atoi(argv[i]));
    }
    QTemporaryDir dir;
    static const char *words[] = { "Apple", "Harbour", "Lantern", "Meadow", "Pebble", "River", "Candle",
        "Forest", "Window", "Garden", "Silver", "Thunder" };
    QFile f(dir.filePath(QStringLiteral("words.txt")));
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < count; ++i)
        f.write(QByteArray(words[i % 12]) + (i % 6 == 5 ? ".\r\n" : ". "));
    f.close();

    const QString program = dir.filePath(QStringLiteral("tessavon-reader"));
    app::TReaderForm form(app::StartOptions::FromArguments(program, {}));
    MessageBoxes boxes(true);
    form.FormCreate();
    form.resize(900, 600);
    form.show();
    QCoreApplication::processEvents();
    if (!form.Reading->SpeechAvailable) {
        std::fprintf(stderr, "no speech available\n");
        return 1;
    }
    form.TrackBar3->setValue(form.TrackBar3->minimum() + 90); // a calm pace: 170 for eSpeak NG
    Print("eSpeak NG", Measure(&form, f.fileName(), 0));
    // The first English voice of the speech service.
    int voice = -1;
    if (form.Reading->SpVoice) {
        const auto voices = form.Reading->SpVoice->GetVoices();
        for (int i = 0; i < voices.size() && voice < 0; ++i)
            if (voices[i].Language.startsWith(QLatin1String("en")))
                voice = i;
    }
    if (voice < 0) {
        std::printf("Speech Dispatcher: no English voice\n");
        return 0;
    }
    form.Reading->SpVoice->SetWaitForSound(!AsNamed);
    Print("Speech Dispatcher", Measure(&form, f.fileName(), form.Reading->Sapi4EngineCount + voice));
    form.StopClick();
    return 0;
}

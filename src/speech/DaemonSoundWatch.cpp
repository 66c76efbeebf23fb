/*
 * Listens through PulseAudio to the speech daemon's playback stream and reports when sound begins
 * after a call to Arm. Once the connection is ready, Look searches for the daemon's stream, Found
 * picks it, Sink attaches a recording stream to it, and Read measures the peaks. These callbacks
 * run on the library's thread, while the public methods run on the caller's. The two sides meet
 * through atomics, the loop's lock and a queued call that emits Heard.
 */
#include "speech/DaemonSoundWatch.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

namespace speech {

namespace {

// The meter: the server hands on the peak of every millisecond, five at a
// time. Louder than this is sound (eSpeak NG's pauses are near zero).
constexpr int MeterRate = 1000;
constexpr int FragmentMs = 5;
constexpr float LoudPeak = 0.01f;
// Sound this recent counts as going on now.
constexpr qint64 SoundingWithinMs = 3 * FragmentMs;

// A steady clock, so that setting the system time cannot make old sound look recent.
qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Recognises the daemon by its program name: speech-dispatcher itself or a process whose name
// begins with "sd_". A stream that does not tell its program is not taken.
bool IsDaemon(const pa_sink_input_info *i)
{
    const char *binary = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    return binary && (std::strcmp(binary, "speech-dispatcher") == 0 || std::strncmp(binary, "sd_", 3) == 0);
}

} // namespace

// Everything the server library's thread touches; the watch stops that
// thread before it lets go of it.
struct DaemonSoundLink {
    pa_threaded_mainloop *Loop = nullptr;
    pa_context *Context = nullptr;
    pa_stream *Meter = nullptr;
    uint32_t Watched = PA_INVALID_INDEX; // the daemon's stream being metered
    // The stream chosen by Found while its sink is still being asked for. It keeps a second lookup
    // from attaching another meter in the meantime.
    uint32_t Attaching = PA_INVALID_INDEX;
    DaemonSoundWatch *Owner = nullptr;
    std::atomic<bool> Ready { false };
    std::atomic<quint64> Armed { 0 }; // the Arm waiting for sound, 0: none
    std::atomic<qint64> LastLoud { 0 };
    // Latency of the daemon's sink in milliseconds, taken when its stream was found.
    std::atomic<int> SinkMs { 0 };
    bool Listening = false; // under the loop's lock

    // Asks about one stream, or about all of them when given PA_INVALID_INDEX. Does nothing while
    // a meter exists or is being attached, so there is at most one. Releasing the operation does
    // not cancel it; the answer comes to Found.
    void Look(uint32_t index)
    {
        if (Meter || Attaching != PA_INVALID_INDEX)
            return;
        if (pa_operation *op = index == PA_INVALID_INDEX
                ? pa_context_get_sink_input_info_list(Context, &DaemonSoundLink::Found, this)
                : pa_context_get_sink_input_info(Context, index, &DaemonSoundLink::Found, this))
            pa_operation_unref(op);
    }

    // Called once for each stream and once more with eol set. The first match sets Attaching,
    // which makes the later entries fall through.
    static void Found(pa_context *, const pa_sink_input_info *i, int eol, void *data)
    {
        auto *self = static_cast<DaemonSoundLink *>(data);
        if (eol || !i || self->Meter || self->Attaching != PA_INVALID_INDEX || !IsDaemon(i))
            return;
        self->Attaching = i->index;
        self->SinkMs = int(i->sink_usec / 1000);
        if (pa_operation *op = pa_context_get_sink_info_by_index(self->Context, i->sink, &DaemonSoundLink::Sink, self))
            pa_operation_unref(op);
        else
            self->Attaching = PA_INVALID_INDEX;
    }

    static void Sink(pa_context *, const pa_sink_info *s, int eol, void *data)
    {
        auto *self = static_cast<DaemonSoundLink *>(data);
        if (eol || !s || self->Attaching == PA_INVALID_INDEX)
            return;
        const uint32_t input = self->Attaching;
        // Cleared before the stream is built, so that a failure below leaves Look free to try
        // again.
        self->Attaching = PA_INVALID_INDEX;
        const pa_sample_spec format { PA_SAMPLE_FLOAT32NE, MeterRate, 1 };
        pa_stream *meter = pa_stream_new(self->Context, "word marks", &format, nullptr);
        if (!meter)
            return;
        pa_stream_set_read_callback(meter, &DaemonSoundLink::Read, self);
        pa_stream_set_state_callback(meter, &DaemonSoundLink::MeterState, self);
        pa_buffer_attr attr;
        // All bits set means "server's choice" for each field. Only the fragment size is fixed: 4
        // bytes * 1000 * 5 / 1000 = 20 bytes, five peaks.
        std::memset(&attr, 0xff, sizeof attr);
        attr.fragsize = uint32_t(sizeof(float) * MeterRate * FragmentMs / 1000);
        // Narrows the recording to the daemon's stream; without it the meter would hear everything
        // the sink plays. It has to be set before connecting.
        if (pa_stream_set_monitor_stream(meter, input) < 0
            || pa_stream_connect_record(meter, s->monitor_source_name, &attr,
                   pa_stream_flags_t(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY
                       | PA_STREAM_DONT_INHIBIT_AUTO_SUSPEND | (self->Listening ? 0 : PA_STREAM_START_CORKED)))
                < 0) {
            pa_stream_unref(meter);
            return;
        }
        // Set only after connecting worked. State changes reported during the connect call find
        // another Meter and are ignored by MeterState.
        self->Meter = meter;
        self->Watched = input;
    }

    static void MeterState(pa_stream *s, void *data)
    {
        auto *self = static_cast<DaemonSoundLink *>(data);
        const pa_stream_state_t state = pa_stream_get_state(s);
        if (s == self->Meter && state == PA_STREAM_READY) {
            // Reading may have begun or ended while the stream was set up.
            if (pa_operation *op = pa_stream_cork(s, self->Listening ? 0 : 1, nullptr, nullptr))
                pa_operation_unref(op);
            return;
        }
        if (s != self->Meter || (state != PA_STREAM_FAILED && state != PA_STREAM_TERMINATED))
            return;
        // The daemon closed its stream: wait for its next one.
        self->DropMeter();
        self->Look(PA_INVALID_INDEX);
    }

    // Runs on the library's thread or under the loop's lock. The callbacks are removed first, so
    // that disconnecting cannot call MeterState, which would drop the meter again and start a
    // search.
    void DropMeter()
    {
        if (!Meter)
            return;
        pa_stream_set_read_callback(Meter, nullptr, nullptr);
        pa_stream_set_state_callback(Meter, nullptr, nullptr);
        pa_stream_disconnect(Meter);
        pa_stream_unref(Meter);
        Meter = nullptr;
        Watched = PA_INVALID_INDEX;
    }

    static void Read(pa_stream *s, size_t, void *data)
    {
        auto *self = static_cast<DaemonSoundLink *>(data);
        const void *samples = nullptr;
        size_t bytes = 0;
        float peak = 0;
        while (pa_stream_readable_size(s) > 0 && pa_stream_peek(s, &samples, &bytes) == 0 && bytes > 0) {
            // A null pointer with a size is a gap in the recording. It has no samples but must
            // still be dropped, or the loop would meet it again.
            if (samples) {
                const auto *f = static_cast<const float *>(samples);
                for (size_t k = 0; k < bytes / sizeof(float); ++k)
                    peak = std::max(peak, std::abs(f[k]));
            }
            pa_stream_drop(s);
        }
        if (peak < LoudPeak)
            return;
        self->LastLoud = NowMs();
        // Taking the number and clearing it in one step means that one Arm is answered at most
        // once, however long the sound lasts.
        const quint64 arm = self->Armed.exchange(0);
        if (arm && self->Owner) {
            // The sink holds what it has mixed for its own latency before it
            // is heard; the meter's fragment has aged by up to its length.
            const int delay = std::max(0, self->SinkMs - FragmentMs);
            DaemonSoundWatch *owner = self->Owner;
            // Queued, so that the signal is emitted on the owner's thread; Qt discards the call if
            // the owner is destroyed first.
            QMetaObject::invokeMethod(
                owner, [owner, arm, delay] { emit owner->Heard(arm, delay); }, Qt::QueuedConnection);
        }
    }

    static void Event(pa_context *, pa_subscription_event_type_t type, uint32_t index, void *data)
    {
        auto *self = static_cast<DaemonSoundLink *>(data);
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT)
            return;
        const auto what = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // After a removal nothing is searched for here; the daemon's next stream announces itself
        // as a new one.
        if (what == PA_SUBSCRIPTION_EVENT_REMOVE && index == self->Watched)
            self->DropMeter();
        else if (what == PA_SUBSCRIPTION_EVENT_NEW)
            self->Look(index);
    }

    static void ContextState(pa_context *c, void *data)
    {
        auto *self = static_cast<DaemonSoundLink *>(data);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(c, &DaemonSoundLink::Event, self);
            // Subscribing comes before the first search, so a stream that appears in between is
            // not missed.
            if (pa_operation *op = pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))
                pa_operation_unref(op);
            self->Look(PA_INVALID_INDEX);
            self->Ready = true;
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->Ready = false;
            self->DropMeter();
            break;
        default:
            break;
        }
    }
};

DaemonSoundWatch::DaemonSoundWatch(QObject *parent)
    : QObject(parent)
{
}

// Under the lock the owner is cleared and the streams are closed. The lock must be released before
// the stop, which waits for the library's thread, and the context and loop are freed only after
// that thread has ended.
DaemonSoundWatch::~DaemonSoundWatch()
{
    if (!Link || !Link->Loop)
        return;
    pa_threaded_mainloop_lock(Link->Loop);
    Link->Owner = nullptr;
    Link->DropMeter();
    pa_context_disconnect(Link->Context);
    pa_threaded_mainloop_unlock(Link->Loop);
    // Ends the library's thread: no callback runs after this.
    pa_threaded_mainloop_stop(Link->Loop);
    pa_context_unref(Link->Context);
    pa_threaded_mainloop_free(Link->Loop);
}

// Works once; later calls return at once. A failed start leaves Link with a null Loop, which the
// destructor and SetListening check for.
void DaemonSoundWatch::Start()
{
    if (Link)
        return;
    Link = std::make_shared<DaemonSoundLink>();
    Link->Owner = this;
    Link->Loop = pa_threaded_mainloop_new();
    if (!Link->Loop)
        return;
    pa_proplist *props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "tessavon-reader");
    Link->Context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(Link->Loop), "tessavon-reader", props);
    pa_proplist_free(props);
    if (!Link->Context) {
        pa_threaded_mainloop_free(Link->Loop);
        Link->Loop = nullptr;
        return;
    }
    // Set before the loop's thread starts, so no state change is missed and no lock is needed yet.
    pa_context_set_state_callback(Link->Context, &DaemonSoundLink::ContextState, Link.get());
    // A server that is not there fails the connection at once; nothing here
    // waits for it.
    if (pa_context_connect(Link->Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(Link->Loop) < 0) {
        pa_context_unref(Link->Context);
        pa_threaded_mainloop_free(Link->Loop);
        Link->Loop = nullptr;
        Link->Context = nullptr;
    }
}

bool DaemonSoundWatch::IsWatching() const
{
    // True once the server connection is ready, whether or not a stream of the daemon has been
    // found.
    return Link && Link->Ready;
}

bool DaemonSoundWatch::SoundingNow() const
{
    return HeardWithin(int(SoundingWithinMs));
}

bool DaemonSoundWatch::HeardWithin(int ms) const
{
    // A LastLoud of 0 means that nothing was heard yet. SoundingNow asks with 15 ms, the length of
    // three fragments.
    return Link && Link->LastLoud > 0 && NowMs() - Link->LastLoud <= ms;
}

// Replaces an Arm still waiting. The returned number comes back in Heard, which lets the caller
// tell a late report from the current one. Without a Link a number is still given, but nothing
// will answer it.
quint64 DaemonSoundWatch::Arm()
{
    ++Arms;
    if (Link)
        Link->Armed = Arms;
    return Arms;
}

// Stops a waiting Arm; a Heard already queued still arrives.
void DaemonSoundWatch::Disarm()
{
    if (Link)
        Link->Armed = 0;
}

// A corked meter delivers no samples, so while listening is off LastLoud stays as it was and an
// Arm keeps waiting. The lock is needed because the library's thread also uses Listening and
// Meter.
void DaemonSoundWatch::SetListening(bool on)
{
    if (!Link || !Link->Loop)
        return;
    pa_threaded_mainloop_lock(Link->Loop);
    if (Link->Listening != on) {
        Link->Listening = on;
        // A meter still being set up is left alone; MeterState applies Listening when it becomes
        // ready.
        if (Link->Meter && pa_stream_get_state(Link->Meter) == PA_STREAM_READY)
            if (pa_operation *op = pa_stream_cork(Link->Meter, on ? 0 : 1, nullptr, nullptr))
                pa_operation_unref(op);
    }
    pa_threaded_mainloop_unlock(Link->Loop);
}

} // namespace speech

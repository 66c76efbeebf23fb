#include "speech/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QElapsedTimer>
#include <QIODevice>
#include <QVector>
#include <QMediaDevices>
#include <QMutex>
#include <QTimer>

#include <cstring>

namespace speech {

namespace {
// Qt's PulseAudio sink answers a buffer underrun by asking the server to
// drain the stream, with a callback that points at the sink; the sound
// library's thread runs it when the drain completes, which can be after
// the sink was stopped. Deleting a stopped sink then crashes the program
// (seen when a window closed right after reading stopped), so a stopped
// sink is never deleted: stop() has freed its stream and buffers already,
// and what is left of it is parked here for the life of the program. There
// is one sink per engine that played sound, so the pile stays small.
void Park(QAudioSink *sink)
{
    static QMutex lock;
    static auto *parked = new QList<QAudioSink *>;
    sink->setParent(nullptr);
    QMutexLocker g(&lock);
    parked->append(sink);
}
} // namespace

class SinkSide : public QObject {
    Q_OBJECT
public:
    explicit SinkSide(PcmQueue *queue)
        : Queue(queue)
    {
    }
    ~SinkSide() override { CloseSink(); }

    bool OpenSink(int sampleRate, core::Message *error)
    {
        CloseSink();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            *error = core::Message::Keyed("Msg_NoSoundServer");
            return false;
        }
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        BytesPerSecond = sampleRate * 2;
        Total = 0;
        Pending.clear();
        Sink = new QAudioSink(device, format, this);
        Sink->setBufferSize(qsizetype(BytesPerSecond) * AudioOutput::BufferMs / 1000 & ~qsizetype(1));
        Sink->setVolume(Volume);
        Poll = new QTimer(this);
        Poll->setInterval(5);
        connect(Poll, &QTimer::timeout, this, &SinkSide::ReportPlayed);
        // The stream is fed by our own precise timer rather than pulled by the
        // sink's coarse one: with a short buffer every late feed is a gap.
        Pump = new QTimer(this);
        Pump->setTimerType(Qt::PreciseTimer);
        Pump->setInterval(PumpMs);
        connect(Pump, &QTimer::timeout, this, &SinkSide::Feed);
        Out = Sink->start();
        if (!Out || Sink->error() != QAudio::NoError || Sink->state() == QAudio::StoppedState) {
            *error = core::Message::Keyed("Msg_SoundNotOpened", { device.description() });
            CloseSink();
            return false;
        }
        // Queued: the sink reports from inside its own calls, where it must
        // not be deleted.
        connect(Sink, &QAudioSink::stateChanged, this,
            [this] { QMetaObject::invokeMethod(this, &SinkSide::CheckSink, Qt::QueuedConnection); });
        Suspended = false;
        Silent.start();
        Feed();
        Pump->start();
        return true;
    }

    // New samples are queued: a resting stream takes up feeding again.
    void Wake()
    {
        if (!Sink || !Suspended)
            return;
        // The same late drain may have marked a resting sink idle, and
        // resume() leaves a sink that is not marked suspended corked: the
        // stream would never play again. Marked suspended anew, it resumes.
        if (Sink->state() != QAudio::SuspendedState)
            Sink->suspend();
        Sink->resume();
        Suspended = false;
        Silent.start();
        Feed();
        Pump->start();
    }

    void CloseSink()
    {
        if (Poll)
            Poll->stop();
        if (Pump)
            Pump->stop();
        if (Sink) {
            disconnect(Sink, nullptr, this, nullptr);
            Sink->stop();
            Park(Sink);
            Sink = nullptr;
        }
        Out = nullptr; // owned by the sink
        delete Poll;
        Poll = nullptr;
        delete Pump;
        Pump = nullptr;
        Pending.clear();
    }

    void SetVolume(qreal v)
    {
        Volume = v;
        if (Sink)
            Sink->setVolume(v);
    }

signals:
    void MarkPlayed(quint64 id, quint64 generation, bool end);
    void Failed(const core::Message &message);

private:
    static constexpr int PumpMs = 10;

    // Tops the stream up to its buffer size: queued samples, else silence.
    void Feed()
    {
        // A stopped sink has deleted its device already.
        if (!Sink || !Out || Sink->state() == QAudio::StoppedState)
            return;
        const qint64 free = qint64(Sink->bytesFree()) & ~qint64(1);
        if (free <= 0)
            return;
        Buffer.resize(free);
        Marks.clear();
        const qint64 n = Queue->Read(Buffer.data(), free, Marks);
        if (n > 0 || !Marks.isEmpty() || !Pending.isEmpty()) {
            Silent.start();
        } else if (Silent.elapsed() > AudioOutput::RestAfterMs && Queue->IsEmpty()) {
            // Nothing to say for a while: the stream rests (corked, still
            // open) instead of being fed silence 100 times a second.
            Pump->stop();
            Sink->suspend();
            Suspended = true;
            return;
        }
        memset(Buffer.data() + n, 0, size_t(free - n));
        for (const auto &m : Marks)
            Pending.append({ Total + m.Offset, m.What });
        const qint64 written = Out->write(Buffer.constData(), free);
        Total += qMax<qint64>(written, 0);
        if (!Pending.isEmpty() && !Poll->isActive())
            Poll->start();
    }

    void ReportPlayed()
    {
        if (!Sink)
            return;
        const qint64 played = Sink->processedUSecs() * BytesPerSecond / 1000000;
        while (!Pending.isEmpty() && Pending.first().first <= played) {
            const PcmQueue::Mark m = Pending.takeFirst().second;
            emit MarkPlayed(m.Id, m.Generation, m.End);
        }
        if (Pending.isEmpty())
            Poll->stop();
    }

    void CheckSink()
    {
        if (!Sink || Sink->state() != QAudio::StoppedState)
            return;
        // The server went away: nothing queued will ever be played.
        const core::Message message = core::Message::Keyed("Msg_SoundStopped");
        CloseSink();
        emit Failed(message);
    }

    PcmQueue *Queue;
    QAudioSink *Sink = nullptr;
    QIODevice *Out = nullptr;
    QTimer *Poll = nullptr;
    QTimer *Pump = nullptr;
    QByteArray Buffer;
    QList<PcmQueue::MarkAt> Marks;
    QElapsedTimer Silent; // since the last sample that was not silence
    bool Suspended = false;
    QList<QPair<qint64, PcmQueue::Mark>> Pending;
    qint64 Total = 0;
    qint64 BytesPerSecond = 44100;
    qreal Volume = 1.0;
};

AudioOutput::AudioOutput(PcmQueue *queue, QObject *parent)
    : QObject(parent)
{
    Thread.setObjectName(QStringLiteral("SoundOutput"));
    Side = new SinkSide(queue);
    Side->moveToThread(&Thread);
    connect(Side, &SinkSide::MarkPlayed, this, &AudioOutput::MarkPlayed, Qt::QueuedConnection);
    connect(
        Side, &SinkSide::Failed, this,
        [this](const core::Message &message) {
            Opened = false;
            emit Failed(message);
        },
        Qt::QueuedConnection);
    Thread.start();
}

AudioOutput::~AudioOutput()
{
    Close();
    Thread.quit();
    Thread.wait();
    // The thread has ended: nothing of the stream is left running there.
    delete Side;
}

bool AudioOutput::Open(int sampleRate, core::Message *error)
{
    bool ok = false;
    core::Message why;
    QMetaObject::invokeMethod(
        Side, [&] { ok = Side->OpenSink(sampleRate, &why); }, Qt::BlockingQueuedConnection);
    Opened = ok;
    if (error)
        *error = why;
    return ok;
}

void AudioOutput::Close()
{
    QMetaObject::invokeMethod(
        Side, [this] { Side->CloseSink(); }, Qt::BlockingQueuedConnection);
    Opened = false;
}

void AudioOutput::Wake()
{
    QMetaObject::invokeMethod(
        Side, [side = Side] { side->Wake(); }, Qt::QueuedConnection);
}

void AudioOutput::SetVolume(qreal volume)
{
    CurrentVolume = qBound(0.0, volume, 1.0);
    QMetaObject::invokeMethod(
        Side, [side = Side, v = CurrentVolume] { side->SetVolume(v); }, Qt::QueuedConnection);
}

} // namespace speech

#include "AudioOutput.moc"

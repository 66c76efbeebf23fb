#pragma once

#include "core/Message.h"
#include "speech/PcmQueue.h"

#include <QObject>
#include <QThread>

namespace speech {

class SinkSide;

// One sound stream on the sound server, kept open and fed without a break:
// queued samples when there are any, silence otherwise, so that one text
// follows another without the delay of opening a stream. The stream lives on
// a thread of its own so that a busy window does not starve it. MarkPlayed
// tells when the sound output has actually played up to a text's start or
// end mark.
class AudioOutput : public QObject {
    Q_OBJECT
public:
    // Buffered ahead of the speaker; bounds how long speech goes on after
    // the queue is cleared.
    static constexpr int BufferMs = 60;
    // After this long without anything to play the stream rests (corked but
    // open) so that an idle program costs nothing; Wake resumes it.
    static constexpr int RestAfterMs = 250;

    explicit AudioOutput(PcmQueue *queue, QObject *parent = nullptr);
    ~AudioOutput() override;

    // Opens the stream (16-bit mono at sampleRate). False and a reason in
    // words when there is no sound device or it refuses the stream.
    bool Open(int sampleRate, core::Message *error);
    void Close();
    bool IsOpen() const { return Opened; }
    // Call after queueing samples: resumes a resting stream.
    void Wake();
    // Stream volume, 0..1, applied to what is written from now on.
    void SetVolume(qreal volume);
    qreal Volume() const { return CurrentVolume; }

signals:
    void MarkPlayed(quint64 id, quint64 generation, bool end);
    void Failed(const core::Message &message);

private:
    QThread Thread;
    SinkSide *Side = nullptr;
    bool Opened = false;
    qreal CurrentVolume = 1.0;
};

} // namespace speech

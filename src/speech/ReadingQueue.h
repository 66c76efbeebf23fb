#pragma once

#include <QObject>

#include <optional>

namespace speech {

// The chunks of a reading pass that the engine holds: the one sounding and
// at most one queued behind it, so that the engine goes from one chunk to
// the next with nothing between them but the voice's own pause. The reading
// point follows the chunk that sounds: the move a queued chunk makes is
// kept until the chunk before it has been spoken, so that the reading point
// (and the pointer beside it) never runs ahead of the voice, and a stop
// leaves it where the next start reads on without losing a chunk.
class ReadingQueue : public QObject {
    Q_OBJECT
public:
    // Where the reading point goes once a chunk sounds.
    struct Move {
        int Page = 0; // 1 left, 2 right, 0 the pad
        int Caret = 0; // caret offset just past the chunk
    };

    using QObject::QObject;

    // A pass starts or stops: nothing is held any more.
    void Clear();
    // A chunk handed with nothing before it (id 0: the engine took nothing
    // it will report on); its move applies at once.
    void Sounding(quint64 id);
    // A chunk handed while the current one sounds.
    void Queued(quint64 id, const Move &move);
    // A chunk sounds and none waits behind it: the next may be handed now.
    bool CanQueue() const { return CurrentId != 0 && AheadId == 0; }
    bool HasQueued() const { return AheadId != 0; }
    // The engine has finished text `id`. True when the chunk behind it
    // sounds now and its move has become due.
    bool Done(quint64 id);
    // The move that became due, once.
    std::optional<Move> TakeDue();
    // Nothing is left to read: the pass ends when the last chunk is spoken.
    void Finish() { Finishing = true; }
    bool IsFinishing() const { return Finishing; }

    // The engine's id of the text handed over last (0 when it took none);
    // set by whoever hands texts to the engine.
    quint64 LastHanded = 0;

private:
    quint64 CurrentId = 0;
    quint64 AheadId = 0;
    Move AheadMove;
    std::optional<Move> Due;
    bool Finishing = false;
};

} // namespace speech

#include "speech/ReadingQueue.h"

namespace speech {

void ReadingQueue::Clear()
{
    CurrentId = AheadId = 0;
    Due.reset();
    Finishing = false;
    LastHanded = 0;
}

void ReadingQueue::Sounding(quint64 id)
{
    CurrentId = id;
    AheadId = 0;
}

void ReadingQueue::Queued(quint64 id, const Move &move)
{
    AheadId = id;
    AheadMove = move;
}

bool ReadingQueue::Done(quint64 id)
{
    if (id == 0)
        return false;
    if (id == CurrentId) {
        CurrentId = AheadId;
        if (AheadId == 0)
            return false;
        AheadId = 0;
        Due = AheadMove;
        return true;
    }
    if (id == AheadId) {
        // Ended before the one ahead of it (the engine dropped it): its
        // move still applies, so that the next chunk follows it.
        AheadId = 0;
        Due = AheadMove;
        return true;
    }
    return false;
}

std::optional<ReadingQueue::Move> ReadingQueue::TakeDue()
{
    std::optional<Move> due = Due;
    Due.reset();
    return due;
}

} // namespace speech

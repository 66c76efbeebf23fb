/*
 * Keeps sample blocks and marks in one ordered list under a single lock, so a mark's place among
 * the samples is its place in the sound. Writers name the generation they work for and are ignored
 * unless it is the current one, so Reset has to come before the first text of a new generation.
 * Read drains the front and turns the marks it passes into byte offsets.
 */
#include "speech/PcmQueue.h"

#include <cstring>

namespace speech {

void PcmQueue::Reset(quint64 generation)
{
    std::lock_guard g(Lock);
    Items.clear();
    Generation = generation;
}

void PcmQueue::BeginText(quint64 id, quint64 generation)
{
    std::lock_guard g(Lock);
    if (generation != Generation)
        return;
    Items.push_back(Item { true, Mark { id, generation, false }, {}, 0 });
}

void PcmQueue::Append(quint64 generation, const char *pcm, qint64 bytes)
{
    if (bytes <= 0)
        return;
    std::lock_guard g(Lock);
    if (generation != Generation)
        return;
    Items.push_back(Item { false, {}, QByteArray(pcm, bytes), 0 });
}

void PcmQueue::EndText(quint64 id, quint64 generation)
{
    std::lock_guard g(Lock);
    if (generation != Generation)
        return;
    Items.push_back(Item { true, Mark { id, generation, true }, {}, 0 });
}

void PcmQueue::AddMark(quint64 id, quint64 generation)
{
    std::lock_guard g(Lock);
    if (generation != Generation)
        return;
    Items.push_back(Item { true, Mark { id, generation, false }, {}, 0 });
}

bool PcmQueue::IsEmpty() const
{
    std::lock_guard g(Lock);
    return Items.empty();
}

qint64 PcmQueue::Read(char *data, qint64 maxBytes, QList<MarkAt> &marks)
{
    std::lock_guard g(Lock);
    qint64 done = 0;
    while (!Items.empty()) {
        Item &item = Items.front();
        if (item.IsMark) {
            if (!item.M.End && Items.size() == 1)
                break; // the text has begun but its samples are still being made
            marks.append(MarkAt { done, item.M });
            Items.pop_front();
            continue;
        }
        // Tested after the marks, so one lying right behind the last byte that fits is still
        // reported: a 400-byte read of a 400-byte block followed by its end mark gives that mark
        // offset 400.
        if (done == maxBytes)
            break;
        const qint64 n = qMin(maxBytes - done, item.Pcm.size() - item.Used);
        memcpy(data + done, item.Pcm.constData() + item.Used, size_t(n));
        done += n;
        item.Used += n;
        if (item.Used == item.Pcm.size())
            Items.pop_front();
    }
    return done;
}

} // namespace speech

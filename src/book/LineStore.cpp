/*
 * Keeps lines as one growing text buffer plus end offsets, which must always be extended together.
 */
#include "book/LineStore.h"

namespace book {

LineStore::LineStore() = default;

void LineStore::Append(QByteArrayView line)
{
    Text.append(line.data(), line.size());
    Ends.push_back(Text.size());
}

void LineStore::Clear()
{
    Text = QByteArray();
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<qint64>().swap(Ends);
}

void LineStore::Reserve(qint64 bytes, qint64 lines)
{
    if (bytes > Text.capacity())
        Text.reserve(bytes);
    if (lines > 0 && size_t(lines) > Ends.capacity())
        Ends.reserve(size_t(lines));
}

qint64 LineStore::MemoryUsed() const
{
    return Text.capacity() + qint64(Ends.capacity() * sizeof(qint64));
}

} // namespace book

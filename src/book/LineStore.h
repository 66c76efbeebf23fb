#pragma once
// The book's lines in memory: one byte buffer holding every line back to
// back and one offset per line, instead of a heap string per line (a book of
// millions of short lines would otherwise spend more on string headers and
// allocations than on its text).
#include <QByteArray>
#include <QByteArrayView>

#include <vector>

namespace book {

// The text of entry 0 of the book's lines. The store itself is a plain list
// and adds nothing by itself: BookLoader::Load appends this placeholder
// before the book's first line, so that line n is entry n; after Clear()
// (closing the book) the store is empty, placeholder included.
inline constexpr QByteArrayView PlaceholderLine = "First Empty Line";

class LineStore {
public:
    LineStore();

    qsizetype Count() const { return qsizetype(Ends.size()); }
    bool IsEmpty() const { return Ends.empty(); }
    // Entry i (0 <= i < Count()) as a copy, or as a view valid until the next
    // Append, Reserve or Clear.
    QByteArray At(qsizetype i) const { return View(i).toByteArray(); }
    QByteArrayView View(qsizetype i) const
    {
        const qint64 start = i == 0 ? 0 : Ends[size_t(i - 1)];
        return QByteArrayView(Text.constData() + start, Ends[size_t(i)] - start);
    }
    void Append(QByteArrayView line);
    void Clear();
    // Capacity hints: total bytes of text and number of lines to come.
    void Reserve(qint64 bytes, qint64 lines);
    // Bytes held (text and offsets), for the memory figures.
    qint64 MemoryUsed() const;

private:
    QByteArray Text;
    std::vector<qint64> Ends;   // Ends[i]: end offset of entry i in Text
};

} // namespace book

#pragma once
// A sparse index of where the book's lines begin: the byte offset of every
// Step-th line (lines 1, Step + 1, 2 Step + 1, ...). Reading line n then costs
// one seek and at most Step - 1 skipped lines. The step doubles whenever the
// index would pass MaxEntries, so it stays under 8 MB whatever the book.
#include <QtGlobal>

#include <utility>
#include <vector>

namespace book {

class LineIndex {
public:
    static constexpr qsizetype MaxEntries = 1 << 20;
    static constexpr qint64 FirstStep = 64;

    void Clear();
    // Called for every line start in order: line `lineNo` begins at `offset`.
    void AddLineStart(qint64 lineNo, qint64 offset)
    {
        if (lineNo == NextRecorded)
            Record(offset);
    }
    // The recorded line nearest at or before `lineNo` (>= 1) and its offset;
    // (1, 0) when nothing is recorded.
    std::pair<qint64, qint64> Checkpoint(qint64 lineNo) const;

    qint64 Step() const { return StepLines; }
    qsizetype Size() const { return qsizetype(Starts.size()); }
    qint64 MemoryUsed() const { return qint64(Starts.capacity() * sizeof(qint64)); }

    // First line whose first byte is 0x1A: the text ends before it. -1: none.
    qint64 TextEndLine = -1;

private:
    void Record(qint64 offset);

    std::vector<qint64> Starts;
    qint64 StepLines = FirstStep;
    qint64 NextRecorded = 1;
};

} // namespace book

#include "book/LineIndex.h"

#include <algorithm>

namespace book {

void LineIndex::Clear()
{
    std::vector<qint64>().swap(Starts);
    StepLines = FirstStep;
    NextRecorded = 1;
    TextEndLine = -1;
}

void LineIndex::Record(qint64 offset)
{
    if (qsizetype(Starts.size()) == MaxEntries) {
        // Keep every other entry: the kept ones are exactly the lines of the
        // doubled step, and since MaxEntries is even the line at hand falls
        // on the new step too.
        for (size_t j = 0; 2 * j < Starts.size(); ++j)
            Starts[j] = Starts[2 * j];
        Starts.resize((Starts.size() + 1) / 2);
        StepLines *= 2;
    }
    Starts.push_back(offset);
    NextRecorded = qint64(Starts.size()) * StepLines + 1;
}

std::pair<qint64, qint64> LineIndex::Checkpoint(qint64 lineNo) const
{
    if (Starts.empty() || lineNo < 1)
        return {1, 0};
    const qint64 j = std::min<qint64>((lineNo - 1) / StepLines, qint64(Starts.size()) - 1);
    return {j * StepLines + 1, Starts[size_t(j)]};
}

} // namespace book

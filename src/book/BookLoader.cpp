/*
 * Turns a text source into numbered lines in memory, in one forward pass. Each line read is tested
 * as a contents entry, cut where it is too long, and appended piece by piece. The running number n
 * counts pieces and stays equal to the store's last index, so entries in `toc` point straight at
 * stored lines. The setters have to be called before Load, which reads their values as it goes.
 */
#include "book/BookLoader.h"

#include "book/BookError.h"
#include "book/ContentsGatherer.h"
#include "book/LineReader.h"
#include "book/LineWrap.h"
#include "core/CodePage.h"

#include <QElapsedTimer>

#include <climits>

namespace book {

namespace {
// The clock is looked at every so many lines, and after any long line.
constexpr qint64 LinesBetweenClockChecks = 256;
constexpr qsizetype LongLineBytes = 64 * 1024;

// ORs the bytes together, so a single byte of 0x80 or more leaves the top bit set; an empty view
// counts as ASCII.
bool IsAscii(QByteArrayView bytes)
{
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}
}

LoadResult BookLoader::Load(const QString &path, LineStore &lines, QByteArrayList &toc, qint64 expectedLines)
{
    lines.Clear();
    toc.clear();
    LoadResult result;

    LineReader reader;
    reader.Open(path);
    result.Utf8 = Mode == Utf8Mode::On
        || (Mode == Utf8Mode::Auto && (reader.HasBom() || core::LooksLikeUtf8(reader.FirstBlock())));
    // A first block of plain ASCII says nothing: the first line beyond it
    // that is not ASCII decides (lines never split a UTF-8 sequence, and the
    // ASCII lines before it count the same either way).
    bool undecided = Mode == Utf8Mode::Auto && !result.Utf8 && IsAscii(reader.FirstBlock());

    // Pieces of split lines are substrings of their line, so the text never
    // needs more than the file's bytes.
    lines.Reserve(reader.FileSize() + PlaceholderLine.size(),
                  expectedLines > 0 ? expectedLines + 2 : 0);
    // Takes index 0, so that line n of the book lies at index n.
    lines.Append(PlaceholderLine);

    ContentsGatherer gatherer(toc);
    gatherer.Reset();
    QElapsedTimer clock;
    clock.start();
    qint64 nextCheck = LinesBetweenClockChecks;
    qint64 n = 0;
    qint64 sourceLine = 0;
    qsizetype nextEntry = 0;
    QByteArrayView line;
    QByteArray stripped;
    while (reader.Next(line)) {
        ++n;
        if (undecided && !IsAscii(line)) {
            undecided = false;
            result.Utf8 = core::LooksLikeUtf8(line);
        }
        if (n > INT_MAX)
            throw BookError(core::Message::Keyed("Msg_TooManyLines", { path }));
        ++sourceLine;
        bool entry = false;
        if (SourceEntries.isEmpty()) {
            entry = gatherer.Feed(n, line, &stripped);
        } else {
            // Needs the entries in ascending line order; several on one line are all added, and
            // those for lines already passed are skipped.
            while (nextEntry < SourceEntries.size() && SourceEntries.at(nextEntry).Line <= sourceLine) {
                const QByteArray &text = SourceEntries.at(nextEntry).Text;
                if (SourceEntries.at(nextEntry).Line == sourceLine)
                    toc.append(QByteArray::number(n) + '|' + text);
                ++nextEntry;
            }
        }
        // Bytes are never fewer than characters, so a line of at most 80 bytes needs no wrapping
        // in either mode.
        const qsizetype length = entry ? CharCount(stripped, result.Utf8) : line.size();
        std::vector<qsizetype> cuts;
        if (length > WrapWidth)
            cuts = OwnMarks ? WrapCutsWithoutMarks(line, result.Utf8) : WrapCuts(line, result.Utf8);
        if (line.size() > MaxPieceBytes)
            cuts = LimitPieces(line, cuts, result.Utf8);
        if (cuts.empty()) {
            lines.Append(line);
        } else {
            // Tested before the first piece is appended; n already counts one piece, so only the
            // cuts are added.
            if (n + qint64(cuts.size()) > INT_MAX)
                throw BookError(core::Message::Keyed("Msg_TooManyLines", { path }));
            qsizetype from = 0;
            for (qsizetype cut : cuts) {
                lines.Append(line.sliced(from, cut - from));
                from = cut;
            }
            // Cuts at 70 and 140 in 200 bytes give three pieces, and n grows by two.
            lines.Append(line.sliced(from));
            n += qint64(cuts.size());
        }
        // Splitting can carry n past nextCheck, hence >= and not equality.
        if (OnProgress && (n >= nextCheck || line.size() >= LongLineBytes)) {
            nextCheck = n + LinesBetweenClockChecks;
            if (clock.elapsed() >= ProgressIntervalMs) {
                clock.restart();
                if (!OnProgress(n, reader.BytesRead())) {
                    result.Aborted = true;
                    break;
                }
            }
        }
    }
    result.LastLine = int(n);
    if (OnProgress && !result.Aborted)
        OnProgress(n, reader.BytesRead());
    return result;
}

} // namespace book

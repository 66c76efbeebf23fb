#pragma once
// Reading a book's text source into memory: its lines into a LineStore
// (entry 0 the placeholder, then lines 1 to LastLine with long lines split by
// the wrap rule) and its contents entries into a list, with progress reported
// to the window as the reading goes.
//
// Typical use by the window's LoadBook (memory mode):
//   const qint64 q = CountLineFeeds(path, ...);        // Label6, progress base
//   BookLoader loader;
//   loader.SetProgress([&](qint64 lines, qint64 bytes) { ...update bar, title,
//       process events...; return !closing; });
//   const LoadResult r = loader.Load(path, BookLines, TocLines, q);
//   LastLine = r.LastLine;
// Errors of the file (missing, unreadable, shrinking while read, too many
// lines) are thrown as BookError and end the load where it stands.
#include "book/EpubReader.h"
#include "book/LineStore.h"

#include <QByteArrayList>
#include <QString>

#include <functional>

namespace book {

struct LoadResult {
    int LastLine = 0;        // number of the last line added (0: none)
    bool Aborted = false;    // the progress callback asked to stop; the
                             // lines and entries read so far stay
    bool Utf8 = false;       // columns were counted as UTF-8 characters
};

class BookLoader {
public:
    // Called every ProgressIntervalMs of reading (not per line), and once at
    // the end: the number of the last line added so far and the bytes of the
    // file consumed. Returning false stops the load.
    using Progress = std::function<bool(qint64 linesRead, qint64 bytesRead)>;
    enum class Utf8Mode { Auto, Off, On };

    void SetProgress(Progress progress, int intervalMs = 30)
    {
        OnProgress = std::move(progress);
        ProgressIntervalMs = intervalMs;
    }
    // Auto (the default): a file that begins with a UTF-8 mark, or whose
    // first megabyte is valid UTF-8 with at least one multi-byte character,
    // has its columns counted in characters for the wrap rule; other files
    // count bytes. A first megabyte of plain ASCII leaves the choice to the
    // first line that is not ASCII (valid UTF-8 with a multi-byte character:
    // UTF-8). LoadResult::Utf8 tells the result.
    void SetUtf8Mode(Utf8Mode mode) { Mode = mode; }
    // The text is of our making and carries marks that take no columns in
    // the wrap rule (WrapCutsWithoutMarks).
    void SetOwnMarks(bool on) { OwnMarks = on; }
    // Contents entries the book brings along (an EPUB's navigation), by
    // their line in the text source. When there are any, they are the
    // contents, each at the number its line gets after long lines before it
    // were split, and none is gathered from the lines.
    void SetSourceEntries(QList<TextEntry> entries) { SourceEntries = std::move(entries); }

    // Clears `lines` and `toc`, adds the placeholder "First Empty Line" as
    // entry 0 and reads the file line by line (see LineReader for what a line
    // is): every line is appended, contents entries are gathered
    // (ContentsGatherer), and a line of more than 80 characters (for an entry:
    // its stripped text) is split by the wrap rule (WrapCuts), its pieces
    // taking the following numbers. `expectedLines` (the line-feed count, if
    // known) only sizes the store. Throws BookError on a file error and when
    // the book would have more than INT_MAX lines.
    LoadResult Load(const QString &path, LineStore &lines, QByteArrayList &toc, qint64 expectedLines = 0);

private:
    bool OwnMarks = false;
    Progress OnProgress;
    int ProgressIntervalMs = 30;
    Utf8Mode Mode = Utf8Mode::Auto;
    QList<TextEntry> SourceEntries;
};

} // namespace book

#include "speech/RecordingPlan.h"

#include <QDir>

#include <algorithm>

namespace speech {

QString SafeFileTitle(const QString &title)
{
    QString t;
    t.reserve(title.size());
    for (const QChar c : title) {
        // Separators of this and other systems' paths, and what shells and
        // file managers trip over.
        if (c.category() == QChar::Other_Control || QStringLiteral("/\\:*?\"<>|").contains(c))
            t += QLatin1Char(' ');
        else
            t += c;
    }
    // Folded before the cut, so that runs of blanks do not use up the 80 characters.
    t = t.simplified();
    if (t.size() > 80)
        t = t.left(80).trimmed();
    // A leading dot would hide the file; trailing dots confuse other systems.
    while (t.startsWith(QLatin1Char('.')))
        t.remove(0, 1);
    while (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    // Taking off dots can bare a blank, as in "Part .".
    t = t.trimmed();
    return t.isEmpty() ? QStringLiteral("Track") : t;
}

QList<BookTrack> PlanBookTracks(const QList<ContentsEntry> &entries, int lastLine, const QString &bookTitle,
    const QString &folder, SoundFormat format)
{
    QList<ContentsEntry> kept;
    for (const ContentsEntry &e : entries)
        if (e.Line >= 1 && e.Line <= lastLine)
            kept.append(e);
    // Stable, so that of several entries on one line the first one given survives the removal of
    // repeats below.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.Line < b.Line; });
    kept.erase(std::unique(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.Line == b.Line; }),
        kept.end());
    QList<BookTrack> tracks;
    if (kept.isEmpty()) {
        BookTrack t;
        t.FirstLine = 1;
        t.EndLine = lastLine + 1;
        tracks.append(t);
    } else {
        for (qsizetype i = 0; i < kept.size(); ++i) {
            BookTrack t;
            t.FirstLine = i == 0 ? 1 : kept.at(i).Line;
            t.EndLine = i + 1 < kept.size() ? kept.at(i + 1).Line : lastLine + 1;
            t.ChapterTitle = kept.at(i).Title.simplified();
            tracks.append(t);
        }
    }
    const int width = std::max(2, int(QString::number(tracks.size()).size()));
    const QDir dir(folder);
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        BookTrack &t = tracks[i];
        t.Number = int(i) + 1;
        // An entry with a blank title takes the book's; the number in front still keeps the file
        // names apart.
        const QString shown = t.ChapterTitle.isEmpty() ? bookTitle : t.ChapterTitle;
        // The title is filled in last, so a "%1" inside it is not taken for a placeholder.
        t.FileName = dir.filePath(QStringLiteral("%1 - %2").arg(t.Number, width, 10, QLatin1Char('0')).arg(SafeFileTitle(shown))
            + FormatExtension(format));
        t.Tags.Album = bookTitle;
        t.Tags.Track = t.Number;
        t.Tags.TrackCount = int(tracks.size());
        if (t.ChapterTitle.isEmpty())
            t.Tags.Title = bookTitle;
        else if (bookTitle.isEmpty())
            t.Tags.Title = t.ChapterTitle;
        else
            t.Tags.Title = bookTitle + QStringLiteral(" - ") + t.ChapterTitle;
    }
    return tracks;
}

} // namespace speech

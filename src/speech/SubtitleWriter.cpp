/*
 * Collects the moments at which the sentences of a spoken text begin and turns them into SubRip
 * cues. A text goes through TextBegins, SentenceAt for its marks and TextEnds, which cuts it at
 * the marks and adds the pieces to List. Start has to come first, as TextEnds adds nothing while
 * Rate is 0. A cue keeps only its start; Text works out the end from the cue after it, and Save
 * writes what Text returns. Open outlives a text, so one cue can be fed by several.
 */
#include "speech/SubtitleWriter.h"

#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace speech {

namespace {
// Whether a piece of text ends its sentence (closing quotes and brackets
// after the mark aside).
bool EndsSentence(const QString &text)
{
    static const QString closing = QStringLiteral("\"')]}\u00BB\u201D\u2019");
    static const QString marks = QStringLiteral(".?!\u2026");
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c.isSpace() || closing.contains(c))
            continue;
        return marks.contains(c);
    }
    return false;
}

QString Stamp(qint64 sample, int rate)
{
    // The fraction below a millisecond is dropped: sample 66150 at rate 44100 is 1500 ms, shown as
    // 00:00:01,500. The rate must not be 0.
    const qint64 ms = sample * 1000 / rate;
    return QStringLiteral("%1:%2:%3,%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}
} // namespace

QString SubtitleFileName(const QString &soundFile)
{
    const QFileInfo info(soundFile);
    const QString suffix = info.suffix();
    // The extra 1 takes the dot too: "a.b.wav" has the suffix "wav" and becomes "a.b.srt".
    const QString base = suffix.isEmpty() ? soundFile : soundFile.chopped(suffix.size() + 1);
    return base + QStringLiteral(".srt");
}

void SubtitleWriter::Start(int sampleRate)
{
    Clear();
    Rate = sampleRate;
}

void SubtitleWriter::Clear()
{
    Rate = 0;
    List.clear();
    Open = false;
    Current.clear();
    Starts.clear();
}

void SubtitleWriter::TextBegins(const QString &text, qint64 sample)
{
    Current = text;
    CurrentStart = sample;
    Starts.clear();
}

void SubtitleWriter::SentenceAt(int offset, qint64 sample)
{
    Starts.append({ std::clamp(offset, 0, int(Current.size())), sample });
}

void SubtitleWriter::TextEnds()
{
    if (Rate <= 0)
        return;
    QList<QPair<int, qint64>> starts = Starts;
    // Marks may arrive out of order. Of two at one offset the earlier gives an empty piece and is
    // skipped, so the later one's sample counts.
    std::stable_sort(
        starts.begin(), starts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Words before the first sentence mark belong to a sentence that began
    // with the text.
    if (starts.isEmpty() || !Current.left(starts.first().first).trimmed().isEmpty())
        starts.prepend({ 0, CurrentStart });
    for (qsizetype i = 0; i < starts.size(); ++i) {
        const int from = starts.at(i).first;
        const int to = i + 1 < starts.size() ? starts.at(i + 1).first : int(Current.size());
        const QString piece = Current.mid(from, to - from).simplified();
        if (piece.isEmpty())
            continue;
        // A piece that goes on with an open sentence keeps the cue's first start, and its own
        // sample is dropped. For a new cue, qMax keeps the starts from running backwards, so no
        // cue ends before it begins.
        if (Open && !List.isEmpty())
            List.last().Text += QLatin1Char(' ') + piece;
        else
            List.append({ qMax(starts.at(i).second, List.isEmpty() ? 0 : List.last().Start), piece });
        Open = !EndsSentence(piece);
    }
    Current.clear();
    Starts.clear();
}

QString SubtitleWriter::Text(qint64 endSample) const
{
    QString out;
    for (qsizetype i = 0; i < List.size(); ++i) {
        // A cue lasts until the next sentence begins: the pause after a
        // sentence still shows it.
        const qint64 end = i + 1 < List.size() ? List.at(i + 1).Start : qMax(endSample, List.at(i).Start);
        out += QString::number(i + 1) + QLatin1Char('\n') + Stamp(List.at(i).Start, Rate)
            + QStringLiteral(" --> ") + Stamp(end, Rate) + QLatin1Char('\n') + List.at(i).Text
            + QStringLiteral("\n\n");
    }
    return out;
}

bool SubtitleWriter::Save(const QString &fileName, qint64 endSample, core::Message *why)
{
    QSaveFile file(fileName);
    // commit is what puts the file in place, so a failed write leaves an existing file as it was.
    if (Rate > 0 && file.open(QIODevice::WriteOnly) && file.write(Text(endSample).toUtf8()) >= 0
        && file.commit())
        return true;
    *why = core::Message::Keyed("Msg_CannotWriteFile", { fileName, file.errorString() });
    return false;
}

} // namespace speech

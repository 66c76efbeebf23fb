/*
 * Keeps spoken text tied to its source and finds sentence bounds. Text, From and To run in
 * parallel, one entry per character, and the functions that build a SpokenText here keep them so.
 * Identity starts such a map, Then chains two of them, Mid cuts a piece out, and SourceRange leads
 * a spoken position back. SentenceAround works on plain text and needs only the two character
 * tests.
 */
#include "speech/SpokenText.h"

#include <algorithm>

namespace speech {

SpokenText SpokenText::Identity(const QString &text)
{
    SpokenText s;
    s.Text = text;
    s.From.reserve(text.size());
    s.To.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        s.From.append(i);
        s.To.append(i + 1);
    }
    return s;
}

QPair<int, int> SpokenText::SourceRange(int offset, int length) const
{
    const int n = int(From.size());
    const int first = std::clamp(offset, 0, n);
    // A length below 1 counts as one character, so a bare position still finds its word. A range
    // wholly before the text gives last = -1 and is refused below.
    const int last = std::clamp(offset + qMax(length, 1), 0, n) - 1;
    if (first >= n || last < first)
        return { -1, 0 };
    const int start = From.at(first);
    return { start, qMax(To.at(last), start) - start };
}

SpokenText SpokenText::Then(const SpokenText &next) const
{
    SpokenText s;
    s.Text = next.Text;
    s.From.reserve(next.Text.size());
    s.To.reserve(next.Text.size());
    const int n = int(From.size());
    for (qsizetype i = 0; i < next.Text.size(); ++i) {
        // Characters of `next` stand for [a, b) of this Text, which stand
        // for source characters from the first one's start to the last one's
        // end.
        const int a = std::clamp(next.From.value(i), 0, n), b = std::clamp(next.To.value(i), 0, n);
        // A character standing for nothing before this Text's end gets an empty range at the end
        // of the source, or at 0 when this Text is empty.
        if (a >= n) {
            const int end = n > 0 ? To.at(n - 1) : 0;
            s.From.append(end);
            s.To.append(end);
            continue;
        }
        const int from = From.at(a);
        s.From.append(from);
        // If characters 4 to 6 here all stand for source [4, 9), a next character made from [5, 7)
        // also gets [4, 9). An empty [a, b) stays empty.
        s.To.append(qMax(from, b > a ? To.at(b - 1) : from));
    }
    return s;
}

SpokenText SpokenText::Mid(int from, int length) const
{
    SpokenText s;
    s.Text = Text.mid(from, length);
    // Cut by the size of the piece actually obtained, since Text may end before `length`
    // characters.
    s.From = From.mid(from, s.Text.size());
    s.To = To.mid(from, s.Text.size());
    return s;
}

bool IsSentenceEnd(QChar c)
{
    return c == u'.' || c == u'?' || c == u'!' || c == QChar(0x2026);
}

bool IsClosing(QChar c)
{
    static const QString closing = QStringLiteral("\"')]}\u00BB\u201D\u2019");
    return closing.contains(c);
}

QPair<int, int> SentenceAround(const QString &text, int from, int to, int reach)
{
    const int n = int(text.size());
    from = std::clamp(from, 0, n);
    to = std::clamp(to, from, n);
    // Back: a sentence ends where a mark (and closing quotes) meets a blank.
    int start = from;
    const int backLimit = qMax(0, from - reach);
    while (start > backLimit) {
        const QChar c = text.at(start - 1);
        if (c.isSpace()) {
            // Looks back across the blanks, then the closing quotes, for a mark. In 'He left." She
            // stayed', coming from "stayed", the search stops with start at 10, the "S" of "She".
            int j = start - 1;
            while (j > backLimit && text.at(j - 1).isSpace())
                --j;
            int k = j;
            while (k > backLimit && IsClosing(text.at(k - 1)))
                --k;
            if (k > backLimit && IsSentenceEnd(text.at(k - 1)))
                break;
            // No mark before these blanks, so they lie inside the sentence and are skipped in one
            // go.
            start = j;
            continue;
        }
        --start;
    }
    while (start < from && text.at(start).isSpace())
        ++start;
    // On: the first mark at or after the word's end that a blank or the
    // text's end follows.
    int end = to;
    const int onLimit = qMin(n, to + reach);
    while (end < onLimit) {
        if (IsSentenceEnd(text.at(end))) {
            int k = end + 1;
            while (k < n && (IsSentenceEnd(text.at(k)) || IsClosing(text.at(k))))
                ++k;
            // The point in "3.14" is followed by a digit and does not end the sentence. Without a
            // fitting mark, end stops at onLimit.
            if (k >= n || text.at(k).isSpace()) {
                end = k;
                break;
            }
        }
        ++end;
    }
    return { start, end - start };
}

} // namespace speech

#include "speech/TextSteps.h"

#include "speech/SpokenText.h"

namespace speech {

namespace {

bool IsLineBreak(QChar c)
{
    return c == u'\r' || c == u'\n';
}

// The first character at or after `at` that is not blank; -1 at the end.
int Content(QStringView text, qsizetype at)
{
    while (at < text.size() && text.at(at).isSpace())
        ++at;
    return at < text.size() ? int(at) : -1;
}

} // namespace

QList<int> StepStarts(QStringView text, StepUnit unit, bool startsFresh)
{
    QList<int> starts;
    auto add = [&](int at) {
        if (at >= 0 && (starts.isEmpty() || starts.last() < at))
            starts.append(at);
    };
    if (startsFresh)
        add(Content(text, 0));
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (unit == StepUnit::Paragraph) {
            if (c == u'\n' || (c == u'\r' && (i + 1 >= n || text.at(i + 1) != u'\n')))
                add(Content(text, i + 1));
            continue;
        }
        if (!IsSentenceEnd(c))
            continue;
        // The mark, more marks and closing quotes, then a blank or a line
        // break: the next character that is not blank begins a sentence.
        qsizetype k = i + 1;
        while (k < n && (IsSentenceEnd(text.at(k)) || IsClosing(text.at(k))))
            ++k;
        if (k < n && (text.at(k).isSpace() || IsLineBreak(text.at(k))))
            add(Content(text, k));
        i = k - 1;
    }
    return starts;
}

int NextStart(const QList<int> &starts, int from)
{
    for (const int s : starts)
        if (s > from)
            return s;
    return -1;
}

int PreviousStart(const QList<int> &starts, int from, bool atOrBefore)
{
    int found = -1;
    for (const int s : starts) {
        if (s < from || (atOrBefore && s == from))
            found = s;
        else
            break;
    }
    return found;
}

int WordStart(QStringView text, int offset)
{
    qsizetype at = qBound(qsizetype(0), qsizetype(offset), text.size());
    if (at < text.size() && text.at(at).isSpace()) {
        const int next = Content(text, at);
        return next < 0 ? int(at) : next;
    }
    while (at > 0 && text.at(at - 1).isLetterOrNumber())
        --at;
    return int(at);
}

} // namespace speech

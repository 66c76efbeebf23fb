/*
 * Normalises language tags and carries marks through a change of the text as runs of
 * noncharacters. Placed sorts the starts and ends of the marks and writes each through Put, which
 * records its meaning in Ends. Once the text has been changed, Take strips the runs and rebuilds
 * the spans from where they stood. A run spells only an index into Ends, so a text must go back to
 * the same MarkEnds that numbered it.
 */
#include "core/TextMarks.h"

#include <algorithm>
#include <vector>

namespace core {

namespace {

// The two blocks of sixteen adjoin, which lets HasPlaceholder test a single range.
constexpr char16_t LeadDigit = 0xFDD0; // U+FDD0..U+FDDF
constexpr char16_t LastDigit = 0xFDE0; // U+FDE0..U+FDEF

bool IsAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

} // namespace

// Only the first part must be valid; later parts that are no region are passed over. In
// "zh_Hant_TW", "Hant" fits no branch and "TW" becomes the region.
QString TextMarks::NormalTag(QStringView tag)
{
    tag = tag.trimmed();
    QString primary, region;
    int index = 0;
    qsizetype from = 0;
    // The "<=" lets an empty tag through once, so that its empty first part is rejected below.
    while (from <= tag.size()) {
        qsizetype to = from;
        while (to < tag.size() && tag[to] != u'-' && tag[to] != u'_')
            ++to;
        const QStringView part = tag.sliced(from, to - from);
        if (index == 0) {
            if (part.size() < 2 || part.size() > 8 || !std::all_of(part.begin(), part.end(), IsAsciiLetter))
                return QString();
            primary = part.toString().toLower();
        } else if ((part.size() == 2 && std::all_of(part.begin(), part.end(), IsAsciiLetter))
            || (part.size() == 3 && std::all_of(part.begin(), part.end(), IsAsciiDigit))) {
            region = part.toString().toLower();
            break;
        } else if (part.size() == 1) {
            break; // an extension or a private use part: no region follows
        }
        ++index;
        from = to + 1;
    }
    return region.isEmpty() ? primary : primary + u'-' + region;
}

// The number is the end's index in Ends. Number 18 is 1 * 16 + 2, written as U+FDD1 U+FDE2.
void MarkEnds::Put(QString &text, bool note, bool start, const QString &tag)
{
    const int number = int(Ends.size());
    Ends.append({ note, start, start ? tag : QString() });
    int shift = 0;
    while ((number >> (shift + 4)) > 0)
        shift += 4;
    for (; shift > 0; shift -= 4)
        text += QChar(char16_t(LeadDigit + ((number >> shift) & 15)));
    text += QChar(char16_t(LastDigit + (number & 15)));
}

core::TextMarks MarkEnds::Take(QString &text) const
{
    const int count = int(Ends.size());
    QList<int> at(count, -1);
    QString out;
    out.reserve(text.size());
    int number = 0;
    for (const QChar c : std::as_const(text)) {
        const char16_t u = c.unicode();
        if (u >= LeadDigit && u < LeadDigit + 16) {
            // Capped at `count`, which is no valid index, so a long run of digits cannot overflow
            // and is ignored.
            number = qMin(count, number * 16 + (u - LeadDigit));
        } else if (u >= LastDigit && u < LastDigit + 16) {
            number = qMin(count, number * 16 + (u - LastDigit));
            // The first occurrence counts if the step duplicated a run.
            if (number < count && at[number] < 0)
                at[number] = int(out.size());
            number = 0;
        } else {
            // An ordinary character discards leading digits that lost their last one.
            number = 0;
            out += c;
        }
    }
    text = std::move(out);

    int first = 0;
    while (first < count && at[first] < 0)
        ++first;
    if (first == count)
        return {};
    int last = count - 1;
    while (at[last] < 0)
        --last;
    // Fills in lost ends: with offsets -1, 5, -1, 9, -1 and a text of length 20, the result is 0,
    // 5, 9, 9, 20.
    for (int i = 0; i < first; ++i)
        at[i] = 0;
    for (int i = last + 1; i < count; ++i)
        at[i] = int(text.size());
    for (int i = last, next = at[last]; i >= first; --i) {
        if (at[i] < 0)
            at[i] = next;
        next = at[i];
    }
    // If the step moved text around, offsets may run backwards; 5, 3 becomes 5, 5, so no span gets
    // a negative length.
    for (int i = 1; i < count; ++i)
        at[i] = qMax(at[i], at[i - 1]);

    core::TextMarks marks;
    int languageStart = -1, noteStart = -1;
    QString tag;
    auto closeLanguage = [&](int end) {
        if (languageStart >= 0 && end > languageStart && !tag.isEmpty())
            marks.Languages.append({ languageStart, end - languageStart, tag });
        languageStart = -1;
    };
    auto closeNote = [&](int end) {
        if (noteStart >= 0 && end > noteStart)
            marks.Notes.append({ noteStart, end - noteStart });
        noteStart = -1;
    };
    for (int i = 0; i < count; ++i) {
        const End &e = Ends[i];
        if (e.Note) {
            closeNote(at[i]);
            if (e.Start)
                noteStart = at[i];
        } else {
            // A start also closes the language still open, which keeps the spans from overlapping.
            closeLanguage(at[i]);
            if (e.Start) {
                languageStart = at[i];
                tag = e.Tag;
            }
        }
    }
    // Spans whose end was never recorded run to the end of the text.
    closeNote(int(text.size()));
    closeLanguage(int(text.size()));
    return marks;
}

bool MarkEnds::HasPlaceholder(QStringView text)
{
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return c.unicode() >= LeadDigit && c.unicode() < LastDigit + 16; });
}

QString MarkEnds::Placed(const QString &text, const core::TextMarks &marks, MarkEnds *ends)
{
    *ends = MarkEnds();
    struct Event {
        int At;
        // With "en" over [0, 5) and "ru" over [5, 8), the end at 5 must come before the start, or
        // Take would close "ru" at once.
        int Order; // at one offset: a note ends, a language ends, a language starts, a note starts
        bool Note, Start;
        const QString *Tag;
    };
    std::vector<Event> events;
    for (const auto &l : marks.Languages) {
        events.push_back({ l.Start, 2, false, true, &l.Tag });
        events.push_back({ l.Start + l.Length, 1, false, false, nullptr });
    }
    for (const auto &n : marks.Notes) {
        events.push_back({ n.Start, 3, true, true, nullptr });
        events.push_back({ n.Start + n.Length, 0, true, false, nullptr });
    }
    std::stable_sort(events.begin(), events.end(),
        [](const Event &a, const Event &b) { return a.At != b.At ? a.At < b.At : a.Order < b.Order; });
    QString out;
    out.reserve(text.size() + qsizetype(events.size()) * 2);
    qsizetype from = 0;
    for (const Event &e : events) {
        // Keeps the offset between the last cut and the text's end, so both slices stay in range.
        const qsizetype at = std::clamp<qsizetype>(e.At, from, text.size());
        out.append(QStringView(text).sliced(from, at - from));
        from = at;
        ends->Put(out, e.Note, e.Start, e.Tag ? *e.Tag : QString());
    }
    out.append(QStringView(text).sliced(from));
    return out;
}

} // namespace core

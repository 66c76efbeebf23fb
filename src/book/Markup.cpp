/*
 * Rewrites one line of markup by plain replacements around a single tag-cutting pass, and
 * recognises heading lines and the names of markup files. The byte and QString versions share
 * their templates and differ only in the tables of steps, so a change to one table needs the same
 * change in the other. Ask IsHeadingLine before StripMarkup, since stripping cuts the very tags it
 * looks for.
 */
#include "book/Markup.h"

#include "book/CodePages.h"

#include <type_traits>

namespace book {

namespace {

struct BytePair { QByteArrayView From, To; };
struct TextPair { QStringView From, To; };

// Rows run from top to bottom and match exact spelling, so a tag written another way falls to
// RemoveTags and leaves no line break.
const BytePair ByteStepsBeforeTags[] = {
    {"\t", "    "},
    {"<HR>", "\r\n"}, {"<hr>", "\r\n"}, {"<BR>", "\r\n"}, {"<br>", "\r\n"},
    {"</P>", ""}, {"</p>", ""},
    {"<P>", "\r\n    "}, {"<p>", "\r\n    "},
    {"<P ", "\r\n    <"}, {"<p ", "\r\n    <"},
    {"&nbsp;", " "}, {"&quot;", "\""},
};
const BytePair ByteStepsAfterTags[] = { {"&lt;", "<"}, {"&gt;", ">"} };

const TextPair TextStepsBeforeTags[] = {
    {u"\t", u"    "},
    {u"<HR>", u"\r\n"}, {u"<hr>", u"\r\n"}, {u"<BR>", u"\r\n"}, {u"<br>", u"\r\n"},
    {u"</P>", u""}, {u"</p>", u""},
    {u"<P>", u"\r\n    "}, {u"<p>", u"\r\n    "},
    {u"<P ", u"\r\n    <"}, {u"<p ", u"\r\n    <"},
    {u"&nbsp;", u" "}, {u"&quot;", u"\""},
};
const TextPair TextStepsAfterTags[] = { {u"&lt;", u"<"}, {u"&gt;", u">"} };

// Cuts tags as described in the header, in one pass: positions of the next
// '<' and '>' are searched forward only, so a line of many tags costs no
// more than its length.
template <class Str>
void RemoveTags(Str &line)
{
    using Ch = typename Str::value_type;
    qsizetype lt = line.indexOf(Ch('<'));
    if (lt < 0)
        return;
    const Ch *src = line.constData();
    const qsizetype n = line.size();
    Str out;
    out.reserve(n);
    qsizetype pos = 0;
    qsizetype gt = line.indexOf(Ch('>'));
    while (lt >= 0) {
        // The '>' used last now lies behind pos, so the next one is looked up; one still ahead is
        // kept, which saves searching again.
        if (gt >= 0 && gt < pos)
            gt = line.indexOf(Ch('>'), pos);
        if (gt < 0) {
            out.append(src + pos, lt - pos);
            pos = n;
            break;
        }
        // In "a>b<i>c" the '>' at 1 comes before the '<' at 3, so "a" is passed over and pos
        // becomes 2; the next round adds "b" and skips the tag, giving "bc". Text gathered earlier
        // goes too, as it also stands before this '>'.
        if (gt < lt) {
            out.truncate(0);    // the cut runs from the start of the line
            pos = gt + 1;
        } else {
            out.append(src + pos, lt - pos);
            pos = gt + 1;
            lt = line.indexOf(Ch('<'), pos);
        }
    }
    out.append(src + pos, n - pos);
    line = std::move(out);
}

template <class Str, class Pair, size_t N1, size_t N2>
Str StripMarkupImpl(Str &line, const Pair (&before)[N1], const Pair (&after)[N2])
{
    for (const Pair &step : before)
        ReplaceAllInPlace(line, step.From, step.To);
    RemoveTags(line);
    for (const Pair &step : after)
        ReplaceAllInPlace(line, step.From, step.To);
    return line;
}

inline char16_t UpperAscii(char16_t c) { return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c; }

template <class View>
bool IsHeadingImpl(View line)
{
    const qsizetype n = line.size();
    // Each '<' is tried in turn, and the bounds tests keep the look-ahead inside the line. A
    // closing tag does not match, since '/' follows its '<'.
    for (qsizetype i = line.indexOf('<'); i >= 0; i = line.indexOf('<', i + 1)) {
        auto up = [&](qsizetype k) -> char16_t {
            if constexpr (std::is_same_v<View, QStringView>)
                return UpperAscii(line[k].unicode());
            else
                return UpperAscii(char16_t(static_cast<unsigned char>(line[k])));
        };
        if (i + 2 < n && up(i + 1) == 'H' && up(i + 2) >= '1' && up(i + 2) <= '5')
            return true;
        if (i + 5 < n && up(i + 1) == 'T' && up(i + 2) == 'I' && up(i + 3) == 'T' && up(i + 4) == 'L'
            && up(i + 5) == 'E')
            return true;
    }
    return false;
}

} // namespace

QByteArray StripMarkup(QByteArray &line)
{
    return StripMarkupImpl(line, ByteStepsBeforeTags, ByteStepsAfterTags);
}

QString StripMarkup(QString &line)
{
    return StripMarkupImpl(line, TextStepsBeforeTags, TextStepsAfterTags);
}

bool IsHeadingLine(QByteArrayView line)
{
    return IsHeadingImpl(line);
}

bool IsHeadingLine(QStringView line)
{
    return IsHeadingImpl(line);
}

bool HasMarkup(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // In "/a/.html" the slash is at 2 and the dot at 3, so there is no extension; a dot in a
    // folder name lies before the slash and fails as well.
    if (dot <= slash + 1) // no extension, or a hidden file's leading dot
        return false;
    const QString ext = fileName.mid(dot + 1).toLower();
    return ext == QLatin1String("htm") || ext == QLatin1String("html") || ext == QLatin1String("xhtml")
        || ext == QLatin1String("shtml") || ext == QLatin1String("fb2") || ext == QLatin1String("xml");
}

} // namespace book

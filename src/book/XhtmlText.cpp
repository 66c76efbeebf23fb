/*
 * Turns a stream of XHTML bytes into finished text lines that carry only heading, language and
 * note-reference marks. Feed settles the encoding and hands UTF-8 to a state machine, which sends
 * text runs to the current line and whole tags to Tag. Tag and CloseElement keep a stack of open
 * elements, and the depth counters and wanted marks follow from it. Lines leave through Emit,
 * either to the line callback at once or into a store of notes. Finish has to be called after the
 * last block, because it closes what is still open and delivers the held notes.
 */
#include "book/XhtmlText.h"

#include "core/TextMarks.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cctype>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace book {

namespace {

// Bounds Pending. A longer tag loses the bytes beyond the limit, while a longer CDATA section is
// written out in pieces and loses nothing.
constexpr qsizetype MaxMarkupBytes = 64 * 1024;
constexpr qsizetype MaxEntityName = 32;
// 16 MiB of held notes. A note line that would pass this goes out in its place in the text instead
// of waiting for the end.
constexpr qint64 MaxHeldNoteBytes = qint64(16) << 20;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Changes only ASCII letters, so the bytes of multi-byte UTF-8 characters pass unaltered.
QByteArray Lower(QByteArrayView v)
{
    QByteArray out = v.toByteArray();
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return out;
}

bool OneOf(const QByteArray &name, std::initializer_list<const char *> names)
{
    return std::any_of(names.begin(), names.end(), [&](const char *n) { return name == n; });
}

// Bits, because one name can be several things: hr is both Block and Void.
enum NameFlag { Block = 1, Void = 2, Skipped = 4 };

// What each known element name is, looked up once per tag.
int NameFlags(const QByteArray &n)
{
    // Built on the first call and shared afterwards. The cells td and th are left out on purpose
    // of the line rule: Tag joins them with tabs instead of ending the line.
    static const QHash<QByteArray, int> flags = [] {
        QHash<QByteArray, int> h;
        for (const char *b : {"p", "div", "li", "tr", "ul", "ol", "dl", "dt", "dd", "table", "thead", "tbody", "tfoot",
                              "caption", "blockquote", "section", "article", "aside", "header", "footer", "nav", "pre",
                              "figure", "figcaption", "address", "center", "main", "body", "html", "details", "summary",
                              "h1", "h2", "h3", "h4", "h5", "h6", "hgroup", "legend", "fieldset", "form"})
            h[b] |= Block;
        for (const char *v : {"br", "img", "hr", "meta", "link", "input", "col", "area", "base", "wbr", "source",
                              "embed", "param", "track", "keygen", "basefont", "frame", "isindex", "image"})
            h[v] |= Void;
        h["hr"] |= Block;
        for (const char *k : {"head", "script", "style", "template", "svg", "title"})
            h[k] |= Skipped;
        return h;
    }();
    return flags.value(n, 0);
}

// The attributes the text needs, taken from the inside of a start tag.
struct Attributes {
    QByteArray Id, Style, EpubType, Role, Alt, Href, Language;
    // HasLanguage tells a missing language attribute from an empty one, which clears the language
    // inherited from the parent.
    bool Hidden = false, HasAlt = false, HasLanguage = false;
};

// Resolves entities in an attribute value. In "a&amp;b" the ampersand is at 1 and the semicolon at
// 5, so "amp" is looked up and the result is "a&b". What cannot be resolved, or has a name over
// MaxEntityName, stays as it was written.
QByteArray DecodeText(QByteArrayView raw)
{
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] == '&') {
            const qsizetype semi = raw.indexOf(';', i + 1);
            if (semi > i + 1 && semi - i - 1 <= MaxEntityName) {
                const QByteArray decoded = XhtmlText::DecodeEntity(raw.sliced(i + 1, semi - i - 1));
                if (!decoded.isEmpty()) {
                    out += decoded;
                    i = semi;
                    continue;
                }
            }
        }
        out += raw[i];
    }
    return out;
}

// Walks the tag's inside once and takes quoted, unquoted and missing values. A quote that is never
// closed takes the rest as its value. When an attribute that holds text is repeated, the last one
// wins.
Attributes ParseAttributes(QByteArrayView s)
{
    Attributes a;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        while (i < n && (IsSpace(s[i]) || s[i] == '/'))
            ++i;
        const qsizetype nameStart = i;
        while (i < n && !IsSpace(s[i]) && s[i] != '=' && s[i] != '/')
            ++i;
        const QByteArray name = Lower(s.sliced(nameStart, i - nameStart));
        while (i < n && IsSpace(s[i]))
            ++i;
        QByteArrayView value;
        if (i < n && s[i] == '=') {
            ++i;
            while (i < n && IsSpace(s[i]))
                ++i;
            if (i < n && (s[i] == '"' || s[i] == '\'')) {
                const char q = s[i++];
                const qsizetype start = i;
                while (i < n && s[i] != q)
                    ++i;
                // Only a view into the tag; the fields below make their own copies, as the tag's
                // buffer is used again for the next markup.
                value = s.sliced(start, i - start);
                if (i < n)
                    ++i;
            } else {
                const qsizetype start = i;
                while (i < n && !IsSpace(s[i]))
                    ++i;
                value = s.sliced(start, i - start);
            }
        }
        if (name.isEmpty()) {
            ++i;
            continue;
        }
        if (name == "id")
            a.Id = DecodeText(value);
        else if (name == "style")
            a.Style = Lower(value);
        else if (name == "epub:type" || name.endsWith(":type"))
            a.EpubType = Lower(value);
        else if (name == "role")
            a.Role = Lower(value);
        else if (name == "alt") {
            a.Alt = DecodeText(value);
            a.HasAlt = true;
        } else if (name == "href") {
            // Kept undecoded, since Tag only asks whether it contains '#'.
            a.Href = value.toByteArray();
        } else if (name == "xml:lang" || name == "lang") {
            // An empty value undoes the language around; one that names no
            // language is passed over.
            const QString tag = QString::fromLatin1(value).trimmed();
            const QString normal = core::TextMarks::NormalTag(tag);
            if (tag.isEmpty() || !normal.isEmpty()) {
                a.HasLanguage = true;
                a.Language = normal.toLatin1();
            }
        } else if (name == "hidden")
            a.Hidden = true;
        else if (name == "aria-hidden")
            a.Hidden = a.Hidden || Lower(value) == "true";
    }
    return a;
}

// Compares whole words, so "footnotes" does not match "footnote". The callers pass lists already
// lowered, and the tokens have to be lower case too. Folding the white space first keeps the split
// from giving empty words.
bool HasToken(const QByteArray &list, std::initializer_list<const char *> tokens)
{
    if (list.isEmpty())
        return false;
    for (const QByteArray &t : list.simplified().split(' '))
        if (OneOf(t, tokens))
            return true;
    return false;
}

// The text of a link that marks it as a note reference: "12", "[12]",
// "(3)", "*".
bool LooksLikeNoteRef(QByteArrayView text)
{
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c == '*'; }))
        return true;
    // At least three characters, so that something is left inside the brackets: "[12]" becomes
    // "12", while "[]" stays and fails the digit test.
    if (text.size() >= 3
        && ((text.front() == '[' && text.back() == ']') || (text.front() == '(' && text.back() == ')')))
        text = text.sliced(1, text.size() - 2);
    // Six digits at most; "(1234567)" leaves seven and is no reference.
    return !text.isEmpty() && text.size() <= 6
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Writes a code point (no surrogate, at most U+10FFFF) as UTF-8; answers the length.
int Utf8Encode(char32_t cp, char *out)
{
    if (cp < 0x80) {
        out[0] = char(cp);
        return 1;
    }
    // Two bytes up to U+07FF. For U+00E9 the upper bits give C0 | 03 = C3 and the lower six give
    // 80 | 29 = A9.
    if (cp < 0x800) {
        out[0] = char(0xC0 | (cp >> 6));
        out[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = char(0xE0 | (cp >> 12));
        out[1] = char(0x80 | ((cp >> 6) & 0x3F));
        out[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (cp >> 18));
    out[1] = char(0x80 | ((cp >> 12) & 0x3F));
    out[2] = char(0x80 | ((cp >> 6) & 0x3F));
    out[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// What a byte of text between tags is to the scanner, looked up in one step.
enum ByteKind : unsigned char { Plain, Space, Control, Greater, Stop };

// Bytes from 0x80 up are Plain, so UTF-8 sequences are copied without being decoded. Space has to
// list the same bytes as IsSpace, because TextRun and TextChar both write into one line and must
// collapse alike.
struct ByteKinds {
    ByteKind Kind[256];
    constexpr ByteKinds() : Kind()
    {
        for (int u = 0; u < 256; ++u)
            Kind[u] = u == ' ' || u == '\t' || u == '\n' || u == '\r' || u == '\f' ? Space
                : u < 0x20 || u == 0x7F                                        ? Control
                : u == '>'                                                     ? Greater
                : u == '<' || u == '&'                                         ? Stop
                                                                               : Plain;
    }
};
constexpr ByteKinds Kinds;

// Names are case sensitive, as "dagger" and "Dagger" are different characters. A name that is not
// here makes DecodeEntity give an empty result, and its callers then keep the source text.
const QHash<QByteArray, char32_t> &NamedEntities()
{
    static const QHash<QByteArray, char32_t> table = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''},
        {"nbsp", 0xA0}, {"shy", 0xAD}, {"ensp", 0x2002}, {"emsp", 0x2003}, {"thinsp", 0x2009},
        {"zwnj", 0x200C}, {"zwj", 0x200D}, {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026},
        {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"sbquo", 0x201A}, {"ldquo", 0x201C}, {"rdquo", 0x201D},
        {"bdquo", 0x201E}, {"laquo", 0xAB}, {"raquo", 0xBB}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A},
        {"bull", 0x2022}, {"middot", 0xB7}, {"copy", 0xA9}, {"reg", 0xAE}, {"trade", 0x2122},
        {"deg", 0xB0}, {"plusmn", 0xB1}, {"times", 0xD7}, {"divide", 0xF7}, {"minus", 0x2212},
        {"sect", 0xA7}, {"para", 0xB6}, {"dagger", 0x2020}, {"Dagger", 0x2021}, {"prime", 0x2032},
        {"Prime", 0x2033}, {"euro", 0x20AC}, {"pound", 0xA3}, {"yen", 0xA5}, {"cent", 0xA2},
        {"iexcl", 0xA1}, {"iquest", 0xBF}, {"frac12", 0xBD}, {"frac14", 0xBC}, {"frac34", 0xBE},
        {"sup1", 0xB9}, {"sup2", 0xB2}, {"sup3", 0xB3}, {"acute", 0xB4}, {"uml", 0xA8},
        {"agrave", 0xE0}, {"aacute", 0xE1}, {"acirc", 0xE2}, {"atilde", 0xE3}, {"auml", 0xE4},
        {"aring", 0xE5}, {"aelig", 0xE6}, {"ccedil", 0xE7}, {"egrave", 0xE8}, {"eacute", 0xE9},
        {"ecirc", 0xEA}, {"euml", 0xEB}, {"igrave", 0xEC}, {"iacute", 0xED}, {"icirc", 0xEE},
        {"iuml", 0xEF}, {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocirc", 0xF4},
        {"otilde", 0xF5}, {"ouml", 0xF6}, {"oslash", 0xF8}, {"ugrave", 0xF9}, {"uacute", 0xFA},
        {"ucirc", 0xFB}, {"uuml", 0xFC}, {"yacute", 0xFD}, {"yuml", 0xFF}, {"szlig", 0xDF},
        {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Atilde", 0xC3}, {"Auml", 0xC4},
        {"Aring", 0xC5}, {"AElig", 0xC6}, {"Ccedil", 0xC7}, {"Egrave", 0xC8}, {"Eacute", 0xC9},
        {"Ecirc", 0xCA}, {"Euml", 0xCB}, {"Igrave", 0xCC}, {"Iacute", 0xCD}, {"Icirc", 0xCE},
        {"Iuml", 0xCF}, {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3}, {"Ocirc", 0xD4},
        {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"Oslash", 0xD8}, {"Ugrave", 0xD9}, {"Uacute", 0xDA},
        {"Ucirc", 0xDB}, {"Uuml", 0xDC}, {"Yacute", 0xDD}, {"oelig", 0x153}, {"OElig", 0x152},
        {"scaron", 0x161}, {"Scaron", 0x160}, {"fnof", 0x192}, {"circ", 0x2C6}, {"tilde", 0x2DC},
        {"alpha", 0x3B1}, {"beta", 0x3B2}, {"gamma", 0x3B3}, {"delta", 0x3B4}, {"pi", 0x3C0},
        {"larr", 0x2190}, {"rarr", 0x2192}, {"uarr", 0x2191}, {"darr", 0x2193}, {"harr", 0x2194},
        {"le", 0x2264}, {"ge", 0x2265}, {"ne", 0x2260}, {"infin", 0x221E}, {"asymp", 0x2248},
    };
    return table;
}

} // namespace

// Takes the name without '&' and ';'. "#x41" is read as hexadecimal 41 and "#65" as decimal 65,
// and both give "A". An empty result means that it was not understood.
QByteArray XhtmlText::DecodeEntity(QByteArrayView name)
{
    char32_t cp = 0;
    if (name.size() >= 2 && name[0] == '#') {
        bool ok = false;
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const QByteArrayView digits = name.sliced(hex ? 2 : 1);
        // Eight digits always fit the 64-bit number, even in hexadecimal, so the parse cannot
        // overflow.
        if (digits.isEmpty() || digits.size() > 8)
            return {};
        const qulonglong v = digits.toULongLong(&ok, hex ? 16 : 10);
        if (!ok)
            return {};
        // Zero, surrogates and values above U+10FFFF become the replacement character. Utf8Encode
        // relies on this, as it checks nothing itself.
        cp = v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(v);
    } else {
        // A key over the caller's bytes: no copy for the lookup.
        const auto it = NamedEntities().constFind(QByteArray::fromRawData(name.data(), name.size()));
        if (it == NamedEntities().constEnd())
            return {};
        cp = it.value();
    }
    char utf8[4];
    // The length argument is evaluated before the constructor runs, so utf8 is filled by the time
    // its bytes are copied.
    return QByteArray(utf8, Utf8Encode(cp, utf8));
}

XhtmlText::XhtmlText(LineOut lineOut, AnchorOut anchorOut)
    : OnLine(std::move(lineOut)), OnAnchor(std::move(anchorOut))
{
}

// The tag is normalized as element languages are, so that the two can be compared. Text in the
// book's own language gets no language mark.
void XhtmlText::SetBookLanguage(const QString &tag)
{
    BookLanguage = core::TextMarks::NormalTag(tag).toLatin1();
    MarksChanged();
}

// Works out which marks the next visible character needs. The line itself is not touched here;
// PutMarks does that when such a character comes, so an element without text leaves no empty
// marks. It has to run after a change of the stack that text may follow.
void XhtmlText::MarksChanged()
{
    if (Stack.empty()) {
        WantLanguage.clear();
        WantNoteRef = false;
        return;
    }
    // The top element is enough, because Tag copies language and note reference from the parent
    // into each new element.
    const Element &top = Stack.back();
    WantLanguage = core::TextMarks::SameLanguage(top.Language, BookLanguage) ? QByteArray() : top.Language;
    WantNoteRef = top.NoteRef;
}

// Brings the line's open marks to the wanted ones. The note mark always stands inside the language
// mark, so it is closed first and opened last. A held blank is written between closing and
// opening, so it ends up outside the new marks.
void XhtmlText::PutMarks(Line &line)
{
    if (MarksMatch(line))
        return;
    // A change of language also closes a note mark that is still wanted, since the language mark
    // around it cannot end before it. The last step opens it again inside the new language.
    if (line.NoteRef && (!WantNoteRef || line.Language != WantLanguage)) {
        line.Text += "</a>";
        line.NoteRef = false;
    }
    const bool language = line.Language != WantLanguage;
    if (language && !line.Language.isEmpty())
        line.Text += "</span>";
    if (line.Space) {
        line.Text += ' ';
        line.Space = false;
    }
    if (language && !WantLanguage.isEmpty())
        line.Text.append("<span xml:lang=\"").append(WantLanguage).append("\">");
    line.Language = WantLanguage;
    if (WantNoteRef && !line.NoteRef) {
        line.Text += "<a type=\"note\">";
        line.NoteRef = true;
    }
}

// Blocks may be cut anywhere, even inside a tag, an entity or a character, because the state
// between calls is kept in members.
void XhtmlText::Feed(QByteArrayView block)
{
    if (!Started) {
        // The byte order mark is looked at once three bytes are in.
        Head.append(block);
        if (Head.size() < 3)
            return;
        StartDocument();
        return;
    }
    if (Utf16) {
        // The decoder remembers an incomplete UTF-16 unit at the end of a block and joins it with
        // the next one.
        const QString text = Decoder(block);
        FeedUtf8(text.toUtf8());
    } else {
        FeedUtf8(block);
    }
}

// Drops the byte order mark and chooses the encoding by it; without a mark the bytes are taken as
// UTF-8.
void XhtmlText::StartDocument()
{
    // Set before Feed is called again below; otherwise the bytes would go back into Head.
    Started = true;
    // The local array owns the bytes that the view refers to until Feed returns.
    QByteArray head = std::move(Head);
    Head.clear();
    QByteArrayView block(head);
    if (block.startsWith("\xEF\xBB\xBF")) {
        block = block.sliced(3);
    } else if (block.startsWith("\xFF\xFE") || block.startsWith("\xFE\xFF")) {
        Utf16 = true;
        Decoder = QStringDecoder(block[0] == '\xFF' ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        block = block.sliced(2);
    }
    Feed(block);
}

void XhtmlText::FeedUtf8(QByteArrayView block)
{
    for (qsizetype i = 0; i < block.size(); ++i) {
        const char c = block[i];
        switch (Mode) {
        case State::Text:
            if (c == '<') {
                Mode = State::Markup;
                Pending.clear();
                Quote = 0;
            } else if (c == '&') {
                Mode = State::Entity;
                Pending.clear();
            } else {
                // TextRun gives the index of the first byte it did not take, and the loop's own
                // step would jump over that byte. The byte at i is neither '<' nor '&', so at
                // least one is taken and the loop moves on.
                i = TextRun(block, i) - 1;
            }
            break;
        case State::Markup:
            // Inside a tag whose kind is known, everything up to the next
            // quote or end of tag goes in at once.
            if (!Pending.isEmpty() && (Pending[0] != '!' || Pending.size() >= 8)) {
                // Eight is the length of "![CDATA[". Markup beginning with '!' goes byte by byte
                // until then, since it may still turn into a comment or a CDATA section, which the
                // tests below must catch at the exact byte.
                const bool quotes = Pending[0] != '!' && Pending[0] != '?';
                const char *const data = block.data();
                qsizetype end = i;
                if (Quote) {
                    while (end < block.size() && data[end] != Quote)
                        ++end;
                } else {
                    while (end < block.size() && data[end] != '>' && !(quotes && (data[end] == '"' || data[end] == '\'')))
                        ++end;
                }
                // Beyond the limit bytes are dropped but the scan goes on, so an overlong tag
                // still ends at its own '>'.
                const qsizetype room = MaxMarkupBytes - Pending.size();
                if (room > 0)
                    Pending.append(data + i, qMin(room, end - i));
                if (end == block.size()) {
                    i = end;
                    break;
                }
                i = end;
            }
            // The byte at i is now one that may end something. A '>' inside quotes is part of the
            // value and does not end the tag.
            if (const char d = block[i]; Quote) {
                if (d == Quote)
                    Quote = 0;
            } else if (d == '"' || d == '\'') {
                // Quotes count only inside a start tag's attributes.
                if (!Pending.isEmpty() && Pending[0] != '!' && Pending[0] != '?')
                    Quote = d;
            } else if (d == '>') {
                Mode = State::Text;
                // Tag reads Pending through a view, so nothing called from there may change
                // Pending.
                Tag(Pending);
                break;
            }
            if (Pending.size() < MaxMarkupBytes)
                Pending += block[i];
            if (Pending.size() == 3 && Pending == "!--") {
                Mode = State::Comment;
                Pending.clear();
            } else if (Pending.size() == 8 && Pending == "![CDATA[") {
                Mode = State::CData;
                Pending.clear();
            }
            break;
        case State::Comment:
            // Comment text is thrown away. Only the last few bytes are kept, enough to recognize
            // "-->" even when it is split between blocks.
            Pending += c;
            if (Pending.endsWith("-->"))
                Mode = State::Text;
            if (Pending.size() > 4)
                Pending.remove(0, Pending.size() - 3);
            break;
        case State::CData:
            Pending += c;
            if (Pending.endsWith("]]>")) {
                Pending.chop(3);
                Mode = State::Text;
            }
            if (Mode == State::Text || Pending.size() > MaxMarkupBytes) {
                // While the section goes on, the last two bytes stay behind, as they may be the
                // start of "]]>".
                const qsizetype keep = Mode == State::Text ? 0 : 2;
                if (!Skipping())
                    for (qsizetype k = 0; k < Pending.size() - keep; ++k)
                        TextChar(Pending[k]);
                Pending.remove(0, Pending.size() - keep);
            }
            break;
        case State::Entity:
            if (c == ';') {
                Mode = State::Text;
                const QByteArray decoded = DecodeEntity(Pending);
                // A decoded '<' or '>' passes through TextChar and is escaped again, so it cannot
                // be taken for a mark. An unknown name is put back with its '&' and ';'.
                AppendText(decoded.isEmpty() ? '&' + Pending + ';' : decoded);
            } else if ((std::isalnum(static_cast<unsigned char>(c)) || c == '#') && Pending.size() < MaxEntityName) {
                Pending += c;
            } else {
                Mode = State::Text;
                AppendText('&' + Pending);
                // In "AT&T rules" the blank ends the name "T": "&T" is written and the blank is
                // then read as text. At the first byte of a block i becomes -1 for a moment, which
                // the signed index allows.
                --i; // the character is read again as text
            }
            break;
        }
    }
}

void XhtmlText::AppendText(QByteArrayView text)
{
    if (Skipping())
        return;
    for (char c : text)
        TextChar(c);
}

// Takes text up to the next '<' or '&' or the end of the block and returns where it stopped. It
// must give the same line as TextChar would, byte for byte.
qsizetype XhtmlText::TextRun(QByteArrayView block, qsizetype from)
{
    const auto *const data = reinterpret_cast<const unsigned char *>(block.data());
    const qsizetype n = block.size();
    qsizetype i = from;
    if (Skipping()) {
        while (i < n && Kinds.Kind[data[i]] != Stop)
            ++i;
        return i;
    }
    // Blanks and line breaks count in preformatted text, so each byte goes through TextChar.
    if (PreDepth > 0) {
        for (; i < n && Kinds.Kind[data[i]] != Stop; ++i)
            TextChar(char(data[i]));
        return i;
    }
    // The marks change at the first visible character, which goes the slow
    // way; the rest of the run the fast one.
    while (!MarksMatch(Current()) && i < n && Kinds.Kind[data[i]] != Stop)
        TextChar(char(data[i++]));
    if (i == n || Kinds.Kind[data[i]] == Stop)
        return i;
    // One pass straight into the line: white space collapsed, control bytes
    // dropped, ">" written as "&gt;". Taken in slices, so that the room made
    // ahead (at most four bytes out for one in, and a held blank) stays small.
    Line &line = Current();
    // Worked on as a local copy and written back after the loop. Between the two, line.Space is
    // out of date, so nothing that reads it may be called in the loop.
    bool space = line.Space;
    while (i < n) {
        const qsizetype sliceEnd = qMin(n, i + 4096);
        const qsizetype used = line.Text.size();
        line.Text.resize(used + 4 * (sliceEnd - i) + 1);
        // Taken anew for each slice, since the resize may have moved the buffer. It points to the
        // start of the line, not of the slice.
        char *const begin = line.Text.data();
        char *out = begin + used;
        bool stop = false;
        for (; i < sliceEnd; ++i) {
            const unsigned char u = data[i];
            if (Kinds.Kind[u] == Plain) {
                // Words with single blanks between them go out as they are,
                // found without a branch per byte.
                qsizetype j = i + 1;
#if defined(__SSE2__)
                // Sixteen bytes at a time while they are such text.
                while (j + 16 < sliceEnd) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + j));
                    // The unsigned maximum with 0x20 equals 0x20 just for bytes up to 0x20. A
                    // signed comparison would also catch the bytes from 0x80 up, which belong to
                    // the text.
                    const __m128i low = _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x20)), _mm_set1_epi8(0x20));
                    const __m128i marks = _mm_or_si128(
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('<')), _mm_cmpeq_epi8(v, _mm_set1_epi8('>'))),
                        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('&')), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F))));
                    const unsigned blanks = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
                    const unsigned other = unsigned(_mm_movemask_epi8(_mm_or_si128(low, marks))) & ~blanks;
                    // Stops at a byte needing treatment, at two blanks side by side, or at a blank
                    // in the last place that no plain byte follows. With blanks at places 1 and 2
                    // the mask is 0110, shifted 0011, and the common bit shows the pair. The
                    // loop's bound makes the look at byte j + 16 valid.
                    if (other || (blanks & (blanks >> 1))
                        || ((blanks & 0x8000) && Kinds.Kind[data[j + 16]] != Plain))
                        break;
                    j += 16;
                }
#endif
                while (j + 1 < sliceEnd) {
                    const unsigned char c = data[j];
                    // A blank is copied only when a plain byte follows it, so the last byte of a
                    // slice is left to the outer loop. The single | and & avoid a branch for each
                    // test.
                    if (!((Kinds.Kind[c] == Plain) | ((c == ' ') & (Kinds.Kind[data[j + 1]] == Plain))))
                        break;
                    ++j;
                }
                if (space) {
                    *out++ = ' ';
                    space = false;
                }
                memcpy(out, data + i, size_t(j - i));
                out += j - i;
                // One back, because the loop's step adds it again.
                i = j - 1;
                continue;
            }
            switch (Kinds.Kind[u]) {
            case Plain:
                continue;
            case Space:
                // A blank is only remembered, so several give one and those at the end of the line
                // are not written here. At the very start of the line out equals begin and the
                // blank is dropped.
                space = space || out != begin;
                continue;
            case Control:
                continue;
            case Greater:
                if (space) {
                    *out++ = ' ';
                    space = false;
                }
                memcpy(out, "&gt;", 4);
                out += 4;
                continue;
            case Stop:
                stop = true;
                break;
            }
            // Reached only from Stop: the break inside the switch left just the switch, and this
            // one leaves the slice with i still on the '<' or '&'.
            break;
        }
        // Cuts off the room made ahead that was not used.
        line.Text.resize(out - begin);
        if (stop)
            break;
    }
    line.Space = space;
    return i;
}

// The slow way for one byte, used for entities, CDATA, preformatted text and the start of a run
// whose marks change. White space returns before PutMarks, so blanks alone never open a mark.
void XhtmlText::TextChar(char c)
{
    Line &line = Current();
    const auto u = static_cast<unsigned char>(c);
    if (IsSpace(c)) {
        if (PreDepth > 0) {
            if (c == '\n')
                EndLine();
            else if (c != '\r')
                line.Text += ' ';
        } else if (!line.Text.isEmpty()) {
            line.Space = true;
        }
        return;
    }
    if (u < 0x20 || u == 0x7F)
        return;
    PutMarks(line);
    // The blank is still held here when the marks already matched and PutMarks had nothing to do.
    if (line.Space) {
        line.Text += ' ';
        line.Space = false;
    }
    if (c == '<')
        line.Text += "&lt;";
    else if (c == '>')
        line.Text += "&gt;";
    else
        line.Text += c;
}

// Writes one finished line: trailing blanks are cut, an empty line is dropped, and marks still
// open are closed from the inside out. A heading is wrapped in its level, other text gets four
// blanks before it.
void XhtmlText::Emit(const Line &line, bool note)
{
    qsizetype length = line.Text.size();
    while (length > 0 && line.Text.at(length - 1) == ' ')
        --length;
    if (length == 0)
        return;
    const QByteArrayView text(line.Text.constData(), length);
    // One buffer for every line that goes out at once; held notes get their own.
    QByteArray &out = Out;
    // The same buffer is filled again for the next line, so a receiver that keeps the bytes has to
    // copy them.
    out.resize(0);
    if (line.Heading > 0)
        out.append("<h").append(QByteArray::number(line.Heading)).append('>');
    else
        out.append("    ");
    out.append(text);
    if (line.NoteRef)
        out.append("</a>");
    if (!line.Language.isEmpty())
        out.append("</span>");
    if (line.Heading > 0)
        out.append("</h").append(QByteArray::number(line.Heading)).append('>');
    if (note && NoteBytes + out.size() <= MaxHeldNoteBytes) {
        NoteBytes += out.size();
        Notes.append(QByteArray(out.constData(), out.size()));
    } else {
        OnLine(out);
    }
}

// The marks are cleared because Emit has closed them; the next visible character opens them again
// if they are still wanted. Heading stays, so a br inside an h2 gives two h2 lines. Serial moves
// on even for an empty line, which tells a link that its remembered position is no longer good.
void XhtmlText::EndLine()
{
    Line &line = Current();
    Emit(line, NoteDepth > 0);
    line.Text.resize(0); // keeps its room for the next line
    line.Space = false;
    line.Language.clear();
    line.NoteRef = false;
    ++line.Serial;
}

// Gets the inside of a tag without its angle brackets. Whatever it raises for a start tag, a depth
// or a heading level, ElementEnds has to take back, so both must be changed together.
void XhtmlText::Tag(QByteArrayView markup)
{
    if (markup.isEmpty() || markup[0] == '!' || markup[0] == '?')
        return;
    const bool closing = markup[0] == '/';
    if (closing)
        markup = markup.sliced(1);
    qsizetype end = 0;
    while (end < markup.size() && !IsSpace(markup[end]) && markup[end] != '/')
        ++end;
    QByteArray name = Lower(markup.first(end));
    const qsizetype colon = name.lastIndexOf(':');
    // The namespace prefix is dropped: "svg:image" is handled as "image".
    if (colon >= 0)
        name = name.mid(colon + 1);
    if (name.isEmpty())
        return;
    if (closing) {
        CloseElement(name);
        return;
    }
    QByteArrayView rest = markup.sliced(end);
    const bool selfClosing = rest.endsWith('/') || (rest.isEmpty() && markup.endsWith('/'));

    Element e;
    e.Name = name;
    if (!Stack.empty()) {
        e.Language = Stack.back().Language;
        e.NoteRef = Stack.back().NoteRef;
    }
    const int flags = NameFlags(name);
    const bool isVoid = flags & Void;
    if (Skipping()) {
        // Inside skipped content elements are stacked only so that end tags find their partners.
        // Their Skip stays false, so SkipDepth is lowered once, by the element that raised it.
        if (!isVoid && !selfClosing)
            Stack.push_back(std::move(e));
        return;
    }
    const Attributes a = ParseAttributes(rest);
    if (a.HasLanguage)
        e.Language = a.Language;
    // Blanks are taken out of the style, so "display: none" is found as well. Page break marks and
    // links back from a note count as hidden.
    const bool hidden = a.Hidden || (!a.Style.isEmpty() && QByteArray(a.Style).replace(' ', "").contains("display:none")) || HasToken(a.EpubType, {"pagebreak"})
        || HasToken(a.Role, {"doc-pagebreak", "doc-backlink"});
    if (hidden || (flags & Skipped)) {
        // Without content there is nothing to skip, and no end tag would lower the depth again.
        if (!isVoid && !selfClosing) {
            e.Skip = true;
            ++SkipDepth;
            Stack.push_back(std::move(e));
        }
        return;
    }
    if (name == "br") {
        EndLine();
        return;
    }
    if (name == "img" || name == "image") {
        const QByteArray alt = a.Alt.simplified();
        if (!alt.isEmpty()) {
            // The description stands as a word of its own, with a blank held on either side; at
            // the start of a line none comes before it.
            Current().Space = !Current().Text.isEmpty();
            AppendText('[' + alt + ']');
            Current().Space = true;
        }
        return;
    }
    e.Note = HasToken(a.EpubType, {"footnote", "endnote", "rearnote", "note", "footnotes", "endnotes", "rearnotes"})
        || HasToken(a.Role, {"doc-footnote", "doc-endnote", "doc-endnotes"});
    // A count and not a flag, since a footnote may stand inside a footnotes section.
    if (e.Note)
        ++NoteDepth;
    e.Block = flags & Block;
    if (e.Block)
        EndLine();
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        e.Heading = name[1] - '0';
        // Set after EndLine, so the text before the heading does not get its level. The digit test
        // above keeps out "hr", which has the same length and first letter.
        Current().Heading = e.Heading;
    }
    if (name == "pre") {
        e.Pre = true;
        ++PreDepth;
    }
    // Cells of a row share one line with a tab between them. The tab takes the place of a held
    // blank, and a cell gets none while the line is still empty.
    if ((name == "td" || name == "th") && !Current().Text.isEmpty()) {
        Current().Text += '\t';
        Current().Space = false;
    }
    // Reported after EndLine, so a block's anchor comes after the line before it and ahead of its
    // own. Anchors in notes are left out, since those lines do not normally go out at their place.
    if (!a.Id.isEmpty() && NoteDepth == 0 && OnAnchor)
        OnAnchor(a.Id);
    if (name == "a" && !e.NoteRef) {
        const bool inSup
            = std::any_of(Stack.begin(), Stack.end(), [](const Element &o) { return o.Name == "sup"; });
        const bool fragment = a.Href.contains('#');
        // A link within the document that stands inside a superscript is a reference whatever its
        // text says.
        e.NoteRef = HasToken(a.EpubType, { "noteref" }) || HasToken(a.Role, { "doc-noteref" })
            || (fragment && inSup);
        if (!e.NoteRef && fragment) {
            // Whether its text makes it one is known at its end.
            e.MaybeNoteRef = true;
            // Offset and line number are kept together, because the offset means nothing once the
            // line has ended.
            e.RefAt = Current().Text.size();
            e.RefLine = Current().Serial;
        }
    }
    if (isVoid || selfClosing) {
        Element copy = e;
        // Never on the stack, so it is ended here to bring the depths and the heading back.
        ElementEnds(copy);
        return;
    }
    Stack.push_back(std::move(e));
    MarksChanged();
}

void XhtmlText::CloseElement(QByteArrayView name)
{
    auto it = std::find_if(Stack.rbegin(), Stack.rend(), [&](const Element &e) { return e.Name == name; });
    if (it == Stack.rend())
        return; // a stray end tag
    // With html, body, p, i and b open, an end tag for p gives 3 - 1 = 2 elements to keep; b, i
    // and p are then ended in that order, as if each had its own end tag.
    const size_t keep = size_t(Stack.rend() - it) - 1;
    while (Stack.size() > keep) {
        const Element e = std::move(Stack.back());
        Stack.pop_back();
        ElementEnds(e);
    }
    MarksChanged();
}

// Takes back what Tag did. The line has to end before the heading level, the preformatted depth
// and the note depth are lowered, or the element's last line would go out without them.
void XhtmlText::ElementEnds(const Element &e)
{
    // A skipped element raised only SkipDepth, so nothing else may be taken back.
    if (e.Skip) {
        --SkipDepth;
        return;
    }
    if (e.Block || e.Heading || e.Pre)
        EndLine();
    if (e.Heading)
        Current().Heading = 0;
    if (e.Pre)
        --PreDepth;
    if (e.Note) {
        --NoteDepth;
    }
    if (e.MaybeNoteRef) {
        // Still on its line and with text of its own only (no mark began or
        // ended inside it): wrapped as a note reference when it reads as one.
        Line &line = Current();
        // For "word" followed by a link with the text "12" the offset is 4 and the mark goes in
        // there. With a blank held before the link the line reads "word 12", so the offset moves
        // to 5 and the blank stays outside.
        qsizetype at = e.RefAt;
        if (line.Serial == e.RefLine && at <= line.Text.size()) {
            if (at < line.Text.size() && line.Text.at(at) == ' ')
                ++at;
            const QByteArrayView text = QByteArrayView(line.Text).sliced(at);
            if (!line.NoteRef && !text.contains('<') && !text.contains('&') && LooksLikeNoteRef(text)) {
                line.Text.insert(at, "<a type=\"note\">");
                line.Text += "</a>";
            }
        }
    }
}

// An unfinished entity is written as text, while an unfinished tag or comment is dropped. Elements
// still open are ended like any other, so their last lines come out.
void XhtmlText::Finish()
{
    // Input shorter than three bytes is still waiting in Head.
    if (!Started)
        StartDocument();
    if (Mode == State::Entity)
        AppendText('&' + Pending);
    Mode = State::Text;
    Pending.clear();
    while (!Stack.empty()) {
        const Element e = std::move(Stack.back());
        Stack.pop_back();
        ElementEnds(e);
    }
    MarksChanged();
    SkipDepth = NoteDepth = PreDepth = 0;
    EndLine();
    // Text of a note that no block ended is still in its own line, and has to join the held notes
    // before they are written.
    Emit(NoteLine, true);
    NoteLine = Line();
    if (!Notes.isEmpty()) {
        // An empty line sets the held notes apart from the text; without notes it is not written.
        OnLine(QByteArrayView());
        for (const QByteArray &note : std::as_const(Notes))
            OnLine(note);
        Notes.clear();
    }
    NoteBytes = 0;
}

} // namespace book

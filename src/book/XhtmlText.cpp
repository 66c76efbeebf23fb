#include "book/XhtmlText.h"

#include <QHash>
#include <QString>

#include <algorithm>
#include <cctype>

namespace book {

namespace {

constexpr qsizetype MaxMarkupBytes = 64 * 1024;
constexpr qsizetype MaxEntityName = 32;
constexpr qint64 MaxHeldNoteBytes = qint64(16) << 20;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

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

enum NameFlag { Block = 1, Void = 2, Skipped = 4 };

// What each known element name is, looked up once per tag.
int NameFlags(const QByteArray &n)
{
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
    QByteArray Id, Style, EpubType, Role, Alt;
    bool Hidden = false, HasAlt = false;
};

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
        } else if (name == "hidden")
            a.Hidden = true;
        else if (name == "aria-hidden")
            a.Hidden = a.Hidden || Lower(value) == "true";
    }
    return a;
}

bool HasToken(const QByteArray &list, std::initializer_list<const char *> tokens)
{
    if (list.isEmpty())
        return false;
    for (const QByteArray &t : list.simplified().split(' '))
        if (OneOf(t, tokens))
            return true;
    return false;
}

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

QByteArray XhtmlText::DecodeEntity(QByteArrayView name)
{
    char32_t cp = 0;
    if (name.size() >= 2 && name[0] == '#') {
        bool ok = false;
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const QByteArrayView digits = name.sliced(hex ? 2 : 1);
        if (digits.isEmpty() || digits.size() > 8)
            return {};
        const qulonglong v = digits.toULongLong(&ok, hex ? 16 : 10);
        if (!ok)
            return {};
        cp = v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? char32_t(0xFFFD) : char32_t(v);
    } else {
        const auto it = NamedEntities().constFind(name.toByteArray());
        if (it == NamedEntities().constEnd())
            return {};
        cp = it.value();
    }
    return QString::fromUcs4(&cp, 1).toUtf8();
}

XhtmlText::XhtmlText(LineOut lineOut, AnchorOut anchorOut)
    : OnLine(std::move(lineOut)), OnAnchor(std::move(anchorOut))
{
}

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
        const QString text = Decoder(block);
        FeedUtf8(text.toUtf8());
    } else {
        FeedUtf8(block);
    }
}

void XhtmlText::StartDocument()
{
    Started = true;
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
                // Plain runs go through in one piece when nothing is skipped.
                qsizetype end = i;
                while (end < block.size() && block[end] != '<' && block[end] != '&')
                    ++end;
                if (!Skipping())
                    TextRun(block.sliced(i, end - i));
                i = end - 1;
            }
            break;
        case State::Markup:
            if (Quote) {
                if (c == Quote)
                    Quote = 0;
            } else if (c == '"' || c == '\'') {
                // Quotes count only inside a start tag's attributes.
                if (!Pending.isEmpty() && Pending[0] != '!' && Pending[0] != '?')
                    Quote = c;
            } else if (c == '>') {
                Mode = State::Text;
                Tag(Pending);
                break;
            }
            if (Pending.size() < MaxMarkupBytes)
                Pending += c;
            if (Pending.size() == 3 && Pending == "!--") {
                Mode = State::Comment;
                Pending.clear();
            } else if (Pending.size() == 8 && Pending == "![CDATA[") {
                Mode = State::CData;
                Pending.clear();
            }
            break;
        case State::Comment:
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
                AppendText(decoded.isEmpty() ? '&' + Pending + ';' : decoded);
            } else if ((std::isalnum(static_cast<unsigned char>(c)) || c == '#') && Pending.size() < MaxEntityName) {
                Pending += c;
            } else {
                Mode = State::Text;
                AppendText('&' + Pending);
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

void XhtmlText::TextRun(QByteArrayView run)
{
    // Runs of ordinary bytes are copied whole; the rest goes one by one.
    const qsizetype n = run.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype j = i;
        while (j < n) {
            const auto u = static_cast<unsigned char>(run[j]);
            if (u <= ' ' || u == 0x7F || u == '>')
                break;
            ++j;
        }
        if (j > i) {
            Line &line = Current();
            if (line.Space) {
                line.Text += ' ';
                line.Space = false;
            }
            line.Text.append(run.data() + i, j - i);
            i = j;
        }
        if (i < n)
            TextChar(run[i++]);
    }
}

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

void XhtmlText::Emit(const Line &line, bool note)
{
    qsizetype length = line.Text.size();
    while (length > 0 && line.Text.at(length - 1) == ' ')
        --length;
    if (length == 0)
        return;
    const QByteArrayView text(line.Text.constData(), length);
    QByteArray out;
    out.reserve(length + 12);
    if (line.Heading > 0) {
        const QByteArray n = QByteArray::number(line.Heading);
        out.append("<h").append(n).append('>').append(text).append("</h").append(n).append('>');
    } else {
        out.append("    ").append(text);
    }
    if (note && NoteBytes + out.size() <= MaxHeldNoteBytes) {
        NoteBytes += out.size();
        Notes.append(out);
    } else {
        OnLine(out);
    }
}

void XhtmlText::EndLine()
{
    Line &line = Current();
    Emit(line, NoteDepth > 0);
    line.Text.clear();
    line.Space = false;
}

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
    const int flags = NameFlags(name);
    const bool isVoid = flags & Void;
    if (Skipping()) {
        if (!isVoid && !selfClosing)
            Stack.push_back(std::move(e));
        return;
    }
    const Attributes a = ParseAttributes(rest);
    const bool hidden = a.Hidden || (!a.Style.isEmpty() && QByteArray(a.Style).replace(' ', "").contains("display:none")) || HasToken(a.EpubType, {"pagebreak"})
        || HasToken(a.Role, {"doc-pagebreak", "doc-backlink"});
    if (hidden || (flags & Skipped)) {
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
            Current().Space = !Current().Text.isEmpty();
            AppendText('[' + alt + ']');
            Current().Space = true;
        }
        return;
    }
    e.Note = HasToken(a.EpubType, {"footnote", "endnote", "rearnote", "note", "footnotes", "endnotes", "rearnotes"})
        || HasToken(a.Role, {"doc-footnote", "doc-endnote", "doc-endnotes"});
    if (e.Note)
        ++NoteDepth;
    e.Block = flags & Block;
    if (e.Block)
        EndLine();
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        e.Heading = name[1] - '0';
        Current().Heading = e.Heading;
    }
    if (name == "pre") {
        e.Pre = true;
        ++PreDepth;
    }
    if ((name == "td" || name == "th") && !Current().Text.isEmpty()) {
        Current().Text += '\t';
        Current().Space = false;
    }
    if (!a.Id.isEmpty() && NoteDepth == 0 && OnAnchor)
        OnAnchor(a.Id);
    if (isVoid || selfClosing) {
        Element copy = e;
        ElementEnds(copy);
        return;
    }
    Stack.push_back(std::move(e));
}

void XhtmlText::CloseElement(QByteArrayView name)
{
    auto it = std::find_if(Stack.rbegin(), Stack.rend(), [&](const Element &e) { return e.Name == name; });
    if (it == Stack.rend())
        return; // a stray end tag
    const size_t keep = size_t(Stack.rend() - it) - 1;
    while (Stack.size() > keep) {
        const Element e = std::move(Stack.back());
        Stack.pop_back();
        ElementEnds(e);
    }
}

void XhtmlText::ElementEnds(const Element &e)
{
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
}

void XhtmlText::Finish()
{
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
    SkipDepth = NoteDepth = PreDepth = 0;
    EndLine();
    Emit(NoteLine, true);
    NoteLine = Line();
    if (!Notes.isEmpty()) {
        OnLine(QByteArrayView());
        for (const QByteArray &note : std::as_const(Notes))
            OnLine(note);
        Notes.clear();
    }
    NoteBytes = 0;
}

} // namespace book

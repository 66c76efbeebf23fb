/*
 * Works out which passages of a marked-up book are in another language or are note references, and
 * gives their places in each displayed line. Walk() goes through the lines once, follows the open
 * elements and stores for each line the state it starts in, as one number in Starts. Shown() then
 * replays a single line from that number without reading the ones before it, so Scan() has to come
 * first. Both go by the same tag reader and the same rules for closing elements; if these drift
 * apart, a line's marks no longer fit its start state. ScanHead() finds just the book's language
 * and leaves Starts empty.
 */
#include "book/LanguageMarks.h"

#include <algorithm>
#include <cstring>

namespace book {

namespace {

// A tag longer than this is still read to its end, but only its start is
// looked at (attributes come early; a tag of many kilobytes is garbage).
constexpr qsizetype MaxTagBytes = 4096;
// Deeper elements, more chains of them or more languages than these are
// not told apart any more: a broken book may open elements without end.
constexpr int MaxDepth = 256;
// 4194304 nodes, so an index still fits in Starts after its shift by one bit.
constexpr size_t MaxNodes = size_t(1) << 22;
// Keeps ids within 15 bits, because Child() packs the language and the note flag together into 16.
constexpr int MaxLanguages = 0x7FFF;

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

// `lower` must be lower case already; just `v` is folded, and in ASCII alone.
bool EqualsLower(QByteArrayView v, const char *lower)
{
    const qsizetype n = qsizetype(std::strlen(lower));
    if (v.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (LowerAscii(v[i]) != lower[i])
            return false;
    return true;
}

// Finds a whole word in a list divided by white space: "noteref" is in "link NoteRef" but not in
// "noterefs".
bool HasToken(QByteArrayView list, const char *token)
{
    qsizetype i = 0;
    while (i < list.size()) {
        while (i < list.size() && IsSpace(list[i]))
            ++i;
        const qsizetype start = i;
        while (i < list.size() && !IsSpace(list[i]))
            ++i;
        if (i > start && EqualsLower(list.sliced(start, i - start), token))
            return true;
    }
    return false;
}

// Expects a lower-case name, as ReadTag() makes it.
bool IsVoidElement(QByteArrayView name)
{
    static const char *const names[] = { "area", "base", "br", "col", "embed", "hr", "img", "input", "link",
        "meta", "param", "source", "track", "wbr" };
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return name == n; });
}

// What a tag (the text between "<" and ">") says to the marks.
struct TagFacts {
    bool Skip = false; // a comment, declaration or processing instruction, or no name
    bool Close = false;
    bool Empty = false; // self-closing, or a void HTML element
    bool HasLanguage = false;
    QString Language; // normalised; empty: back to the book's own
    // Set for an "a" element that refers to a note: type "note", a prefixed type attribute with
    // "noteref", or the role "doc-noteref".
    bool Note = false;
};

// Reads the tag; its element name, lower case, goes into `name`.
TagFacts ReadTag(QByteArrayView in, QByteArray &name)
{
    TagFacts t;
    name.resize(0);
    if (in.size() > MaxTagBytes)
        in = in.first(MaxTagBytes);
    if (in.isEmpty() || in[0] == '!' || in[0] == '?') {
        t.Skip = true;
        return t;
    }
    qsizetype i = 0;
    if (in[0] == '/') {
        t.Close = true;
        ++i;
    }
    while (i < in.size() && IsSpace(in[i]))
        ++i;
    const qsizetype nameStart = i;
    // A slash ends the name too, so "br/" is read as "br".
    while (i < in.size() && !IsSpace(in[i]) && in[i] != '/')
        ++i;
    if (i == nameStart) {
        t.Skip = true;
        return t;
    }
    name.resize(i - nameStart);
    for (qsizetype k = 0; k < name.size(); ++k)
        name[k] = LowerAscii(in[nameStart + k]);
    // End tags need nothing but their name; attributes on them are ignored.
    if (t.Close)
        return t;
    t.Empty = in.endsWith('/') || IsVoidElement(name);
    const bool anchor = name == "a";
    const qsizetype n = in.size();
    while (i < n) {
        while (i < n && (IsSpace(in[i]) || in[i] == '/'))
            ++i;
        const qsizetype attrStart = i;
        while (i < n && !IsSpace(in[i]) && in[i] != '=' && in[i] != '/')
            ++i;
        const QByteArrayView attr = in.sliced(attrStart, i - attrStart);
        while (i < n && IsSpace(in[i]))
            ++i;
        QByteArrayView value;
        if (i < n && in[i] == '=') {
            ++i;
            while (i < n && IsSpace(in[i]))
                ++i;
            if (i < n && (in[i] == '"' || in[i] == '\'')) {
                // A quoted value may hold blanks, slashes and ">" signs that reached this text.
                // Without a closing quote it runs to the end of the tag.
                const char q = in[i++];
                const qsizetype start = i;
                while (i < n && in[i] != q)
                    ++i;
                value = in.sliced(start, i - start);
                if (i < n)
                    ++i;
            } else {
                const qsizetype start = i;
                while (i < n && !IsSpace(in[i]))
                    ++i;
                value = in.sliced(start, i - start);
            }
        }
        // No name was read, as at the end of the tag or before a stray "=", so there is nothing to
        // compare.
        if (attr.isEmpty()) {
            ++i;
            continue;
        }
        if (EqualsLower(attr, "xml:lang") || EqualsLower(attr, "lang")) {
            const QString tag = QString::fromLatin1(value).trimmed();
            const QString normal = core::TextMarks::NormalTag(tag);
            // A value that names no language is passed over; an empty one
            // undoes what the elements around declare.
            if (tag.isEmpty() || !normal.isEmpty()) {
                // With both "xml:lang" and "lang" on one tag, the later usable one wins.
                t.HasLanguage = true;
                t.Language = normal;
            }
        } else if (anchor && EqualsLower(attr, "type")) {
            t.Note = t.Note || EqualsLower(QByteArrayView(value).trimmed(), "note");
        } else if (anchor && attr.size() > 5 && EqualsLower(attr.sliced(attr.size() - 5), ":type")) {
            t.Note = t.Note || HasToken(value, "noteref");
        } else if (anchor && EqualsLower(attr, "role")) {
            t.Note = t.Note || HasToken(value, "doc-noteref");
        }
    }
    return t;
}

// Paragraphs and list items of HTML are often left open: the next one
// closes them.
bool ClosesItsLike(const QByteArray &name)
{
    return name == "p" || name == "li";
}

// The element of the whole book: its language is the book's own, not a
// passage's.
bool IsRoot(const QByteArray &name)
{
    return name == "fictionbook" || name == "html";
}

} // namespace

LanguageMarks::LanguageMarks()
{
    Clear();
}

void LanguageMarks::Clear()
{
    Starts.clear();
    Starts.shrink_to_fit();
    // Index 0 is reserved in all three tables: the node for no open element, the empty name and
    // the empty language. The code tests against 0 throughout, so these entries must be there
    // before anything is added.
    Nodes.assign(1, Node());
    NodeIds.clear();
    NameIds.clear();
    Names = { QByteArray() };
    Languages = { QString() };
    Book.clear();
}

qint64 LanguageMarks::MemoryUsed() const
{
    // Counts the two large vectors by capacity; the hashes and the name and language lists are not
    // included.
    return qint64(Starts.capacity() * sizeof(quint32) + Nodes.capacity() * sizeof(Node));
}

quint16 LanguageMarks::NameId(QByteArrayView lowerName)
{
    // The lookup wraps the caller's bytes without copying them. The copy is made below, when a new
    // name is stored, since the caller reuses its buffer.
    const auto it = NameIds.constFind(QByteArray::fromRawData(lowerName.data(), lowerName.size()));
    if (it != NameIds.constEnd())
        return it.value();
    if (Names.size() >= 0xFFFF)
        return 0; // a name that no end tag will match
    const auto id = quint16(Names.size());
    Names.append(lowerName.toByteArray());
    NameIds.insert(Names.back(), id);
    return id;
}

// An empty tag finds entry 0, so an empty language attribute leads back to the book's own. A full
// table gives 0 as well, and such a language goes unmarked.
quint16 LanguageMarks::LanguageId(const QString &tag)
{
    const qsizetype found = Languages.indexOf(tag);
    if (found >= 0)
        return quint16(found);
    if (Languages.size() >= MaxLanguages)
        return 0;
    Languages.append(tag);
    return quint16(Languages.size() - 1);
}

// Returns the node for an element inside `parent`, making it on first use. Equal chains share a
// node, so thousands of plain paragraphs in one section cost a single entry.
quint32 LanguageMarks::Child(quint32 parent, quint16 name, quint16 language, bool note)
{
    // Every part has its own bits, so different elements cannot collide. Parent 1, name 2,
    // language 3 with a note give 4294967296 + 131072 + 6 + 1 = 4295098375.
    const quint64 key
        = (quint64(parent) << 32) | (quint64(name) << 16) | (quint64(language) << 1) | quint64(note);
    const auto it = NodeIds.constFind(key);
    if (it != NodeIds.constEnd())
        return it.value();
    // With the table full, the parent itself is returned; Walk() sees that nothing changed and
    // leaves its depth alone.
    if (Nodes.size() >= MaxNodes)
        return parent;
    const auto id = quint32(Nodes.size());
    Nodes.push_back({ parent, name, language, note });
    NodeIds.insert(key, id);
    return id;
}

void LanguageMarks::Scan(const LineAt &line, int last)
{
    Clear();
    Walk(line, last, false);
}

void LanguageMarks::ScanHead(const LineAt &line, int last)
{
    Clear();
    Walk(line, last, true);
}

void LanguageMarks::Walk(const LineAt &lineAt, int last, bool headOnly)
{
    // Lines count from 1, so one more slot than lines is needed; slot 0 stays unused.
    if (!headOnly)
        Starts.assign(size_t(qMax(0, last)) + 1, 0);
    const quint16 titleInfo = NameId("title-info");
    quint32 cur = 0;
    int depth = 0;
    bool inTag = false;
    QByteArray tag, name, capture;
    bool capturing = false, captured = false, rootSeen = false, stop = false;
    QString rootLanguage, titleLanguage;

    // Closes the nearest open element of that name with all that was opened inside it. With body,
    // p and em open, an end tag for p climbs one step, takes 2 from the depth and leaves body. An
    // end tag that matches nothing changes nothing.
    auto closeTo = [&](quint16 id) {
        quint32 k = cur;
        int up = 0;
        while (k != 0 && Nodes[k].Name != id) {
            k = Nodes[k].Parent;
            ++up;
        }
        if (k != 0) {
            cur = Nodes[k].Parent;
            depth -= up + 1;
        }
    };
    auto tagEnds = [&] {
        const TagFacts t = ReadTag(tag, name);
        if (t.Skip)
            return;
        const quint16 id = name.isEmpty() ? 0 : NameId(name);
        if (t.Close) {
            if (capturing && name == "lang") {
                titleLanguage = core::TextMarks::NormalTag(QString::fromLatin1(capture));
                capturing = false;
                captured = true;
            }
            // Names that no longer fitted the table share id 0, so an end tag with that id must
            // not close anything.
            if (id != 0)
                closeTo(id);
            return;
        }
        if (headOnly && name == "body") {
            stop = true;
            return;
        }
        bool root = false;
        // Just the first element can be the root. Its language is kept aside as the book's and not
        // put on the node, or the whole text would count as a marked passage.
        if (!rootSeen) {
            rootSeen = true;
            root = IsRoot(name);
            if (root && t.HasLanguage)
                rootLanguage = t.Language;
        }
        // Takes the first lang element directly inside title-info; one inside another element,
        // such as a block about the original edition, does not count.
        if (!captured && !capturing && name == "lang" && !t.Empty && cur != 0
            && Nodes[cur].Name == titleInfo) {
            capturing = true;
            capture.clear();
        }
        // Applies just when the innermost element has the same name: a p inside an em inside a p
        // closes neither.
        if (cur != 0 && ClosesItsLike(name) && Nodes[cur].Name == id) {
            cur = Nodes[cur].Parent;
            --depth;
        }
        if (t.Empty || depth >= MaxDepth)
            return;
        // Language and note state pass down to the children, so the innermost node alone tells
        // what holds for the text.
        const quint16 language = t.HasLanguage && !root ? LanguageId(t.Language) : Nodes[cur].Language;
        const quint32 child = Child(cur, id, language, Nodes[cur].Note || t.Note);
        if (child != cur) {
            cur = child;
            ++depth;
        }
    };

    for (int n = 1; n <= last && !stop; ++n) {
        const QByteArray line = lineAt(n);
        const QByteArrayView v(line);
        // The line starts inside a tag opened earlier. Its start state is not known until that tag
        // ends, so the entry in Starts is filled in later.
        bool pending = inTag && !headOnly;
        // The node index sits above the lowest bit, which says whether the line starts inside a
        // tag: node 5 is stored as 10, or as 11 within a tag.
        if (!headOnly && !inTag)
            Starts[size_t(n)] = cur << 1;
        qsizetype i = 0;
        while (i < v.size() && !stop) {
            if (inTag) {
                const qsizetype gt = v.indexOf('>', i);
                const qsizetype end = gt < 0 ? v.size() : gt;
                // Bytes past the limit are dropped, yet the search for ">" goes on, so an overlong
                // tag still ends in the right place.
                if (tag.size() < MaxTagBytes)
                    tag.append(v.sliced(i, qMin(end - i, MaxTagBytes - tag.size())));
                if (gt < 0)
                    break;
                inTag = false;
                i = gt + 1;
                tagEnds();
                if (pending) {
                    // Stored after the tag has taken effect, so Shown() can jump past its ">" and
                    // need not know how the tag began.
                    Starts[size_t(n)] = cur << 1 | 1;
                    pending = false;
                }
            } else {
                const qsizetype lt = v.indexOf('<', i);
                // The language may be spread over several lines; once 64 bytes are there, no more
                // are added.
                if (capturing && capture.size() < 64)
                    capture.append(v.sliced(i, (lt < 0 ? v.size() : lt) - i));
                if (lt < 0)
                    break;
                inTag = true;
                tag.resize(0);
                i = lt + 1;
            }
        }
        // The tag fills the whole line, so the state from before the tag is stored.
        if (pending)
            Starts[size_t(n)] = cur << 1 | 1;
    }
    // The language stated in title-info goes before the one on the root element.
    Book = titleLanguage.isEmpty() ? rootLanguage : titleLanguage;
}

// Returns the line as `strip` makes it and sets `marks` to the passages in it. Placeholders are
// put into the markup, carried through `strip` and then turned into positions in the finished
// text.
QString LanguageMarks::Shown(const QString &line, int n, const Strip &strip, core::TextMarks *marks) const
{
    *marks = core::TextMarks();
    QString copy = line;
    // A line outside the scanned range starts at node 0, with nothing open.
    const quint32 start = n > 0 && size_t(n) < Starts.size() ? Starts[size_t(n)] : 0;
    quint32 base = start >> 1;
    const bool startsInTag = start & 1;
    // A line with no tag that starts with nothing to mark has no marks.
    const QString &baseLanguage = Languages[Nodes[base].Language];
    const bool neutral
        = !Nodes[base].Note && (baseLanguage.isEmpty() || core::TextMarks::SameLanguage(baseLanguage, Book));
    // A line that already holds a placeholder character gets no marks, as its own could not be
    // told from those added here.
    if ((neutral && !line.contains(u'<')) || core::MarkEnds::HasPlaceholder(line))
        return strip(copy);

    struct Open {
        QByteArray Name;
        QString Language;
        bool Note = false;
    };
    // The method is const and adds no nodes, so elements met on this line live here. An end tag
    // for an earlier line's element moves `base` up instead.
    std::vector<Open> local; // elements opened on this line, above `base`
    auto topLanguage = [&]() -> const QString & {
        return local.empty() ? Languages[Nodes[base].Language] : local.back().Language;
    };
    auto topNote = [&] { return local.empty() ? Nodes[base].Note : local.back().Note; };

    QString placed;
    placed.reserve(line.size() + 16);
    core::MarkEnds ends;
    QString openLanguage;
    bool openNote = false;
    // Places whatever leads from the marks now open to those wanted. Notes lie inside languages,
    // so a change of language closes the note first and opens it again afterwards. In an English
    // book, a tag with lang "fr" opens a French mark, and its end tag closes it.
    auto sync = [&] {
        const QString &language = topLanguage();
        const QString want = core::TextMarks::SameLanguage(language, Book) ? QString() : language;
        const bool note = topNote();
        if (openNote && (!note || want != openLanguage)) {
            ends.Put(placed, true, false);
            openNote = false;
        }
        if (want != openLanguage) {
            if (!openLanguage.isEmpty())
                ends.Put(placed, false, false);
            if (!want.isEmpty())
                ends.Put(placed, false, true, want);
            openLanguage = want;
        }
        if (note && !openNote) {
            ends.Put(placed, true, true);
            openNote = true;
        }
    };

    QByteArray tag, name;
    qsizetype i = 0;
    if (startsInTag) {
        // The tag begun on an earlier line is already in `base`.
        const qsizetype gt = line.indexOf(u'>');
        i = gt < 0 ? 0 : gt + 1;
        // The rest of the earlier tag is copied before any mark is placed, so that no placeholder
        // lands inside it.
        placed.append(QStringView(line).first(i));
    }
    sync();
    while (i < line.size()) {
        const qsizetype lt = line.indexOf(u'<', i);
        const qsizetype gt = lt < 0 ? -1 : line.indexOf(u'>', lt);
        // No complete tag is left. One that runs on into the next line takes effect there, through
        // that line's entry in Starts.
        if (gt < 0) {
            placed.append(QStringView(line).sliced(i));
            break;
        }
        // Text and tag are copied before the tag is acted on, so marks fall behind the tag.
        placed.append(QStringView(line).sliced(i, gt + 1 - i));
        i = gt + 1;
        tag = QStringView(line).sliced(lt + 1, gt - lt - 1).toLatin1();
        const TagFacts t = ReadTag(tag, name);
        if (t.Skip)
            continue;
        if (t.Close) {
            auto it
                = std::find_if(local.rbegin(), local.rend(), [&](const Open &o) { return o.Name == name; });
            if (it != local.rend()) {
                // Removes the matching element and all above it: with p, i and b open, an end tag
                // for i leaves p. The base of the next reverse iterator points at the match
                // itself.
                local.erase(std::next(it).base(), local.end());
            } else if (const quint16 id = NameIds.value(name, 0); id != 0) {
                quint32 k = base;
                while (k != 0 && Nodes[k].Name != id)
                    k = Nodes[k].Parent;
                if (k != 0) {
                    // The element closed was opened on an earlier line, so everything opened on
                    // this one lies inside it and goes too.
                    base = Nodes[k].Parent;
                    local.clear();
                }
            }
        } else {
            if (ClosesItsLike(name)) {
                // The same rule as in Walk(), applied to this line's elements or, when there are
                // none, to the one inherited from earlier lines.
                if (!local.empty() && local.back().Name == name)
                    local.pop_back();
                else if (local.empty() && base != 0 && Names[Nodes[base].Name] == name)
                    base = Nodes[base].Parent;
            }
            const bool root = base == 0 && local.empty() && IsRoot(name);
            if (!t.Empty && local.size() < size_t(MaxDepth)) {
                // Built before it is added, because topLanguage() refers into the vector, whose
                // elements may move as it grows.
                Open open { name, t.HasLanguage && !root ? t.Language : topLanguage(), topNote() || t.Note };
                local.push_back(std::move(open));
            }
        }
        sync();
    }
    // Marks do not reach past their line. What is still open is closed here, inner note first, and
    // the next line opens it anew from its start state.
    if (openNote)
        ends.Put(placed, true, false);
    if (!openLanguage.isEmpty())
        ends.Put(placed, false, false);
    if (ends.IsEmpty())
        return strip(copy);

    QString shown = strip(placed);
    core::TextMarks found = ends.Take(shown);
    // The placeholders stand outside every tag and entity, so the markup
    // step gives the same text around them; should a line ever prove
    // otherwise, its text wins and its marks go.
    if (const QString plain = strip(copy); plain != shown)
        return plain;
    // Blanks and line breaks at a span's ends belong to no passage.
    auto trim = [&](int &start, int &length) {
        // Moves the start forward over leading blanks and cuts trailing ones: a span of " mot " at
        // 4 with length 5 becomes 5 with length 3.
        while (length > 0 && shown.at(start).isSpace()) {
            ++start;
            --length;
        }
        while (length > 0 && shown.at(start + length - 1).isSpace())
            --length;
    };
    for (core::TextMarks::Language &l : found.Languages)
        trim(l.Start, l.Length);
    for (core::TextMarks::Note &note : found.Notes)
        trim(note.Start, note.Length);
    // Must follow the trimming, which leaves spans of nothing but blanks with length 0.
    found.Languages.removeIf([](const core::TextMarks::Language &l) { return l.Length == 0; });
    found.Notes.removeIf([](const core::TextMarks::Note &note) { return note.Length == 0; });
    *marks = std::move(found);
    return shown;
}

} // namespace book

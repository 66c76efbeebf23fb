/*
 * Turns RTF into plain lines in one pass over the bytes. A parser loop hands control words to a
 * keyword table and sends text through decoding into one line buffer, which goes to the caller's
 * callback whenever a paragraph, a manual line break or a table row ends. Formatting that decides
 * what is shown and how bytes decode lives on a stack of groups: an opening brace copies the top,
 * a closing brace drops it. Fonts, the document's code page and the line buffer are shared by all
 * groups. Groups that hold no readable text are passed over by a separate, stackless skip mode.
 */
#include "book/RtfReader.h"

#include "core/CodePage.h"

#include <QHash>

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace book {

namespace {

using core::CodePage;

// What the text of a group is: shown, part of the font table, or the ANSI
// half of a \upr pair whose Unicode half (\ud) is shown instead.
enum class Mode : std::uint8_t { Text, FontTable, UprAnsi };

// Everything RTF scopes to a group. Kept small: a document may nest groups
// a million deep and each level holds one of these.
struct Group {
    int Font = -1; // -1: the default font (\deff)
    std::uint8_t Uc = 1; // fallback characters after \uN
    Mode Kind = Mode::Text;
    bool Hidden = false; // \v
    bool InTable = false; // \intbl
};

// What the parser does on a word, not the word itself: several spellings may share one kind, as
// \cell, \nestcell and \nestrow do.
enum class Kw : std::uint8_t {
    Par,
    Line,
    Tab,
    Cell,
    Row,
    Sect,
    Page,
    Char, // a word that stands for one character
    NoChar, // a word that stands for nothing visible
    U,
    Uc,
    F,
    Deff,
    AnsiCpg,
    FCharset,
    Cpg,
    Plain,
    Pard,
    Intbl,
    V,
    Bin,
    FontTbl,
    Upr,
    Ud,
    Skip, // a destination whose text is never shown
};

// Ch matters only for Kw::Char; the other kinds leave it 0.
struct KwInfo {
    Kw Kind;
    char16_t Ch = 0;
};

// Built once, on first use. The keys are views of string literals, so they stay valid, and a word
// can be looked up straight from the input without a copy. Matching is case-sensitive, as
// "mmathPr" needs.
const std::unordered_map<std::string_view, KwInfo> &Keywords()
{
    static const std::unordered_map<std::string_view, KwInfo> table = [] {
        std::unordered_map<std::string_view, KwInfo> t;
        t["par"] = { Kw::Par };
        t["line"] = { Kw::Line };
        t["tab"] = { Kw::Tab };
        t["cell"] = { Kw::Cell };
        t["nestcell"] = { Kw::Cell };
        // The end of a nested row counts as one more cell boundary, so a table within a cell stays
        // on the outer row's line.
        t["nestrow"] = { Kw::Cell };
        t["row"] = { Kw::Row };
        t["sect"] = { Kw::Sect };
        t["page"] = { Kw::Page };
        t["emdash"] = { Kw::Char, u'\u2014' };
        t["endash"] = { Kw::Char, u'\u2013' };
        t["emspace"] = { Kw::Char, u' ' };
        t["enspace"] = { Kw::Char, u' ' };
        t["qmspace"] = { Kw::Char, u' ' };
        t["bullet"] = { Kw::Char, u'\u2022' };
        t["lquote"] = { Kw::Char, u'\u2018' };
        t["rquote"] = { Kw::Char, u'\u2019' };
        t["ldblquote"] = { Kw::Char, u'\u201C' };
        t["rdblquote"] = { Kw::Char, u'\u201D' };
        for (const char *w : { "zwj", "zwnj", "zwbo", "zwnbo", "ltrmark", "rtlmark", "chftn", "chpgn",
                 "chdate", "chtime", "softline", "softpage", "softcol", "column" })
            t[w] = { Kw::NoChar };
        t["u"] = { Kw::U };
        t["uc"] = { Kw::Uc };
        t["f"] = { Kw::F };
        t["deff"] = { Kw::Deff };
        t["ansicpg"] = { Kw::AnsiCpg };
        t["fcharset"] = { Kw::FCharset };
        t["cpg"] = { Kw::Cpg };
        t["plain"] = { Kw::Plain };
        t["pard"] = { Kw::Pard };
        t["intbl"] = { Kw::Intbl };
        t["v"] = { Kw::V };
        t["bin"] = { Kw::Bin };
        t["fonttbl"] = { Kw::FontTbl };
        t["upr"] = { Kw::Upr };
        t["ud"] = { Kw::Ud };
        // Without a \* these words would otherwise count as unknown and their text would be read
        // out. Words left out on purpose or not, such as \fldrslt, are simply ignored and their
        // group's text is shown.
        for (const char *w :
            { "colortbl", "stylesheet", "info", "pict", "header", "headerl", "headerr", "headerf", "footer",
                "footerl", "footerr", "footerf", "footnote", "annotation", "atnid", "atnauthor", "atndate",
                "atnref", "atnicn", "atrfstart", "atrfend", "fldinst", "datafield", "listtable",
                "listoverridetable", "revtbl", "rsidtbl", "generator", "xmlnstbl", "pn", "template", "docvar",
                "filetbl", "pgdsctbl", "tc", "tcn", "xe", "txe", "rxe", "bkmkstart", "bkmkend", "themedata",
                "colorschememapping", "latentstyles", "datastore", "mmathPr", "ftnsep", "ftnsepc", "ftncn",
                "aftnsep", "aftnsepc", "aftncn", "nonshppict", "shpinst", "picprop", "objdata", "objclass",
                "objname", "comment", "author", "operator", "title", "subject", "keywords", "doccomm",
                "private", "userprops", "fchars", "lchars", "panose", "falt", "fname" })
            t[w] = { Kw::Skip };
        return t;
    }();
    return table;
}

// Code pages named by number (\ansicpg, \cpg) that we can decode.
bool PageForNumber(int number, CodePage *page)
{
    switch (number) {
    case 1250:
        *page = CodePage::Cp1250;
        return true;
    case 1251:
        *page = CodePage::Cp1251;
        return true;
    case 1252:
        *page = CodePage::Cp1252;
        return true;
    case 1253:
        *page = CodePage::Cp1253;
        return true;
    case 1254:
        *page = CodePage::Cp1254;
        return true;
    case 1255:
        *page = CodePage::Cp1255;
        return true;
    case 1256:
        *page = CodePage::Cp1256;
        return true;
    case 1257:
        *page = CodePage::Cp1257;
        return true;
    case 1258:
        *page = CodePage::Cp1258;
        return true;
    case 874:
        *page = CodePage::Cp874;
        return true;
    case 866:
        *page = CodePage::Cp866;
        return true;
    case 20866:
        *page = CodePage::Koi8r;
        return true;
    default:
        // *page is left untouched here, so a caller can pass its current page and keep it when the
        // number is unknown.
        return false;
    }
}

// Font character sets that name a single-byte code page we hold. Others
// (the default set 1, Mac and Far East sets) fall back to the document's.
bool IsKnownCharset(int charset)
{
    switch (charset) {
    case 0:
    case 161:
    case 162:
    case 163:
    case 177:
    case 178:
    case 186:
    case 204:
    case 222:
    case 238:
    case 255:
        return true;
    default:
        return false;
    }
}

// Kept out of IsKnownCharset because it names no code page: PageOfFont reports it through a flag
// and TextByte maps the bytes itself.
constexpr int SymbolCharset = 2;

// What the font table says of one font; -1 means not stated. When both are usable, Cpg wins over
// Charset.
struct FontInfo {
    int Charset = -1;
    int Cpg = -1;
};

// Holds views only: the input bytes and the callback must outlive the parser. One object serves
// one document, since nothing resets its state after Run.
class Parser {
public:
    Parser(QByteArrayView in, const std::function<void(QStringView)> &out)
        : P(in.data())
        , End(in.data() + in.size())
        , Out(out)
    {
    }

    void Run()
    {
        // Done is set when the outermost group closes, so bytes after the document's last brace
        // are not read as text.
        while (P < End && !Done) {
            if (Skipping) {
                SkipStep();
                continue;
            }
            const char c = *P;
            switch (c) {
            case '{':
                ++P;
                PendingSkip = 0;
                StarPending = false;
                // The inner group starts with a copy of the outer one's state, so changes made
                // inside vanish when it is popped. Text before the first brace has no group and is
                // not shown.
                Groups.push_back(Groups.empty() ? Group {} : Groups.back());
                break;
            case '}':
                ++P;
                PendingSkip = 0;
                StarPending = false;
                PopGroup();
                break;
            case '\\':
                ControlWord();
                break;
            case '\r':
            case '\n':
                ++P; // line breaks in the file are not text
                break;
            case '\t':
                ++P;
                TextChar(u'\t');
                break;
            default:
                ++P;
                StarPending = false;
                if (static_cast<unsigned char>(c) >= 0x20)
                    TextByte(static_cast<unsigned char>(c));
                break;
            }
        }
        // The last paragraph may lack its \par; an empty remainder adds no line.
        if (!Line.isEmpty())
            Out(Line);
    }

private:
    Group &Top() { return Groups.back(); }

    void PopGroup()
    {
        if (Groups.empty())
            return;
        Groups.pop_back();
        if (Groups.empty())
            Done = true; // the document's own group has closed
    }

    // Ignores the rest of the current group. Only nesting, escaped braces
    // and \bin data matter here, so no state is kept per level.
    void StartSkip()
    {
        // The document's own group is never dropped, whatever it holds.
        if (Groups.size() <= 1)
            return;
        Skipping = true;
        SkipNest = 0;
    }

    // Takes one step through a skipped group. The group itself is still on Groups, while groups
    // nested in it are only counted in SkipNest, so the brace met at count 0 is its own and pops
    // it.
    void SkipStep()
    {
        const char c = *P;
        if (c == '{') {
            ++SkipNest;
            ++P;
        } else if (c == '}') {
            ++P;
            if (SkipNest == 0) {
                Skipping = false;
                PopGroup();
            } else {
                --SkipNest;
            }
        } else if (c == '\\') {
            ++P;
            if (P >= End)
                return;
            if (IsAlpha(*P)) {
                std::string_view word;
                bool hasParam;
                long param;
                // The whole word must be read to recognise \bin: its raw bytes may contain braces
                // that would upset the count.
                ReadWord(&word, &hasParam, &param);
                if (word == "bin" && hasParam && param > 0)
                    SkipBytes(param);
            } else {
                ++P; // \{ \} \\ and the like
            }
        } else {
            ++P;
        }
    }

    static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    void SkipBytes(long count)
    {
        // Compared with what is left before moving, so P never passes End when the count is larger
        // than the file. Callers pass positive counts only.
        if (count >= End - P)
            P = End;
        else
            P += count;
    }

    // Reads a control word's letters and parameter; P stands on its first
    // letter. The parameter saturates instead of overflowing.
    void ReadWord(std::string_view *word, bool *hasParam, long *param)
    {
        const char *start = P;
        while (P < End && IsAlpha(*P))
            ++P;
        *word = std::string_view(start, P - start);
        bool negative = false;
        if (P + 1 < End && *P == '-' && IsDigit(P[1])) {
            negative = true;
            ++P;
        }
        long value = 0;
        *hasParam = false;
        while (P < End && IsDigit(*P)) {
            *hasParam = true;
            if (value < 1000000000L)
                value = value * 10 + (*P - '0');
            ++P;
        }
        *param = negative ? -value : value;
        if (P < End && *P == ' ')
            ++P; // the delimiting blank belongs to the word
    }

    void ControlWord()
    {
        // Handles everything that starts with a backslash: letters go to Word with their
        // parameter, any other character is a symbol of its own and takes no parameter or
        // delimiting blank.
        ++P; // the backslash
        if (P >= End)
            return;
        const char c = *P;
        if (IsAlpha(c)) {
            std::string_view word;
            bool hasParam;
            long param;
            ReadWord(&word, &hasParam, &param);
            Word(word, hasParam, param);
            return;
        }
        ++P;
        StarPending = false;
        switch (c) {
        case '*':
            StarPending = true;
            break;
        case '\'': {
            int value = 0;
            int digits = 0;
            // Takes up to two hex digits: \'e9 gives 14 * 16 + 9 = 233. With no digit nothing is
            // added. The byte goes through TextByte, so it is decoded by the font and counts as
            // one fallback character.
            while (digits < 2 && P < End && HexValue(*P) >= 0) {
                value = value * 16 + HexValue(*P);
                ++P;
                ++digits;
            }
            if (digits > 0)
                TextByte(static_cast<unsigned char>(value));
            break;
        }
        case '\\':
        case '{':
        case '}':
            TextChar(char16_t(c));
            break;
        case '~':
            TextChar(u'\u00A0');
            break;
        case '_':
            TextChar(u'-');
            break;
        case '-': // optional hyphen: shown only where a line breaks
            if (PendingSkip > 0)
                --PendingSkip;
            break;
        case '\r':
        case '\n':
            // For a CR LF pair only the CR gets here; Run then drops the LF, so one paragraph ends
            // and not two.
            Word("par", false, 0); // a backslash before a line break is \par
            break;
        default:
            break;
        }
    }

    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Carries out one control word. A pending \* is used up by the first word after it, known or
    // not.
    void Word(std::string_view word, bool hasParam, long param)
    {
        const auto &table = Keywords();
        const auto it = table.find(word);
        const bool star = StarPending;
        StarPending = false;
        if (it == table.end()) {
            // An unknown destination marked ignorable goes whole.
            if (star)
                StartSkip();
            return;
        }
        const KwInfo info = it->second;
        if (star && info.Kind != Kw::Ud) {
            StartSkip();
            return;
        }
        if (Groups.empty())
            return;
        Group &g = Top();
        switch (info.Kind) {
        case Kw::Par:
            PendingSkip = 0;
            if (g.Kind == Mode::Text && g.InTable) {
                // Paragraphs inside a cell stay on the row's line.
                if (!Line.isEmpty() && !Line.endsWith(u' '))
                    Line += u' ';
            } else if (g.Kind == Mode::Text) {
                EndParagraph();
            }
            break;
        case Kw::Line:
            PendingSkip = 0;
            if (g.Kind == Mode::Text)
                EndParagraph();
            break;
        case Kw::Tab:
            PendingSkip = 0;
            TextChar(u'\t');
            break;
        case Kw::Cell:
            PendingSkip = 0;
            if (g.Kind == Mode::Text) {
                // The tab is owed, not written: the next text or the next \cell writes it.
                // "a\cell\cell b\cell\row" gives a, two tabs and b, with no tab after the last
                // cell because EndParagraph drops the one still owed.
                if (PendingCell)
                    Line += u'\t';
                PendingCell = true;
            }
            break;
        case Kw::Row:
            PendingSkip = 0;
            if (g.Kind == Mode::Text)
                EndParagraph();
            break;
        case Kw::Sect:
        case Kw::Page:
            // A break of page or section ends a paragraph that has text;
            // after a \par it adds no empty line.
            PendingSkip = 0;
            if (g.Kind == Mode::Text && !Line.isEmpty())
                EndParagraph();
            break;
        case Kw::Char:
            TextChar(info.Ch);
            break;
        case Kw::NoChar:
            if (PendingSkip > 0)
                --PendingSkip;
            break;
        case Kw::U: {
            PendingSkip = 0;
            long code = param;
            if (code < 0)
                code += 65536;
            if (hasParam && code >= 0 && code <= 0xFFFF)
                TextChar(char16_t(code));
            PendingSkip = g.Uc;
            break;
        }
        case Kw::Uc:
            // Clamped to 0..32, which fits the byte in Group and keeps a wild value from
            // swallowing a long stretch of text.
            g.Uc = std::uint8_t(param < 0 ? 0 : param > 32 ? 32 : param);
            break;
        case Kw::F:
            // Inside the font table \f names the entry that the following \fcharset and \cpg
            // describe; elsewhere it selects the font for the group's text.
            if (g.Kind == Mode::FontTable) {
                TableFont = int(param);
                Fonts[TableFont];
            } else {
                g.Font = int(param);
            }
            break;
        case Kw::Deff:
            DefaultFont = int(param);
            break;
        case Kw::AnsiCpg:
            PageForNumber(int(param), &DocPage);
            break;
        case Kw::FCharset:
            if (g.Kind == Mode::FontTable)
                Fonts[TableFont].Charset = int(param);
            break;
        case Kw::Cpg:
            if (g.Kind == Mode::FontTable)
                Fonts[TableFont].Cpg = int(param);
            break;
        case Kw::Plain:
            g.Font = -1;
            g.Hidden = false;
            break;
        case Kw::Pard:
            g.InTable = false;
            break;
        case Kw::Intbl:
            g.InTable = true;
            break;
        case Kw::V:
            // Plain \v and \v1 hide, \v0 shows again. hasParam is needed because a missing
            // parameter also reads as 0.
            g.Hidden = !hasParam || param != 0;
            break;
        case Kw::Bin:
            if (hasParam && param > 0)
                SkipBytes(param);
            break;
        case Kw::FontTbl:
            g.Kind = Mode::FontTable;
            break;
        case Kw::Upr:
            g.Kind = Mode::UprAnsi;
            break;
        case Kw::Ud:
            if (g.Kind == Mode::UprAnsi)
                g.Kind = Mode::Text;
            break;
        case Kw::Skip:
            StartSkip();
            break;
        }
    }

    void EndParagraph()
    {
        PendingCell = false;
        // An empty Line is passed on too, so blank paragraphs are kept. The view is valid only
        // during the call, as Line is cleared right after.
        Out(Line);
        Line.clear();
    }

    bool Visible()
    {
        if (Groups.empty())
            return false;
        const Group &g = Top();
        return g.Kind == Mode::Text && !g.Hidden;
    }

    void TextChar(char16_t ch)
    {
        // Counted before visibility is checked, so the fallback is used up in hidden text as well.
        if (PendingSkip > 0) {
            --PendingSkip;
            return;
        }
        if (!Visible())
            return;
        if (PendingCell) {
            Line += u'\t';
            PendingCell = false;
        }
        Line += QChar(ch);
    }

    void TextByte(unsigned char byte)
    {
        if (PendingSkip > 0) {
            --PendingSkip;
            return;
        }
        if (!Visible())
            return;
        char16_t ch;
        if (byte < 0x80) {
            // Plain ASCII needs no font lookup.
            ch = byte;
        } else {
            bool symbol = false;
            const CodePage page = PageOfFont(&symbol);
            // Symbol fonts put pictures on letter codes: 0xB7 becomes a round bullet and 0xA7 a
            // small square; the rest decode as Cp1252.
            if (symbol)
                ch = byte == 0xB7  ? u'\u2022'
                    : byte == 0xA7 ? u'\u25AA'
                                   : core::UnicodeOf(CodePage::Cp1252, byte);
            else
                ch = core::UnicodeOf(page, byte);
        }
        TextChar(ch);
    }

    // Finds the code page for the current font: its own \cpg first, then its charset, then the
    // document's page. Needs an open group, which TextByte has ensured through Visible.
    CodePage PageOfFont(bool *symbol)
    {
        const int font = Top().Font < 0 ? DefaultFont : Top().Font;
        const auto it = Fonts.constFind(font);
        if (it == Fonts.constEnd())
            return DocPage;
        CodePage page;
        if (it->Cpg >= 0 && PageForNumber(it->Cpg, &page))
            return page;
        if (it->Charset == SymbolCharset) {
            *symbol = true;
            // TextByte ignores this page once *symbol is set.
            return DocPage;
        }
        if (IsKnownCharset(it->Charset))
            return core::CodePageForCharset(it->Charset);
        return DocPage;
    }

    const char *P;
    const char *End;
    const std::function<void(QStringView)> &Out;

    std::vector<Group> Groups;
    bool Done = false;
    bool Skipping = false;
    // Groups open inside the one being skipped.
    long SkipNest = 0;
    bool StarPending = false;
    int PendingSkip = 0;
    // A cell has ended and its tab is not yet written.
    bool PendingCell = false;
    QString Line;

    // No \ansicpg: the reader's home code page.
    CodePage DocPage = CodePage::Cp1251;
    int DefaultFont = 0;
    int TableFont = 0;
    QHash<int, FontInfo> Fonts;
};

} // namespace

// Looks at the first bytes only: a blank or a byte order mark before the brace makes it false, and
// the version number is not checked.
bool RtfReader::IsRtf(QByteArrayView bytes)
{
    return bytes.startsWith("{\\rtf");
}

// Does not call IsRtf itself. lineOut is called while parsing runs, in document order, and its
// view must be copied to be kept.
void RtfReader::Read(QByteArrayView rtf, const std::function<void(QStringView)> &lineOut)
{
    Parser(rtf, lineOut).Run();
}

QStringList RtfReader::ReadLines(QByteArrayView rtf)
{
    QStringList lines;
    // toString makes the copy that outlives the parser's buffer.
    Read(rtf, [&lines](QStringView line) { lines.append(line.toString()); });
    return lines;
}

} // namespace book

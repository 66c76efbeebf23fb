#pragma once
// Turns the XHTML of an EPUB's content documents into the book's lines,
// streaming: the document is fed in blocks of any size and lines come out as
// soon as they are complete, so that memory stays small whatever the size of
// the document. The scanner is forgiving, as readers are with real books:
// unclosed or stray tags, undeclared entities and cut-off documents still
// give their text.
//
// What comes out, one line per block:
//  - paragraphs, list items, table rows, divisions and the like: four
//    blanks and the text (white space collapsed as a browser does);
//    `br` ends a line; table cells are separated by a tab;
//  - headings h1 to h6: the text between a heading tag pair, "<h2>Title</h2>",
//    so that the markup step cuts the tags on the page and a heading still
//    counts as one where the contents are gathered from the lines;
//  - entities (the XML ones, numeric ones and the common HTML names) are
//    decoded to UTF-8; a "<" or ">" of the text is written as "&lt;"/"&gt;",
//    which the markup step turns back when the page is laid out;
//  - images give their alt text in brackets, or nothing;
//  - the head, scripts, styles and SVG give nothing, nor do elements hidden
//    from display (`hidden`, display:none) and page-break markers;
//  - text in a language other than the book's (`xml:lang` or `lang` on it
//    or on an element around it, the `html` element's too) is wrapped in
//    `<span xml:lang="de">...</span>`, closed at each line's end and opened
//    again on the next, so that every line stands alone; the markup step
//    cuts the tags and the marks of a line are read from them;
//  - note references are wrapped in `<a type="note">...</a>`: an `a` whose
//    epub:type holds "noteref" or whose role is "doc-noteref", or an `a`
//    pointing at a "#" fragment that sits inside `sup` or whose text is a
//    number, a bracketed number ("[12]", "(3)") or asterisks;
//  - footnotes and endnotes (an `aside` or notes section whose epub:type or
//    role names a note) are held back and come after the rest of the
//    document, behind one empty line, so that they do not interrupt the
//    sentence they belong to.
// Control characters are dropped, so no line can start with the byte 0x1A
// that ends a text.
#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QStringDecoder>

#include <functional>
#include <vector>

namespace book {

class XhtmlText {
public:
    using LineOut = std::function<void(QByteArrayView line)>;
    // An element with this id starts on the line being built (the next line
    // that comes out of the flow). Not called inside notes.
    using AnchorOut = std::function<void(QByteArrayView id)>;

    XhtmlText(LineOut lineOut, AnchorOut anchorOut = {});
    void Feed(QByteArrayView block);
    // Ends the document: the open line, then the held-back notes.
    void Finish();

    // The book's own language (an EPUB's dc:language): text in it needs no
    // span. Set before the first Feed.
    void SetBookLanguage(const QString &tag);

    // Decodes the entity name between "&" and ";" ("amp", "#233", "#xE9");
    // empty when it is not known.
    static QByteArray DecodeEntity(QByteArrayView name);

private:
    enum class State { Text, Markup, Comment, CData, Entity };
    struct Element {
        QByteArray Name;
        bool Block = false, Skip = false, Note = false, Pre = false;
        int Heading = 0;
        QByteArray Language; // declared here or around, normalised; empty: the book's
        bool NoteRef = false; // inside a note reference
        // A link to a fragment that is a note reference if its text looks
        // like one: where that text began in which line.
        bool MaybeNoteRef = false;
        qsizetype RefAt = 0;
        quint64 RefLine = 0;
    };
    struct Line {
        QByteArray Text;
        int Heading = 0;
        bool Space = false;
        // The marks open at the end of Text.
        QByteArray Language;
        bool NoteRef = false;
        quint64 Serial = 0; // counts the lines this one has been
    };

    void StartDocument();
    void FeedUtf8(QByteArrayView block);
    // Takes the text of `block` from `from` up to the next "<" or "&";
    // answers where it stopped.
    qsizetype TextRun(QByteArrayView block, qsizetype from);
    void TextChar(char c);
    // The marks the text to come wants, after a change of the stack.
    void MarksChanged();
    bool MarksMatch(const Line &line) const
    {
        return line.NoteRef == WantNoteRef && line.Language == WantLanguage;
    }
    // Before a visible character: closes and opens the marks of the line to
    // match, the pending blank between the closing and the opening tags.
    void PutMarks(Line &line);
    void AppendText(QByteArrayView text);
    void EndLine();
    void Tag(QByteArrayView markup);
    void OpenElement(Element e, bool selfClosing);
    void CloseElement(QByteArrayView name);
    void ElementEnds(const Element &e);
    bool Skipping() const { return SkipDepth > 0; }
    Line &Current() { return NoteDepth > 0 ? NoteLine : FlowLine; }
    void Emit(const Line &line, bool note);

    LineOut OnLine;
    AnchorOut OnAnchor;
    State Mode = State::Text;
    QByteArray Pending;       // markup or entity being collected
    char Quote = 0;           // the quote open inside a tag
    int PreDepth = 0, SkipDepth = 0, NoteDepth = 0;
    std::vector<Element> Stack;
    Line FlowLine, NoteLine;
    QByteArray BookLanguage;
    QByteArray WantLanguage; // empty: none
    bool WantNoteRef = false;
    QByteArrayList Notes;
    QByteArray Out;           // the line being handed out
    qint64 NoteBytes = 0;
    QByteArray Head;          // the first bytes, until the byte order mark is known
    bool Started = false;
    bool Utf16 = false;
    QStringDecoder Decoder;
};

} // namespace book

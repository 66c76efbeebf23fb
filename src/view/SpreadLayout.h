#pragma once
// Fills the two facing pages from a position in the book. The state fields
// are the window's layout state; the window owns one SpreadLayout, hands it
// the two page controls, a line source and a host for the parts that touch
// other controls (labels, pictures, speech, focus).
#include "core/TextMarks.h"
#include "view/LayoutPage.h"

#include <QString>
#include <functional>

namespace view {

struct LayoutOptions {
    bool LineBr = true; // join lines with a space where no rule keeps the break
    bool NoIndent = true; // keep the break before "  " indents and empty lines
    bool NoPunct = false; // keep the break after . ! ? : ;
    bool Justify = false; // pad displayed lines to the page width
};

// The window's side of a layout. Every call has a harmless default, so a test
// or a benchmark overrides only what it looks at.
class SpreadHost {
public:
    virtual ~SpreadHost() = default;
    // First thing of every layout: the left page's top := page area height / 3
    // (it matters only when auto-scroll has freed the page from its area).
    virtual void PlaceLeftPageTop() { }
    // PosEdit and Page1Label := positionText, ProgressBar := progress.
    virtual void ShowSpreadPosition(const QString &positionText, int progress)
    {
        Q_UNUSED(positionText);
        Q_UNUSED(progress);
    }
    // Page 1 or 2 is filled: draw its picture (ReImage1 / ReImage2).
    virtual void DrawPage(int page) { Q_UNUSED(page); }
    // Page2Label := text (the number of the spread's last line).
    virtual void ShowLastSpreadLine(const QString &text) { Q_UNUSED(text); }
    virtual void FocusActiveRichEdit() { }
    // FormReady and the window visible: only then are lines justified.
    virtual bool CanJustify() const { return true; }
    // A jump stops reading aloud (StopClick) after the counters are set.
    virtual void StopSpeech() { }
};

class SpreadLayout {
public:
    // Book state copied in by the window (BookFile not empty / LastLine).
    bool BookOpen = false;
    int LastLine = 0;

    // Layout state.
    int SpreadLine = 0;
    int CurLine = 0;
    int FetchLine = 0;
    QString PrevLineText;
    QString NextLineText;
    bool JumpPending = false;
    int ActivePage = 1;
    // The book ran out on a page too full to show its last line whole: that
    // line was taken off like on any full page and opens the next page (or
    // the next spread), so the end of the book is always seen.
    bool EndCarried = false;

    LayoutOptions Options;

    LayoutPage *Page1 = nullptr; // RichEdit1, also the measure of width and line height
    LayoutPage *Page2 = nullptr; // RichEdit2
    SpreadHost *Host = nullptr; // may stay null

    // Line n of the book, code-page converted and decoded; an empty string
    // beyond the book (the window's memory or low-memory source decides).
    std::function<QString(int lineNumber)> LineSource;
    // Markup removal run on every laid-out line; identity when unset.
    std::function<QString(const QString &)> StripMarkup;
    // Line n as StripMarkup(LineSource(n)) gives it, and its marks at
    // offsets into that text; only Marks asks it. Unset: no marks.
    std::function<QString(int lineNumber, core::TextMarks *marks)> MarkedLineSource;

    // A freshly loaded book: position 0, empty look-ahead, jump pending.
    void StartBook(int lastLine);
    // No book: counters to 0; layouts then do nothing.
    void CloseBook();

    // Fills page 1 then page 2 from CurLine / the look-ahead buffers. Returns
    // false when it stopped before touching anything (no book, or the
    // position lies beyond the book).
    bool LayOutSpread();
    // Jump to position n (negative: 0) and lay out. The window's GoToLine adds
    // the pad-mode branch in front of it.
    void GoToLine(int n);
    // Where book line n begins on the spread on screen: the page (1 or 2) and
    // the offset of the first visible character of that line or, when it
    // shows nothing, of the lines after it. False when that lies outside the
    // spread. The layout only changes the blanks and line breaks around and
    // inside lines (joins, justification), so the visible characters of the
    // lines before it are counted off the pages' texts.
    bool LineStart(int line, int *page, int *offset) const;
    // The marks of the book lines on page 1 or 2 of the spread on screen,
    // at offsets into that page's Text(), found the way LineStart finds a
    // line: by the visible characters. A span that a page's end cuts goes
    // on at offset 0 of the next page; spans of one language that only
    // blanks and line breaks part are one.
    core::TextMarks Marks(int page) const;
    // True when the spread on screen shows the book's last line, whole.
    bool AtBookEnd() const { return BookOpen && FetchLine > LastLine && !EndCarried; }

    // The position of the spread that ends just before `position` begins:
    // the spread laid out from it, followed by Page Down, lands on
    // `position` (or, when no spread ends exactly there, the nearest one
    // that reaches it). Found by laying out trial spreads on the pages; the
    // state is put back, the pages' texts are not (the caller lays out).
    int PositionBefore(int position);
    // The position of the last spread: the highest start whose spread shows
    // the book's last line whole. Same trial layouts as above.
    int LastSpreadStart();

    // FetchLine + 1, then that line from LineSource.
    QString FetchNextLine();
    // Widens one displayed line with spaces towards the left page's width.
    QString JustifyLine(const QString &line) const;
    int LineHeight() const;

private:
    struct FillState;
    class LineAhead;

    // Lays out a spread from position p on the pages without the host and
    // answers where the next spread would begin, and whether the book's end
    // was shown whole.
    int TrialNext(int p, bool *showsEnd);
    // The lowest start p <= top for which holds(p), which turns from false to
    // true as p grows: steps back from origin by doubling steps, then halves
    // the gap; top when nothing below it holds. Puts the layout state back.
    int LowestStart(int origin, int top, const std::function<bool(int)> &holds);
    void FillPage(LayoutPage &page, int pageNumber, int lineHeight, int &separatorLength, LineAhead &ahead);
    // One pass of the fill loop on the state: fetches the next line and
    // answers the piece it appends to the page (empty when none).
    QString NextPiece(FillState &state, LineAhead &ahead) const;
    void JustifyPage(LayoutPage &page) const;
    double AverageSpaceWidth() const;
    // The advance one space adds to a line, exactly; 0 when unknown.
    qreal SpaceAdvance() const;
    QString WidenLine(const QString &line, double spaceWidth, qreal spaceAdvance) const;
    // A look-ahead line goes through StripMarkup once more on the page: its
    // marks go through with it.
    QString StripAgain(const QString &text, core::TextMarks *marks) const;

    // A trial spread only answers where it ends: its pages are not justified.
    bool InTrial = false;
    // The look-ahead line each page of the spread began with: markup is
    // removed from it once more as it goes on the page.
    int LookAheadLine[2] = { -1, -1 };
    // Characters a displayed line held on the last page filled; it sizes the
    // batches of lines appended at once, never the result.
    double CharsPerLineHint = 0;
};

// ProgressBar value for a spread at curLine: Round(curLine * 100 / lastLine);
// 0 for an empty book.
int ProgressPosition(int curLine, int lastLine);

} // namespace view

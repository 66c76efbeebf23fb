#pragma once
// What the spread layout needs of a page: a word-wrapping text holder that
// measures itself. The real one is PageControl; tests and benchmarks also run
// the layout over simple fakes through this interface.
#include <QString>

namespace view {

class LayoutPage {
public:
    virtual ~LayoutPage() = default;

    // Whole text; line breaks are CR LF and the text read back is the text set.
    virtual QString Text() const = 0;
    virtual void SetText(const QString &text) = 0;
    // Same result as SetText(Text() + text) / SetText(Text().left(length));
    // a page may do them cheaper than a full re-wrap.
    virtual void AppendText(const QString &text) { SetText(Text() + text); }
    virtual void TruncateText(int length)
    {
        if (length < Text().size())
            SetText(Text().left(qMax(0, length)));
    }
    virtual int TextLength() const { return int(Text().size()); }
    virtual void ClearUndo() { }

    // Displayed (wrapped) lines: the count leaves out an empty last line, so an
    // empty text has none.
    virtual int LineCount() const = 0;
    // Displayed line i without its line break; a wrapped line keeps the space
    // it wrapped at. Out of range: empty.
    virtual QString LineText(int i) const = 0;
    // Displayed line holding a text offset (a wrap point belongs to the line
    // it opens; a line break to the line it ends).
    virtual int LineFromOffset(int offset) const = 0;
    // Replaces displayed line i (not its line break) and re-wraps.
    virtual void ReplaceLine(int i, const QString &text) = 0;

    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;
    // Pixel height of one displayed line in the page font.
    virtual int LineHeight() const = 0;
    // Pixel width of a text in the page font (rounded up).
    virtual int TextWidth(const QString &text) const = 0;
    // The same width before rounding, where the page knows it: TextWidth is
    // always TextAdvance rounded up.
    virtual qreal TextAdvance(const QString &text) const { return TextWidth(text); }
};

} // namespace view

#pragma once

#include "core/TextMarks.h"

#include <QString>

namespace session {

// The text that reading aloud takes its chunks from: the two pages of the
// spread, or the pad. The window's page controls and its pad serve it; the
// reading session never sees a widget.
class ReadingText {
public:
    virtual ~ReadingText() = default;

    // 1 or 2: the page being read on the spread; 0: the pad.
    virtual int ActivePage() const = 0;
    // The page's (or the pad's) text, with CR LF line breaks.
    virtual QString Text(int page) const = 0;
    // The caret of the page or the pad (offsets count a line break as two):
    // the next chunk begins at the character before it.
    virtual int Caret(int page) const = 0;
    // The reading point moves past what was handed over: the caret goes to
    // `caret`, and the pad shows the next `ahead` characters highlighted.
    virtual void MoveCaret(int page, int caret, int ahead) = 0;
    // The right page is used up: the next spread is laid out. False at the
    // end of the book, where nothing more comes.
    virtual bool TurnSpread() = 0;
    // The left page is used up: reading goes on on the right page.
    virtual void TurnToRightPage() = 0;
    // A step back from the right page: the left page becomes the active one.
    virtual void TurnToLeftPage() = 0;
    // A step back from the left page: the spread before this one is laid
    // out, its left page active. False at the book's start.
    virtual bool TurnSpreadBack() = 0;
    // The pad's document revision (marks of an edited pad are dropped); -1
    // for the pages.
    virtual int Revision(int page) const = 0;

    // The book's lines on the spread, for the end of a chapter: the line
    // before the spread's first (SpreadLine), its last (CurLine), and where a
    // line's text begins on the spread (false when nothing of it shows).
    virtual int SpreadLine() const = 0;
    virtual int CurLine() const = 0;
    virtual bool LineStart(int line, int *page, int *offset) const = 0;

    // The marks the book carries over a page's text (1, 2), with offsets
    // into Text(page); the pad has none.
    virtual core::TextMarks Marks(int page) const
    {
        Q_UNUSED(page);
        return {};
    }
    // The language the book declares ("en", "ru"); empty when it declares none.
    virtual QString BookLanguage() const { return {}; }
};

} // namespace session

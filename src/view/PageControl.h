#pragma once
// One page of the open book: a read-only, word-wrapping text view that keeps
// its text exactly as set (line breaks CR LF, so every offset counts a break
// as two characters), answers questions about its displayed lines, carries
// the caret that marks the reading point, and paints itself with line i at
// y = LineHeight * i, the same place the page's picture draws it.
#include "view/LayoutPage.h"

#include <QTextLayout>
#include <QTimer>
#include <QWidget>
#include <vector>

namespace view {

class PageControl : public QWidget, public LayoutPage {
    Q_OBJECT
public:
    explicit PageControl(QWidget *parent = nullptr);

    // LayoutPage
    QString Text() const override { return TextBuffer; }
    void SetText(const QString &text) override; // caret to 0
    void AppendText(const QString &text) override;
    void TruncateText(int length) override;
    int TextLength() const override { return int(TextBuffer.size()); }
    void ClearUndo() override { } // read-only: there is nothing to undo
    int LineCount() const override;
    QString LineText(int line) const override;
    void ReplaceLine(int line, const QString &text) override; // keeps the caret where it was
    // The text keeps a right margin, as the page's edge keeps a left one:
    // a glyph that reaches past its advance (or a line measured a pixel
    // short) is never cut at the page's edge.
    int PageWidth() const override { return qMax(0, width() - RightMargin()); }
    int RightMargin() const { return RightMarginValue; } // asked for every line measured: kept with the font
    int PageHeight() const override { return height(); }
    int LineHeight() const override { return LineHeightValue; }
    int TextWidth(const QString &text) const override;
    qreal TextAdvance(const QString &text) const override;

    // Offset of the first character of displayed line i, -1 beyond the lines
    // (the empty line after a final line break is a line here).
    int LineIndex(int line) const;
    // Length of displayed line i without its line break; 0 beyond the lines.
    int LineLength(int line) const;
    // Displayed line holding an offset (a wrap point belongs to the line it opens).
    int LineFromOffset(int offset) const override;

    // Selection; the caret is the selection start. Values are clamped to the text.
    int SelStart() const { return SelStartValue; }
    int SelLength() const { return SelLengthValue; }
    void SetSelStart(int start); // also empties the selection
    void SetSelLength(int length); // keeps the start
    void SetSelection(int start, int length);

    // Case-sensitive search forwards from offset `from` to the end of the text:
    // the offset of the first match, or -1 (also for an empty find text).
    int Find(const QString &what, int from) const;

    // The mark of what is being read aloud: the sentence, shaded lightly,
    // and the word in it, in the selection colour. A length of 0 leaves
    // that part out. Any change of the text clears the mark.
    void SetSpokenMark(int sentenceStart, int sentenceLength, int wordStart, int wordLength);
    void ClearSpokenMark();
    bool HasSpokenMark() const { return SentenceLength > 0 || WordLength > 0; }
    // The mark as format ranges on the text: the sentence first, then the
    // word (background QPalette::Highlight, text QPalette::HighlightedText).
    QList<QTextLayout::FormatRange> SpokenMarkRanges() const;

    // Text offset nearest to a point of the page.
    int OffsetAt(const QPoint &pos) const;
    // The box of the character at offset on the page; null beyond the text.
    QRect CharacterRect(int offset) const;
    // Where the caret is drawn: a line one pixel wide and a line high
    // before the character at the caret (also at a line's end).
    QRect CaretRect() const;

    // The caret keys: arrows by character, Ctrl+arrows by word, Up and Down
    // by displayed line, Home and End to the line's ends. Keys that would
    // take the caret off the page answer PastStart or PastEnd and leave it.
    enum class CaretKey { NotCaretKey, Moved, PastStart, PastEnd };
    CaretKey MoveCaretByKey(int key, Qt::KeyboardModifiers modifiers);

    // The window keeps the keyboard focus on a hidden control and reads
    // from the active page: that page stands for the focus towards screen
    // readers, so that they follow its caret.
    void SetCaretFocus(bool on);
    bool HasCaretFocus() const { return CaretFocus; }
    // While the program reads aloud it moves the caret along with its voice;
    // a screen reader told of each move would read the lines over it. The
    // moves are kept back until reading ends, then the caret's place is told
    // once.
    void SetCaretNoticesHeld(bool held);
    // A left-button press at pos as if the mouse had made it: the caret goes
    // there and MouseDown(Qt::LeftButton, pos) is emitted.
    void LeftButtonDown(const QPoint &pos);

signals:
    // Every press in the page, after a left press has placed the caret.
    void MouseDown(Qt::MouseButton button, const QPoint &pos);
    // Wheel turned over the page (angle delta, negative towards the user).
    void WheelTurned(int delta);
    // The spoken mark moved or was cleared.
    void SpokenMarkChanged();
    // The caret moved, or the text under it changed.
    void CaretPlaceChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    struct DisplayLine {
        int Start;
        int Length; // without the line break
        int BreakLength; // 0 inside a paragraph (a wrap) and at the end of the text
    };

    void RelayoutAll();
    // Drops lines from `first` on and wraps the text again from that line's start.
    void RewrapFrom(int first);
    // Wraps paragraphs from `pos` to the end of the text onto Lines. When
    // `tail` holds the old lines after an edit ending at editEnd, wrapping
    // stops as soon as a new line starts where one of them does.
    void WrapFrom(int pos, std::vector<DisplayLine> *tail, int editEnd, int initialWindow);
    int LineBackoff(int line) const;
    // The last caret place on displayed line i (End goes there).
    int LineEnd(int line) const;
    void ClampSelection();
    int WrapWidth() const { return PageWidth(); }
    // Screen readers hear of changes once the page has settled: a page is
    // filled line by line, and one notice of its new text is enough.
    void NoteTextChanged();
    void NoteCaretMoved();
    void SendAccessibleNotices();
    void TellCaretFocus();

    // A hidden widget hears of its new size only when it is shown; every
    // question and edit first makes sure the wrap is for the current width.
    void Sync() const;

    QString TextBuffer;
    mutable std::vector<DisplayLine> Lines; // never empty: an empty text has one empty line
    // Fills [from, to) of display line i with a colour; answers the band.
    QRectF Band(int line, int from, int to) const;
    QColor SentenceShade() const;

    int SentenceStart = 0, SentenceLength = 0, WordStart = 0, WordLength = 0;
    int SelStartValue = 0;
    int SelLengthValue = 0;
    int SelAnchor = 0;
    bool Selecting = false;
    int LineHeightValue = 0;
    int RightMarginValue = 3;
    mutable int LaidOutWidth = -1;
    bool CaretFocus = false;
    bool CaretNoticesHeld = false;
    bool FocusNoticeHeld = false; // the page took the focus while notices were held
    QTimer AccessibleNotices;
    QString AnnouncedText;
    int AnnouncedCaret = 0;
    bool TextNoticePending = false;
    bool CaretNoticePending = false;
};

} // namespace view

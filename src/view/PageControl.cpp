#include "view/PageControl.h"

#include "view/PageAccessible.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QKeyEvent>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace view {

namespace {

bool IsBreakChar(QChar c)
{
    return c == u'\r' || c == u'\n';
}

QTextOption WrapOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Both texts begin with the same characters up to and including the first
// space that follows a non-space.
bool SameFirstWord(const QString &a, const QString &b)
{
    // Leading blanks do not count as a word: " the cat" and " the dog" agree up to the space after
    // "the" and give true.
    bool seenWord = false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (i >= b.size() || a.at(i) != b.at(i))
            return false;
        if (a.at(i) == u' ') {
            if (seenWord)
                return true;
        } else {
            seenWord = true;
        }
    }
    // No space followed the word, so its end is not certain and the answer is no.
    return false;
}

// Lines that end this close to the end of a trial window may have been cut
// by it; they are wrapped again with more text behind them.
constexpr int WindowMargin = 8;

} // namespace

PageControl::PageControl(QWidget *parent)
    : QWidget(parent)
{
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    // The toolkit will not clear the background, so paintEvent has to fill the whole area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A static initialiser runs once, so the factory is installed with the first page and not
    // again for later ones.
    static const bool accessibleFactory = [] {
        QAccessible::installFactory(&PageAccessible::Factory);
        return true;
    }();
    Q_UNUSED(accessibleFactory);
    // A single-shot timer of 0 ms fires when control returns to the event loop, so a run of edits
    // made in one go is told as one change.
    AccessibleNotices.setSingleShot(true);
    AccessibleNotices.setInterval(0);
    connect(&AccessibleNotices, &QTimer::timeout, this, &PageControl::SendAccessibleNotices);
    const QFontMetrics metrics(font());
    LineHeightValue = metrics.height() + metrics.leading();
    RightMarginValue = qMax(3, metrics.averageCharWidth() / 2);
    // The font has to be measured before this. The first layout also gives Lines its first entry,
    // which Lines.back() in LineCount relies on.
    RelayoutAll();
}

void PageControl::SetText(const QString &text)
{
    // The mark is made of offsets into the old text, so it goes before the text does. AppendText,
    // TruncateText and ReplaceLine keep the same order.
    ClearSpokenMark();
    TextBuffer = text;
    SelStartValue = SelLengthValue = SelAnchor = 0;
    RelayoutAll();
    NoteTextChanged();
}

void PageControl::AppendText(const QString &text)
{
    Sync();
    if (text.isEmpty())
        return;
    ClearSpokenMark();
    TextBuffer += text;
    // Text added at the end can only change the last displayed line and what
    // follows it.
    RewrapFrom(int(Lines.size()) - 1);
    NoteTextChanged();
}

void PageControl::TruncateText(int length)
{
    Sync();
    if (length >= TextBuffer.size())
        return;
    length = qMax(0, length);
    ClearSpokenMark();
    // The line is looked up while Lines still matches the text. Backing off a line matters because
    // a word cut short may now fit at the end of the line before.
    const int line = LineFromOffset(length);
    TextBuffer.truncate(length);
    RewrapFrom(LineBackoff(line));
    ClampSelection();
    NoteTextChanged();
}

int PageControl::LineCount() const
{
    Sync();
    // A text that ends in a line break has an empty last entry: "ab\r\n" has two entries in Lines
    // and counts as 1.
    return int(Lines.size()) - (Lines.back().Length == 0 ? 1 : 0);
}

QString PageControl::LineText(int line) const
{
    Sync();
    if (line < 0 || line >= int(Lines.size()))
        return QString();
    return TextBuffer.mid(Lines[line].Start, Lines[line].Length);
}

int PageControl::LineIndex(int line) const
{
    Sync();
    return line >= 0 && line < int(Lines.size()) ? Lines[line].Start : -1;
}

int PageControl::LineLength(int line) const
{
    Sync();
    return line >= 0 && line < int(Lines.size()) ? Lines[line].Length : 0;
}

int PageControl::LineFromOffset(int offset) const
{
    Sync();
    const auto it = std::upper_bound(
        Lines.begin(), Lines.end(), offset, [](int value, const DisplayLine &l) { return value < l.Start; });
    return it == Lines.begin() ? 0 : int(it - Lines.begin()) - 1;
}

// Replaces the text, moves the selection along and rewraps as little as it can. The old text, its
// last character and the old lines behind it are taken before they are overwritten, since the
// choice of where to start and stop wrapping compares old with new.
void PageControl::ReplaceLine(int line, const QString &text)
{
    Sync();
    if (line < 0 || line >= int(Lines.size()))
        return;
    const int start = Lines[line].Start;
    const int oldLength = Lines[line].Length;
    const QString oldText = TextBuffer.mid(start, oldLength);
    const QChar oldLast = oldLength > 0 ? oldText.back() : QChar();
    const int newLength = int(text.size());
    const int delta = newLength - oldLength;
    ClearSpokenMark();
    TextBuffer.replace(start, oldLength, text);

    // The caret stays on the character it stood at; the layout itself
    // widens lines after filling a page and must not move the reading point.
    auto shift = [&](int offset) {
        if (offset >= start + oldLength)
            return offset + delta;
        // Inside the replaced line an offset stays, but not past the new end: for a line at 10 cut
        // from 5 characters to 3, offset 14 becomes 13, while offset 17 behind it becomes 15.
        return qMin(offset, start + newLength);
    };
    // The end is moved first, since it is worked out from the old start.
    const int selEnd = shift(SelStartValue + SelLengthValue);
    SelStartValue = shift(SelStartValue);
    SelLengthValue = qMax(0, selEnd - SelStartValue);
    SelAnchor = shift(SelAnchor);

    if (std::any_of(text.begin(), text.end(), IsBreakChar)) {
        // New line breaks add paragraphs, so everything from here on is wrapped again without
        // looking for old lines to keep.
        RewrapFrom(LineBackoff(line));
    } else {
        // Only the edited paragraph can change, and once a new line starts
        // where an old one did, the rest of the page is as it was.
        std::vector<DisplayLine> tail(Lines.begin() + line + 1, Lines.end());
        // The old lines behind the edit get their new starts here, so that WrapFrom can compare
        // them directly with the starts it finds.
        for (DisplayLine &l : tail)
            l.Start += delta;
        // When the line still opens with the same word and the space after
        // it, the wrap in front of it stands (the line before broke because
        // that word did not fit), so rewrapping can start at the line itself.
        const int first = SameFirstWord(oldText, text) ? line : LineBackoff(line);
        const int pos = Lines[first].Start;
        Lines.resize(first);
        // With another last character, an old line that starts right at the end of the new text is
        // not yet accepted as a match; one further on is.
        const bool sameEnd = newLength > 0 && oldLength > 0 && text.back() == oldLast;
        // The first window holds the new line and enough of what follows to
        // trust where it ends; usually the next line then starts where it
        // did and nothing more is wrapped.
        WrapFrom(pos, &tail, start + newLength + (sameEnd ? 0 : 1), newLength + 3 * WindowMargin);
    }
    ClampSelection();
    update();
    NoteTextChanged();
}

int PageControl::TextWidth(const QString &text) const
{
    // The small amount taken off keeps rounding noise from adding a pixel: 12.0000000001 gives 12
    // and not 13.
    return int(std::ceil(TextAdvance(text) - 1e-9));
}

qreal PageControl::TextAdvance(const QString &text) const
{
    return QFontMetricsF(font()).horizontalAdvance(text);
}

void PageControl::SetSelStart(int start)
{
    SetSelection(start, 0);
}

void PageControl::SetSelLength(int length)
{
    SetSelection(SelStartValue, length);
}

void PageControl::SetSelection(int start, int length)
{
    SelStartValue = start;
    SelLengthValue = length;
    ClampSelection();
    // The anchor is copied after clamping; a later drag in mouseMoveEvent measures from it.
    SelAnchor = SelStartValue;
    update();
    NoteCaretMoved();
}

void PageControl::ClampSelection()
{
    const int size = int(TextBuffer.size());
    // The start is limited first because the room for the length depends on it: in 10 characters,
    // start 8 and length 5 become 8 and 2.
    SelStartValue = std::clamp(SelStartValue, 0, size);
    SelLengthValue = std::clamp(SelLengthValue, 0, size - SelStartValue);
    SelAnchor = std::clamp(SelAnchor, 0, size);
}

void PageControl::SetSpokenMark(int sentenceStart, int sentenceLength, int wordStart, int wordLength)
{
    const int size = int(TextBuffer.size());
    auto clampRange = [size](int &start, int &length) {
        start = std::clamp(start, 0, size);
        length = std::clamp(length, 0, size - start);
    };
    clampRange(sentenceStart, sentenceLength);
    clampRange(wordStart, wordLength);
    // The clamped values are compared, so asking for the same mark again neither repaints nor
    // emits the signal.
    if (sentenceStart == SentenceStart && sentenceLength == SentenceLength && wordStart == WordStart
        && wordLength == WordLength)
        return;
    SentenceStart = sentenceStart;
    SentenceLength = sentenceLength;
    WordStart = wordStart;
    WordLength = wordLength;
    update();
    emit SpokenMarkChanged();
}

void PageControl::ClearSpokenMark()
{
    if (!HasSpokenMark())
        return;
    SentenceStart = SentenceLength = WordStart = WordLength = 0;
    update();
    emit SpokenMarkChanged();
}

QColor PageControl::SentenceShade() const
{
    // The selection colour, faint over the page's own background.
    const QColor base = palette().color(QPalette::Base);
    const QColor high = palette().color(QPalette::Highlight);
    // The result is 78 percent base and 22 percent highlight: a channel at 1.0 in the base and 0.0
    // in the highlight gives 0.78.
    const double a = 0.22;
    return QColor::fromRgbF(float(base.redF() * (1 - a) + high.redF() * a),
        float(base.greenF() * (1 - a) + high.greenF() * a), float(base.blueF() * (1 - a) + high.blueF() * a));
}

QList<QTextLayout::FormatRange> PageControl::SpokenMarkRanges() const
{
    QList<QTextLayout::FormatRange> ranges;
    if (SentenceLength > 0) {
        QTextLayout::FormatRange r;
        r.start = SentenceStart;
        r.length = SentenceLength;
        r.format.setBackground(SentenceShade());
        ranges.append(r);
    }
    // The word comes after the sentence, so that formats applied in list order leave the word's
    // colours on top.
    if (WordLength > 0) {
        QTextLayout::FormatRange r;
        r.start = WordStart;
        r.length = WordLength;
        r.format.setBackground(palette().color(QPalette::Highlight));
        r.format.setForeground(palette().color(QPalette::HighlightedText));
        ranges.append(r);
    }
    return ranges;
}

// Lines must be up to date, since no Sync is done here; paintEvent has done it before. The range
// is cut to the line: for a line of 10 characters from 20, the range 15 to 25 becomes 20 to 25,
// and 30 to 35 gives an empty rectangle.
QRectF PageControl::Band(int line, int from, int to) const
{
    const DisplayLine &l = Lines[size_t(line)];
    from = qMax(from, l.Start);
    to = qMin(to, l.Start + l.Length);
    if (from >= to)
        return {};
    const QFontMetricsF metrics(font());
    const QString text = TextBuffer.mid(l.Start, l.Length);
    const qreal x1 = metrics.horizontalAdvance(text.left(from - l.Start));
    const qreal x2 = metrics.horizontalAdvance(text.left(to - l.Start));
    return QRectF(x1, LineHeightValue * line, x2 - x1, LineHeightValue);
}

int PageControl::Find(const QString &what, int from) const
{
    if (what.isEmpty())
        return -1;
    // A negative start searches from the beginning, while one past the end finds nothing.
    from = qMax(0, from);
    if (from > TextBuffer.size())
        return -1;
    return int(TextBuffer.indexOf(what, from, Qt::CaseSensitive));
}

int PageControl::OffsetAt(const QPoint &pos) const
{
    Sync();
    const int lineHeight = qMax(1, LineHeightValue);
    const int line = std::clamp(pos.y() < 0 ? 0 : pos.y() / lineHeight, 0, int(Lines.size()) - 1);
    const DisplayLine &l = Lines[line];
    QTextLayout layout(TextBuffer.mid(l.Start, l.Length), font());
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    int column = 0;
    if (textLine.isValid()) {
        textLine.setLineWidth(1e9);
        column = textLine.xToCursor(pos.x(), QTextLine::CursorBetweenCharacters);
    }
    layout.endLayout();
    return std::clamp(l.Start + column, l.Start, LineEnd(line));
}

int PageControl::LineEnd(int line) const
{
    const DisplayLine &l = Lines[size_t(line)];
    // A wrapped line's end offset is where the next line starts, and an
    // offset there is the next line's: its end is before the last character
    // (the space it wrapped at), so that the caret, and the line a screen
    // reader reads at it, stay on this line.
    const bool wrapped = l.BreakLength == 0 && size_t(line) + 1 < Lines.size() && l.Length > 0;
    return l.Start + l.Length - (wrapped ? 1 : 0);
}

QRect PageControl::CharacterRect(int offset) const
{
    Sync();
    if (offset < 0 || offset >= TextBuffer.size())
        return QRect();
    const int line = LineFromOffset(offset);
    const DisplayLine &l = Lines[size_t(line)];
    const QFontMetricsF metrics(font());
    const QString text = TextBuffer.mid(l.Start, l.Length);
    // Both halves of a CR LF give the same rectangle, as the column is held at the end of the
    // line.
    const int column = qMin(offset - l.Start, l.Length);
    const qreal x1 = metrics.horizontalAdvance(text.left(column));
    // A line break is as wide as a blank at the end of its line.
    const qreal x2 = column < l.Length ? metrics.horizontalAdvance(text.left(column + 1))
                                       : x1 + metrics.horizontalAdvance(u' ');
    return QRectF(x1, LineHeightValue * line, x2 - x1, LineHeightValue).toAlignedRect();
}

QRect PageControl::CaretRect() const
{
    Sync();
    const int line = LineFromOffset(SelStartValue);
    const DisplayLine &l = Lines[size_t(line)];
    const int x = TextWidth(TextBuffer.mid(l.Start, SelStartValue - l.Start));
    return QRect(qMin(x, qMax(0, width() - 1)), LineHeightValue * line, 1, LineHeightValue);
}

PageControl::CaretKey PageControl::MoveCaretByKey(int key, Qt::KeyboardModifiers modifiers)
{
    Sync();
    const bool ctrl = modifiers & Qt::ControlModifier;
    if (modifiers & ~(Qt::ControlModifier | Qt::KeypadModifier))
        return CaretKey::NotCaretKey;
    const int size = int(TextBuffer.size());
    const int caret = SelStartValue;
    const int line = LineFromOffset(caret);
    int to = caret;
    switch (key) {
    case Qt::Key_Left:
        if (caret == 0)
            return CaretKey::PastStart;
        if (ctrl) {
            QTextBoundaryFinder words(QTextBoundaryFinder::Word, TextBuffer);
            words.setPosition(caret);
            do {
                to = int(words.toPreviousBoundary());
            } while (to > 0 && !(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem));
            to = qMax(0, to);
        } else {
            to = caret - 1;
            // A line break is one step, whatever it is made of.
            if (to > 0 && TextBuffer.at(to) == u'\n' && TextBuffer.at(to - 1) == u'\r')
                --to;
        }
        break;
    case Qt::Key_Right:
        if (caret >= size)
            return CaretKey::PastEnd;
        if (ctrl) {
            QTextBoundaryFinder words(QTextBoundaryFinder::Word, TextBuffer);
            words.setPosition(caret);
            do {
                to = int(words.toNextBoundary());
            } while (to >= 0 && to < size && !(words.boundaryReasons() & QTextBoundaryFinder::StartOfItem));
            to = to < 0 ? size : to;
        } else {
            to = caret + 1;
            if (to < size && TextBuffer.at(caret) == u'\r' && TextBuffer.at(to) == u'\n')
                ++to;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (ctrl)
            return CaretKey::NotCaretKey;
        const int target = line + (key == Qt::Key_Up ? -1 : 1);
        if (target < 0)
            return CaretKey::PastStart;
        if (target >= LineCount())
            return CaretKey::PastEnd;
        // Measured on the caret's own line: at the end of the text there is
        // no character to take the place from.
        const DisplayLine &l = Lines[size_t(line)];
        const int x = TextWidth(TextBuffer.mid(l.Start, caret - l.Start));
        to = OffsetAt(QPoint(x, LineHeightValue * target + LineHeightValue / 2));
        break;
    }
    case Qt::Key_Home:
        if (ctrl)
            return CaretKey::NotCaretKey;
        to = Lines[size_t(line)].Start;
        break;
    case Qt::Key_End:
        if (ctrl)
            return CaretKey::NotCaretKey;
        to = LineEnd(line);
        break;
    default:
        return CaretKey::NotCaretKey;
    }
    SetSelStart(to);
    return CaretKey::Moved;
}

void PageControl::keyPressEvent(QKeyEvent *event)
{
    // A key pressed at the edge of the text counts as used; one that is none of the caret's goes
    // on to the base class.
    if (MoveCaretByKey(event->key(), event->modifiers()) == CaretKey::NotCaretKey)
        QWidget::keyPressEvent(event);
}

void PageControl::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The toolkit has told screen readers of the focus itself.
    CaretFocus = false;
}

void PageControl::SetCaretFocus(bool on)
{
    if (on == CaretFocus)
        return;
    CaretFocus = on;
    // The focus that comes back to a page while the program reads aloud is
    // told when the reading ends: a screen reader told of it now would read
    // the page's line over the voice.
    if (CaretNoticesHeld || FocusNoticeHeld) {
        FocusNoticeHeld = on;
        return;
    }
    TellCaretFocus();
}

void PageControl::TellCaretFocus()
{
    if (!QAccessible::isActive())
        return;
    if (CaretFocus) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
        // Where the caret stands on the page now in focus (it may have come
        // over the spine onto an offset the page had already told).
        QAccessibleTextCursorEvent moved(this, SelStartValue);
        QAccessible::updateAccessibility(&moved);
        AnnouncedCaret = SelStartValue;
    } else {
        QAccessible::State changed;
        changed.focused = true;
        QAccessibleStateChangeEvent lost(this, changed);
        QAccessible::updateAccessibility(&lost);
    }
}

void PageControl::SetCaretNoticesHeld(bool held)
{
    if (held == CaretNoticesHeld)
        return;
    CaretNoticesHeld = held;
    if (held)
        return;
    if (FocusNoticeHeld) {
        FocusNoticeHeld = false;
        TellCaretFocus();
    }
    NoteCaretMoved();
}

void PageControl::NoteTextChanged()
{
    emit CaretPlaceChanged();
    if (!QAccessible::isActive())
        return;
    TextNoticePending = true;
    AccessibleNotices.start();
}

void PageControl::NoteCaretMoved()
{
    emit CaretPlaceChanged();
    if (!QAccessible::isActive())
        return;
    CaretNoticePending = true;
    AccessibleNotices.start();
}

void PageControl::SendAccessibleNotices()
{
    const bool newText = TextNoticePending && AnnouncedText != TextBuffer;
    if (newText) {
        QAccessibleTextUpdateEvent changed(this, 0, AnnouncedText, TextBuffer);
        QAccessible::updateAccessibility(&changed);
        AnnouncedText = TextBuffer;
    }
    if ((CaretNoticePending || TextNoticePending) && !CaretNoticesHeld) {
        if (AnnouncedCaret == SelStartValue && newText && CaretFocus && !TextBuffer.isEmpty()) {
            // A page turned from its start onto the next page's start: the
            // caret's offset is the one told last, and a screen reader drops
            // a caret notice at the offset it last heard (Orca does), so the
            // listener would hear nothing of the new page. The notice goes
            // out as the new text's insertion leaves the caret, at the text's
            // end (the toolkit sends the offset the page answers then); a
            // second one at the start would be merged into it and dropped.
            // A screen reader reads the caret's place when it takes the
            // notice, and finds it at the start.
            const int caret = SelStartValue;
            SelStartValue = int(TextBuffer.size());
            QAccessibleTextCursorEvent inserted(this, SelStartValue);
            QAccessible::updateAccessibility(&inserted);
            SelStartValue = caret;
        } else if (AnnouncedCaret != SelStartValue) {
            QAccessibleTextCursorEvent moved(this, SelStartValue);
            QAccessible::updateAccessibility(&moved);
            AnnouncedCaret = SelStartValue;
        }
    }
    if (CaretNoticePending && SelLengthValue > 0) {
        QAccessibleTextSelectionEvent selected(this, SelStartValue, SelStartValue + SelLengthValue);
        QAccessible::updateAccessibility(&selected);
    }
    TextNoticePending = CaretNoticePending = false;
}

void PageControl::LeftButtonDown(const QPoint &pos)
{
    // The caret is placed before the signal goes out, so that a receiver finds it at the press.
    SetSelStart(OffsetAt(pos));
    emit MouseDown(Qt::LeftButton, pos);
}

void PageControl::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        Selecting = true;
        LeftButtonDown(pos);
    } else {
        emit MouseDown(event->button(), pos);
    }
    event->accept();
}

void PageControl::mouseMoveEvent(QMouseEvent *event)
{
    if (!Selecting || !(event->buttons() & Qt::LeftButton))
        return;
    const int anchor = SelAnchor;
    const int at = OffsetAt(event->position().toPoint());
    // Set directly, because SetSelection would move the anchor. With the anchor at 12 and the
    // mouse at 5, the selection starts at 5 and is 7 long, so it can grow to either side.
    SelStartValue = qMin(anchor, at);
    SelLengthValue = qAbs(at - anchor);
    update();
    NoteCaretMoved();
}

void PageControl::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Selecting = false;
}

void PageControl::wheelEvent(QWheelEvent *event)
{
    emit WheelTurned(event->angleDelta().y());
    event->accept();
}

void PageControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (width() != LaidOutWidth)
        RelayoutAll();
    emit CaretPlaceChanged();
}

void PageControl::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const QFontMetrics metrics(font());
        LineHeightValue = metrics.height() + metrics.leading();
        RightMarginValue = qMax(3, metrics.averageCharWidth() / 2);
        RelayoutAll();
        emit CaretPlaceChanged();
    }
}

void PageControl::paintEvent(QPaintEvent *event)
{
    Sync();
    QPainter painter(this);
    const QRect area = event->rect();
    painter.fillRect(area, palette().color(QPalette::Base));
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const qreal ascent = metrics.ascent();
    const int lineHeight = qMax(1, LineHeightValue);
    // Lines outside the area to repaint are skipped. They all have the same height, so a division
    // finds the first and the last.
    const int first = qMax(0, area.top() / lineHeight);
    const int last = qMin(int(Lines.size()) - 1, area.bottom() / lineHeight);
    const int selEnd = SelStartValue + SelLengthValue;

    for (int i = first; i <= last; ++i) {
        const DisplayLine &l = Lines[i];
        const QString text = TextBuffer.mid(l.Start, l.Length);
        const int top = lineHeight * i;
        const QPointF baseline(0, top + ascent);
        QRectF wordBand;
        if (HasSpokenMark()) {
            // Painting goes from back to front: the sentence's shade, the word's highlight, then
            // the text.
            const QRectF sentence = Band(i, SentenceStart, SentenceStart + SentenceLength);
            if (!sentence.isEmpty())
                painter.fillRect(sentence, SentenceShade());
            wordBand = Band(i, WordStart, WordStart + WordLength);
            if (!wordBand.isEmpty())
                painter.fillRect(wordBand, palette().color(QPalette::Highlight));
        }
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(baseline, text);
        // The whole line is drawn again, clipped to the word, so that the letters land exactly on
        // those already there.
        if (!wordBand.isEmpty()) {
            painter.save();
            painter.setClipRect(wordBand);
            painter.setPen(palette().color(QPalette::HighlightedText));
            painter.drawText(baseline, text);
            painter.restore();
        }

        if (SelLengthValue > 0) {
            // The part of the selection on this line, a line break included.
            const int from = qMax(SelStartValue, l.Start);
            const int to = qMin(selEnd, l.Start + l.Length + l.BreakLength);
            if (from < to || (from == to && from < l.Start + l.Length)) {
                const qreal x1 = metrics.horizontalAdvance(text.left(from - l.Start));
                qreal x2 = metrics.horizontalAdvance(text.left(qMin(to, l.Start + l.Length) - l.Start));
                // A selected line break shows as one blank: with 5 characters before a CR LF and a
                // selection from 3 to 7, the band covers the last 2 characters and a blank.
                if (to > l.Start + l.Length)
                    x2 += metrics.horizontalAdvance(u' ');
                const QRectF band(x1, top, x2 - x1, lineHeight);
                painter.fillRect(band, palette().color(QPalette::Highlight));
                painter.save();
                painter.setClipRect(band);
                painter.setPen(palette().color(QPalette::HighlightedText));
                painter.drawText(baseline, text);
                painter.restore();
            }
        } else if (SelStartValue >= l.Start && SelStartValue <= l.Start + l.Length
            && LineFromOffset(SelStartValue) == i) {
            // The offset at a wrap point is the end of one line and the start of the next. The
            // LineFromOffset test above has the caret drawn once, on the next line.
            const qreal x = metrics.horizontalAdvance(text.left(SelStartValue - l.Start));
            painter.fillRect(QRectF(x, top, 1, lineHeight), palette().color(QPalette::Text));
        }
    }
}

void PageControl::Sync() const
{
    // The lines are a cache of text and width, so const readers may bring them up to date. The
    // toolkit can hold back the resize event of a hidden widget, which leaves the width ahead of
    // the layout until a reader comes here.
    if (width() != LaidOutWidth)
        const_cast<PageControl *>(this)->RelayoutAll();
}

void PageControl::RelayoutAll()
{
    Lines.clear();
    WrapFrom(0, nullptr, 0, 0);
    // Noted after the wrapping, so WrapFrom must not reach a method that calls Sync: the width
    // would still differ and the layout would start again inside itself.
    LaidOutWidth = width();
    update();
}

void PageControl::RewrapFrom(int first)
{
    first = std::clamp(first, 0, int(Lines.size()) - 1);
    // The start is read before the resize drops the line that holds it.
    const int pos = Lines.empty() ? 0 : qMin(Lines[first].Start, int(TextBuffer.size()));
    Lines.resize(first);
    WrapFrom(pos, nullptr, 0, 0);
    update();
}

// A wrapped line is rewrapped from the line before it too, so that the wrap
// point in front of it is decided again with the text on both sides.
int PageControl::LineBackoff(int line) const
{
    // A break length of 0 means that the line before was wrapped and not ended by a line break.
    return line > 0 && Lines[line - 1].BreakLength == 0 ? line - 1 : line;
}

// Appends displayed lines from pos to the end of the text; Lines must hold just the lines before
// pos. With a tail, the old lines with their starts already shifted, it stops early once a new
// start at or after editEnd meets an old one. An initialWindow above 0 lays out a paragraph in
// portions of that many characters to begin with; 0 takes each paragraph whole.
void PageControl::WrapFrom(int pos, std::vector<DisplayLine> *tail, int editEnd, int initialWindow)
{
    const int length = int(TextBuffer.size());
    const int wrapWidth = WrapWidth();
    static const QTextOption option = WrapOption();
    size_t tailIndex = 0;

    // True (and the old lines taken over) once the next line would start
    // where an old line after the edit starts.
    auto converged = [&](int nextStart) {
        if (!tail || nextStart < editEnd)
            return false;
        // The starts passed in only grow, so tailIndex never has to go back. With old starts 50,
        // 90 and 130, a new start of 90 keeps the lines at 90 and 130.
        while (tailIndex < tail->size() && (*tail)[tailIndex].Start < nextStart)
            ++tailIndex;
        if (tailIndex < tail->size() && (*tail)[tailIndex].Start == nextStart) {
            Lines.insert(Lines.end(), tail->begin() + qsizetype(tailIndex), tail->end());
            return true;
        }
        return false;
    };

    for (;;) {
        int paraEnd = pos;
        while (paraEnd < length && !IsBreakChar(TextBuffer.at(paraEnd)))
            ++paraEnd;
        int breakLength = 0;
        // CR LF counts 2, a lone CR or LF counts 1, and 0 means that the text ends here.
        if (paraEnd < length)
            breakLength = TextBuffer.at(paraEnd) == u'\r' && paraEnd + 1 < length
                    && TextBuffer.at(paraEnd + 1) == u'\n'
                ? 2
                : 1;

        // An empty paragraph still gets a line, and so do an empty text and the end of a text
        // behind its final break. Lines is therefore not left empty by a full layout.
        if (pos == paraEnd) {
            Lines.push_back({ pos, 0, breakLength });
        } else {
            int lineStart = pos;
            qint64 window = initialWindow > 0 ? initialWindow : qint64(paraEnd - pos);
            while (lineStart < paraEnd) {
                const int windowEnd = int(qMin<qint64>(paraEnd, lineStart + window));
                QTextLayout layout(TextBuffer.mid(lineStart, windowEnd - lineStart), font());
                layout.setTextOption(option);
                layout.setCacheEnabled(false);
                layout.beginLayout();
                int next = lineStart;
                for (;;) {
                    QTextLine line = layout.createLine();
                    if (!line.isValid())
                        break;
                    line.setLineWidth(wrapWidth);
                    const int start = lineStart + line.textStart();
                    const int count = line.textLength();
                    if (count <= 0)
                        break;
                    // With a window that ends at 164, a line that ends past 156 is not kept and is
                    // laid out again from its own start in the next window.
                    if (windowEnd < paraEnd && start + count > windowEnd - WindowMargin)
                        break;
                    Lines.push_back({ start, count, 0 });
                    next = start + count;
                    // At the end of the paragraph the check waits until the break length is stored
                    // below; stopping here would leave it at 0.
                    if (next < paraEnd && converged(next)) {
                        layout.endLayout();
                        return;
                    }
                }
                layout.endLayout();
                if (next == lineStart) {
                    if (windowEnd == paraEnd) {
                        // Nothing would wrap (cannot happen with real text):
                        // keep the rest as one line rather than loop.
                        Lines.push_back({ lineStart, paraEnd - lineStart, 0 });
                        next = paraEnd;
                    } else {
                        // Not one line was kept, so the window grows, say from 64 to 256
                        // characters, until a line can be trusted or the paragraph ends.
                        window *= 4;
                    }
                }
                lineStart = next;
            }
            // Wrapped lines keep 0, and the paragraph's last line carries the break. LineBackoff
            // and the selection band in paintEvent go by this.
            Lines.back().BreakLength = breakLength;
        }
        if (breakLength == 0)
            return;
        // A break at the very end of the text leads to one more round, which adds the empty last
        // line.
        pos = paraEnd + breakLength;
        if (converged(pos))
            return;
    }
}

} // namespace view

/*
 * Answers a screen reader's questions about a page by passing them on to its page control. It
 * keeps no copy of the text, caret or selection, so answers follow the page as it stands when
 * asked. Offsets index the page's whole text, line break characters included. Line questions go
 * from offset to displayed line, then through LineRange to text(); other boundaries are left to
 * the toolkit.
 */
#include "view/PageAccessible.h"

#include "view/PageControl.h"

#include <algorithm>

namespace view {

PageAccessible::PageAccessible(PageControl *page)
    : QAccessibleWidget(page, QAccessible::EditableText)
{
}

QAccessibleInterface *PageAccessible::Factory(const QString &className, QObject *object)
{
    // The cast is unchecked, so this name test is what makes it valid. The string holds the
    // namespace and must change with the class.
    if (className == QLatin1String("view::PageControl") && object && object->isWidgetType())
        return new PageAccessible(static_cast<PageControl *>(object));
    return nullptr;
}

PageControl *PageAccessible::Page() const
{
    // Valid because the constructor accepts nothing but a PageControl.
    return static_cast<PageControl *>(widget());
}

void *PageAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // The text interface is a second base class, so its pointer must be adjusted before it is
    // handed out as void.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

// Text a screen reader walks with its caret, as it walks a read-only editor.
QAccessible::Role PageAccessible::role() const
{
    return QAccessible::EditableText;
}

QAccessible::State PageAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    s.focusable = true;
    // The control can hold a caret focus of its own without the toolkit's keyboard focus; either
    // one counts.
    s.focused = Page()->hasFocus() || Page()->HasCaretFocus();
    return s;
}

void PageAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || Page()->SelLength() == 0)
        return;
    *startOffset = Page()->SelStart();
    *endOffset = Page()->SelStart() + Page()->SelLength();
}

int PageAccessible::selectionCount() const
{
    return Page()->SelLength() > 0 ? 1 : 0;
}

void PageAccessible::addSelection(int startOffset, int endOffset)
{
    // A page holds one selection, so adding one replaces it.
    setSelection(0, startOffset, endOffset);
}

void PageAccessible::removeSelection(int selectionIndex)
{
    // SetSelStart also sets the length to 0: a selection from 5 to 9 becomes a caret at 5.
    if (selectionIndex == 0)
        Page()->SetSelStart(Page()->SelStart());
}

void PageAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    // The ends may come in either order: 9 and 4 select 5 characters from 4.
    const int from = std::min(startOffset, endOffset);
    Page()->SetSelection(from, std::abs(endOffset - startOffset));
}

int PageAccessible::cursorPosition() const
{
    return Page()->SelStart();
}

void PageAccessible::setCursorPosition(int position)
{
    Page()->SetSelStart(position);
}

QString PageAccessible::text(int startOffset, int endOffset) const
{
    const QString &all = Page()->Text();
    // The start is clamped first because it is the lower bound for the end. With 10 characters, 12
    // to 5 becomes 10 to 10, an empty text. A negative end means the end of the text.
    startOffset = std::clamp(startOffset, 0, int(all.size()));
    endOffset = endOffset < 0 ? int(all.size()) : std::clamp(endOffset, startOffset, int(all.size()));
    return all.mid(startOffset, endOffset - startOffset);
}

void PageAccessible::LineRange(int line, int *start, int *end) const
{
    const PageControl *page = Page();
    *start = page->LineIndex(line);
    // LineIndex answers -1 past the last line, whose end is then the text's. For "ab\r\ncd" the
    // ranges are 0 to 4 and 4 to 6.
    const int next = page->LineIndex(line + 1);
    *end = next >= 0 ? next : page->TextLength();
}

// Lines are the page's displayed lines, each with its line break: the toolkit's
// own answer would take the paragraphs between line breaks for lines.
QString PageAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                         int *endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textBeforeOffset(offset, boundaryType, startOffset, endOffset);
    // An offset equal to the text length is kept, since the caret can stand there; it belongs to
    // the last line.
    const int line = Page()->LineFromOffset(std::clamp(offset, 0, Page()->TextLength()));
    if (line == 0) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    LineRange(line - 1, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString PageAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                        int *endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textAfterOffset(offset, boundaryType, startOffset, endOffset);
    const int line = Page()->LineFromOffset(std::clamp(offset, 0, Page()->TextLength()));
    // LineIndex also knows the empty line after a final line break: from offset 0 of "ab\n" the
    // answer is an empty text at 3 to 3, not -1.
    if (Page()->LineIndex(line + 1) < 0) {
        *startOffset = *endOffset = -1;
        return QString();
    }
    LineRange(line + 1, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

QString PageAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                     int *endOffset) const
{
    if (boundaryType != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textAtOffset(offset, boundaryType, startOffset, endOffset);
    const int line = Page()->LineFromOffset(std::clamp(offset, 0, Page()->TextLength()));
    LineRange(line, startOffset, endOffset);
    return text(*startOffset, *endOffset);
}

int PageAccessible::characterCount() const
{
    return Page()->TextLength();
}

QRect PageAccessible::characterRect(int offset) const
{
    const QRect local = Page()->CharacterRect(offset);
    // An offset at the text's end has no character and so no rectangle to map.
    if (local.isNull())
        return QRect();
    return QRect(Page()->mapToGlobal(local.topLeft()), local.size());
}

int PageAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint local = Page()->mapFromGlobal(point);
    // OffsetAt picks the nearest line even for a point off the page, so such points are turned
    // away first.
    if (!Page()->rect().contains(local))
        return -1;
    return Page()->OffsetAt(local);
}

void PageAccessible::scrollToSubstring(int, int)
{
    // The whole page is always in view.
}

// The page has one look throughout: one run without attributes. (A run of
// no length at each offset made Orca drop a line's last letter.)
QString PageAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = Page()->TextLength();
    return QString();
}

} // namespace view

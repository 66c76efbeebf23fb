#pragma once
// Position arithmetic of the navigation commands and the progress bar's hint.
#include <QString>

namespace view {

// Position of a press at x on a progress bar of width barWidth, for a book of
// total lines (or a pad text of total characters): Round(x * total / (W - 3)).
// A bar too narrow to have a track (W <= 3) answers 0.
int ProgressBarJumpPosition(int x, int total, int barWidth);

// A percentage already rounded to hundredths as its shortest text with a
// decimal point, whatever the locale: 12.5, 9, 0.07.
QString PercentText(double value);

// "120 (9%) --> Jump to position --> 1000 (50%)": the spread's position and
// how far it is through the book, then the position and percentage under the
// mouse at x. lastLine must not be 0 (the window shows no book hint then).
QString BookProgressHint(
    int spreadLine, int curLine, int lastLine, int x, int barWidth, const QString &jumpCaption);
// The pad's variant: caret offset and the bar's position, then the offset and
// whole percentage under the mouse.
QString PadProgressHint(
    int caretOffset, int barPosition, int textLength, int x, int barWidth, const QString &jumpCaption);
// The hint the bar shows: the pad's in pad mode, replaced by the book's
// whenever a book is loaded (lastLine != 0), empty when neither applies.
QString ProgressBarHint(bool padMode, int caretOffset, int barPosition, int textLength, int spreadLine,
    int curLine, int lastLine, int x, int barWidth, const QString &jumpCaption);

// The spread before the one shown, taken to hold as many lines as it does.
inline int PrevSpreadPosition(int spreadLine, int curLine)
{
    return 2 * spreadLine - curLine;
}
// The last spread of the book by the same estimate.
inline int LastSpreadPosition(int lastLine, int spreadLine, int curLine)
{
    return lastLine + spreadLine - curLine - 1;
}

} // namespace view

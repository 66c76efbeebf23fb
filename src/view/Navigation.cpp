/*
 * Turns a mouse position on the progress bar into a book line or text offset and builds the hint
 * from it. ProgressBarHint picks between the two hint builders, and both get the position under
 * the mouse from ProgressBarJumpPosition, so the hint names the place that function gives. The
 * functions keep no state.
 */
#include "view/Navigation.h"

#include "core/Rounding.h"

namespace view {

namespace {

// Products in 64 bits: a long book times a wide bar overflows 32.
double Fraction(qint64 numerator, int barWidth)
{
    // Callers must keep barWidth above 3, or the divisor is 0 or negative.
    return double(numerator) / double(barWidth - 3);
}

} // namespace

int ProgressBarJumpPosition(int x, int total, int barWidth)
{
    if (barWidth <= 3)
        return 0;
    // For x = 100, total = 2000 and barWidth = 203 this is 200000 / 200 = 1000. x is not limited
    // here: past barWidth - 3 the answer exceeds total.
    return int(core::RoundHalfEven(Fraction(qint64(x) * total, barWidth)));
}

QString PercentText(double value)
{
    // 'g' with enough digits gives the shortest text of a value already
    // rounded to hundredths, and QString::number never uses the locale.
    QString text = QString::number(value, 'g', 15);
    text.replace(u',', u'.');
    return text;
}

QString BookProgressHint(
    int spreadLine, int curLine, int lastLine, int x, int barWidth, const QString &jumpCaption)
{
    const double done = lastLine == 0
        ? 0.0
        : double(core::RoundHalfEven(double(qint64(curLine) * 10000) / double(lastLine))) / 100.0;
    const double under
        = barWidth <= 3 ? 0.0 : double(core::RoundHalfEven(Fraction(qint64(x) * 10000, barWidth))) / 100.0;
    return QString::number(spreadLine) + QLatin1String(" (") + PercentText(done) + QLatin1String("%) --> ")
        + jumpCaption + QLatin1String(" --> ")
        + QString::number(ProgressBarJumpPosition(x, lastLine, barWidth)) + QLatin1String(" (")
        + PercentText(under) + QLatin1String("%)");
}

QString PadProgressHint(
    int caretOffset, int barPosition, int textLength, int x, int barWidth, const QString &jumpCaption)
{
    // A total of 100 makes ProgressBarJumpPosition answer a whole percentage.
    return QString::number(caretOffset) + QLatin1String(" (") + QString::number(barPosition)
        + QLatin1String("%) --> ") + jumpCaption + QLatin1String(" --> ")
        + QString::number(ProgressBarJumpPosition(x, textLength, barWidth)) + QLatin1String(" (")
        + QString::number(ProgressBarJumpPosition(x, 100, barWidth)) + QLatin1String("%)");
}

QString ProgressBarHint(bool padMode, int caretOffset, int barPosition, int textLength, int spreadLine,
    int curLine, int lastLine, int x, int barWidth, const QString &jumpCaption)
{
    QString hint;
    if (padMode)
        hint = PadProgressHint(caretOffset, barPosition, textLength, x, barWidth, jumpCaption);
    if (lastLine != 0)
        hint = BookProgressHint(spreadLine, curLine, lastLine, x, barWidth, jumpCaption);
    return hint;
}

} // namespace view

#include "view/PagePicture.h"

#include "view/PageControl.h"

#include <QFontMetricsF>
#include <QPainter>

namespace view {

QPixmap DrawPagePicture(const QStringList &lines, QSize size, const QFont &font, const QColor &textColor,
    const QColor &background, int lineHeight)
{
    // A page may be 0 high or wide (auto-scroll empties the right page); a
    // null pixmap cannot be painted on.
    QPixmap picture(size.expandedTo(QSize(1, 1)));
    picture.setDevicePixelRatio(1.0);
    picture.fill(background);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(textColor);
    const qreal ascent = QFontMetricsF(font, &picture).ascent();
    for (int i = 0; i < lines.size(); ++i) {
        const qint64 top = qint64(lineHeight) * i;
        if (top > size.height())
            break;
        painter.drawText(QPointF(0, qreal(top) + ascent), lines.at(i));
    }
    return picture;
}

QPixmap DrawPagePicture(const PageControl &page, const QColor &background, int lineHeight)
{
    QStringList lines;
    const int count = page.LineCount();
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << page.LineText(i);
    QPixmap picture = DrawPagePicture(
        lines, page.size(), page.font(), page.palette().color(QPalette::Text), background, lineHeight);
    const QList<QTextLayout::FormatRange> marks = page.SpokenMarkRanges();
    if (marks.isEmpty())
        return picture;
    // The spoken sentence and word: bands under the text of their lines,
    // the word's letters in its own colour.
    QPainter painter(&picture);
    painter.setFont(page.font());
    const QFontMetricsF metrics(page.font(), &picture);
    const qreal ascent = metrics.ascent();
    for (int i = 0; i < lines.size(); ++i) {
        const qint64 top = qint64(lineHeight) * i;
        if (top > picture.height())
            break;
        const int start = page.LineIndex(i);
        const QString &text = lines.at(i);
        for (const QTextLayout::FormatRange &r : marks) {
            const int from = qMax(r.start, start) - start;
            const int to = qMin(r.start + r.length, start + int(text.size())) - start;
            if (from >= to)
                continue;
            const qreal x1 = metrics.horizontalAdvance(text.left(from));
            const qreal x2 = metrics.horizontalAdvance(text.left(to));
            const QRectF band(x1, qreal(top), x2 - x1, lineHeight);
            painter.save();
            painter.setClipRect(band);
            painter.fillRect(band, r.format.background());
            painter.setPen(r.format.foreground().style() != Qt::NoBrush ? r.format.foreground().color()
                                                                        : page.palette().color(QPalette::Text));
            painter.drawText(QPointF(0, qreal(top) + ascent), text);
            painter.restore();
        }
    }
    return picture;
}

} // namespace view

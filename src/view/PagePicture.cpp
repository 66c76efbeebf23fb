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
    return DrawPagePicture(
        lines, page.size(), page.font(), page.palette().color(QPalette::Text), background, lineHeight);
}

} // namespace view

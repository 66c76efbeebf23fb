#include "view/PagePicture.h"

#include "view/PageControl.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <vector>

namespace view {

namespace {

// A page picture is as large as the page, megabytes, and drawn at every
// turn. A fresh pixmap of that size is memory the system maps and clears page
// by page, which now and then costs more than drawing the text; so the
// pictures of the last turns are painted over again once whoever showed them
// has let them go.
class PicturePool {
public:
    // A pixmap of that size that nobody else holds, to paint on.
    static QPixmap Take(QSize size)
    {
        std::vector<QPixmap> &pool = Pool();
        for (auto it = pool.begin(); it != pool.end(); ++it) {
            if (it->size() == size && it->isDetached()) {
                QPixmap picture = std::move(*it);
                pool.erase(it);
                return picture;
            }
        }
        // Free pictures of another size (the window was resized) make room.
        for (auto it = pool.begin(); it != pool.end();)
            it = it->isDetached() ? pool.erase(it) : it + 1;
        return QPixmap(size);
    }
    // The finished picture, to be painted over once its holders let it go.
    static void Keep(const QPixmap &picture)
    {
        std::vector<QPixmap> &pool = Pool();
        if (pool.size() < MaxPictures)
            pool.push_back(picture);
    }

private:
    // Two pages shown and one being drawn, and one to spare.
    static constexpr size_t MaxPictures = 4;

    static std::vector<QPixmap> &Pool()
    {
        static std::vector<QPixmap> *pool = nullptr;
        if (!pool) {
            pool = new std::vector<QPixmap>;
            // Pixmaps must go before the application does.
            qAddPostRoutine([] {
                delete pool;
                pool = nullptr;
            });
        }
        return *pool;
    }
};

// The lines on a picture from the pool, which the caller keeps there when done.
QPixmap PaintLines(const QStringList &lines, QSize size, const QFont &font, const QColor &textColor,
    const QColor &background, int lineHeight)
{
    // A page may be 0 high or wide (auto-scroll empties the right page); a
    // null pixmap cannot be painted on.
    QPixmap picture = PicturePool::Take(size.expandedTo(QSize(1, 1)));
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
    painter.end();
    return picture;
}

} // namespace

QPixmap DrawPagePicture(const QStringList &lines, QSize size, const QFont &font, const QColor &textColor,
    const QColor &background, int lineHeight)
{
    const QPixmap picture = PaintLines(lines, size, font, textColor, background, lineHeight);
    PicturePool::Keep(picture);
    return picture;
}

QPixmap DrawPagePicture(const PageControl &page, const QColor &background, int lineHeight)
{
    QStringList lines;
    const int count = page.LineCount();
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << page.LineText(i);
    QPixmap picture = PaintLines(
        lines, page.size(), page.font(), page.palette().color(QPalette::Text), background, lineHeight);
    const QList<QTextLayout::FormatRange> marks = page.SpokenMarkRanges();
    if (marks.isEmpty()) {
        PicturePool::Keep(picture);
        return picture;
    }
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
    painter.end();
    PicturePool::Keep(picture);
    return picture;
}

} // namespace view

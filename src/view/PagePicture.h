#pragma once
// The picture the reader sees over a page: the page's displayed lines in one
// font and colour on the book's background, line i at y = lineHeight * i.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QStringList>

namespace view {

class PageControl;

QPixmap DrawPagePicture(const QStringList &lines, QSize size, const QFont &font, const QColor &textColor,
    const QColor &background, int lineHeight);
// Picture of a page control at its size, in its font; the text colour is the
// page's QPalette::Text colour.
QPixmap DrawPagePicture(const PageControl &page, const QColor &background, int lineHeight);

} // namespace view

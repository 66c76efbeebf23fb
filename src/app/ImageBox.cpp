/*
 * Paints a picture with a caret rectangle over it and turns mouse input into signals; the setters
 * store state and schedule the repaint that reads it.
 */
#include "app/ImageBox.h"

#include <QMouseEvent>
#include <QPainter>

namespace app {

ImageBox::ImageBox(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void ImageBox::SetPicture(const QPixmap &pixmap)
{
    Pix = pixmap;
    update();
}

void ImageBox::SetStretch(bool stretch)
{
    Stretch = stretch;
    update();
}

void ImageBox::SetPassClicks(bool pass)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, pass);
}

void ImageBox::SetCaret(const QRect &box, const QColor &colour)
{
    if (box == CaretBox && colour == CaretColour)
        return;
    // Repaints the old place to erase the caret there; the second update draws it at the new one.
    update(CaretBox);
    CaretBox = box;
    CaretColour = colour;
    update(CaretBox);
}

void ImageBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!Pix.isNull()) {
        if (Stretch)
            p.drawPixmap(rect(), Pix);
        else
            p.drawPixmap(0, 0, Pix);
    }
    if (!CaretBox.isEmpty())
        p.fillRect(CaretBox, CaretColour);
}

void ImageBox::mousePressEvent(QMouseEvent *event)
{
    emit Pressed(event);
    // Keeps the press from going on to the parent widget.
    event->accept();
}

void ImageBox::mouseReleaseEvent(QMouseEvent *event)
{
    // Dragging off the box before letting go gives no click.
    if (rect().contains(event->position().toPoint()))
        emit Clicked();
}

} // namespace app

#pragma once
// A picture on the window: draws its pixmap at its own size or stretched over
// its whole area. A disabled picture lets clicks through to what holds it.
#include <QPixmap>
#include <QWidget>

namespace app {

class ImageBox : public QWidget {
    Q_OBJECT
public:
    explicit ImageBox(QWidget *parent = nullptr);
    void SetPicture(const QPixmap &pixmap);
    const QPixmap &Picture() const { return Pix; }
    void SetStretch(bool stretch);
    // A disabled picture passes mouse presses to the widget below it.
    void SetPassClicks(bool pass);
    // A caret drawn over the picture (none while the box is empty). It does
    // not blink: a steady line needs no timer.
    void SetCaret(const QRect &box, const QColor &colour);
    QRect Caret() const { return CaretBox; }

signals:
    void Pressed(QMouseEvent *event);
    void Clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QPixmap Pix;
    bool Stretch = false;
    QRect CaretBox;
    QColor CaretColour;
};

} // namespace app

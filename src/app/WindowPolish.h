#pragma once
// Small event filters that keep the window's texts whole: hints that stay
// until the pointer leaves their control, and a combo box that shortens its
// text in the middle (an engine's kind sits at the end of its name).
#include <QObject>

class QComboBox;
class QWidget;

namespace app {

// Installed on the application: a hint of a control of `window` is shown
// until the pointer leaves the control, not for a few seconds only. A
// combo box whose text does not fit adds its whole text to its hint.
class HintKeeper : public QObject {
public:
    explicit HintKeeper(QWidget *window);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *Window;
};

// Installed on a combo box: paints its current text shortened in the
// middle when it does not fit.
class MiddleElider : public QObject {
public:
    explicit MiddleElider(QComboBox *box);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The text as the box shows it.
    static QString ShownText(const QComboBox *box);
};

} // namespace app

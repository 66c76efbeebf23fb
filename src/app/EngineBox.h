#pragma once
// The engine box: a drop-down list that tells when its list opens and
// closes, so that the window can widen it while the list is open.
#include <QComboBox>

namespace app {

class EngineBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;

    void showPopup() override
    {
        // Widened first: the list opens as wide as the box.
        emit DroppingDown();
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        emit ClosedUp();
    }

signals:
    void DroppingDown();
    void ClosedUp();
};

} // namespace app

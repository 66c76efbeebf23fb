#pragma once
// Input as a user gives it: every event goes to the widget under the point
// (what QApplication::widgetAt finds there), the keys to the widget that
// holds the focus, a drop to the widget that takes drops there, and dialogs
// are found among the top-level widgets and answered with keys.
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QMimeData>
#include <QPointer>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <memory>

namespace userinput {

struct Target {
    QWidget *Widget = nullptr; // the widget under the point
    QPoint Local;              // the point in its coordinates
    QPoint Global;
};

// What lies at `local` of `anchor` on the screen.
inline Target At(QWidget *anchor, QPoint local)
{
    Target t;
    t.Global = anchor->mapToGlobal(local);
    t.Widget = QApplication::widgetAt(t.Global);
    if (t.Widget)
        t.Local = t.Widget->mapFromGlobal(t.Global);
    return t;
}

inline bool Click(QWidget *anchor, QPoint local, Qt::MouseButton button = Qt::LeftButton)
{
    const Target t = At(anchor, local);
    if (!t.Widget)
        return false;
    if (button != Qt::RightButton) {
        QTest::mouseClick(t.Widget, button, {}, t.Local);
        return true;
    }
    // The right button: the press, then the context menu event the platform
    // sends with it (to the widget under the point; unhandled, it goes up to
    // the parents), then the release unless a menu took the mouse.
    QPointer<QWidget> w = t.Widget;
    QTest::mousePress(w, button, {}, t.Local);
    if (!w)
        return true;
    QContextMenuEvent menu(QContextMenuEvent::Mouse, t.Local, t.Global);
    QApplication::sendEvent(w, &menu);
    if (w && !QApplication::activePopupWidget())
        QTest::mouseRelease(w, button, {}, t.Local);
    return true;
}

// A click on the point of `w` (its centre by default) as the user aims it:
// the event goes to whatever lies there, and the click counts only when that
// is `w` or a part of it (false when something covers it or it is hidden).
inline bool ClickOn(QWidget *w, QPoint local = QPoint(-1, -1), Qt::MouseButton button = Qt::LeftButton)
{
    if (!w || !w->isVisible())
        return false;
    if (local == QPoint(-1, -1))
        local = w->rect().center();
    const Target t = At(w, local);
    if (!t.Widget || (t.Widget != w && !w->isAncestorOf(t.Widget)))
        return false;
    return Click(w, local, button);
}

// A double-click as Qt delivers it: press, release, the double-click (in
// place of the second press), release.
inline bool DoubleClick(QWidget *anchor, QPoint local)
{
    Target t = At(anchor, local);
    if (!t.Widget)
        return false;
    QPointer<QWidget> w = t.Widget;
    QTest::mouseClick(w, Qt::LeftButton, {}, t.Local);
    if (!w)
        return true;
    QTest::mouseDClick(w, Qt::LeftButton, {}, t.Local);
    if (w)
        QTest::mouseRelease(w, Qt::LeftButton, {}, t.Local);
    return true;
}

// The mouse moved to the point without a button held.
inline bool Move(QWidget *anchor, QPoint local)
{
    const Target t = At(anchor, local);
    if (!t.Widget)
        return false;
    QMouseEvent e(QEvent::MouseMove, QPointF(t.Local), QPointF(t.Global), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(t.Widget, &e);
    return true;
}

// One wheel notch; negative `steps` turn towards the user.
inline bool Wheel(QWidget *anchor, QPoint local, int steps)
{
    const Target t = At(anchor, local);
    if (!t.Widget)
        return false;
    QWheelEvent e(QPointF(t.Local), QPointF(t.Global), QPoint(), QPoint(0, 120 * steps), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // As from the platform: a wheel event that the widget leaves goes up to
    // its parents only when it is spontaneous.
    QSpontaneKeyEvent::setSpontaneous(&e);
    qApp->notify(t.Widget, &e);
    return true;
}

// A key to the widget that has the keyboard focus (else the active window).
inline bool Key(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *w = QApplication::focusWidget();
    if (!w)
        w = QApplication::activeWindow();
    if (!w)
        return false;
    QTest::keyClick(w, key, modifiers);
    return true;
}

// Drags `data` over the point and drops it on the widget that takes drops
// there (the widget under the point or the nearest of its parents).
inline bool Drop(QWidget *anchor, QPoint local, const QMimeData &data)
{
    const Target t = At(anchor, local);
    QWidget *w = t.Widget;
    while (w && !w->acceptDrops())
        w = w->isWindow() ? nullptr : w->parentWidget();
    if (!w)
        return false;
    const QPoint p = w->mapFromGlobal(t.Global);
    QDragEnterEvent enter(p, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(p, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
    QDropEvent drop(QPointF(p), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &drop);
    return true;
}

// Runs `answer` on the next modal dialog or popup menu that opens within
// `timeoutMs` (from the event loop the dialog runs); `opened` names what
// was found, empty when nothing opened. Stop the returned timer to stop
// waiting earlier.
inline QPointer<QTimer> WhenOpen(const std::function<void(QWidget *)> &answer, QString *opened,
                                 int timeoutMs = 8000)
{
    auto *timer = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [=] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            w = QApplication::activePopupWidget();
        if (w || clock->elapsed() > timeoutMs) {
            timer->stop();
            timer->deleteLater();
            if (w) {
                if (opened)
                    *opened = QString::fromLatin1(w->metaObject()->className());
                answer(w);
            }
        }
    });
    timer->start();
    return timer;
}

} // namespace userinput

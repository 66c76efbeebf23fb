#pragma once
// Input as a user gives it: every event goes to the widget under the point
// (what QApplication::widgetAt finds there), the keys to the widget that
// holds the focus, a drop to the widget that takes drops there, and dialogs
// are found among the top-level widgets and answered with keys.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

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

// Makes `form` the active window, as a desktop does when a menu or a
// dialog over it closes. The offscreen platform leaves the last popup it showed
// as the focus window, hidden; being a transient child of the window
// under it, it even makes that window count as active to QWindow::isActive()
// and qWaitForWindowActive(), so the widget-level window is checked.
inline void ActivateWindow(QWidget *form)
{
    if (QApplication::activeWindow() == form)
        return;
    if (QWindow *w = form->windowHandle())
        w->requestActivate();
    if (!QTest::qWaitFor([form] { return QApplication::activeWindow() == form; }, 1000))
        QApplication::setActiveWindow(form);
}

// Owns the pollers of WhenShown. A test ends its pollers in cleanup()
// (EndPollers), so that one left waiting for a dialog that never came
// cannot answer the next test's.
inline QObject *Pollers()
{
    static QObject owner;
    return &owner;
}

inline void EndPollers()
{
    const QObjectList polls = Pollers()->children(); // a copy: deleting changes the list
    qDeleteAll(polls);
}

// Runs `answer` once a visible top-level widget of type T (and the object
// name, when given) shows up; gives up after a minute (a loaded machine or a
// sanitizer build can take many seconds to set up what comes before the
// dialog). A test ends its pollers in cleanup().
template <class T> void WhenShown(const QString &name, std::function<void(T *)> answer)
{
    auto *poll = new QTimer(Pollers());
    QObject::connect(poll, &QTimer::timeout, [=, tries = 0]() mutable {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *t = qobject_cast<T *>(w);
            if (t && t->isVisible() && (name.isEmpty() || t->objectName() == name)) {
                poll->stop();
                poll->deleteLater();
                answer(t);
                return;
            }
        }
        if (++tries > 3000) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(20);
}

// The centre of the thumb of `bar`, in the bar's coordinates.
inline QPoint SliderThumb(const QSlider *bar)
{
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->value();
    opt.sliderValue = bar->value();
    opt.orientation = bar->orientation();
    return bar->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, bar).center();
}

// The thumb of a horizontal `bar` dragged to `x` (past either end for that
// end) and let go there. False when the thumb is hidden or covered.
inline bool DragSlider(QSlider *bar, int x)
{
    const QPoint from = SliderThumb(bar);
    if (!bar->isVisible() || At(bar, from).Widget != bar)
        return false;
    const QPoint to(x, from.y());
    QTest::mousePress(bar, Qt::LeftButton, {}, from);
    QTest::mouseMove(bar, to);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, to);
    return true;
}

// Chooses row `index` of `box` as a user does: a click opens its list, the
// arrow keys walk the list (which scrolls along) to the row, and Enter takes
// it. False when the list did not open or the row could not be reached.
inline bool ChooseItem(QComboBox *box, int index)
{
    if (!ClickOn(box))
        return false;
    QAbstractItemView *list = box->view();
    if (!QTest::qWaitFor([list] { return list->isVisible(); }, 3000))
        return false;
    for (int steps = 0; list->currentIndex().row() != index && steps <= box->count(); ++steps)
        QTest::keyClick(list, list->currentIndex().row() < index ? Qt::Key_Down : Qt::Key_Up);
    if (list->currentIndex().row() != index) {
        QTest::keyClick(list, Qt::Key_Escape);
        return false;
    }
    QTest::keyClick(list, Qt::Key_Return);
    return QTest::qWaitFor([list] { return !list->isVisible(); }, 3000);
}

inline void ClickButton(QAbstractButton *b)
{
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

// Replaces the text of `edit` with `text`, typed.
inline void TypeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Clicks a dialog's button until the dialog closes. The file dialog's
// completer can pop up a list at any moment while the folder is read; an
// open list takes the click, so close it first, as a user would, with Escape.
inline void ClickClosing(QWidget *dialog, QAbstractButton *b)
{
    QVERIFY(b);
    for (int tries = 0; tries < 20 && dialog->isVisible(); ++tries) {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup, Qt::Key_Escape);
            QTest::qWait(20);
            continue;
        }
        ClickButton(b);
        (void)QTest::qWaitFor([dialog] { return !dialog->isVisible() || QApplication::activePopupWidget(); }, 300);
    }
}

// Answers the next file dialog (of that object name, when given) as a user:
// `path` typed into its file name field, then Open or Save clicked. While
// the dialog reads a folder it may put a name of its own into the field (the
// file it finds for what was typed, relative to the folder it shows); a user
// who sees that types the path again before clicking, and so does this.
// The answer tells whether a dialog came and took the path; one that would
// not take it is cancelled, so that the test goes on and fails.
// Types `path` into the file dialog's name field and clicks Open or Save,
// until the dialog closes or has refused it for a while.
inline void AcceptFileDialog(QFileDialog *d, const QString &path)
{
    // A file that the chosen file type hides is opened as a reader does it:
    // with the last type of the list, "All files", chosen first.
    if (d->acceptMode() == QFileDialog::AcceptOpen) {
        auto *types = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        const QString filter = d->selectedNameFilter();
        const QString patterns = filter.section(QLatin1Char('('), 1).section(QLatin1Char(')'), 0, 0);
        bool shown = patterns.isEmpty();
        const QString name = path.section(QLatin1Char('/'), -1);
        for (const QString &p : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p),
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(name)
                    .hasMatch())
                shown = true;
        if (!shown && types && types->count() > 1) {
            types->setFocus();
            QTest::keyClick(types, Qt::Key_End);
        }
    }
    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QAbstractButton *accept = !buttons ? nullptr
        : buttons->button(d->acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                     : QDialogButtonBox::Save);
    // A file to open in another folder: the reader goes to its folder first
    // (its path typed, then Enter) and waits until the folder view lists it;
    // the dialog judges a typed name against that view.
    QString typed = path;
    const QFileInfo file(path);
    if (edit && d->acceptMode() == QFileDialog::AcceptOpen && file.isAbsolute() && file.exists()) {
        const QString folder = file.absolutePath();
        auto *model = d->findChild<QFileSystemModel *>();
        QElapsedTimer spent;
        spent.start();
        while (d->isVisible() && spent.elapsed() < 20000
               && QFileInfo(d->directory().absolutePath()) != QFileInfo(folder)) {
            if (QWidget *popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            ActivateWindow(d);
            // With its closing slash: a bare folder name that the view has
            // not listed yet is taken as a file of the folder above.
            TypeInto(edit, folder + QLatin1Char('/'));
            if (QWidget *popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            QTest::keyClick(edit, Qt::Key_Return);
            QTest::qWait(100);
        }
        if (model)
            (void)QTest::qWaitFor([model, path] { return model->index(path).isValid(); }, 10000);
        typed = file.fileName();
    }
    QElapsedTimer spent; // a loaded machine reads the folder slowly
    spent.start();
    while (edit && accept && spent.elapsed() < 20000 && d->isVisible()) {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            QTest::keyClick(popup, Qt::Key_Escape);
            QTest::qWait(20);
            continue;
        }
        if (edit->text() != typed || !accept->isEnabled()) {
            // Typed into the field of the active dialog: only then does
            // the dialog drop the files it picked for the text before.
            // The button is judged on the text as typed, against the
            // folder view: typed again until the view (being read in the
            // background, or just given another file type) holds the file.
            ActivateWindow(d);
            TypeInto(edit, typed);
            QTest::qWait(100);
            continue;
        }
        ClickButton(accept);
        (void)QTest::qWaitFor([d] { return !d->isVisible() || QApplication::activePopupWidget(); }, 300);
    }
}

struct FileDialogAnswer {
    bool Shown = false;
    bool Taken = false;
};

// Answers the next file dialog with `path`. `afterChoice` runs once the
// dialog has taken the name and before the program goes on with it: the
// moment another program may move or replace the chosen file.
inline std::shared_ptr<FileDialogAnswer> AnswerFileDialog(const QString &path, const QString &name = QString(),
                                                          std::function<void()> afterChoice = {})
{
    auto answer = std::make_shared<FileDialogAnswer>();
    WhenShown<QFileDialog>(name, [path, answer, afterChoice](QFileDialog *d) {
        answer->Shown = true;
        AcceptFileDialog(d, path);
        answer->Taken = !d->isVisible() && d->result() == QDialog::Accepted;
        if (answer->Taken && afterChoice)
            afterChoice();
        if (d->isVisible())
            d->reject();
    });
    return answer;
}

// Waits until everything posted to the event loop so far (queued calls, zero
// timers) has run: a call posted now runs after them. What a click or a key
// sets off without a timer of its own has then happened, however slow the
// machine.
inline bool PostedEventsDone(int timeoutMs = 30000)
{
    auto ran = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(qApp, [ran] { *ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([ran] { return *ran; }, timeoutMs);
}

// Waits until a timer of `ms`, started now, has run out. Timers run in the
// order they fall due, so every timer due before it has run by then, however
// late the machine runs them all: one the program started earlier with a
// time shorter than `ms` by more than a coarse timer's leeway (5 %).
inline bool TimerAfter(int ms, int timeoutMs = 60000)
{
    auto ran = std::make_shared<bool>(false);
    QTimer::singleShot(ms, Qt::PreciseTimer, qApp, [ran] { *ran = true; });
    return QTest::qWaitFor([ran] { return *ran; }, ms + timeoutMs);
}

} // namespace userinput

#pragma once
// Answers to the window's dialogs as a user gives them: the dialog is found
// among the top-level widgets when it shows, then text is typed into its
// fields and its buttons are clicked.
#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Owns the pollers of WhenShown; a test's pollers end with the test, so one
// left waiting for a dialog that never came cannot answer the next test's.
inline QObject *Pollers()
{
    static QObject owner;
    return &owner;
}

// Runs `answer` once a visible top-level widget of type T (and the object
// name, when given) shows up; gives up after 10 s.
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
        if (++tries > 500) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start(20);
}

inline void ClickButton(QAbstractButton *b)
{
    QVERIFY(b);
    QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
}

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

// Answers the save dialog: picks the file type `filter` steps down the list
// and types `name`, then clicks Save.
inline void AnswerSaveDialog(int filter, const QString &name)
{
    WhenShown<QFileDialog>(QStringLiteral("SaveDialog"), [=](QFileDialog *d) {
        auto *types = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(types && edit);
        types->setFocus();
        for (int i = 0; i < filter; ++i)
            QTest::keyClick(types, Qt::Key_Down);
        TypeInto(edit, name);
        auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        ClickClosing(d, buttons->button(QDialogButtonBox::Save));
    });
}

// Answers the open dialog with `path`, typed into its name field.
inline void AnswerOpenDialog(const QString &path)
{
    WhenShown<QFileDialog>(QString(), [=](QFileDialog *d) {
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        TypeInto(edit, path);
        auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        ClickClosing(d, buttons->button(QDialogButtonBox::Open));
    });
}

// Ends the answers still waiting: call it from a test's cleanup().
inline void EndDialogAnswers()
{
    const QObjectList polls = Pollers()->children(); // a copy: deleting changes the list
    qDeleteAll(polls);
}

} // namespace

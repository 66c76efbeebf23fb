#pragma once
// The reader's window driven as a reader drives it: keys with the focus on
// the book, and items of the window's menu chosen with the mouse.
#include "UserInput.h"

#include "app/ReaderForm.h"
#include "platform/CommandChannel.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The window's command channel in a folder of its own, wired to the window
// as the program wires it: what other programs send reaches OnCommand.
// Listening tells that it took the name; Received, that a command came in.
struct WiredChannel {
    QTemporaryDir Runtime;
    QString Path = Runtime.filePath(QStringLiteral("channel"));
    platform::CommandChannel Channel { Path };
    bool Listening = false;
    bool Received = false;

    explicit WiredChannel(app::TReaderForm *form)
    {
        Listening = Channel.TryBecomeServer();
        QObject::connect(&Channel, &platform::CommandChannel::CommandReceived, form,
            form->Guard([this, form](int id) {
                Received = true;
                form->OnCommand(id);
            }));
    }
};

// A key as the reader gives it, with the focus on the book.
inline void KeyOnBook(app::TReaderForm *form, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    userinput::ActivateWindow(form);
    form->TempElem->setFocus();
    QTest::keyClick(form->TempElem, key, modifiers);
}

// An item of the window's menu, opened with the right button beside the
// tool bar; `sub`, when given, is the submenu the item lies in.
inline void ChooseFromMenu(app::TReaderForm *form, QAction *sub, QAction *item)
{
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QVERIFY(userinput::ClickOn(form->Panel20, QPoint(-1, -1), Qt::RightButton));
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(form->SetupPopup));
    QMenu *menu = form->SetupPopup;
    if (sub) {
        const QRect r = menu->actionGeometry(sub);
        QVERIFY(r.isValid());
        QTest::mouseMove(menu, r.center());
        QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
        menu = sub->menu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
    }
    const QRect r = menu->actionGeometry(item);
    QVERIFY(r.isValid());
    QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
}

// A position typed into the position box, and Enter.
inline bool TypePosition(app::TReaderForm *form, int position)
{
    userinput::ActivateWindow(form);
    if (!userinput::ClickOn(form->PosEdit))
        return false;
    QTest::keyClick(form->PosEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form->PosEdit, QString::number(position));
    QTest::keyClick(form->PosEdit, Qt::Key_Return);
    return true;
}

// An entry of the engine box chosen in its list, the speech panel opened
// first when it is shut. The window is active again afterwards, as when the
// list closes on a desktop.
inline bool ChooseEngine(app::TReaderForm *form, int index)
{
    userinput::ActivateWindow(form);
    if (form->SpPanel->width() < 50 && !userinput::ClickOn(form->SpeedButton11))
        return false;
    const bool chosen = userinput::ChooseItem(form->TTSBox, index);
    userinput::ActivateWindow(form);
    return chosen;
}

// Reading started with the Speak button.
inline bool ClickSpeak(app::TReaderForm *form)
{
    userinput::ActivateWindow(form);
    return userinput::ClickOn(form->Speak);
}

// Reading stopped with Escape, as the Speak button's hint says.
inline void PressEscape(app::TReaderForm *form)
{
    userinput::ActivateWindow(form);
    QVERIFY(userinput::Key(Qt::Key_Escape));
}

} // namespace

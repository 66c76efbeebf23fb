#pragma once
// Answers to the window's file dialogs as a user gives them (see
// UserInput.h): the dialog is found among the top-level widgets when it
// shows, then the name is typed into its field and its button clicked.
#include "UserInput.h"

#include <QComboBox>
#include <QFileDialog>
#include <QTest>

namespace {

using userinput::ClickButton;
using userinput::ClickClosing;
using userinput::TypeInto;
using userinput::WhenShown;

// Ends the answers still waiting: call it from a test's cleanup().
inline void EndDialogAnswers()
{
    userinput::EndPollers();
}

// Answers the open dialog with `path`.
inline void AnswerOpenDialog(const QString &path)
{
    userinput::AnswerFileDialog(path);
}

// Answers the recording's save dialog: the file type `filter` steps down
// the list, then `name` typed and Save clicked.
inline void AnswerSaveDialog(int filter, const QString &name)
{
    WhenShown<QFileDialog>(QStringLiteral("SaveDialog"), [=](QFileDialog *d) {
        auto *types = d->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        types->setFocus();
        for (int i = 0; i < filter; ++i)
            QTest::keyClick(types, Qt::Key_Down);
        userinput::AcceptFileDialog(d, name);
    });
}

} // namespace

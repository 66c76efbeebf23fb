#pragma once
// A window built in-process for a program path inside a temporary folder, so
// that its state files are the test's own.
#include "UserInput.h"

#include "app/ReaderForm.h"
#include "session/ReadingSession.h"
#include "app/StartOptions.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <functional>
#include <memory>

struct FormFixture {
    QTemporaryDir Dir;
    QString Program;
    QStringList Messages; // the texts of the information boxes the window showed, in order
    // How the error boxes are answered: Yes (go on) unless a test says otherwise.
    std::function<bool(const QString &text)> AnswerError = [](const QString &) { return true; };
    std::unique_ptr<app::TReaderForm> Form;
    QTimer MessageWatch;

    FormFixture()
    {
        Program = Dir.filePath(QStringLiteral("tessavon-reader"));
        // The window's message boxes are real: each is read and closed with
        // a click on its button, as a reader does, the moment it shows.
        QObject::connect(&MessageWatch, &QTimer::timeout, [this] { AnswerMessageBoxes(); });
        MessageWatch.start(20);
    }

    // The window's notices (an information box with OK) and its error box;
    // other questions are left to the tests that answer them, and so is
    // every box while MessageWatch is stopped.
    void AnswerMessageBoxes()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            // Only this fixture's window: a test may run two.
            if (!box || !box->isVisible() || !Form || !box->parentWidget() || box->parentWidget()->window() != Form.get())
                continue;
            const bool notice = box->standardButtons() == QMessageBox::Ok && box->icon() == QMessageBox::Information;
            const bool error = box->objectName() == QLatin1String("ErrorBox");
            if (!notice && !error)
                continue;
            if (!box->property("answeredByTest").isValid()) {
                // The window shows its line breaks (CR in its texts) as LF.
                QString text = box->text();
                text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
                if (notice)
                    Messages.append(text);
                box->setProperty("answeredByTest",
                    int(notice ? QMessageBox::Ok : AnswerError(text) ? QMessageBox::Yes : QMessageBox::No));
            }
            // Clicked again on the next round, should the click not take.
            QPointer<QWidget> under(box->parentWidget() ? box->parentWidget()->window() : nullptr);
            QAbstractButton *button =
                box->button(QMessageBox::StandardButton(box->property("answeredByTest").toInt()));
            QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
            // As a desktop does, the window under the box is active again.
            QTimer::singleShot(0, [under] {
                if (under && under->isVisible() && !QApplication::activeModalWidget())
                    userinput::ActivateWindow(under);
            });
        }
    }

    QString Path(const QString &suffix) const { return app::ReplaceExtension(Program, suffix); }

    void WriteFile(const QString &suffix, const QByteArray &bytes) const
    {
        QFile f(Path(suffix));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    }
    QByteArray ReadFile(const QString &suffix) const
    {
        QFile f(Path(suffix));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    app::TReaderForm *Start(const QStringList &args = {}, bool create = true)
    {
        Form = std::make_unique<app::TReaderForm>(app::StartOptions::FromArguments(Program, args));
        if (create) {
            Form->FormCreate();
            WaitForVoices();
        }
        return Form.get();
    }

    // The speech service's voices are listed in the background; most tests
    // want the full engine box, as a user who waits a moment sees it. Longer
    // than the window ever waits for the list (60 s): a busy machine lists
    // slowly, and the window gives the list up by then.
    void WaitForVoices(int timeoutMs = 90000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!Form->Reading->VoicesPending, timeoutMs);
    }

    // Starts the window at 900 x 600, shown and active; null when the
    // platform would not show or activate it.
    app::TReaderForm *Show(const QStringList &args = {QStringLiteral("/notts")})
    {
        Start(args);
        return ShowStarted();
    }

    // Shows the window already started (Start, with or without its start-up
    // run here) at 900 x 600, active; null when the platform would not.
    app::TReaderForm *ShowStarted()
    {
        app::TReaderForm *form = Form.get();
        form->resize(900, 600);
        form->show();
        if (!QTest::qWaitForWindowExposed(form))
            return nullptr;
        form->activateWindow();
        if (!QTest::qWaitForWindowActive(form))
            return nullptr;
        return form;
    }
};

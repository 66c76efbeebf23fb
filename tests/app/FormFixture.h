#pragma once
// A window built in-process for a program path inside a temporary folder, so
// that its state files are the test's own.
#include "app/ReaderForm.h"
#include "app/StartOptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

struct FormFixture {
    QTemporaryDir Dir;
    QString Program;
    QStringList Messages;
    std::unique_ptr<app::TReaderForm> Form;

    FormFixture() { Program = Dir.filePath(QStringLiteral("tessavon-reader")); }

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
        Form->ShowMessage = [this](const QString &text) { Messages.append(text); };
        Form->AskContinue = [](const QString &) { return true; };
        if (create) {
            Form->FormCreate();
            WaitForVoices();
        }
        return Form.get();
    }

    // The speech service's voices are listed in the background; most tests
    // want the full engine box, as a user who waits a moment sees it.
    void WaitForVoices(int timeoutMs = 25000)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!Form->VoicesPending, timeoutMs);
    }

    // Starts the window at 900 x 600, shown and active; null when the
    // platform would not show or activate it.
    app::TReaderForm *Show(const QStringList &args = {QStringLiteral("/notts")})
    {
        app::TReaderForm *form = Start(args);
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

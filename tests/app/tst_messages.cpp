// The program's own messages and Qt's dialogs in the chosen language: every
// message reached the way a reader meets it, with the shipped language file,
// and the buttons of Qt's message boxes and file dialog.
#include "speech/ProgramEnd.h"
#include "../TestFiles.h"
#include "FormFixture.h"
#include "UserInput.h"

#include "app/Messages.h"
#include "app/ReaderApplication.h"
#include "core/ReaderError.h"
#include "platform/IniFile.h"
#include "view/PageControl.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QMenu>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>


using platform::IniFile;

namespace {

// Drives the reader's window with clicks and keys while the shipped language file is in use, and
// compares what comes up with fixed Russian or English texts. A window test first writes the
// language file and the settings into its fixture's folder, then starts the form, sets up answers
// for coming dialogs and provokes the message. Texts come back through the fixture's message list,
// its error callback, window titles or the widgets themselves. Answers are armed before the action
// that opens a dialog, because a modal dialog can hold up the call that opened it. The program's
// end passes through speech::EndProgram.
QString ShippedLanguageFile()
{
    return QStringLiteral(TEST_DATA_DIR "/../../resources/tessavon-readerLng.ini");
}

// A window with the shipped language file, started in `language`.
app::TReaderForm *StartIn(FormFixture &fx, const QString &language, bool show)
{
    // Both files go in before the form starts, so that its start already finds the texts and the
    // chosen language. A file written later would leave the form in whatever language it started
    // with.
    fx.WriteFile(QStringLiteral("Lng.ini"), testfiles::ReadAll(ShippedLanguageFile()));
    fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=" + language.toUtf8() + "\r\n");
    return show ? fx.Show() : fx.Start({QStringLiteral("/notts")});
}

void ClickAt(QWidget *target)
{
    // The click goes to whatever widget lies on top at the target's centre, as a real mouse would
    // have it. If a panel covered the button, the panel would get the click and the expected
    // message would not come.
    const QPoint global = target->mapToGlobal(target->rect().center());
    QWidget *under = QApplication::widgetAt(global);
    QVERIFY2(under, "nothing under the point");
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(global));
}

// Collects what a reader could read on the buttons. Hidden buttons and those with an icon alone
// are left out, and the & that marks a shortcut is removed from the copy that text() returns, so
// the button keeps it. Sorting makes the result independent of the order in which the platform's
// style places the buttons, so lists compared for equality must be sorted too.
QStringList ButtonTexts(QWidget *dialog)
{
    QStringList texts;
    for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>())
        if (b->isVisible() && !b->text().isEmpty())
            texts << b->text().remove(QLatin1Char('&'));
    texts.sort();
    return texts;
}

using testfiles::FileSizeLimit;
using userinput::ClickClosing;
using userinput::TypeInto;
using userinput::WhenShown;

// Finds the first visible top-level window of the given dialog type, or gives null. Callers have
// to test for null, since the dialog may not be up yet when they look.
template <typename Dialog> Dialog *OpenDialog()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<Dialog *>(w); d && d->isVisible())
            return d;
    return nullptr;
}

} // namespace

// Each private slot is a test, and a slot ending in _data fills the rows for its namesake. The
// window tests build a new FormFixture for each row, so a language set in one row is not carried
// into the next.
class TestMessages : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each row, also after a failed one. An answer still waiting for a
    // dialog that never came would otherwise act on a dialog of a later row.
    void cleanup() { userinput::EndPollers(); }

    // Both languages hold every message; English is the design text.
    void shippedFileHoldsEveryMessage()
    {
        const IniFile ini = IniFile::FromBytes(testfiles::ReadAll(ShippedLanguageFile()));
        // The lower bound keeps the loop below from passing merely because the key list is empty
        // or has lost entries.
        QVERIFY(app::MessageKeys().size() >= 13);
        for (const QString &key : app::MessageKeys()) {
            QString english = ini.ReadString(QStringLiteral("English"), key, QStringLiteral("<none>"));
            english.replace(QLatin1String("\\r"), QLatin1String("\r"));
            QCOMPARE(english, app::DesignMessage(key));
            const QString russian = ini.ReadString(QStringLiteral("Russian"), key, QStringLiteral("<none>"));
            QVERIFY2(russian != QLatin1String("<none>") && !russian.trimmed().isEmpty(), qPrintable(key));
            QVERIFY2(russian != ini.ReadString(QStringLiteral("English"), key), qPrintable(key));
            // The texts are filled in with arg(), so a translation that lost its %1 would drop the
            // file name or number, and one with an extra marker would show it to the reader.
            QCOMPARE(russian.count(QLatin1String("%1")), english.count(QLatin1String("%1")));
        }
    }

    void messagesInRussian_data()
    {
        // The path column picks the branch in the test. The three rows about bad.doc share the
        // last branch. The %1 in the "locked" row is filled in there, because the path of the
        // temporary folder is not known until the row runs.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("about") << "about"
                               << "Сделано разработчиками Tessavon Reader. Программа для чтения длинных текстов";
        QTest::newRow("clipboard") << "clipboard"
                                   << "Текст в буфере обмена слишком короткий, в нём должно быть не меньше 100 знаков!";
        QTest::newRow("locked") << "locked" << "Файл \"%1\" занят другой программой, выберите другой файл!";
        QTest::newRow("error") << "error"
                               << "Произошла ошибка!!!\r\rСообщение об ошибке: \"boom\"\r\rПродолжить работу программы?";
        QTest::newRow("conversion") << "conversion" << "При преобразовании этого файла произошла ошибка";
        QTest::newRow("conversion title") << "conversion title" << "Преобразование файла bad.doc";
        QTest::newRow("loading title") << "loading title" << "Загрузка файла bad.doc";
        QTest::newRow("find dialog") << "find" << "Поиск|Найти:|Найти далее";
        QTest::newRow("kb written") << "kb" << "3 Кб записано в файл!";
    }
    void messagesInRussian()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        FormFixture fx;
        app::TReaderForm *form = StartIn(fx, QStringLiteral("Russian"), true);
        QVERIFY(form);
        const QString bad = fx.Dir.filePath(QStringLiteral("bad.txt"));
        const QString doc = fx.Dir.filePath(QStringLiteral("bad.doc"));
        QStringList titles;
        // The loading title is replaced when the load goes on, so looking at the title afterwards
        // would miss it. Each change is recorded instead, starting before the file is opened.
        connect(form, &QWidget::windowTitleChanged, form, [&titles](const QString &t) { titles << t; });
        QString shown;
        if (path == QLatin1String("about")) {
            ClickAt(form->ToolButton5);
            // value(0) gives an empty string when no message came, so the row then fails at the
            // comparison below and does not stop on a bad index.
            shown = fx.Messages.value(0);
        } else if (path == QLatin1String("clipboard")) {
            // Five characters, well under the 100 that the message asks for, so the shortcut is
            // answered with the refusal.
            QApplication::clipboard()->setText(QStringLiteral("short"));
            QTest::keyClick(form->TempElem, Qt::Key_Insert, Qt::AltModifier);
            shown = fx.Messages.value(0);
        } else if (path == QLatin1String("locked")) {
            // Chosen in the dialog, then taken away by another program and
            // a folder put in its place: it cannot be read as a book.
            testfiles::WriteFixture(bad, "A short book.\r\n");
            expected = expected.arg(bad);
            userinput::AnswerFileDialog(bad, QString(), [bad] {
                QFile::remove(bad);
                QDir().mkdir(bad);
                // After the message the reader is asked for another file: declined.
                WhenShown<QFileDialog>(QString(), [](QFileDialog *d) { QTest::keyClick(d, Qt::Key_Escape); });
            });
            QTest::keyClick(form->TempElem, Qt::Key_O, Qt::ControlModifier);
            shown = fx.Messages.value(0);
        } else if (path == QLatin1String("error")) {
            // The cast holds because main creates a ReaderApplication, not a plain QApplication.
            // The handler has to be set before the exception is thrown.
            static_cast<app::ReaderApplication *>(qApp)->SetErrorHandler(form);
            fx.AnswerError = [&shown](const QString &text) {
                shown = text;
                return true;
            };
            // Thrown from a timer, the exception rises out of an event handler, where the
            // application can catch it and ask its question. Thrown directly here it would go to
            // the test function and end the test. The wait below runs the event loop that fires
            // the timer.
            QTimer::singleShot(0, form, [] { throw core::ReaderError(QStringLiteral("boom")); });
            QTRY_VERIFY(!shown.isEmpty());
        } else if (path == QLatin1String("kb")) {
            // 3 * 1024 + 5 is 3077 bytes, and the message must say 3: the five odd bytes do not
            // raise it to 4. The message is built straight from the file's size, so no recording
            // is needed.
            testfiles::WriteFixture(bad, QByteArray(3 * 1024 + 5, 'x'));
            shown = app::TReaderForm::RecordedSizeMessage(bad, form->Msg(QStringLiteral("Msg_KbWritten")));
        } else if (path == QLatin1String("find")) {
            QTest::keyClick(form->TempElem, Qt::Key_F, Qt::ControlModifier);
            auto *find = form->findChild<QDialog *>(QStringLiteral("FindDialog"));
            QVERIFY(find && find->isVisible());
            // findChild without a name takes the first match, so this reads the dialog's first
            // label and first button. The three texts are joined with | to be checked in one
            // comparison.
            shown = find->windowTitle() + QLatin1Char('|') + find->findChild<QLabel *>()->text()
                + QLatin1Char('|') + find->findChild<QPushButton *>()->text();
            find->close();
        } else {
            // A Word file that no converter can turn into text (there is none
            // in an empty search path): the book shows why.
            testfiles::WriteFixture(doc, QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(600, '\0'));
            // The empty folder has to exist until the book has been opened, and the search path
            // must point to it before the dialog is asked for. A converter installed on the
            // machine could otherwise turn the file into text or fail in its own way.
            const QTemporaryDir noConverters;
            form->ConverterOptions.SearchPath = {noConverters.path()};
            userinput::AnswerFileDialog(doc);
            QTest::keyClick(form->TempElem, Qt::Key_O, Qt::ControlModifier);
            // The book keeps the name of the chosen file although its conversion failed, and its
            // page carries the explanation.
            QCOMPARE(form->Book.BookFile(), doc);
            if (path == QLatin1String("conversion")) {
                // simplified() turns line breaks and runs of blanks into single spaces, so the
                // sentence matches however the page lays it out.
                shown = form->RichEdit1->Text().simplified();
            } else {
                const QString prefix = expected;
                // A match on any recorded title sets shown to the expected text itself, so the
                // comparison below passes. With no match, shown gets the whole list of titles,
                // which then appears in the failure report.
                for (const QString &t : titles)
                    if (t.startsWith(prefix))
                        shown = prefix;
                if (shown.isEmpty())
                    shown = titles.join(QLatin1String(" / "));
            }
        }
        // A contained text is enough, because the kb and locked rows, among others, may be
        // surrounded by more words than the row gives.
        QVERIFY2(shown.contains(expected), qPrintable(shown));
        // Nothing of the English text is left.
        for (const QString &key : app::MessageKeys()) {
            // The first 12 characters are enough to recognise a design text. Texts of 12
            // characters or fewer are passed over, since so short a piece proves little about the
            // language.
            const QString english = app::DesignMessage(key).trimmed();
            if (english.size() > 12)
                QVERIFY2(!shown.contains(english.left(12)), qPrintable(shown));
        }
    }

    // What the lower layers report (files, archives, recording, the sound
    // file writer) reaches the reader in the chosen language, each met the
    // way a reader meets it. "%F" stands for the file the row uses.
    void lowerLayerMessagesInRussian_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pad file missing") << "pad missing"
                                          << "Произошла ошибка!!!\r\rСообщение об ошибке: \"Не удалось "
                                             "открыть \"%F\": Нет такого файла или папки\"";
        // The expected text stops at the opening bracket, so whatever detail follows it in the
        // message is not checked.
        QTest::newRow("corrupt EPUB") << "truncated.epub"
                                      << "Файл \"truncated.epub\" не является архивом ZIP или повреждён (";
        QTest::newRow("EPUB under DRM") << "drm.epub" << "Книга \"drm.epub\" защищена (DRM), её нельзя прочитать.";
        QTest::newRow("EPUB without its chapter")
            << "missingspine.epub"
            << "Порядок чтения книги \"missingspine.epub\" называет отсутствующий файл: EPUB/text/ch002.xhtml.";
        QTest::newRow("EPUB locked with a password")
            << "password.epub"
            << "Файл \"password.epub\" защищён паролем, его нельзя прочитать.";
        QTest::newRow("archive without a book") << "nobook.zip"
                                                << "В архиве \"nobook.zip\" нет книги, которую можно открыть "
                                                   "(текст, HTML, FB2, XML, Word, RTF или EPUB).";
        QTest::newRow("book cut short while read")
            << "shrunk"
            << "Сообщение об ошибке: \"Файл \"%F\" стал короче, пока его читали\"";
        QTest::newRow("recording into a missing folder") << "book folder"
                                                         << "В папку \"%F\" нельзя записывать.";
        QTest::newRow("recording onto a full disk")
            << "full disk"
            << "Не удалось записать файл \"%F\": Файл слишком большой";
        QTest::newRow("recording into a missing folder, one file")
            << "missing folder"
            << "Не удалось записать файл \"%F\": Нет такого файла или папки";
    }
    void lowerLayerMessagesInRussian()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        // These three rows make a real recording. The skip comes before the fixture is built, and
        // the other rows run without a sound server.
        const bool recording = path == QLatin1String("book folder") || path == QLatin1String("full disk")
            || path == QLatin1String("missing folder");
        if (recording && qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the private sound server that scripts/test starts");
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), testfiles::ReadAll(ShippedLanguageFile()));
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=Russian\r\n");
        const QString book = fx.Dir.filePath(QStringLiteral("book.txt"));
        {
            // 3000 lines make about 160 KB. The length matters twice: the shortened file must end
            // far before the place the reader jumps to, and a recording must outgrow the size
            // limit set further down.
            QByteArray text;
            for (int i = 1; i <= 3000; ++i)
                text += "Line " + QByteArray::number(i) + " of a long book that is read from the disk.\r\n";
            testfiles::WriteFixture(book, text);
        }
        // The recording rows start without /notts, because they go on to choose an entry in
        // TTSBox. The other rows have no use for speech.
        QStringList args { QStringLiteral("/notts") };
        if (recording)
            args.clear();
        if (path == QLatin1String("shrunk")) // the book named first, as the command line takes it
            args = QStringList { book, QStringLiteral("/notts"), QStringLiteral("/lowmem") };
        app::TReaderForm *form = fx.Show(args);
        QVERIFY(form);
        QStringList asked;
        // Messages arrive by two ways, as plain messages in fx.Messages and as error questions
        // here. Both are collected and later joined, so a row need not know which way its text
        // takes.
        fx.AnswerError = [&asked](const QString &text) {
            asked << text;
            return true;
        };
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        QString file;
        // Declared outside the branches so that the limit lasts for the whole recording, not just
        // until the branch that sets it ends.
        std::unique_ptr<FileSizeLimit> limit;
        if (path == QLatin1String("pad missing")) {
            file = fx.Dir.filePath(QStringLiteral("gone.txt"));
            QTest::keyClick(form->TempElem, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
            QVERIFY(form->PadMode);
            // Chosen in the dialog, then moved away before the pad reads it.
            testfiles::WriteFixture(file, "Soon gone.\r\n");
            userinput::AnswerFileDialog(file, QString(), [file] { QFile::remove(file); });
            // Open in the pad's own menu, with the mouse.
            bool chosen = false;
            // Armed before the right click, as the menu may already be open when Click returns.
            // The action's rectangle is in the menu's own coordinates, so its centre serves
            // directly as the click point. The chosen flag proves that the click took place;
            // without it, a menu that never opened would show up later as a missing message.
            userinput::WhenOpen(
                [&](QWidget *w) {
                    auto *menu = qobject_cast<QMenu *>(w);
                    QVERIFY(menu);
                    const QRect r = menu->actionGeometry(form->RePopup_01);
                    QVERIFY(r.isValid());
                    chosen = true;
                    QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
                },
                nullptr);
            QVERIFY(userinput::Click(form->ReText->viewport(), QPoint(40, 20), Qt::RightButton));
            // A path with a dot in it is a file name in the epub test folder. The copy keeps that
            // name, because the message quotes it.
            QTRY_VERIFY(chosen);
        } else if (path.contains(QLatin1Char('.'))) {
            file = fx.Dir.filePath(path);
            QVERIFY(QFile::copy(QStringLiteral(TEST_DATA_DIR "/epub/") + path, file));
            userinput::AnswerFileDialog(file);
            QTest::keyClick(form->TempElem, Qt::Key_O, Qt::ControlModifier);
        } else if (path == QLatin1String("shrunk")) {
            file = book;
            QCOMPARE(form->Book.BookFile(), book);
            QVERIFY(form->LowMemory);
            // Another program cuts the file while the reader has it open.
            QVERIFY(QFile::resize(book, 200));
            QTest::keyClick(form->TempElem, Qt::Key_End, Qt::ControlModifier);
        } else {
            // The book is open and eSpeak NG's first mode chosen, at its
            // fastest; the recording is asked for through the real dialog.
            userinput::AnswerFileDialog(book);
            QTest::keyClick(form->TempElem, Qt::Key_O, Qt::ControlModifier);
            QTRY_COMPARE(form->Book.BookFile(), book);
            form->TTSBox->setCurrentIndex(0);
            form->TrackBar3->setValue(450);
            if (path == QLatin1String("book folder")) {
                file = QStringLiteral("/nonexistent-tessavon-folder");
                // The answer is armed before the menu is used. It types the folder into the
                // dialog's own field and presses OK, so the refusal comes from the dialog's normal
                // course.
                WhenShown<QDialog>(QStringLiteral("RecordBookDialog"), [file](QDialog *d) {
                    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("folderEdit"));
                    auto *buttons = d->findChild<QDialogButtonBox *>();
                    QVERIFY(edit && buttons);
                    TypeInto(edit, file);
                    ClickClosing(d, buttons->button(QDialogButtonBox::Ok));
                });
                QMenu *menu = form->SetupPopup;
                // popup() returns at once, unlike exec(), so the test can go on to click the item.
                // Waiting until the menu is exposed makes sure its items have been laid out and
                // have valid rectangles.
                menu->popup(form->mapToGlobal(QPoint(40, 40)));
                QVERIFY(QTest::qWaitForWindowExposed(menu));
                const QRect r = menu->actionGeometry(form->SetupPopup_RecordBook);
                QVERIFY(r.isValid());
                QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
            } else {
                // Two ways to fail: in the first the folder exists but the file may not grow, in
                // the second the folder itself is missing. Each gives a different system error at
                // the end of the message.
                file = path == QLatin1String("full disk")
                    ? out + QStringLiteral("/full.wav")
                    : fx.Dir.filePath(QStringLiteral("no-such-folder/a.wav"));
                if (path == QLatin1String("full disk"))
                    limit = std::make_unique<FileSizeLimit>(60000);
                WhenShown<QFileDialog>(QStringLiteral("SaveDialog"), [file](QFileDialog *d) {
                    auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                    auto *buttons = d->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
                    QVERIFY(edit && buttons);
                    TypeInto(edit, file);
                    ClickClosing(d, buttons->button(QDialogButtonBox::Save));
                });
                userinput::ActivateWindow(form); // the open dialog has gone, as on a desktop
                form->TempElem->setFocus();
                QTest::keyClick(form->TempElem, Qt::Key_R, Qt::ControlModifier);
            }
        }
        // Recording can take a while to reach its failure, hence the long wait. The next wait lets
        // the recording come to its end before the size limit is lifted; lifted earlier, the file
        // could still grow.
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Messages.isEmpty() || !asked.isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->Recording, 10000);
        limit.reset();
        const QString shown = (fx.Messages + asked).join(QLatin1Char('|'));
        // Replaced this late because each branch decides on its own file.
        expected.replace(QLatin1String("%F"), file);
        QVERIFY2(shown.contains(expected), qPrintable(shown));
        // None of the English design texts is left in it.
        for (const QString &key : app::MessageKeys()) {
            // What stands at %1 is filled in when shown, so just the part before the first % can
            // be looked for. A text such as File "%1" is busy would leave File ", six characters,
            // which is below the eight needed and is skipped.
            const QString english = app::DesignMessage(key);
            const int cut = int(english.indexOf(QLatin1Char('%')));
            const QString head = (cut < 0 ? english : english.left(cut)).trimmed();
            if (head.size() >= 8)
                QVERIFY2(!shown.contains(head), qPrintable(key + QLatin1String(": ") + shown));
        }
    }

    // Qt's own dialogs follow the language: the buttons of a message box
    // (the error question) and of the open dialog, and they turn English
    // again with English.
    void qtDialogsFollowTheLanguage_data()
    {
        // The question rows are compared for equality, so their buttons stand in the sorted order
        // that ButtonTexts gives. The open rows need only be contained, and their order does not
        // matter.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("ru question") << "Russian" << "question" << QStringList{"Да", "Нет"};
        QTest::newRow("ru open") << "Russian" << "open" << QStringList{"Открыть", "Отмена"};
        QTest::newRow("en question") << "English" << "question" << QStringList{"No", "Yes"};
        QTest::newRow("en open") << "English" << "open" << QStringList{"Cancel", "Open"};
    }
    void qtDialogsFollowTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, dialog);
        QFETCH(QStringList, buttons);
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), testfiles::ReadAll(ShippedLanguageFile()));
        // Russian first, so that the English rows show the translation
        // taken away again.
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=Russian\r\n");
        // The form is built by hand here and not through the fixture's Show, because the message
        // watch has to stop and TerminateProcess has to be replaced before FormCreate runs.
        fx.Form = std::make_unique<app::TReaderForm>(
            app::StartOptions::FromArguments(fx.Program, {QStringLiteral("/notts")}));
        app::TReaderForm *form = fx.Form.get();
        form->TerminateProcess = [] {};
        fx.MessageWatch.stop(); // the boxes are answered here
        form->FormCreate();
        // The language is chosen from the menu while the program runs. For the English rows this
        // is a real change from Russian; the Russian rows choose the language already in use.
        for (QAction *a : form->LangPopup->actions())
            if (a->text() == language)
                a->trigger();
        form->resize(900, 600);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));

        QStringList seen;
        bool answered = false;
        // Started before the dialog is opened, since the timer fires in the dialog's own event
        // loop. After 200 ms it reads the buttons and closes the dialog with Escape, which lets
        // the blocked call return. If no dialog is found, answered stays false and the wait below
        // fails.
        QTimer::singleShot(200, [&] {
            QWidget *box = dialog == QLatin1String("open") ? static_cast<QWidget *>(OpenDialog<QFileDialog>())
                                                           : static_cast<QWidget *>(OpenDialog<QMessageBox>());
            if (!box)
                return;
            seen = ButtonTexts(box);
            QTest::keyClick(box, Qt::Key_Escape);
            answered = true;
        });
        if (dialog == QLatin1String("open")) {
            QTest::keyClick(form->TempElem, Qt::Key_O, Qt::ControlModifier);
        } else {
            static_cast<app::ReaderApplication *>(qApp)->SetErrorHandler(form);
            QTimer::singleShot(0, form, [] { throw core::ReaderError(QStringLiteral("boom")); });
        }
        QTRY_VERIFY(answered);
        if (dialog == QLatin1String("open")) {
            // The file dialog has more buttons (back, new folder, ...);
            // the two that answer it are the ones that matter.
            for (const QString &b : buttons)
                QVERIFY2(seen.contains(b), qPrintable(seen.join(QLatin1Char(','))));
        } else {
            QCOMPARE(seen, buttons);
        }
    }

    void helpPageFollowsTheLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("russianPageThere");
        QTest::addColumn<QString>("page");
        // The second row asks for Russian where the Russian page is missing, and the English page
        // has to be given in its place.
        QTest::newRow("russian") << "Russian" << true << "index.ru.html";
        QTest::newRow("russian, page missing") << "Russian" << false << "index.html";
        QTest::newRow("english") << "English" << true << "index.html";
    }
    void helpPageFollowsTheLanguage()
    {
        QFETCH(QString, language);
        QFETCH(bool, russianPageThere);
        QFETCH(QString, page);
        FormFixture fx;
        QDir(fx.Dir.path()).mkdir(QStringLiteral("help"));
        testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("help/index.html")), "<html></html>");
        if (russianPageThere)
            testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("help/index.ru.html")), "<html></html>");
        // The help files are written before the form starts. The path can be asked for without
        // showing the window.
        app::TReaderForm *form = StartIn(fx, language, false);
        QCOMPARE(form->HelpPagePath(), fx.Dir.filePath(QStringLiteral("help/") + page));
    }

    // The shipped Russian help page is there and is Russian.
    void shippedRussianHelpPage()
    {
        const QString text = QString::fromUtf8(
            testfiles::ReadAll(QStringLiteral(TEST_DATA_DIR "/../../resources/help/index.ru.html")));
        QVERIFY(text.contains(QStringLiteral("lang=\"ru\"")));
        QVERIFY(text.contains(QStringLiteral("Оглавление")));
        // Every picture it shows exists.
        QRegularExpression img(QStringLiteral("src=\"([^\"]+)\""));
        // Takes what stands between the double quotes of each src attribute and looks for it
        // relative to the help folder.
        for (auto it = img.globalMatch(text); it.hasNext();) {
            const QString file = it.next().captured(1);
            QVERIFY2(QFile::exists(QStringLiteral(TEST_DATA_DIR "/../../resources/help/") + file), qPrintable(file));
        }
    }
};

// The inner block destroys the test and the application before EndProgram runs. The result has to
// travel through EndProgram, since reaching the end of main would by itself report 0, a success.
int main(int argc, char **argv)
{
    int status = 0;
    {
        app::ReaderApplication application(argc, argv);
        TestMessages test;
        status = QTest::qExec(&test, argc, argv);
    }
    speech::EndProgram(status);
}
#include "tst_messages.moc"

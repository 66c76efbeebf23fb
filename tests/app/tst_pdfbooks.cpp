// PDF books through the window, as a user reaches them: the open dialog, the
// contents from the outline, the library's name and type, and the PDFs the
// reader refuses (pictures only, damaged, a password asked once) with a
// message in the chosen language while the open book stays.
#include "../TestMain.h"
#include "../TestFiles.h"
#include "FormFixture.h"
#include "UserInput.h"

#include "view/PageControl.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A copy in the test's folder: the loader refuses files it cannot write.
QString CopyFixture(const QTemporaryDir &dir, const QString &name)
{
    const QString to = dir.filePath(name);
    // QFile::copy does not overwrite, so a copy left under the same name has to go first or the
    // old file would stay in use.
    QFile::remove(to);
    QFile::copy(QStringLiteral(TEST_DATA_DIR "/pdf/") + name, to);
    // The copy takes over the permissions of its source. If the test data is read-only, the copy
    // would be too, and the loader would refuse it for that reason instead of the one under test.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return to;
}

// A key as the user presses it: into the widget with the focus of the
// active window (shortcuts act only there).
void Keys(QWidget *window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // The wait processes events until the window is active, for at most five seconds. Its result
    // is dropped: the key is sent either way, and a failed activation shows up in the caller's own
    // checks.
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        (void)QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000);
    }
    // With no focus widget the key goes to the window itself, so target is not null as long as the
    // window is not.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, key, mods);
}

// A command that opens a file dialog, answered with `path` typed into it.
void WithDialog(app::TReaderForm *form, const QString &path, Qt::Key key, Qt::KeyboardModifiers mods)
{
    // Set up before the key is sent, because the dialog comes up while the key is being handled.
    // The checks below read the answer's flags as soon as Keys returns.
    const auto answer = userinput::AnswerFileDialog(path);
    Keys(form, key, mods);
    // A failed QVERIFY2 returns from this helper only. The calling test is marked as failed but
    // runs on to its next check.
    QVERIFY2(answer->Shown, "no file dialog");
    QVERIFY2(answer->Taken, qPrintable(QStringLiteral("the file dialog did not take %1").arg(path)));
}

void OpenWithCtrlO(app::TReaderForm *form, const QString &path)
{
    WithDialog(form, path, Qt::Key_O, Qt::ControlModifier);
}

// Reads column 1 of the top-level rows, in list order. Nested items are not visited.
QStringList ContentsRows(QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(1);
    return rows;
}

// Answers the password prompt with `password` typed and Enter, and counts
// every further prompt (answered with Escape).
struct PasswordAnswers {
    QStringList Labels;
    int Extra = 0;
    // The handlers keep a pointer to this object, so it has to stay at the same address for as
    // long as a prompt can appear.
    explicit PasswordAnswers(const QString &password)
    {
        // The password is captured by copy, since the reference passed to the constructor may be
        // gone by the time the prompt shows.
        userinput::WhenShown<QInputDialog>(QStringLiteral("PdfPassword"), [this, password](QInputDialog *d) {
            Labels << d->labelText();
            userinput::TypeInto(d->findChild<QLineEdit *>(), password);
            QTest::keyClick(d->findChild<QLineEdit *>(), Qt::Key_Return);
            // Armed only after the first answer, so the first prompt lands in Labels and a later
            // one in Extra. A password asked for twice gives one label and Extra = 1.
            WatchExtra();
        });
    }
    void WatchExtra()
    {
        userinput::WhenShown<QInputDialog>(QStringLiteral("PdfPassword"), [this](QInputDialog *d) {
            ++Extra;
            // Escape closes the unexpected prompt, so the test goes on to fail on its count of
            // Extra instead of hanging in the dialog.
            QTest::keyClick(d->findChild<QLineEdit *>(), Qt::Key_Escape);
            WatchExtra();
        });
    }
};

} // namespace

class TestPdfBooks : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row. It ends pollers still waiting,
    // such as the last WatchExtra, so that they do not answer a dialog of the next test.
    void cleanup() { userinput::EndPollers(); }

    void openThroughTheDialog()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        const QString pdf = CopyFixture(fx.Dir, QStringLiteral("book.pdf"));
        OpenWithCtrlO(form, pdf);
        QTRY_COMPARE(form->Book.BookFile(), pdf);
        QCOMPARE(form->windowTitle(), QStringLiteral("book.pdf - Tessavon Reader"));
        const QString page = form->RichEdit1->Text();
        QVERIFY2(page.startsWith(QStringLiteral("    1. Chapter One\r")), qPrintable(page.left(80)));
        // One paragraph, the cut word whole, no running head or page number.
        QVERIFY2(page.contains(QStringLiteral("where the trouble began")), qPrintable(page));
        QVERIFY2(!page.contains(QStringLiteral("A Book of Tests")), qPrintable(page));
        QVERIFY(fx.Messages.isEmpty());

        // The contents are the outline's; a double click jumps.
        Keys(form, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(form->TOC_Panel->isVisible());
        QTreeWidget *list = form->TOC_List;
        // The first and last rows are the arrows, not chapters, so Chapter One is row 1 and
        // Chapter Two, used below, is row 2.
        QCOMPARE(ContentsRows(list), (QStringList {"-->", "Chapter One", "Chapter Two", "Chapter Three", "<--"}));
        const QPoint p = list->visualItemRect(list->topLevelItem(2)).center();
        // visualItemRect gives viewport coordinates, and the viewport is what receives the mouse
        // events, so both clicks go there and not to the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
        QVERIFY(form->TOC_Panel->isHidden());
        QVERIFY2(form->RichEdit1->Text().startsWith(QStringLiteral("    2. Chapter Two\r")),
                 qPrintable(form->RichEdit1->Text().left(60)));
    }

    void openByDrop()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        const QString pdf = CopyFixture(fx.Dir, QStringLiteral("roman.pdf"));
        QMimeData data;
        // The book arrives as a local file URL, so this test reaches the loader without the file
        // dialog.
        data.setUrls({QUrl::fromLocalFile(pdf)});
        QVERIFY(userinput::Drop(form, QPoint(form->width() / 2, form->height() / 2), data));
        QTRY_COMPARE(form->Book.BookFile(), pdf);
        QVERIFY2(form->RichEdit1->Text().startsWith(QStringLiteral("    Roman numerals count the pages of this preface.\r")),
                 qPrintable(form->RichEdit1->Text().left(80)));
        QVERIFY(fx.Messages.isEmpty());
    }

    void passwordAskedOnce()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        const QString pdf = CopyFixture(fx.Dir, QStringLiteral("encrypted.pdf"));
        // Has to exist before the file is opened, as the prompt appears during the opening and
        // nothing else here would answer it.
        PasswordAnswers answers(QStringLiteral("secret"));
        OpenWithCtrlO(form, pdf);
        QTRY_COMPARE(form->Book.BookFile(), pdf);
        QCOMPARE(answers.Labels.size(), 1);
        QVERIFY2(answers.Labels.first().startsWith(QStringLiteral("File \"encrypted.pdf\" is protected by a password.")),
                 qPrintable(answers.Labels.first()));
        QVERIFY2(form->RichEdit1->Text().startsWith(QStringLiteral("    1. Chapter One\r")),
                 qPrintable(form->RichEdit1->Text().left(60)));
        QCOMPARE(answers.Extra, 0);
        QVERIFY(fx.Messages.isEmpty());
    }

    // The opening box never comes back over the password question: its own
    // timer would show it there and take the keyboard, so that the typed
    // password and Enter went elsewhere. The question is answered with the
    // keyboard at the focus, after the box's delay has long passed.
    void progressBoxKeepsAwayFromThePassword()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        const QString pdf = CopyFixture(fx.Dir, QStringLiteral("encrypted.pdf"));
        bool answered = false;
        QStringList shown;
        QWidget *focus = nullptr;
        QLineEdit *edit = nullptr;
        userinput::WhenShown<QInputDialog>(QStringLiteral("PdfPassword"), [&](QInputDialog *d) {
            edit = d->findChild<QLineEdit *>();
            // qWait keeps the event loop running, so the box's timer can fire during the wait. A
            // plain sleep would hold the timer back and the test would prove nothing.
            QTest::qWait(1500); // three times the box's delay
            // topLevelWidgets also returns hidden widgets, hence the visibility check. The prompt
            // and the reader window are expected; anything else visible is recorded by class and
            // object name for the failure message.
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w != d && w != form)
                    shown << w->metaObject()->className() + QStringLiteral(" ") + w->objectName();
            // Read after the wait, so that a box which took the keyboard in the meantime is
            // noticed.
            focus = QApplication::focusWidget();
            if (focus == edit && shown.isEmpty()) {
                QTest::keyClicks(focus, QStringLiteral("secret"));
                QTest::keyClick(focus, Qt::Key_Return);
            } else {
                d->reject(); // typing elsewhere could start anything
            }
            // Set on both paths, so the wait below ends even when the prompt was rejected.
            answered = true;
        });
        OpenWithCtrlO(form, pdf);
        // The handler writes to locals of this function by reference, so the test waits for it
        // here before reading them.
        QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char('|'))));
        // Checked before the comparison: if the prompt had no line edit and nothing had the focus,
        // two null pointers would compare as equal.
        QVERIFY(edit);
        QCOMPARE(focus, edit);
        QTRY_COMPARE(form->Book.BookFile(), pdf);
        QVERIFY(fx.Messages.isEmpty());
    }

    void refusedKeepsTheOpenBook_data()
    {
        // The names and types here have to match the QFETCH lines of the test, which looks the
        // columns up by name.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("password"); // typed into the prompt; empty: no prompt expected
        QTest::addColumn<QString>("message");
        QTest::newRow("pictures only") << "English" << "images.pdf" << ""
                                       << "This PDF has no text to read (its pages are pictures)";
        QTest::newRow("damaged") << "English" << "truncated.pdf" << ""
                                 << "File \"truncated.pdf\" is not a PDF or is damaged.";
        QTest::newRow("wrong password") << "English" << "encrypted.pdf" << "guess"
                                        << "The password of file \"encrypted.pdf\" is wrong; the file is not opened.";
        QTest::newRow("pictures only, Russian") << "Russian" << "images.pdf" << ""
                                                << QString::fromUtf8("В этом PDF нет текста для чтения (его страницы — картинки)");
        QTest::newRow("damaged, Russian") << "Russian" << "truncated.pdf" << ""
                                          << QString::fromUtf8("Файл \"truncated.pdf\" не является PDF или повреждён.");
        QTest::newRow("wrong password, Russian")
            << "Russian" << "encrypted.pdf" << "guess"
            << QString::fromUtf8("Пароль файла \"encrypted.pdf\" неверен; файл не открыт.");
    }
    void refusedKeepsTheOpenBook()
    {
        QFETCH(QString, language);
        QFETCH(QString, file);
        QFETCH(QString, password);
        QFETCH(QString, message);
        FormFixture fx;
        // The language file and the setting are written before Show, so the window starts up in
        // the row's language.
        fx.WriteFile(QStringLiteral("Lng.ini"),
                     testfiles::ReadAll(QStringLiteral(TEST_DATA_DIR "/../../resources/tessavon-readerLng.ini")));
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=" + language.toUtf8() + "\r\n");
        auto *form = fx.Show();
        QVERIFY(form);
        const QString good = CopyFixture(fx.Dir, QStringLiteral("columns.pdf"));
        OpenWithCtrlO(form, good);
        QTRY_COMPARE(form->Book.BookFile(), good);
        // Taken while the good book is open. The same three values and the file path are compared
        // again after the refusal.
        const QString page = form->RichEdit1->Text();
        const QString title = form->windowTitle();
        const int lastLine = form->Book.LastLine();
        QVERIFY2(page.startsWith(QStringLiteral("    The left column starts the text.")), qPrintable(page.left(60)));

        // Created only after the good book is open, and only for rows with a password. It lives on
        // the heap because its handlers hold its address, and it stays null for the other rows.
        std::unique_ptr<PasswordAnswers> answers;
        if (!password.isEmpty())
            answers = std::make_unique<PasswordAnswers>(password);
        OpenWithCtrlO(form, CopyFixture(fx.Dir, file));
        // Waits for exactly one message. The size comes first because first() must not be called
        // on an empty list.
        QTRY_COMPARE(fx.Messages.size(), 1);
        QCOMPARE(fx.Messages.first(), message);
        if (answers) {
            // One prompt and no extra one: a wrong password leads straight to the message and is
            // not asked for again.
            QCOMPARE(answers->Labels.size(), 1);
            QCOMPARE(answers->Extra, 0);
        }
        QCOMPARE(form->Book.BookFile(), good);
        QCOMPARE(form->RichEdit1->Text(), page);
        QCOMPARE(form->windowTitle(), title);
        QCOMPARE(form->Book.LastLine(), lastLine);
    }

    void libraryNamesThePdfByItsTitle()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        // The library panel is brought up first, as the Insert key that opens the file dialog
        // below is pressed with the panel showing.
        Keys(form, Qt::Key_L, Qt::AltModifier);
        QVERIFY(form->Lib_Panel->isVisible());
        WithDialog(form, CopyFixture(fx.Dir, QStringLiteral("book.pdf")), Qt::Key_Insert, Qt::NoModifier);
        QTRY_COMPARE(form->Lib_List->topLevelItemCount(), 1);
        // Column 0 holds the book's title, which differs from the file name book.pdf, so a
        // fallback to the file name would fail here. Column 1 holds the type.
        QCOMPARE(form->Lib_List->topLevelItem(0)->text(0), QStringLiteral("The Miller's Year"));
        QCOMPARE(form->Lib_List->topLevelItem(0)->text(1), QStringLiteral("PDF"));
    }
};

READER_TEST_MAIN(TestPdfBooks)
#include "tst_pdfbooks.moc"

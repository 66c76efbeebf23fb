// Reading comfort through the window's real input: text shown as written,
// paging back over the same spreads, the end of the book, find through the
// book, the position box, the auto-scroll key, help, books that can be read,
// each book's place and the dialogs' folder, and the pad's decoding.
#include "../TestMain.h"
#include "FormFixture.h"
#include "UserInput.h"

#include "../TestFiles.h"
#include "view/PageControl.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file name has no extension, so tests that open it also cover a book whose type cannot be
// told from its name. Each test that uses it skips when the machine does not have the text.
const QString Gpl3 = QStringLiteral("/usr/share/common-licenses/GPL-3");

// The displayed text of both pages.
QString SpreadText(app::TReaderForm *form)
{
    // The line break keeps the last word of the left page from running into the first word of the
    // right one. A phrase that crosses from page to page is therefore not found by contains().
    // When the right page is empty the result ends in a bare break, so the checks for the end of
    // the text call simplified() first.
    return form->RichEdit1->Text() + QStringLiteral("\n") + form->RichEdit2->Text();
}

// Whether every displayed line of the page lies within its height.
bool PageFits(app::TReaderForm *form, view::PageControl *page)
{
    // A last line cut by the bottom edge makes the product larger than the height: 21 lines of 20
    // pixels need 420 and do not fit a page of 410, while 20 lines need 400 and do.
    return page->LineCount() * form->Layout.LineHeight() <= page->height();
}

// Trimming the whole text first drops blank lines at the end, so the last piece after the split is
// one with words in it; the second trim drops that line's indent. "a\r\n  b\r\n\r\n" becomes
// "a\r\n  b", then "  b", then "b". Text of nothing but blanks gives an empty array.
QByteArray LastNonEmptyLine(const QByteArray &text)
{
    const QList<QByteArray> lines = text.trimmed().split('\n');
    return lines.isEmpty() ? QByteArray() : lines.last().trimmed();
}

} // namespace

// Each test gets a new fixture and window from init(), opens its books through OpenThroughDialog()
// and waits until Book.BookFile() names the book before it looks at the pages. Input goes in as
// keys, clicks or events, and the results are read from the window's Layout, the texts of its two
// pages and the messages the fixture has collected. The tests share no state, so they can run
// alone or in any order.
class TestReadingComfort : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<FormFixture> Fx;
    // The window is held by Fx->Form and this is a plain pointer to it. Whoever resets or replaces
    // the fixture's window has to set this again, as Restart() and cleanup() do.
    app::TReaderForm *Form = nullptr;

    // The focus widget counts only when it belongs to the main window. With no focus at all, or
    // with the focus still in some other window, keys go to TempElem, so a shortcut reaches the
    // reader in either case.
    QWidget *KeyTarget() const
    {
        QWidget *w = QApplication::focusWidget();
        return w && w->window() == Form ? w : Form->TempElem;
    }
    void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // A closed dialog leaves the window to be activated again, as the
        // desktop does.
        userinput::ActivateWindow(Form);
        // The target is looked up after the activation, because activating the window can change
        // which widget has the focus.
        QTest::keyClick(KeyTarget(), key, mods);
    }
    // A left click at the centre of `target`, delivered to whatever widget
    // lies there.
    void ClickAt(QWidget *target)
    {
        const QPoint global = target->mapToGlobal(target->rect().center());
        QWidget *under = QApplication::widgetAt(global);
        // A failed check returns from this helper only. The test is marked as failed, but its
        // calling function runs on.
        QVERIFY2(under, "nothing under the point");
        QTest::mouseClick(under, Qt::LeftButton, Qt::NoModifier, under->mapFromGlobal(global));
    }
    // Opens a book the way a reader does: Ctrl+O and the open dialog, the
    // name typed into its field; notes the folder the dialog opened in.
    void OpenThroughDialog(const QString &path, QString *startFolder = nullptr)
    {
        // The handler is set up before the key is sent. A dialog that runs its own event loop
        // inside the key press would keep Key() from returning, so the answer has to be waiting by
        // then. The path is captured by value, but startFolder is a bare pointer and its string
        // must live until the dialog has been answered.
        userinput::WhenShown<QFileDialog>(QString(), [path, startFolder](QFileDialog *d) {
            // The folder is read before the name is typed, since accepting a path elsewhere may
            // move the dialog to another folder.
            if (startFolder)
                *startFolder = d->directory().absolutePath();
            userinput::AcceptFileDialog(d, path);
            // A dialog that did not accept the name is closed here, so that the test fails on its
            // own check of the open book instead of waiting on a dialog nobody answers.
            if (d->isVisible())
                d->reject();
        });
        Key(Qt::Key_O, Qt::ControlModifier);
    }
    // A window on settings that Russian systems start with (the Cyrillic
    // page charset); with speech the settings are saved.
    void Begin(bool speech = false)
    {
        // The file has to be there before Show(), so that the window starts with these settings.
        Fx->WriteFile(QStringLiteral(".ini"), "[Settings]\r\nFont_Charset=204\r\n");
        Form = Fx->Show(speech ? QStringList() : QStringList {QStringLiteral("/notts")});
        QVERIFY(Form);
    }
    // Only the window is replaced. The fixture stays, and with it the folder, the settings file
    // and the messages collected so far. The order matters: close() writes the settings, the reset
    // destroys the old window, and only then may a new one start from what was saved. No /notts is
    // passed, because without speech the settings would not be kept.
    void Restart()
    {
        Form->close(); // the shutdown saves the settings
        Fx->Form.reset();
        Form = Fx->Show(QStringList());
        QVERIFY(Form);
    }
    // The list is searched for an entry equal to the text, so the whole message has to match, not
    // a part of it.
    bool Said(const QString &text) const { return Fx->Messages.contains(text); }

private slots:
    void init()
    {
        Fx = std::make_unique<FormFixture>();
        // qstrcmp() gives non-zero for different names, so this branch serves all tests but the
        // one about the restart, which needs its settings saved. The name is compared as a string:
        // renaming that test means changing it here too, or it would run with /notts.
        if (!QTest::currentTestFunction() || qstrcmp(QTest::currentTestFunction(), "eachBooksPlaceSurvivesARestart"))
            Begin();
        else
            Begin(true);
    }
    void cleanup()
    {
        // Pollers are ended first, so that a handler whose dialog never appeared cannot answer a
        // dialog of the next test or touch a window that is gone.
        userinput::EndPollers();
        Fx.reset();
        Form = nullptr;
    }

    // ---- text shown as written ----

    void angleBracketsOfPlainTextStay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("notShown");
        // An empty name selects the GPL-3 text and leaves the bytes unused. The unwanted string is
        // what the page would show if the bracketed address were taken for a tag: the words before
        // it, a blank and the end of the line.
        QTest::newRow("GPL-3, no extension") << QString() << QByteArray() << "Inc. <https://fsf.org/>"
                                             << "Inc. \n";
        QTest::newRow(".txt") << "a.txt" << QByteArray("if (a < b && c > d) see <here>.\r\n")
                              << "if (a < b && c > d) see <here>." << QString();
        // The tags go while the entities turn into real brackets, so "<here>" must appear in the
        // result and "<b>" must not. Removing tags after decoding the entities would lose "<here>"
        // as well.
        QTest::newRow(".html keeps removing markup")
            << "a.html" << QByteArray("<p>Some <b>bold</b> words &lt;here&gt;</p>\r\n") << "Some bold words <here>"
            << "<b>";
    }
    void angleBracketsOfPlainTextStay()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QFETCH(QString, notShown);
        const QString path = name.isEmpty() ? Gpl3 : testfiles::WriteFixture(Fx->Dir.filePath(name), bytes);
        if (!QFileInfo::exists(path))
            QSKIP("no GPL-3 text on this machine");
        OpenThroughDialog(path);
        QTRY_COMPARE(Form->Book.BookFile(), path);
        const QString text = SpreadText(Form);
        QVERIFY2(text.contains(shown), qPrintable(text.left(800)));
        // An empty notShown means that the row has nothing to rule out. It has to be skipped,
        // because every string contains the empty one.
        if (!notShown.isEmpty())
            QVERIFY2(!text.contains(notShown), qPrintable(text.left(800)));
    }

    void joinedLinesGetOneSpace()
    {
        if (!QFileInfo::exists(Gpl3))
            QSKIP("no GPL-3 text on this machine");
        OpenThroughDialog(Gpl3);
        QTRY_COMPARE(Form->Book.BookFile(), Gpl3);
        const QString text = SpreadText(Form);
        // In the file this phrase is broken after "copies", and the next line begins with a blank
        // of its own. Joining the two must leave one blank, neither none nor two.
        QVERIFY2(text.contains(QStringLiteral("verbatim copies of this license")), qPrintable(text.left(800)));
        QVERIFY(!text.contains(QStringLiteral("copies  of")));
        // Long lines split at load keep their blank: joining adds none.
        const QString long1 = Fx->Dir.filePath(QStringLiteral("long.txt"));
        // The paragraph is 202 characters long: an indent of 2, ten words of 6 with their blank
        // and twenty of 7. It ends in a blank just before the line break, which is where adding
        // another one on joining would give "word29  next".
        QByteArray para = "  ";
        for (int i = 0; i < 30; ++i)
            para += "word" + QByteArray::number(i) + " ";
        testfiles::WriteFixture(long1, para + "\r\nnext line\r\n");
        OpenThroughDialog(long1);
        QTRY_COMPARE(Form->Book.BookFile(), long1);
        // The paragraph's own indent opens the page; no doubled blank after it.
        QVERIFY2(!Form->RichEdit1->Text().mid(2).contains(QStringLiteral("  ")), qPrintable(Form->RichEdit1->Text()));
        QVERIFY(!Form->RichEdit1->Text().contains(QStringLiteral("word29  next")));
    }

    // ---- paging back returns ----

    void pageUpReturnsThroughTheSameSpreads_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("keys") << "keys";
        QTest::newRow("toolbar") << "toolbar";
        QTest::newRow("strips under the pages") << "strips";
    }
    void pageUpReturnsThroughTheSameSpreads()
    {
        QFETCH(QString, way);
        if (!QFileInfo::exists(Gpl3))
            QSKIP("no GPL-3 text on this machine");
        OpenThroughDialog(Gpl3);
        QTRY_COMPARE(Form->Book.BookFile(), Gpl3);
        // All three ways have to walk the same spreads, so the test body is written once and only
        // this step looks at the row.
        auto page = [&](bool forward) {
            if (way == QLatin1String("keys"))
                Key(forward ? Qt::Key_PageDown : Qt::Key_PageUp);
            else if (way == QLatin1String("toolbar"))
                ClickAt(forward ? Form->ToolButton16 : Form->ToolButton15);
            else
                ClickAt(forward ? Form->Panel11 : Form->Panel13);
        };
        // Entry 0 is the opening spread and entry i the one reached after i steps forward, which
        // lets the way back be checked by index.
        QList<int> seen {Form->Layout.SpreadLine};
        QList<QString> texts {SpreadText(Form)};
        QCOMPARE(seen.first(), 0);
        for (int i = 0; i < 5; ++i) {
            page(true);
            seen << Form->Layout.SpreadLine;
            texts << SpreadText(Form);
            // Each step must really move on. If the book ended early, equal entries would make the
            // way back prove nothing.
            QVERIFY(seen.last() > seen.at(seen.size() - 2));
        }
        // Entry 5 is the spread now on show, so the first step back has to land on entry 4. Both
        // the line number and the text are compared, since the same first line could still be laid
        // out with a different end.
        for (int i = 4; i >= 0; --i) {
            page(false);
            QCOMPARE(Form->Layout.SpreadLine, seen.at(i));
            QCOMPARE(SpreadText(Form), texts.at(i));
        }
    }

    void pageUpAfterAJumpEndsJustBeforeIt_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("backToStart"); // no whole spread fits before the jump
        QTest::newRow("middle") << "300" << false;
        QTest::newRow("near the start") << "7" << true;
    }
    void pageUpAfterAJumpEndsJustBeforeIt()
    {
        QFETCH(QString, typed);
        QFETCH(bool, backToStart);
        if (!QFileInfo::exists(Gpl3))
            QSKIP("no GPL-3 text on this machine");
        OpenThroughDialog(Gpl3);
        QTRY_COMPARE(Form->Book.BookFile(), Gpl3);
        ClickAt(Form->PosEdit);
        // The box already holds the current position. Selecting it makes the typed digits replace
        // that number instead of being added to it.
        Form->PosEdit->selectAll();
        QTest::keyClicks(Form->PosEdit, typed);
        QTest::keyClick(Form->PosEdit, Qt::Key_Return);
        const int jumped = Form->Layout.SpreadLine;
        // The typed number is the line index itself, with no offset: 300 gives SpreadLine 300.
        QCOMPARE(jumped, typed.toInt());
        Key(Qt::Key_PageUp);
        const int before = Form->Layout.SpreadLine;
        QVERIFY(before < jumped);
        if (backToStart) {
            QCOMPARE(before, 0);
            return;
        }
        // The spread before lays out to end where the jump began, no line
        // shown twice and none left out.
        QCOMPARE(Form->Layout.CurLine, jumped);
        Key(Qt::Key_PageDown);
        QCOMPARE(Form->Layout.SpreadLine, jumped);
    }

    // ---- the end of the book ----

    void lastPageShowsTheLastLineWhole_data()
    {
        QTest::addColumn<QString>("book");
        QTest::newRow("GPL-3") << Gpl3;
        QTest::newRow("long last paragraph") << "long-end.txt";
    }
    void lastPageShowsTheLastLineWhole()
    {
        QFETCH(QString, book);
        QString path = book;
        QByteArray bytes;
        if (book == Gpl3) {
            if (!QFileInfo::exists(Gpl3))
                QSKIP("no GPL-3 text on this machine");
            bytes = testfiles::ReadAll(Gpl3);
        } else {
            // The short lines fill several spreads, and the closing paragraph of sixty words wraps
            // over many displayed lines. A last page counted in lines of the file instead of
            // displayed lines would cut it off.
            for (int i = 1; i <= 150; ++i)
                bytes += "Line " + QByteArray::number(i) + " of a book that ends in a long paragraph.\r\n";
            QByteArray last;
            for (int i = 0; i < 60; ++i)
                last += "closing" + QByteArray::number(i) + " ";
            bytes += last + "THE-VERY-END\r\n";
            path = testfiles::WriteFixture(Fx->Dir.filePath(book), bytes);
        }
        OpenThroughDialog(path);
        QTRY_COMPARE(Form->Book.BookFile(), path);
        // Twelve characters are exactly the length of "THE-VERY-END". Runs of blanks and breaks
        // are reduced to one blank here and in the page text, because the pages break lines in
        // other places than the file.
        const QString lastWords = QString::fromUtf8(LastNonEmptyLine(bytes)).simplified().right(12);
        // Ctrl+End shows the last line, and every page fits its text.
        Key(Qt::Key_End, Qt::ControlModifier);
        QVERIFY2(SpreadText(Form).simplified().endsWith(lastWords), qPrintable(SpreadText(Form).right(300)));
        QVERIFY(PageFits(Form, Form->RichEdit1));
        QVERIFY(PageFits(Form, Form->RichEdit2));
        const int last = Form->Layout.SpreadLine;
        Key(Qt::Key_PageDown); // nothing further
        QCOMPARE(Form->Layout.SpreadLine, last);
        // Paging down from the start reaches the same end, every spread whole.
        Key(Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(Form->Layout.SpreadLine, 0);
        // The loop ends when Page Down no longer moves the spread. The limit of 200 only stops a
        // run that never settles; if it were reached before the end, the check of the last words
        // below would fail.
        for (int i = 0; i < 200; ++i) {
            QVERIFY(PageFits(Form, Form->RichEdit1));
            QVERIFY(PageFits(Form, Form->RichEdit2));
            const int before = Form->Layout.SpreadLine;
            Key(Qt::Key_PageDown);
            if (Form->Layout.SpreadLine == before)
                break;
        }
        QVERIFY2(SpreadText(Form).simplified().endsWith(lastWords), qPrintable(SpreadText(Form).right(300)));
    }

    // ---- find through the book ----

    void findGoesThroughTheBook_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("left page") << "left";
        QTest::newRow("right page") << "right";
        QTest::newRow("a later chapter") << "later";
        QTest::newRow("nowhere") << "nowhere";
    }
    void findGoesThroughTheBook()
    {
        QFETCH(QString, where);
        const QString path = Fx->Dir.filePath(QStringLiteral("find.txt"));
        QByteArray bytes;
        for (int i = 1; i <= 400; ++i)
            bytes += "Sentence " + QByteArray::number(i) + " with the word mark" + QByteArray::number(i) + ".\r\n";
        testfiles::WriteFixture(path, bytes);
        OpenThroughDialog(path);
        QTRY_COMPARE(Form->Book.BookFile(), path);
        QString word;
        // The full stop is part of the word, since "mark3" alone is also found in "mark30" and
        // "mark377", while "mark3." occurs once in the book.
        if (where == QLatin1String("left"))
            word = QStringLiteral("mark3.");
        else if (where == QLatin1String("right")) {
            // Which sentences fall on the right page depends on fonts and window size, so the word
            // is taken from what is shown. With "mark" at 20 and the next stop at 26 the length is
            // 26 - 20 + 1 = 7, as in "mark25.".
            const QString right = Form->RichEdit2->Text();
            const qsizetype at = right.indexOf(QStringLiteral("mark"));
            QVERIFY(at >= 0);
            word = right.mid(at, right.indexOf(u'.', at) - at + 1);
            QVERIFY(!Form->RichEdit1->Text().contains(word));
        } else if (where == QLatin1String("later")) {
            word = QStringLiteral("mark377.");
            QVERIFY(!SpreadText(Form).contains(word));
        } else {
            word = QStringLiteral("nothing like this");
        }
        // The find dialog does not block: Key() returns while it is open, so the test works on it
        // directly and needs no handler set up beforehand.
        Key(Qt::Key_F, Qt::ControlModifier);
        QDialog *dialog = Form->findChild<QDialog *>(QStringLiteral("FindDialog"));
        QVERIFY(dialog && dialog->isVisible());
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("FindText"));
        QVERIFY(edit);
        edit->clear();
        QTest::keyClicks(edit, word);
        // The button is looked up without a name, so the one that starts the search has to be the
        // first push button found in the dialog.
        QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton);
        if (where == QLatin1String("nowhere")) {
            QVERIFY2(Said(QStringLiteral("Cannot find \"nothing like this\".")), qPrintable(Fx->Messages.join(u'|')));
            // A search that finds nothing leaves the reader on the spread where it began.
            QCOMPARE(Form->Layout.SpreadLine, 0);
            return;
        }
        QVERIFY(Fx->Messages.isEmpty());
        view::PageControl *page = where == QLatin1String("right") ? Form->RichEdit2 : Form->RichEdit1;
        // The selection has to cover the word exactly and lie on the page that shows it; a later
        // match brings its spread up with the word on the left page.
        QCOMPARE(page->Text().mid(page->SelStart(), page->SelLength()), word);
        // The spread may begin some lines above sentence 377, so a lower bound is checked and not
        // an exact line.
        if (where == QLatin1String("later"))
            QVERIFY(Form->Layout.SpreadLine > 300);
        else
            QCOMPARE(Form->Layout.SpreadLine, 0);
        QCOMPARE(Form->Layout.ActivePage, where == QLatin1String("right") ? 2 : 1);
    }

    // ---- the position box ----

    void positionBoxTakesDigitsOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<int>("position"); // -1: the last spread
        QTest::newRow("letters") << "abc" << "" << 0;
        QTest::newRow("mixed") << "1a2b" << "12" << 12;
        QTest::newRow("within") << "250" << "250" << 250;
        QTest::newRow("past the end") << "99999" << "99999" << -1;
        // Eleven digits are typed and the box keeps nine. Any nine digits fit a 32-bit int, whose
        // largest value has ten, so the number can be converted without overflow before it is
        // limited to the book.
        QTest::newRow("too many digits") << "12345678901" << "123456789" << -1;
    }
    void positionBoxTakesDigitsOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(int, position);
        const QString path = Fx->Dir.filePath(QStringLiteral("lines.txt"));
        QByteArray bytes;
        for (int i = 1; i <= 674; ++i)
            bytes += "Line " + QByteArray::number(i) + ".\r\n";
        testfiles::WriteFixture(path, bytes);
        OpenThroughDialog(path);
        QTRY_COMPARE(Form->Book.BookFile(), path);
        int errors = 0;
        // Error boxes are counted here, because bad input has to be dealt with in the box itself,
        // without a message to the reader.
        Fx->AnswerError = [&errors](const QString &) {
            ++errors;
            return true;
        };
        ClickAt(Form->PosEdit);
        Form->PosEdit->selectAll();
        // The box is emptied first, so the row of letters leaves it blank. Return on a blank box
        // then has to keep the position at 0.
        QTest::keyClick(Form->PosEdit, Qt::Key_Backspace);
        QTest::keyClicks(Form->PosEdit, typed);
        QCOMPARE(Form->PosEdit->text(), kept);
        QTest::keyClick(Form->PosEdit, Qt::Key_Return);
        QCOMPARE(errors, 0);
        if (position >= 0) {
            QCOMPARE(Form->Layout.SpreadLine, position);
        } else {
            QVERIFY(SpreadText(Form).contains(QStringLiteral("Line 674.")));
            QVERIFY(Form->Layout.SpreadLine < 674);
        }
    }

    // ---- auto-scroll key, help ----

    void ctrlSSwitchesAutoScrollWithItsItemHidden()
    {
        // The shortcut is pressed without its menu having been opened, so it has to work while the
        // menu item is out of sight.
        QVERIFY(!Form->SetupPopup_28->isVisible());
        testfiles::WriteFixture(Fx->Dir.filePath(QStringLiteral("s.txt")), "Some text to scroll.\r\n");
        OpenThroughDialog(Fx->Dir.filePath(QStringLiteral("s.txt")));
        QTRY_VERIFY(!Form->Book.BookFile().isEmpty());
        // Auto-scroll shows the left page alone, without the spine.
        QVERIFY(Form->Panel7->isVisible());
        Key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(!Form->Panel7->isVisible());
        QVERIFY(!Form->RichEdit2->isVisible());
        Key(Qt::Key_S, Qt::ControlModifier);
        QVERIFY(Form->Panel7->isVisible());
        QVERIFY(Form->RichEdit2->isVisible());
    }

    void helpWithoutABrowserSaysWhereTheHelpIs()
    {
        // The test machine has no browser and no opener for the page.
        ClickAt(Form->ToolButton17);
        // The message may come some time after the click, so the test waits for it, and exactly
        // one is expected. It has to name the help page in the folder of the program file.
        QTRY_COMPARE(Fx->Messages.size(), 1);
        QVERIFY2(Fx->Messages.first().contains(QFileInfo(Fx->Program).absolutePath() + QStringLiteral("/help/index.html")),
                 qPrintable(Fx->Messages.first()));
    }

    // ---- books that can be read ----

    void readableBooksOpen_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("read-only") << "read-only";
        QTest::newRow("immutable") << "immutable";
        QTest::newRow("system document") << "system";
    }
    void readableBooksOpen()
    {
        QFETCH(QString, kind);
        QString path = Fx->Dir.filePath(QStringLiteral("book.txt"));
        if (kind == QLatin1String("system")) {
            path = Gpl3;
            if (!QFileInfo::exists(path))
                QSKIP("no GPL-3 text on this machine");
        } else {
            testfiles::WriteFixture(path, "A book that may only be read.\r\n");
            // Mode 0444 takes the write permission from everyone, but root may write all the same.
            // The immutable row goes further, since that attribute stops root too.
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        }
        // Setting the attribute needs rights and a file system that supports it. A missing chattr
        // also gives a non-zero result, so the row is skipped there.
        if (kind == QLatin1String("immutable")
            && QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) != 0)
            QSKIP("chattr +i is not allowed here");
        OpenThroughDialog(path);
        QTRY_COMPARE(Form->Book.BookFile(), path);
        // The attribute is taken off before the remaining checks, which return from the test when
        // they fail. An immutable file cannot be deleted, and the temporary folder could not be
        // cleared.
        if (kind == QLatin1String("immutable"))
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path});
        QVERIFY2(!Fx->Messages.join(u'\n').contains(QStringLiteral("locked")), qPrintable(Fx->Messages.join(u'\n')));
        QVERIFY(Form->Book.LastLine() > 0);
    }

    void binaryFileIsRefused()
    {
        const QString good = testfiles::WriteFixture(Fx->Dir.filePath(QStringLiteral("good.txt")), "Words.\r\n");
        // Two bytes of every three stay zero and the third runs through changing values, which no
        // text encoding of a book looks like.
        QByteArray junk(3000, '\0');
        for (int i = 0; i < junk.size(); i += 3)
            junk[i] = char(i % 256);
        const QString bad = testfiles::WriteFixture(Fx->Dir.filePath(QStringLiteral("program.bin")), junk);
        // A good book is opened first, so that the refusal can be shown to leave both the open
        // book and its page as they were.
        OpenThroughDialog(good);
        QTRY_COMPARE(Form->Book.BookFile(), good);
        OpenThroughDialog(bad);
        QTRY_VERIFY2(
            Said(QStringLiteral("File \"%1\" does not look like a text file, it is not opened.").arg(bad)),
            qPrintable(Fx->Messages.join(u'|') + u'|' + Form->Book.BookFile()));
        QCOMPARE(Form->Book.BookFile(), good);
        QVERIFY(Form->RichEdit1->Text().startsWith(QStringLiteral("Words.")));
    }

    // ---- each book's place, the dialogs' folder ----

    void eachBooksPlaceSurvivesARestart()
    {
        QByteArray bytes;
        for (int i = 1; i <= 500; ++i)
            bytes += "Line " + QByteArray::number(i) + " of a book to come back to.\r\n";
        // The books lie in a folder of their own, so that a dialog opening in "shelf" shows it
        // remembered the last book's folder and did not fall back to the folder above.
        QDir(Fx->Dir.path()).mkdir(QStringLiteral("shelf"));
        const QString a = testfiles::WriteFixture(Fx->Dir.filePath(QStringLiteral("shelf/a.txt")), bytes);
        const QString b = testfiles::WriteFixture(Fx->Dir.filePath(QStringLiteral("shelf/b.txt")), bytes);
        QString folder;
        OpenThroughDialog(a, &folder);
        QTRY_COMPARE(Form->Book.BookFile(), a);
        Key(Qt::Key_PageDown);
        Key(Qt::Key_PageDown);
        const int placeA = Form->Layout.SpreadLine;
        QVERIFY(placeA > 0);
        OpenThroughDialog(b, &folder);
        QTRY_COMPARE(Form->Book.BookFile(), b);
        QCOMPARE(folder, QFileInfo(a).absolutePath()); // the folder last used
        QCOMPARE(Form->Layout.SpreadLine, 0);
        // Both books have the same text, but A is left two pages in and B one. Their places
        // differ, so mixing up the two would be noticed.
        Key(Qt::Key_PageDown);
        const int placeB = Form->Layout.SpreadLine;
        // Back to A: it resumes.
        OpenThroughDialog(a);
        QTRY_COMPARE(Form->Book.BookFile(), a);
        QCOMPARE(Form->Layout.SpreadLine, placeA);

        Restart();
        // No book has been opened since the restart, so the window itself must have brought the
        // last one back.
        QCOMPARE(Form->Book.BookFile(), a); // the last book, where it was
        QTRY_COMPARE(Form->Layout.SpreadLine, placeA);
        // The variable still holds the same folder from before the restart. Without clearing it, a
        // dialog that never reported its folder would pass the check below.
        folder.clear();
        OpenThroughDialog(b, &folder);
        QTRY_COMPARE(Form->Book.BookFile(), b);
        QCOMPARE(folder, QFileInfo(a).absolutePath()); // kept across the restart
        QCOMPARE(Form->Layout.SpreadLine, placeB);
        // The settings section of the fixed keys is untouched by the places.
        const QByteArray ini = Fx->ReadFile(QStringLiteral(".ini"));
        QVERIFY(ini.contains("[Places]"));
        // The entry holds the book's full path after a bar, in the encoding used for file names.
        QVERIFY(ini.contains("|" + QFile::encodeName(a)));
    }

    // ---- the pad ----

    void padDecodesAsABookLoadWould_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        // "Привет, мир" in Windows-1251 and in code page 866.
        const QByteArray cp1251("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0\r\n");
        const QByteArray cp866("\x92\x85\x8A\x91\x92 \x8E\x84\x88\x8D\r\n"); // "ТЕКСТ ОДИН"
        // These bytes cannot be UTF-8: CF announces a two-byte character, and F0 is not a valid
        // second byte. The pad therefore has to set the checked option aside and find the right
        // code page.
        QTest::newRow("1251 while UTF-8 is checked") << "utf8" << cp1251 << QStringLiteral("Привет, мир");
        // The zero byte is added on its own, because a string literal would end at it. The pad
        // must show it as a blank, giving "a b", and carry on with the line after it; a decoder
        // that stops at zero would lose the rest.
        QByteArray withZero = cp866 + "a";
        withZero += '\0';
        withZero += "b\r\n" + cp866;
        QTest::newRow("866 with a zero byte") << "oem" << withZero << QStringLiteral("ТЕКСТ ОДИН\na b\nТЕКСТ ОДИН");
    }
    void padDecodesAsABookLoadWould()
    {
        QFETCH(QString, option);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        (option == QLatin1String("utf8") ? Form->CB_cpUtf8 : Form->CB_cpOem)->setChecked(true);
        // The option is set before the pad opens, and the pad has to be open before the drop, so
        // that the file lands in it and is not opened as a book.
        Key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(Form->PadMode);
        const QString path = testfiles::WriteFixture(Fx->Dir.filePath(QStringLiteral("pad.txt")), bytes);
        QStringList errors;
        Fx->AnswerError = [&errors](const QString &text) {
            errors << text;
            return true;
        };
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // A drop is preceded by a drag entering the window, so both events are sent. sendEvent()
        // returns when the window has handled them, which lets the text be checked at once.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form, &drop);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'|')));
        // Only the beginning is compared, because the file ends in a line break that the expected
        // text leaves out.
        QVERIFY2(Form->ReText->toPlainText().startsWith(shown),
                 qPrintable(Form->ReText->toPlainText() + QStringLiteral(" / ") + shown));
    }

    void padStatusCountsTheLinesOfTheText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("status");
        // After the final break the editor has three lines, the last one empty, but the text has
        // only two: "3 (2)". The caret stands at column 1 of a line with no characters: "1 (0)".
        // Without that break both line counts are 2, and the caret is at column 3, behind the two
        // characters of "cd".
        QTest::newRow("ends in a break") << "ab\ncd\n" << "3 (2) : 1 (0)";
        QTest::newRow("no break at the end") << "ab\ncd" << "2 (2) : 3 (2)";
        QTest::newRow("one line") << "ab" << "1 (1) : 3 (2)";
    }
    void padStatusCountsTheLinesOfTheText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, status);
        Key(Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(Form->PadMode);
        Form->ReText->setFocus();
        // Return is pressed before each part that differs from the first: "ab\ncd\n" splits into
        // "ab", "cd" and an empty part, so it is pressed twice and the text ends in a break.
        for (const QString &part : typed.split(u'\n')) {
            if (part != typed.split(u'\n').first())
                QTest::keyClick(Form->ReText, Qt::Key_Return);
            QTest::keyClicks(Form->ReText, part);
        }
        auto *panel = Form->findChild<QLabel *>(QStringLiteral("ReStatusPanel0"));
        QVERIFY(panel);
        QCOMPARE(panel->text(), status);
    }
};

READER_TEST_MAIN(TestReadingComfort)
#include "tst_readingcomfort.moc"

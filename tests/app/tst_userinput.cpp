// Every way a user reaches the window, given as the user gives it: the
// mouse at a point of the window, the keys to the focus, files dropped, the
// outside commands through the real command channel, each dialog opened and
// cancelled. One table row per path.
#include "../TestMain.h"
#include "FormFixture.h"
#include "UserInput.h"
#include "WindowInput.h"

#include "platform/CommandChannel.h"
#include "view/PageControl.h"

#include <QAction>
#include <QColorDialog>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QLocalSocket>
#include <QFileDialog>
#include <QFontDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <QScopeGuard>

#include <atomic>
#include <vector>
#include <thread>

using namespace userinput;

namespace {
// Writes a book whose lines carry their own number, counted from 1 as in the position box, so a
// test can tell from the shown text where it is. An existing file of that name is overwritten. The
// file is flushed and closed when f goes out of scope on return, so the caller can open the path
// at once. The two leading spaces are part of the text that later checks look for.
QString WriteLines(const QTemporaryDir &dir, int count, const QString &name = QStringLiteral("lines.txt"))
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    for (int i = 1; i <= count; ++i)
        f.write("  Line " + QByteArray::number(i) + " of the book, a sentence long enough to read.\r\n");
    return f.fileName();
}
} // namespace

class TestUserInput : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, so its folder is shared by the rows and files of earlier
    // rows may still be there. The window inside it is replaced for each row.
    FormFixture Fx;
    // Points into Fx, which owns the window. It is valid from init() until cleanup() resets
    // Fx.Form, and must not be kept across rows.
    app::TReaderForm *Form = nullptr;
    // Path of the numbered book that init() opens; tests compare with it to show that a cancelled
    // or refused action left the book alone.
    QString Book;

    // A point of a named place of the window, in the coordinates of `anchor`.
    bool Place(const QString &where, QWidget **anchor, QPoint *p)
    {
        auto mid = [](QWidget *w) { return QPoint(w->width() / 2, w->height() / 2); };
        struct Row {
            const char *Name;
            QWidget *Anchor;
            QPoint Point;
        };
        auto *f = Form;
        // The table is built anew on each call, as the points come from the present sizes of the
        // widgets. Points near an edge are meant to be there: 4 pixels from the outer end of a
        // strip, or 3 from the end of the progress bar, where a click has to lead to the last
        // line.
        const Row rows[] = {
            {"left page", f->RichEdit1, QPoint(40, f->RichEdit1->LineHeight() * 4 + 2)},
            {"right page", f->RichEdit2, QPoint(40, f->RichEdit2->LineHeight() * 6 + 2)},
            {"left margin", f->Panel2, QPoint(30, f->Panel2->height() / 3)},
            {"left page edge", f->Panel2, QPoint(8, f->Panel2->height() / 3)},
            {"spine", f->Panel7, QPoint(28, f->Panel7->height() / 3)},
            {"right margin", f->Panel3, mid(f->Panel3)},
            {"top strip", f->Panel4, QPoint(f->Panel4->width() / 4, 12)},
            {"bottom corner", f->Panel5, QPoint(5, 12)},
            {"prev strip", f->Panel13, QPoint(4, 12)},
            {"next strip", f->Panel11, QPoint(f->Panel11->width() - 4, 12)},
            {"page label 1", f->Page1Label, mid(f->Page1Label)},
            {"page label 2", f->Page2Label, mid(f->Page2Label)},
            {"progress bar end", f->ProgressBar, QPoint(f->ProgressBar->width() - 3, 5)},
            {"first page button", f->ToolButton18, mid(f->ToolButton18)},
            {"previous page button", f->ToolButton15, mid(f->ToolButton15)},
            {"next page button", f->ToolButton16, mid(f->ToolButton16)},
            {"last page button", f->ToolButton19, mid(f->ToolButton19)},
            {"jump button", f->ToolButton3, mid(f->ToolButton3)},
            {"contents button", f->ToolButton14, mid(f->ToolButton14)},
            {"library button", f->ToolButton20, mid(f->ToolButton20)},
            {"speech panel button", f->SpeedButton11, mid(f->SpeedButton11)},
            {"filler", f->Panel20, mid(f->Panel20)},
        };
        for (const Row &r : rows)
            if (where == QLatin1String(r.Name)) {
                *anchor = r.Anchor;
                *p = r.Point;
                return true;
            }
        // An unknown name leaves anchor and point untouched. mouse() checks this result before it
        // uses the anchor, which would still be null.
        return false;
    }

    // What an input could change, taken before and after it. Now() fills the fields by position,
    // so a field that is moved or added here needs the same change there; two neighbors of the
    // same type would swap without an error.
    struct State {
        // The line number at which the open spread stands: 0 for the first spread, 250 after a
        // jump to 250.
        int Spread;
        // Height of the tool strip; 0 means folded.
        int ToolStrip;
        QPoint Pos;
        bool Toc, Lib, FullScreen;
        // Width of the speech panel, 8 when folded and SpPanelOpenWidth when open.
        int SpPanel;
        // 1 for the left page, 2 for the right one.
        int ActivePage;
    };
    State Now() const
    {
        // Reads the window as it is at this moment and waits for nothing. A test whose input takes
        // effect later has to wait before it calls this through Expect().
        return {Form->Layout.SpreadLine, Form->ToolBarPanel->height(), Form->pos(), Form->TOC_Panel->isVisible(),
                Form->Lib_Panel->isVisible(), Form->IsFullScreen(), Form->SpPanel->width(),
                Form->Layout.ActivePage};
    }

    // Checks what a row expects against the state before (`was`).
    void Expect(const QString &expect, const State &was)
    {
        // A failed check in here returns from Expect() and not from the test that called it. For
        // that reason the callers make it their last step or return right after it.
        const State now = Now();
        // Whatever else an input does, it must not fold the tool strip or move the window by the
        // way. A double-click on a page strip, for example, has to turn the page and leave the
        // strip's height as it was. Folding and full screen are excepted, since they change these
        // very values.
        if (expect != QLatin1String("folds") && expect != QLatin1String("full screen")) {
            QCOMPARE(now.ToolStrip, was.ToolStrip);
            QCOMPARE(now.Pos, was.Pos);
        }
        // Turns are checked by direction and not by distance, so "forward" accepts one spread or
        // two, as a double-click may give. For the caret rows the right page is active from the
        // start, so there it is the caret having left position 0 that shows the click. A word
        // without a branch fails the row, which catches a misspelled table entry.
        if (expect == QLatin1String("forward"))
            QVERIFY2(now.Spread > was.Spread, qPrintable(QString::number(now.Spread)));
        else if (expect == QLatin1String("back"))
            QVERIFY2(now.Spread < was.Spread, qPrintable(QString::number(now.Spread)));
        else if (expect == QLatin1String("first"))
            QCOMPARE(now.Spread, 0);
        else if (expect == QLatin1String("last"))
            QVERIFY(now.Spread > 900 && Form->Layout.CurLine >= 999);
        else if (expect == QLatin1String("end"))
            QCOMPARE(Form->PosEdit->text(), QStringLiteral("1000"));
        else if (expect == QLatin1String("jump"))
            QCOMPARE(now.Spread, 250);
        else if (expect == QLatin1String("same"))
            QCOMPARE(now.Spread, was.Spread);
        else if (expect == QLatin1String("folds"))
            QCOMPARE(now.ToolStrip, 0);
        else if (expect == QLatin1String("contents"))
            QVERIFY(now.Toc && !was.Toc);
        else if (expect == QLatin1String("library"))
            QVERIFY(now.Lib && !was.Lib);
        else if (expect == QLatin1String("full screen"))
            QVERIFY(now.FullScreen);
        else if (expect == QLatin1String("speech panel"))
            QCOMPARE(now.SpPanel, was.SpPanel == 8 ? app::TReaderForm::SpPanelOpenWidth : 8);
        else if (expect == QLatin1String("caret left"))
            QVERIFY(now.ActivePage == 1 && Form->RichEdit1->SelStart() > 0);
        else if (expect == QLatin1String("caret right"))
            QVERIFY(now.ActivePage == 2 && Form->RichEdit2->SelStart() > 0);
        else
            QFAIL(qPrintable(QStringLiteral("unknown expectation ") + expect));
        // What remains after these exceptions are forward, back, first, last and jump. After each
        // of them the position box has to show the line of the new spread, so a turn that leaves
        // an old number in the box fails. "end" is left out because it has already compared the
        // box with 1000.
        if (expect != QLatin1String("same") && expect != QLatin1String("folds")
            && !expect.startsWith(QLatin1String("caret")) && expect != QLatin1String("full screen")
            && expect != QLatin1String("contents") && expect != QLatin1String("library")
            && expect != QLatin1String("speech panel") && expect != QLatin1String("end"))
            QCOMPARE(Form->PosEdit->text(), QString::number(now.Spread));
    }

    // Starts from the spread at line 300, the right page active.
    void FromTheMiddle()
    {
        QVERIFY(TypePosition(Form, 300));
        QVERIFY(Click(Form->RichEdit2, QPoint(1, 1)));
        QCOMPARE(Form->Layout.SpreadLine, 300);
    }

private slots:
    void init()
    {
        // A failure in init() keeps the test function from running for this row, so the tests
        // themselves can use Form without checking it.
        Form = Fx.Show();
        QVERIFY(Form);
        // Within the screen of the offscreen platform (800 x 600), so that
        // every point of the window has a widget under it.
        Form->move(0, 0);
        Form->resize(780, 560);
        // The resize has to arrive before any point is worked out, because Place() measures the
        // widgets.
        QTRY_COMPARE(Form->width(), 780);
        Book = WriteLines(Fx.Dir, 1000);
        Form->LoadBook(Book, true);
        // The shortcut toggles, so it is sent only when the labels are off; a second press would
        // hide the page labels that the table clicks on.
        if (!Form->CB_PageLabels->isChecked())
            KeyOnBook(Form, Qt::Key_P, Qt::ControlModifier); // "Show page labels"
        QVERIFY(Form->CB_PageLabels->isChecked());
        QTRY_VERIFY(Form->Page1Label->isVisible()); // the pointer timer shows the labels
        // Comes last, since loading the book and showing the labels may change the layout and with
        // it the position.
        FromTheMiddle();
    }
    void cleanup()
    {
        // Called while the window still exists, so that no waiting callback from a failed row is
        // left to act on a window that is gone.
        EndPollers();
        Fx.Form.reset();
        // A test may have set a handler that refers to its own local variables. Fx outlives the
        // test, so the handler is replaced here by one that needs nothing and answers "yes".
        Fx.AnswerError = [](const QString &) { return true; };
    }

    void mouse_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expect");
        // The wheel turns pages over both pages, the margins, the spine and
        // the cover; the pictures over the pages must not swallow it.
        for (const char *w : {"left page", "right page", "left margin", "spine", "right margin", "top strip",
                              "next strip", "page label 2"})
            QTest::newRow(qPrintable(QStringLiteral("wheel down, ") + QLatin1String(w)))
                << QString::fromLatin1(w) << "wheel down" << "forward";
        for (const char *w : {"left page", "right page", "spine", "bottom corner"})
            QTest::newRow(qPrintable(QStringLiteral("wheel up, ") + QLatin1String(w)))
                << QString::fromLatin1(w) << "wheel up" << "back";
        // The counterpart of the rows above: over the tool strip the wheel must leave the book
        // where it is.
        QTest::newRow("wheel over a tool button") << "next page button" << "wheel down" << "same";
        // Clicks.
        QTest::newRow("click next strip") << "next strip" << "click" << "forward";
        QTest::newRow("click page label 2") << "page label 2" << "click" << "forward";
        QTest::newRow("click prev strip") << "prev strip" << "click" << "back";
        QTest::newRow("click page label 1") << "page label 1" << "click" << "back";
        QTest::newRow("right click on a strip turns nothing") << "next strip" << "right click" << "same";
        QTest::newRow("click first page") << "first page button" << "click" << "first";
        QTest::newRow("click previous page") << "previous page button" << "click" << "back";
        QTest::newRow("click next page") << "next page button" << "click" << "forward";
        QTest::newRow("click last page") << "last page button" << "click" << "last";
        // Judged by the box alone: a click at the end of the bar has to put 1000, the last line,
        // into it.
        QTest::newRow("click progress bar end") << "progress bar end" << "click" << "end";
        QTest::newRow("click contents") << "contents button" << "click" << "contents";
        QTest::newRow("click library") << "library button" << "click" << "library";
        QTest::newRow("click left page") << "left page" << "click" << "caret left";
        QTest::newRow("click left margin") << "left margin" << "click" << "caret left";
        QTest::newRow("click right page") << "right page" << "click" << "caret right";
        QTest::newRow("click spine") << "spine" << "click" << "caret right";
        // Double-clicks fold the tool strip only on the book's cover.
        QTest::newRow("double-click next strip") << "next strip" << "double-click" << "forward";
        QTest::newRow("double-click prev strip") << "prev strip" << "double-click" << "back";
        QTest::newRow("double-click page label 2") << "page label 2" << "double-click" << "forward";
        QTest::newRow("double-click left page") << "left page" << "double-click" << "caret left";
        QTest::newRow("double-click right page") << "right page" << "double-click" << "caret right";
        QTest::newRow("double-click left margin") << "left margin" << "double-click" << "caret left";
        QTest::newRow("double-click spine") << "spine" << "double-click" << "caret right";
        QTest::newRow("double-click progress bar") << "progress bar end" << "double-click" << "end";
        // The bottom corner takes the wheel as the rows above show, but a double-click there
        // neither turns nor folds, unlike the top strip and the right margin below.
        QTest::newRow("double-click bottom corner") << "bottom corner" << "double-click" << "same";
        QTest::newRow("double-click top strip") << "top strip" << "double-click" << "folds";
        QTest::newRow("double-click right margin") << "right margin" << "double-click" << "folds";
        QTest::newRow("double-click filler") << "filler" << "double-click" << "full screen";
    }
    void mouse()
    {
        QFETCH(QString, where);
        QFETCH(QString, action);
        QFETCH(QString, expect);
        QWidget *anchor = nullptr;
        QPoint p;
        QVERIFY(Place(where, &anchor, &p));
        // Makes sure that the point really hits a widget before anything is sent. Otherwise a row
        // that expects "same" would pass because the input went nowhere.
        QVERIFY2(At(anchor, p).Widget, "nothing under the point");
        // Has to be taken before the input; "forward" and "back" are measured against it.
        const State was = Now();
        if (action == QLatin1String("click"))
            QVERIFY(Click(anchor, p));
        else if (action == QLatin1String("right click")) {
            QString opened;
            // Prepared before the click, because an open menu may hold up the call that opened it.
            // The callback closes the menu, and opened keeps a name as proof that there was one.
            WhenOpen([](QWidget *menu) { menu->close(); }, &opened);
            QVERIFY(Click(anchor, p, Qt::RightButton));
            // The page's menu opens (and is closed) instead of a turn.
            QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty(), 10000);
            // The menu has to be gone before Expect() looks at the window, and before cleanup()
            // takes the window away.
            QTRY_VERIFY(!QApplication::activePopupWidget());
        } else if (action == QLatin1String("double-click"))
            QVERIFY(DoubleClick(anchor, p));
        else if (action == QLatin1String("wheel down"))
            QVERIFY(Wheel(anchor, p, -1));
        else if (action == QLatin1String("wheel up"))
            QVERIFY(Wheel(anchor, p, 1));
        Expect(expect, was);
    }

    void keys_data()
    {
        // Keys and modifiers travel as plain int and are turned back into Qt types in keys(). The
        // action column is the object name by which the QAction is found in the form.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expect");
        QTest::newRow("Page Down") << int(Qt::Key_PageDown) << 0 << "SetupPopup_20" << "forward";
        QTest::newRow("Page Up") << int(Qt::Key_PageUp) << 0 << "SetupPopup_19" << "back";
        QTest::newRow("Ctrl+Home") << int(Qt::Key_Home) << int(Qt::ControlModifier) << "SetupPopup_25" << "first";
        QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << "SetupPopup_26" << "last";
        // Keys from the keypad carry an extra modifier. A shortcut that is compared with its
        // modifiers strictly would miss them, so the keypad has rows of its own.
        QTest::newRow("keypad Page Down") << int(Qt::Key_PageDown) << int(Qt::KeypadModifier) << "SetupPopup_20"
                                          << "forward";
        QTest::newRow("Ctrl+H") << int(Qt::Key_H) << int(Qt::ControlModifier) << "SetupPopup_27" << "contents";
        QTest::newRow("Alt+L") << int(Qt::Key_L) << int(Qt::AltModifier) << "SetupPopup_30" << "library";
        // Both Enter keys start and stop speaking.
        QTest::newRow("Enter") << int(Qt::Key_Return) << 0 << "SetupPopup_23" << "same";
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "SetupPopup_23"
                                      << "same";
        QTest::newRow("Alt+keypad Enter") << int(Qt::Key_Enter) << int(Qt::AltModifier | Qt::KeypadModifier)
                                          << "CB_FullScr" << "full screen";
        // Both toggles are listed with "same": the option changes, but the spread must stay where
        // it was.
        QTest::newRow("Ctrl+P") << int(Qt::Key_P) << int(Qt::ControlModifier) << "CB_PageLabels" << "same";
        QTest::newRow("Ctrl+J") << int(Qt::Key_J) << int(Qt::ControlModifier) << "CB_Justify" << "same";
    }
    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, action);
        QFETCH(QString, expect);
        auto *a = Form->findChild<QAction *>(action);
        // A null here means that no action has that object name, as after a rename in the form;
        // without this check the spy would be built on nothing.
        QVERIFY(a);
        QSignalSpy triggered(a, &QAction::triggered);
        const State was = Now();
        QVERIFY(Key(Qt::Key(key), Qt::KeyboardModifiers(modifiers)));
        // Exactly one trigger. None would mean that the key did not reach the action, and two
        // would cancel each other out for a toggle, which the "same" rows could not see in the
        // state.
        QCOMPARE(triggered.size(), 1);
        Expect(expect, was);
    }

    void typedPositionJumps_data()
    {
        QTest::addColumn<int>("enter");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    }
    void typedPositionJumps()
    {
        QFETCH(int, enter);
        QVERIFY(Click(Form->PosEdit, QPoint(5, 5)));
        QTRY_VERIFY(Form->PosEdit->hasFocus());
        // Selects what the box holds so that the digits replace it. Without this, 250 would be
        // added to the 300 that init() left there.
        QTest::keyClick(Form->PosEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Form->PosEdit, QStringLiteral("250"));
        // Taken after the typing, so the comparison covers what the Enter key does and nothing
        // before it.
        const State was = Now();
        QTest::keyClick(Form->PosEdit, Qt::Key(enter),
                        enter == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        Expect(QStringLiteral("jump"), was);
    }

    void encodingItemStaysChecked_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("font encoding") << "CB_cpWin";
        QTest::newRow("UTF-8") << "CB_cpUtf8";
    }
    void encodingItemStaysChecked()
    {
        QFETCH(QString, item);
        // The Encoding submenu of the page's menu, reached by the mouse.
        auto *a = Form->findChild<QAction *>(item);
        QVERIFY(a);
        // The item is already checked when it is clicked. A plain checkable item would be switched
        // off by that click, and then no encoding would be chosen at all.
        a->setChecked(true);
        QString opened;
        bool clicked = false;
        WhenOpen(
            [&](QWidget *w) {
                // The checks in this callback return early when they fail. The guard closes the
                // menu on each of these ways out, so an open menu cannot hold up the rest of the
                // test.
                auto closeAll = qScopeGuard([w] { w->close(); });
                auto *menu = qobject_cast<QMenu *>(w);
                QVERIFY(menu);
                QMenu *enc = Form->SetupPopup_11->menu();
                // The submenu is opened by code at the top right corner of its entry, where it
                // would unfold; the item in it is then picked with the mouse.
                enc->popup(menu->mapToGlobal(menu->actionGeometry(Form->SetupPopup_11).topRight()));
                QTRY_VERIFY(enc->isVisible());
                const QPoint at = enc->mapToGlobal(enc->actionGeometry(a).center());
                // Asks which widget is really at that point on the screen. If something else
                // covers the submenu, the row fails here instead of sending the click past what
                // the user would see.
                QWidget *under = QApplication::widgetAt(at);
                QCOMPARE(under, static_cast<QWidget *>(enc));
                QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(at));
                // Set as the last step, so a check that fails further up leaves it false and the
                // wait outside the callback fails as well.
                clicked = true;
            },
            &opened);
        QVERIFY(Click(Form->RichEdit1, QPoint(40, 30), Qt::RightButton));
        QTRY_VERIFY(clicked);
        QVERIFY(a->isChecked());
        // Counts the four items as 0 or 1 each. A sum of 1 means that one encoding is in force; 0
        // would be a click that switched it off, 2 a group that no longer excludes.
        const int checked = int(Form->CB_cpWin->isChecked()) + int(Form->CB_cpOem->isChecked())
            + int(Form->CB_cpKoi->isChecked()) + int(Form->CB_cpUtf8->isChecked());
        QCOMPARE(checked, 1);
    }

    void dialogs_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // The class name of the window that opens, as WhenOpen reports it in opened.
        QTest::addColumn<QString>("dialog");
        QTest::newRow("open, Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier) << "QFileDialog";
        QTest::newRow("font, Ctrl+T") << int(Qt::Key_T) << int(Qt::ControlModifier) << "QFontDialog";
    }
    void dialogs()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, dialog);
        const QFont font = Form->PageFont;
        QString opened;
        // Has to stand before the key press: the dialog is modal and Key() comes back once it is
        // closed, which is why the checks below can follow without a wait. Escape plays the
        // cancelling user.
        WhenOpen([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }, &opened);
        QVERIFY(Key(Qt::Key(key), Qt::KeyboardModifiers(modifiers)));
        QCOMPARE(opened, dialog);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(Form->Book.BookFile(), Book); // cancelled: nothing changed
        QCOMPARE(Form->PageFont, font);
        QCOMPARE(Form->Layout.SpreadLine, 300);
    }

    // The open dialog's folder view names and draws files without reading
    // them: a file that blocks when read (the kernel's log, readable by root)
    // once froze the window for good when the reader typed /proc.
    void openDialogShowsProcWithoutReadingItsFiles()
    {
        // Without the right to read this file nothing could block on it, and the test would pass
        // without having tried anything.
        if (!QFileInfo(QStringLiteral("/proc/kmsg")).isReadable())
            QSKIP("/proc/kmsg is readable only by root");
        bool listed = false;
        WhenShown<QFileDialog>(QString(), [&listed](QFileDialog *d) {
            // "fileNameEdit" is the object name inside Qt's own file dialog, so the test depends
            // on that dialog being used and not one of the desktop.
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            auto *model = d->findChild<QFileSystemModel *>();
            QVERIFY(edit && model);
            ActivateWindow(d);
            TypeInto(edit, QStringLiteral("/proc/"));
            // Typing may open the list of completions, which would take the Return key. Escape
            // closes that list first, and the next key goes to the box itself.
            if (QWidget *popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            QTest::keyClick(edit, Qt::Key_Return);
            // The view lists the folder, its types and icons included.
            listed = QTest::qWaitFor([model] { return model->index(QStringLiteral("/proc/kmsg")).isValid(); }, 10000);
            // Finding the index shows that the folder has been listed. The extra second lets the
            // view draw types and icons, the step in which a read of the file would block.
            QTest::qWait(1000);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(Key(Qt::Key_O, Qt::ControlModifier));
        QVERIFY(listed);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(Form->Book.BookFile(), Book);
    }

    void colorDialogsFromTheMenu_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("text color") << "SetupPopup_04";
        QTest::newRow("background color") << "SetupPopup_05";
    }
    void colorDialogsFromTheMenu()
    {
        QFETCH(QString, item);
        auto *a = Form->findChild<QAction *>(item);
        QVERIFY(a);
        // Copies from before the dialog; cancelling must leave both colors as they are, whichever
        // of the two the row opens.
        const int text = Form->FontColorValue, back = Form->BackgroundColorValue;
        QString menuOpened, dialogOpened;
        WhenOpen(
            [&](QWidget *w) {
                // The menu may have closed itself once an item was picked, hence the test for
                // visibility before closing it.
                auto closeAll = qScopeGuard([w] { if (w->isVisible()) w->close(); });
                auto *menu = qobject_cast<QMenu *>(w);
                QVERIFY(menu);
                QMenu *view = Form->SetupPopup_08->menu();
                view->popup(menu->mapToGlobal(menu->actionGeometry(Form->SetupPopup_08).topRight()));
                QTRY_VERIFY(view->isVisible());
                // Prepared inside the first callback and before the click, since the click on the
                // item opens the color dialog and may not return before it is closed.
                WhenOpen([](QWidget *d) { QTest::keyClick(d, Qt::Key_Escape); }, &dialogOpened);
                const QPoint at = view->mapToGlobal(view->actionGeometry(a).center());
                QWidget *under = QApplication::widgetAt(at);
                QVERIFY(under);
                QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(at));
            },
            &menuOpened);
        QVERIFY(Click(Form->RichEdit2, QPoint(40, 30), Qt::RightButton));
        // The name is filled in by the inner callback, which may run after Click() has returned,
        // so it is waited for. This also fails when the menu opened but the item did not lead to a
        // color dialog.
        QTRY_COMPARE_WITH_TIMEOUT(dialogOpened, QStringLiteral("QColorDialog"), 10000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(Form->FontColorValue, text);
        QCOMPARE(Form->BackgroundColorValue, back);
    }

    void findDialogTypedAndClosed()
    {
        QVERIFY(Key(Qt::Key_F, Qt::ControlModifier));
        auto *find = Form->findChild<QDialog *>(QStringLiteral("FindDialog"));
        QVERIFY(find);
        QTRY_VERIFY(find->isVisible());
        // The dialog takes the keyboard: typing goes to its box, and Enter to
        // its default button, not to the window's shortcuts.
        QTRY_VERIFY(find->isActiveWindow());
        auto *edit = find->findChild<QLineEdit *>(QStringLiteral("FindText"));
        QVERIFY(edit);
        // The keys are sent to whatever has the focus, so the box must have it first; otherwise
        // the text would go to some other widget.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Line 305 "));
        QCOMPARE(edit->text(), QStringLiteral("Line 305 "));
        QVERIFY(Key(Qt::Key_Return)); // the default button: Find Next
        QTRY_COMPARE(Form->RichEdit1->SelLength(), 9);
        QCOMPARE(Form->RichEdit1->Text().mid(Form->RichEdit1->SelStart(), 9), QStringLiteral("Line 305 "));
        QTest::keyClick(edit, Qt::Key_Escape);
        QTRY_VERIFY(!find->isVisible());
    }

    void libraryCellsOpenNoEditor_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("caption") << 0;
        QTest::newRow("type") << 1;
        QTest::newRow("size") << 2;
    }
    void libraryCellsOpenNoEditor()
    {
        QFETCH(int, column);
        const QString other = WriteLines(Fx.Dir, 50, QStringLiteral("other.txt"));
        QVERIFY(Click(Form->ToolButton20, QPoint(10, 10)));
        QTRY_VERIFY(Form->Lib_Panel->isVisible());
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(other)});
        QVERIFY(Drop(Form->Lib_List, QPoint(30, 30), data)); // dropped on the panel: into the library
        QCOMPARE(Form->Lib_List->topLevelItemCount(), 1);
        QTreeWidgetItem *item = Form->Lib_List->topLevelItem(0);
        const QRect cell = Form->Lib_List->visualItemRect(item);
        // Adds up the widths of the columns to the left of the wanted one: for column 2 that is
        // the width of columns 0 and 1, and the click goes 5 pixels into the cell.
        int x = 0;
        for (int c = 0; c < column; ++c)
            x += Form->Lib_List->columnWidth(c);
        // visualItemRect() gives coordinates of the viewport, not of the list with its header, so
        // the double-click has to be aimed at the viewport.
        QWidget *viewport = Form->Lib_List->viewport();
        const QPoint p(x + 5, cell.center().y());
        // An item editor would appear as a line edit inside the viewport, which is what the next
        // check looks for.
        QVERIFY(DoubleClick(viewport, p));
        // A double-click on any cell opens the book and no editor.
        QVERIFY(!viewport->findChild<QLineEdit *>());
        QTRY_COMPARE(Form->Book.BookFile(), other);
    }

    void dropOnThePagesOpensTheBook()
    {
        const QString other = WriteLines(Fx.Dir, 50, QStringLiteral("dropped.txt"));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(other)});
        QVERIFY(Drop(Form->RichEdit1, QPoint(50, 50), data));
        QCOMPARE(Form->Book.BookFile(), other);
        QCOMPARE(Form->Layout.SpreadLine, 0);
    }

    // The outside commands through the real channel, from another thread as
    // from another program; a command that opens a dialog is answered in
    // the dialog, and a command that comes while it is open waits for it.
    void outsideCommands_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("expect");
        QTest::newRow("40048 next") << 40048 << "forward";
        QTest::newRow("40044 previous") << 40044 << "back";
        QTest::newRow("40000 show") << 40000 << "same";
        QTest::newRow("40047 stop") << 40047 << "same";
        QTest::newRow("40029 open, cancelled") << 40029 << "dialog";
    }
    void outsideCommands()
    {
        QFETCH(int, id);
        QFETCH(QString, expect);
        // A folder of its own for each row, so the channel's path cannot meet one that is already
        // in use.
        QTemporaryDir runtime;
        const QString path = runtime.filePath(QStringLiteral("channel"));
        platform::CommandChannel channel(path);
        QVERIFY(channel.TryBecomeServer());
        QObject::connect(&channel, &platform::CommandChannel::CommandReceived, Form,
                         [this](int c) { Form->OnCommand(c); });
        // -1 while no answer has come, then 1 if the command was accepted and 0 if not. It is
        // atomic because the sender thread writes it while the test thread polls it.
        std::atomic<int> answered {-1};
        std::vector<std::thread> senders;
        // Joins on each way out, also when a check fails. Destroying a thread that can still be
        // joined would end the program. The guard is declared after senders and answered, so it
        // runs while both still exist.
        auto joinAll = qScopeGuard([&] {
            for (std::thread &t : senders)
                t.join();
        });
        // Path and number are copied into the thread, and answered is shared. As it is set back to
        // -1 here, a new command may go out once the previous answer has been seen, or a late
        // answer could be taken for the new one.
        auto send = [&](int command) {
            answered = -1;
            senders.emplace_back([&answered, path, command] {
                answered = platform::CommandChannel::Send(path, command) ? 1 : 0;
            });
        };
        const State was = Now();
        // The spy has to be in place before the command is sent, or a quick command could be
        // handled unseen.
        QSignalSpy handled(Form, &app::TReaderForm::CommandHandled);
        if (expect != QLatin1String("dialog")) {
            send(id);
            // The answer tells that the command was taken, not that it has been carried out, so
            // the two are waited for separately.
            QTRY_COMPARE(answered.load(), 1);
            // The window has run the command: what it did is there to see.
            QTRY_VERIFY_WITH_TIMEOUT(!handled.isEmpty(), 30000);
            QCOMPARE(handled.first().first().toInt(), id);
            Expect(expect, was);
            return;
        }
        // The sender is gone long before the dialog closes; a second command
        // arrives while it is open and runs once it is closed.
        QString opened;
        bool nextAnswered = false;
        int spreadInDialog = -1;
        // The second command has reached the window while the dialog is open
        // (the window's own receiver connected first, so it has seen it).
        QObject::connect(&channel, &platform::CommandChannel::CommandReceived, Form, [&](int c) {
            // Notes the line at the moment the second command arrives under an open dialog. The -1
            // from above stays if it never arrives that way, and the wait for a value of 0 or more
            // then fails.
            if (c == 40048 && QApplication::activeModalWidget())
                spreadInDialog = Form->Layout.SpreadLine;
        });
        WhenOpen(
            [&](QWidget *dialog) {
                // Escape is sent when the callback ends, whether its checks passed or not, so a
                // failed wait does not leave the modal dialog open.
                auto closeIt = qScopeGuard([dialog] {
                    if (dialog->isVisible())
                        QTest::keyClick(dialog, Qt::Key_Escape);
                });
                // The first sender must have its answer while the dialog it opened is still open:
                // a command is answered without waiting for its effect.
                QTRY_COMPARE(answered.load(), 1);
                send(40048);
                QTRY_COMPARE(answered.load(), 1);
                nextAnswered = true;
                QTRY_VERIFY_WITH_TIMEOUT(spreadInDialog >= 0, 30000);
            },
            &opened);
        send(id);
        QTRY_COMPARE_WITH_TIMEOUT(opened, QStringLiteral("QFileDialog"), 10000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(nextAnswered);
        // The page had not turned when the second command came in, so it was held back. The wait
        // below then sees the turn happen after the dialog is gone.
        QCOMPARE(spreadInDialog, was.Spread);
        QTRY_VERIFY(Form->Layout.SpreadLine > was.Spread);
        QCOMPARE(Form->Book.BookFile(), Book);
    }

    // A book opened through the window is decoded as UTF-8 when it is, also
    // when its first spread is plain ASCII (as it is at start-up).
    void utf8ChosenOnOpen_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("later");
        QByteArray ascii;
        // 200 lines of plain ASCII fill more than the first spread. A choice of encoding made from
        // the first pages alone would see no sign of UTF-8, which comes with the last line.
        for (int i = 1; i <= 200; ++i)
            ascii += "  Plain line " + QByteArray::number(i) + " of the opening pages.\r\n";
        // The spaces after the hex escapes are needed: a C++ hex escape runs on as long as hex
        // digits follow, so without the space the "e" of "end" would become part of the last one.
        const QByteArray cyrillic = "  \xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x80\x94 end\r\n";
        QTest::newRow("UTF-8, ASCII first spread") << "late.txt" << ascii + cyrillic << QString::fromUtf8("Привет —");
        QTest::newRow("UTF-8 with a mark") << "marked.txt" << QByteArray("\xEF\xBB\xBF") + ascii + cyrillic
                                           << QString::fromUtf8("Привет —");
        QTest::newRow("RTF with Cyrillic")
            << "doc.rtf"
            << QByteArray("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Plain opening words.\\par ")
                   + QByteArray("\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 \\emdash  end\\par}")
            << QString::fromUtf8("Привет —");
    }
    void utf8ChosenOnOpen()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, later);
        const QString path = Fx.Dir.filePath(name);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closed by hand, because f stays in scope until the end of the test and the bytes have to
        // be on disk before the drop.
        f.close();
        // Starts from another encoding, so the check on the UTF-8 item below can pass only if
        // opening the book changed the choice.
        Form->CB_cpWin->setChecked(true);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QVERIFY(Drop(Form->RichEdit1, QPoint(40, 40), data)); // opens as Open does
        QCOMPARE(Form->Book.BookFile(), path);
        QVERIFY(Form->CB_cpUtf8->isChecked());
        // The searched text is in the last line of each book. It may fall on either page of the
        // last spread, so the text of both is searched.
        QVERIFY(Key(Qt::Key_End, Qt::ControlModifier));
        QVERIFY2((Form->RichEdit1->Text() + Form->RichEdit2->Text()).contains(later),
                 qPrintable(Form->RichEdit1->Text() + Form->RichEdit2->Text()));
    }

    // Without a private folder a document is refused with a clear error, no
    // working file lands in the current folder, and the open book stays.
    void documentRefusedWithoutPrivateFolder()
    {
        const QString rtf = Fx.Dir.filePath(QStringLiteral("doc.rtf"));
        QFile f(rtf);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{\\rtf1\\ansi Words of a document.\\par}");
        f.close();
        // An empty folder as the current one, so that any file found there at the end was made by
        // the attempt to open the document.
        QTemporaryDir cwd;
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        // Declared after cwd and so run before it is destroyed: the process leaves the folder
        // before the folder is removed. It also runs when a check fails, which keeps later rows in
        // the right place.
        auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
        QStringList errors;
        Fx.AnswerError = [&](const QString &text) {
            errors << text;
            return true;
        };
        // An empty path stands for the case that no private folder could be had; the form's path
        // is cleared after the start to bring it about.
        Form->TempPath.clear();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(rtf)});
        // The drop itself is accepted; the refusal shows in the one error that reaches
        // AnswerError.
        QVERIFY(Drop(Form->RichEdit1, QPoint(40, 40), data));
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].contains(QStringLiteral("private folder")), qPrintable(errors[0]));
        QCOMPARE(QDir(cwd.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        QCOMPARE(Form->Book.BookFile(), Book);
        QCOMPARE(Form->Layout.SpreadLine, 300);
    }

    // Commands that would close or replace the book wait while a book loads
    // (the load lets events through): the loaded book is whole afterwards.
    void bookCommandsIgnoredDuringALoad_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("close the book, Ctrl+F4") << int(Qt::Key_F4) << int(Qt::ControlModifier);
        QTest::newRow("pad mode, Ctrl+Alt+N") << int(Qt::Key_N) << int(Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("open, Ctrl+O") << int(Qt::Key_O) << int(Qt::ControlModifier);
    }
    void bookCommandsIgnoredDuringALoad()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        // Long enough for the load to let events through several times, so that the 5 ms timer
        // finds a moment to press the key.
        const QString big = WriteLines(Fx.Dir, 150000, QStringLiteral("big.txt"));
        int pressed = 0;
        QString opened;
        // Here the callback is a safety net: no dialog is expected, but if Ctrl+O did open one,
        // Escape would close it and opened would give it away, where the test would otherwise
        // hang.
        QPointer<QTimer> waiting = WhenOpen([](QWidget *w) { QTest::keyClick(w, Qt::Key_Escape); }, &opened, 5000);
        // QPointer turns null if the timer has already been deleted, so the guard removes it only
        // when it is still waiting. Left alone, it could act on a later dialog after opened is
        // gone.
        auto stopWaiting = qScopeGuard([&] {
            if (waiting)
                waiting->deleteLater();
        });
        QTimer press;
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (Form->Loading && pressed == 0) {
                // Counted before the key is sent: handling the key may run events, and the timer
                // could come back in here and press a second time.
                ++pressed;
                Key(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
            }
        });
        press.start(5);
        // Runs the whole load before it returns; the timer above fires from inside this call.
        Form->LoadBook(big, true);
        press.stop();
        QVERIFY2(pressed == 1, "the load let no events through");
        QVERIFY(opened.isEmpty());
        QVERIFY(!Form->PadMode);
        QCOMPARE(Form->Book.BookFile(), big);
        QCOMPARE(Form->Book.LastLine(), 150000);
        QCOMPARE(Form->Book.BookLines().At(0), QByteArray("First Empty Line"));
        QVERIFY(Form->windowTitle().startsWith(QStringLiteral("big")));
        QVERIFY(Form->RichEdit1->Text().startsWith(QStringLiteral("  Line 1 ")));
    }

    // A window closed in full screen keeps the bounds it had before.
    void fullScreenCloseSavesNormalBounds()
    {
        // A second window beside the one from init(), with a folder and an .ini file of its own,
        // because this test has to close it and read what was saved.
        FormFixture fx;
        // The file has to exist before the start; without one, a first start creates none.
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\n");
        app::TReaderForm *form = fx.Show(QStringList {}); // "/notts" would save nothing
        QVERIFY(form);
        form->move(20, 30);
        form->resize(700, 450);
        QTRY_COMPARE(form->size(), QSize(700, 450));
        // Read back from the window and not taken as (20, 30), since the platform may have the
        // last word on the position.
        const QPoint at = form->pos();
        QVERIFY(Key(Qt::Key_Return, Qt::AltModifier));
        QVERIFY(form->IsFullScreen());
        // Makes sure that full screen has really changed the width. If it were still 700, finding
        // 700 in the file would prove nothing.
        QVERIFY(form->width() != 700);
        form->close();
        const QByteArray ini = fx.ReadFile(QStringLiteral(".ini"));
        QVERIFY2(ini.contains("Win_Width=700"), ini.constData());
        QVERIFY2(ini.contains("Win_Height=450"), ini.constData());
        QVERIFY2(ini.contains("Win_Left=" + QByteArray::number(at.x())), ini.constData());
        QVERIFY2(ini.contains("Win_Top=" + QByteArray::number(at.y())), ini.constData());
    }

    // A second start (40000) while the book of the first loads: the window
    // shows when start-up is done, and with the book laid out.
    void showCommandDuringStartupLoad()
    {
        FormFixture fx;
        // A book whose load lets events through many times however fast the
        // machine reads it (at every check of the clock, not every 30 ms):
        // the command takes three turns of the loop to arrive (the
        // connection, its line, the queued command).
        qputenv("TESSAVON_LOAD_PUMP_MS", "0");
        // The variable belongs to the whole process, so it is removed on each way out; the loads
        // of later tests would otherwise run with it too.
        const auto pumpBack = qScopeGuard([] { qunsetenv("TESSAVON_LOAD_PUMP_MS"); });
        const QString big = WriteLines(fx.Dir, 600000, QStringLiteral("big.txt"));
        // With false the fixture leaves the start-up call to the test. FormCreate() is called
        // below, once the spy and the channel are in place, because the load happens inside it.
        app::TReaderForm *form = fx.Start({big, QStringLiteral("/notts")}, false); // the book comes first
        form->resize(780, 560);
        QSignalSpy handled(form, &app::TReaderForm::CommandHandled);
        // The window's command channel, wired as the program wires it.
        WiredChannel channel(form);
        QVERIFY(channel.Listening);
        // The second start's command waits in the socket until the start-up
        // load lets events through.
        QLocalSocket second;
        // A bare socket speaks the protocol directly: the command number as text, ended by a line
        // feed. The waits are bounded, so a channel that does not listen fails the test and does
        // not hang it.
        second.connectToServer(channel.Path);
        QVERIFY(second.waitForConnected(3000));
        second.write("40000\n");
        QVERIFY(second.waitForBytesWritten(3000));
        form->FormCreate();
        // Shows that the command did arrive during the load. Without this, a window still hidden
        // and no handled command could just mean that it had not come yet.
        QVERIFY2(channel.Received, "the start-up load let no events through");
        QVERIFY(!form->isVisible());
        // The command has been received but not carried out: showing the window now would present
        // it before start-up is done.
        QCOMPARE(handled.size(), 0);
        form->show(); // as the program does after start-up
        QTRY_VERIFY(form->isVisible());
        QTRY_VERIFY(form->RichEdit1->Text().startsWith(QStringLiteral("  Line 1 ")));
        // More than one line on the right page means that the text has been laid out over the
        // spread, not just that the window is visible.
        QTRY_VERIFY(form->RichEdit2->LineCount() > 1);
        QTRY_COMPARE(handled.size(), 1); // the command ran after all
    }
};

// The class is declared in a .cpp file, so the generated .moc file has to be included after it;
// without it the class's signals and slots have no definitions to link against.
READER_TEST_MAIN(TestUserInput)
#include "tst_userinput.moc"

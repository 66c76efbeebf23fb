// The library panel through the real window: adding, opening, renaming and
// removing books, dropping files on it, and its file read at start-up and
// written with the settings.
#include "../TestMain.h"
#include "../TestFiles.h"
#include "DialogAnswers.h"
#include "FormFixture.h"
#include "UserInput.h"

#include "view/PageControl.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>

namespace {

// Gives the five column texts of a top-level row in order: caption, type, size, path and a number.
// A row that does not exist gives five "<no row>" texts, which differ from the empty texts of an
// entry without data, so a comparison tells the two apart.
QStringList Row(const QTreeWidget *list, int row)
{
    QStringList texts;
    const QTreeWidgetItem *item = list->topLevelItem(row);
    for (int c = 0; c < 5; ++c)
        texts << (item ? item->text(c) : QStringLiteral("<no row>"));
    return texts;
}

// An in-place editor is open on the list.
bool Editing(const QTreeWidget *list)
{
    // An in-place editor is a child of the view's viewport. Being found is not enough, since a
    // closed editor can stay among the children until its delayed deletion, so only a visible one
    // counts.
    for (const QLineEdit *e : list->viewport()->findChildren<QLineEdit *>())
        if (e->isVisible())
            return true;
    return false;
}

// Gives the index of the first selected row, or -1 when nothing is selected. It asks for the
// selection and not for the current item, because focus alone can make a row current without
// selecting it.
int SelectedRow(const QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->indexOfTopLevelItem(selected.first());
}

// A library file of `count` entries, each pointing at `path` (or a missing
// file when `path` is empty).
QByteArray LibraryFile(int count, const QString &path = {})
{
    QByteArray bytes = QByteArray::number(count) + "\r\n";
    for (int i = 1; i <= count; ++i) {
        // Without a `path` each entry gets its own numbered one, so the tests can tell by the path
        // which entry was removed. Row 0 of the list is book1, as the numbers start at 1.
        const QString p = path.isEmpty() ? QStringLiteral("/nonexistent/book%1.txt").arg(i) : path;
        // The number goes in first and the path last, so a percent sign with digits in a path is
        // not taken for a placeholder by a later arg().
        bytes += QStringLiteral("Books \"book%1\"\r\nPlain\r\n3 Kb\r\n%2\r\n0\r\n").arg(i).arg(p).toUtf8();
    }
    return bytes;
}

// The library button of the tool bar, clicked.
void ToggleLibrary(app::TReaderForm *form)
{
    // The same button opens and closes the panel, so the result depends on the state before the
    // click. The window must be exposed before the click is sent to the button.
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QVERIFY(userinput::ClickOn(form->ToolButton20));
}

// The open dialog, closed without a choice.
void CancelOpenDialog()
{
    // To be called before the key that opens the dialog: the tests look at the list straight after
    // that key press, so the answer has to be waiting by then.
    WhenShown<QFileDialog>(QString(), [](QFileDialog *d) { QTest::keyClick(d, Qt::Key_Escape); });
}

} // namespace

// Each test works on its own window and fixture. Entries come either from a Lib.ini written before
// the window is made, because the library is read at start-up, or from the panel itself. Keys and
// mouse then act on Lib_List, and the checks compare the list with Books, the entries behind it,
// or with the bytes that WriteCfgFile leaves in Lib.ini. Dialog answers have to be arranged before
// the action that needs them.
class TestLibraryPanel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function and each data row, also when a check has ended
    // the test early, so a prepared dialog answer does not reach the next one.
    void cleanup() { EndDialogAnswers(); }

    void addFileThroughTheMenuShortcut_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("sizeText");
        QTest::newRow("1023 bytes") << "Long Voyage.txt" << 1023 << "Novels \"Long Voyage\"" << "Plain" << "0 Kb";
        QTest::newRow("1024 bytes") << "short.Txt" << 1024 << "Novels \"short\"" << "Plain" << "1 Kb";
        QTest::newRow("3000 bytes") << "page.html" << 3000 << "Novels \"page\"" << "XML/HTML" << "2 Kb";
        QTest::newRow("double extension") << "a.txt.txt" << 10 << "Novels \"a.txt\"" << "Plain" << "0 Kb";
        QTest::newRow("unknown type") << "paper.mobi" << 2048 << "Novels \"paper\"" << "???" << "2 Kb";
        QTest::newRow("rich text") << "notes.rtf" << 0 << "Novels \"notes\"" << "Rich Text" << "0 Kb";
    }
    void addFileThroughTheMenuShortcut()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(QString, caption);
        QFETCH(QString, type);
        QFETCH(QString, sizeText);
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        QVERIFY(fx.Dir.path().size() > 0);
        // The folder's name becomes the first word of the caption, so the file is put in a folder
        // with a fixed name instead of directly in the fixture's directory.
        QDir(fx.Dir.path()).mkdir(QStringLiteral("Novels"));
        const QString path = fx.Dir.filePath(QStringLiteral("Novels/") + name);
        // The row of zero bytes is not held to a non-empty result here; the next line checks that
        // its file exists.
        QVERIFY(!testfiles::WriteFixture(path, QByteArray(size, 'x')).isEmpty() || size == 0);
        QVERIFY(QFileInfo::exists(path));
        AnswerOpenDialog(path);

        ToggleLibrary(form);
        QVERIFY(form->Lib_Panel->isVisible());
        QCOMPARE(QApplication::focusWidget(), form->Lib_List);
        QTest::keyClick(form->Lib_List, Qt::Key_Insert); // "Add file"
        // Checked without waiting: the key press returns only once the dialog has been answered
        // and the entry added.
        QCOMPARE(form->Lib_List->topLevelItemCount(), 1);
        QCOMPARE(Row(form->Lib_List, 0), (QStringList{caption, type, sizeText, path, QStringLiteral("0")}));
        QCOMPARE(SelectedRow(form->Lib_List), -1); // the new entry is not selected

        // The same file again gives a second, equal entry. (Typed a second
        // time, a file of a type the dialog's list hides is refused by the
        // dialog itself, so that row stops here.)
        if (type == QLatin1String("???"))
            return;
        AnswerOpenDialog(path);
        // Once the dialog has gone the window has the keyboard again (a
        // window manager gives it back; the offscreen platform has none).
        userinput::ActivateWindow(form);
        QTest::keyClick(form->Lib_List, Qt::Key_Insert);
        QCOMPARE(form->Lib_List->topLevelItemCount(), 2);
        QCOMPARE(Row(form->Lib_List, 1), Row(form->Lib_List, 0));
        // The list on the screen and the entries behind it have to stay in step, duplicates
        // included.
        QCOMPARE(form->Books.Count(), 2);
    }

    void cancelledAddChangesNothing()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        CancelOpenDialog();
        ToggleLibrary(form);
        QTest::keyClick(form->Lib_List, Qt::Key_Insert);
        QCOMPARE(form->Lib_List->topLevelItemCount(), 0);
        // An empty list alone would not show this: a cancelled dialog must also leave the library
        // unmarked as changed.
        QVERIFY(!form->Books.Dirty());
    }

    void panelCoversThePageAreaWithItsColumns()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lib.ini"), LibraryFile(2));
        auto *form = fx.Show();
        QVERIFY(form);
        QVERIFY(form->Lib_Panel->isHidden());
        ToggleLibrary(form);
        QVERIFY(form->Lib_Panel->isVisible());
        QVERIFY(form->ToolButton20->isDown());
        QVERIFY(!form->Panel9->isVisible());
        QVERIFY(!form->Panel12->isVisible());
        // The panel takes the whole of Panel6, in whose place Panel9 and Panel12 are hidden while
        // it is open.
        QCOMPARE(form->Lib_Panel->geometry(), QRect(QPoint(0, 0), form->Panel6->size()));
        QCOMPARE(form->Panel33->x(), form->Panel32->width() - 15);
        // The type and size columns have fixed widths of 80 and 60, and the path and the number
        // are kept in columns of width 0, present but not shown. The caption takes the list's
        // width less 170, so a list 800 wide gives it 630.
        const QList<int> widths{form->Lib_List->width() - 170, 80, 60, 0, 0};
        QList<int> shown;
        for (int c = 0; c < 5; ++c)
            shown << form->Lib_List->columnWidth(c);
        QCOMPARE(shown, widths);
        QVERIFY(form->Lib_List->isHeaderHidden());
        QStringList menu; // a separator's text would show beside its line
        for (const QAction *a : form->LibPopup->actions())
            if (a->isVisible())
                menu << (a->isSeparator() && a->text().isEmpty() ? QStringLiteral("-") : a->text());
        QCOMPARE(menu, (QStringList{"Open file", "-", "Rename", "Remove", "-", "Add file"}));
        QCOMPARE(form->LibPopup->defaultAction(), form->Lib_Open);

        // The book column follows the window's width.
        form->resize(1000, 650);
        QCOMPARE(form->Lib_Panel->size(), form->Panel6->size());
        QCOMPARE(form->Lib_List->columnWidth(0), form->Lib_List->width() - 170);
        // Looked at again after the resize because a Qt header can stretch its last section over
        // the free width, which would bring the hidden number into view.
        QCOMPARE(form->Lib_List->columnWidth(4), 0);

        ToggleLibrary(form);
        QVERIFY(form->Lib_Panel->isHidden());
        QVERIFY(!form->ToolButton20->isDown());
        QVERIFY(form->Panel9->isVisible());
        QVERIFY(form->Panel12->isVisible());
        // Closing the panel must also move the keyboard focus away from the list, which is hidden
        // by then.
        QCOMPARE(QApplication::focusWidget(), form->TempElem);
    }

    void removeSelectsTheNeighbour_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("selectedAfter");
        // The selection stays at the same index, now held by the entry that moved up, and falls
        // back to the new last row when there is none. That is the smaller of `removed` and count
        // - 2: removing row 2 of three selects row 1, and removing the only row gives -1, no
        // selection.
        QTest::newRow("first of three") << 3 << 0 << 0;
        QTest::newRow("middle of three") << 3 << 1 << 1;
        QTest::newRow("last of three") << 3 << 2 << 1;
        QTest::newRow("the only one") << 1 << 0 << -1;
    }
    void removeSelectsTheNeighbour()
    {
        QFETCH(int, count);
        QFETCH(int, removed);
        QFETCH(int, selectedAfter);
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lib.ini"), LibraryFile(count));
        auto *form = fx.Show();
        QVERIFY(form);
        ToggleLibrary(form);
        QCOMPARE(form->Lib_List->topLevelItemCount(), count);
        // Read before the key press, because the item is gone afterwards.
        const QString removedPath = form->Lib_List->topLevelItem(removed)->text(3);
        form->Lib_List->setCurrentItem(form->Lib_List->topLevelItem(removed));
        QTest::keyClick(form->Lib_List, Qt::Key_F8); // "Remove", without asking
        QCOMPARE(form->Lib_List->topLevelItemCount(), count - 1);
        QCOMPARE(form->Books.Count(), count - 1);
        // The count alone would also fit if the wrong entry had been removed, so the entries are
        // searched for the path.
        for (const auto &e : form->Books.Entries())
            QVERIFY(e.Path != removedPath);
        QCOMPARE(SelectedRow(form->Lib_List), selectedAfter);
    }

    void keysWithoutSelectionDoNothing()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lib.ini"), LibraryFile(2));
        auto *form = fx.Show();
        QVERIFY(form);
        ToggleLibrary(form);
        // The focus alone makes a row current, but chooses none.
        QCOMPARE(SelectedRow(form->Lib_List), -1);
        // Remove, open and rename in turn. The entries point at missing files, so an open that
        // took the current row would drop it, just as a removal would, and the count below would
        // show either.
        QTest::keyClick(form->Lib_List, Qt::Key_F8);
        QTest::keyClick(form->Lib_List, Qt::Key_Return);
        QTest::keyClick(form->Lib_List, Qt::Key_F2);
        QCOMPARE(form->Lib_List->topLevelItemCount(), 2);
        QVERIFY(!Editing(form->Lib_List));
        QVERIFY(form->Lib_Panel->isVisible());
    }

    void announcedEntryWithoutLinesOpensIntoRemoval()
    {
        FormFixture fx;
        const QString book = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("real.txt")),
                                        QByteArray("  A real book line.\r\n").repeated(200));
        // Three entries announced, lines for two; the first says position 57.
        QByteArray lib = "3\r\n";
        // The number 57 is there to be ignored: the book has 200 lines, so opening it at that
        // position would be possible and would be noticed below.
        lib += QStringLiteral("Books \"real\"\r\nPlain\r\n4 Kb\r\n%1\r\n57\r\n").arg(book).toUtf8();
        lib += "Books \"gone\"\r\nPlain\r\n1 Kb\r\n/nonexistent/gone.txt\r\n0\r\n";
        fx.WriteFile(QStringLiteral("Lib.ini"), lib);
        auto *form = fx.Show();
        QVERIFY(form);
        QCOMPARE(form->Lib_List->topLevelItemCount(), 3);
        // The announced entry exists as a row of empty texts; a row that was not there would give
        // "<no row>" instead.
        QCOMPARE(Row(form->Lib_List, 2), QStringList(5, QString()));

        ToggleLibrary(form);
        form->Lib_List->setCurrentItem(form->Lib_List->topLevelItem(2));
        // With no path to open, the entry is taken out of the list, while the panel stays open and
        // no book is loaded.
        QTest::keyClick(form->Lib_List, Qt::Key_Return); // "Open file"
        QCOMPARE(form->Lib_List->topLevelItemCount(), 2);
        QVERIFY(form->Lib_Panel->isVisible());
        QVERIFY(form->Book.BookFile().isEmpty());

        // A missing file is removed too, the same way.
        form->Lib_List->setCurrentItem(form->Lib_List->topLevelItem(1));
        QTest::keyClick(form->Lib_List, Qt::Key_Return);
        QCOMPARE(form->Lib_List->topLevelItemCount(), 1);
        // The next key press relies on this: removing row 1 has selected row 0, the real book, so
        // it is opened without being chosen again.
        QCOMPARE(SelectedRow(form->Lib_List), 0);

        // An existing book opens at its beginning and the panel closes.
        QTest::keyClick(form->Lib_List, Qt::Key_Return);
        QVERIFY(form->Lib_Panel->isHidden());
        QCOMPARE(form->Book.BookFile(), book);
        QCOMPARE(form->Layout.SpreadLine, 0);
        QVERIFY(form->RichEdit1->Text().startsWith(QStringLiteral("  A real book line.")));
        QCOMPARE(form->Books.Count(), 1);
    }

    void doubleClickOpens()
    {
        FormFixture fx;
        const QString book = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("real.txt")),
                                        QByteArray("  Words on a line.\r\n").repeated(50));
        fx.WriteFile(QStringLiteral("Lib.ini"), LibraryFile(1, book));
        auto *form = fx.Show();
        QVERIFY(form);
        ToggleLibrary(form);
        QTreeWidget *list = form->Lib_List;
        // The rectangle is in the viewport's coordinates, which is why the mouse events below go
        // to the viewport and not to the list.
        const QPoint p = list->visualItemRect(list->topLevelItem(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
        QCOMPARE(form->Book.BookFile(), book);
        QVERIFY(form->Lib_Panel->isHidden());
        // No late renaming either: the view's edit timer has run out.
        QVERIFY(userinput::TimerAfter(QApplication::doubleClickInterval() + 100));
        QVERIFY(!Editing(list));
    }

    void renameIsSavedWithTheLibrary()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lib.ini"), LibraryFile(2));
        auto *form = fx.Show({});
        QVERIFY(form);
        ToggleLibrary(form);
        form->Lib_List->setCurrentItem(form->Lib_List->topLevelItem(1));
        QTest::keyClick(form->Lib_List, Qt::Key_F2); // "Rename"
        QVERIFY(Editing(form->Lib_List));
        // The view owns its editor and offers no direct access to it, so it is reached through the
        // focus, which also proves that typing would arrive there.
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("Books \"book2\""));
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("My "));
        // QTest::keyClicks works with key codes for Latin characters, so the Cyrillic part is
        // inserted directly, at the cursor behind "My ".
        editor->insert(QStringLiteral("книга")); // typed letters beyond ASCII
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(form->Lib_List->topLevelItem(1)->text(0), QStringLiteral("My книга")); // committed when the events run
        QVERIFY(form->Lib_Panel->isVisible()); // Enter ended the editing, it opened nothing

        form->WriteCfgFile();
        const QList<QByteArray> lines = fx.ReadFile(QStringLiteral("Lib.ini")).split('\n');
        QCOMPARE(lines.value(0), QByteArray("2\r"));
        QCOMPARE(lines.value(6), QStringLiteral("My книга\r").toUtf8());
        QCOMPARE(lines.value(1), QByteArray("Books \"book1\"\r"));
    }

    void droppedFilesJoinTheVisiblePanel()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        const QString a = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("one.txt")), QByteArray(2048, 'a'));
        const QString b = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("two.fb2")), QByteArray(10, 'b'));
        const QString missing = fx.Dir.filePath(QStringLiteral("missing.txt"));
        ToggleLibrary(form);

        QMimeData mime;
        // The missing file stands between the two real ones, so the test also shows that skipping
        // it does not end the adding of those after it.
        mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(missing), QUrl::fromLocalFile(b)});
        // The events are sent to the window, so the point inside the panel is turned into the
        // window's coordinates.
        const QPoint at = form->Lib_Panel->mapTo(form, QPoint(20, 40));
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &drop);

        QCOMPARE(form->Lib_List->topLevelItemCount(), 2); // the missing file is skipped
        // Only type, size and path are compared. The caption is left out because it begins with
        // the name of the folder, here the fixture's own directory.
        QCOMPARE(Row(form->Lib_List, 0).mid(1, 3), (QStringList{QStringLiteral("Plain"), QStringLiteral("2 Kb"), a}));
        QCOMPARE(Row(form->Lib_List, 1).mid(1, 3), (QStringList{QStringLiteral("XML/HTML"), QStringLiteral("0 Kb"), b}));
        QVERIFY(form->Book.BookFile().isEmpty()); // nothing was opened
    }

    void fileRoundTripKeepsTheBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty library") << QByteArray("0\r\n");
        QTest::newRow("three entries") << QStringLiteral(
            "3\r\nNovels \"Долгий путь\"\r\nPlain\r\n1534 Kb\r\n/home/u/Novels/Долгий путь.txt\r\n0\r\n"
            "u \"page\"\r\nXML/HTML\r\n2 Kb\r\n/home/u/page.html\r\n12\r\n"
            "u \"x\"\r\n???\r\n0 Kb\r\n/home/u/x\r\n0\r\n").toUtf8();
    }
    void fileRoundTripKeepsTheBytes()
    {
        QFETCH(QByteArray, bytes);
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lib.ini"), bytes);
        auto *form = fx.Start();
        // Each entry has five line breaks and the count line adds one, which the whole division
        // drops: 16 / 5 = 3 entries, and 1 / 5 = 0 for the empty library.
        QCOMPARE(form->Lib_List->topLevelItemCount(), bytes.count("\r\n") / 5);
        // Put aside, so that the write is seen to happen.
        fx.WriteFile(QStringLiteral("Lib.ini"), "junk");
        form->WriteCfgFile();
        QCOMPARE(fx.ReadFile(QStringLiteral("Lib.ini")), bytes);
    }

    void noFileMeansNothingIsWritten()
    {
        FormFixture fx;
        // No Lib.ini was written before the start, and that decides the outcome: the entry added
        // below lives in Books only, and saving does not create the file.
        auto *form = fx.Show();
        QVERIFY(form);
        const QString any = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("any.txt")), "  A line.\r\n");
        AnswerOpenDialog(any);
        ToggleLibrary(form);
        QTest::keyClick(form->Lib_List, Qt::Key_Insert);
        QCOMPARE(form->Books.Count(), 1);
        form->WriteCfgFile();
        QVERIFY(!QFile::exists(fx.Path(QStringLiteral("Lib.ini"))));
    }

    void countsThatGiveAnEmptyLibrary_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Each row but the blank one has a complete entry behind its count, so an empty list shows
        // that the count decides and not the lines that follow. "3x" must not pass as 3.
        QTest::newRow("zero") << QByteArray("0\r\nBooks \"x\"\r\nPlain\r\n1 Kb\r\n/x.txt\r\n0\r\n");
        QTest::newRow("negative") << QByteArray("-3\r\nBooks \"x\"\r\nPlain\r\n1 Kb\r\n/x.txt\r\n0\r\n");
        QTest::newRow("only blanks and breaks") << QByteArray("  \r\n\r\n   \r\n");
        QTest::newRow("not a number") << QByteArray("three\r\nBooks \"x\"\r\nPlain\r\n1 Kb\r\n/x.txt\r\n0\r\n");
        QTest::newRow("number and letters") << QByteArray("3x\r\nBooks \"x\"\r\nPlain\r\n1 Kb\r\n/x.txt\r\n0\r\n");
    }
    void countsThatGiveAnEmptyLibrary()
    {
        QFETCH(QByteArray, bytes);
        FormFixture fx;
        const QString book = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("last.txt")),
                                        QByteArray("  The last book.\r\n").repeated(20));
        // The last book is named in the settings so that its opening proves start-up did not stop
        // at the library.
        fx.WriteFile(QStringLiteral(".ini"), QStringLiteral("[Settings]\r\nLast_File=%1\r\n").arg(book).toUtf8());
        fx.WriteFile(QStringLiteral("Lib.ini"), bytes);
        QStringList errors;
        fx.Start({QStringLiteral("/notts")}, false);
        // Set before FormCreate is called below, so that an error reported while the library is
        // read would be collected here.
        fx.AnswerError = [&errors](const QString &text) {
            errors << text;
            return true;
        };
        fx.Form->FormCreate();
        // Start-up went on past the library to the last book, quietly.
        QVERIFY(errors.isEmpty());
        QCOMPARE(fx.Form->Book.BookFile(), book);
        QVERIFY(fx.Form->FormReady);
        QCOMPARE(fx.Form->Lib_List->topLevelItemCount(), 0);
    }

    void unreadableCountKeepsTheFileUntilTheLibraryChanges()
    {
        FormFixture fx;
        const QByteArray bytes("three\r\nBooks \"x\"\r\nPlain\r\n1 Kb\r\n/x.txt\r\n0\r\n");
        fx.WriteFile(QStringLiteral("Lib.ini"), bytes);
        auto *form = fx.Show({});
        QVERIFY(form);
        // Unlike in the round trip, where a readable library is written over whatever the file
        // holds, saving here must leave the file as it was, since its entries were not taken in.
        form->WriteCfgFile();
        QCOMPARE(fx.ReadFile(QStringLiteral("Lib.ini")), bytes);
        form->close(); // the save at shutdown leaves it alone as well
        QCOMPARE(fx.ReadFile(QStringLiteral("Lib.ini")), bytes);

        // The user's first change is saved over it.
        auto *again = fx.Show({});
        QVERIFY(again);
        const QString added = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("new.txt")), "  New.\r\n");
        AnswerOpenDialog(added);
        ToggleLibrary(again);
        QTest::keyClick(again->Lib_List, Qt::Key_Insert);
        again->WriteCfgFile();
        const QList<QByteArray> lines = fx.ReadFile(QStringLiteral("Lib.ini")).split('\n');
        QCOMPARE(lines.value(0), QByteArray("1\r"));
        QCOMPARE(lines.value(4), added.toUtf8() + '\r');
    }
};

READER_TEST_MAIN(TestLibraryPanel)
#include "tst_library_panel.moc"

// The table of contents through the real window: its rows, the row marked
// before the spread, jumps, the decoding of entries and the three side
// panels that exclude one another.
#include "../TestMain.h"
#include "FormFixture.h"
#include "UserInput.h"
#include "WindowInput.h"

#include "core/CodePage.h"
#include "view/PageControl.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// These books are opened in place and not copied, so a test must leave them unchanged for the ones
// that follow.
QString Fixture(const QString &name)
{
    return QStringLiteral(TEST_DATA_DIR "/panels/") + name;
}

// Reads the two columns, line number and caption, in the order shown, so that a whole list can be
// compared at once. Only top-level rows are seen; nested ones would be missed.
QList<QStringList> Rows(const QTreeWidget *list)
{
    QList<QStringList> rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << QStringList{list->topLevelItem(i)->text(0), list->topLevelItem(i)->text(1)};
    return rows;
}

QString MarkedCaption(const QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> selected = list->selectedItems();
    return selected.isEmpty() ? QStringLiteral("<none>") : selected.first()->text(0);
}

} // namespace

class TestContents : public QObject {
    Q_OBJECT
private:
    // Fx is owned here and holds the window; Form only points into it. Once Fx is deleted, Form is
    // stale until init sets it again.
    FormFixture *Fx = nullptr;
    app::TReaderForm *Form = nullptr;

    // A failed check in a helper returns from the helper only. The test is marked as failed, but
    // its remaining lines still run.
    void Open(const QString &book)
    {
        Form->LoadBook(book, true);
        QCOMPARE(Form->Book.BookFile(), book);
    }
    // The position must be reached exactly, since the rows marked and the jumps tested later are
    // worked out from this line.
    void JumpTo(int position)
    {
        QVERIFY(TypePosition(Form, position));
        QCOMPARE(Form->Layout.SpreadLine, position);
    }
    // The "Table of Contents" button of the tool bar; it takes no focus.
    void ToggleContents() { QVERIFY(userinput::ClickOn(Form->ToolButton14)); }

private slots:
    // Runs before every data row, so each one gets a new window. If the check fails, Qt Test does
    // not run the test function, which may therefore use Form without testing it.
    void init()
    {
        Fx = new FormFixture;
        Form = Fx->Show();
        QVERIFY(Form);
    }
    void cleanup()
    {
        delete Fx;
        Fx = nullptr;
    }

    void bookWithoutEntriesShowsTwoRows()
    {
        const QString book = Fx->Dir.filePath(QStringLiteral("plain.txt"));
        QFile f(book);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Forty lines, each with its line break, give an end row of "40": one past the last line
        // when counting from 0.
        f.write(QByteArray("  A line without any heading in it.\r\n").repeated(40));
        // Closing writes out the buffered bytes; the reader would otherwise find a file that is
        // still incomplete.
        f.close();
        Open(book);
        QVERIFY(Form->Book.TocLines().isEmpty());
        ToggleContents();
        QVERIFY(Form->TOC_Panel->isVisible());
        // The start and end rows are present even when the book has no entries of its own.
        QCOMPARE(Rows(Form->TOC_List), (QList<QStringList>{{"0", "-->"}, {"40", "<--"}}));
        QCOMPARE(Form->TOC_List->columnWidth(0), 50);
        // With the 50 of the first column this leaves 21 pixels free: a list 300 wide gives 50 and
        // 229.
        QCOMPARE(Form->TOC_List->columnWidth(1), Form->TOC_List->width() - 71);
        QCOMPARE(Form->TOC_Panel->geometry(), QRect(QPoint(0, 0), Form->Panel6->size()));
        QVERIFY(Form->ToolButton14->isChecked());
        QVERIFY(!Form->Panel9->isVisible());
        QVERIFY(!Form->Panel12->isVisible());
        QCOMPARE(QApplication::focusWidget(), Form->TOC_List);

        ToggleContents();
        QVERIFY(Form->TOC_Panel->isHidden());
        // Closing empties the list, so each opening fills it afresh from the book and its current
        // encoding.
        QCOMPARE(Form->TOC_List->topLevelItemCount(), 0);
        QVERIFY(!Form->ToolButton14->isChecked());
        QVERIFY(Form->Panel9->isVisible());
        // The focus has to return to TempElem, where the window's keyboard shortcuts arrive.
        QCOMPARE(QApplication::focusWidget(), Form->TempElem);
    }

    void entriesKeepTheirBars()
    {
        Open(Fixture(QStringLiteral("contents.txt")));
        ToggleContents();
        // Only the first bar of a contents line separates number from caption. The one inside
        // "Part C | the end" is part of the text and must survive.
        QCOMPARE(Rows(Form->TOC_List), (QList<QStringList>{{"0", "-->"},
                                                           {"10", "Chapter One"},
                                                           {"50", "Chapter Two"},
                                                           {"90", "Part C | the end"},
                                                           {"150", "<--"}}));
    }

    // The marked row is the last one whose number is strictly below the spread line. At 50 the
    // entry "50" does not qualify and "10" is marked; at 51 it does. At 0 no row qualifies, not
    // even the start row.
    void rowBeforeTheSpreadIsMarked_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("marked");
        QTest::newRow("start of the book") << 0 << "<none>";
        QTest::newRow("before the first entry") << 5 << "0";
        QTest::newRow("on the first entry") << 10 << "0";
        QTest::newRow("between two entries") << 30 << "10";
        QTest::newRow("on the second entry") << 50 << "10";
        QTest::newRow("just after it") << 51 << "50";
        QTest::newRow("after the last entry") << 120 << "90";
        QTest::newRow("last line") << 149 << "90";
    }
    void rowBeforeTheSpreadIsMarked()
    {
        QFETCH(int, position);
        QFETCH(QString, marked);
        Open(Fixture(QStringLiteral("contents.txt")));
        JumpTo(position);
        ToggleContents();
        QCOMPARE(MarkedCaption(Form->TOC_List), marked);
        // MarkedCaption looks at the first selected row only, so the count is checked as well to
        // catch a second one.
        QCOMPARE(Form->TOC_List->selectedItems().size(), marked == QLatin1String("<none>") ? 0 : 1);
    }

    // A jump lands one line before the number in the row, as the numbers count from 1 and
    // positions from 0: the row "50" leads to 49 and the end row "150" to 149. The start row stays
    // at 0 and does not go below it.
    void doubleClickJumpsToTheEntry_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("pageStart");
        QTest::newRow("start entry") << 0 << 0 << "  Line 001";
        // A plain text is shown as written, its heading tags too.
        QTest::newRow("an entry") << 2 << 49 << "<h1>Chapter Two</h1>";
        QTest::newRow("end entry") << 4 << 149 << "  Line 150";
    }
    void doubleClickJumpsToTheEntry()
    {
        QFETCH(int, row);
        QFETCH(int, position);
        QFETCH(QString, pageStart);
        Open(Fixture(QStringLiteral("contents.txt")));
        // 70 differs from all three targets, so a double click that does nothing cannot pass.
        JumpTo(70);
        ToggleContents();
        QTreeWidget *list = Form->TOC_List;
        // visualItemRect answers in viewport coordinates, so the clicks below go to the viewport
        // and not to the list itself.
        const QPoint p = list->visualItemRect(list->topLevelItem(row)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
        QVERIFY(Form->TOC_Panel->isHidden());
        QCOMPARE(Form->Layout.SpreadLine, position);
        QVERIFY2(Form->RichEdit1->Text().startsWith(pageStart), qPrintable(Form->RichEdit1->Text().left(40)));
        QCOMPARE(Form->PosEdit->text(), QString::number(position));
    }

    void sidePanelsExcludeOneAnother()
    {
        // The dictionary's button needs speech: this window has it.
        Fx->Form.reset();
        // The first window is gone by now and Form points to nothing valid until this assignment.
        // The empty argument list is passed on purpose, to start without switching speech off.
        Form = Fx->Show(QStringList{});
        QVERIFY(Form);
        QVERIFY(Form->Reading->SpeechAvailable);
        Open(Fixture(QStringLiteral("contents.txt")));
        QVERIFY(userinput::Click(Form->ToolButton20, QPoint(10, 10))); // "Library"
        QVERIFY(Form->Lib_Panel->isVisible());
        QVERIFY(userinput::Click(Form->ToolButton14, QPoint(10, 10))); // "Table of Contents"
        QVERIFY(Form->Lib_Panel->isHidden());
        QVERIFY(Form->TOC_Panel->isVisible());
        QVERIFY(!Form->ToolButton20->isDown());
        QVERIFY(Form->ToolButton14->isChecked());
        // A width below 50 counts as shut. The panel is opened only then, because the "dict"
        // button must be in reach for the next click.
        if (Form->SpPanel->width() < 50)
            QVERIFY(userinput::ClickOn(Form->SpeedButton11)); // the speech panel, where "dict" is
        QVERIFY(userinput::ClickOn(Form->SpeedButton12)); // "dict"
        QVERIFY(Form->TOC_Panel->isHidden());
        QVERIFY(Form->DictPanel->isVisible());
        QVERIFY(userinput::Click(Form->ToolButton14, QPoint(10, 10))); // "Table of Contents"
        QVERIFY(Form->DictPanel->isHidden());
        QVERIFY(Form->TOC_Panel->isVisible());
        QVERIFY(userinput::Click(Form->ToolButton20, QPoint(10, 10))); // "Library"
        QVERIFY(Form->TOC_Panel->isHidden());
        QVERIFY(Form->Lib_Panel->isVisible());
        QVERIFY(!Form->ToolButton14->isChecked());
        QVERIFY(!Form->Panel9->isVisible()); // the library's panel is up
    }

    void menuShortcutTogglesTheContents()
    {
        Open(Fixture(QStringLiteral("contents.txt")));
        QCOMPARE(QApplication::focusWidget(), Form->TempElem);
        QTest::keyClick(Form->TempElem, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(Form->TOC_Panel->isVisible());
        // Three entries of the book plus the start and end rows.
        QCOMPARE(Form->TOC_List->topLevelItemCount(), 5);
    }

    void withoutABookOnlyTheOtherPanelsClose()
    {
        QVERIFY(userinput::ClickOn(Form->ToolButton20)); // "Library"
        QVERIFY(Form->Lib_Panel->isVisible());
        ToggleContents(); // the latching button
        QVERIFY(Form->Lib_Panel->isHidden());
        QVERIFY(Form->TOC_Panel->isHidden());
        // The click latches the button by itself, so the window has to release it again when there
        // is no book to show contents for.
        QVERIFY(!Form->ToolButton14->isChecked());
        QCOMPARE(Form->TOC_List->topLevelItemCount(), 0);
    }

    void panelOfAClosedBookStillCloses()
    {
        Open(Fixture(QStringLiteral("contents.txt")));
        QVERIFY(userinput::Click(Form->ToolButton14, QPoint(10, 10)));
        QVERIFY(Form->TOC_Panel->isVisible());
        KeyOnBook(Form, Qt::Key_F4, Qt::ControlModifier); // "Close the book"
        QVERIFY(Form->Book.BookFile().isEmpty());
        // With no book the button may still close the panel, but the click after this one must not
        // open it.
        QVERIFY(userinput::Click(Form->ToolButton14, QPoint(10, 10)));
        QVERIFY(Form->TOC_Panel->isHidden());
        QVERIFY(Form->Panel9->isVisible());
        QVERIFY(userinput::Click(Form->ToolButton14, QPoint(10, 10))); // and, with no book, stays shut
        QVERIFY(Form->TOC_Panel->isHidden());
    }

    void entriesAreDecodedLikeThePages()
    {
        const QString book = Fixture(QStringLiteral("oem866.txt"));
        Open(book);
        ChooseFromMenu(Form, Form->SetupPopup_11, Form->CB_cpOem); // Encoding
        QVERIFY(Form->CB_cpOem->isChecked());
        QVERIFY(Form->RichEdit1->Text().contains(QStringLiteral("Глава первая")));
        ToggleContents();
        QCOMPARE(Rows(Form->TOC_List),
                 (QList<QStringList>{{"0", "-->"}, {"3", "Глава первая"}, {"5", "<--"}}));
        // The panel is shut before the encoding changes, so that the next opening builds its rows
        // with the new one.
        ToggleContents();
        QVERIFY(Form->TOC_Panel->isHidden());

        // Without the conversion the entry shows the bytes as the font's
        // code page reads them, as the pages do.
        ChooseFromMenu(Form, Form->SetupPopup_11, Form->CB_cpWin);
        QVERIFY(Form->CB_cpWin->isChecked());
        QVERIFY(!Form->CB_cpOem->isChecked());
        ToggleContents();
        // The expected text is made by the same misreading: the letters are encoded as 866 and
        // decoded as 1251. The first one, byte 0x83, turns from "Г" into "ѓ".
        const QString asWindows =
            core::Decode(core::Encode(QStringLiteral("Глава первая"), core::CodePage::Cp866), core::CodePage::Cp1251);
        // Were the two texts equal, the checks below would pass whether or not the encoding had
        // any effect.
        QVERIFY(asWindows != QStringLiteral("Глава первая"));
        QCOMPARE(Form->TOC_List->topLevelItem(1)->text(1), asWindows);
        QVERIFY(Form->RichEdit1->Text().contains(asWindows));
    }
};

READER_TEST_MAIN(TestContents)
#include "tst_contents.moc"

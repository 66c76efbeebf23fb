// The simple pad through the real window: switching to it, its status bar,
// its menu, jumps on it, and the book it leaves behind for the next start.
#include "../TestMain.h"
#include "DialogAnswers.h"
#include "FormFixture.h"
#include "UserInput.h"

#include "platform/IniFile.h"
#include "view/PageControl.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>

namespace {

// Switches the reader's window to its pad and checks the caret display, the menu, jumps and the
// settings stored on the way. Two counts run side by side: the text control counts a line break as
// one character, while the position box and the total count it as two. PlaceCaret takes the first
// count, JumpTo the second. The pad must be opened before its menu or caret is used, and the
// helpers wait for menus to open and close so that steps do not overlap. Status returns the four
// panels' texts, with <missing> for a panel that is not there.
QStringList Status(const app::TReaderForm *form)
{
    QStringList texts;
    for (int i = 0; i < 4; ++i) {
        const auto *panel = form->ReStatusBar->findChild<QLabel *>(QStringLiteral("ReStatusPanel%1").arg(i));
        texts << (panel ? panel->text() : QStringLiteral("<missing>"));
    }
    return texts;
}

// Puts the caret at a position of the control (not an offset).
void PlaceCaret(QPlainTextEdit *edit, int position)
{
    // textCursor() returns a copy, so the moved cursor has to be set back to have any effect.
    // Moving without KeepAnchor also drops a selection.
    QTextCursor c = edit->textCursor();
    c.setPosition(position);
    edit->setTextCursor(c);
}

QString Setting(const QByteArray &ini, const QString &key)
{
    return platform::IniFile::FromBytes(ini).ReadString(
        QStringLiteral("Settings"), key, QStringLiteral("<none>"));
}

// The pad, as the reader opens it: Ctrl+Alt+N with the focus on the book.
void OpenPad(app::TReaderForm *form)
{
    // Key events depend on which widget has the focus, and an earlier step may have moved it. The
    // check of PadMode stops the helper if the shortcut did not arrive.
    userinput::ActivateWindow(form);
    form->TempElem->setFocus();
    QTest::keyClick(form->TempElem, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(form->PadMode);
}

// An item of the pad's menu: the right button on the text, then a click on
// the item.
void ChooseFromPadMenu(app::TReaderForm *form, QAction *item)
{
    QVERIFY(userinput::Click(form->ReText->viewport(), QPoint(30, 10), Qt::RightButton));
    // The wait makes sure that it is this menu that is open before its item is measured. The last
    // wait lets the menu close first, as an open popup would swallow the next mouse click.
    QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(form->RePopupMenu));
    const QRect r = form->RePopupMenu->actionGeometry(item);
    QVERIFY(r.isValid());
    QTest::mouseClick(form->RePopupMenu, Qt::LeftButton, {}, r.center());
    QTRY_VERIFY(!form->RePopupMenu->isVisible());
}

// A position typed into the position box, and Enter.
void JumpTo(app::TReaderForm *form, int position)
{
    QVERIFY(userinput::ClickOn(form->PosEdit));
    // Ctrl+A selects the old number so that the typed digits replace it; without it, 50 typed
    // after 0 could read 050. The jump happens on Enter.
    QTest::keyClick(form->PosEdit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(form->PosEdit, QString::number(position));
    QTest::keyClick(form->PosEdit, Qt::Key_Return);
}

} // namespace

class TestPad : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test and row, so that an answer still waiting does not act on a dialog of
    // the next one.
    void cleanup() { EndDialogAnswers(); }

    void emptyPad()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        // The keys are sent directly and not through OpenPad, which would set the focus itself.
        // This way the test shows that a new window already has the focus where the shortcut
        // works.
        QCOMPARE(QApplication::focusWidget(), form->TempElem);
        QTest::keyClick(form->TempElem, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(form->PadMode);
        QVERIFY(form->BookPanel->isHidden());
        QVERIFY(form->RePanel->isVisible());
        // The pad fills the full width and the whole height below the toolbar.
        QCOMPARE(form->RePanel->geometry(), QRect(0, form->ToolBarPanel->height(), form->width(),
                                                  form->height() - form->ToolBarPanel->height()));
        QCOMPARE(QApplication::focusWidget(), form->ReText);
        QCOMPARE(Status(form), (QStringList{"1 (0) : 1 (0)", "0 %", "0 Kb", ""}));
        QCOMPARE(form->PosEdit->text(), QStringLiteral("0"));
        QCOMPARE(form->Label6->text(), QStringLiteral("/ 0"));
        QCOMPARE(form->ProgressBar->value(), 0);
        QList<int> widths;
        for (int i = 0; i < 4; ++i)
            widths << form->ReStatusBar->findChild<QLabel *>(QStringLiteral("ReStatusPanel%1").arg(i))->width();
        QCOMPARE(widths, (QList<int>{150, 60, 80, 50}));
    }

    void statusOfTheWorkedExample()
    {
        // 40 lines; the third, of 57 characters, starts at offset 230; 2,300
        // characters in all, a line break counting as two.
        QStringList lines{QString(113, u'a'), QString(113, u'b'), QString(57, u'c')};
        for (int i = 0; i < 37; ++i)
            lines << QString(i < 15 ? 53 : 52, QChar(u'd' + i % 20));
        const QString text = lines.join(u'\n');
        // The first three lines have 283 characters, the next 15 have 795 and the last 22 have
        // 1144, 2222 together. The 39 breaks count once in text.size(), giving 2261, and once more
        // here, giving 2300.
        QCOMPARE(text.size() + 39, 2300);

        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        OpenPad(form);
        ChooseFromPadMenu(form, form->tbWrap); // long lines stay whole
        QVERIFY(!form->tbWrap->isChecked());
        form->ReText->setPlainText(text);
        // Position 228 in the control is the start of the third line. Its two preceding breaks
        // count double, so the offset is 230. 230 of 2300 is 10 %, and 2300 bytes of 1024 to the
        // Kb show as 2 Kb.
        PlaceCaret(form->ReText, 113 + 1 + 113 + 1);
        QCOMPARE(Status(form), (QStringList{"3 (40) : 1 (57)", "10 %", "2 Kb", ""}));
        QCOMPARE(form->PosEdit->text(), QStringLiteral("230"));
        QCOMPARE(form->Label6->text(), QStringLiteral("/ 2300"));
        QCOMPARE(form->ProgressBar->value(), 10);

        // The caret's column, and the end of the text.
        PlaceCaret(form->ReText, 113 + 1 + 113 + 1 + 20);
        QCOMPARE(Status(form).at(0), QStringLiteral("3 (40) : 21 (57)"));
        QCOMPARE(form->PosEdit->text(), QStringLiteral("250"));
        // The last line has 52 characters and the caret stands behind them, hence column 53 of 52.
        PlaceCaret(form->ReText, int(text.size()));
        QCOMPARE(form->PosEdit->text(), QStringLiteral("2300"));
        QCOMPARE(Status(form).mid(0, 2), (QStringList{"40 (40) : 53 (52)", "100 %"}));
    }

    void wordWrapChangesLinesButNotTheOffset()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        OpenPad(form);
        QVERIFY(form->tbWrap->isChecked());
        QString paragraph;
        // Each word takes 7 characters with its number padded to two digits and its space, so 60
        // words make a paragraph of exactly 420.
        for (int i = 0; i < 60; ++i)
            paragraph += QStringLiteral("word%1 ").arg(i, 2, 10, QLatin1Char('0'));
        form->ReText->setPlainText(QStringLiteral("first line\n") + paragraph + QStringLiteral("\nlast line"));
        // 11 is the length of "first line" with its break. The caret stands behind 300 characters
        // of the paragraph, which is column 301 once the paragraph is one line. One break lies
        // before it, so the offset is 311 + 1 = 312.
        const int position = 11 + 300; // inside the long paragraph, past its first displayed line
        PlaceCaret(form->ReText, position);
        const QStringList wrapped = Status(form);
        const QString offset = form->PosEdit->text();
        QCOMPARE(offset, QString::number(position + 1));
        QVERIFY(form->ReText->document()->findBlockByNumber(1).layout()->lineCount() > 1);

        ChooseFromPadMenu(form, form->tbWrap);
        QVERIFY(!form->tbWrap->isChecked());
        const QStringList whole = Status(form);
        QCOMPARE(whole.at(0), QStringLiteral("2 (3) : 301 (420)"));
        // With wrapping, line and column count displayed lines, so they must differ from the
        // unwrapped ones. Offset and percentage depend on the text alone and have to stay the
        // same.
        QVERIFY(wrapped.at(0) != whole.at(0));
        QCOMPARE(form->PosEdit->text(), offset);
        QCOMPARE(whole.at(1), wrapped.at(1));

        ChooseFromPadMenu(form, form->tbWrap);
        QVERIFY(form->tbWrap->isChecked());
        QCOMPARE(Status(form), wrapped);
        QCOMPARE(form->PosEdit->text(), offset);

        // Wrapped lines count also where the text lies out of sight.
        form->ReText->setPlainText(QStringList(200, paragraph).join(u'\n'));
        const int perParagraph = form->ReText->document()->firstBlock().layout()->lineCount();
        QVERIFY(perParagraph > 1);
        // characterCount() includes the final paragraph mark that Qt keeps in each document, so
        // one less is the last valid caret position.
        PlaceCaret(form->ReText, form->ReText->document()->characterCount() - 1);
        QVERIFY2(Status(form).at(0).startsWith(QStringLiteral("%1 (%1) : ").arg(200 * perParagraph)),
                 qPrintable(Status(form).at(0)));
    }

    void progressBarAndJumpsMoveThePadCaret_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("line");
        // Four lines of 30 characters: 126 characters for a bar of 126 + 3 pixels.
        QTest::newRow("start") << 0 << 0 << "1 (4) : 1 (30)";
        QTest::newRow("inside the first line") << 7 << 7 << "1 (4) : 8 (30)";
        QTest::newRow("end of the first line") << 30 << 30 << "1 (4) : 31 (30)";
        // Offset 31 lies in the middle of the first line break, where no caret can stand, so it
        // moves on to 32, the start of the second line.
        QTest::newRow("between CR and LF") << 31 << 32 << "2 (4) : 1 (30)";
        QTest::newRow("start of the second line") << 32 << 32 << "2 (4) : 1 (30)";
        // Four lines of 30 and three breaks of 2 make 126, the largest offset. In the control the
        // same place is position 123.
        QTest::newRow("end of the text") << 126 << 126 << "4 (4) : 31 (30)";
    }
    void progressBarAndJumpsMoveThePadCaret()
    {
        QFETCH(int, x);
        QFETCH(int, offset);
        QFETCH(QString, line);
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        OpenPad(form);
        ChooseFromPadMenu(form, form->tbWrap);
        QStringList lines;
        for (QChar c : {u'a', u'b', u'c', u'd'})
            lines << QString(30, c);
        form->ReText->setPlainText(lines.join(u'\n'));
        // The rows rest on this width: with 126 characters on 126 usable pixels, a click at pixel
        // x asks for offset x. Another width would make the numbers in the table wrong.
        QCOMPARE(form->ProgressBar->width(), 129);
        QVERIFY(userinput::ClickOn(form->ProgressBar, QPoint(x, form->ProgressBar->height() / 2)));
        QCOMPARE(form->PosEdit->text(), QString::number(offset));
        QCOMPARE(Status(form).at(0), line);
        // A jump typed into the position box lands on the same place.
        PlaceCaret(form->ReText, 0);
        JumpTo(form, x);
        QCOMPARE(form->PosEdit->text(), QString::number(offset));
    }

    void resizingKeepsThePadCaret()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        OpenPad(form);
        form->ReText->setPlainText(QStringLiteral("one\ntwo\nthree\nfour"));
        // Position 9 is behind the first letter of "three". Two breaks lie before it, so the box
        // shows 11, before and after the window changes size.
        PlaceCaret(form->ReText, 9);
        form->resize(700, 500);
        QCOMPARE(form->ReText->textCursor().position(), 9);
        QCOMPARE(form->PosEdit->text(), QStringLiteral("11"));
    }

    void popupMenuCommands()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        OpenPad(form);
        QStringList captions;
        for (QAction *a : form->RePopupMenu->actions())
            captions << (a->isSeparator() && a->text().isEmpty() ? QStringLiteral("-") : a->text());
        QCOMPARE(captions, (QStringList{"Open", "Clear", "-", "Undo", "-", "Cut", "Copy", "Paste", "-", "Wordwrap"}));

        QTest::keyClicks(form->ReText, QStringLiteral("hello world"));
        QCOMPARE(form->ReText->toPlainText(), QStringLiteral("hello world"));
        QCOMPARE(form->PosEdit->text(), QStringLiteral("11"));
        // The typed run of letters is undone as one step, so a single Undo empties the pad.
        ChooseFromPadMenu(form, form->RePopup_04); // Undo
        QCOMPARE(form->ReText->toPlainText(), QString());

        form->ReText->setPlainText(QStringLiteral("cut me, keep me"));
        QTextCursor c = form->ReText->textCursor();
        c.setPosition(0);
        // Keeps the anchor at 0 and moves the caret to 7. The position box still shows 0, so it
        // follows the start of the selection, not the caret.
        c.setPosition(7, QTextCursor::KeepAnchor);
        form->ReText->setTextCursor(c);
        QCOMPARE(form->PosEdit->text(), QStringLiteral("0")); // the selection's start
        ChooseFromPadMenu(form, form->RePopup_06); // Cut
        QCOMPARE(form->ReText->toPlainText(), QStringLiteral(" keep me"));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("cut me,"));
        // " keep me" has 8 characters, so the cut piece is pasted at the end of the text.
        PlaceCaret(form->ReText, 8);
        ChooseFromPadMenu(form, form->RePopup_08); // Paste
        QCOMPARE(form->ReText->toPlainText(), QStringLiteral(" keep mecut me,"));
        form->ReText->selectAll();
        ChooseFromPadMenu(form, form->RePopup_07); // Copy
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral(" keep mecut me,"));

        ChooseFromPadMenu(form, form->RePopup_02); // Clear, with nothing left to undo
        QCOMPARE(form->ReText->toPlainText(), QString());
        QVERIFY(!form->ReText->document()->isUndoAvailable());
        QCOMPARE(Status(form).at(0), QStringLiteral("1 (0) : 1 (0)"));
        QCOMPARE(form->Label6->text(), QStringLiteral("/ 0"));
    }

    void openLoadsAFileIntoThePad()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        OpenPad(form);
        const QString file = fx.Dir.filePath(QStringLiteral("note.txt"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("Первая строка\r\nвторая\r\n").toUtf8());
        f.close();
        // The answer is set up before the menu item is clicked, since the dialog may keep the
        // click from returning.
        AnswerOpenDialog(file);
        ChooseFromPadMenu(form, form->RePopup_01); // Open
        QTRY_VERIFY(!form->ReText->toPlainText().isEmpty());
        QCOMPARE(form->ReText->toPlainText(), QStringLiteral("Первая строка\nвторая\n"));
        QVERIFY(form->Book.BookFile().isEmpty()); // the pad holds it, not the book
        // 13 letters and 6 letters with a break of 2 after each line make 23, while the control
        // itself holds 21 characters.
        QCOMPARE(form->Label6->text(), QStringLiteral("/ 23"));
        // Two lines: the break at the end opens no third one.
        QCOMPARE(Status(form).at(0), QStringLiteral("1 (2) : 1 (13)"));
    }

    void padModeKeepsTheBookForTheNextStart()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), QByteArray());
        const QString book = QStringLiteral(TEST_DATA_DIR "/panels/contents.txt");
        auto *form = fx.Show({});
        QVERIFY(form);
        QVERIFY(form->CfgWriteTimer->isActive());
        form->LoadBook(book, true);
        JumpTo(form, 50);
        QCOMPARE(form->Layout.SpreadLine, 50);

        OpenPad(form);
        // Stored first, then closed.
        const QByteArray stored = fx.ReadFile(QStringLiteral(".ini"));
        QCOMPARE(Setting(stored, "Last_File"), book);
        QCOMPARE(Setting(stored, "Last_Pos"), QStringLiteral("50"));
        QVERIFY(form->Book.BookFile().isEmpty());
        QCOMPARE(form->RichEdit1->TextLength(), 0);
        QVERIFY(form->ReText->toPlainText().isEmpty());
        // No periodic write in pad mode, also after the refresh has run.
        QVERIFY(!form->CfgWriteTimer->isActive());
        // Both calls refresh the window, and neither may start the periodic write again: a write
        // with no book open could replace the stored book and position.
        form->PointerTimerExec();
        form->FormResize();
        QVERIFY(!form->CfgWriteTimer->isActive());

        // Work in the pad, then quit: the saved book stays the same.
        QTest::keyClicks(form->ReText, QStringLiteral("notes"));
        form->close();
        const QByteArray atExit = fx.ReadFile(QStringLiteral(".ini"));
        QCOMPARE(Setting(atExit, "Last_File"), book);
        QCOMPARE(Setting(atExit, "Last_Pos"), QStringLiteral("50"));

        // The same fixture is shown again, so the new window reads the settings the first one
        // left. The position box may be filled a moment later than the book is loaded, so its text
        // is waited for.
        auto *next = fx.Show({});
        QVERIFY(next);
        QVERIFY(!next->PadMode);
        QCOMPARE(next->Book.BookFile(), book);
        QTRY_COMPARE(next->PosEdit->text(), QStringLiteral("50"));
        QCOMPARE(next->Layout.SpreadLine, 50);
        QVERIFY(next->RichEdit1->Text().startsWith(QStringLiteral("  Line 051")));
    }
};

// The macro supplies the program's main for this class. The moc file is included after it because
// a class with Q_OBJECT declared in a source file needs its generated code in the same file.
READER_TEST_MAIN(TestPad)
#include "tst_pad.moc"

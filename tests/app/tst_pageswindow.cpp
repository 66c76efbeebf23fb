// The window's layout of the two pages and moving through the book.
#include "../TestMain.h"
#include "FormFixture.h"
#include "UserInput.h"
#include "WindowInput.h"

#include "app/ImageBox.h"
#include "view/PageControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QtTest>

namespace {
QString WriteLines(const QTemporaryDir &dir, int count)
{
    QFile f(dir.filePath(QStringLiteral("lines.txt")));
    f.open(QIODevice::WriteOnly);
    for (int i = 1; i <= count; ++i)
        f.write("  Line " + QByteArray::number(i) + " of the book, a sentence long enough to read.\r\n");
    return f.fileName();
}
} // namespace

class TestPagesWindow : public QObject {
    Q_OBJECT
private:
    FormFixture Fx;
    app::TReaderForm *Form = nullptr;

private slots:
    void init()
    {
        Form = Fx.Show();
        QVERIFY(Form);
        Form->LoadBook(WriteLines(Fx.Dir, 1000), true);
    }
    // Destroys the window. Form is only a plain pointer to it and must not be used again until the
    // next init() sets it.
    void cleanup() { Fx.Form.reset(); }

    void pagesAreEqualWithTheOddPixelLeft()
    {
        // A page area of 631 pixels: 46 for the spine, 293 and 292 for the pages.
        Form->resize(631 + 70 + 2 * Form->BookPanel->frameWidth(), 600);
        // The layout is brought up to date here, before any width is read.
        Form->FormResize();
        QCOMPARE(Form->Panel6->width(), 631);
        QCOMPARE(Form->RichEdit1->width(), 293);
        QCOMPARE(Form->RichEdit2->width(), 292);
        QCOMPARE(Form->RePanel1->geometry(), Form->RichEdit1->geometry());
        QCOMPARE(Form->RePanel2->geometry(), Form->RichEdit2->geometry());
        // The spine's head stands over the spine.
        QCOMPARE(Form->Panel9->mapTo(Form, QPoint(0, 0)).x(), Form->Panel7->mapTo(Form, QPoint(0, 0)).x() + 10);
    }

    void smallWindowGrowsToMinimum()
    {
        // Too small in both directions, so width and height must each be raised.
        Form->resize(500, 300);
        Form->FormResize();
        QCOMPARE(Form->size(), QSize(550, 400));
    }

    void bothPagesFilledToTheirFoot()
    {
        for (view::PageControl *page : {Form->RichEdit1, Form->RichEdit2}) {
            // At most one line height and 3 pixels may stay free at the foot. With lines of 20
            // pixels on a page of 503, 24 lines (480) and 25 lines (500) pass, 23 leave too much
            // room and 26 would be cut.
            const int lines = page->LineCount();
            QVERIFY(lines > 0);
            // Full, and no line cut by the page's foot.
            QVERIFY(lines * page->LineHeight() >= page->height() - 3 - page->LineHeight());
            QVERIFY(lines * page->LineHeight() <= page->height());
        }
        QCOMPARE(Form->PosEdit->text(), QStringLiteral("0"));
        QCOMPARE(Form->Page2Label->text(), QString::number(Form->Layout.CurLine));
    }

    void resizeKeepsTheCaretOnTheRightPage()
    {
        // Three line heights and 2 pixels down is just inside the page's fourth line.
        QVERIFY(userinput::Click(Form->RichEdit2, QPoint(5, Form->RichEdit2->LineHeight() * 3 + 2)));
        QCOMPARE(Form->Layout.ActivePage, 2);
        const int caret = Form->RichEdit2->SelStart();
        // A caret at 0 would make the last comparison worthless, since a caret lost in the new
        // layout could stand there too.
        QVERIFY(caret > 0);
        Form->resize(1000, 650);
        Form->FormResize();
        QCOMPARE(Form->Layout.ActivePage, 2);
        QCOMPARE(Form->RichEdit2->SelStart(), caret);
    }

    void marginPressDragsOrPlacesCaret_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<bool>("placesCaret");
        QTest::newRow("x 16 drags") << 16 << false;
        QTest::newRow("x 17 places the caret") << 17 << true;
    }
    // The right page is made active first, so ActivePage tells the two outcomes apart: a press
    // that places the caret changes it to 1, a press that drags leaves it at 2. The press goes to
    // Panel2, while the caret is looked for in RichEdit1.
    void marginPressDragsOrPlacesCaret()
    {
        QFETCH(int, x);
        QFETCH(bool, placesCaret);
        QVERIFY(userinput::Click(Form->RichEdit2, QPoint(5, 5))); // the right page is active
        const int y = Form->RichEdit1->LineHeight() * 4 + 3;
        QTest::mousePress(Form->Panel2, Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseRelease(Form->Panel2, Qt::LeftButton, {}, QPoint(x, y));
        QCOMPARE(Form->Layout.ActivePage, placesCaret ? 1 : 2);
        // Four line heights and 3 pixels down is the fifth line, index 4, and the caret goes to
        // that line's start.
        if (placesCaret)
            QCOMPARE(Form->RichEdit1->SelStart(), Form->RichEdit1->LineIndex(4));
    }

    // The caret shows on the page's picture where the keys put it, a line
    // of the text's colour a line high, while the pages hold the focus.
    void caretIsDrawnWhereItIs()
    {
        QCOMPARE(QApplication::focusWidget(), Form->TempElem);
        QCOMPARE(Form->Layout.ActivePage, 1);
        view::PageControl *page = Form->RichEdit1;
        const QColor ink = page->palette().color(QPalette::Text);
        // How much of line `line`'s height at x is in the text's colour.
        auto inkAt = [&](int x, int line) {
            const QImage shot = Form->ReImage1->grab().toImage();
            int n = 0;
            for (int y = page->LineHeight() * line; y < page->LineHeight() * (line + 1); ++y)
                n += QColor(shot.pixel(x, y)) == ink ? 1 : 0;
            return n;
        };
        auto caretX = [&] {
            const int line = page->LineFromOffset(page->SelStart());
            return page->TextWidth(page->LineText(line).left(page->SelStart() - page->LineIndex(line)));
        };
        QVERIFY(userinput::Key(Qt::Key_Down));
        QVERIFY(userinput::Key(Qt::Key_End));
        const int line = page->LineFromOffset(page->SelStart());
        QCOMPARE(line, 1);
        const int x = caretX();
        QVERIFY(x > 0);
        QTRY_COMPARE(inkAt(x, line), page->LineHeight());
        // Home: the line's end is clear again, the caret at its start.
        QVERIFY(userinput::Key(Qt::Key_Home));
        QTRY_VERIFY(inkAt(x, line) < page->LineHeight());
        QTRY_COMPARE(inkAt(0, line), page->LineHeight());
        QVERIFY(userinput::Key(Qt::Key_End));
        QTRY_COMPARE(inkAt(x, line), page->LineHeight());
        // The focus on the tool bar: no caret on the pages.
        QVERIFY(userinput::Key(Qt::Key_Tab));
        QVERIFY(QApplication::focusWidget() != Form->TempElem);
        QTRY_VERIFY(inkAt(x, line) < page->LineHeight());
    }

    void navigation()
    {
        // Keys go to the focus holder, the wheel to the page under the mouse.
        QVERIFY(userinput::Key(Qt::Key_PageDown));
        const int second = Form->Layout.SpreadLine;
        QVERIFY(second > 0);
        QVERIFY(userinput::Key(Qt::Key_PageUp));
        QCOMPARE(Form->Layout.SpreadLine, 0);
        QVERIFY(userinput::Key(Qt::Key_PageUp)); // on the first spread: lays out from 0 again
        QCOMPARE(Form->Layout.SpreadLine, 0);
        // Last page: the spread that shows line 1000, measured, not estimated.
        QVERIFY(userinput::Key(Qt::Key_End, Qt::ControlModifier));
        QVERIFY(Form->RichEdit2->Text().trimmed().endsWith(QStringLiteral("Line 1000 of the book, a sentence long "
                                                                          "enough to read.")));
        const int last = Form->Layout.SpreadLine;
        QVERIFY(userinput::Key(Qt::Key_PageUp));
        QCOMPARE(Form->Layout.CurLine, last); // the spread before ends where the last begins
        QVERIFY(userinput::Key(Qt::Key_Home, Qt::ControlModifier));
        QCOMPARE(Form->Layout.SpreadLine, 0);
        QVERIFY(userinput::Click(Form->PosEdit, QPoint(5, 5)));
        // Selects the old number, so that the typed one replaces it instead of being added to it.
        QTest::keyClick(Form->PosEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(Form->PosEdit, QStringLiteral("250"));
        QVERIFY(userinput::Click(Form->ToolButton3, QPoint(10, 10))); // "Jump to position"
        QCOMPARE(Form->Layout.SpreadLine, 250);
        QCOMPARE(Form->Page1Label->text(), QStringLiteral("250"));
        QCOMPARE(Form->ProgressBar->value(), 25);
        QVERIFY(userinput::Wheel(Form->RichEdit1, QPoint(50, 50), -1));
        QVERIFY(Form->Layout.SpreadLine > 250);
    }

    void progressBarPressAtTheEnd()
    {
        Form->move(0, 0); // within the offscreen screen of 800 x 600
        Form->resize(780, 560);
        QTRY_COMPARE(Form->width(), 780);
        const int w = Form->ProgressBar->width();
        // Three pixels before the bar's right edge already counts as its end. The lines are
        // counted from 0 to 999, so position 1000 lies behind the last one and both pages stay
        // empty.
        QVERIFY(userinput::Click(Form->ProgressBar, QPoint(w - 3, 5)));
        QCOMPARE(Form->PosEdit->text(), QStringLiteral("1000"));
        QCOMPARE(Form->Page2Label->text(), QStringLiteral("999"));
        QVERIFY(Form->RichEdit1->Text().isEmpty());
        QVERIFY(Form->RichEdit2->Text().isEmpty());
        QVERIFY(userinput::Click(Form->ProgressBar, QPoint(1, 5), Qt::RightButton)); // only the left button acts
        // The right press may open a menu. It is closed so that it does not stay open over the
        // window.
        if (QWidget *menu = QApplication::activePopupWidget())
            menu->close();
        QCOMPARE(Form->PosEdit->text(), QStringLiteral("1000"));
    }

    void progressHintUsesAPoint()
    {
        Form->LoadBook(WriteLines(Fx.Dir, 2000), true);
        QCOMPARE(Form->Book.LastLine(), 2000);
        Form->Layout.SpreadLine = 120;
        Form->Layout.CurLine = 180;
        Form->ProgressBar->resize(129, 10);
        QVERIFY(userinput::Move(Form->ProgressBar, QPoint(63, 5)));
        QCOMPARE(Form->ProgressBar->toolTip(), QStringLiteral("120 (9%) --> Jump to position --> 1000 (50%)"));
    }

    void lineOptionsRelayFromTheSameLine()
    {
        QVERIFY(TypePosition(Form, 40));
        QCOMPARE(Form->Layout.SpreadLine, 40);
        QVERIFY(Form->CB_LineBr->isChecked());
        QVERIFY(Form->CB_NoIndent->isChecked());
        // "Lines formating": indented lines join too.
        ChooseFromMenu(Form, Form->SetupPopup_09, Form->CB_NoIndent);
        QVERIFY(!Form->CB_NoIndent->isChecked());
        const QString joined = Form->RichEdit1->Text();
        QVERIFY(!joined.contains(QStringLiteral("\r\n")));
        ChooseFromMenu(Form, Form->SetupPopup_09, Form->CB_LineBr);
        QVERIFY(!Form->CB_LineBr->isChecked());
        // Both options only refine how lines are joined, so they are disabled once joining is off.
        QVERIFY(!Form->CB_NoIndent->isEnabled());
        QVERIFY(!Form->CB_NoPunct->isEnabled());
        QCOMPARE(Form->Layout.SpreadLine, 40);
        QVERIFY(Form->RichEdit1->Text() != joined);
        QVERIFY(Form->RichEdit1->Text().startsWith(QStringLiteral("  Line 41 ")));
    }
};

READER_TEST_MAIN(TestPagesWindow)
#include "tst_pageswindow.moc"

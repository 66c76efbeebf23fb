// The window's layout of the two pages and moving through the book.
#include "FormFixture.h"

#include "view/PageControl.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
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
    void cleanup() { Fx.Form.reset(); }

    void pagesAreEqualWithTheOddPixelLeft()
    {
        // A page area of 631 pixels: 46 for the spine, 293 and 292 for the pages.
        Form->resize(631 + 70 + 2 * Form->BookPanel->frameWidth(), 600);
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
        Form->resize(500, 300);
        Form->FormResize();
        QCOMPARE(Form->size(), QSize(550, 400));
    }

    void bothPagesFilledToTheirFoot()
    {
        for (view::PageControl *page : {Form->RichEdit1, Form->RichEdit2}) {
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
        Form->RichEdit2->LeftButtonDown(QPoint(5, Form->RichEdit2->LineHeight() * 3 + 2));
        QCOMPARE(Form->Layout.ActivePage, 2);
        const int caret = Form->RichEdit2->SelStart();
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
    void marginPressDragsOrPlacesCaret()
    {
        QFETCH(int, x);
        QFETCH(bool, placesCaret);
        Form->RichEdit2->LeftButtonDown(QPoint(5, 5)); // the right page is active
        const int y = Form->RichEdit1->LineHeight() * 4 + 3;
        QTest::mousePress(Form->Panel2, Qt::LeftButton, {}, QPoint(x, y));
        QTest::mouseRelease(Form->Panel2, Qt::LeftButton, {}, QPoint(x, y));
        QCOMPARE(Form->Layout.ActivePage, placesCaret ? 1 : 2);
        if (placesCaret)
            QCOMPARE(Form->RichEdit1->SelStart(), Form->RichEdit1->LineIndex(4));
    }

    void navigation()
    {
        Form->NextPage_Click();
        const int second = Form->Layout.SpreadLine;
        QVERIFY(second > 0);
        Form->PrevPage_Click();
        QCOMPARE(Form->Layout.SpreadLine, 0);
        Form->PrevPage_Click(); // on the first spread: lays out from 0 again
        QCOMPARE(Form->Layout.SpreadLine, 0);
        // Last page: the spread that shows line 1000, measured, not estimated.
        Form->LastPage_Click();
        QVERIFY(Form->RichEdit2->Text().trimmed().endsWith(QStringLiteral("Line 1000 of the book, a sentence long "
                                                                          "enough to read.")));
        const int last = Form->Layout.SpreadLine;
        Form->PrevPage_Click();
        QCOMPARE(Form->Layout.CurLine, last); // the spread before ends where the last begins
        Form->FirstPage_Click();
        QCOMPARE(Form->Layout.SpreadLine, 0);
        Form->PosEdit->setText(QStringLiteral("250"));
        Form->GoToPos_Click();
        QCOMPARE(Form->Layout.SpreadLine, 250);
        QCOMPARE(Form->Page1Label->text(), QStringLiteral("250"));
        QCOMPARE(Form->ProgressBar->value(), 25);
        Form->FormMouseWheel(-120);
        QVERIFY(Form->Layout.SpreadLine > 250);
    }

    void progressBarPressAtTheEnd()
    {
        const int w = Form->ProgressBar->width();
        Form->ProgressBarMouseDown(Qt::LeftButton, w - 3);
        QCOMPARE(Form->PosEdit->text(), QStringLiteral("1000"));
        QCOMPARE(Form->Page2Label->text(), QStringLiteral("999"));
        QVERIFY(Form->RichEdit1->Text().isEmpty());
        QVERIFY(Form->RichEdit2->Text().isEmpty());
        Form->ProgressBarMouseDown(Qt::RightButton, 0); // only the left button acts
        QCOMPARE(Form->PosEdit->text(), QStringLiteral("1000"));
    }

    void progressHintUsesAPoint()
    {
        Form->Layout.SpreadLine = 120;
        Form->Layout.CurLine = 180;
        Form->LastLine = 2000;
        Form->ProgressBar->resize(129, 10);
        Form->ProgressBarMouseMove(63);
        QCOMPARE(Form->ProgressBar->toolTip(), QStringLiteral("120 (9%) --> Jump to position --> 1000 (50%)"));
    }

    void lineOptionsRelayFromTheSameLine()
    {
        Form->PosEdit->setText(QStringLiteral("40"));
        Form->GoToPos_Click();
        Form->CB_NoIndent->setChecked(false); // indented lines join too
        Form->CB_LineBrClick();
        const QString joined = Form->RichEdit1->Text();
        QVERIFY(!joined.contains(QStringLiteral("\r\n")));
        Form->CB_LineBr->setChecked(false);
        Form->CB_LineBrClick();
        QVERIFY(!Form->CB_NoIndent->isEnabled());
        QVERIFY(!Form->CB_NoPunct->isEnabled());
        QCOMPARE(Form->Layout.SpreadLine, 40);
        QVERIFY(Form->RichEdit1->Text() != joined);
        QVERIFY(Form->RichEdit1->Text().startsWith(QStringLiteral("  Line 41 ")));
    }
};

QTEST_MAIN(TestPagesWindow)
#include "tst_pageswindow.moc"

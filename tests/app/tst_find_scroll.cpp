// Find in the left page and the auto-scroll mode, through the real window.
#include "../TestMain.h"
#include "FormFixture.h"
#include "WindowInput.h"

#include "app/ImageBox.h"
#include "view/PageControl.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTimer>
#include <QtTest>

namespace {

QString Fixture(const QString &name)
{
    return QStringLiteral(TEST_DATA_DIR "/panels/") + name;
}

// Pixels of the picture inside `band` that have the highlight colour.
int HighlightPixels(const QImage &image, const QRect &band, const QColor &highlight)
{
    int count = 0;
    for (int y = band.top(); y <= band.bottom(); ++y)
        for (int x = band.left(); x <= band.right(); ++x)
            if (image.valid(x, y) && image.pixelColor(x, y).rgb() == highlight.rgb())
                ++count;
    return count;
}

} // namespace

class TestFindScroll : public QObject {
    Q_OBJECT
private:
    FormFixture *Fx = nullptr;
    app::TReaderForm *Form = nullptr;

    QDialog *FindDialog() const { return Form->findChild<QDialog *>(QStringLiteral("FindDialog")); }

    // Types the text into the find dialog and presses its Find Next button.
    void FindNext(const QString &text)
    {
        if (!FindDialog() || !FindDialog()->isVisible())
            KeyOnBook(Form, Qt::Key_F, Qt::ControlModifier); // "Find in text"
        QDialog *dialog = FindDialog();
        QVERIFY(dialog && dialog->isVisible());
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("FindText"));
        QVERIFY(edit);
        userinput::TypeInto(edit, text);
        QCOMPARE(edit->text(), text);
        auto *next = dialog->findChild<QPushButton *>();
        QVERIFY(next);
        userinput::ClickButton(next);
    }

    // Starts the window again with speech (so that the volume bar can be
    // reached), the speech panel open and the book laid out.
    void StartWithSpeech()
    {
        Fx->Form.reset();
        Form = Fx->Show(QStringList{});
        QVERIFY(Form);
        QVERIFY(Form->Reading->SpeechAvailable);
        if (Form->SpPanel->width() < 50)
            QVERIFY(userinput::ClickOn(Form->SpeedButton11));
        QVERIFY(Form->TrackBar1->isVisible());
        Form->LoadBook(Fixture(QStringLiteral("find.txt")), true);
        Form->FormResize();
    }

    // The volume thumb dragged to `x` of its bar, as the user drags it.
    void DragVolumeTo(int x) { QVERIFY(userinput::DragSlider(Form->TrackBar1, x)); }

    // Auto-scroll turned on or off with its key.
    void ToggleScrollMode() { KeyOnBook(Form, Qt::Key_S, Qt::ControlModifier); }

    void Tick() { QMetaObject::invokeMethod(Form->ScrollTimer, "timeout"); }

private slots:
    void init()
    {
        Fx = new FormFixture;
        Form = Fx->Show();
        QVERIFY(Form);
        Form->LoadBook(Fixture(QStringLiteral("find.txt")), true);
        // The window's own layout pass, so that the page area keeps its size
        // through the toggles below.
        Form->FormResize();
        QVERIFY(Form->RichEdit2->TextLength() > 0);
    }
    void cleanup()
    {
        delete Fx;
        Fx = nullptr;
    }

    // ---- find ----

    void wordOnlyOnTheRightPageIsFoundThere()
    {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("kiwi\\d{3}")).match(Form->RichEdit2->Text());
        QVERIFY(m.hasMatch());
        const QString word = m.captured();
        QVERIFY(!Form->RichEdit1->Text().contains(word));
        FindNext(word);
        QVERIFY(FindDialog()->isVisible());
        QCOMPARE(Form->RichEdit2->SelStart(), int(m.capturedStart()));
        QCOMPARE(Form->RichEdit2->SelLength(), int(word.size()));
        QCOMPARE(Form->Layout.ActivePage, 2); // reading starts at the match
        QCOMPARE(Form->Layout.SpreadLine, 0); // the spread does not move
    }

    void findIsCaseSensitive()
    {
        FindNext(QStringLiteral("apple"));
        QVERIFY(FindDialog()->isVisible());
        QCOMPARE(Form->RichEdit1->SelStart(), 0);
        QCOMPARE(Form->RichEdit1->SelLength(), 5);
        // The only capital one lies on line 299: its spread is shown.
        QVERIFY(!Form->RichEdit1->Text().contains(QStringLiteral("Apple")));
        FindNext(QStringLiteral("Apple"));
        QVERIFY(FindDialog()->isVisible());
        QCOMPARE(Form->Layout.SpreadLine, 298);
        QCOMPARE(Form->RichEdit1->Text().mid(Form->RichEdit1->SelStart(), Form->RichEdit1->SelLength()),
                 QStringLiteral("Apple"));
        FindNext(QStringLiteral("Apple")); // no further one: said so, the dialog closes
        QVERIFY(!FindDialog()->isVisible());
        QCOMPARE(Fx->Messages.value(0), QStringLiteral("Cannot find \"Apple\"."));
    }

    void findNextMovesFromMatchToMatch()
    {
        const QString text = Form->RichEdit1->Text();
        QList<int> expected;
        for (qsizetype at = text.indexOf(QStringLiteral("apple")); at >= 0;
             at = text.indexOf(QStringLiteral("apple"), at + 1))
            expected << int(at);
        QCOMPARE(expected.size(), 3); // the first match opens the page
        QCOMPARE(expected.first(), 0);
        // The reading page stays the right one; find only sets the left caret.
        QVERIFY(userinput::Click(Form->RichEdit2, QPoint(5, 5)));
        QCOMPARE(Form->Layout.ActivePage, 2);
        for (int at : expected) {
            FindNext(QStringLiteral("apple"));
            QVERIFY(FindDialog()->isVisible());
            QCOMPARE(Form->RichEdit1->SelStart(), at);
            QCOMPARE(Form->RichEdit1->SelLength(), 5);
        }
        QCOMPARE(Form->Layout.ActivePage, 2);
        // Past the left page's last match the search goes on: the right page
        // or a later spread.
        FindNext(QStringLiteral("apple"));
        auto selected = [](const view::PageControl *p) { return p->Text().mid(p->SelStart(), p->SelLength()); };
        if (FindDialog()->isVisible())
            QVERIFY(selected(Form->RichEdit2) == QStringLiteral("apple")
                    || (Form->Layout.SpreadLine > 0 && selected(Form->RichEdit1) == QStringLiteral("apple")));
        else // no further one in the book: said so
            QCOMPARE(Fx->Messages.value(0), QStringLiteral("Cannot find \"apple\"."));
    }

    void matchIsMarkedOnThePagePicture()
    {
        FindNext(QStringLiteral("tart"));
        const int at = int(Form->RichEdit1->Text().indexOf(QStringLiteral("tart")));
        QCOMPARE(Form->RichEdit1->SelStart(), at);
        const QFontMetrics metrics(Form->RichEdit1->font());
        const int h = Form->RichEdit1->LineHeight();
        const QString line = Form->RichEdit1->LineText(0);
        const QRect band(metrics.horizontalAdvance(line.left(at)), 0,
                         metrics.horizontalAdvance(QStringLiteral("tart")), h);
        const QColor highlight = Form->RichEdit1->palette().color(QPalette::Highlight);
        const QImage picture = Form->ReImage1->Picture().toImage();
        QVERIFY(HighlightPixels(picture, band, highlight) > band.width() * band.height() / 3);
        QCOMPARE(HighlightPixels(picture, band.translated(0, h), highlight), 0);

        // A click on the page moves the caret, and the mark goes.
        QTest::mouseClick(Form->ReImage1, Qt::LeftButton, {}, QPoint(5, h * 3 + 2));
        QCOMPARE(Form->RichEdit1->SelLength(), 0);
        QCOMPARE(HighlightPixels(Form->ReImage1->Picture().toImage(), band, highlight), 0);
    }

    // ---- auto-scroll ----

    void autoScrollCreepsAndRefills()
    {
        const QRect page1 = Form->RichEdit1->geometry();
        const QRect page2 = Form->RichEdit2->geometry();
        QVERIFY(!Form->PointerTimer->isActive()); // nothing spoken: no beat
        // The volume as the reader left it last time sets the scroll speed.
        Fx->Form.reset();
        Fx->WriteFile(QStringLiteral(".ini"), "[Settings]\r\nTTS_Vol=35535\r\n");
        Form = Fx->Show();
        QVERIFY(Form);
        Form->LoadBook(Fixture(QStringLiteral("find.txt")), true);
        Form->FormResize();
        QCOMPARE(Form->RichEdit1->geometry(), page1);
        QCOMPARE(Form->RichEdit2->geometry(), page2);
        QCOMPARE(Form->TrackBar1->value(), 35535);

        ToggleScrollMode();
        const int h = Form->Panel6->height();
        QVERIFY(Form->RichEdit2->isHidden());
        QVERIFY(Form->Panel7->isHidden());
        QVERIFY(Form->RePanel1->isHidden());
        QVERIFY(Form->RePanel2->isHidden());
        QVERIFY(Form->Panel9->isHidden());
        QVERIFY(Form->Panel12->isHidden());
        QCOMPARE(Form->RichEdit1->width(), Form->Panel6->width());
        QCOMPARE(Form->RichEdit1->height(), 2 * h);
        QCOMPARE(Form->RichEdit1->y(), h / 3);
        QVERIFY(Form->ScrollTimer->isActive());
        QCOMPARE(Form->ScrollTimer->interval(), 50); // (65535 - 35535) / 600
        QVERIFY(!Form->PointerTimer->isActive());
        // The tall page holds about two pages of lines, the right one none.
        const int shown = Form->RichEdit1->LineCount() * Form->RichEdit1->LineHeight();
        QVERIFY(shown > h && shown <= 2 * h);
        QCOMPARE(Form->RichEdit2->TextLength(), 0);

        Tick();
        QCOMPARE(Form->RichEdit1->y(), h / 3 - 1);
        Tick();
        QCOMPARE(Form->RichEdit1->y(), h / 3 - 2);
        QCOMPARE(Form->RePanel1->geometry(), Form->RichEdit1->geometry());

        // Once the page's foot passes a third of the area the next part comes.
        const int nextLine = Form->Layout.CurLine;
        const QString firstText = Form->RichEdit1->Text();
        int ticks = 2;
        while (Form->Layout.SpreadLine == 0 && ticks < 10000) {
            Tick();
            ++ticks;
        }
        QCOMPARE(Form->Layout.SpreadLine, nextLine);
        QCOMPARE(Form->RichEdit1->y(), h / 3 - 1);
        QVERIFY(Form->RichEdit1->Text() != firstText);
        QCOMPARE(ticks, 2 * h + 2); // the foot (top + 2h) passes h / 3 after 2h + 1 pixels

        ToggleScrollMode();
        QCOMPARE(Form->RichEdit1->geometry(), page1);
        QCOMPARE(Form->RichEdit2->geometry(), page2);
        for (QWidget *w : {static_cast<QWidget *>(Form->RePanel1), static_cast<QWidget *>(Form->RePanel2),
                           static_cast<QWidget *>(Form->RichEdit2), static_cast<QWidget *>(Form->Panel7),
                           static_cast<QWidget *>(Form->Panel9), static_cast<QWidget *>(Form->Panel12)})
            QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
        QCOMPARE(Form->RePanel1->geometry(), page1);
        QCOMPARE(Form->RePanel2->geometry(), page2);
        QVERIFY(!Form->ScrollTimer->isActive());
        QVERIFY(!Form->PointerTimer->isActive()); // it waits for speech
        QVERIFY(Form->RichEdit2->TextLength() > 0); // two pages again
    }

    void fullVolumeLeavesThePageStill()
    {
        StartWithSpeech();
        QSlider *volume = Form->TrackBar1;
        DragVolumeTo(volume->width() + 20); // full volume: the right end
        QCOMPARE(volume->value(), volume->maximum());
        ToggleScrollMode();
        QVERIFY(Form->RichEdit2->isHidden());
        QCOMPARE(Form->ScrollTimer->interval(), 0);
        QVERIFY(!Form->ScrollTimer->isActive());
        const int top = Form->RichEdit1->y();
        QVERIFY(userinput::PostedEventsDone());
        QCOMPARE(Form->RichEdit1->y(), top);
        // Turning the volume down sets the page moving; up again stops it.
        DragVolumeTo(userinput::SliderThumb(volume).x() - 3);
        QVERIFY(volume->value() < volume->maximum());
        const int interval = qRound((volume->maximum() - volume->value()) / 600.0);
        QVERIFY(interval > 0);
        QCOMPARE(Form->ScrollTimer->interval(), interval);
        QVERIFY(Form->ScrollTimer->isActive());
        QTRY_VERIFY(Form->RichEdit1->y() < top);
        DragVolumeTo(volume->width() + 20);
        QCOMPARE(volume->value(), volume->maximum());
        QVERIFY(!Form->ScrollTimer->isActive());
        ToggleScrollMode();
        QVERIFY(Form->RichEdit2->isVisible());
        QVERIFY(!Form->ScrollTimer->isActive());
    }
};

READER_TEST_MAIN(TestFindScroll)
#include "tst_find_scroll.moc"

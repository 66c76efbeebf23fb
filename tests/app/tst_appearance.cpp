// The look of the book and the window modes, through the real window.
#include "../TestMain.h"
#include "DialogAnswers.h"
#include "FormFixture.h"
#include "WindowInput.h"

#include "app/ImageBox.h"
#include "view/PageControl.h"

#include <QAbstractItemView>
#include <QAction>
#include <QColorDialog>
#include <QFontDialog>
#include <QMenu>
#include <QFrame>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

namespace {
// A double-click on the strip above the pages, which folds the tool strip.
void DoubleClickTopStrip(app::TReaderForm *form)
{
    // The point is worked out from the strip's current width at each call, so a second
    // double-click still lands on it after the window has changed.
    QVERIFY(userinput::DoubleClick(form->Panel4, QPoint(form->Panel4->width() / 4, 12)));
}

// Answers the colour dialog: `html` typed into its colour field and OK, or
// Cancel when `html` is empty.
void AnswerColorDialog(const QString &html, bool *cancelled = nullptr)
{
    // This only sets up the answer and returns, so a test calls it before the step that opens the
    // dialog. The lambda holds `html` by value but `cancelled` as a bare pointer: the flag it
    // points to must live until the answer has run.
    WhenShown<QColorDialog>(QString(), [=](QColorDialog *d) {
        auto *buttons = d->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        if (html.isEmpty()) {
            ClickClosing(d, buttons->button(QDialogButtonBox::Cancel));
            // Set from what the dialog did, not from the click: it stays false when the dialog is
            // still open after ClickClosing gave up.
            if (cancelled)
                *cancelled = !d->isVisible();
            return;
        }
        // The colour field is known by its content, a visible line edit whose text begins with
        // '#'; the dialog's number fields do not match.
        QLineEdit *field = nullptr;
        for (QLineEdit *e : d->findChildren<QLineEdit *>())
            if (e->isVisible() && e->text().startsWith(QLatin1Char('#')))
                field = e;
        QVERIFY(field);
        TypeInto(field, html);
        ClickClosing(d, buttons->button(QDialogButtonBox::Ok));
    });
}

// Clicks the row of a font dialog list that reads `text`.
void ClickListRow(QAbstractItemView *list, const QString &text)
{
    // One exact hit is asked for, searched from row 0 down: a size "12" must not be met by a row
    // that reads "120".
    const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                                       Qt::MatchExactly);
    QVERIFY2(!found.isEmpty(), qPrintable(text));
    // Scrolled first, because visualRect() gives the row's place in the viewport as it stands now;
    // a row out of view would put the click outside the list.
    list->scrollTo(found.first());
    QVERIFY(userinput::ClickOn(list->viewport(), list->visualRect(found.first()).center()));
    // Catches a click that landed on a neighbouring row or selected nothing.
    QCOMPARE(list->currentIndex().data().toString(), text);
}

// Answers the font dialog: a family and a size clicked in its lists and
// OK, or Cancel when `family` is empty.
void AnswerFontDialog(const QString &family, int size)
{
    // `size` is read only when a family is given, so a cancelling caller may pass anything for it.
    WhenShown<QFontDialog>(QString(), [=](QFontDialog *d) {
        auto *buttons = d->findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        if (family.isEmpty()) {
            ClickClosing(d, buttons->button(QDialogButtonBox::Cancel));
            return;
        }
        // The lists are told apart by what they hold: the one with a row reading `family`, and
        // another with a row reading `size`. Hidden views are passed over, since ClickOn refuses
        // them.
        QAbstractItemView *families = nullptr, *sizes = nullptr;
        for (QAbstractItemView *v : d->findChildren<QAbstractItemView *>()) {
            if (!v->isVisible() || !v->model())
                continue;
            if (!v->model()->match(v->model()->index(0, 0), Qt::DisplayRole, family, 1, Qt::MatchExactly).isEmpty())
                families = v;
            else if (!v->model()->match(v->model()->index(0, 0), Qt::DisplayRole, QString::number(size), 1,
                                        Qt::MatchExactly).isEmpty())
                sizes = v;
        }
        QVERIFY(families && sizes);
        // The family goes first: choosing one makes the font dialog fill its style and size lists
        // anew, which could undo a size picked before.
        ClickListRow(families, family);
        ClickListRow(sizes, QString::number(size));
        ClickClosing(d, buttons->button(QDialogButtonBox::Ok));
    });
}
} // namespace

// Each test function, and each data row, gets a window of its own: init() starts it and cleanup()
// drops it through Fx. Form only borrows that window, so it may be used between the two and not
// from a _data function, which Qt Test runs before init().
class TestAppearance : public QObject {
    Q_OBJECT
private:
    FormFixture Fx;
    app::TReaderForm *Form = nullptr;

private slots:
    void init()
    {
        // Written before Start, so that the settings are there when the window is set up.
        Fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nWin_Width=700\r\nWin_Height=500\r\nWin_Left=40\r\n"
                                             "Win_Top=60\r\n");
        Form = Fx.Start({QStringLiteral("/notts")});
        Form->show();
        // The clicks look for the widget on the screen with widgetAt(), which finds nothing until
        // the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(Form));
    }
    void cleanup()
    {
        EndDialogAnswers();
        Fx.Form.reset();
    }

    void foldingTheToolStripKeepsTheBookInPlace()
    {
        const QRect before = Form->geometry();
        // Taken in screen coordinates: a position inside the window would not show a book that
        // moved along with the window.
        const QPoint bookOnScreen = Form->BookPanel->mapToGlobal(QPoint(0, 0));
        const int bookHeight = Form->BookPanel->height();
        DoubleClickTopStrip(Form);
        QCOMPARE(Form->ToolBarPanel->height(), 0);
        QCOMPARE(Form->BookPanel->mapToGlobal(QPoint(0, 0)), bookOnScreen);
        QCOMPARE(Form->BookPanel->height(), bookHeight);
        DoubleClickTopStrip(Form);
        QCOMPARE(Form->ToolBarPanel->height(), 25);
        // Folding and unfolding must cancel out exactly, in position as well as size, or the
        // window would creep with every pair of double-clicks.
        QCOMPARE(Form->geometry(), before);
    }

    // The keyboard's way to fold the tool strip: its key on the pages, and
    // its item in the View menu, checked while the strip shows.
    void theToolStripFoldsByItsKey()
    {
        const QRect before = Form->geometry();
        const QPoint bookOnScreen = Form->BookPanel->mapToGlobal(QPoint(0, 0));
        // Key() sends to whatever holds the focus, so the focus is checked, not set: the key has
        // to work in a window just opened. KeyOnBook would set it and hide a wrong start.
        QCOMPARE(QApplication::focusWidget(), Form->TempElem); // the pages' keys
        QVERIFY(userinput::Key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QCOMPARE(Form->ToolBarPanel->height(), 0);
        QCOMPARE(Form->BookPanel->mapToGlobal(QPoint(0, 0)), bookOnScreen);
        QVERIFY(!Form->CB_ToolStrip->isChecked());
        QVERIFY(userinput::Key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QCOMPARE(Form->ToolBarPanel->height(), 25);
        QCOMPARE(Form->geometry(), before);
        QVERIFY(Form->CB_ToolStrip->isChecked());
        // The double-click keeps the item's check in step.
        DoubleClickTopStrip(Form);
        QCOMPARE(Form->ToolBarPanel->height(), 0);
        QVERIFY(!Form->CB_ToolStrip->isChecked());
        // The key starts from the state the double-click left, 0, and must bring the strip back to
        // 25.
        QVERIFY(userinput::Key(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier));
        QCOMPARE(Form->ToolBarPanel->height(), 25);
    }

    void maximisedWindowKeepsItsToolStrip()
    {
        Form->showMaximized();
        QTRY_VERIFY(Form->isMaximized());
        DoubleClickTopStrip(Form);
        QCOMPARE(Form->ToolBarPanel->height(), 25);
    }

    void fullScreenFromMaximisedEndsNormal()
    {
        Form->showMaximized();
        QTRY_VERIFY(Form->isMaximized());
        KeyOnBook(Form, Qt::Key_Return, Qt::AltModifier);
        QVERIFY(Form->IsFullScreen());
        QVERIFY(Form->ToolButton22->isVisible());
        // Run by hand instead of waiting for a timer; SetupPopup_13 is looked at only after it,
        // both here and on the way back.
        Form->PointerTimerExec();
        QVERIFY(Form->SetupPopup_13->isVisible());
        QVERIFY(userinput::ClickOn(Form->ToolButton22)); // the restore button
        // The window's own IsFullScreen() and Qt's two states are checked apart: leaving full
        // screen must not fall back to the maximised state it came from.
        QVERIFY(!Form->IsFullScreen());
        QVERIFY(!Form->isMaximized());
        QVERIFY(!Form->isFullScreen());
        Form->PointerTimerExec();
        QVERIFY(!Form->ToolButton22->isVisible());
        QVERIFY(!Form->SetupPopup_13->isVisible());
    }

    void fontDialogKeepsTheTextColour()
    {
        Form->FontColorValue = 0x0000FF; // red, as 0x00BBGGRR
        Form->ApplyPageFont();
        // Set up before the key, as the checks after KeyOnBook do not wait: the dialog has to be
        // answered by the time it returns.
        AnswerFontDialog(QStringLiteral("DejaVu Serif"), 12);
        KeyOnBook(Form, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(Form->RichEdit1->font().family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(Form->RichEdit2->font().pointSize(), 12);
        QCOMPARE(Form->RichEdit1->palette().color(QPalette::Text), QColor(255, 0, 0));
        AnswerFontDialog(QString(), 0); // cancelled: nothing changes
        KeyOnBook(Form, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(Form->RichEdit1->font().pointSize(), 12);
    }

    void coverOffShowsThinLinesInTheTextColour()
    {
        Form->FontColorValue = 0x00FF00; // green
        Form->ApplyPageFont();
        KeyOnBook(Form, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(!Form->CB_BookStyle->isChecked());
        // isHidden() tells whether the widget itself was hidden, whatever its parents do.
        QVERIFY(Form->Image1->isHidden());
        for (QFrame *line : {Form->Panel15, Form->Panel18, Form->Panel19}) {
            QVERIFY(!line->isHidden());
            QCOMPARE(line->palette().color(QPalette::Window), QColor(0, 255, 0));
        }
        KeyOnBook(Form, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(Form->CB_BookStyle->isChecked());
        QVERIFY(Form->Panel18->isHidden());
        QVERIFY(!Form->Image1->isHidden());
    }

    void speechPanelToggle_data()
    {
        QTest::addColumn<bool>("speech");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("after");
        // 49 and 50 lie on either side of the limit: a panel narrower than 50 opens, one of 50 or
        // more folds to 8.
        QTest::newRow("49 opens") << true << 49 << app::TReaderForm::SpPanelOpenWidth;
        QTest::newRow("50 folds") << true << 50 << 8;
        QTest::newRow("8 opens") << true << 8 << app::TReaderForm::SpPanelOpenWidth;
        QTest::newRow("without speech it stays folded") << false << 8 << 8;
    }
    void speechPanelToggle()
    {
        QFETCH(bool, speech);
        QFETCH(int, width);
        QFETCH(int, after);
        FormFixture fx; // the button works only where speech does
        // The window from init() was started with /notts and serves the row without speech; the
        // other rows need a second one, started without that switch.
        app::TReaderForm *form = speech ? fx.Show(QStringList {}) : Form;
        QVERIFY(form);
        form->SpPanel->resize(width, 22);
        QVERIFY(userinput::ClickOn(form->SpeedButton11));
        QCOMPARE(form->SpPanel->width(), after);
        QCOMPARE(form->SpeedButton11->isChecked(), after != 8);
    }

    void colourDialogsSetTheirColours()
    {
        AnswerColorDialog(QStringLiteral("#102030"));
        ChooseFromMenu(Form, Form->SetupPopup_08, Form->SetupPopup_05); // Background color
        // The bytes turn round: #102030 has red 10, green 20 and blue 30, which as 0x00BBGGRR
        // reads 0x302010. Retried, as the menu click may return before the dialog is answered.
        QTRY_COMPARE(Form->BackgroundColorValue, 0x302010);
        QCOMPARE(Form->BookPanel->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
        bool cancelled = false;
        AnswerColorDialog(QString(), &cancelled); // cancelled: the text keeps its system colour
        ChooseFromMenu(Form, Form->SetupPopup_08, Form->SetupPopup_04); // Text color
        // An unchanged colour proves nothing before the dialog has come and gone, so both are
        // waited for before the value is compared.
        QTRY_VERIFY(cancelled);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        // The top bit is set, so the value is negative as an int (-2147483640); the cast gives
        // both sides the same type.
        QCOMPARE(Form->FontColorValue, int(0x80000008u));
    }

    void aboutShowsTheVersion()
    {
        QVERIFY(userinput::ClickOn(Form->ToolButton5));
        QTRY_VERIFY(!Fx.Messages.isEmpty());
        QVERIFY(Fx.Messages.value(0).startsWith(QStringLiteral("Tessavon Reader v1.0 (")));
        // The message is checked only up to its bracket; the shape of the version and the day,
        // month and year numbers after it is checked on VersionText().
        QVERIFY(QRegularExpression(QStringLiteral("^v\\d+\\.\\d+ \\(\\d{1,2}\\.\\d{1,2}\\.\\d{4}\\)$"))
                    .match(app::VersionText())
                    .hasMatch());
    }
};

READER_TEST_MAIN(TestAppearance)
#include "tst_appearance.moc"

// The look of the book and the window modes, through the real window.
#include "FormFixture.h"

#include "app/ImageBox.h"
#include "view/PageControl.h"

#include <QAction>
#include <QFrame>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

class TestAppearance : public QObject {
    Q_OBJECT
private:
    FormFixture Fx;
    app::TReaderForm *Form = nullptr;

private slots:
    void init()
    {
        Fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nWin_Width=700\r\nWin_Height=500\r\nWin_Left=40\r\n"
                                             "Win_Top=60\r\n");
        Form = Fx.Start({QStringLiteral("/notts")});
        Form->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form));
    }
    void cleanup() { Fx.Form.reset(); }

    void foldingTheToolStripKeepsTheBookInPlace()
    {
        const QRect before = Form->geometry();
        const QPoint bookOnScreen = Form->BookPanel->mapToGlobal(QPoint(0, 0));
        const int bookHeight = Form->BookPanel->height();
        Form->ToolBarToggle();
        QCOMPARE(Form->ToolBarPanel->height(), 0);
        QCOMPARE(Form->BookPanel->mapToGlobal(QPoint(0, 0)), bookOnScreen);
        QCOMPARE(Form->BookPanel->height(), bookHeight);
        Form->ToolBarToggle();
        QCOMPARE(Form->ToolBarPanel->height(), 25);
        QCOMPARE(Form->geometry(), before);
    }

    void maximisedWindowKeepsItsToolStrip()
    {
        Form->showMaximized();
        QTRY_VERIFY(Form->isMaximized());
        Form->ToolBarToggle();
        QCOMPARE(Form->ToolBarPanel->height(), 25);
    }

    void fullScreenFromMaximisedEndsNormal()
    {
        Form->showMaximized();
        QTRY_VERIFY(Form->isMaximized());
        Form->GoFullScreen();
        QVERIFY(Form->IsFullScreen());
        QVERIFY(Form->ToolButton22->isVisible());
        Form->PointerTimerExec();
        QVERIFY(Form->SetupPopup_13->isVisible());
        Form->GoFullScreen();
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
        Form->ChooseFont = [](const QFont &initial, bool *ok) {
            QFont f = initial;
            f.setFamily(QStringLiteral("DejaVu Serif"));
            f.setPointSize(12);
            *ok = true;
            return f;
        };
        Form->FontSetDialog();
        QCOMPARE(Form->RichEdit1->font().family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(Form->RichEdit2->font().pointSize(), 12);
        QCOMPARE(Form->RichEdit1->palette().color(QPalette::Text), QColor(255, 0, 0));
        Form->ChooseFont = [](const QFont &initial, bool *ok) {
            *ok = false; // cancelled: nothing changes
            return initial;
        };
        Form->FontSetDialog();
        QCOMPARE(Form->RichEdit1->font().pointSize(), 12);
    }

    void coverOffShowsThinLinesInTheTextColour()
    {
        Form->FontColorValue = 0x00FF00; // green
        Form->ApplyPageFont();
        Form->BookStyleToggle();
        QVERIFY(!Form->CB_BookStyle->isChecked());
        QVERIFY(Form->Image1->isHidden());
        for (QFrame *line : {Form->Panel15, Form->Panel18, Form->Panel19}) {
            QVERIFY(!line->isHidden());
            QCOMPARE(line->palette().color(QPalette::Window), QColor(0, 255, 0));
        }
        Form->BookStyleToggle();
        QVERIFY(Form->CB_BookStyle->isChecked());
        QVERIFY(Form->Panel18->isHidden());
        QVERIFY(!Form->Image1->isHidden());
    }

    void speechPanelToggle_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("after");
        QTest::newRow("49 opens") << 49 << 310;
        QTest::newRow("50 folds") << 50 << 8;
        QTest::newRow("8 opens") << 8 << 310;
    }
    void speechPanelToggle()
    {
        QFETCH(int, width);
        QFETCH(int, after);
        Form->SpPanel->resize(width, 22);
        Form->SpPanelToggle_Click();
        QCOMPARE(Form->SpPanel->width(), after);
        QCOMPARE(Form->SpeedButton11->isChecked(), after != 8);
    }

    void colourDialogsSetTheirColours()
    {
        Form->ChooseColor = [](const QColor &, bool *ok) {
            *ok = true;
            return QColor(0x10, 0x20, 0x30);
        };
        Form->BGColorDialog();
        QCOMPARE(Form->BackgroundColorValue, 0x302010);
        QCOMPARE(Form->BookPanel->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
        Form->UIColor_Click();
        QCOMPARE(Form->WinColorValue, 0x302010);
        Form->ChooseColor = [](const QColor &c, bool *ok) {
            *ok = false;
            return c;
        };
        Form->FontColorDialog();
        QCOMPARE(Form->FontColorValue, int(0x80000008u));
    }

    void aboutShowsTheVersion()
    {
        Form->AboutClick();
        QVERIFY(Fx.Messages.value(0).startsWith(QStringLiteral("Tessavon Reader v1.0 (")));
        QVERIFY(QRegularExpression(QStringLiteral("^v\\d+\\.\\d+ \\(\\d{1,2}\\.\\d{1,2}\\.\\d{4}\\)$"))
                    .match(app::VersionText())
                    .hasMatch());
    }
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"

// The window's shell: title and tray tip, snapping, dropped files and the
// policy for errors that escape a handler.
#include "speech/ProgramEnd.h"
#include "FormFixture.h"
#include "../TestFiles.h"

#include "app/ReaderApplication.h"
#include "core/ReaderError.h"

#include <QAction>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// The tray tip and snapping tests call static functions of the form and need no window; the others
// start one through FormFixture. The error tests hook into two places: the application object,
// which hands errors that escape a handler to the form, and the fixture's AnswerError, which
// stands in for the user's reply. That is why main() creates an app::ReaderApplication itself, and
// why the casts of qApp in the tests hold. The drop test sends the same kind of drop with the
// library panel hidden and then shown, since that panel decides where the files go.
class TestShell : public QObject {
    Q_OBJECT
private slots:
    void trayTip_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("tip");
        const QString title(100, QLatin1Char('t'));
        // A tip may have 63 characters. A longer title is cut to 60 and gets three dots, which
        // makes 63 again; the rows for 63 and 64 stand on the two sides of that limit.
        QTest::newRow("100 characters") << 100 << QString(60, QLatin1Char('t')) + QStringLiteral("...");
        QTest::newRow("63 fit") << 63 << QString(63, QLatin1Char('t'));
        QTest::newRow("64 do not") << 64 << QString(60, QLatin1Char('t')) + QStringLiteral("...");
    }
    void trayTip()
    {
        QFETCH(int, length);
        QFETCH(QString, tip);
        // The title is built from one repeated letter, so the comparison checks the length and the
        // dots.
        QCOMPARE(app::TReaderForm::TrayTipText(QString(length, QLatin1Char('t'))), tip);
    }

    void snapping_data()
    {
        QTest::addColumn<QRect>("proposed");
        QTest::addColumn<QPoint>("expected");
        // Work area 0,0 1000x700; window 400x300.
        QTest::newRow("10 from the left snaps") << QRect(10, 200, 400, 300) << QPoint(0, 200);
        // The distance counts up to and including 10, and 11 is already too far. It is measured
        // from the window's near edge: 590 + 400 = 990 is 10 short of 1000, so x becomes 600, and
        // 389 + 300 = 689 is 11 short of 700, so y stays. A window that sticks out by 10 is pulled
        // back as well.
        QTest::newRow("11 from the left stays") << QRect(11, 200, 400, 300) << QPoint(11, 200);
        QTest::newRow("-10 snaps too") << QRect(-10, 200, 400, 300) << QPoint(0, 200);
        QTest::newRow("10 from the right snaps") << QRect(590, 200, 400, 300) << QPoint(600, 200);
        QTest::newRow("top and bottom") << QRect(300, 5, 400, 300) << QPoint(300, 0);
        QTest::newRow("11 from the bottom stays") << QRect(300, 389, 400, 300) << QPoint(300, 389);
        QTest::newRow("10 from the bottom snaps") << QRect(300, 390, 400, 300) << QPoint(300, 400);
    }
    void snapping()
    {
        QFETCH(QRect, proposed);
        QFETCH(QPoint, expected);
        QCOMPARE(app::TReaderForm::SnapToWorkArea(proposed, QRect(0, 0, 1000, 700)).topLeft(), expected);
    }

    void titleSetsWindowCaption()
    {
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        // The form sets this caption itself at the start; SetAppTitle() then replaces the whole
        // caption and appends nothing of its own.
        QCOMPARE(form->windowTitle(), QStringLiteral("Tessavon Reader"));
        form->SetAppTitle(QStringLiteral("book.txt - Tessavon Reader"));
        QCOMPARE(form->windowTitle(), QStringLiteral("book.txt - Tessavon Reader"));
    }

    void errorPolicy_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("ended");
        QTest::newRow("yes goes on") << "disk on fire" << true << true << false;
        QTest::newRow("no ends the program") << "disk on fire" << false << true << true;
        // The exempted rows answer "no" on purpose. If the question were asked after all, that
        // answer would end the program, and both the asked and the ended check would fail.
        QTest::newRow("first exempted text") << "Access at 77E7A75E" << false << false << false;
        QTest::newRow("second exempted text") << "at 77E7A922 again" << false << false << false;
    }
    void errorPolicy()
    {
        QFETCH(QString, message);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, ended);
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nWin_Width=700\r\n");
        auto *form = fx.Start();
        static_cast<app::ReaderApplication *>(qApp)->SetErrorHandler(form);
        QString question;
        bool terminated = false;
        // Stands in for the question box: it keeps the text that would be shown and gives the
        // row's answer at once, so no dialog has to be driven.
        fx.AnswerError = [&](const QString &text) {
            question = text;
            return answer;
        };
        // Ending the process is replaced by a flag; otherwise the row that answers "no" would take
        // the test program down with it.
        form->TerminateProcess = [&] { terminated = true; };
        // An error escaping a timer handler reaches the policy.
        QTimer::singleShot(0, form, [message] { throw core::ReaderError(message); });
        // Rows that expect no question have nothing to wait for here, so the condition holds at
        // once. For them the next line is what gives the timer its turn before the checks.
        QTRY_VERIFY(asked ? !question.isEmpty() : true);
        QVERIFY(userinput::PostedEventsDone()); // the throwing call has run, and the policy with it
        QCOMPARE(!question.isEmpty(), asked);
        // The text is compared character for character, the \r breaks and the quotes around the
        // message included.
        if (asked)
            QCOMPARE(question, QStringLiteral("There is an error occured !!!\r\rError Message: \"") + message +
                                   QStringLiteral("\"\r\rContinue program execution?"));
        QCOMPARE(terminated, ended);
        // Nothing was saved on the way out.
        QCOMPARE(fx.ReadFile(QStringLiteral(".ini")), QByteArray("[Settings]\r\nWin_Width=700\r\n"));
    }

    // The position box takes digits only, so that typing can never raise a
    // conversion error (whose "No" would end the program): letters typed
    // there are refused, and Enter or the jump button then do nothing.
    void positionBoxTakesDigitsOnly_data()
    {
        QTest::addColumn<bool>("button");
        QTest::newRow("Enter in the box") << false;
        QTest::newRow("jump button") << true;
    }
    void positionBoxTakesDigitsOnly()
    {
        QFETCH(bool, button);
        FormFixture fx;
        const QString book = fx.Dir.filePath(QStringLiteral("book.txt"));
        QVERIFY(testfiles::WriteBytes(book, QByteArray("A line of the book.\r\n").repeated(400)));
        auto *form = fx.Show();
        QVERIFY(form);
        form->LoadBook(book, true);
        static_cast<app::ReaderApplication *>(qApp)->SetErrorHandler(form);
        QStringList questions;
        fx.AnswerError = [&](const QString &text) {
            questions << text;
            return true;
        };
        // Empties the box with Ctrl+A and Delete first, because it may hold the current position
        // and the new digits would be added to that. The text is sent as key presses and not with
        // setText(), since the refusal of letters acts on typing.
        auto jump = [&](const QString &text) {
            form->PosEdit->setFocus();
            QTest::keyClick(form->PosEdit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(form->PosEdit, Qt::Key_Delete);
            QTest::keyClicks(form->PosEdit, text);
            if (button)
                QTest::mouseClick(form->ToolButton3, Qt::LeftButton, {}, QPoint(5, 5));
            else
                QTest::keyClick(form->PosEdit, Qt::Key_Return);
        };
        const int before = form->Layout.SpreadLine;
        jump(QStringLiteral("abc"));
        // The letters were refused, so the box is still empty, and the Enter or the click that
        // followed must neither move the book nor raise a question.
        QCOMPARE(form->PosEdit->text(), QString());
        QCOMPARE(form->Layout.SpreadLine, before);
        jump(QStringLiteral("200"));
        QCOMPARE(form->Layout.SpreadLine, 200);
        QVERIFY(questions.isEmpty());
    }

    void droppedFilesOpenTheFirst()
    {
        FormFixture fx;
        const QString a = fx.Dir.filePath(QStringLiteral("a.txt"));
        const QString b = fx.Dir.filePath(QStringLiteral("b.txt"));
        for (const QString &p : {a, b}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("A line of text.\r\n");
        }
        auto *form = fx.Show();
        QVERIFY(form);
        // Dropped on the pages, each time as the desktop delivers it.
        const auto drop = [form](const QStringList &paths) {
            QMimeData data;
            QList<QUrl> urls;
            for (const QString &p : paths)
                urls << QUrl::fromLocalFile(p);
            data.setUrls(urls);
            return userinput::Drop(form->Panel6, form->Panel6->rect().center(), data);
        };
        QVERIFY(drop({fx.Dir.filePath(QStringLiteral("missing.txt")), a}));
        QVERIFY(form->Book.BookFile().isEmpty()); // only the first name counts, and it is missing
        QVERIFY(drop({a, b}));
        QCOMPARE(form->Book.BookFile(), a);
        // With the library panel shown, every existing file goes to the library.
        QVERIFY(userinput::ClickOn(form->ToolButton20)); // "Library"
        QVERIFY(form->Lib_Panel->isVisible());
        // The missing name stands between two good ones and must not stop the list, unlike on the
        // pages, where a missing first name ends the matter. Two books are counted, and the open
        // book stays the same.
        QVERIFY(drop({a, fx.Dir.filePath(QStringLiteral("gone.txt")), b}));
        QCOMPARE(form->Books.Count(), 2);
        QCOMPARE(form->Book.BookFile(), a);
    }
};

// Written out here because the error tests need an app::ReaderApplication as the application
// object. The inner block destroys first the test and then the application before EndProgram() is
// called; status is declared outside the block so that the result outlives them.
int main(int argc, char **argv)
{
    int status = 0;
    {
        app::ReaderApplication application(argc, argv);
        TestShell test;
        status = QTest::qExec(&test, argc, argv);
    }
    speech::EndProgram(status);
}
#include "tst_shell.moc"

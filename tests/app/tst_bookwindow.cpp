// Opening, decoding and closing books through the real window.
#include "../TestMain.h"
#include "DialogAnswers.h"
#include "FormFixture.h"
#include "WindowInput.h"

#include "platform/IniFile.h"
#include "view/PageControl.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {
// TEST_DATA_DIR has to expand to a plain string literal, because it is joined with "/books/" at
// compile time; only the name is appended at run time.
QString Books(const QString &name)
{
    return QStringLiteral(TEST_DATA_DIR "/books/") + name;
}

// A private copy: the reader refuses files it cannot open for writing.
QString CopyInto(const QTemporaryDir &dir, const QString &source)
{
    // Only the last part of the source path is kept, so "doc/a.doc" and "rtf/a.doc" would share
    // one target in the same folder.
    const QString target = dir.filePath(QFileInfo(source).fileName());
    // QFile::copy refuses to overwrite, so a copy left from an earlier call has to go first.
    QFile::remove(target);
    QFile::copy(source, target);
    // The copy inherits the permissions of its source. Setting them outright makes it writable
    // even when the test data is checked out read-only.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
    return target;
}

// The bytes go to disk unchanged, since the file is not opened in text mode: "\r\n" stays two
// bytes on every platform. The file is flushed and closed when f goes out of scope, before the
// caller can use the returned path.
QString WriteBook(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return f.fileName();
}
} // namespace

class TestBookWindow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after every test function and every data row, also when a check failed, so
    // an answer set up for one row does not reach into the next.
    void cleanup() { EndDialogAnswers(); }

    // The second column holds object names, not captions: the test looks the menu action up by
    // that name, so renaming an action breaks the row.
    void encodingIsChosenFromTheFirstSpread_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("checked");
        QTest::newRow("Windows-1251") << "russian-cp1251.txt" << "CB_cpWin";
        QTest::newRow("866") << "russian-cp866.txt" << "CB_cpOem";
        QTest::newRow("UTF-8") << "russian-utf8.txt" << "CB_cpUtf8";
    }
    void encodingIsChosenFromTheFirstSpread()
    {
        QFETCH(QString, file);
        QFETCH(QString, checked);
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        form->resize(900, 600);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->LoadBook(CopyInto(fx.Dir, Books(file)), true);
        auto *item = form->findChild<QAction *>(checked);
        QVERIFY(item);
        QVERIFY(item->isChecked());
        // All three files carry the same phrase. Comparing it as Unicode proves that the checked
        // encoding is also the one the page was decoded with.
        QVERIFY2(form->RichEdit1->Text().contains(QStringLiteral("Осенний вечер у реки")),
                 qPrintable(form->RichEdit1->Text().left(80)));
    }

    void startUpLoadKnowsUtf8()
    {
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        form->LoadBook(CopyInto(fx.Dir, Books(QStringLiteral("russian-utf8.txt"))), false);
        QVERIFY(form->CB_cpUtf8->isChecked());
        // The second load reuses the window, so the UTF-8 choice made for the first book must give
        // way to Windows-1251.
        form->LoadBook(CopyInto(fx.Dir, Books(QStringLiteral("russian-cp1251.txt"))), false);
        QVERIFY(form->CB_cpWin->isChecked());
    }

    void koi8TextReadsRightOnceChosen()
    {
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        form->resize(900, 600);
        form->show();
        form->LoadBook(CopyInto(fx.Dir, Books(QStringLiteral("russian-koi8r.txt"))), true);
        // The book is not loaded again after the choice: changing the encoding alone has to bring
        // the page up in the new one.
        ChooseFromMenu(form, form->SetupPopup_11, form->CB_cpKoi); // Encoding
        QVERIFY(form->CB_cpKoi->isChecked());
        QVERIFY(form->RichEdit1->Text().contains(QStringLiteral("Осенний вечер у реки")));
    }

    void markupIsStrippedAndHeadingsGathered()
    {
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        form->resize(900, 600);
        form->show();
        form->LoadBook(CopyInto(fx.Dir, Books(QStringLiteral("sample.fb2"))), true);
        // Both pages of the spread are joined, so the test does not depend on which of them the
        // title falls on.
        const QString page = form->RichEdit1->Text() + form->RichEdit2->Text();
        QVERIFY(page.contains(QStringLiteral("Letters from the Orchard")));
        QVERIFY(!page.contains(QLatin1Char('<')));
        QStringList entries;
        for (const QByteArray &e : form->Book.TocLines())
            entries << QString::fromUtf8(e);
        // A contents line is a line number, a bar and the caption. The blanks after the bar belong
        // to the caption and are compared too.
        QVERIFY2(entries.contains(QStringLiteral("13|    Spring")), qPrintable(entries.join(QLatin1Char(';'))));
        QCOMPARE(form->windowTitle(), QStringLiteral("sample.fb2 - Tessavon Reader"));
        QCOMPARE(form->Label6->text(), QStringLiteral("/ ") + QString::number(form->Book.LastLine()));
    }

    void titleChangesAtMostEveryFivePercent()
    {
        FormFixture fx;
        QByteArray text;
        // Each pass adds exactly one line feed, which is why LastLine must come out as 300000
        // below.
        for (int i = 0; i < 300000; ++i)
            text += "A line of a long book, number " + QByteArray::number(i) + ".\r\n";
        const QString path = WriteBook(fx.Dir, QStringLiteral("long.txt"), text);
        auto *form = fx.Start({QStringLiteral("/notts")});
        QStringList titles;
        connect(form, &QWidget::windowTitleChanged, form, [&titles](const QString &t) { titles << t; });
        form->LoadBook(path, false);
        QCOMPARE(form->Book.LastLine(), 300000);
        // Steps of five from 0 to 100 per cent make 21 titles; with the one before and the one
        // after them that is 23. A title set for each line would give hundreds of thousands.
        QVERIFY2(titles.size() <= 23, qPrintable(QString::number(titles.size()))); // loading + 21 + final
        QCOMPARE(titles.last(), QStringLiteral("long.txt - Tessavon Reader"));
        // The first and the last title are cut off, so with 23 titles the 21 in the middle are
        // checked for the progress text.
        for (const QString &t : titles.mid(1, titles.size() - 2))
            QVERIFY2(t.startsWith(QStringLiteral("Loading file long.txt")), qPrintable(t));
    }

    void lowMemoryModeKeepsNoLines()
    {
        FormFixture fx;
        const QString path = WriteBook(fx.Dir, QStringLiteral("b.txt"),
                                       "<h1>Title</h1>\r\nline two\r\n" + QByteArray(200, 'x') + "\r\nlast");
        // The heading in the first line is there to show that this mode gathers no contents from
        // it.
        auto *form = fx.Start({QStringLiteral("/notts"), QStringLiteral("/lowmem")});
        form->resize(900, 600);
        form->show();
        form->LoadBook(path, true);
        QCOMPARE(form->Book.LastLine(), 3); // line feeds; the last line has none
        QVERIFY(form->Book.TocLines().isEmpty());
        // The list holds one item for a book of four lines, so code that indexes it by line number
        // cannot be used in this mode. A closed book has none at all.
        QCOMPARE(form->Book.BookLines().Count(), 1);
        QVERIFY(form->RichEdit1->Text().contains(QStringLiteral("Title")));
    }

    void clipboardNeedsHundredCharacters_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("opened");
        // 99 and 100 sit on the two sides of the limit: a hundred characters are already enough.
        // An empty clipboard gets the same message as a short one.
        QTest::newRow("99") << 99 << false;
        QTest::newRow("100") << 100 << true;
        QTest::newRow("empty") << 0 << false;
    }
    void clipboardNeedsHundredCharacters()
    {
        QFETCH(int, length);
        QFETCH(bool, opened);
        FormFixture fx;
        auto *form = fx.Show({QStringLiteral("/notts")});
        QVERIFY(form);
        QApplication::clipboard()->setText(QString(length, QLatin1Char('a')));
        KeyOnBook(form, Qt::Key_Insert, Qt::AltModifier);
        // An empty BookFile means that no book is open. Together with the next check this ties the
        // two outcomes: either a book opens or the message appears, never both.
        QCOMPARE(!form->Book.BookFile().isEmpty(), opened);
        QCOMPARE(fx.Messages.contains(
                     QStringLiteral("Text in clipboard is too short, it must contain at last 100 symbols!")),
                 !opened);
        // The clipboard text is opened as an ordinary book whose path is the window's TempPath.
        if (opened)
            QCOMPARE(form->Book.BookFile(), form->TempPath);
    }

    void lockedFileKeepsThePreviousBook_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("unreadable") << "unreadable";
        QTest::newRow("directory") << "directory";
        QTest::newRow("missing") << "missing";
    }
    void lockedFileKeepsThePreviousBook()
    {
        QFETCH(QString, kind);
        FormFixture fx;
        const QString good = WriteBook(fx.Dir, QStringLiteral("good.txt"), "Some words.\r\n");
        QString bad = fx.Dir.filePath(QStringLiteral("bad.txt"));
        // The "missing" row takes neither branch, so nothing exists at the path of the bad book.
        if (kind == QLatin1String("unreadable")) {
            // Mode 0200 leaves the owner the right to write but not to read, so a check that only
            // tries to open the file for writing would let it pass.
            WriteBook(fx.Dir, QStringLiteral("bad.txt"), "x\r\n");
            ::chmod(QFile::encodeName(bad).constData(), 0200);
        } else if (kind == QLatin1String("directory")) {
            QDir(fx.Dir.path()).mkdir(QStringLiteral("bad.txt"));
        }
        auto *form = fx.Start({QStringLiteral("/notts")});
        int dialogs = 0;
        // The answer is set up before the load because the file dialog comes up while LoadBook is
        // still running. Escape declines to choose another file.
        WhenShown<QFileDialog>(QString(), [&dialogs](QFileDialog *d) {
            ++dialogs;
            QTest::keyClick(d, Qt::Key_Escape);
        });
        form->LoadBook(good, false);
        form->LoadBook(bad, true);
        // Permission bits do not hold root back, so this row proves nothing there. The other two
        // rows still count.
        if (kind == QLatin1String("unreadable") && ::geteuid() == 0)
            QSKIP("root reads an unreadable file");
        // value(0) yields an empty string when no message came, so the comparison fails cleanly
        // instead of running past the end of the list.
        QCOMPARE(fx.Messages.value(0),
                 QStringLiteral("File \"%1\" is locked by some other program, please choose another file!").arg(bad));
        // Exactly one dialog: after Escape the reader gives up and does not ask again.
        QCOMPARE(dialogs, 1);
        QCOMPARE(form->Book.BookFile(), good);
    }

    void documentsOpenAsBooks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("firstLine");
        // The four leading blanks are the paragraph indent, which the reader puts before the text
        // of the document.
        QTest::newRow("Word, English") << "doc/lighthouse-en.doc" << "    The Lighthouse Keeper's Ledger";
        QTest::newRow("Word, Russian") << "doc/lighthouse-ru.doc" << "    Дневник смотрителя маяка";
        QTest::newRow("RTF, Russian") << "rtf/lighthouse-ru.rtf" << "    Дневник смотрителя маяка";
    }
    void documentsOpenAsBooks()
    {
        QFETCH(QString, file);
        QFETCH(QString, firstLine);
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        form->resize(900, 600);
        form->show();
        form->CB_LineBr->setChecked(false); // every paragraph on its own line
        form->LoadBook(CopyInto(fx.Dir, QStringLiteral(TEST_DATA_DIR "/") + file), true);
        // The line break and four more blanks after the first line show that the next paragraph
        // starts directly below, indented in the same way.
        QVERIFY2(form->RichEdit1->Text().startsWith(firstLine + QStringLiteral("\r\n    ")),
                 qPrintable(form->RichEdit1->Text().left(120)));
        QCOMPARE(form->windowTitle(), QFileInfo(file).fileName() + QStringLiteral(" - Tessavon Reader"));
    }

    void unconvertibleDocumentShowsTheFailureText()
    {
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        form->resize(900, 600);
        form->show();
        // The name says Word but the content is plain text, so the conversion fails. The load
        // still ends with a page, which shows the failure text in place of the book.
        const QString fake = WriteBook(fx.Dir, QStringLiteral("notword.doc"), "just some text, not a document");
        form->LoadBook(fake, true);
        // Indented by four blanks (and its own two); long lines are wrapped at load.
        QVERIFY2(form->RichEdit1->Text().contains(QStringLiteral(
                     "\r\n      There was an error occured while converting this file, try to convert")),
                 qPrintable(form->RichEdit1->Text().toUtf8().toHex(' ')));
        // A Write file is plain text here and goes straight to the rich-text step.
        const QString wri = WriteBook(fx.Dir, QStringLiteral("note.wri"), "First paragraph.\r\nSecond one.\r\n");
        form->CB_LineBr->setChecked(false);
        form->LoadBook(wri, true);
        // The whole page is compared: each paragraph gets its four blanks, and the line break that
        // ends the file does not show up on the page.
        QCOMPARE(form->RichEdit1->Text(), QStringLiteral("    First paragraph.\r\n    Second one."));
    }

    void closingStoresNoBook()
    {
        FormFixture fx;
        // An empty settings file is in place before the window starts, so what is read back at the
        // end was written by WriteCfgFile.
        fx.WriteFile(QStringLiteral(".ini"), QByteArray());
        const QString path = WriteBook(fx.Dir, QStringLiteral("c.txt"), "Text.\r\n");
        auto *form = fx.Show(QStringList {});
        QVERIFY(form);
        form->LoadBook(path, false);
        KeyOnBook(form, Qt::Key_F4, Qt::ControlModifier);
        // Closing has to reset three things together: the title loses the file name, the line
        // count falls to 0 and the list of lines is emptied.
        QCOMPARE(form->windowTitle(), QStringLiteral("Tessavon Reader"));
        QCOMPARE(form->Label6->text(), QStringLiteral("/ 0"));
        QCOMPARE(form->Book.BookLines().Count(), 0);
        form->WriteCfgFile();
        const auto ini = platform::IniFile::FromBytes(fx.ReadFile(QStringLiteral(".ini")));
        // The fallback "x" tells a missing key from an empty one: Last_File has to be present and
        // hold nothing.
        QCOMPARE(ini.ReadString(QStringLiteral("Settings"), QStringLiteral("Last_File"), QStringLiteral("x")),
                 QString());
    }
};

// The class is declared in this source file and not in a header, so its moc output is included
// below; without it the Q_OBJECT functions would be undefined at link time.
READER_TEST_MAIN(TestBookWindow)
#include "tst_bookwindow.moc"

// Books inside archives through the window, as a user reaches them: Ctrl+O
// and the open dialog, dropping a file, the contents, the last page, reading
// a chapter into a wave file, the library's type and name, and archives the
// reader refuses while the open book stays.
#include "../TestMain.h"
#include "FormFixture.h"
#include "UserInput.h"

#include "view/PageControl.h"

#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>

namespace {

// A copy in the test's folder: the loader refuses files it cannot write.
QString CopyFixture(const QTemporaryDir &dir, const QString &name)
{
    const QString to = dir.filePath(name);
    // QFile::copy refuses to overwrite, so a copy left under the same name has to go first or the
    // old one would stay in use.
    QFile::remove(to);
    QFile::copy(QStringLiteral(TEST_DATA_DIR "/epub/") + name, to);
    // QFile::copy passes on the source's permissions; a read-only fixture would give a read-only
    // copy, which the loader would refuse.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    return to;
}

// A key as the user presses it: into the widget with the focus of the
// active window (shortcuts act only there).
void Keys(QWidget *window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // A dialog that has just closed may have left the window inactive. The result of the wait is
    // dropped: after five seconds the key is sent all the same.
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        (void)QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }, 5000);
    }
    // focusWidget() is null when nothing has the focus; the window itself then gets the key.
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, key, mods);
}

// A command that opens a file dialog, answered as a user answers it: `path`
// typed into the dialog, then Open or Save.
void WithDialog(app::TReaderForm *form, const QString &path, Qt::Key key, Qt::KeyboardModifiers mods)
{
    // Prepared before the key press, because Shown and Taken are read as soon as Keys returns: by
    // then the dialog must have come up and been answered.
    const auto answer = userinput::AnswerFileDialog(path);
    Keys(form, key, mods);
    // A failed QVERIFY2 returns from this helper only; the calling test runs on to its own next
    // check.
    QVERIFY2(answer->Shown, "no file dialog");
    QVERIFY2(answer->Taken, qPrintable(QStringLiteral("the file dialog did not take %1").arg(path)));
}

// Returns when the dialog has been answered, which need not be when the book is open. Callers
// therefore wait with QTRY_COMPARE, for the book's file name or for a message.
void OpenWithCtrlO(app::TReaderForm *form, const QString &path)
{
    WithDialog(form, path, Qt::Key_O, Qt::ControlModifier);
}

// Makes texts comparable whatever their line breaks and quote style: curly quotes become straight
// ones and any run of white space separates two words. Punctuation stays on its word, so "sea,"
// and "sea" differ.
QStringList Words(QString text)
{
    text.replace(QChar(0x201C), QLatin1Char('"')).replace(QChar(0x201D), QLatin1Char('"'));
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Reads column 1 of the top-level rows only; nested rows would not be listed.
QStringList ContentsRows(QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(1);
    return rows;
}

} // namespace

// Each test builds its own FormFixture, so the folder, the window and the collected messages start
// fresh, also for each data row.
class TestArchiveBooks : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after every test function and every data row, failed ones included, so no
    // poller runs on into the next.
    void cleanup() { userinput::EndPollers(); }

    void openTurnToTheEndAndJump()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        const QString epub = CopyFixture(fx.Dir, QStringLiteral("book3.epub"));
        OpenWithCtrlO(form, epub);
        QTRY_COMPARE(form->Book.BookFile(), epub);
        QCOMPARE(form->windowTitle(), QStringLiteral("book3.epub - Tessavon Reader"));
        QVERIFY2(form->RichEdit1->Text().startsWith(QStringLiteral("The Lighthouse Keeper")),
                 qPrintable(form->RichEdit1->Text().left(60)));
        QVERIFY(fx.Messages.isEmpty());

        // The last page shows the end of the book.
        Keys(form, Qt::Key_End, Qt::ControlModifier);
        // The text may end on either page of the spread, so both are joined before looking at the
        // end.
        const QString end = form->RichEdit1->Text() + form->RichEdit2->Text();
        QVERIFY2(end.trimmed().endsWith(QStringLiteral("the keeper slept at last.")), qPrintable(end.right(80)));

        // The contents are the book's own chapters; a double click jumps.
        Keys(form, Qt::Key_H, Qt::ControlModifier);
        QVERIFY(form->TOC_Panel->isVisible());
        QTreeWidget *list = form->TOC_List;
        QCOMPARE(ContentsRows(list),
                 (QStringList{"-->", "The First Night", "The Storm", "Morning", "<--"}));
        // The arrow rows frame the chapters, so chapter n is at index n and 2 is "The Storm".
        // visualItemRect gives viewport coordinates, which is why the clicks go to the viewport
        // and not to the list.
        const QPoint p = list->visualItemRect(list->topLevelItem(2)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
        // No wait here: the jump hides the panel and turns the page while the double click is
        // being handled.
        QVERIFY(form->TOC_Panel->isHidden());
        QVERIFY2(form->RichEdit1->Text().startsWith(QStringLiteral("The Storm")),
                 qPrintable(form->RichEdit1->Text().left(60)));
    }

    void zippedFictionBookByDrop()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        const QString zip = CopyFixture(fx.Dir, QStringLiteral("twobooks.zip"));
        // The drag events keep only a pointer to the data, so it has to outlive both of them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(zip)});
        const QPoint at(form->width() / 2, form->height() / 2);
        QWidget *under = form->childAt(at) ? form->childAt(at) : form;
        QDragEnterEvent enter(under->mapFrom(form, at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &enter);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form, &drop);
        // sendEvent returns after the event has been handled, so the book is already open and a
        // plain compare is enough.
        QCOMPARE(form->Book.BookFile(), zip);
        // Two books inside: the first is open and the title says which.
        QCOMPARE(form->windowTitle(), QStringLiteral("twobooks.zip [stories/first.txt] - Tessavon Reader"));
        QVERIFY(form->RichEdit1->Text().startsWith(QStringLiteral("The first story begins here.")));

        // The windows-1251 FictionBook inside a .fb2.zip shows its Cyrillic.
        const QString fb2 = CopyFixture(fx.Dir, QStringLiteral("fb2cp1251.fb2.zip"));
        OpenWithCtrlO(form, fb2);
        QTRY_COMPARE(form->Book.BookFile(), fb2);
        QVERIFY2(form->RichEdit1->Text().contains(QString::fromUtf8("Смотритель маяка поднялся")),
                 qPrintable(form->RichEdit1->Text().left(120)));
    }

    void refusedArchiveKeepsTheOpenBook_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // Messages are matched with contains(), so a row may give just the part that tells its
        // refusal from the others.
        QTest::newRow("DRM") << "drm.epub" << "The book \"drm.epub\" is protected (DRM) and cannot be read.";
        QTest::newRow("bomb") << "bomb.zip" << "as an archive bomb does";
        QTest::newRow("no book") << "nobook.zip" << "holds no book that can be opened";
        QTest::newRow("truncated") << "truncated.epub" << "is not a ZIP archive or is damaged";
        QTest::newRow("missing chapter") << "missingspine.epub" << "names a missing file: EPUB/text/ch002.xhtml";
    }
    void refusedArchiveKeepsTheOpenBook()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        const QString good = CopyFixture(fx.Dir, QStringLiteral("book2.epub"));
        OpenWithCtrlO(form, good);
        QTRY_COMPARE(form->Book.BookFile(), good);
        // Taken while the good book is open, to be compared after the refusal.
        const QString page = form->RichEdit1->Text();
        const QString title = form->windowTitle();
        const int lastLine = form->Book.LastLine();

        OpenWithCtrlO(form, CopyFixture(fx.Dir, file));
        // The open file does not change on a refusal, so the message is the sign that the attempt
        // is over; the checks after it would otherwise pass too early.
        QTRY_COMPARE(fx.Messages.size(), 1);
        QVERIFY2(fx.Messages.first().contains(message), qPrintable(fx.Messages.first()));
        QCOMPARE(form->Book.BookFile(), good);
        QCOMPARE(form->RichEdit1->Text(), page);
        QCOMPARE(form->windowTitle(), title);
        // The first page and the title could look the same over a replaced text; the last line
        // number shows that the loaded book itself stayed.
        QCOMPARE(form->Book.LastLine(), lastLine);
    }

    void libraryShowsTheArchiveTypeAndTitle()
    {
        FormFixture fx;
        auto *form = fx.Show();
        QVERIFY(form);
        Keys(form, Qt::Key_L, Qt::AltModifier);
        QVERIFY(form->Lib_Panel->isVisible());
        // The checks below expect the rows in this order: the EPUB at 0, the ZIP at 1.
        for (const char *name : {"book3.epub", "fb2cp1251.fb2.zip"}) {
            WithDialog(form, CopyFixture(fx.Dir, QLatin1String(name)), Qt::Key_Insert, Qt::NoModifier);
        }
        QTRY_COMPARE(form->Lib_List->topLevelItemCount(), 2);
        QCOMPARE(form->Lib_List->topLevelItem(0)->text(0), QStringLiteral("The Lighthouse Keeper"));
        QCOMPARE(form->Lib_List->topLevelItem(0)->text(1), QStringLiteral("EPUB"));
        // This row is named after the file without its last suffix, in quotes, and its type is
        // that of the outer archive, not of the FictionBook inside.
        QVERIFY(form->Lib_List->topLevelItem(1)->text(0).contains(QStringLiteral("\"fb2cp1251.fb2\"")));
        QCOMPARE(form->Lib_List->topLevelItem(1)->text(1), QStringLiteral("ZIP"));
    }

    void chapterIntoAWaveFile()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the private sound server that scripts/test starts");
        FormFixture fx;
        auto *form = fx.Start();
        QVERIFY(form->Reading->SpeechAvailable);
        form->resize(900, 600);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->TTSBox->setCurrentIndex(0);
        form->TrackBar3->setValue(450);
        const QString epub = CopyFixture(fx.Dir, QStringLiteral("book3.epub"));
        OpenWithCtrlO(form, epub);
        QTRY_COMPARE(form->Book.BookFile(), epub);

        // To the last chapter through the contents, then record from there.
        Keys(form, Qt::Key_H, Qt::ControlModifier);
        QTreeWidget *list = form->TOC_List;
        // Row 0 is the "-->" arrow, so the third chapter is at index 3.
        QCOMPARE(list->topLevelItem(3)->text(1), QStringLiteral("Morning"));
        const QPoint p = list->visualItemRect(list->topLevelItem(3)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, p);
        QVERIFY(form->RichEdit1->Text().startsWith(QStringLiteral("Morning")));

        QStringList chunks;
        // Set before Ctrl+R so that the first chunk is caught too.
        form->Reading->SpeakTap = [&](const QString &text) { chunks << text; };
        const QString wav = fx.Dir.filePath(QStringLiteral("chapter.wav"));
        WithDialog(form, wav, Qt::Key_R, Qt::ControlModifier);
        // Recording is false before the start as well as after the end. Without first seeing it
        // turn true, the second wait could pass before anything was recorded.
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Recording, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->Recording, 120000);
        // Joined word by word, so it does not matter where the reader cuts its chunks: "Morning"
        // and "The sun" give the same list as "Morning The sun". A cut inside a word would fail.
        QStringList spoken;
        for (const QString &c : chunks)
            spoken << Words(c);
        // An exact match: a word skipped, repeated or read from an earlier chapter fails.
        QCOMPARE(spoken, Words(QStringLiteral("Morning The sun came up over a quiet sea, and the keeper slept at last.")));
        QProcess soxi;
        // soxi -D prints the length in seconds. If the program cannot be started the wait returns
        // false, and output that is no number converts to 0 and fails the length check.
        soxi.start(QStringLiteral("soxi"), {QStringLiteral("-D"), wav});
        QVERIFY(soxi.waitForFinished(10000));
        QVERIFY2(soxi.readAll().trimmed().toDouble() > 1.0, "the recording is too short");
    }
};

READER_TEST_MAIN(TestArchiveBooks)
#include "tst_archivebooks.moc"

// Reading aloud through the real window and the real engines: the reading
// loop from page to page and spread to spread, recording to a wave file, and
// the pronunciation dictionary on its way to the engine.
#include "../TestMain.h"
#include "../TestFiles.h"
#include "DialogAnswers.h"
#include "FormFixture.h"
#include "WindowInput.h"

#include "app/ImageBox.h"
#include "core/Rounding.h"
#include "speech/ChunkCutter.h"
#include "speech/TextSteps.h"
#include "view/PageControl.h"

#include <QApplication>
#include <QDialog>
#include <QLocalSocket>
#include <QThread>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

// The speech tests need the private sound server that scripts/test starts;
// the pointer's tests need no speech.
#define REQUIRE_SOUND()                                                                                      \
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))                                                         \
    QSKIP("needs the private sound server that scripts/test starts")

namespace {
QStringList Words(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// A page's text as the engine gets it: line breaks become blanks.
QString Flat(QString text)
{
    return text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

QString WriteBook(const QTemporaryDir &dir, int paragraphs)
{
    QFile f(dir.filePath(QStringLiteral("book.txt")));
    f.open(QIODevice::WriteOnly);
    for (int i = 1; i <= paragraphs; ++i)
        f.write("  Paragraph " + QByteArray::number(i)
            + " tells of a quiet harbour. Boats rest, gulls call, and the tide turns slowly.\r\n");
    return f.fileName();
}

// Starts a pass and waits up to 30 s for it to end (the caller checks that it
// did); counts the texts the engine finished while the pass ran and after it
// had stopped.
struct PassEnd {
    int DoneWhileRunning = 0;
    int DoneAfterStop = 0;
};
PassEnd ReadToTheEnd(app::TReaderForm *form)
{
    PassEnd end;
    if (!userinput::ClickOn(form->Speak))
        return end;
    if (!form->Reading->TtsCentral)
        return end;
    QObject::connect(form->Reading->TtsCentral.get(), &speech::SpeechEngine::TextDataDone, form,
        [&] { ++(form->Reading->SpeechTimer->isActive() ? end.DoneWhileRunning : end.DoneAfterStop); });
    (void)QTest::qWaitFor([form] { return !form->Reading->SpeechTimer->isActive(); }, 30000);
    return end;
}
// The pad, shown with Ctrl+Alt+N, with these lines typed into it and the
// caret back at its start.
bool TypeIntoPad(app::TReaderForm *form, const QStringList &lines)
{
    KeyOnBook(form, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
    if (!form->PadMode || !userinput::ClickOn(form->ReText))
        return false;
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(form->ReText, Qt::Key_Return);
        QTest::keyClicks(form->ReText, lines.at(i));
    }
    QTest::keyClick(form->ReText, Qt::Key_Home, Qt::ControlModifier);
    return form->ReText->toPlainText() == lines.join(QLatin1Char('\n'));
}

// Text typed into a field, replacing what it held.
void TypeField(QLineEdit *edit, const QString &text)
{
    QVERIFY(userinput::ClickOn(edit));
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
}
// A book open and the dictionary panel opened from its button in the speech
// panel, with two entries added by typing and Add: "Dr=doctor", "*ing=in".
void OpenDictionaryOfTwo(FormFixture &fx, app::TReaderForm *form)
{
    form->show();
    const QString book = fx.Dir.filePath(QStringLiteral("d.txt"));
    testfiles::WriteFixture(book, "Dr. Smith was reading.\r\n");
    form->resize(900, 500);
    form->LoadBook(book, true);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    if (form->SpPanel->width() < 50)
        QVERIFY(userinput::ClickOn(form->SpeedButton11));
    QVERIFY(userinput::ClickOn(form->SpeedButton12));
    QVERIFY(form->DictPanel->isVisible());
    TypeField(form->EditFrom, QStringLiteral("Dr"));
    TypeField(form->EditTo, QStringLiteral("doctor"));
    QVERIFY(userinput::ClickOn(form->ToolButton7)); // Add
    TypeField(form->EditFrom, QStringLiteral("*ing"));
    TypeField(form->EditTo, QStringLiteral("in"));
    QVERIFY(userinput::ClickOn(form->ToolButton7));
    QCOMPARE(form->DictList->count(), 2);
}
} // namespace

class TestReading : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { EndDialogAnswers(); }

    void wholeBookIntoAWaveFile()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        const QString book = WriteBook(fx.Dir, 30);
        auto *form = fx.Start();
        QVERIFY(form->Reading->SpeechAvailable);
        form->resize(700, 450);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->LoadBook(book, true);
        form->TTSBox->setCurrentIndex(0);
        form->TrackBar3->setValue(450); // fastest speech: the file fills quickly
        // Every page's text, in reading order, as the loop reaches it.
        QString expected;
        QList<int> pages;
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &text) {
            chunks << text;
            pages << form->Layout.ActivePage;
        };
        int spreads = 0;
        auto collect = [&] {
            expected
                += form->RichEdit1->Text() + QLatin1Char(' ') + form->RichEdit2->Text() + QLatin1Char(' ');
            ++spreads;
        };
        collect();
        int lastSpread = form->Layout.SpreadLine;
        QTimer watch;
        connect(&watch, &QTimer::timeout, form, [&] {
            if (form->Layout.SpreadLine != lastSpread) {
                lastSpread = form->Layout.SpreadLine;
                collect();
            }
        });
        watch.start(1);
        const QString wav = fx.Dir.filePath(QStringLiteral("book.wav"));
        AnswerSaveDialog(0, wav);
        KeyOnBook(form, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(form->Reading->Recording);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->Recording, 240000);
        QVERIFY(spreads >= 2);
        // The loop stopped at the end of the book and said how much it wrote.
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ Kb written to file!$"))
                     .match(fx.Messages.value(0))
                     .hasMatch(),
            qPrintable(fx.Messages.join(QLatin1Char('|'))));
        // Every word of every page reached the engine, in order; the left
        // page before the right one on every spread.
        QStringList spoken;
        for (const QString &c : chunks)
            spoken << Words(c);
        QCOMPARE(spoken, Words(expected));
        QCOMPARE(pages.first(), 1);
        QVERIFY(pages.contains(2));
        // A wave file any player opens, as long as the speech.
        QProcess soxi;
        soxi.start(QStringLiteral("soxi"), { QStringLiteral("-D"), wav });
        QVERIFY(soxi.waitForFinished(10000));
        QVERIFY2(soxi.readAll().trimmed().toDouble() > 5.0, "the recording is too short");
    }

    void toggleStartsAndStops()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        form->show();
        // Long enough for the right page to hold text too.
        form->LoadBook(WriteBook(fx.Dir, 40), true);
        QVERIFY(!form->RichEdit2->Text().isEmpty());
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->TTSBox->setCurrentIndex(0);
        QVERIFY(userinput::ClickOn(form->Speak));
        QVERIFY(form->Reading->SpeechTimer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Speaking, 5000);
        // A click into a page while speaking stops.
        QVERIFY(userinput::Click(form->RichEdit2, QPoint(5, 5)));
        QVERIFY(!form->Reading->Speaking);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        QCOMPARE(form->Layout.ActivePage, 2);
        QVERIFY(userinput::ClickOn(form->Speak));
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Speaking, 5000);
        QVERIFY(userinput::ClickOn(form->Speak));
        QVERIFY(!form->Reading->Speaking);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        // Escape stops as well, as the button's hint says.
        QVERIFY(userinput::ClickOn(form->Speak));
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Speaking, 5000);
        QVERIFY(userinput::Key(Qt::Key_Escape));
        QVERIFY(!form->Reading->Speaking);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
    }

    // A command put off while a box was open comes due while the window is
    // taken down (the sound output lets events through as it goes): it runs
    // no more, as the window's parts are going (under the address sanitizer
    // the start command used the recorder already freed).
    void commandDueWhileTheWindowGoesRunsNoMore()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QVERIFY(TypeIntoPad(form, { QStringLiteral("Some words in the pad, and some more words after them.") }));
        QTest::keyClick(form->ReText, Qt::Key_Home, Qt::ControlModifier);
        form->TTSBox->setCurrentIndex(0);
        // The sound output is open: reading started and stopped.
        QVERIFY(userinput::ClickOn(form->Speak));
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Speaking, 30000);
        QVERIFY(userinput::ClickOn(form->Speak));
        QTRY_VERIFY(!form->Reading->Speaking);
        // The window's command channel, wired as the program wires it; a box
        // is open, so the start command waits.
        WiredChannel channel(form);
        QVERIFY(channel.Listening);
        QDialog box; // not the window's child: it outlives the window here
        box.setWindowModality(Qt::ApplicationModal);
        box.open();
        QTRY_VERIFY(QApplication::activeModalWidget() == &box);
        QLocalSocket outside;
        outside.connectToServer(channel.Path);
        QVERIFY(outside.waitForConnected(3000));
        outside.write("40045\n");
        QVERIFY(outside.waitForBytesWritten(3000));
        QTRY_VERIFY(channel.Received);
        box.reject();
        QVERIFY(!QApplication::activeModalWidget());
        // Past the moment the put-off command comes due, with no event let
        // through meanwhile: it comes due as the window is taken down.
        QThread::msleep(300);
        QStringList spoken;
        form->Reading->SpeakTap = [&spoken](const QString &text) { spoken << text; };
        fx.Form.reset();
        QVERIFY(spoken.isEmpty());
    }

    void padWithCaretAtTheEndReadsNothing()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QVERIFY(TypeIntoPad(form, { QStringLiteral("Some words in the pad.") }));
        QTest::keyClick(form->ReText, Qt::Key_End, Qt::ControlModifier);
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &text) { chunks << text; };
        form->TTSBox->setCurrentIndex(0);
        QVERIFY(userinput::ClickOn(form->Speak));
        // The reading loop's first round finds nothing to read and ends.
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->SpeechTimer->isActive(), 30000);
        QVERIFY(chunks.isEmpty());
    }

    void dictionaryReachesTheEngine()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        OpenDictionaryOfTwo(fx, form);
        if (QTest::currentTestFailed())
            return;
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &text) { chunks << text; };
        form->TTSBox->setCurrentIndex(0);
        QVERIFY(userinput::ClickOn(form->Speak));
        QTRY_VERIFY_WITH_TIMEOUT(!chunks.isEmpty(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Speaking, 5000);
        QVERIFY(userinput::ClickOn(form->Speak));
        QVERIFY(!form->Reading->Speaking);
        QCOMPARE(chunks.first(), QStringLiteral("doctor. Smith was readin. "));
        // "Read aloud" speaks a field's text without the markers (Add has
        // emptied the fields).
        chunks.clear();
        TypeField(form->EditFrom, QStringLiteral("*ing"));
        QVERIFY(userinput::ClickOn(form->SpeedButton2));
        QCOMPARE(chunks, QStringList { QStringLiteral("ing") });
    }

    // While one chunk sounds the next already waits in the engine, so the
    // engine goes on without waiting for the window; the reading point and
    // the pointer stay with the chunk that sounds, and a stop keeps the
    // waiting chunk for the next start.
    // An entry of the dictionary goes back into its fields by Enter on the
    // list, as by a double-click; Enter there does not start reading.
    void dictionaryEntryIntoTheFieldsByEnter()
    {
        FormFixture fx;
        auto *form = fx.Start();
        OpenDictionaryOfTwo(fx, form);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(form->EditFrom->text().isEmpty() && form->EditTo->text().isEmpty());
        // The first entry chosen by a click, the second by Down, then Enter.
        QVERIFY(userinput::ClickOn(form->DictList->viewport(),
                                   form->DictList->visualItemRect(form->DictList->item(0)).center()));
        QCOMPARE(QApplication::focusWidget(), form->DictList);
        QVERIFY(userinput::Key(Qt::Key_Down));
        QCOMPARE(form->DictList->currentRow(), 1);
        QVERIFY(userinput::Key(Qt::Key_Return));
        QCOMPARE(form->EditFrom->text(), QStringLiteral("*ing"));
        QCOMPARE(form->EditTo->text(), QStringLiteral("in"));
        QVERIFY(!form->Speak->isChecked());
        QVERIFY(form->DictPanel->isVisible());
        // The keypad's Enter as well, on the first entry.
        QVERIFY(userinput::Key(Qt::Key_Up));
        QVERIFY(userinput::Key(Qt::Key_Enter, Qt::KeypadModifier));
        QCOMPARE(form->EditFrom->text(), QStringLiteral("Dr"));
        QCOMPARE(form->EditTo->text(), QStringLiteral("doctor"));
    }

    void nextChunkWaitsBehindTheSoundingOne_data()
    {
        QTest::addColumn<bool>("voice");
        QTest::newRow("eSpeak NG mode") << false;
        QTest::newRow("speech service voice") << true;
    }
    void nextChunkWaitsBehindTheSoundingOne()
    {
        REQUIRE_SOUND();
        QFETCH(bool, voice);
        FormFixture fx;
        auto *form = fx.Start();
        if (voice && form->TTSBox->count() <= form->Reading->Sapi4EngineCount)
            QSKIP("no Speech Dispatcher voice listed");
        form->resize(700, 450);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->LoadBook(WriteBook(fx.Dir, 40), true);
        form->TTSBox->setCurrentIndex(voice ? form->Reading->Sapi4EngineCount : 0);
        form->CB_UseDic->setChecked(false);
        form->Reading->SpeechBufSize = 60; // chunks of a few seconds
        const QString page = form->RichEdit1->Text();
        const int k1 = speech::NextChunkLength(page, 0, 60);
        const int k2 = speech::NextChunkLength(page, k1, 60);
        const int k3 = speech::NextChunkLength(page, k1 + k2, 60);
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &text) { chunks << text; };
        form->RichEdit1->SetSelStart(0);
        QVERIFY(userinput::ClickOn(form->Speak));
        speech::SpeechEngine *engine
            = voice ? static_cast<speech::SpeechEngine *>(form->Reading->SpVoice.get()) : form->Reading->TtsCentral.get();
        QVERIFY(engine);
        QCOMPARE(form->Reading->SapiVersion, voice ? 5 : 4);
        // At each chunk's end the engine still holds the next one: Speaking
        // never drops between two chunks.
        QList<bool> speakingAtDone;
        connect(engine, &speech::SpeechEngine::TextDataDone, form,
            [&] { speakingAtDone << (form->Reading->Speaking && engine->IsSpeaking()); });
        // The second chunk is one sentence: its mark begins where it does.
        QCOMPARE(speech::StepStarts(page, speech::StepUnit::Sentence).value(1), k1);
        bool secondHeard = false;
        connect(form->Reading, &session::ReadingSession::MarkChanged, form,
            [&](int p, int sentence) { secondHeard = secondHeard || (p == 1 && sentence == k1); });
        QTRY_COMPARE_WITH_TIMEOUT(chunks.size(), 2, 5000);
        QCOMPARE(chunks.value(0), Flat(page.mid(0, k1)));
        QCOMPARE(chunks.value(1), Flat(page.mid(k1 - 1, k2)));
        QVERIFY(form->Reading->Speaking);
        QCOMPARE(form->RichEdit1->SelStart(), k1);
        // The reading loop goes round while the first chunk sounds: one
        // waits, no more.
        int rounds = 0, beyond = 0;
        const auto round = connect(form->Reading->SpeechTimer, &QTimer::timeout, form, [&] {
            ++rounds;
            beyond += form->RichEdit1->SelStart() == k1 && chunks.size() > 2 ? 1 : 0;
        });
        QTRY_VERIFY_WITH_TIMEOUT(rounds >= 100, 30000);
        disconnect(round);
        QCOMPARE(beyond, 0);
        // The pointer marks the line where the sounding chunk ends.
        const int sounding = form->RichEdit1->SelStart();
        QVERIFY(sounding == k1 || sounding == k1 + k2);
        form->PointerTimerExec();
        const int h = form->Layout.LineHeight();
        QCOMPARE(form->PointerImg1->y(),
            int(core::RoundHalfEven(h * (form->RichEdit1->LineFromOffset(sounding) + 0.5))) - 4);
        // The first chunk ends: the reading point follows the second, and the
        // third is handed over behind it.
        QTRY_COMPARE_WITH_TIMEOUT(form->RichEdit1->SelStart(), k1 + k2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(chunks.size(), 3, 20000);
        QCOMPARE(chunks.value(2), Flat(page.mid(k1 + k2 - 1, k3)));
        QCOMPARE(speakingAtDone, QList<bool> { true });
        // Stop silences at once and keeps the start of the sentence that was
        // sounding (the second chunk's, once it is heard); the next start
        // reads it again.
        QTRY_VERIFY_WITH_TIMEOUT(secondHeard, 20000);
        QVERIFY(userinput::ClickOn(form->Speak));
        QVERIFY(!form->Reading->Speaking);
        QVERIFY(!engine->IsSpeaking());
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        QCOMPARE(form->RichEdit1->SelStart(), k1);
        chunks.clear();
        QVERIFY(userinput::ClickOn(form->Speak));
        QTRY_VERIFY_WITH_TIMEOUT(!chunks.isEmpty(), 5000);
        QCOMPARE(chunks.first(), Flat(page.mid(k1 - 1, k2)));
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Speaking, 5000);
        QVERIFY(userinput::ClickOn(form->Speak));
        QVERIFY(!form->Reading->Speaking);
    }

    // Alt and the arrows through the real window: not reading they move the
    // caret by sentence and paragraph; while reading the next chunk handed
    // over and the next mark are at the new sentence. "Read from here" in
    // the page menu reads from the word under the pointer.
    void stepKeysAndReadFromHere()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        form->resize(700, 450);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->LoadBook(WriteBook(fx.Dir, 40), true);
        form->TTSBox->setCurrentIndex(0);
        form->CB_UseDic->setChecked(false);
        const QString page = form->RichEdit1->Text();
        const QList<int> sentences = speech::StepStarts(page, speech::StepUnit::Sentence);
        const QList<int> paragraphs = speech::StepStarts(page, speech::StepUnit::Paragraph);
        QVERIFY(sentences.size() > 4 && paragraphs.size() > 2);
        form->RichEdit1->SetSelStart(0);
        KeyOnBook(form, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(form->RichEdit1->SelStart(), sentences.at(0)); // past the indent
        KeyOnBook(form, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(form->RichEdit1->SelStart(), sentences.at(1));
        KeyOnBook(form, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(form->RichEdit1->SelStart(), paragraphs.at(1));
        KeyOnBook(form, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(form->RichEdit1->SelStart(), sentences.at(1));
        KeyOnBook(form, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(form->RichEdit1->SelStart(), paragraphs.at(0));
        QVERIFY(!form->Reading->IsReading());

        // Reading: the first sentence is heard, then Alt+Right.
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &text) { chunks << text; };
        QList<int> marked; // sentence starts of the word marks, in order
        connect(form->Reading, &session::ReadingSession::MarkChanged, form,
            [&](int p, int sentence, int, int, int wordLength) {
                if (p == 1 && wordLength > 0)
                    marked << sentence;
            });
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(marked.contains(sentences.at(0)), 10000);
        chunks.clear();
        marked.clear();
        KeyOnBook(form, Qt::Key_Right, Qt::AltModifier);
        QVERIFY(form->Reading->IsReading());
        QVERIFY(!chunks.isEmpty());
        QVERIFY(chunks.first().startsWith(Flat(page.mid(sentences.at(1) - 1, 12))));
        QTRY_VERIFY_WITH_TIMEOUT(!marked.isEmpty(), 10000);
        QCOMPARE(marked.first(), sentences.at(1));
        // The next paragraph, at once as well.
        chunks.clear();
        marked.clear();
        KeyOnBook(form, Qt::Key_Down, Qt::AltModifier);
        QVERIFY(!chunks.isEmpty());
        QVERIFY(chunks.first().startsWith(Flat(page.mid(paragraphs.at(1) - 1, 12))));
        QTRY_VERIFY_WITH_TIMEOUT(!marked.isEmpty(), 10000);
        QCOMPARE(marked.first(), paragraphs.at(1));

        // Read from here: a word in the middle of a line of the third paragraph.
        const int word = int(page.indexOf(QStringLiteral("gulls"), paragraphs.at(2)));
        QVERIFY(word > paragraphs.at(2));
        const QPoint at = form->RichEdit1->CharacterRect(word + 2).center();
        chunks.clear();
        QVERIFY(userinput::Click(form->RichEdit1, at, Qt::RightButton));
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(form->SetupPopup));
        const QRect item = form->SetupPopup->actionGeometry(form->SetupPopup_ReadHere);
        QVERIFY(item.isValid());
        QTest::mouseClick(form->SetupPopup, Qt::LeftButton, {}, item.center());
        QTRY_VERIFY_WITH_TIMEOUT(!chunks.isEmpty(), 5000);
        QVERIFY2(chunks.first().startsWith(QStringLiteral(" gulls call")), qPrintable(chunks.first()));
        QVERIFY(form->Reading->IsReading());
        PressEscape(form);
        QVERIFY(!form->Reading->IsReading());
    }

    // Stopped in the middle of a sentence, reading is taken up at that
    // sentence's start: after a restart (the last book) and when the book is
    // opened again after another one (its own place).
    void resumesAtTheSentenceAfterARestart()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\n"); // the settings are kept beside the program
        auto *form = fx.Show({});
        QVERIFY(form);
        const QString book = WriteBook(fx.Dir, 40);
        form->LoadBook(book, true);
        form->TTSBox->setCurrentIndex(0);
        form->CB_UseDic->setChecked(false);
        const QString page = form->RichEdit1->Text();
        const QList<int> sentences = speech::StepStarts(page, speech::StepUnit::Sentence);
        QVERIFY(sentences.size() > 2);
        const int second = sentences.at(1);
        QList<int> words; // word marks inside the second sentence, past its first word
        connect(form->Reading, &session::ReadingSession::MarkChanged, form,
            [&](int p, int sentence, int, int word, int length) {
                if (p == 1 && length > 0 && sentence == second && word > second)
                    words << word;
            });
        form->RichEdit1->SetSelStart(sentences.at(0));
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(!words.isEmpty(), 20000);
        PressEscape(form);
        QVERIFY(!form->Reading->IsReading());
        QCOMPARE(form->Layout.ActivePage, 1);
        QCOMPARE(form->RichEdit1->SelStart(), second);

        form->close();
        fx.Form.reset();
        form = fx.Show({});
        QVERIFY(form);
        form->move(0, 0); // the 900-pixel window put back on the 800-pixel screen reaches past its left edge
        QCOMPARE(form->RichEdit1->Text(), page);
        QCOMPARE(form->Layout.ActivePage, 1);
        QCOMPARE(form->RichEdit1->SelStart(), second);
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &text) { chunks << text; };
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(!chunks.isEmpty(), 5000);
        QVERIFY2(chunks.first().startsWith(Flat(page.mid(second - 1, 20))), qPrintable(chunks.first()));
        PressEscape(form);

        // Another book, then this one again: its own place and caret.
        QFile other(fx.Dir.filePath(QStringLiteral("other.txt")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("Another book. It has two sentences.\r\n");
        other.close();
        form->LoadBook(other.fileName(), true);
        QCOMPARE(form->RichEdit1->SelStart(), 0);
        form->LoadBook(book, true);
        QCOMPARE(form->RichEdit1->Text(), page);
        QCOMPARE(form->RichEdit1->SelStart(), second);
    }

    // In the pad the same keys move the pad's caret, and while reading they
    // read on from the next sentence.
    void stepKeysInThePad()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QVERIFY(TypeIntoPad(form,
            { QStringLiteral("One sentence is here. Another one follows it, slowly."),
                QStringLiteral("A last line.") }));
        QTest::keyClick(form->ReText, Qt::Key_Right, Qt::AltModifier);
        QCOMPARE(form->ReText->textCursor().position(), 22);
        QTest::keyClick(form->ReText, Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(form->ReText->textCursor().position(), 54);
        QTest::keyClick(form->ReText, Qt::Key_Up, Qt::AltModifier);
        QCOMPARE(form->ReText->textCursor().position(), 0);
        form->CB_UseDic->setChecked(false);
        form->TTSBox->setCurrentIndex(0);
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &t) { chunks << t; };
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Speaking, 5000);
        chunks.clear();
        QVERIFY(form->ReText->hasFocus());
        QTest::keyClick(form->ReText, Qt::Key_Right, Qt::AltModifier);
        QVERIFY(!chunks.isEmpty());
        QVERIFY2(
            chunks.first().startsWith(QStringLiteral(" Another one follows")), qPrintable(chunks.first()));
        QVERIFY(form->Reading->IsReading());
        PressEscape(form);
    }

    // The book's last chunk is spoken to its end before the pass stops.
    void lastChunkOfTheBookIsSpokenToTheEnd()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        form->show();
        const QString book = fx.Dir.filePath(QStringLiteral("short.txt"));
        testfiles::WriteFixture(book, "The first sentence is short. The second one ends the book, quickly.\r\n");
        form->LoadBook(book, true);
        form->TTSBox->setCurrentIndex(0);
        form->TrackBar3->setValue(450);
        form->Reading->SpeechBufSize = 40;
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &text) { chunks << text; };
        // Every text that ended while the pass still ran was spoken out; a
        // text cut off by the final stop would end with the pass stopped.
        const PassEnd end = ReadToTheEnd(form);
        QVERIFY(form->Reading->TtsCentral);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        QVERIFY(chunks.size() >= 2);
        QVERIFY(chunks.join(QString()).contains(QLatin1String("quickly.")));
        QCOMPARE(end.DoneWhileRunning, chunks.size());
        QCOMPARE(end.DoneAfterStop, 0);
        QVERIFY(!form->Reading->Speaking);
    }

    // The pad is read the same way, to the end of its text and no further.
    void padIsReadToItsEnd()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        const QString text
            = QStringLiteral("One sentence is here. Another one follows it, slowly.\nA last line.");
        QVERIFY(TypeIntoPad(form, text.split(QLatin1Char('\n'))));
        form->CB_UseDic->setChecked(false);
        form->TTSBox->setCurrentIndex(0);
        form->TrackBar3->setValue(450);
        form->Reading->SpeechBufSize = 30;
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &t) { chunks << t; };
        const PassEnd end = ReadToTheEnd(form);
        QVERIFY(form->Reading->TtsCentral);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        QVERIFY(chunks.size() >= 3);
        QStringList spoken;
        for (const QString &c : chunks)
            spoken << Words(c);
        QCOMPARE(spoken, Words(text));
        QCOMPARE(end.DoneWhileRunning, chunks.size());
        QCOMPARE(end.DoneAfterStop, 0);
        QVERIFY(!form->Reading->Speaking);
    }

    void pointerMarksTheLineOfTheSelectionEnd_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("line"); // where the selection starts
        QTest::addColumn<int>("further"); // lines the selection reaches beyond it
        QTest::addColumn<int>("fontSize");
        QTest::newRow("left, first line") << 1 << 0 << 0 << 9;
        QTest::newRow("left, sixth line") << 1 << 5 << 0 << 9;
        QTest::newRow("right, third line") << 2 << 2 << 0 << 9;
        QTest::newRow("right, eleventh line") << 2 << 10 << 0 << 9;
        QTest::newRow("the selection's end decides") << 1 << 1 << 3 << 9;
        // Odd line heights (15 and 17 pixels with the installed fonts), where
        // half a line falls on a half pixel: halves go to the even pixel.
        for (int size : { 10, 11 })
            for (int line : { 0, 1, 2, 3 })
                QTest::addRow("font %d, line %d", size, line) << 1 << line << 0 << size;
    }
    void pointerMarksTheLineOfTheSelectionEnd()
    {
        QFETCH(int, page);
        QFETCH(int, line);
        QFETCH(int, further);
        QFETCH(int, fontSize);
        FormFixture fx;
        fx.WriteFile(
            QStringLiteral(".ini"), "[Settings]\r\nFont_Size=" + QByteArray::number(fontSize) + "\r\n");
        auto *form = fx.Start({ QStringLiteral("/notts") });
        form->resize(700, 450);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->LoadBook(WriteBook(fx.Dir, 60), true);
        view::PageControl *control = page == 1 ? form->RichEdit1 : form->RichEdit2;
        app::ImageBox *pointer = page == 1 ? form->PointerImg1 : form->PointerImg2;
        app::ImageBox *other = page == 1 ? form->PointerImg2 : form->PointerImg1;
        auto lineStart = [control](int wanted) {
            for (int offset = 0; offset <= control->TextLength(); ++offset)
                if (control->LineFromOffset(offset) == wanted)
                    return offset;
            return -1;
        };
        const int start = lineStart(line), end = lineStart(line + further);
        QVERIFY2(start >= 0 && end >= 0, "the page holds too few lines");
        form->Layout.ActivePage = page;
        control->SetSelection(start + 2, end - start);
        form->PointerTimerExec();
        const int h = form->Layout.LineHeight();
        QVERIFY(h > 0);
        QVERIFY(pointer->isVisibleTo(pointer->parentWidget()));
        QVERIFY(!other->isVisibleTo(other->parentWidget()));
        QCOMPARE(pointer->y(), int(core::RoundHalfEven(h * (line + further + 0.5))) - 4);
        // Its panel is level with the page.
        QCOMPARE(pointer->parentWidget()->mapTo(form, QPoint()).y(), control->mapTo(form, QPoint()).y());
    }

    // An idle window runs no pointer timer: the pointer follows a click at
    // once all the same; the beat runs while reading and stops after it.
    void pointerTimerRunsOnlyWhileReading()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Show(QStringList{});
        QVERIFY(form);
        form->LoadBook(WriteBook(fx.Dir, 20), true);
        form->TTSBox->setCurrentIndex(0);
        form->CB_UseDic->setChecked(false);
        QTRY_VERIFY(!form->PointerTimer->isActive());
        const int h = form->Layout.LineHeight();
        QVERIFY(h > 0);
        const QPoint global = form->RichEdit1->mapToGlobal(QPoint(20, h * 4 + h / 2));
        QWidget *target = QApplication::widgetAt(global);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFromGlobal(global));
        QCOMPARE(form->RichEdit1->LineFromOffset(form->RichEdit1->SelStart()), 4);
        QTRY_COMPARE(form->PointerImg1->y(), int(core::RoundHalfEven(h * 4.5)) - 4);
        QVERIFY(!form->PointerTimer->isActive());

        QVERIFY(userinput::ClickOn(form->Speak));
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Speaking, 5000);
        QVERIFY(form->PointerTimer->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(form->PointerImg1->width() == 10, 2000); // it beats
        QVERIFY(userinput::ClickOn(form->Speak));
        QTRY_VERIFY(!form->Reading->Speaking);
        QTRY_VERIFY(!form->PointerTimer->isActive());
        QCOMPARE(form->PointerImg1->width(), 5);
    }

    // 20 ticks a beat: 9 wide, 11 narrow while speaking; always narrow
    // otherwise.
    void pointerBeats_data()
    {
        QTest::addColumn<bool>("speaking");
        QTest::addColumn<QString>("widths"); // one letter a tick, from phase 0: w = 10, n = 5
        QTest::newRow("speaking") << true << "nnnnnnnnnnwwwwwwwwwn";
        QTest::newRow("silent") << false << "nnnnnnnnnnnnnnnnnnnn";
    }
    void pointerBeats()
    {
        QFETCH(bool, speaking);
        QFETCH(QString, widths);
        FormFixture fx;
        auto *form = fx.Start({ QStringLiteral("/notts") });
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->LoadBook(WriteBook(fx.Dir, 20), true);
        form->PointerTimer->stop(); // the test drives the ticks
        form->PointerPhase = 0;
        form->Reading->Speaking = speaking;
        QString seen;
        for (int tick = 0; tick < 40; ++tick) {
            form->PointerTimerExec();
            const int w = form->PointerImg1->width();
            QCOMPARE(form->PointerImg2->width(), w);
            QCOMPARE(form->PointerImg1->height(), 11);
            QVERIFY2(w == 5 || w == 10, qPrintable(QString::number(w)));
            seen += w == 10 ? QLatin1Char('w') : QLatin1Char('n');
        }
        QCOMPARE(form->PointerPhase, 0);
        QCOMPARE(seen, widths + widths);
        form->Reading->Speaking = false;
    }

    void recordingWithAVoiceSaysSo()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        if (form->TTSBox->count() <= form->Reading->Sapi4EngineCount)
            QSKIP("no Speech Dispatcher voice listed");
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->LoadBook(WriteBook(fx.Dir, 3), false);
        form->TTSBox->setCurrentIndex(form->Reading->Sapi4EngineCount);
        // No file is asked for: a voice cannot record.
        bool asked = false;
        WhenShown<QFileDialog>(QString(), [&](QFileDialog *d) {
            asked = true;
            d->reject();
        });
        KeyOnBook(form, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(!fx.Messages.isEmpty());
        QVERIFY(!asked);
        QVERIFY(!form->Reading->Recording);
        QCOMPARE(fx.Messages.value(0),
            QStringLiteral("Recording to file is available with Speech API 4.0 only!\r"));
        form->PointerTimerExec();
        QVERIFY(!form->RecSpeak->isEnabled());
    }

    void recordedSizeMessage_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("1023") << 1023 << "0 Kb written to file!";
        QTest::newRow("1024") << 1024 << "1 Kb written to file!";
        QTest::newRow("missing") << -1 << "0 Kb written to file!";
        // Past 2 GiB the real size, not 0 (a sparse file takes no disk).
        QTest::newRow("3 GiB") << -3 << "3145728 Kb written to file!";
    }
    void recordedSizeMessage()
    {
        QFETCH(int, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("r.wav"));
        if (bytes >= 0) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(bytes, 'x'));
        } else if (bytes == -3) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(3LL << 30));
        }
        QCOMPARE(app::TReaderForm::RecordedSizeMessage(path), message);
    }
};

READER_TEST_MAIN(TestReading)
#include "tst_reading.moc"

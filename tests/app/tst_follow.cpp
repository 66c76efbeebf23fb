// Following the voice through the real window and the real engines: the
// page marks the word the engine is speaking and its sentence, the
// dictionary does not shift that mark, Stop clears it, and the sleep timer
// ends reading at the next contents entry or after its minutes, fading the
// voice out over the last two seconds.
#include "../TestFiles.h"
#include "../speech/SoundCapture.h"
#include "FormFixture.h"
#include "DialogAnswers.h"
#include "UserInput.h"
#include "WindowInput.h"

#include "view/PageControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#define REQUIRE_SOUND()                                                                                      \
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))                                                         \
    QSKIP("needs the private sound server that scripts/test starts")

namespace {

QString WriteBook(const QTemporaryDir &dir, int paragraphs)
{
    QFile f(dir.filePath(QStringLiteral("book.txt")));
    f.open(QIODevice::WriteOnly);
    for (int i = 1; i <= paragraphs; ++i)
        f.write("  Paragraph " + QByteArray::number(i)
            + " tells of a quiet harbour. Boats rest, gulls call, and the tide turns slowly.\r\n");
    return f.fileName();
}

// What a page marks: the text of its sentence and of its word ranges.
// How the sound server sees the window's meter of the speech daemon's
// stream: "running", "corked", or "absent".
QString DaemonMeterState()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), { QStringLiteral("list"), QStringLiteral("source-outputs") });
    if (!p.waitForFinished(5000))
        return QStringLiteral("pactl did not answer");
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString &block : out.split(QStringLiteral("Source Output #")))
        if (block.contains(QLatin1String("media.name = \"word marks\"")))
            return block.contains(QLatin1String("Corked: yes")) ? QStringLiteral("corked") : QStringLiteral("running");
    return QStringLiteral("absent");
}

struct PageMark {
    QString Sentence;
    QString Word;
    int WordStart = -1;
    bool WordColour = false; // in the pages' selection colour
    int SentenceStart = -1, SentenceEnd = -1;
};

PageMark MarkOf(const view::PageControl *page)
{
    PageMark m;
    const auto ranges = page->SpokenMarkRanges();
    for (const auto &r : ranges) {
        const QString text = page->Text().mid(r.start, r.length);
        if (r.format.foreground().style() != Qt::NoBrush) {
            m.Word = text;
            m.WordStart = r.start;
            m.WordColour = r.format.background().color() == page->palette().color(QPalette::Highlight);
        } else {
            m.Sentence = text;
            m.SentenceStart = r.start;
            m.SentenceEnd = r.start + r.length;
        }
    }
    return m;
}

// The engine's words as they are heard, checked against the page's mark at
// that moment: the text the engine was given at the reported place and the
// page's marked word, in pairs.
struct Heard {
    QStringList Spoken;
    QStringList Marked;
    QStringList Sentences;
    int Outside = 0; // words not inside their marked sentence
};

void Follow(app::TReaderForm *form, Heard *heard, const QHash<quint64, QString> *texts)
{
    QObject::connect(form->TtsCentral.get(), &speech::SpeechEngine::WordSpoken, form,
        [form, heard, texts](quint64 id, int offset, int length) {
            // The window's own handler ran first (it connected first).
            heard->Spoken << texts->value(id).mid(offset, length);
            const PageMark m = MarkOf(form->Layout.ActivePage == 1 ? form->RichEdit1 : form->RichEdit2);
            const PageMark other = MarkOf(form->Layout.ActivePage == 1 ? form->RichEdit2 : form->RichEdit1);
            const PageMark &mark = m.Word.isEmpty() ? other : m;
            heard->Marked << (mark.WordColour ? mark.Word : QStringLiteral("(not in the selection colour)"));
            heard->Sentences << mark.Sentence.simplified();
            if (mark.WordStart < mark.SentenceStart || mark.WordStart + mark.Word.size() > mark.SentenceEnd)
                ++heard->Outside;
        });
}

// What the pad marks: the texts of its sentence and word selections.
struct PadMark {
    QString Sentence;
    QString Word;
    int SentenceStart = -1, SentenceEnd = -1, WordStart = -1;
};

PadMark MarkOf(const QPlainTextEdit *pad)
{
    PadMark m;
    for (const QTextEdit::ExtraSelection &s : pad->extraSelections()) {
        // The word stands out in the selection colours; the sentence is shaded.
        if (s.format.foreground().style() != Qt::NoBrush
            && s.format.background().color() == pad->palette().color(QPalette::Highlight)) {
            m.Word = s.cursor.selectedText();
            m.WordStart = s.cursor.selectionStart();
        } else {
            m.Sentence = s.cursor.selectedText();
            m.SentenceStart = s.cursor.selectionStart();
            m.SentenceEnd = s.cursor.selectionEnd();
        }
    }
    return m;
}

// The first English voice the speech service lists, or -1.
int EnglishServiceVoice(app::TReaderForm *form)
{
    const auto voices = form->SpVoice ? form->SpVoice->GetVoices() : QList<speech::SpeechdVoice::VoiceInfo>();
    for (int i = 0; i < voices.size(); ++i)
        if (voices[i].Language.startsWith(QLatin1String("en")))
            return i;
    return -1;
}

// Clicks the middle of a widget as the reader does: on whatever lies there.
void ClickOn(QWidget *w)
{
    const QPoint at = w->mapToGlobal(w->rect().center());
    QWidget *under = QApplication::widgetAt(at);
    QVERIFY(under);
    QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(at));
}

// Chooses an entry of "Stop reading after…" in the page's menu with the mouse.
void ChooseSleepEntry(app::TReaderForm *form, QAction *entry)
{
    bool clicked = false;
    userinput::WhenOpen(
        [&](QWidget *w) {
            auto closeAll = qScopeGuard([w] {
                if (w->isVisible())
                    w->close();
            });
            auto *menu = qobject_cast<QMenu *>(w);
            QVERIFY(menu);
            QMenu *sleep = form->SetupPopup_36->menu();
            QVERIFY(sleep);
            sleep->popup(menu->mapToGlobal(menu->actionGeometry(form->SetupPopup_36).topRight()));
            QTRY_VERIFY(sleep->isVisible());
            const QPoint at = sleep->mapToGlobal(sleep->actionGeometry(entry).center());
            QWidget *under = QApplication::widgetAt(at);
            QCOMPARE(under, static_cast<QWidget *>(sleep));
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(at));
            clicked = true;
        },
        nullptr);
    QVERIFY(userinput::Click(form->RichEdit1, QPoint(40, 30), Qt::RightButton));
    QTRY_VERIFY(clicked);
}

// The loudest sample between two sample numbers of a recording.
int PeakBetween(const QVector<qint16> &s, qint64 from, qint64 to)
{
    from = qBound<qint64>(0, from, s.size());
    to = qBound<qint64>(from, to, s.size());
    return speechtest::Peak(s.mid(from, to - from));
}

} // namespace

class TestFollow : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { EndDialogAnswers(); }

    // The marking switch and the sleep timer come back from the settings; a
    // stored value naming no choice means "Never".
    void settingsComeBack_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("marking");
        QTest::addColumn<QString>("sleepItem");
        QTest::newRow("defaults") << QByteArray() << true << QStringLiteral("SleepPopup_00");
        QTest::newRow("off, 45 minutes") << QByteArray("TTS_MarkWord=0\r\nTTS_Sleep=45\r\n") << false
                                         << QStringLiteral("SleepPopup_45");
        QTest::newRow("chapter") << QByteArray("TTS_Sleep=-1\r\n") << true << QStringLiteral("SleepPopup_Ch");
        QTest::newRow("no such choice") << QByteArray("TTS_Sleep=7\r\n") << true << QStringLiteral("SleepPopup_00");
    }
    void settingsComeBack()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, marking);
        QFETCH(QString, sleepItem);
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\n" + stored);
        auto *form = fx.Start();
        QCOMPARE(form->CB_MarkWord->isChecked(), marking);
        QAction *item = form->findChild<QAction *>(sleepItem);
        QVERIFY(item);
        QVERIFY(item->isChecked());
        // Written back as read.
        form->WriteCfgFile();
        const QByteArray written = fx.ReadFile(QStringLiteral(".ini"));
        QVERIFY(written.contains("TTS_MarkWord=" + QByteArray::number(marking ? 1 : 0)));
        QVERIFY(written.contains("TTS_Sleep=" + QByteArray::number(item->data().toInt())));
    }

    void markIsOnTheWordBeingSpoken()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Show({});
        QVERIFY(form);
        form->LoadBook(WriteBook(fx.Dir, 20), true);
        QVERIFY(ChooseEngine(form, 0));
        QVERIFY(form->EngineReady);
        QVERIFY(form->CB_MarkWord->isChecked());
        form->TrackBar3->setValue(400);
        QHash<quint64, QString> texts;
        Heard heard;
        Follow(form, &heard, &texts);
        QObject::connect(form->TtsCentral.get(), &speech::SpeechEngine::TextDataStarted, form,
            [&](quint64 id) { texts.insert(id, form->SpokenChunks.value(id).Spoken.Text); });
        QVERIFY(ClickSpeak(form));
        // Three moments of the reading: the 3rd, the 9th and the 25th word heard.
        QTRY_VERIFY_WITH_TIMEOUT(heard.Spoken.size() >= 25, 30000);
        PressEscape(form);
        QVERIFY(!form->SpeechTimer->isActive());
        for (int i : { 2, 8, 24 }) {
            QVERIFY(!heard.Spoken.at(i).isEmpty());
            QCOMPARE(heard.Marked.at(i), heard.Spoken.at(i));
        }
        QCOMPARE(heard.Marked.mid(0, 25), heard.Spoken.mid(0, 25));
        QCOMPARE(heard.Outside, 0);
        // The sentence is the page's sentence around the word.
        QCOMPARE(heard.Sentences.at(2), QStringLiteral("Paragraph 1 tells of a quiet harbour."));
        QCOMPARE(heard.Sentences.at(8), QStringLiteral("Boats rest, gulls call, and the tide turns slowly."));
    }

    // A speech service voice marks every word of a text, the words that open
    // a sentence too, and still pauses after each sentence as eSpeak NG
    // does: the listener hears sentences, not one run of words.
    void serviceVoiceMarksEveryWordAndPausesAfterSentences()
    {
        REQUIRE_SOUND();
        if (qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS"))
            QSKIP("needs the private speech daemon that scripts/test starts");
        FormFixture fx;
        auto *form = fx.Start();
        const int english = EnglishServiceVoice(form);
        if (english < 0)
            QSKIP("no English voice of the speech service listed");
        QVERIFY(fx.ShowStarted());
        const QStringList words { "Apple", "Harbour", "Lantern", "Meadow", "Pebble", "River", "Candle", "Forest",
            "Window", "Garden" };
        QFile book(fx.Dir.filePath(QStringLiteral("words.txt")));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("  " + words.join(QStringLiteral(". ")).toUtf8() + ".\r\n");
        book.close();
        form->LoadBook(book.fileName(), true);
        QVERIFY(ChooseEngine(form, form->Sapi4EngineCount + english));
        QCOMPARE(form->SapiVersion, 5);
        form->TrackBar3->setValue(0); // the voice's own pace
        QStringList marked;
        QString meterWhileReading;
        connect(form->RichEdit1, &view::PageControl::SpokenMarkChanged, form, [&] {
            const PageMark m = MarkOf(form->RichEdit1);
            if (!m.Word.isEmpty() && (marked.isEmpty() || marked.last() != m.Word)) {
                marked << m.Word;
                if (marked.size() == 3)
                    meterWhileReading = DaemonMeterState();
            }
        });
        speechtest::SoundCapture capture;
        QString why;
        QVERIFY2(capture.Start(&why), qPrintable(why));
        const qint64 from = capture.SamplesNow();
        form->RichEdit1->SetSelStart(0);
        QVERIFY(userinput::ClickOn(form->Speak));
        QTRY_VERIFY_WITH_TIMEOUT(!form->SpeechTimer->isActive(), 60000);
        QTest::qWait(300);
        capture.Stop();
        QCOMPARE(marked, words);
        // eSpeak NG pauses some 300 ms after a sentence at this pace; the
        // daemon may add silence of its own, never take any away.
        const QVector<qint16> heard = capture.Samples();
        const speechtest::Span span = speechtest::Analyse(heard, from);
        QVERIFY2(span.First >= 0, "the null sink heard nothing");
        int pauses = 0;
        qint64 quiet = 0;
        for (qint64 i = span.First; i <= span.Last; ++i) {
            if (qAbs(int(heard[i])) >= speechtest::Threshold) {
                pauses += quiet >= speechtest::Rate / 5 ? 1 : 0;
                quiet = 0;
            } else {
                ++quiet;
            }
        }
        QVERIFY2(pauses >= int(words.size()) - 1, qPrintable(QString::number(pauses)));
        // The daemon keeps its stream open after a reading; the window's
        // meter of it rests then, so an idle reader costs the server nothing.
        QCOMPARE(meterWhileReading, QStringLiteral("running"));
        QTRY_COMPARE_WITH_TIMEOUT(DaemonMeterState(), QStringLiteral("corked"), 5000);
    }

    // The daemon names the first word of a text (and others after a pause)
    // well before its sound: the word waits for the sound server to play the
    // daemon's sound, then is marked itself (not skipped). Stop drops a
    // waiting word at once, and it never turns up later.
    void serviceVoiceWordWaitsForItsSound()
    {
        REQUIRE_SOUND();
        if (qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS"))
            QSKIP("needs the private speech daemon that scripts/test starts");
        FormFixture fx;
        auto *form = fx.Start();
        const int english = EnglishServiceVoice(form);
        if (english < 0)
            QSKIP("no English voice of the speech service listed");
        QVERIFY(fx.ShowStarted());
        QFile book(fx.Dir.filePath(QStringLiteral("words.txt")));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("  Apple. Harbour. Lantern. Meadow. Pebble. River.\r\n");
        book.close();
        form->LoadBook(book.fileName(), true);
        QVERIFY(ChooseEngine(form, form->Sapi4EngineCount + english));
        QCOMPARE(form->SapiVersion, 5);
        speech::SpeechdVoice *voice = form->SpVoice.get();
        QStringList marked;
        connect(form->RichEdit1, &view::PageControl::SpokenMarkChanged, form, [&] {
            const PageMark m = MarkOf(form->RichEdit1);
            if (!m.Word.isEmpty() && (marked.isEmpty() || marked.last() != m.Word))
                marked << m.Word;
        });
        auto pressSpeak = [form] {
            const QPoint at = form->Speak->mapToGlobal(form->Speak->rect().center());
            QWidget *under = QApplication::widgetAt(at);
            QVERIFY(under);
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(at));
        };

        // What the page marks whenever a word starts to wait; once two words
        // have been marked, the reader stops the moment the next word waits.
        QStringList pageWordWhileWaiting, markedAtStop;
        bool stopped = false, stillHeld = true;
        connect(voice, &speech::SpeechdVoice::WordWaiting, form, [&] {
            pageWordWhileWaiting << MarkOf(form->RichEdit1).Word;
            if (stopped || marked.size() < 2)
                return;
            stopped = true;
            markedAtStop = marked;
            pressSpeak();
            stillHeld = voice->HoldsWord();
        });
        form->RichEdit1->SetSelStart(0);
        pressSpeak();
        QTRY_VERIFY_WITH_TIMEOUT(stopped, 30000);
        // The first word waited unmarked, then was marked itself; a word
        // waiting later left the word before it marked meanwhile.
        QVERIFY(pageWordWhileWaiting.size() >= 2);
        QCOMPARE(pageWordWhileWaiting.first(), QString());
        QCOMPARE(markedAtStop.mid(0, 2), (QStringList { QStringLiteral("Apple"), QStringLiteral("Harbour") }));
        QCOMPARE(pageWordWhileWaiting.last(), markedAtStop.last());
        // Stopped while a word waited: the marks go, and the waiting word
        // with them.
        QVERIFY(!form->SpeechTimer->isActive());
        QVERIFY(!stillHeld);
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        // Longer than a word is ever held: the dropped word stays away.
        QTest::qWait(1500);
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        QCOMPARE(marked, markedAtStop);
    }

    void lengthenedWordKeepsTheNextWordsMark()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Show({});
        QVERIFY(form);
        form->LoadBook(WriteBook(fx.Dir, 4), true);
        // The dictionary panel ("dict" on the speech panel): the pair typed
        // in, Add, and the panel closed again.
        if (form->SpPanel->width() < 50)
            QVERIFY(userinput::ClickOn(form->SpeedButton11));
        QVERIFY(userinput::ClickOn(form->SpeedButton12));
        QVERIFY(form->DictPanel->isVisible());
        QVERIFY(userinput::ClickOn(form->EditFrom));
        userinput::TypeInto(form->EditFrom, QStringLiteral("harbour"));
        QVERIFY(userinput::ClickOn(form->EditTo));
        userinput::TypeInto(form->EditTo, QStringLiteral("haven of many ships"));
        QVERIFY(userinput::ClickOn(form->ToolButton7)); // Add
        QCOMPARE(form->DictList->count(), 1);
        QVERIFY(userinput::ClickOn(form->SpeedButton12));
        QVERIFY(form->DictPanel->isHidden());
        QVERIFY(form->CB_UseDic->isChecked());
        QVERIFY(ChooseEngine(form, 0));
        QVERIFY(form->EngineReady);
        form->TrackBar3->setValue(400);
        QHash<quint64, QString> texts;
        Heard heard;
        Follow(form, &heard, &texts);
        QObject::connect(form->TtsCentral.get(), &speech::SpeechEngine::TextDataStarted, form,
            [&](quint64 id) { texts.insert(id, form->SpokenChunks.value(id).Spoken.Text); });
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(heard.Spoken.contains(QStringLiteral("Boats"))
                && heard.Spoken.indexOf(QStringLiteral("Boats")) + 1 < heard.Spoken.size(),
            30000);
        PressEscape(form);
        QVERIFY(!form->SpeechTimer->isActive());
        // Every word of the replacement marks the page's "harbour"; the word
        // after it marks itself.
        const int many = int(heard.Spoken.indexOf(QStringLiteral("many")));
        QVERIFY(many >= 0);
        QCOMPARE(heard.Marked.at(many), QStringLiteral("harbour"));
        const int boats = int(heard.Spoken.indexOf(QStringLiteral("Boats")));
        QCOMPARE(heard.Marked.at(boats), QStringLiteral("Boats"));
        QCOMPARE(heard.Marked.at(boats + 1), QStringLiteral("rest"));
    }

    void stopClearsTheMark()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Show({});
        QVERIFY(form);
        form->LoadBook(WriteBook(fx.Dir, 10), true);
        QVERIFY(ChooseEngine(form, 0));
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(!MarkOf(form->RichEdit1).Word.isEmpty(), 10000);
        // The tool button as the reader presses it.
        const QPoint at = form->Speak->mapToGlobal(form->Speak->rect().center());
        QWidget *under = QApplication::widgetAt(at);
        QVERIFY(under);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(at));
        QVERIFY(!form->SpeechTimer->isActive());
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        QVERIFY(form->RichEdit2->SpokenMarkRanges().isEmpty());
        // Notices of the stopped chunks still on their way move nothing.
        QTest::qWait(300);
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
    }

    void markingCanBeTurnedOff()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Show({});
        QVERIFY(form);
        form->LoadBook(WriteBook(fx.Dir, 10), true);
        ChooseFromMenu(form, nullptr, form->CB_MarkWord); // "Mark the spoken word"
        QVERIFY(!form->CB_MarkWord->isChecked());
        int words = 0;
        QVERIFY(ChooseEngine(form, 0));
        QVERIFY(form->TtsCentral);
        QObject::connect(form->TtsCentral.get(), &speech::SpeechEngine::WordSpoken, form, [&] { ++words; });
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(words >= 5, 10000);
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        PressEscape(form);
        QVERIFY(!form->SpeechTimer->isActive());
    }

    // The pad marks the word being heard and its sentence as the page does;
    // Stop takes the marks away.
    void padMarksTheWordBeingSpoken()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Show({});
        QVERIFY(form);
        QTest::keyClick(form->TempElem, Qt::Key_N, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(form->PadMode);
        QCOMPARE(QApplication::focusWidget(), form->ReText);
        QTest::keyClicks(form->ReText,
            QStringLiteral("Morning light fills the quiet harbour. Boats rest at anchor "
                           "while gulls call overhead. The tide turns slowly toward "
                           "evening and the lamps are lit."));
        QTest::keyClick(form->ReText, Qt::Key_Home, Qt::ControlModifier);
        form->TTSBox->setCurrentIndex(0);
        const QString padText = form->ReText->toPlainText();
        QStringList spoken, marked, sentences;
        int outside = 0;
        auto follow = [&](quint64 id, int offset, int length) {
            // The window's own handler ran first (it connected first).
            spoken << form->SpokenChunks.value(id).Spoken.Text.mid(offset, length);
            const PadMark m = MarkOf(form->ReText);
            marked << m.Word;
            sentences << m.Sentence;
            if (m.WordStart < m.SentenceStart || m.WordStart + m.Word.size() > m.SentenceEnd)
                ++outside;
        };
        ClickOn(form->Speak);
        QVERIFY(form->SpeechTimer->isActive());
        QVERIFY(form->TtsCentral);
        QObject::connect(form->TtsCentral.get(), &speech::SpeechEngine::WordSpoken, form, follow);
        QTRY_VERIFY_WITH_TIMEOUT(spoken.size() >= 16, 30000);
        // Three moments: a word of each sentence.
        for (int i : { 2, 7, 15 }) {
            QVERIFY(!spoken.at(i).isEmpty());
            QCOMPARE(marked.at(i), spoken.at(i));
            QVERIFY2(padText.contains(sentences.at(i)), qPrintable(sentences.at(i)));
        }
        QCOMPARE(sentences.at(2), QStringLiteral("Morning light fills the quiet harbour."));
        QCOMPARE(sentences.at(7), QStringLiteral("Boats rest at anchor while gulls call overhead."));
        QVERIFY2(sentences.at(15).startsWith(QStringLiteral("The tide turns slowly")),
            qPrintable(sentences.at(15)));
        QCOMPARE(outside, 0);
        // The pad's text itself is untouched: the marks are no selection.
        QCOMPARE(form->ReText->toPlainText(), padText);
        QVERIFY(!form->ReText->textCursor().hasSelection());

        ClickOn(form->Speak);
        QVERIFY(!form->SpeechTimer->isActive());
        QVERIFY(form->ReText->extraSelections().isEmpty());
        // Notices of the stopped text still on their way mark nothing.
        QTest::qWait(300);
        QVERIFY(form->ReText->extraSelections().isEmpty());
    }

    // "15 minutes" chosen in the menu is kept, and while reading it runs
    // out as Stop would end reading, the voice fading over the last two
    // seconds. The minute is shortened to 200 ms: 15 of them are 3 s.
    void timedSleepEndsReadingWithAFade()
    {
        REQUIRE_SOUND();
        qputenv("TESSAVON_SLEEP_MINUTE_MS", "200");
        auto unset = qScopeGuard([] { qunsetenv("TESSAVON_SLEEP_MINUTE_MS"); });
        constexpr qint64 SpanMs = 15 * 200, FadeMs = 2000;
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\n");
        const QString book = WriteBook(fx.Dir, 200);
        auto *form = fx.Show({ book });
        QVERIFY(form);
        QCOMPARE(form->BookFile, book);
        form->TTSBox->setCurrentIndex(0);

        QAction *fifteen = form->findChild<QAction *>(QStringLiteral("SleepPopup_15"));
        QVERIFY(fifteen);
        ChooseSleepEntry(form, fifteen);
        QVERIFY(fifteen->isChecked());
        QCOMPARE(form->SleepSetting, 15);
        QVERIFY(!form->SleepTimer->isActive()); // it runs only while reading

        speechtest::SoundCapture capture;
        QString error;
        QVERIFY2(capture.Start(&error), qPrintable(error));
        QElapsedTimer clock;
        QList<QPair<qint64, quint32>> volumes; // the engine's volume while reading
        qint64 stoppedMs = -1, stopSample = -1; // when reading was seen to end
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, form, [&] {
            if (form->SpeechTimer->isActive()) {
                volumes.append({ clock.elapsed(), form->TtsCentral->WaveOutVolumeGet() });
            } else if (stoppedMs < 0) {
                stoppedMs = clock.elapsed();
                stopSample = capture.SamplesNow();
            }
        });
        const qint64 startSample = capture.SamplesNow();
        clock.start();
        ClickOn(form->Speak);
        poll.start(20);
        QVERIFY(form->SpeechTimer->isActive());
        QVERIFY(form->SleepTimer->isActive());
        const quint32 full = form->TtsCentral->WaveOutVolumeGet();
        QVERIFY(full != 0);

        QTRY_VERIFY_WITH_TIMEOUT(stoppedMs >= 0, 15000);
        poll.stop();
        QVERIFY2(
            stoppedMs >= SpanMs - 50 && stoppedMs < SpanMs + 1500, qPrintable(QString::number(stoppedMs)));
        // Ended as Stop ends it: nothing speaks or waits, no mark is left, the
        // timer is off and the volume is what the reader set.
        QVERIFY(!form->Speaking);
        QVERIFY(!form->SleepTimer->isActive());
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        QVERIFY(form->RichEdit2->SpokenMarkRanges().isEmpty());
        QCOMPARE(form->TtsCentral->WaveOutVolumeGet(), full);
        QTest::qWait(500);
        QVERIFY(!form->SpeechTimer->isActive());

        // The engine's volume: whole until the fade, then falling step by
        // step to a small part of it.
        quint32 previous = full;
        int falling = 0;
        for (const auto &[at, volume] : std::as_const(volumes)) {
            if (at < SpanMs - FadeMs - 100) {
                QCOMPARE(volume, full);
                continue;
            }
            QVERIFY2((volume & 0xFFFF) <= (previous & 0xFFFF), qPrintable(QString::number(at)));
            if ((volume & 0xFFFF) < (previous & 0xFFFF))
                ++falling;
            previous = volume;
        }
        QVERIFY2(falling >= 10, qPrintable(QString::number(falling)));
        QVERIFY2((previous & 0xFFFF) < (full & 0xFFFF) / 4, qPrintable(QString::number(previous & 0xFFFF)));

        // What came out of the sound server: the voice loud before the fade,
        // soft at its end, and silent once reading ended.
        const QVector<qint16> samples = capture.Samples();
        capture.Stop();
        constexpr qint64 Rate = speechtest::Rate;
        const int before = PeakBetween(samples, startSample + Rate * 3 / 10, startSample + Rate * 9 / 10);
        const int late = PeakBetween(samples, stopSample - Rate * 6 / 10, stopSample - Rate * 15 / 100);
        const int after = PeakBetween(samples, stopSample + Rate * 3 / 10, samples.size());
        qInfo("stopped after %lld ms; peaks: %d before the fade, %d at its end, %d after; volume steps down: "
              "%d",
            stoppedMs, before, late, after, falling);
        QVERIFY2(before > 3 * speechtest::Threshold, qPrintable(QString::number(before)));
        QVERIFY2(late < before / 2, qPrintable(QStringLiteral("%1 then %2").arg(before).arg(late)));
        QVERIFY2(after < speechtest::Threshold, qPrintable(QString::number(after)));

        // The choice is saved with the window and comes back at the next start.
        form->close();
        QVERIFY(fx.ReadFile(QStringLiteral(".ini")).contains("TTS_Sleep=15"));
        auto *next = fx.Start();
        QCOMPARE(next->SleepSetting, 15);
        QVERIFY(next->findChild<QAction *>(QStringLiteral("SleepPopup_15"))->isChecked());
    }

    void sleepTimerStopsAtTheNextContentsEntry()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        const QString book = fx.Dir.filePath(QStringLiteral("chapters.html"));
        testfiles::WriteFixture(book,
            "<h1>Chapter One</h1>\r\n"
            "The first chapter begins. It has two sentences.\r\n"
            "<h1>Chapter Two</h1>\r\n"
            "The second chapter is never read.\r\n"
            "<h1>Chapter Three</h1>\r\n"
            "Nor is the third.\r\n");
        auto *form = fx.Show({ book });
        QVERIFY(form);
        QCOMPARE(form->TocLines.size(), 3);
        // Chosen in the menu, kept for the next start.
        QAction *chapter = form->findChild<QAction *>(QStringLiteral("SleepPopup_Ch"));
        QVERIFY(chapter);
        ChooseSleepEntry(form, chapter);
        QCOMPARE(form->SleepSetting, -1);
        QStringList chunks;
        form->SpeakTap = [&](const QString &text) { chunks << text; };
        form->TTSBox->setCurrentIndex(0);
        // Recorded into a file (fast): Ctrl+R and the save dialog; what
        // the engine was given.
        auto record = [&](const QString &name) {
            chunks.clear();
            const QString wav = fx.Dir.filePath(name);
            AnswerSaveDialog(0, wav);
            KeyOnBook(form, Qt::Key_R, Qt::ControlModifier);
            if (!QTest::qWaitFor(
                    [&] { return QFileInfo::exists(wav) && !form->Recording && !form->SpeechTimer->isActive(); },
                    30000))
                return QStringLiteral("(not ended: file %1, recording %2, reading %3, messages: %4)")
                    .arg(QFileInfo::exists(wav)).arg(form->Recording)
                    .arg(form->SpeechTimer->isActive()).arg(fx.Messages.join(u'|'));
            return chunks.join(QString());
        };
        const QString read = record(QStringLiteral("ch1.wav"));
        QVERIFY2(read.contains(QStringLiteral("two sentences.")), qPrintable(read));
        QVERIFY2(!read.contains(QStringLiteral("Two")), qPrintable(read));
        QVERIFY2(!read.contains(QStringLiteral("second")), qPrintable(read));
        // The next start reads the next chapter, and stops at the third.
        const QString next = record(QStringLiteral("ch2.wav"));
        QVERIFY2(next.contains(QStringLiteral("never read.")), qPrintable(next));
        QVERIFY2(!next.contains(QStringLiteral("third")), qPrintable(next));
        // The setting is saved.
        fx.WriteFile(QStringLiteral(".ini"), QByteArray());
        form->WriteCfgFile();
        QVERIFY(fx.ReadFile(QStringLiteral(".ini")).contains("TTS_Sleep=-1"));
    }
};

QTEST_MAIN(TestFollow)
#include "tst_follow.moc"

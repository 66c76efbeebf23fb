// Following the voice through the real window and the real engines: the
// page marks the word the engine is speaking and its sentence, the
// dictionary does not shift that mark, Stop clears it, and the sleep timer
// ends reading at the next contents entry or after its minutes, fading the
// voice out over the last two seconds.
#include "../TestMain.h"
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
    QObject::connect(form->Reading->TtsCentral.get(), &speech::SpeechEngine::WordSpoken, form,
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
    const auto voices = form->Reading->SpVoice ? form->Reading->SpVoice->GetVoices() : QList<speech::SpeechdVoice::VoiceInfo>();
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

// Presses Speak again after a stop and answers whether anything was marked
// before the engine began to sound the new reading, or -1 when it did not
// begin. The engine posts its notices in the order it plays them, so those of
// the stopped reading have all arrived by then.
int MarkedBeforeNextReading(app::TReaderForm *form, const std::function<bool()> &anyMark)
{
    int marked = anyMark() ? 1 : -1;
    const auto started = QObject::connect(form->Reading->TtsCentral.get(), &speech::SpeechEngine::AudioStart, form,
        [&] {
            if (marked < 0)
                marked = anyMark() ? 1 : 0;
        });
    ClickOn(form->Speak);
    (void)QTest::qWaitFor([&] { return marked >= 0; }, 30000);
    QObject::disconnect(started);
    return marked;
}

// Whether the sound server has been quiet for the last `samples` samples,
// all recorded after sample `since`: a count of samples is the stream's own
// time, whatever the machine's speed.
bool QuietSince(const speechtest::SoundCapture &capture, qint64 since, qint64 samples)
{
    const QVector<qint16> s = capture.Samples();
    if (s.size() - since < samples)
        return false;
    return speechtest::Peak(s.mid(s.size() - samples)) < speechtest::Threshold;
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
        QVERIFY(form->Reading->EngineReady);
        QVERIFY(form->CB_MarkWord->isChecked());
        form->TrackBar3->setValue(400);
        QHash<quint64, QString> texts;
        Heard heard;
        Follow(form, &heard, &texts);
        QObject::connect(form->Reading->TtsCentral.get(), &speech::SpeechEngine::TextDataStarted, form,
            [&](quint64 id) { texts.insert(id, form->Reading->SpokenChunks.value(id).Spoken.Text); });
        QVERIFY(ClickSpeak(form));
        // Three moments of the reading: the 3rd, the 9th and the 25th word heard.
        QTRY_VERIFY_WITH_TIMEOUT(heard.Spoken.size() >= 25, 30000);
        PressEscape(form);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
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
        QVERIFY(ChooseEngine(form, form->Reading->Sapi4EngineCount + english));
        QCOMPARE(form->Reading->SapiVersion, 5);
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
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->SpeechTimer->isActive(), 60000);
        // The last word's sound has left the sound server: quiet for longer
        // than the pause after a sentence, counted in samples.
        QTRY_VERIFY_WITH_TIMEOUT(QuietSince(capture, from, speechtest::Rate * 6 / 10), 30000);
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
    // daemon's sound, then is marked itself (not skipped). A word named while
    // the daemon's sound is already heard is marked at once. Stop drops a
    // waiting word at once, and it never turns up later. Which words wait
    // depends on how soon the window hears each name, so the order of the
    // events is checked, whichever words they are.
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
        const QStringList words { "Apple", "Harbour", "Lantern", "Meadow", "Pebble", "River" };
        QFile book(fx.Dir.filePath(QStringLiteral("words.txt")));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("  " + words.join(QStringLiteral(". ")).toUtf8() + ".\r\n");
        book.close();
        form->LoadBook(book.fileName(), true);
        QVERIFY(ChooseEngine(form, form->Reading->Sapi4EngineCount + english));
        QCOMPARE(form->Reading->SapiVersion, 5);
        speech::SpeechdVoice *voice = form->Reading->SpVoice.get();
        auto wordOf = [form](quint64 id, int offset, int length) {
            return form->Reading->SpokenChunks.value(id).Spoken.Text.mid(offset, length);
        };
        // In order: "wait W" when W starts to wait, "mark W" when the page
        // marks W, "word W" when the voice reports W heard (after the
        // window's own handler, which connected first).
        QStringList events, marked, faults;
        QString waiting; // the word waiting now
        connect(form->RichEdit1, &view::PageControl::SpokenMarkChanged, form, [&] {
            const PageMark m = MarkOf(form->RichEdit1);
            if (!m.Word.isEmpty() && (marked.isEmpty() || marked.last() != m.Word)) {
                marked << m.Word;
                events << QStringLiteral("mark ") + m.Word;
                // Marked as the voice lets it go (it holds it no more), not before.
                if (m.Word == waiting && voice->HoldsWord())
                    faults << QStringLiteral("%1 marked while it waited").arg(m.Word);
            }
        });
        connect(voice, &speech::SpeechEngine::WordSpoken, form, [&](quint64 id, int offset, int length) {
            const QString word = wordOf(id, offset, length);
            events << QStringLiteral("word ") + word;
            if (word == waiting)
                waiting.clear();
            // Whether it waited or not, the word is marked the moment it is heard.
            if (MarkOf(form->RichEdit1).Word != word)
                faults << QStringLiteral("%1 heard, %2 marked").arg(word, MarkOf(form->RichEdit1).Word);
        });
        auto pressSpeak = [form] {
            const QPoint at = form->Speak->mapToGlobal(form->Speak->rect().center());
            QWidget *under = QApplication::widgetAt(at);
            QVERIFY(under);
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(at));
        };

        // Once a word has been marked, the reader stops the moment the next
        // word waits.
        QString markWhileWaiting, dropped;
        QStringList markedAtStop;
        bool stopped = false, stillHeld = true;
        connect(voice, &speech::SpeechdVoice::WordWaiting, form, [&](quint64 id, int offset, int length) {
            const QString word = wordOf(id, offset, length);
            events << QStringLiteral("wait ") + word;
            if (!waiting.isEmpty())
                faults << QStringLiteral("%1 waits while %2 still waits").arg(word, waiting);
            waiting = word;
            if (marked.contains(word))
                faults << QStringLiteral("%1 waits, marked already").arg(word);
            if (stopped || marked.isEmpty())
                return;
            stopped = true;
            dropped = word;
            markWhileWaiting = MarkOf(form->RichEdit1).Word;
            markedAtStop = marked;
            pressSpeak();
            stillHeld = voice->HoldsWord();
        });
        speechtest::SoundCapture capture;
        QString why;
        QVERIFY2(capture.Start(&why), qPrintable(why));
        // Whether a word waits after another was marked depends on how soon
        // the window hears its name: a few readings give it the chance.
        for (int reading = 0; reading < 5 && !stopped; ++reading) {
            events.clear();
            marked.clear();
            waiting.clear();
            form->RichEdit1->SetSelStart(0);
            pressSpeak();
            QTRY_VERIFY_WITH_TIMEOUT(stopped || !form->Reading->SpeechTimer->isActive(), 60000);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; ")) + QStringLiteral(" in: ")
                + events.join(QStringLiteral(", "))));
            // Every word is marked in the book's order, none skipped.
            QCOMPARE(marked, words.mid(0, marked.size()));
            if (!stopped)
                QCOMPARE(marked, words);
            // A word that waited was marked after its wait, before any later word.
            for (int i = 0; i < events.size(); ++i) {
                if (!events.at(i).startsWith(QLatin1String("wait ")))
                    continue;
                const QString word = events.at(i).mid(5);
                if (stopped && word == dropped)
                    continue;
                int mark = i + 1;
                while (mark < events.size() && !events.at(mark).startsWith(QLatin1String("mark ")))
                    ++mark;
                QVERIFY2(mark < events.size() && events.at(mark) == QStringLiteral("mark ") + word,
                    qPrintable(events.join(QStringLiteral(", "))));
            }
        }
        QVERIFY2(stopped, "no word waited for its sound after another was marked in five readings");
        // Stopped while a word waited: the word before it was still marked;
        // the marks go, and the waiting word with them.
        QCOMPARE(markWhileWaiting, markedAtStop.last());
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        QVERIFY(!stillHeld);
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        // Until the daemon's stopped sound has left the sound server (half a
        // second of quiet, counted in samples), the dropped word stays away.
        const qint64 stopSample = capture.SamplesNow();
        QTRY_VERIFY_WITH_TIMEOUT(QuietSince(capture, stopSample, speechtest::Rate / 2), 30000);
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        QCOMPARE(marked, markedAtStop);
        QVERIFY2(!events.contains(QStringLiteral("word ") + dropped), qPrintable(events.join(QStringLiteral(", "))));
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
        QVERIFY(form->Reading->EngineReady);
        form->TrackBar3->setValue(400);
        QHash<quint64, QString> texts;
        Heard heard;
        Follow(form, &heard, &texts);
        QObject::connect(form->Reading->TtsCentral.get(), &speech::SpeechEngine::TextDataStarted, form,
            [&](quint64 id) { texts.insert(id, form->Reading->SpokenChunks.value(id).Spoken.Text); });
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(heard.Spoken.contains(QStringLiteral("Boats"))
                && heard.Spoken.indexOf(QStringLiteral("Boats")) + 1 < heard.Spoken.size(),
            30000);
        PressEscape(form);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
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
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        QVERIFY(form->RichEdit2->SpokenMarkRanges().isEmpty());
        // Notices of the stopped chunks still on their way move nothing.
        QCOMPARE(MarkedBeforeNextReading(form, [form] {
            return !form->RichEdit1->SpokenMarkRanges().isEmpty() || !form->RichEdit2->SpokenMarkRanges().isEmpty();
        }), 0);
        PressEscape(form);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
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
        QVERIFY(form->Reading->TtsCentral);
        QObject::connect(form->Reading->TtsCentral.get(), &speech::SpeechEngine::WordSpoken, form, [&] { ++words; });
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(words >= 5, 10000);
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        PressEscape(form);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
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
            spoken << form->Reading->SpokenChunks.value(id).Spoken.Text.mid(offset, length);
            const PadMark m = MarkOf(form->ReText);
            marked << m.Word;
            sentences << m.Sentence;
            if (m.WordStart < m.SentenceStart || m.WordStart + m.Word.size() > m.SentenceEnd)
                ++outside;
        };
        ClickOn(form->Speak);
        QVERIFY(form->Reading->SpeechTimer->isActive());
        QVERIFY(form->Reading->TtsCentral);
        QObject::connect(form->Reading->TtsCentral.get(), &speech::SpeechEngine::WordSpoken, form, follow);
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
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        QVERIFY(form->ReText->extraSelections().isEmpty());
        // Notices of the stopped text still on their way mark nothing (read
        // again from the top: the caret stands at the last piece's end).
        QTest::keyClick(form->ReText, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(MarkedBeforeNextReading(form, [form] { return !form->ReText->extraSelections().isEmpty(); }), 0);
        if (form->Reading->SpeechTimer->isActive()) // not at the text's end yet
            ClickOn(form->Speak);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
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
        QCOMPARE(form->Book.BookFile(), book);
        form->TTSBox->setCurrentIndex(0);

        QAction *fifteen = form->findChild<QAction *>(QStringLiteral("SleepPopup_15"));
        QVERIFY(fifteen);
        ChooseSleepEntry(form, fifteen);
        QVERIFY(fifteen->isChecked());
        QCOMPARE(form->Reading->SleepSetting, 15);
        QVERIFY(!form->Reading->SleepTimer->isActive()); // it runs only while reading

        speechtest::SoundCapture capture;
        QString error;
        QVERIFY2(capture.Start(&error), qPrintable(error));
        // The window's sleep timer keeps its deadline on the wall clock, set
        // when Speak is clicked; the times here are read from the same clock,
        // and the deadline taken from before the click is never later.
        QList<QPair<qint64, quint32>> volumes; // the engine's volume while reading
        qint64 stoppedAt = -1, stopSample = -1; // when reading was seen to end
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, form, [&] {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (form->Reading->SpeechTimer->isActive()) {
                volumes.append({ now, form->Reading->TtsCentral->WaveOutVolumeGet() });
            } else if (stoppedAt < 0) {
                stoppedAt = now;
                stopSample = capture.SamplesNow();
            }
        });
        const qint64 startSample = capture.SamplesNow();
        const qint64 deadline = QDateTime::currentMSecsSinceEpoch() + SpanMs;
        ClickOn(form->Speak);
        poll.start(20);
        QVERIFY(form->Reading->SpeechTimer->isActive());
        QVERIFY(form->Reading->SleepTimer->isActive());
        const quint32 full = form->Reading->TtsCentral->WaveOutVolumeGet();
        QVERIFY(full != 0);

        QTRY_VERIFY_WITH_TIMEOUT(stoppedAt >= 0, 30000);
        poll.stop();
        // Not before its time (how soon after it: bench_sleepfade).
        QVERIFY2(stoppedAt >= deadline, qPrintable(QString::number(stoppedAt - deadline)));
        // Ended as Stop ends it: nothing speaks or waits, no mark is left, the
        // timer is off and the volume is what the reader set.
        QVERIFY(!form->Reading->Speaking);
        QVERIFY(!form->Reading->SleepTimer->isActive());
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        QVERIFY(form->RichEdit2->SpokenMarkRanges().isEmpty());
        QCOMPARE(form->Reading->TtsCentral->WaveOutVolumeGet(), full);

        // The engine's volume: whole until the fade, then falling, never
        // ahead of the time left (it is set from the time left at each step
        // of the fade, and a step comes late on a busy machine, never early).
        quint32 previous = full;
        int falling = 0;
        for (const auto &[at, volume] : std::as_const(volumes)) {
            if (at < deadline - FadeMs) {
                QCOMPARE(volume, full);
                continue;
            }
            QVERIFY2((volume & 0xFFFF) <= (previous & 0xFFFF), qPrintable(QString::number(deadline - at)));
            const qint64 floor = (full & 0xFFFF) * qMax<qint64>(0, deadline - at) / FadeMs;
            QVERIFY2(qint64(volume & 0xFFFF) >= floor - 1,
                qPrintable(QStringLiteral("%1 with %2 ms left").arg(volume & 0xFFFF).arg(deadline - at)));
            if ((volume & 0xFFFF) < (previous & 0xFFFF))
                ++falling;
            previous = volume;
        }
        QVERIFY2(falling >= 1, qPrintable(QString::number(falling)));

        // What came out of the sound server, once it has gone quiet (half a
        // second of silence, counted in samples): the voice, then silence.
        // How loud its last part was is not asked: where the stop falls in
        // the recording depends on how far behind the recorder runs.
        QTRY_VERIFY_WITH_TIMEOUT(QuietSince(capture, stopSample, speechtest::Rate / 2), 30000);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        const QVector<qint16> samples = capture.Samples();
        capture.Stop();
        constexpr qint64 Rate = speechtest::Rate;
        const speechtest::Span span = speechtest::Analyse(samples, startSample);
        QVERIFY2(span.First >= 0, "the null sink heard nothing");
        const int before = PeakBetween(samples, span.First, span.First + Rate * 6 / 10);
        const int late = PeakBetween(samples, stopSample - Rate * 6 / 10, stopSample - Rate * 15 / 100);
        qInfo("peaks: %d at the start, %d before the stop was seen; volume steps down: %d", before, late, falling);
        QVERIFY2(before > 3 * speechtest::Threshold, qPrintable(QString::number(before)));

        // The choice is saved with the window and comes back at the next start.
        form->close();
        QVERIFY(fx.ReadFile(QStringLiteral(".ini")).contains("TTS_Sleep=15"));
        auto *next = fx.Start();
        QCOMPARE(next->Reading->SleepSetting, 15);
        QVERIFY(next->findChild<QAction *>(QStringLiteral("SleepPopup_15"))->isChecked());
    }

    // The chapter ends at its contents entry's line. A heading such as "2"
    // also stands, as text, in the middle of the chapter before it.
    void sleepTimerStopsAtTheNextContentsEntry_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::newRow("named headings") << QByteArray(
            "<h1>Chapter One</h1>\r\n"
            "The first chapter begins. It has two sentences.\r\n"
            "<h1>Chapter Two</h1>\r\n"
            "The second chapter is never read.\r\n"
            "<h1>Chapter Three</h1>\r\n"
            "Nor is the third.\r\n");
        QTest::newRow("numbered headings") << QByteArray(
            "<h1>1</h1>\r\n"
            "The first chapter begins.\r\n"
            "2 fields and 3 roads. It has two sentences.\r\n"
            "<h1>2</h1>\r\n"
            "The second chapter is never read.\r\n"
            "<h1>3</h1>\r\n"
            "Nor is the third.\r\n");
    }
    void sleepTimerStopsAtTheNextContentsEntry()
    {
        REQUIRE_SOUND();
        QFETCH(QByteArray, html);
        FormFixture fx;
        const QString book = fx.Dir.filePath(QStringLiteral("chapters.html"));
        testfiles::WriteFixture(book, html);
        auto *form = fx.Show({ book });
        QVERIFY(form);
        QCOMPARE(form->Book.TocLines().size(), 3);
        // Chosen in the menu, kept for the next start.
        QAction *chapter = form->findChild<QAction *>(QStringLiteral("SleepPopup_Ch"));
        QVERIFY(chapter);
        ChooseSleepEntry(form, chapter);
        QCOMPARE(form->Reading->SleepSetting, -1);
        QStringList chunks;
        form->Reading->SpeakTap = [&](const QString &text) { chunks << text; };
        form->TTSBox->setCurrentIndex(0);
        // Recorded into a file (fast): Ctrl+R and the save dialog; what
        // the engine was given.
        auto record = [&](const QString &name) {
            chunks.clear();
            const QString wav = fx.Dir.filePath(name);
            AnswerSaveDialog(0, wav);
            KeyOnBook(form, Qt::Key_R, Qt::ControlModifier);
            if (!QTest::qWaitFor(
                    [&] { return QFileInfo::exists(wav) && !form->Reading->Recording && !form->Reading->SpeechTimer->isActive(); },
                    30000))
                return QStringLiteral("(not ended: file %1, recording %2, reading %3, messages: %4)")
                    .arg(QFileInfo::exists(wav)).arg(form->Reading->Recording)
                    .arg(form->Reading->SpeechTimer->isActive()).arg(fx.Messages.join(u'|'));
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

READER_TEST_MAIN(TestFollow)
#include "tst_follow.moc"

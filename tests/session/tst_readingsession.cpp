// Reading aloud and recording below the window, with an engine that answers
// only when the test says so: the queue behind the sounding chunk, stop and
// resume, the chapter's end by its line, the sleep timer, the player's
// commands, the marks, failures, and recordings into files.
#include "session/ReadingSession.h"
#include "session/Recorder.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// An engine whose texts start, name their words and end when the test says.
class FakeEngine : public speech::SpeechEngine {
    Q_OBJECT
public:
    struct Held {
        quint64 Id = 0;
        QString Text;
    };
    QList<Held> Queue; // handed and not yet done, in order
    QStringList Handed; // every text ever handed
    bool Refuse = false;
    QList<double> Shares; // every heard share set
    QStringList Files; // files opened for recording
    int Finished = 0, Discarded = 0, Chapters = 0;

    Capabilities Caps() const override
    {
        return CanWriteToFile | ReportsEachText | ReportsWords | AnswersEmptyText;
    }
    QStringList Voices; // the voice each text was handed with ("": the chosen one)
    QString Selected = QStringLiteral("v-en");
    QList<VoiceChoice> VoiceChoices() const override
    {
        return { { QStringLiteral("v-en"), QStringLiteral("English"),
                     { QStringLiteral("en-gb"), QStringLiteral("en") } },
            { QStringLiteral("v-ru"), QStringLiteral("Russian"), { QStringLiteral("ru") } },
            { QStringLiteral("v-de"), QStringLiteral("German"), { QStringLiteral("de") } } };
    }
    QString SelectedVoiceId() const override { return Selected; }
    QString SelectedLanguage() const override
    {
        for (const VoiceChoice &v : VoiceChoices())
            if (v.Id == Selected)
                return v.Languages.first();
        return {};
    }
    quint64 SpeakQueuedAs(const QString &text, const QString &voiceId) override
    {
        const quint64 id = SpeakQueued(text);
        if (id)
            Voices.last() = voiceId;
        return id;
    }
    quint64 SpeakQueued(const QString &text) override
    {
        if (Refuse) {
            LastError = core::Message(QStringLiteral("the engine refused"));
            return 0;
        }
        Queue.append({ ++Next, text });
        Handed.append(text);
        Voices.append(QString());
        return Next;
    }
    void Stop() override
    {
        const QList<Held> dropped = std::exchange(Queue, {});
        for (const Held &h : dropped)
            emit TextDataDone(h.Id);
    }
    bool IsSpeaking() const override { return !Queue.isEmpty(); }
    Range VolumeRange() const override { return { 0, 100 }; }
    Range PitchRange() const override { return { 0, 100 }; }
    Range RateRange() const override { return { 0, 100 }; }
    void SetVolume(int, bool) override { }
    void SetPitch(int) override { }
    void SetRate(int) override { }
    void SetHeardShare(double share) override { Shares.append(share); }
    bool RecordTo(const QString &fileName, speech::SoundFormat, const speech::SoundTags &, bool) override
    {
        Files.append(fileName);
        return true;
    }
    bool FinishFile() override
    {
        ++Finished;
        return true;
    }
    void DiscardFile() override { ++Discarded; }
    void NextChapter() override { ++Chapters; }

    // The first text held begins to sound.
    void Begin() { emit TextDataStarted(Queue.first().Id); }
    // A word of the first text is heard.
    void Word(int offset, int length) { emit WordSpoken(Queue.first().Id, offset, length); }
    // The first text has been heard (or written).
    void End()
    {
        const Held h = Queue.takeFirst();
        emit TextDataDone(h.Id);
    }
    void Fail() { emit Failed(core::Message(QStringLiteral("the sound went away"))); }

private:
    quint64 Next = 0;
};

// Two pages of one spread (or the pad), with the book lines they show.
class FakeText : public session::ReadingText {
public:
    QString Pages[3]; // 0 the pad, 1 and 2 the pages
    int Carets[3] = { 1, 1, 1 };
    int Active = 1;
    int Spread = 0, Cur = 0; // SpreadLine and CurLine
    QHash<int, QPair<int, int>> Lines; // book line -> (page, offset)
    QList<QPair<QString, QString>> NextSpreads; // spreads after this one
    QList<QPair<QString, QString>> PrevSpreads; // spreads before it, the nearest last
    int Turns = 0;
    core::TextMarks PageMarks[3];
    QString Language; // the book's

    int ActivePage() const override { return Active; }
    core::TextMarks Marks(int page) const override { return PageMarks[page]; }
    QString BookLanguage() const override { return Language; }
    QString Text(int page) const override { return Pages[page]; }
    int Caret(int page) const override { return Carets[page]; }
    void MoveCaret(int page, int caret, int) override { Carets[page] = caret; }
    bool TurnSpread() override
    {
        Carets[1] = 0;
        if (NextSpreads.isEmpty())
            return false;
        PrevSpreads.append({ Pages[1], Pages[2] });
        Show(NextSpreads.takeFirst());
        return true;
    }
    void TurnToRightPage() override
    {
        Active = 2;
        Carets[2] = 0;
    }
    void TurnToLeftPage() override { Active = 1; }
    bool TurnSpreadBack() override
    {
        if (PrevSpreads.isEmpty())
            return false;
        NextSpreads.prepend({ Pages[1], Pages[2] });
        Show(PrevSpreads.takeLast());
        return true;
    }
    // Another spread shows, its left page active.
    void Show(const QPair<QString, QString> &spread)
    {
        Pages[1] = spread.first;
        Pages[2] = spread.second;
        Carets[1] = Carets[2] = 0;
        Active = 1;
        ++Turns;
    }
    int Revision(int) const override { return -1; }
    int SpreadLine() const override { return Spread; }
    int CurLine() const override { return Cur; }
    bool LineStart(int line, int *page, int *offset) const override
    {
        if (!Lines.contains(line))
            return false;
        *page = Lines.value(line).first;
        *offset = Lines.value(line).second;
        return true;
    }
};

class FakeControls : public session::VoiceControls {
public:
    session::VoiceBars Shown { { 0, 100 }, { 0, 100 }, { 0, 100 }, 50, 50, 50 };
    session::VoiceBars Bars() const override { return Shown; }
    void ShowBars(const session::VoiceBars &bars) override { Shown = bars; }
    int Entry() const override { return 0; }
    void ShowEntry(int) override { }
    void AddEntries(const QStringList &) override { }
    int EntryCount() const override { return 1; }
};

// A session reading through a fake engine.
struct Rig {
    FakeText Text;
    FakeControls Controls;
    session::ReadingSession Session { &Text, &Controls };
    session::Recorder Recorder { &Session };
    FakeEngine *Engine = nullptr;

    Rig()
    {
        auto engine = std::make_unique<FakeEngine>();
        Engine = engine.get();
        Session.UseEngine(std::move(engine));
        // Short chunks: a sentence each.
        Session.SpeechBufSize = 8;
    }
    // Answers every text the session hands over until `done` has come.
    void Drain(const QSignalSpy &done)
    {
        while (done.isEmpty()) {
            QTRY_VERIFY(!Engine->Queue.isEmpty() || !done.isEmpty());
            if (!Engine->Queue.isEmpty()) {
                Engine->Begin();
                Engine->End();
            }
        }
    }
    // The pages the step tests read: sentences at 0, 7 and 15 on the left
    // (paragraphs at 0 and 15), two on the right, and a spread after them.
    void StepPages()
    {
        Text.Pages[1] = QStringLiteral("Aa bb. Cc dd.\r\nEe ff.");
        Text.Pages[2] = QStringLiteral("Gg hh. Ii jj.");
        Text.NextSpreads = { { QStringLiteral("Kk ll."), QStringLiteral("Mm nn.") } };
    }
    // Reading starts at the caret of the page; the last word of the chunk
    // that sounds is heard. Answers that chunk.
    QString HearFrom(int page, int caret)
    {
        Text.Active = page;
        Text.Carets[page] = caret;
        Session.Start();
        if (!QTest::qWaitFor([this] { return Engine->Handed.size() >= 2; }))
            return QString();
        const QString heard = Engine->Queue.first().Text;
        Engine->Begin();
        const int word = int(heard.lastIndexOf(QLatin1Char(' '))) + 1;
        Engine->Word(word, int(heard.size()) - word - 1);
        return heard;
    }
    // What was handed, with the blanks the engine gets for line breaks.
    QString HandedText() const { return Engine->Handed.join(QString()); }
    // Each text handed as "voice|text".
    QStringList HandedWithVoices() const
    {
        QStringList out;
        for (qsizetype i = 0; i < Engine->Handed.size(); ++i)
            out << Engine->Voices.value(i) + QLatin1Char('|') + Engine->Handed.at(i);
        return out;
    }
};

using State = session::ReadingSession::State;

} // namespace

class TestReadingSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A minute of the sleep timer lasts a millisecond here.
        qputenv("TESSAVON_SLEEP_MINUTE_MS", "1");
        qRegisterMetaType<session::RecordingResult>();
    }

    // One chunk waits behind the sounding one, no more; the reading point
    // moves past a chunk only once it sounds.
    void queuesOneChunkBehindTheSoundingOne()
    {
        Rig rig;
        rig.Text.Pages[1] = QStringLiteral("Aa bb. Cc dd. Ee ff. Gg hh.");
        rig.Session.Start();
        QCOMPARE(rig.Session.CurrentState(), State::Reading);
        QTRY_COMPARE(rig.Engine->Handed.size(), 2);
        QCOMPARE(rig.Engine->Handed, QStringList({ QStringLiteral("Aa bb."), QStringLiteral(" Cc dd.") }));
        QVERIFY(rig.Session.PassQueue->HasQueued());
        QVERIFY(!rig.Session.PassQueue->CanQueue());
        // The caret stands past the sounding chunk, not past the queued one.
        QCOMPARE(rig.Text.Carets[1], 7);
        rig.Engine->Begin();
        rig.Engine->End();
        // The queued chunk sounds now: the caret follows it, and the next
        // one waits behind it.
        QTRY_COMPARE(rig.Engine->Handed.size(), 3);
        QCOMPARE(rig.Engine->Handed.last(), QStringLiteral(" Ee ff."));
        QCOMPARE(rig.Text.Carets[1], 14);
        QCOMPARE(rig.Engine->Queue.size(), 2);
    }

    // Stop forgets what the engine holds; Start reads on from the caret,
    // wherever it was put.
    void stopAndResumeAtTheCaret_data()
    {
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("first");
        QTest::newRow("where reading stopped") << -1 << QStringLiteral(" Ee ff.");
        QTest::newRow("a word put under the caret") << 18 << QStringLiteral("ff.");
        QTest::newRow("the start of the page") << 1 << QStringLiteral("Aa bb.");
    }
    void stopAndResumeAtTheCaret()
    {
        QFETCH(int, caret);
        QFETCH(QString, first);
        Rig rig;
        rig.Text.Pages[1] = QStringLiteral("Aa bb. Cc dd. Ee ff. Gg hh.");
        QSignalSpy cleared(&rig.Session, &session::ReadingSession::MarksCleared);
        rig.Session.Start();
        QTRY_COMPARE(rig.Engine->Handed.size(), 2);
        rig.Engine->Begin();
        rig.Engine->End();
        QTRY_COMPARE(rig.Text.Carets[1], 14);
        rig.Session.Stop();
        QCOMPARE(rig.Session.CurrentState(), State::Idle);
        QVERIFY(rig.Engine->Queue.isEmpty());
        QVERIFY(rig.Session.SpokenChunks.isEmpty());
        QVERIFY(!cleared.isEmpty());
        if (caret > 0)
            rig.Text.Carets[1] = caret;
        const qsizetype before = rig.Engine->Handed.size();
        rig.Session.Start();
        QTRY_VERIFY(rig.Engine->Handed.size() > before);
        QCOMPARE(rig.Engine->Handed.at(before), first);
    }

    // The step keys while reading: from the sentence heard (a word of it
    // named by the engine), what the engine held is dropped and the chunk at
    // the new place is handed over at once; its mark shows where it is.
    void stepsWhileReading_data()
    {
        QTest::addColumn<int>("page"); // where reading starts (the heard sentence's chunk)
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("elapsedMs"); // since the heard sentence began
        QTest::addColumn<bool>("paragraph");
        QTest::addColumn<int>("direction");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<int>("toPage"); // the mark's page and sentence start
        QTest::addColumn<int>("toOffset");
        QTest::addColumn<QString>("firstText"); // of the new place's spread's left page
        // Left page "Aa bb. Cc dd.\r\nEe ff." (sentences at 0, 7, 15;
        // paragraphs at 0, 15), right page "Gg hh. Ii jj.", a spread before
        // and one after.
        QTest::newRow("next, from the middle of a sentence")
            << 1 << 7 << 2000 << false << 1 << true << 1 << 15 << "Aa";
        QTest::newRow("previous, later in a sentence: its start")
            << 1 << 7 << 2000 << false << -1 << true << 1 << 7 << "Aa";
        QTest::newRow("previous, in its first second: the one before")
            << 1 << 7 << 500 << false << -1 << true << 1 << 0 << "Aa";
        QTest::newRow("next, across the page boundary")
            << 1 << 15 << 2000 << false << 1 << true << 2 << 0 << "Aa";
        QTest::newRow("previous, back across the page boundary")
            << 2 << 1 << 500 << false << -1 << true << 1 << 15 << "Aa";
        QTest::newRow("next, on to the next spread")
            << 2 << 7 << 2000 << false << 1 << true << 1 << 0 << "Kk";
        QTest::newRow("previous, back to the spread before")
            << 1 << 1 << 500 << false << -1 << true << 2 << 0 << "Uu";
        QTest::newRow("next paragraph") << 1 << 7 << 2000 << true << 1 << true << 1 << 15 << "Aa";
        QTest::newRow("previous paragraph, later in it: its start")
            << 1 << 7 << 2000 << true << -1 << true << 1 << 0 << "Aa";
        QTest::newRow("next paragraph, across the page boundary")
            << 1 << 15 << 2000 << true << 1 << true << 2 << 0 << "Aa";
    }
    void stepsWhileReading()
    {
        QFETCH(int, page);
        QFETCH(int, caret);
        QFETCH(int, elapsedMs);
        QFETCH(bool, paragraph);
        QFETCH(int, direction);
        QFETCH(bool, moves);
        QFETCH(int, toPage);
        QFETCH(int, toOffset);
        QFETCH(QString, firstText);
        Rig rig;
        qint64 now = 1000000;
        rig.Session.Clock = [&now] { return now; };
        rig.StepPages();
        rig.Text.PrevSpreads = { { QStringLiteral("Uu vv."), QStringLiteral("Ww xx, yy zz.") } };
        QVERIFY(!rig.HearFrom(page, caret).isEmpty());
        now += elapsedMs;
        QSignalSpy marks(&rig.Session, &session::ReadingSession::MarkChanged);
        QSignalSpy cleared(&rig.Session, &session::ReadingSession::MarksCleared);
        const qsizetype handedBefore = rig.Engine->Handed.size();
        QCOMPARE(rig.Session.StepBy(
                     paragraph ? speech::StepUnit::Paragraph : speech::StepUnit::Sentence, direction),
            moves);
        QCOMPARE(rig.Session.CurrentState(), State::Reading);
        // At once: handed before the loop's next turn, and what sounded is gone.
        QVERIFY(rig.Engine->Handed.size() > handedBefore);
        QVERIFY(!cleared.isEmpty());
        QCOMPARE(rig.Engine->Queue.first().Text, rig.Engine->Handed.at(handedBefore));
        QCOMPARE(rig.Text.Pages[1].left(2), firstText);
        rig.Engine->Begin();
        QVERIFY(!marks.isEmpty());
        QCOMPARE(marks.last().at(0).toInt(), toPage);
        QCOMPARE(marks.last().at(1).toInt(), toOffset);
    }

    // At the book's first and last sentences: back restarts the first, and
    // on leaves the last sounding as it is.
    void stepsAtTheBooksEnds()
    {
        Rig rig;
        rig.Text.Pages[1] = QStringLiteral("Aa bb. Cc dd.");
        rig.Text.Pages[2] = QStringLiteral("Gg hh.");
        rig.Session.Start();
        QTRY_COMPARE(rig.Engine->Handed.size(), 2);
        rig.Engine->Begin();
        QVERIFY(rig.Session.StepBy(speech::StepUnit::Sentence, -1));
        QCOMPARE(rig.Engine->Queue.first().Text, QStringLiteral("Aa bb. "));
        QCOMPARE(rig.Engine->Handed.at(2), QStringLiteral("Aa bb. "));
        QVERIFY(rig.Session.StepBy(speech::StepUnit::Paragraph, 1));
        QTRY_COMPARE(rig.Text.Active, 2);
        rig.Engine->Begin();
        const qsizetype handed = rig.Engine->Handed.size();
        const QString sounding = rig.Engine->Queue.first().Text;
        QCOMPARE(sounding, QStringLiteral("Gg hh."));
        QVERIFY(!rig.Session.StepBy(speech::StepUnit::Sentence, 1));
        QVERIFY(!rig.Session.StepBy(speech::StepUnit::Paragraph, 1));
        QCOMPARE(rig.Engine->Queue.first().Text, sounding);
        QCOMPARE(rig.Engine->Handed.size(), handed);
        QCOMPARE(rig.Session.CurrentState(), State::Reading);
    }

    // Not reading, the same steps move the caret, from where it stands.
    void stepsMoveTheCaretWhenNotReading_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("caret");
        QTest::addColumn<bool>("paragraph");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("toPage");
        QTest::addColumn<int>("toCaret");
        QTest::newRow("next, from the middle") << 1 << 9 << false << 1 << 1 << 15;
        QTest::newRow("previous, from the middle: its start") << 1 << 9 << false << -1 << 1 << 7;
        QTest::newRow("previous, from a start: the one before") << 1 << 7 << false << -1 << 1 << 0;
        QTest::newRow("next, across the page boundary") << 1 << 16 << false << 1 << 2 << 0;
        QTest::newRow("previous, back across it") << 2 << 0 << false << -1 << 1 << 15;
        QTest::newRow("next paragraph") << 1 << 2 << true << 1 << 1 << 15;
        QTest::newRow("previous paragraph, from the middle") << 1 << 9 << true << -1 << 1 << 0;
        QTest::newRow("the pad") << 0 << 2 << false << 1 << 0 << 7;
        QTest::newRow("the pad, previous paragraph") << 0 << 17 << true << -1 << 0 << 15;
    }
    void stepsMoveTheCaretWhenNotReading()
    {
        QFETCH(int, page);
        QFETCH(int, caret);
        QFETCH(bool, paragraph);
        QFETCH(int, direction);
        QFETCH(int, toPage);
        QFETCH(int, toCaret);
        Rig rig;
        rig.Text.Pages[0] = rig.Text.Pages[1] = QStringLiteral("Aa bb. Cc dd.\r\nEe ff.");
        rig.Text.Pages[2] = QStringLiteral("Gg hh. Ii jj.");
        rig.Text.Active = page;
        rig.Text.Carets[page] = caret;
        QVERIFY(rig.Session.StepBy(
            paragraph ? speech::StepUnit::Paragraph : speech::StepUnit::Sentence, direction));
        QCOMPARE(rig.Session.CurrentState(), State::Idle);
        QVERIFY(rig.Engine->Handed.isEmpty());
        QCOMPARE(rig.Text.Active, toPage);
        QCOMPARE(rig.Text.Carets[toPage], toCaret);
    }

    // In the pad while reading: the step reads on from the new sentence.
    void stepsInThePadWhileReading()
    {
        Rig rig;
        rig.Text.Active = 0;
        rig.Text.Pages[0] = QStringLiteral("Aa bb. Cc dd. Ee ff.");
        rig.Text.Carets[0] = 0;
        rig.Session.Start();
        QTRY_COMPARE(rig.Engine->Handed.size(), 2);
        rig.Engine->Begin();
        rig.Engine->Word(0, 2);
        QSignalSpy marks(&rig.Session, &session::ReadingSession::MarkChanged);
        QVERIFY(rig.Session.StepBy(speech::StepUnit::Sentence, 1));
        QVERIFY(rig.Session.StepBy(speech::StepUnit::Sentence, 1));
        QCOMPARE(rig.Engine->Queue.first().Text, QStringLiteral(" Ee ff."));
        rig.Engine->Begin();
        QCOMPARE(marks.last().at(0).toInt(), 0);
        QCOMPARE(marks.last().at(1).toInt(), 14);
    }

    // Reading stopped to be taken up again leaves the caret at the start of
    // the sentence heard, on the spread before when the loop had turned the
    // spread under its last chunk; the next start reads that sentence.
    void keepsTheHeardSentence_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("toPage");
        QTest::addColumn<int>("toCaret");
        QTest::addColumn<QString>("firstText");
        QTest::newRow("in the middle of a page") << 1 << 7 << 1 << 7 << "Aa";
        QTest::newRow("the right page") << 2 << 1 << 2 << 0 << "Aa";
        QTest::newRow("the spread's last sentence, the spread turned") << 2 << 7 << 2 << 7 << "Aa";
    }
    void keepsTheHeardSentence()
    {
        QFETCH(int, page);
        QFETCH(int, caret);
        QFETCH(int, toPage);
        QFETCH(int, toCaret);
        QFETCH(QString, firstText);
        Rig rig;
        rig.StepPages();
        const QString heard = rig.HearFrom(page, caret);
        QVERIFY(!heard.isEmpty());
        QVERIFY(rig.Session.KeepHeardSentence());
        rig.Session.Stop();
        QCOMPARE(rig.Text.Pages[1].left(2), firstText);
        QCOMPARE(rig.Text.Active, toPage);
        QCOMPARE(rig.Text.Carets[toPage], toCaret);
        const qsizetype before = rig.Engine->Handed.size();
        rig.Session.Start();
        QTRY_VERIFY(rig.Engine->Handed.size() > before);
        QCOMPARE(rig.Engine->Handed.at(before).trimmed(), heard.trimmed());
    }

    // Stopped before a word is heard, the chunk that was to sound is kept:
    // the caret goes back to where reading began.
    void keepsTheChunkNotHeardYet()
    {
        Rig rig;
        rig.Text.Pages[1] = QStringLiteral("Aa bb. Cc dd. Ee ff.");
        rig.Text.Carets[1] = 7;
        rig.Session.Start();
        QTRY_COMPARE(rig.Engine->Handed.size(), 2);
        QVERIFY(rig.Text.Carets[1] > 7);
        QVERIFY(rig.Session.KeepHeardSentence());
        rig.Session.Stop();
        QCOMPARE(rig.Text.Carets[1], 7);
    }

    // The page ends: reading goes on on the right page, then on the next
    // spread; at the book's end it stops once the last chunk is heard.
    void readsOnAcrossPagesToTheEnd()
    {
        Rig rig;
        rig.Text.Pages[1] = QStringLiteral("Aa bb.");
        rig.Text.Pages[2] = QStringLiteral("Cc dd.");
        rig.Text.NextSpreads = { { QStringLiteral("Ee ff."), QStringLiteral("Gg hh.") } };
        QSignalSpy ended(&rig.Session, &session::ReadingSession::Ended);
        rig.Session.Start();
        rig.Drain(ended);
        QCOMPARE(rig.Engine->Handed,
            QStringList({ QStringLiteral("Aa bb."), QStringLiteral("Cc dd."), QStringLiteral("Ee ff."),
                QStringLiteral("Gg hh.") }));
        QCOMPARE(rig.Text.Turns, 1);
        QCOMPARE(rig.Session.CurrentState(), State::Idle);
    }

    // "At the end of this chapter" stops at the next contents entry's line,
    // even where its heading's text stands in the chapter too.
    void endsAtTheChapterFoundByLine_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("headingOffset");
        QTest::addColumn<QString>("read");
        QTest::newRow("numbered heading") << QStringLiteral("Go 2 ways. 2 by 2.\r\n2\r\nNext part.") << 20
                                          << QStringLiteral("Go 2 ways. 2 by 2.");
        QTest::newRow("roman heading")
            << QStringLiteral("Part II of II.\r\nII\r\nNext part.") << 16 << QStringLiteral("Part II of II.");
    }
    void endsAtTheChapterFoundByLine()
    {
        QFETCH(QString, page);
        QFETCH(int, headingOffset);
        QFETCH(QString, read);
        Rig rig;
        rig.Text.Pages[1] = page;
        rig.Text.Spread = 0;
        rig.Text.Cur = 3;
        rig.Text.Lines = { { 1, { 1, 0 } }, { 2, { 1, headingOffset } }, { 3, { 1, headingOffset + 3 } } };
        rig.Session.ContentsLines = [] { return QList<int> { 1, 2 }; };
        rig.Session.SetSleep(-1);
        QSignalSpy ended(&rig.Session, &session::ReadingSession::Ended);
        rig.Session.Start();
        rig.Drain(ended);
        QCOMPARE(rig.HandedText(), read);
        QCOMPARE(rig.Session.CurrentState(), State::Idle);
    }

    // Minutes are listening time: they end reading with a fade, and leave a
    // recording alone, which is written faster than it sounds.
    void sleepTimer_data()
    {
        QTest::addColumn<bool>("recording");
        QTest::newRow("reading") << false;
        QTest::newRow("recording") << true;
    }
    void sleepTimer()
    {
        QFETCH(bool, recording);
        Rig rig;
        qint64 now = 1000000;
        rig.Session.Clock = [&now] { return now; };
        rig.Session.SleepFadeMs = 20; // the 15 minutes last 15 ms here
        rig.Text.Pages[1] = QStringLiteral("Aa bb. Cc dd. Ee ff. Gg hh.");
        rig.Session.SetSleep(15);
        QSignalSpy slept(&rig.Session, &session::ReadingSession::SleepEnded);
        if (recording) {
            session::FileTarget target;
            target.File = QStringLiteral("/nowhere/reading.wav");
            QVERIFY(rig.Recorder.StartFile(target));
            QCOMPARE(rig.Engine->Files, QStringList { target.File });
        }
        rig.Session.Start();
        QTRY_COMPARE(rig.Engine->Handed.size(), 2);
        rig.Engine->Begin();
        if (recording) {
            QCOMPARE(rig.Session.CurrentState(), State::Recording);
            QVERIFY(!rig.Session.SleepTimer->isActive());
            return;
        }
        // The last of the time: the voice dies away.
        QTRY_VERIFY(!rig.Engine->Shares.isEmpty());
        QCOMPARE(rig.Engine->Shares.first(), 0.75);
        QCOMPARE(rig.Session.CurrentState(), State::Reading);
        now += 15;
        QTRY_COMPARE(slept.size(), 1);
        QCOMPARE(rig.Session.CurrentState(), State::Idle);
        // It comes back whole for the next reading.
        QCOMPARE(rig.Engine->Shares.last(), 1.0);
        QVERIFY(rig.Engine->Queue.isEmpty());
    }

    // The desktop's player: a recording is no playback, and Play while
    // reading leaves the sentence that sounds alone.
    void playerCommands_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("acts");
        QTest::newRow("idle: play") << "idle" << 40045 << true;
        QTest::newRow("idle: play-pause") << "idle" << 40046 << true;
        QTest::newRow("reading: play") << "reading" << 40045 << false;
        QTest::newRow("reading: play-pause") << "reading" << 40046 << true;
        QTest::newRow("reading: stop") << "reading" << 40047 << true;
        QTest::newRow("reading: next page") << "reading" << 40048 << true;
        QTest::newRow("recording: play-pause") << "recording" << 40046 << false;
        QTest::newRow("recording: stop") << "recording" << 40047 << false;
        QTest::newRow("recording: next page") << "recording" << 40048 << false;
        QTest::newRow("recording: raise") << "recording" << 40000 << true;
        QTest::newRow("recording: quit") << "recording" << 40001 << true;
    }
    void playerCommands()
    {
        QFETCH(QString, state);
        QFETCH(int, id);
        QFETCH(bool, acts);
        Rig rig;
        rig.Text.Pages[1] = QStringLiteral("Aa bb. Cc dd.");
        if (state == QLatin1String("recording")) {
            session::FileTarget target;
            target.File = QStringLiteral("/nowhere/reading.wav");
            QVERIFY(rig.Recorder.StartFile(target));
        }
        if (state != QLatin1String("idle"))
            rig.Session.Start();
        QCOMPARE(rig.Session.PlayerMayAct(id), acts);
    }

    // The sentence heard, then each word in it, in the order the engine
    // names them; a chunk of a page turned away marks nothing.
    void marksInOrder()
    {
        Rig rig;
        rig.Session.SpeechBufSize = 40;
        rig.Text.Pages[1] = QStringLiteral("Aa bb cc. Dd ee.");
        QList<QList<int>> marks;
        connect(&rig.Session, &session::ReadingSession::MarkChanged, this,
            [&](int page, int s, int sl, int w, int wl) {
                marks.append({ page, s, sl, w, wl });
            });
        rig.Session.Start();
        QTRY_COMPARE(rig.Engine->Handed.size(), 1);
        QCOMPARE(rig.Engine->Handed.first(), QStringLiteral("Aa bb cc. Dd ee."));
        rig.Engine->Begin();
        rig.Engine->Word(0, 2);
        rig.Engine->Word(3, 2);
        rig.Engine->Word(10, 2);
        const QList<QList<int>> expected {
            { 1, 0, 16, 0, 0 }, // the chunk, until a word is named
            { 1, 0, 9, 0, 2 }, // "Aa" in "Aa bb cc."
            { 1, 0, 9, 3, 2 }, // "bb"
            { 1, 10, 6, 10, 2 }, // "Dd" in "Dd ee."
        };
        QCOMPARE(marks, expected);
        rig.Text.Pages[1] = QStringLiteral("Another spread.");
        rig.Engine->Word(13, 2);
        QCOMPARE(marks.size(), expected.size());
        rig.Session.SetMarkWords(false);
        rig.Text.Pages[1] = QStringLiteral("Aa bb cc. Dd ee.");
        rig.Engine->Word(13, 2);
        QCOMPARE(marks.size(), expected.size());
    }

    // Each run of another language is handed as a text of its own with the
    // voice of its language; the chosen voice reads its own language.
    void voicePerLanguage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QList<core::TextMarks::Language>>("declared");
        QTest::addColumn<QString>("bookLanguage");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("otherVoice");
        QTest::addColumn<QStringList>("handed");
        const QList<core::TextMarks::Language> none;
        QTest::newRow("Russian voice, an English quotation")
            << QStringLiteral("Он сказал: «Hello, friend». Ушёл.") << none << QString()
            << QStringLiteral("v-ru") << QString()
            << QStringList { QStringLiteral("|Он сказал: "), QStringLiteral("v-en|«Hello, friend». "),
                   QStringLiteral("|Ушёл.") };
        QTest::newRow("English voice, Russian names")
            << QStringLiteral("We met Иван in Moscow.") << none << QString() << QStringLiteral("v-en")
            << QString()
            << QStringList { QStringLiteral("|We met "), QStringLiteral("v-ru|Иван "),
                   QStringLiteral("|in Moscow.") };
        QTest::newRow("a passage the book declares German")
            << QStringLiteral("He sang Stille Nacht twice.")
            << QList<core::TextMarks::Language> { { 8, 12, QStringLiteral("de") } } << QStringLiteral("en")
            << QStringLiteral("v-en") << QString()
            << QStringList { QStringLiteral("|He sang "), QStringLiteral("v-de|Stille Nacht "),
                   QStringLiteral("|twice.") };
        QTest::newRow("one voice for every other language")
            << QStringLiteral("We met Иван in Moscow.") << none << QString() << QStringLiteral("v-en")
            << QStringLiteral("v-de")
            << QStringList { QStringLiteral("|We met "), QStringLiteral("v-de|Иван "),
                   QStringLiteral("|in Moscow.") };
        QTest::newRow("a language without a voice stays with the chosen one")
            << QStringLiteral("He said bonjour twice.")
            << QList<core::TextMarks::Language> { { 8, 7, QStringLiteral("fr") } } << QStringLiteral("en")
            << QStringLiteral("v-en") << QString()
            << QStringList { QStringLiteral("|He said bonjour twice.") };
    }
    void voicePerLanguage()
    {
        QFETCH(QString, page);
        QFETCH(QList<core::TextMarks::Language>, declared);
        QFETCH(QString, bookLanguage);
        QFETCH(QString, chosen);
        QFETCH(QString, otherVoice);
        QFETCH(QStringList, handed);
        Rig rig;
        rig.Session.SpeechBufSize = 200;
        rig.Engine->Selected = chosen;
        rig.Session.SetOtherVoice(otherVoice);
        rig.Text.Pages[1] = page;
        rig.Text.PageMarks[1].Languages = declared;
        rig.Text.Language = bookLanguage;
        rig.Session.Start();
        QTRY_VERIFY(rig.Engine->Handed.size() >= handed.size());
        QCOMPARE(rig.HandedWithVoices(), handed);
        // The pass goes on to its end through the runs.
        QSignalSpy ended(&rig.Session, &session::ReadingSession::Ended);
        rig.Drain(ended);
    }

    // The marks of a run's words land on the page's words, whatever run
    // the word is in.
    void marksAcrossRuns()
    {
        Rig rig;
        rig.Session.SpeechBufSize = 200;
        rig.Engine->Selected = QStringLiteral("v-ru");
        rig.Text.Pages[1] = QStringLiteral("Он сказал: Hello there. Да.");
        QList<QList<int>> words;
        connect(&rig.Session, &session::ReadingSession::MarkChanged, this,
            [&](int page, int, int, int w, int wl) {
                if (wl > 0)
                    words.append({ page, w, wl });
            });
        rig.Session.Start();
        QTRY_COMPARE(rig.Engine->Handed.size(), 3);
        QCOMPARE(rig.Engine->Handed.at(1), QStringLiteral("Hello there. "));
        rig.Engine->Begin();
        rig.Engine->Word(3, 6); // "сказал"
        rig.Engine->End();
        rig.Engine->Begin();
        rig.Engine->Word(6, 5); // "there"
        rig.Engine->End();
        rig.Engine->Begin();
        rig.Engine->Word(0, 2); // "Да"
        const QList<QList<int>> expected { { 1, 3, 6 }, { 1, 17, 5 }, { 1, 24, 2 } };
        QCOMPARE(words, expected);
    }

    // Note references are left out of what is read, and back in with the
    // choice; an address is read as its host, or as written.
    void theProse_data()
    {
        QTest::addColumn<bool>("readNotes");
        QTest::addColumn<bool>("linksAsHosts");
        QTest::addColumn<QString>("handed");
        QTest::newRow("as the reader finds it")
            << false << true << QStringLiteral("The harbour was calm, see link to example.org.");
        QTest::newRow("note markers read")
            << true << true << QStringLiteral("The harbour[12] was calm, see link to example.org.");
        QTest::newRow("addresses as written")
            << false << false << QStringLiteral("The harbour was calm, see https://www.example.org/x.");
    }
    void theProse()
    {
        QFETCH(bool, readNotes);
        QFETCH(bool, linksAsHosts);
        QFETCH(QString, handed);
        Rig rig;
        rig.Session.SpeechBufSize = 200;
        rig.Session.ReadNoteMarkers = readNotes;
        rig.Session.LinksAsHosts = linksAsHosts;
        rig.Text.Pages[1] = QStringLiteral("The harbour[12] was calm, see https://www.example.org/x.");
        rig.Text.PageMarks[1].Notes = { { 11, 4 } };
        rig.Session.Start();
        QTRY_COMPARE(rig.Engine->Handed.size(), 1);
        QCOMPARE(rig.Engine->Handed.first(), handed);
        // "calm" is still marked where the page shows it.
        QList<int> word;
        connect(&rig.Session, &session::ReadingSession::MarkChanged, this, [&](int, int, int, int w, int wl) {
            word = { w, wl };
        });
        rig.Engine->Begin();
        rig.Engine->Word(int(handed.indexOf(QStringLiteral("calm"))), 4);
        QCOMPARE(word, (QList<int> { 20, 4 }));
    }

    // A whole book's recording reads each language with its voice too, by
    // the marks of its lines.
    void bookRecordingReadsEachLanguage()
    {
        Rig rig;
        rig.Engine->Selected = QStringLiteral("v-ru");
        rig.Session.SpeechBufSize = 200;
        const QStringList lines { QString(), QStringLiteral("Глава"),
            QStringLiteral("Он спел Stille Nacht[1].") };
        session::BookPlan plan;
        plan.Folder = QStringLiteral("/nowhere");
        plan.Tracks = speech::PlanBookTracks({ { 1, QStringLiteral("Глава") } }, 2, QStringLiteral("Book"),
            plan.Folder, speech::SoundFormat::Wav);
        plan.TotalLines = 2;
        plan.ShownLine = [&](int n) { return lines.value(n); };
        plan.MarkedLine = [&](int n, core::TextMarks *marks) {
            if (n == 2) {
                marks->Languages = { { 8, 12, QStringLiteral("de") } };
                marks->Notes = { { 20, 3 } };
            }
            return lines.value(n);
        };
        plan.BookLanguage = QStringLiteral("ru");
        QSignalSpy finished(&rig.Recorder, &session::Recorder::Finished);
        QVERIFY(rig.Recorder.StartBook(plan));
        rig.Drain(finished);
        QCOMPARE(rig.HandedWithVoices(),
            QStringList({ QStringLiteral("|Глава  Он спел "), QStringLiteral("v-de|Stille Nacht.") }));
    }

    // A failing engine ends the pass and says why; in a recording the
    // recorder ends the recording with that reason.
    void engineFailure_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("recording");
        QTest::newRow("text refused") << true << false;
        QTest::newRow("sound lost while reading") << false << false;
        QTest::newRow("text refused while recording") << true << true;
        QTest::newRow("write failed while recording") << false << true;
    }
    void engineFailure()
    {
        QFETCH(bool, refuse);
        QFETCH(bool, recording);
        Rig rig;
        rig.Text.Pages[1] = QStringLiteral("Aa bb. Cc dd.");
        QSignalSpy failed(&rig.Session, &session::ReadingSession::Failed);
        QSignalSpy finished(&rig.Recorder, &session::Recorder::Finished);
        if (recording) {
            session::FileTarget target;
            target.File = QStringLiteral("/nowhere/reading.wav");
            QVERIFY(rig.Recorder.StartFile(target));
        }
        rig.Engine->Refuse = refuse;
        rig.Session.Start();
        if (!refuse) {
            QTRY_COMPARE(rig.Engine->Handed.size(), 2);
            rig.Engine->Begin();
            rig.Engine->Fail();
        }
        if (recording) {
            QTRY_COMPARE(finished.size(), 1);
            const auto result = finished.first().first().value<session::RecordingResult>();
            QCOMPARE(result.What, session::RecordingResult::Kind::Failed);
            QVERIFY(!result.Error.IsEmpty());
            QVERIFY(failed.isEmpty());
        } else {
            QTRY_COMPARE(failed.size(), 1);
            QVERIFY(!failed.first().first().value<core::Message>().IsEmpty());
        }
        QTRY_COMPARE(rig.Session.CurrentState(), State::Idle);
        QVERIFY(!rig.Session.SpeechTimer->isActive());
    }

    // Ctrl+R: reading into the file to the end completes the file.
    void recordingToTheEndCompletesTheFile()
    {
        Rig rig;
        rig.Text.Pages[1] = QStringLiteral("Aa bb.");
        QSignalSpy finished(&rig.Recorder, &session::Recorder::Finished);
        session::FileTarget target;
        target.File = QStringLiteral("/nowhere/reading.wav");
        QVERIFY(rig.Recorder.StartFile(target));
        rig.Session.Start();
        rig.Drain(finished);
        QCOMPARE(rig.Engine->Handed.first(), QStringLiteral("Aa bb."));
        QCOMPARE(finished.size(), 1);
        const auto result = finished.first().first().value<session::RecordingResult>();
        QCOMPARE(result.What, session::RecordingResult::Kind::FileWritten);
        QCOMPARE(result.File, target.File);
        QCOMPARE(rig.Engine->Finished, 1);
        QCOMPARE(rig.Engine->Discarded, 0);
        QVERIFY(!rig.Session.Recording);
    }

    // A whole book: a file per track, each completed at its end; a stop
    // keeps the finished ones and drops the track not spoken to its end.
    void bookRecording_data()
    {
        QTest::addColumn<bool>("audiobook");
        QTest::addColumn<bool>("stop");
        QTest::newRow("a file per track") << false << false;
        QTest::newRow("a file per track, stopped in the second") << false << true;
        QTest::newRow("one audiobook") << true << false;
        QTest::newRow("one audiobook, stopped") << true << true;
    }
    void bookRecording()
    {
        QFETCH(bool, audiobook);
        QFETCH(bool, stop);
        Rig rig;
        const QStringList lines { QString(), QStringLiteral("One"), QStringLiteral("Aa bb."),
            QStringLiteral("Two"), QStringLiteral("Cc dd.") };
        session::BookPlan plan;
        plan.Folder = QStringLiteral("/nowhere");
        plan.Tracks = speech::PlanBookTracks({ { 1, QStringLiteral("One") }, { 3, QStringLiteral("Two") } },
            4, QStringLiteral("Book"), plan.Folder, speech::SoundFormat::Wav);
        QCOMPARE(plan.Tracks.size(), 2);
        if (audiobook) {
            plan.OneFile = QStringLiteral("/nowhere/Book.m4b");
            plan.BookTags.Chapters = { QStringLiteral("One"), QStringLiteral("Two") };
        }
        plan.TotalLines = 4;
        plan.ShownLine = [&](int n) { return lines.value(n); };
        QSignalSpy finished(&rig.Recorder, &session::Recorder::Finished);
        QSignalSpy tracks(&rig.Recorder, &session::Recorder::TrackStarted);
        QVERIFY(rig.Recorder.StartBook(plan));
        QVERIFY(rig.Recorder.IsRecordingBook());
        QCOMPARE(rig.Session.CurrentState(), State::Recording);
        // Each track's text is handed, and written as the engine is done.
        while (finished.isEmpty()) {
            QTRY_VERIFY(!rig.Engine->Queue.isEmpty() || !finished.isEmpty());
            if (stop && tracks.size() == 2) {
                rig.Recorder.Stop();
                break;
            }
            if (!rig.Engine->Queue.isEmpty())
                rig.Engine->End();
        }
        QTRY_COMPARE(finished.size(), 1);
        const auto result = finished.first().first().value<session::RecordingResult>();
        // The track's lines are joined with line breaks, which the engine
        // gets as blanks.
        if (stop)
            QVERIFY2(
                rig.HandedText().startsWith(QStringLiteral("One  Aa bb.Two")), qPrintable(rig.HandedText()));
        else
            QCOMPARE(rig.HandedText(), QStringLiteral("One  Aa bb.Two  Cc dd."));
        QCOMPARE(result.What,
            stop ? session::RecordingResult::Kind::Stopped : session::RecordingResult::Kind::FilesWritten);
        if (audiobook) {
            QCOMPARE(rig.Engine->Files, QStringList { plan.OneFile });
            QCOMPARE(rig.Engine->Chapters, 1);
            QCOMPARE(rig.Engine->Finished, stop ? 0 : 1);
            QCOMPARE(result.Finished, stop ? 0 : 1);
            QCOMPARE(result.Files, 1);
        } else {
            QCOMPARE(
                rig.Engine->Files, QStringList({ plan.Tracks.at(0).FileName, plan.Tracks.at(1).FileName }));
            QCOMPARE(rig.Engine->Finished, stop ? 1 : 2);
            QCOMPARE(result.Finished, stop ? 1 : 2);
            QCOMPARE(result.Files, 2);
        }
        // What was not spoken to its end is dropped.
        QCOMPARE(rig.Engine->Discarded, 1);
        QVERIFY(!rig.Session.Recording);
        QVERIFY(!rig.Recorder.IsRecordingBook());
    }
};

QTEST_GUILESS_MAIN(TestReadingSession)
#include "tst_readingsession.moc"

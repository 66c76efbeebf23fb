// Following the voice through the real window and the real engines: the
// page marks the word the engine is speaking and its sentence, the
// dictionary does not shift that mark, Stop clears it, and the sleep timer
// ends reading at the next contents entry.
#include "../TestFiles.h"
#include "FormFixture.h"

#include "view/PageControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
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

} // namespace

class TestFollow : public QObject {
    Q_OBJECT
private slots:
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
        auto *form = fx.Start();
        form->show();
        form->LoadBook(WriteBook(fx.Dir, 20), true);
        form->TTSBox->setCurrentIndex(0);
        form->TTSEngChange();
        QVERIFY(form->CB_MarkWord->isChecked());
        form->TrackBar3->setValue(400);
        QHash<quint64, QString> texts;
        Heard heard;
        Follow(form, &heard, &texts);
        QObject::connect(form->TtsCentral.get(), &speech::SpeechEngine::TextDataStarted, form,
            [&](quint64 id) { texts.insert(id, form->SpokenChunks.value(id).Spoken.Text); });
        form->SpeakClick();
        // Three moments of the reading: the 3rd, the 9th and the 25th word heard.
        QTRY_VERIFY_WITH_TIMEOUT(heard.Spoken.size() >= 25, 30000);
        form->StopClick();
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

    void lengthenedWordKeepsTheNextWordsMark()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        form->show();
        form->LoadBook(WriteBook(fx.Dir, 4), true);
        form->EditFrom->setText(QStringLiteral("harbour"));
        form->EditTo->setText(QStringLiteral("haven of many ships"));
        form->ToolButton7->click(); // Add
        QCOMPARE(form->DictList->count(), 1);
        QVERIFY(form->CB_UseDic->isChecked());
        form->TTSBox->setCurrentIndex(0);
        form->TTSEngChange();
        form->TrackBar3->setValue(400);
        QHash<quint64, QString> texts;
        Heard heard;
        Follow(form, &heard, &texts);
        QObject::connect(form->TtsCentral.get(), &speech::SpeechEngine::TextDataStarted, form,
            [&](quint64 id) { texts.insert(id, form->SpokenChunks.value(id).Spoken.Text); });
        form->SpeakClick();
        QTRY_VERIFY_WITH_TIMEOUT(heard.Spoken.contains(QStringLiteral("Boats"))
                && heard.Spoken.indexOf(QStringLiteral("Boats")) + 1 < heard.Spoken.size(),
            30000);
        form->StopClick();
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
        form->TTSBox->setCurrentIndex(0);
        form->Speak->click();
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
        auto *form = fx.Start();
        form->show();
        form->LoadBook(WriteBook(fx.Dir, 10), true);
        form->TTSBox->setCurrentIndex(0);
        form->CB_MarkWord->trigger();
        QVERIFY(!form->CB_MarkWord->isChecked());
        int words = 0;
        form->TTSBox->setCurrentIndex(0);
        form->TTSEngChange();
        QObject::connect(form->TtsCentral.get(), &speech::SpeechEngine::WordSpoken, form, [&] { ++words; });
        form->SpeakClick();
        QTRY_VERIFY_WITH_TIMEOUT(words >= 5, 10000);
        QVERIFY(form->RichEdit1->SpokenMarkRanges().isEmpty());
        form->StopClick();
    }

    void sleepTimerStopsAtTheNextContentsEntry()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        form->show();
        const QString book = fx.Dir.filePath(QStringLiteral("chapters.html"));
        testfiles::WriteFixture(book,
            "<h1>Chapter One</h1>\r\n"
            "The first chapter begins. It has two sentences.\r\n"
            "<h1>Chapter Two</h1>\r\n"
            "The second chapter is never read.\r\n"
            "<h1>Chapter Three</h1>\r\n"
            "Nor is the third.\r\n");
        form->LoadBook(book, true);
        QCOMPARE(form->TocLines.size(), 3);
        // Chosen in the menu, kept for the next start.
        QAction *chapter = form->findChild<QAction *>(QStringLiteral("SleepPopup_Ch"));
        QVERIFY(chapter);
        chapter->trigger();
        QCOMPARE(form->SleepSetting, -1);
        QStringList chunks;
        form->SpeakTap = [&](const QString &text) { chunks << text; };
        const QString wav = fx.Dir.filePath(QStringLiteral("ch.wav"));
        form->ChooseSaveFile = [wav] { return wav; };
        form->TTSBox->setCurrentIndex(0);
        form->SaveToWav_Click(); // into a file: fast
        QTRY_VERIFY_WITH_TIMEOUT(!form->SpeechTimer->isActive(), 30000);
        QVERIFY(!form->Recording);
        const QString read = chunks.join(QString());
        QVERIFY2(read.contains(QStringLiteral("two sentences.")), qPrintable(read));
        QVERIFY2(!read.contains(QStringLiteral("Two")), qPrintable(read));
        QVERIFY2(!read.contains(QStringLiteral("second")), qPrintable(read));
        // The next start reads the next chapter, and stops at the third.
        chunks.clear();
        form->SaveToWav_Click();
        QTRY_VERIFY_WITH_TIMEOUT(!form->SpeechTimer->isActive(), 30000);
        const QString next = chunks.join(QString());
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

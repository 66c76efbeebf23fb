// A book in two languages through the real window: each run read by the
// voice of its language (checked by the voice each text was handed with and
// by the sound of the recording), the voice chosen for other languages in
// the speech panel and kept, and the menu's choices of what is read.
#include "../TestMain.h"
#include "../TestFiles.h"
#include "../speech/WrittenSound.h"
#include "DialogAnswers.h"
#include "FormFixture.h"
#include "WindowInput.h"

#include "session/ReadingSession.h"
#include "speech/EspeakEngine.h"
#include "view/PageControl.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

namespace {

// A text as the engine was handed it, and the voice it was handed with
// (empty: the chosen voice), as WrittenSamples takes them.
using Piece = QPair<QString, QString>;

// A Russian paragraph quoting English, and an English one naming a Russian.
const QByteArray MixedBook = QStringLiteral("  Он сказал: «Hello, my old friend». Потом он ушёл.\r\n"
                                            "  We met Иван in Moscow.\r\n")
                                 .toUtf8();

bool HasCyrillic(const QString &text)
{
    for (const QChar c : text)
        if (c.isLetter() && c.script() == QChar::Script_Cyrillic)
            return true;
    return false;
}

// Latin words of more than one letter (a lone letter stays in its run).
bool HasLatinWord(const QString &text)
{
    int run = 0;
    for (const QChar c : text) {
        run = c.isLetter() && c.script() == QChar::Script_Latin ? run + 1 : 0;
        if (run > 1)
            return true;
    }
    return false;
}

// The language of an eSpeak NG mode by its identifier ("" for none).
QString LanguageOf(const QString &voice)
{
    const int mode = speechtest::ModeIndex(voice);
    return mode < 0 ? QString() : speech::EspeakEngine::Modes().at(mode).Languages.first();
}

// The voice of the first piece holding `words`.
QString VoiceOf(const QList<Piece> &pieces, const QString &words)
{
    for (const Piece &p : pieces)
        if (p.first.contains(words))
            return p.second.isEmpty() ? QStringLiteral("<chosen>") : p.second;
    return QStringLiteral("<not read>");
}

QString Said(const QList<Piece> &pieces)
{
    QString all;
    for (const Piece &p : pieces)
        all += p.first;
    return all.simplified();
}

// The offscreen platform hands the Enter that chooses an entry in a box's
// list to the window's Enter (start reading) as well, which a desktop does
// not: a reading it started is stopped again.
bool NoReadingAfterTheList(app::TReaderForm *form)
{
    userinput::ActivateWindow(form);
    if (form->Reading->IsReading())
        PressEscape(form);
    return QTest::qWaitFor([form] { return !form->Reading->IsReading() && !form->Reading->Speaking; }, 30000);
}

// The window with a settings file (the settings are kept only where one
// is), the book open and the eSpeak NG voice `voice` chosen in the box.
app::TReaderForm *OpenWithVoice(FormFixture &fx, const QString &book, const QString &voice)
{
    fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\n");
    app::TReaderForm *form = fx.Show(QStringList {});
    if (!form)
        return nullptr;
    form->LoadBook(book, true);
    const int mode = speechtest::ModeIndex(voice);
    if (mode < 0 || !ChooseEngine(form, mode) || !NoReadingAfterTheList(form))
        return nullptr;
    return form;
}

// The book recorded from its start with Ctrl+R into `name`: the texts
// handed with their voices, once the box that tells the file's size has
// been answered; empty when the recording did not run.
QList<Piece> RecordBook(FormFixture &fx, app::TReaderForm *form, const QString &name)
{
    QList<Piece> pieces;
    form->Reading->VoiceTap = [&](const QString &text, const QString &voice) {
        pieces.append({ text, voice });
    };
    const qsizetype boxes = fx.Messages.size();
    AnswerSaveDialog(0, fx.Dir.filePath(name));
    KeyOnBook(form, Qt::Key_Home, Qt::ControlModifier);
    KeyOnBook(form, Qt::Key_R, Qt::ControlModifier);
    if (!QTest::qWaitFor([&] { return form->Reading->Recording; }, 30000)
        || !QTest::qWaitFor([&] { return !form->Reading->Recording && fx.Messages.size() > boxes; }, 120000))
        pieces.clear();
    form->Reading->VoiceTap = nullptr;
    return pieces;
}

// The open speech panel pushes the menu's corner past the test screen's
// edge: it is folded before the menu is opened there.
void ChooseFromMenuFolded(app::TReaderForm *form, QAction *item)
{
    userinput::ActivateWindow(form);
    if (form->SpPanel->width() >= 50)
        QVERIFY(userinput::ClickOn(form->SpeedButton11));
    ChooseFromMenu(form, nullptr, item);
}

} // namespace

class TestLanguages : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { EndDialogAnswers(); }

    // The Russian voice chosen: the English quotation and nothing else goes
    // to an English voice, and the recording sounds as those voices make
    // their own texts.
    void mixedBookRecordedWithEachVoice()
    {
        FormFixture fx;
        const QString book = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("mixed.txt")), MixedBook);
        app::TReaderForm *form = OpenWithVoice(fx, book, QStringLiteral("zle/ru"));
        QVERIFY(form);
        const QList<Piece> pieces = RecordBook(fx, form, QStringLiteral("mixed.wav"));
        QVERIFY(!pieces.isEmpty());
        QStringList english, cyrillic;
        for (const auto &[text, voice] : pieces) {
            if (HasLatinWord(text)) {
                QVERIFY2(!HasCyrillic(text), qPrintable(text));
                english << text;
                QVERIFY2(LanguageOf(voice).startsWith(QLatin1String("en")), qPrintable(voice));
            } else if (HasCyrillic(text)) {
                QVERIFY2(voice.isEmpty(), qPrintable(text + QStringLiteral(" by ") + voice));
                cyrillic << text;
            }
        }
        QVERIFY2(english.join(QString()).contains(QStringLiteral("Hello, my old friend")),
            qPrintable(english.join('|')));
        QVERIFY2(english.join(QString()).contains(QStringLiteral("We met")), qPrintable(english.join('|')));
        QVERIFY2(cyrillic.join(QString()).contains(QStringLiteral("Иван")), qPrintable(cyrillic.join('|')));

        // By the sound: the file is what each voice makes of its own texts.
        const QVector<qint16> recorded = speechtest::ReadWav(fx.Dir.filePath(QStringLiteral("mixed.wav")));
        QVERIFY(!recorded.isEmpty());
        const int russian = speechtest::ModeIndex(QStringLiteral("zle/ru"));
        const quint32 speed = form->Reading->TtsCentral->SpeedGet();
        const quint16 pitch = form->Reading->TtsCentral->PitchGet();
        QList<Piece> oneVoice = pieces;
        for (Piece &p : oneVoice)
            p.second.clear();
        const QVector<qint16> byEach = speechtest::WrittenSamples(russian, pieces, speed, pitch);
        const QVector<qint16> byOne = speechtest::WrittenSamples(russian, oneVoice, speed, pitch);
        const double asEach = speechtest::Alike(speechtest::Loudness(recorded), speechtest::Loudness(byEach));
        const double asOne = speechtest::Alike(speechtest::Loudness(recorded), speechtest::Loudness(byOne));
        QVERIFY2(asEach > 0.95 && asEach > asOne + 0.1,
            qPrintable(QStringLiteral("alike each voice %1, one voice %2").arg(asEach).arg(asOne)));
        QVERIFY(qAbs(recorded.size() - byEach.size()) < byEach.size() / 50);
    }

    // One voice chosen for the other languages reads them all, and is kept
    // in the settings for the next start.
    void voiceForOtherLanguagesChosenAndKept()
    {
        FormFixture fx;
        const QString book = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("mixed.txt")), MixedBook);
        app::TReaderForm *form = OpenWithVoice(fx, book, QStringLiteral("zle/ru"));
        QVERIFY(form);
        const int german = form->OtherVoiceBox->findData(QStringLiteral("gmw/de"));
        QVERIFY(german > 0);
        QVERIFY(userinput::ChooseItem(form->OtherVoiceBox, german));
        QVERIFY(NoReadingAfterTheList(form));
        QCOMPARE(form->Reading->OtherVoice(), QStringLiteral("gmw/de"));
        const QList<Piece> pieces = RecordBook(fx, form, QStringLiteral("mixed.wav"));
        QVERIFY(!pieces.isEmpty());
        bool english = false;
        for (const auto &[text, voice] : pieces) {
            if (!HasLatinWord(text))
                continue;
            english = true;
            QCOMPARE(voice, QStringLiteral("gmw/de"));
        }
        QVERIFY(english);
        form->close();
        fx.Form.reset();
        QVERIFY(fx.ReadFile(QStringLiteral(".ini")).contains("TTS_OtherVoice=gmw/de"));
        form = fx.Show(QStringList {});
        QVERIFY(form);
        QCOMPARE(form->OtherVoiceBox->currentData().toString(), QStringLiteral("gmw/de"));
        QCOMPARE(form->Reading->OtherVoice(), QStringLiteral("gmw/de"));
    }

    // A FictionBook's declared languages choose the voices where the
    // letters cannot (a German section and a French word in an English
    // book); its note reference is shown but not read, until the menu asks
    // for note markers.
    void declaredLanguagesAndNotes()
    {
        FormFixture fx;
        app::TReaderForm *form = OpenWithVoice(
            fx, QStringLiteral(TEST_DATA_DIR "/books/languages.fb2"), QStringLiteral("gmw/en"));
        QVERIFY(form);
        QVERIFY(form->RichEdit1->Text().contains(QStringLiteral("[1]")));
        const QList<Piece> first = RecordBook(fx, form, QStringLiteral("a.wav"));
        QVERIFY(!first.isEmpty());
        QVERIFY2(LanguageOf(VoiceOf(first, QStringLiteral("Ein Absatz auf Deutsch")))
                     .startsWith(QLatin1String("de")),
            qPrintable(VoiceOf(first, QStringLiteral("Ein Absatz auf Deutsch"))));
        QVERIFY2(LanguageOf(VoiceOf(first, QStringLiteral("un mot"))).startsWith(QLatin1String("fr")),
            qPrintable(VoiceOf(first, QStringLiteral("un mot"))));
        QCOMPARE(VoiceOf(first, QStringLiteral("Back in English")), QStringLiteral("<chosen>"));
        QVERIFY2(Said(first).contains(QStringLiteral("Back in English, with")), qPrintable(Said(first)));
        QVERIFY2(!Said(first).contains(QStringLiteral("[1]")), qPrintable(Said(first)));
        // The notes themselves are still read, where the book has them.
        QVERIFY2(Said(first).contains(QStringLiteral("The note.")), qPrintable(Said(first)));

        ChooseFromMenuFolded(form, form->CB_ReadNotes);
        QTRY_VERIFY(form->CB_ReadNotes->isChecked());
        const QString second = Said(RecordBook(fx, form, QStringLiteral("b.wav")));
        QVERIFY2(second.contains(QStringLiteral("Back in English[1], with")), qPrintable(second));
        form->close();
        fx.Form.reset();
        QVERIFY(fx.ReadFile(QStringLiteral(".ini")).contains("TTS_ReadNotes=1"));
    }

    // An address is read as its site, or as written once the menu says so;
    // the choice is kept.
    void addressesAsTheirSite()
    {
        FormFixture fx;
        const QString book = testfiles::WriteFixture(fx.Dir.filePath(QStringLiteral("links.txt")),
            "  Write to ivan@example.org or see https://www.example.org/book today.\r\n");
        app::TReaderForm *form = OpenWithVoice(fx, book, QStringLiteral("gmw/en"));
        QVERIFY(form);
        QVERIFY(form->CB_LinkHosts->isChecked());
        QCOMPARE(Said(RecordBook(fx, form, QStringLiteral("a.wav"))),
            QStringLiteral("Write to link to example.org or see link to example.org today."));
        ChooseFromMenuFolded(form, form->CB_LinkHosts);
        QTRY_VERIFY(!form->CB_LinkHosts->isChecked());
        QCOMPARE(Said(RecordBook(fx, form, QStringLiteral("b.wav"))),
            QStringLiteral("Write to ivan@example.org or see https://www.example.org/book today."));
        form->close();
        fx.Form.reset();
        QVERIFY(fx.ReadFile(QStringLiteral(".ini")).contains("TTS_LinkHosts=0"));
    }
};

READER_TEST_MAIN(TestLanguages)
#include "tst_languages.moc"

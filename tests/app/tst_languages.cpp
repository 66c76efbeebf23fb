// A book in two languages through the real window: each run read by the
// voice of its language (checked by the voice each text was handed with and
// by the sound of the recording), the voice chosen for other languages in
// the speech panel and kept, and the menu's choices of what is read.
#include "../TestMain.h"
#include "../TestFiles.h"
#include "../speech/SoundCapture.h"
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

#include <cmath>

namespace {

struct Piece {
    QString Text;
    QString Voice;
};

// A Russian paragraph quoting English, and an English one naming a Russian.
const QByteArray MixedBook = QStringLiteral("  Он сказал: «Hello, my old friend». Потом он ушёл.\r\n"
                                            "  We met Иван in Moscow.\r\n")
                                 .toUtf8();

int ModeOf(app::TReaderForm *form, const QString &identifier)
{
    const auto &modes = form->Reading->ModeList;
    for (int i = 0; i < modes.size(); ++i)
        if (modes[i].Identifier == identifier)
            return i;
    return -1;
}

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

// The loudness of 10 ms frames, and how alike two such curves are.
QList<double> Envelope(const QVector<qint16> &s)
{
    QList<double> e;
    for (qsizetype f = 0; f + 220 <= s.size(); f += 220) {
        double sum = 0;
        for (qsizetype i = f; i < f + 220; ++i)
            sum += double(s[i]) * s[i];
        e.append(std::sqrt(sum / 220));
    }
    return e;
}
double Alike(const QList<double> &a, const QList<double> &b)
{
    const qsizetype n = qMin(a.size(), b.size());
    double ma = 0, mb = 0;
    for (qsizetype i = 0; i < n; ++i) {
        ma += a[i] / n;
        mb += b[i] / n;
    }
    double ab = 0, aa = 0, bb = 0;
    for (qsizetype i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The pieces spoken one by one by eSpeak NG into a file, each by its voice
// (or all by the mode's own voice), at the window's speed and pitch.
QVector<qint16> SpokenAlone(
    int mode, const QList<Piece> &pieces, quint32 speed, quint16 pitch, bool ownVoices)
{
    QTemporaryDir dir;
    speech::EspeakEngine e;
    QSignalSpy done(&e, &speech::EspeakEngine::TextDataDone);
    if (!e.Select(mode, speech::EspeakEngine::Destination::File)
        || !e.Set(dir.filePath(QStringLiteral("a.wav"))))
        return {};
    e.SpeedSet(speed);
    e.PitchSet(pitch);
    for (const Piece &p : pieces)
        e.TextData(p.Text, ownVoices ? p.Voice : QString());
    if (!QTest::qWaitFor([&] { return done.size() == pieces.size(); }, 60000) || !e.Flush())
        return {};
    return speechtest::ReadWav(dir.filePath(QStringLiteral("a.wav")));
}

// An entry of the engine box chosen. The offscreen platform hands the
// list's Enter to the window's Enter (start reading) as well, which a
// desktop does not: a reading it started is stopped again.
bool ChooseVoice(app::TReaderForm *form, int index)
{
    if (!ChooseEngine(form, index))
        return false;
    if (form->Reading->IsReading())
        PressEscape(form);
    return QTest::qWaitFor([form] { return !form->Reading->IsReading() && !form->Reading->Speaking; }, 30000);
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
        const QString book = fx.Dir.filePath(QStringLiteral("mixed.txt"));
        testfiles::WriteFixture(book, MixedBook);
        app::TReaderForm *form = fx.Show(QStringList {});
        QVERIFY(form);
        form->LoadBook(book, true);
        const int russian = ModeOf(form, QStringLiteral("zle/ru"));
        QVERIFY(russian >= 0);
        QVERIFY(ChooseVoice(form, russian));
        QList<Piece> pieces;
        form->Reading->VoiceTap = [&](const QString &text, const QString &voice) {
            pieces.append({ text, voice });
        };
        const QString wav = fx.Dir.filePath(QStringLiteral("mixed.wav"));
        AnswerSaveDialog(0, wav);
        KeyOnBook(form, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(form->Reading->Recording);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->Recording, 120000);
        QTRY_COMPARE(fx.Messages.size(), 1); // "... Kb written to file!"

        QStringList english, cyrillic;
        for (const Piece &p : std::as_const(pieces)) {
            if (HasLatinWord(p.Text)) {
                QVERIFY2(!HasCyrillic(p.Text), qPrintable(p.Text));
                english << p.Text;
                const int mode = ModeOf(form, p.Voice);
                QVERIFY2(mode >= 0, qPrintable(p.Voice));
                QVERIFY2(form->Reading->ModeList.at(mode).Languages.first().startsWith(QLatin1String("en")),
                    qPrintable(p.Voice));
            } else if (HasCyrillic(p.Text)) {
                QVERIFY2(p.Voice.isEmpty(), qPrintable(p.Text + QStringLiteral(" by ") + p.Voice));
                cyrillic << p.Text;
            }
        }
        QVERIFY2(english.join(QString()).contains(QStringLiteral("Hello, my old friend")),
            qPrintable(english.join('|')));
        QVERIFY2(english.join(QString()).contains(QStringLiteral("We met")), qPrintable(english.join('|')));
        QVERIFY2(cyrillic.join(QString()).contains(QStringLiteral("Иван")), qPrintable(cyrillic.join('|')));

        // By the sound: the file is what each voice makes of its own texts.
        const QVector<qint16> recorded = speechtest::ReadWav(wav);
        QVERIFY(!recorded.isEmpty());
        const quint32 speed = form->Reading->TtsCentral->SpeedGet();
        const quint16 pitch = form->Reading->TtsCentral->PitchGet();
        const QVector<qint16> byEach = SpokenAlone(russian, pieces, speed, pitch, true);
        const QVector<qint16> byOne = SpokenAlone(russian, pieces, speed, pitch, false);
        const double asEach = Alike(Envelope(recorded), Envelope(byEach));
        const double asOne = Alike(Envelope(recorded), Envelope(byOne));
        QVERIFY2(asEach > 0.95 && asEach > asOne + 0.1,
            qPrintable(QStringLiteral("alike each voice %1, one voice %2").arg(asEach).arg(asOne)));
        QVERIFY(qAbs(recorded.size() - byEach.size()) < byEach.size() / 50);
    }

    // One voice chosen for the other languages reads them all, and is kept
    // in the settings for the next start.
    void voiceForOtherLanguagesChosenAndKept()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\n"); // the settings are kept where a file is
        const QString book = fx.Dir.filePath(QStringLiteral("mixed.txt"));
        testfiles::WriteFixture(book, MixedBook);
        app::TReaderForm *form = fx.Show(QStringList {});
        QVERIFY(form);
        form->LoadBook(book, true);
        QVERIFY(ChooseVoice(form, ModeOf(form, QStringLiteral("zle/ru"))));
        const int german = form->OtherVoiceBox->findData(QStringLiteral("gmw/de"));
        QVERIFY(german > 0);
        QVERIFY(userinput::ChooseItem(form->OtherVoiceBox, german));
        userinput::ActivateWindow(form);
        if (form->Reading->IsReading())
            PressEscape(form); // as after ChooseVoice
        QTRY_VERIFY(!form->Reading->IsReading() && !form->Reading->Speaking);
        QCOMPARE(form->Reading->OtherVoice(), QStringLiteral("gmw/de"));
        QList<Piece> pieces;
        form->Reading->VoiceTap = [&](const QString &text, const QString &voice) {
            pieces.append({ text, voice });
        };
        const QString wav = fx.Dir.filePath(QStringLiteral("mixed.wav"));
        AnswerSaveDialog(0, wav);
        KeyOnBook(form, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY(form->Reading->Recording);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->Recording, 120000);
        bool english = false;
        for (const Piece &p : std::as_const(pieces)) {
            if (!HasLatinWord(p.Text))
                continue;
            english = true;
            QCOMPARE(p.Voice, QStringLiteral("gmw/de"));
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
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\n");
        app::TReaderForm *form = fx.Show(QStringList {});
        QVERIFY(form);
        form->LoadBook(QStringLiteral(TEST_DATA_DIR "/books/languages.fb2"), true);
        QVERIFY(form->RichEdit1->Text().contains(QStringLiteral("[1]")));
        QVERIFY(ChooseVoice(form, ModeOf(form, QStringLiteral("gmw/en"))));
        auto record = [&](const QString &name) {
            QList<Piece> pieces;
            form->Reading->VoiceTap = [&](const QString &text, const QString &voice) { pieces.append({ text, voice }); };
            const qsizetype boxes = fx.Messages.size();
            AnswerSaveDialog(0, fx.Dir.filePath(name));
            KeyOnBook(form, Qt::Key_Home, Qt::ControlModifier);
            KeyOnBook(form, Qt::Key_R, Qt::ControlModifier);
            if (!QTest::qWaitFor([&] { return form->Reading->Recording; }, 30000)
                || !QTest::qWaitFor([&] { return !form->Reading->Recording && fx.Messages.size() > boxes; }, 120000))
                pieces.clear();
            form->Reading->VoiceTap = nullptr;
            return pieces;
        };
        auto languageOf = [&](const QString &voice) {
            const int mode = ModeOf(form, voice);
            return mode < 0 ? QString() : form->Reading->ModeList.at(mode).Languages.first();
        };
        auto voiceOf = [](const QList<Piece> &pieces, const QString &words) -> QString {
            for (const Piece &p : pieces)
                if (p.Text.contains(words))
                    return p.Voice.isEmpty() ? QStringLiteral("<chosen>") : p.Voice;
            return QStringLiteral("<not read>");
        };
        auto said = [](const QList<Piece> &pieces) {
            QString all;
            for (const Piece &p : pieces)
                all += p.Text;
            return all.simplified();
        };
        const QList<Piece> first = record(QStringLiteral("a.wav"));
        QVERIFY(!first.isEmpty());
        QVERIFY2(languageOf(voiceOf(first, QStringLiteral("Ein Absatz auf Deutsch"))).startsWith(QLatin1String("de")),
            qPrintable(voiceOf(first, QStringLiteral("Ein Absatz auf Deutsch"))));
        QVERIFY2(languageOf(voiceOf(first, QStringLiteral("un mot"))).startsWith(QLatin1String("fr")),
            qPrintable(voiceOf(first, QStringLiteral("un mot"))));
        QCOMPARE(voiceOf(first, QStringLiteral("Back in English")), QStringLiteral("<chosen>"));
        QVERIFY2(said(first).contains(QStringLiteral("Back in English, with")), qPrintable(said(first)));
        QVERIFY2(!said(first).contains(QStringLiteral("[1]")), qPrintable(said(first)));
        // The notes themselves are still read, where the book has them.
        QVERIFY2(said(first).contains(QStringLiteral("The note.")), qPrintable(said(first)));

        userinput::ActivateWindow(form);
        QVERIFY(userinput::ClickOn(form->SpeedButton11)); // folded: the menu's corner on the test screen
        ChooseFromMenu(form, nullptr, form->CB_ReadNotes);
        QTRY_VERIFY(form->CB_ReadNotes->isChecked());
        const QList<Piece> second = record(QStringLiteral("b.wav"));
        QVERIFY2(said(second).contains(QStringLiteral("Back in English[1], with")), qPrintable(said(second)));
        form->close();
        fx.Form.reset();
        QVERIFY(fx.ReadFile(QStringLiteral(".ini")).contains("TTS_ReadNotes=1"));
    }

    // An address is read as its site, or as written once the menu says so;
    // the choice is kept.
    void addressesAsTheirSite()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\n");
        const QString book = fx.Dir.filePath(QStringLiteral("links.txt"));
        testfiles::WriteFixture(
            book, "  Write to ivan@example.org or see https://www.example.org/book today.\r\n");
        app::TReaderForm *form = fx.Show(QStringList {});
        QVERIFY(form);
        form->LoadBook(book, true);
        QVERIFY(ChooseVoice(form, ModeOf(form, QStringLiteral("gmw/en"))));
        auto record = [&](const QString &name) {
            QString said;
            form->Reading->SpeakTap = [&](const QString &text) { said += text; };
            AnswerSaveDialog(0, fx.Dir.filePath(name));
            KeyOnBook(form, Qt::Key_Home, Qt::ControlModifier);
            KeyOnBook(form, Qt::Key_R, Qt::ControlModifier);
            const qsizetype boxes = fx.Messages.size();
            // Until the box that tells the file's size has been answered.
            if (!QTest::qWaitFor([&] { return form->Reading->Recording; }, 30000)
                || !QTest::qWaitFor(
                    [&] { return !form->Reading->Recording && fx.Messages.size() > boxes; }, 120000))
                said = QStringLiteral("<the recording did not run>");
            form->Reading->SpeakTap = nullptr;
            return said.simplified();
        };
        QVERIFY(form->CB_LinkHosts->isChecked());
        QCOMPARE(record(QStringLiteral("a.wav")),
            QStringLiteral("Write to link to example.org or see link to example.org today."));
        // The open speech panel pushes the menu's corner past the test
        // screen's edge: it is folded first.
        userinput::ActivateWindow(form);
        QVERIFY(userinput::ClickOn(form->SpeedButton11));
        ChooseFromMenu(form, nullptr, form->CB_LinkHosts);
        QTRY_VERIFY(!form->CB_LinkHosts->isChecked());
        QCOMPARE(record(QStringLiteral("b.wav")),
            QStringLiteral("Write to ivan@example.org or see https://www.example.org/book today."));
        form->close();
        fx.Form.reset();
        QVERIFY(fx.ReadFile(QStringLiteral(".ini")).contains("TTS_LinkHosts=0"));
    }
};

READER_TEST_MAIN(TestLanguages)
#include "tst_languages.moc"

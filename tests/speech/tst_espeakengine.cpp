// The eSpeak NG engine without a sound server: its modes, its parameter
// ranges and the wave file destination.
#include "../TestMain.h"
#include "../TestFiles.h"
#include "WrittenSound.h"
#include "speech/EspeakEngine.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <thread>

using speech::EspeakEngine;
using namespace speechtest;

namespace {
const QString Sentence = QStringLiteral("The quick brown fox jumps over the lazy dog.");

// Reads back the four size fields that make a RIFF file valid.
struct RiffSizes {
    quint32 Riff = 0, Data = 0;
    qint64 FileSize = 0;
    bool Tags = false;
};
RiffSizes ReadSizes(const QString &path)
{
    QFile f(path);
    RiffSizes r;
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QByteArray h = f.read(44);
    r.FileSize = f.size();
    r.Tags = h.startsWith("RIFF") && h.mid(8, 8) == "WAVEfmt " && h.mid(36, 4) == "data";
    r.Riff = qFromLittleEndian<quint32>(h.constData() + 4);
    r.Data = qFromLittleEndian<quint32>(h.constData() + 40);
    return r;
}
} // namespace

class TestEspeakEngine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(EspeakEngine::LibraryError().isEmpty(), qPrintable(EspeakEngine::LibraryError()));
    }

    void modesAreStableAndWithoutVariants()
    {
        const auto a = EspeakEngine::Modes(QStringLiteral("de_DE"));
        const auto b = EspeakEngine::Modes(QStringLiteral("de_DE"));
        QVERIFY(a.size() > 100);
        QCOMPARE(a.size(), b.size());
        for (int i = 0; i < a.size(); ++i)
            QCOMPARE(a[i].Identifier, b[i].Identifier);
        QSet<QString> ids;
        for (const auto &m : a) {
            QVERIFY2(!m.Identifier.contains(QLatin1String("!v")), qPrintable(m.Identifier));
            QVERIFY(!m.Name.isEmpty());
            ids.insert(m.Identifier);
        }
        QCOMPARE(ids.size(), a.size());
    }

    void userLanguageFirst_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("firstLanguage");
        QTest::newRow("Russian") << "ru_RU.UTF-8"
                                 << "ru";
        QTest::newRow("American English") << "en_US"
                                          << "en-us";
        QTest::newRow("British English") << "en_GB"
                                         << "en-gb";
        QTest::newRow("C locale speaks English") << "C"
                                                 << "en";
        QTest::newRow("German") << "de_AT"
                                << "de";
    }
    void userLanguageFirst()
    {
        QFETCH(QString, locale);
        QFETCH(QString, firstLanguage);
        const auto modes = EspeakEngine::Modes(locale);
        QVERIFY(!modes.isEmpty());
        QVERIFY2(modes.first().Languages.contains(firstLanguage),
            qPrintable(modes.first().Identifier + " " + modes.first().Languages.join(',')));
        // After the voices of that language the rest follow by name.
        const QString lang = firstLanguage.section('-', 0, 0);
        int i = 0;
        const auto speaks = [&](const EspeakEngine::ModeInfo &m) {
            for (const QString &l : m.Languages)
                if (l == lang || l.startsWith(lang + '-'))
                    return true;
            return false;
        };
        while (i < modes.size() && speaks(modes[i]))
            ++i;
        QVERIFY(i > 0);
        for (int j = i + 1; j < modes.size(); ++j) {
            QVERIFY2(!speaks(modes[j]), qPrintable(modes[j].Identifier));
            QVERIFY2(modes[j - 1].Name.compare(modes[j].Name, Qt::CaseInsensitive) <= 0,
                qPrintable(modes[j - 1].Name + " > " + modes[j].Name));
        }
    }

    // "Set extremes, read back" gives the ranges the window lays out.
    void rangeProbing()
    {
        EspeakEngine e;
        e.PitchSet(0);
        QCOMPARE(int(e.PitchGet()), 0);
        e.PitchSet(65535);
        QCOMPARE(int(e.PitchGet()), 99);
        e.SpeedSet(0);
        QCOMPARE(e.SpeedGet(), 80u);
        e.SpeedSet(4294967295u);
        QCOMPARE(e.SpeedGet(), 900u);
        e.SpeedSet(200);
        QCOMPARE(e.SpeedGet(), 200u);
        e.VolumeSet(65535u * 65537u);
        QCOMPARE(e.VolumeGet(), 0xFFFFFFFFu);
    }

    void textBeforeSelectionFails()
    {
        EspeakEngine e;
        QCOMPARE(e.TextData(Sentence), 0u);
        QVERIFY(!e.ErrorString().isEmpty());
        QVERIFY(!e.Speaking());
    }

    void selectMissingModeFails()
    {
        EspeakEngine e;
        QVERIFY(!e.Select(100000, EspeakEngine::Destination::File));
        QVERIFY(!e.ErrorString().isEmpty());
    }

    // A recorded text makes a complete wave file as long as eSpeak NG's own.
    void writesWaveFile()
    {
        QTemporaryDir dir;
        const QString ours = dir.filePath(QStringLiteral("ours.wav"));
        const QString theirs = dir.filePath(QStringLiteral("theirs.wav"));
        const int mode = ModeIndex(QStringLiteral("gmw/en"));
        QVERIFY(mode >= 0);
        EspeakEngine e;
        QSignalSpy started(&e, &EspeakEngine::TextDataStarted);
        QSignalSpy done(&e, &EspeakEngine::TextDataDone);
        QVERIFY2(e.Select(mode, EspeakEngine::Destination::File), qPrintable(e.ErrorString()));
        QVERIFY(e.Set(ours));
        e.SpeedSet(175);
        e.PitchSet(50);
        const quint64 id = e.TextData(Sentence);
        QVERIFY(id != 0);
        QVERIFY(e.Speaking());
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0][0].toULongLong(), id);
        QCOMPARE(done[0][0].toULongLong(), id);
        QVERIFY(!e.Speaking());
        QVERIFY(e.Flush());

        const RiffSizes r = ReadSizes(ours);
        QVERIFY(r.Tags);
        QCOMPARE(qint64(r.Riff), r.FileSize - 8);
        QCOMPARE(qint64(r.Data), r.FileSize - 44);
        QVERIFY(r.Data > 22050);

        // soxi reads the header and finds the length the samples give.
        const double ourSeconds = Run("soxi", { "-D", ours }).trimmed().toDouble();
        QVERIFY2(qAbs(ourSeconds - r.Data / (2.0 * e.SampleRate())) < 0.001,
            qPrintable(QString::number(ourSeconds)));
        // The speech itself lasts as long as eSpeak NG's own rendering.
        Run(QStringLiteral("espeak-ng"), { "-v", "gmw/en", "-s", "175", "-p", "50", "-w", theirs, Sentence });
        const Span ourSpan = Analyse(ReadWav(ours));
        const Span theirSpan = Analyse(ReadWav(theirs));
        QVERIFY2(theirSpan.Seconds() > 1.5, "espeak-ng -w made no speech");
        QVERIFY2(qAbs(ourSpan.Seconds() - theirSpan.Seconds()) < 0.05,
            qPrintable(QString("ours %1 s, espeak-ng %2 s").arg(ourSpan.Seconds()).arg(theirSpan.Seconds())));
        QVERIFY(Peak(ReadWav(ours)) > 5000);
    }

    // Each mode speaks with its own voice: Russian text is read as words by
    // the Russian mode and letter by letter (far longer) by an English one.
    void modeChoosesTheVoice()
    {
        const QString text = QStringLiteral("Привет, как твои дела сегодня?");
        QTemporaryDir dir;
        const auto speak = [&](const QString &identifier) {
            EspeakEngine e;
            QSignalSpy done(&e, &EspeakEngine::TextDataDone);
            const QString file = dir.filePath(QString(identifier).replace('/', '_') + ".wav");
            if (!e.Select(ModeIndex(identifier), EspeakEngine::Destination::File) || !e.Set(file)
                || e.TextData(text) == 0 || !QTest::qWaitFor([&] { return done.size() == 1; }, 10000)
                || !e.Flush())
                return -1.0;
            return Analyse(ReadWav(file)).Seconds();
        };
        const double russian = speak(QStringLiteral("zle/ru"));
        const double english = speak(QStringLiteral("gmw/en"));
        QVERIFY(russian > 0.5);
        QVERIFY2(english > russian * 1.5, qPrintable(QString("ru %1 s, en %2 s").arg(russian).arg(english)));
        // And back: the same mode again gives the same length.
        QVERIFY(qAbs(speak(QStringLiteral("zle/ru")) - russian) < 0.05);
    }

    void volumeScalesSamples_data()
    {
        QTest::addColumn<quint32>("volume");
        QTest::addColumn<double>("ratio");
        QTest::newRow("both channels full") << 0xFFFFFFFFu << 1.0;
        QTest::newRow("half") << quint32(32768u * 65537u) << 0.5;
        QTest::newRow("one channel only") << 0x0000FFFFu << 0.5;
        QTest::newRow("silent") << 0u << 0.0;
    }
    void volumeScalesSamples()
    {
        QFETCH(quint32, volume);
        QFETCH(double, ratio);
        QTemporaryDir dir;
        EspeakEngine e;
        QVERIFY(e.Select(0, EspeakEngine::Destination::File));
        const auto speak = [&](const QString &file, quint32 v) {
            e.VolumeSet(v);
            QSignalSpy done(&e, &EspeakEngine::TextDataDone);
            QVERIFY(e.Set(file));
            QVERIFY(e.TextData(Sentence) != 0);
            QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
            QVERIFY(e.Flush());
        };
        speak(dir.filePath("full.wav"), 0xFFFFFFFFu);
        speak(dir.filePath("scaled.wav"), volume);
        const int full = Peak(ReadWav(dir.filePath("full.wav")));
        const int scaled = Peak(ReadWav(dir.filePath("scaled.wav")));
        QVERIFY(full > 5000);
        // eSpeak NG varies its output a little from run to run.
        QVERIFY2(qAbs(scaled - full * ratio) <= full * 0.05 + 2,
            qPrintable(QString("%1 of %2").arg(scaled).arg(full)));
    }

    // Texts queued together come back in order, each started before done.
    void queuedTextsReportInOrder()
    {
        QTemporaryDir dir;
        EspeakEngine e;
        QVERIFY(e.Select(0, EspeakEngine::Destination::File));
        QVERIFY(e.Set(dir.filePath("q.wav")));
        QStringList events;
        connect(
            &e, &EspeakEngine::TextDataStarted, this, [&](quint64 id) { events << QString("S%1").arg(id); });
        connect(&e, &EspeakEngine::TextDataDone, this, [&](quint64 id) { events << QString("D%1").arg(id); });
        connect(&e, &EspeakEngine::AudioStart, this, [&] { events << "start"; });
        connect(&e, &EspeakEngine::AudioStop, this, [&] { events << "stop"; });
        const quint64 a = e.TextData(QStringLiteral("One."));
        const quint64 b = e.TextData(QString()); // an empty text is answered too
        const quint64 c = e.TextData(QStringLiteral("Three."));
        QTRY_VERIFY_WITH_TIMEOUT(events.contains("stop"), 10000);
        QCOMPARE(events,
            QStringList({ "start", QString("S%1").arg(a), QString("D%1").arg(a), QString("S%1").arg(b),
                QString("D%1").arg(b), QString("S%1").arg(c), QString("D%1").arg(c), "stop" }));
        QVERIFY(e.Flush());
    }

    // A reset answers every queued text at once and no stray notice follows.
    void resetAnswersQueuedTexts()
    {
        QTemporaryDir dir;
        EspeakEngine e;
        QVERIFY(e.Select(0, EspeakEngine::Destination::File));
        QVERIFY(e.Set(dir.filePath("r.wav")));
        QSignalSpy started(&e, &EspeakEngine::TextDataStarted);
        QSignalSpy done(&e, &EspeakEngine::TextDataDone);
        QString longText;
        for (int i = 0; i < 40; ++i)
            longText += Sentence + ' ';
        const quint64 first = e.TextData(longText);
        const quint64 second = e.TextData(longText);
        e.AudioReset();
        QCOMPARE(done.size(), 2);
        QVERIFY(!e.Speaking());
        // A text queued after the reset is answered after anything the
        // reset left on its way: once its done notice is in, a stray notice
        // of the first two would have come before it.
        const quint64 marker = e.TextData(QStringLiteral("Done."));
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 10000);
        QCOMPARE(done[0][0].toULongLong(), first);
        QCOMPARE(done[1][0].toULongLong(), second);
        QCOMPARE(done[2][0].toULongLong(), marker);
        for (const QList<QVariant> &s : std::as_const(started))
            QVERIFY(s[0].toULongLong() == first || s[0].toULongLong() == marker);
        QVERIFY(e.Flush());
        // What was written before the reset is still a valid file.
        const RiffSizes r = ReadSizes(dir.filePath("r.wav"));
        QCOMPARE(qint64(r.Data), r.FileSize - 44);
    }

    // A text named with a voice is spoken by that voice, the next one
    // without a voice by the selected one again: each part of the file
    // sounds as that voice makes its own text alone (the library carries a
    // few samples of state from one text to the next, so the parts are
    // compared by their loudness over time, not sample by sample).
    void eachTextItsVoice()
    {
        const int english = ModeIndex(QStringLiteral("gmw/en"));
        const int russian = ModeIndex(QStringLiteral("zle/ru"));
        QVERIFY(english >= 0 && russian >= 0);
        const QString ru = QStringLiteral("Добрый вечер, ");
        const QString en = QStringLiteral("good evening, my old friend, ");
        const QString ru2 = QStringLiteral("сказал он.");
        const QVector<qint16> mixed = WrittenSamples(
            russian, { { ru, QString() }, { en, QStringLiteral("gmw/en") }, { ru2, QString() } });
        const QVector<qint16> first = WrittenSamples(russian, { { ru, QString() } });
        const QVector<qint16> right = WrittenSamples(english, { { en, QString() } });
        const QVector<qint16> wrong = WrittenSamples(russian, { { en, QString() } });
        const QVector<qint16> last = WrittenSamples(russian, { { ru2, QString() } });
        QVERIFY(
            !mixed.isEmpty() && !first.isEmpty() && !right.isEmpty() && !wrong.isEmpty() && !last.isEmpty());
        const QList<double> middle = Loudness(mixed, first.size(), right.size());
        const double asEnglish = Alike(middle, Loudness(right));
        const double asRussian = Alike(middle, Loudness(wrong));
        QVERIFY2(asEnglish > 0.9 && asEnglish > asRussian + 0.2,
            qPrintable(QStringLiteral("alike the English voice %1, the Russian voice %2")
                           .arg(asEnglish)
                           .arg(asRussian)));
        // The selected voice again after it.
        const double tail = Alike(Loudness(mixed, mixed.size() - last.size()), Loudness(last));
        QVERIFY2(tail > 0.9, qPrintable(QString::number(tail)));
        // The whole is as long as its parts (a few samples of the library's
        // own state aside).
        QVERIFY(qAbs(mixed.size() - (first.size() + right.size() + last.size())) < 220);
        // A voice the library does not have leaves the text to the selected one.
        const QVector<qint16> unknown = WrittenSamples(russian, { { ru2, QStringLiteral("no/such") } });
        QVERIFY(Alike(Loudness(unknown), Loudness(last)) > 0.9);
    }

    void unwritableFileFails()
    {
        EspeakEngine e;
        QVERIFY(e.Select(0, EspeakEngine::Destination::File));
        QVERIFY(!e.Set(QStringLiteral("/nonexistent-folder/x.wav")));
        QVERIFY(!e.ErrorString().isEmpty());
        QCOMPARE(e.TextData(Sentence), 0u);
    }

    // A write that fails (a full disk) closes the file on the worker; the
    // next text is refused with that reason, not with "no file is open",
    // even while the worker's own notice of it is still waiting to be
    // delivered. Flush gives the same reason.
    void failedWriteIsTheReasonGiven()
    {
        QTemporaryDir dir;
        EspeakEngine e;
        QSignalSpy failed(&e, &EspeakEngine::Failed);
        QVERIFY(e.Select(ModeIndex(QStringLiteral("gmw/en")), EspeakEngine::Destination::File));
        QVERIFY(e.Set(dir.filePath(QStringLiteral("full.wav"))));
        testfiles::FileSizeLimit limit(20000); // a sentence is about 100 kB
        QVERIFY(e.TextData(Sentence) != 0);
        // No event loop here: the worker's notice cannot arrive meanwhile.
        for (int i = 0; i < 6000 && e.FileError().isEmpty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        QVERIFY2(e.FileError().startsWith(QLatin1String("Cannot write the file")), qPrintable(e.FileError()));
        QVERIFY(failed.isEmpty());
        QCOMPARE(e.TextData(Sentence), 0u);
        QVERIFY2(
            e.ErrorString().startsWith(QLatin1String("Cannot write the file")), qPrintable(e.ErrorString()));
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        QVERIFY(!e.Flush());
        QVERIFY2(
            e.ErrorString().startsWith(QLatin1String("Cannot write the file")), qPrintable(e.ErrorString()));
    }
};

READER_TEST_GUILESS_MAIN(TestEspeakEngine)
#include "tst_espeakengine.moc"

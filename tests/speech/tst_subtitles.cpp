// Subtitles beside a recording: one cue per sentence, in the order spoken,
// each lasting until the next begins, the last one until the sound ends;
// a sentence handed to the engine in pieces is still one cue.
#include "../TestMain.h"
#include "speech/ChunkCutter.h"
#include "speech/EspeakEngine.h"
#include "speech/SubtitleWriter.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using speech::EspeakEngine;
using speech::SoundFormat;
Q_DECLARE_METATYPE(SoundFormat)

namespace {
struct Cue {
    int Number = 0;
    qint64 StartMs = 0, EndMs = 0;
    QString Text;
};

// Reads a SubRip file strictly: number, times, one or more text lines, a
// blank line. Answers false at the first thing out of that form.
bool ParseSrt(const QString &file, QList<Cue> *cues, QString *why)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot open");
        return false;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression times(QStringLiteral(
        "^(\\d\\d):(\\d\\d):(\\d\\d),(\\d\\d\\d) --> (\\d\\d):(\\d\\d):(\\d\\d),(\\d\\d\\d)$"));
    qsizetype i = 0;
    while (i < lines.size()) {
        if (lines.at(i).isEmpty() && i == lines.size() - 1)
            break;
        Cue c;
        bool ok = false;
        c.Number = lines.at(i).toInt(&ok);
        const auto m = i + 1 < lines.size() ? times.match(lines.at(i + 1)) : QRegularExpressionMatch();
        if (!ok || !m.hasMatch()) {
            *why = QStringLiteral("line %1: %2").arg(i + 1).arg(lines.at(i));
            return false;
        }
        const auto ms = [&m](int k) {
            return ((m.captured(k).toLongLong() * 60 + m.captured(k + 1).toLongLong()) * 60
                       + m.captured(k + 2).toLongLong())
                * 1000
                + m.captured(k + 3).toLongLong();
        };
        c.StartMs = ms(1);
        c.EndMs = ms(5);
        i += 2;
        QStringList text;
        while (i < lines.size() && !lines.at(i).isEmpty())
            text << lines.at(i++);
        if (text.isEmpty() || i >= lines.size()) {
            *why = QStringLiteral("cue %1 has no text or no blank line after it").arg(c.Number);
            return false;
        }
        c.Text = text.join(QLatin1Char(' '));
        cues->append(c);
        ++i;
    }
    return true;
}

double DurationOf(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
            QStringLiteral("json"), QStringLiteral("-show_format"), file });
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return -1;
    return QJsonDocument::fromJson(p.readAllStandardOutput())
        .object()
        .value(QLatin1String("format"))
        .toObject()
        .value(QLatin1String("duration"))
        .toString()
        .toDouble();
}

// Speaks `text` into the engine's file in the reading loop's chunks of
// `window` characters, two ahead, as a recording hands it over.
bool SpeakInChunks(EspeakEngine &e, const QString &text, int window)
{
    int caret = 0, outstanding = 0;
    bool failed = false;
    QEventLoop loop;
    auto feed = [&] {
        while (outstanding < 2 && caret < text.size()) {
            const int k = speech::NextChunkLength(text, caret, window);
            if (k <= 0) {
                caret = int(text.size());
                break;
            }
            const QString chunk = text.mid(std::max(caret - 1, 0), k);
            caret += k;
            if (!e.TextData(chunk)) {
                failed = true;
                loop.quit();
                return;
            }
            ++outstanding;
        }
        if (caret >= text.size() && outstanding == 0)
            loop.quit();
    };
    auto c = QObject::connect(&e, &speech::SpeechEngine::TextDataDone, [&] {
        --outstanding;
        feed();
    });
    feed();
    if (caret < text.size() || outstanding > 0)
        loop.exec();
    QObject::disconnect(c);
    return !failed;
}

const QStringList Sentences {
    QStringLiteral("The harbour slept under a grey sky."),
    QStringLiteral(
        "Boats rocked slowly while the gulls called over the water, and nobody on the long stone quay "
        "spoke of the storm that was to come later in the night, when the lamps were out."),
    QStringLiteral("Was it quiet?"),
    QStringLiteral("It was!"),
    QStringLiteral("Then the wind came."),
};
} // namespace

class TestSubtitles : public QObject {
    Q_OBJECT
private slots:
    // The cues a list of texts and sentence marks gives: a text that ends
    // inside a sentence leaves it open for the next one.
    void cuesFromMarks()
    {
        speech::SubtitleWriter w;
        w.Start(1000);
        w.TextBegins(QStringLiteral("First one. Second goes"), 0);
        w.SentenceAt(0, 0);
        w.SentenceAt(11, 500);
        w.TextEnds();
        // The engine marks a sentence at the start of the piece too: still
        // the same sentence.
        w.TextBegins(QStringLiteral(" on and on. Third"), 1500);
        w.SentenceAt(1, 1500);
        w.SentenceAt(12, 2100);
        w.TextEnds();
        // No mark at all: the text's start times it.
        w.TextBegins(QStringLiteral("Fourth."), 3000);
        w.TextEnds();
        QCOMPARE(w.Cues().size(), 3);
        QCOMPARE(w.Cues().at(0).Text, QStringLiteral("First one."));
        QCOMPARE(w.Cues().at(1).Text, QStringLiteral("Second goes on and on."));
        QCOMPARE(w.Cues().at(1).Start, qint64(500));
        QCOMPARE(w.Cues().at(2).Text, QStringLiteral("Third Fourth."));
        QCOMPARE(w.Text(4000),
            QStringLiteral("1\n00:00:00,000 --> 00:00:00,500\nFirst one.\n\n"
                           "2\n00:00:00,500 --> 00:00:02,100\nSecond goes on and on.\n\n"
                           "3\n00:00:02,100 --> 00:00:04,000\nThird Fourth.\n\n"));
    }

    // A chapter's heading has no full stop; the next chapter still begins
    // a cue of its own.
    void chapterBeginsACue()
    {
        speech::SubtitleWriter w;
        w.Start(1000);
        w.TextBegins(QStringLiteral("Chapter One"), 0);
        w.TextEnds();
        w.CloseSentence();
        w.TextBegins(QStringLiteral("It begins."), 900);
        w.TextEnds();
        QCOMPARE(w.Cues().size(), 2);
        QCOMPARE(w.Cues().at(0).Text, QStringLiteral("Chapter One"));
        QCOMPARE(w.Cues().at(1).Text, QStringLiteral("It begins."));
        QCOMPARE(w.Cues().at(1).Start, qint64(900));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("subtitles");
        QTest::newRow("mp3") << "/t/01 - One.mp3"
                             << "/t/01 - One.srt";
        QTest::newRow("dots in the name") << "/t/part.1.opus"
                                          << "/t/part.1.srt";
        QTest::newRow("no extension") << "/t/book"
                                      << "/t/book.srt";
    }
    void fileNames()
    {
        QFETCH(QString, sound);
        QFETCH(QString, subtitles);
        QCOMPARE(speech::SubtitleFileName(sound), subtitles);
    }

    // A recording with subtitles in every format: the .srt parses, has one
    // cue per sentence spoken with that sentence's text, in order without
    // overlap, and its last cue ends with the sound (within 200 ms). The
    // long sentence is handed over in several pieces.
    void recording_data()
    {
        QTest::addColumn<SoundFormat>("format");
        QTest::newRow("wav") << SoundFormat::Wav;
        QTest::newRow("mp3") << SoundFormat::Mp3;
        QTest::newRow("opus") << SoundFormat::Opus;
        QTest::newRow("flac") << SoundFormat::Flac;
    }
    void recording()
    {
        QFETCH(SoundFormat, format);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("book") + speech::FormatExtension(format));
        EspeakEngine e;
        QVERIFY2(e.Select(0, EspeakEngine::Destination::File), qPrintable(e.ErrorString()));
        QVERIFY2(e.Set(file, format, {}, true), qPrintable(e.ErrorString()));
        QVERIFY(SpeakInChunks(e, Sentences.join(QLatin1Char(' ')), 60));
        QVERIFY2(e.Flush(), qPrintable(e.ErrorString()));
        QList<Cue> cues;
        QString why;
        QVERIFY2(ParseSrt(dir.filePath(QStringLiteral("book.srt")), &cues, &why), qPrintable(why));
        QCOMPARE(cues.size(), Sentences.size());
        for (int i = 0; i < cues.size(); ++i) {
            QCOMPARE(cues.at(i).Number, i + 1);
            QCOMPARE(cues.at(i).Text, Sentences.at(i));
            QVERIFY2(cues.at(i).StartMs < cues.at(i).EndMs, qPrintable(QString::number(i)));
            if (i > 0)
                QVERIFY2(cues.at(i - 1).EndMs <= cues.at(i).StartMs, qPrintable(QString::number(i)));
        }
        // The cues and the sound are both the file's own time, fixed by the
        // samples the engine wrote (never played): no machine time enters.
        const double seconds = DurationOf(file);
        QVERIFY(seconds > 5);
        QVERIFY2(std::abs(cues.last().EndMs / 1000.0 - seconds) < 0.2,
            qPrintable(QStringLiteral("last cue ends at %1 ms, the sound at %2 s")
                           .arg(cues.last().EndMs)
                           .arg(seconds)));
    }

    // Without the choice no .srt is made; a recording given up leaves none.
    void onlyWhenAskedAndFinished()
    {
        QTemporaryDir dir;
        EspeakEngine e;
        QVERIFY(e.Select(0, EspeakEngine::Destination::File));
        QVERIFY(e.Set(dir.filePath(QStringLiteral("plain.wav")), SoundFormat::Wav, {}, false));
        QVERIFY(SpeakInChunks(e, Sentences.first(), 185));
        QVERIFY(e.Flush());
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("plain.wav"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("plain.srt"))));
        QVERIFY(e.Set(dir.filePath(QStringLiteral("cut.mp3")), SoundFormat::Mp3, {}, true));
        QVERIFY(SpeakInChunks(e, Sentences.first(), 185));
        e.Discard();
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("cut.mp3"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("cut.srt"))));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList { QStringLiteral("plain.wav") });
    }
};

READER_TEST_GUILESS_MAIN(TestSubtitles)
#include "tst_subtitles.moc"

// Sound files as a recording writes them: every format decodes to the rate,
// channels and length written, carries its tags, and failures of the disk
// are reported instead of leaving a file that looks finished.
#include "../TestMain.h"
#include "speech/RecordingPlan.h"
#include "speech/SoundFileWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

using speech::SoundFormat;
Q_DECLARE_METATYPE(SoundFormat)

namespace {
// What ffprobe reads from a file: rate, channels, duration and tags (and
// what else `more` asks for).
QJsonObject Probe(const QString &file, const QStringList &more = {})
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
        QStringList { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"),
            QStringLiteral("json"), QStringLiteral("-show_format"), QStringLiteral("-show_streams") }
            + more + QStringList { file });
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QString Tag(const QJsonObject &probe, const char *name)
{
    // Ogg keeps its comments on the stream, the others on the file.
    const QJsonObject f = probe.value(QLatin1String("format")).toObject().value(QLatin1String("tags")).toObject();
    const QJsonObject s = probe.value(QLatin1String("streams")).toArray().at(0).toObject().value(QLatin1String("tags")).toObject();
    for (auto it = f.begin(); it != f.end(); ++it)
        if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return it.value().toString();
    for (auto it = s.begin(); it != s.end(); ++it)
        if (it.key().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return it.value().toString();
    return {};
}

// The samples a decoder gives back from a file, mono at the file's own rate.
std::vector<qint16> Decode(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file, QStringLiteral("-f"),
            QStringLiteral("s16le"), QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-") });
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<qint16> s(size_t(raw.size()) / 2);
    memcpy(s.data(), raw.constData(), s.size() * 2);
    return s;
}

// How alike two signals are, sample by sample: 1 for the same shape.
double Likeness(const std::vector<qint16> &a, const std::vector<qint16> &b)
{
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        ab += double(a[i]) * b[i];
        aa += double(a[i]) * a[i];
        bb += double(b[i]) * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

speech::SoundTags Tags(const QString &title, const QString &album = {}, int track = 0)
{
    speech::SoundTags t;
    t.Title = title;
    t.Album = album;
    t.Track = track;
    return t;
}

// A small picture, as a cover.
QByteArray Cover()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(90, 50, 30));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

// Whether a file holds a picture of `codec` as its cover (an attached
// picture beside the sound).
bool HasCover(const QJsonObject &probe, const char *codec)
{
    for (const QJsonValue &v : probe.value(QLatin1String("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value(QLatin1String("codec_name")).toString() == QLatin1String(codec)
            && s.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt() == 1)
            return true;
    }
    return false;
}

// One row for each format, in a column "format".
void EveryFormat()
{
    QTest::addColumn<SoundFormat>("format");
    QTest::newRow("wav") << SoundFormat::Wav;
    QTest::newRow("mp3") << SoundFormat::Mp3;
    QTest::newRow("opus") << SoundFormat::Opus;
    QTest::newRow("flac") << SoundFormat::Flac;
    QTest::newRow("m4b") << SoundFormat::M4b;
}

// A second of a gliding tone, like speech in level.
std::vector<qint16> Tone(int rate, int seconds)
{
    std::vector<qint16> s(size_t(rate) * size_t(seconds));
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = qint16(9000 * std::sin(double(i) * (0.05 + 0.02 * std::sin(double(i) / 3000.0))));
    return s;
}
} // namespace

class TestSoundFileWriter : public QObject {
    Q_OBJECT
private slots:
    void formats_data()
    {
        QTest::addColumn<SoundFormat>("format");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("decodedRate");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("bitRate"); // bit/s of the stream; 0: varies with the sound
        QTest::newRow("wav") << SoundFormat::Wav << "r.wav" << 22050 << "pcm_s16le" << 22050 * 16;
        // Constant 64 kbit/s, mono at the engine's own rate: what suits speech.
        QTest::newRow("mp3") << SoundFormat::Mp3 << "r.mp3" << 22050 << "mp3" << 64000;
        // Opus is coded at 24 kHz; decoders give 48 kHz whatever it was.
        QTest::newRow("opus") << SoundFormat::Opus << "r.opus" << 48000 << "opus" << 0;
        QTest::newRow("flac") << SoundFormat::Flac << "r.flac" << 22050 << "flac" << 0;
        QTest::newRow("m4b") << SoundFormat::M4b << "r.m4b" << 22050 << "aac" << 0;
    }
    void formats()
    {
        QFETCH(SoundFormat, format);
        QFETCH(QString, name);
        QFETCH(int, decodedRate);
        QFETCH(QString, codec);
        QFETCH(int, bitRate);
        QTemporaryDir dir;
        const QString file = dir.filePath(name);
        speech::SoundFileWriter w;
        QVERIFY2(w.Open(file, format, 22050, Tags(QStringLiteral("Der Fährmann - Kapitel 2"), QStringLiteral("Der Fährmann"), 2)),
            qPrintable(w.ErrorString()));
        const std::vector<qint16> tone = Tone(22050, 10);
        // In pieces of the sizes the engine delivers.
        for (size_t at = 0; at < tone.size(); at += 882)
            QVERIFY(w.Write(tone.data() + at, qint64(std::min<size_t>(882, tone.size() - at))));
        QCOMPARE(w.SamplesWritten(), qint64(tone.size()));
        QVERIFY2(w.Finish(), qPrintable(w.ErrorString()));
        const QJsonObject probe = Probe(file);
        QVERIFY2(!probe.isEmpty(), "ffprobe cannot read the file");
        const QJsonObject stream = probe.value(QLatin1String("streams")).toArray().at(0).toObject();
        QCOMPARE(stream.value(QLatin1String("codec_name")).toString(), codec);
        QCOMPARE(stream.value(QLatin1String("sample_rate")).toString().toInt(), decodedRate);
        QCOMPARE(stream.value(QLatin1String("channels")).toInt(), 1);
        if (bitRate > 0)
            QCOMPARE(stream.value(QLatin1String("bit_rate")).toString().toInt(), bitRate);
        const double duration = probe.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
        // Within 1 % (MP3 adds one frame of padding).
        QVERIFY2(std::abs(duration - 10.0) < 0.1, qPrintable(QString::number(duration)));
        QCOMPARE(Tag(probe, "title"), QStringLiteral("Der Fährmann - Kapitel 2"));
        QCOMPARE(Tag(probe, "album"), QStringLiteral("Der Fährmann"));
        QCOMPARE(Tag(probe, "track").section(QLatin1Char('/'), 0, 0), QStringLiteral("2"));
        if (format == SoundFormat::Wav) {
            // Small enough for a plain RIFF header, which every player reads.
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.read(4), QByteArray("RIFF"));
        }
    }

    // What was written is what a decoder gives back: as many samples, in
    // their order (the MP3 encoder works behind on a thread of its own, and
    // its gaps at both ends are taken off by the length frame written last),
    // the lossless ones sample for sample.
    void decodedSamples_data()
    {
        QTest::addColumn<SoundFormat>("format");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("piece");
        QTest::newRow("wav") << SoundFormat::Wav << 220500 << 882;
        QTest::newRow("flac") << SoundFormat::Flac << 220500 << 882;
        QTest::newRow("mp3, pieces of the engine's size") << SoundFormat::Mp3 << 220500 << 882;
        QTest::newRow("mp3, one large piece") << SoundFormat::Mp3 << 220500 << 220500;
        QTest::newRow("mp3, shorter than a frame") << SoundFormat::Mp3 << 300 << 100;
        QTest::newRow("mp3, no whole block or frame") << SoundFormat::Mp3 << 12345 << 4095;
    }
    void decodedSamples()
    {
        QFETCH(SoundFormat, format);
        QFETCH(int, count);
        QFETCH(int, piece);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("d") + speech::FormatExtension(format));
        std::vector<qint16> tone = Tone(22050, 10);
        tone.resize(size_t(count));
        speech::SoundFileWriter w;
        QVERIFY2(w.Open(file, format, 22050, Tags(QStringLiteral("T"))), qPrintable(w.ErrorString()));
        for (int at = 0; at < count; at += piece)
            QVERIFY(w.Write(tone.data() + at, std::min(piece, count - at)));
        QVERIFY2(w.Finish(), qPrintable(w.ErrorString()));
        const std::vector<qint16> back = Decode(file);
        QCOMPARE(back.size(), tone.size());
        if (format == SoundFormat::Mp3) {
            const double likeness = Likeness(back, tone);
            QVERIFY2(likeness > 0.95, qPrintable(QString::number(likeness)));
        } else {
            QVERIFY(back == tone);
        }
    }

    // The MP3 encoder codes every granule as one long block, which spreads
    // its noise over the whole block, also before a sharp onset. At the
    // bitrate used, that noise stays far below what a listener hears ahead
    // of the onset: bursts out of digital silence, at every position in the
    // encoder's 576-sample granule, each checked on its own.
    void noiseBeforeOnsets()
    {
        constexpr int Granule = 576;
        std::vector<qint16> sound;
        std::vector<size_t> onsets;
        for (int b = 0; b < 40; ++b) {
            sound.resize(sound.size() + 8000 + size_t(b * 137 % Granule), 0);
            onsets.push_back(sound.size());
            for (int i = 0; i < 3000; ++i)
                sound.push_back(qint16(9000 * std::sin(i * (0.05 + 0.01 * b)) + 3000 * std::sin(i * 0.9)));
        }
        sound.resize(sound.size() + 8000, 0);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("onsets.mp3"));
        speech::SoundFileWriter w;
        QVERIFY2(w.Open(file, SoundFormat::Mp3, 22050), qPrintable(w.ErrorString()));
        QVERIFY(w.Write(sound.data(), qint64(sound.size())));
        QVERIFY2(w.Finish(), qPrintable(w.ErrorString()));
        const std::vector<qint16> back = Decode(file);
        QCOMPARE(back.size(), sound.size());
        for (const size_t at : onsets) {
            double before = 0, burst = 0;
            for (size_t i = at - Granule; i < at; ++i)
                before += double(back[i]) * back[i];
            for (size_t i = at; i < at + Granule; ++i)
                burst += double(sound[i]) * sound[i];
            const double below = 10 * std::log10(burst / std::max(before, 1.0));
            // 64 kbit/s gives at least 48 dB here; at 48 kbit/s long blocks
            // fall under 45 dB.
            QVERIFY2(below >= 45, qPrintable(QStringLiteral("onset at %1: noise before it only %2 dB below")
                                                 .arg(at)
                                                 .arg(below, 0, 'f', 1)));
        }
    }

    // Titles longer than an ID3v1 tag holds, in any script, are kept whole.
    void longTitles_data()
    {
        EveryFormat();
    }
    void longTitles()
    {
        QFETCH(SoundFormat, format);
        const QString album = QStringLiteral("Тихая гавань");
        const QString title = album + QStringLiteral(" - Глава 12: Когда чайки кричали над серым морем");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("t") + speech::FormatExtension(format));
        speech::SoundFileWriter w;
        QVERIFY2(w.Open(file, format, 22050, Tags(title, album, 312)), qPrintable(w.ErrorString()));
        const std::vector<qint16> tone = Tone(22050, 1);
        QVERIFY(w.Write(tone.data(), qint64(tone.size())));
        QVERIFY2(w.Finish(), qPrintable(w.ErrorString()));
        const QJsonObject probe = Probe(file);
        QCOMPARE(Tag(probe, "title"), title);
        QCOMPARE(Tag(probe, "album"), album);
        QCOMPARE(Tag(probe, "track").section(QLatin1Char('/'), 0, 0), QStringLiteral("312"));
    }

    // A recording given up in the middle leaves no file, and the writer
    // takes the next one as if new.
    void discard_data()
    {
        EveryFormat();
    }
    void discard()
    {
        QFETCH(SoundFormat, format);
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first") + speech::FormatExtension(format));
        const QString second = dir.filePath(QStringLiteral("second") + speech::FormatExtension(format));
        const std::vector<qint16> tone = Tone(22050, 20);
        speech::SoundFileWriter w;
        QVERIFY(w.Open(first, format, 22050));
        QVERIFY(w.Write(tone.data(), qint64(tone.size())));
        w.Discard();
        QVERIFY(!w.IsOpen());
        QVERIFY(!QFile::exists(first));
        // Nor anything beside it (an audiobook's unfinished file).
        QVERIFY(QDir(dir.path()).isEmpty(QDir::Files | QDir::Hidden));
        QVERIFY2(w.Open(second, format, 22050), qPrintable(w.ErrorString()));
        QCOMPARE(w.SamplesWritten(), qint64(0));
        QVERIFY(w.Write(tone.data(), 10 * 22050));
        QVERIFY2(w.Finish(), qPrintable(w.ErrorString()));
        QVERIFY(!QFile::exists(first));
        const QJsonObject probe = Probe(second);
        const double duration = probe.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
        // Within 1 % (MP3 adds one frame of padding).
        QVERIFY2(std::abs(duration - 10.0) < 0.1, qPrintable(QString::number(duration)));
    }

    // A file that cannot be made is refused at Open, with the reason.
    void unwritableFile()
    {
        speech::SoundFileWriter w;
        QVERIFY(!w.Open(QStringLiteral("/nonexistent-folder/x.mp3"), SoundFormat::Mp3, 22050));
        QVERIFY(!w.IsOpen());
        QVERIFY2(w.ErrorString().contains(QLatin1String("/nonexistent-folder/x.mp3")), qPrintable(w.ErrorString()));
    }

    // A disk that fills up (here: a file size limit) fails the write or the
    // finish, never both silently; Discard then removes the broken file.
    void diskFull_data()
    {
        EveryFormat();
    }
    void diskFull()
    {
        QFETCH(SoundFormat, format);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("full") + speech::FormatExtension(format));
        speech::SoundFileWriter w;
        QVERIFY(w.Open(file, format, 22050));
        const std::vector<qint16> tone = Tone(22050, 30);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 20000;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool wrote = true;
        for (size_t at = 0; wrote && at < tone.size(); at += 2205)
            wrote = w.Write(tone.data() + at, 2205);
        const bool finished = wrote && w.Finish();
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY(!finished);
        QVERIFY2(w.ErrorString().startsWith(QLatin1String("Cannot write the file")), qPrintable(w.ErrorString()));
        w.Discard();
        QVERIFY(!QFile::exists(file));
        // Nor anything beside it (an audiobook's unfinished file).
        QVERIFY(QDir(dir.path()).isEmpty(QDir::Files | QDir::Hidden));
    }

    // An audiobook: one file with a chapter at each mark, named after its
    // entry, its title and author, and the cover as the file's picture.
    // Until it is finished whole it exists only under another name.
    void audiobook()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Tides.m4b"));
        speech::SoundTags tags;
        tags.Title = QStringLiteral("Тихая гавань");
        tags.Artist = QStringLiteral("A. Writer");
        tags.Cover = Cover();
        tags.Chapters = QStringList { QStringLiteral("Chapter One"), QStringLiteral("Глава 2"),
            QStringLiteral("Chapter Three") };
        const double lengths[] = { 3.0, 2.5, 4.0 };
        speech::SoundFileWriter w;
        QVERIFY2(w.Open(file, SoundFormat::M4b, 22050, tags), qPrintable(w.ErrorString()));
        for (int c = 0; c < 3; ++c) {
            if (c > 0)
                w.NextChapter();
            const std::vector<qint16> tone = Tone(22050, 5);
            const auto count = qint64(lengths[c] * 22050);
            for (qint64 at = 0; at < count; at += 882)
                QVERIFY(w.Write(tone.data() + at, std::min<qint64>(882, count - at)));
            QVERIFY(!QFile::exists(file));
        }
        QVERIFY2(w.Finish(), qPrintable(w.ErrorString()));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList { QStringLiteral("Tides.m4b") });
        const QJsonObject probe = Probe(file, { QStringLiteral("-show_chapters") });
        const QJsonArray chapters = probe.value(QLatin1String("chapters")).toArray();
        QCOMPARE(chapters.size(), 3);
        // Places in the file's own time, which the samples written fix: the
        // tolerance is the encoder's, an AAC frame of priming (46 ms here),
        // not the machine's speed.
        double start = 0;
        for (int c = 0; c < 3; ++c) {
            const QJsonObject ch = chapters.at(c).toObject();
            QCOMPARE(ch.value(QLatin1String("tags")).toObject().value(QLatin1String("title")).toString(), tags.Chapters.at(c));
            const double at = ch.value(QLatin1String("start_time")).toString().toDouble();
            QVERIFY2(std::abs(at - start) < 0.05, qPrintable(QStringLiteral("chapter %1 at %2 s").arg(c + 1).arg(at)));
            start += lengths[c];
            // Each chapter ends where the next begins, after its own start.
            const QString end = ch.value(QLatin1String("end_time")).toString();
            QVERIFY2(end.toDouble() > at, qPrintable(QStringLiteral("chapter %1 ends at %2 s").arg(c + 1).arg(end)));
            if (c + 1 < 3)
                QCOMPARE(end, chapters.at(c + 1).toObject().value(QLatin1String("start_time")).toString());
        }
        // The chapter track that Apple's players read (the list above also
        // merges the Nero chapter list) reaches the last chapter.
        bool chapterTrack = false;
        const double lastStart = chapters.at(2).toObject().value(QLatin1String("start_time")).toString().toDouble();
        for (const QJsonValue &v : probe.value(QLatin1String("streams")).toArray()) {
            const QJsonObject st = v.toObject();
            if (st.value(QLatin1String("codec_type")).toString() != QLatin1String("data"))
                continue;
            chapterTrack = true;
            const QString lasts = st.value(QLatin1String("duration")).toString();
            QVERIFY2(lasts.toDouble() > lastStart, qPrintable(QStringLiteral("chapter track of %1 s").arg(lasts)));
        }
        QVERIFY(chapterTrack);
        const double duration = probe.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
        QVERIFY2(std::abs(duration - 9.5) < 0.095, qPrintable(QString::number(duration)));
        QCOMPARE(Tag(probe, "title"), tags.Title);
        QCOMPARE(Tag(probe, "artist"), tags.Artist);
        QVERIFY2(HasCover(probe, "png"), "no cover picture");
        // The sound itself: AAC, mono at the rate written.
        const QJsonObject sound = probe.value(QLatin1String("streams")).toArray().at(0).toObject();
        QCOMPARE(sound.value(QLatin1String("codec_name")).toString(), QStringLiteral("aac"));
        QCOMPARE(sound.value(QLatin1String("channels")).toInt(), 1);
        QCOMPARE(sound.value(QLatin1String("sample_rate")).toString().toInt(), 22050);
    }

    // An MP3 of a book's track says its number among all tracks, and carries
    // the book's picture, so that players put the files together.
    void mp3TrackAndCover()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("02 - Two.mp3"));
        speech::SoundTags tags = Tags(QStringLiteral("Tides - Two"), QStringLiteral("Tides"), 2);
        tags.TrackCount = 7;
        tags.Cover = Cover();
        speech::SoundFileWriter w;
        QVERIFY2(w.Open(file, SoundFormat::Mp3, 22050, tags), qPrintable(w.ErrorString()));
        const std::vector<qint16> tone = Tone(22050, 2);
        QVERIFY(w.Write(tone.data(), qint64(tone.size())));
        QVERIFY2(w.Finish(), qPrintable(w.ErrorString()));
        const QJsonObject probe = Probe(file);
        QCOMPARE(Tag(probe, "track"), QStringLiteral("2/7"));
        QCOMPARE(Tag(probe, "album"), QStringLiteral("Tides"));
        QVERIFY2(HasCover(probe, "png"), "no cover picture");
        // The picture does not shorten or break the sound.
        QCOMPARE(Decode(file).size(), tone.size());
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<SoundFormat>("chosen");
        QTest::addColumn<QString>("written");
        QTest::addColumn<SoundFormat>("format");
        QTest::newRow("no extension, wave") << "/t/chapter1" << SoundFormat::Wav << "/t/chapter1.wav" << SoundFormat::Wav;
        QTest::newRow("no extension, mp3") << "/t/chapter1" << SoundFormat::Mp3 << "/t/chapter1.mp3" << SoundFormat::Mp3;
        QTest::newRow("typed extension wins") << "/t/a.flac" << SoundFormat::Wav << "/t/a.flac" << SoundFormat::Flac;
        QTest::newRow("ogg is Opus") << "/t/a.OGG" << SoundFormat::Mp3 << "/t/a.OGG" << SoundFormat::Opus;
        QTest::newRow("other extension kept") << "/t/part.1" << SoundFormat::Opus << "/t/part.1.opus" << SoundFormat::Opus;
        QTest::newRow("trailing dot") << "/t/a." << SoundFormat::Wav << "/t/a.wav" << SoundFormat::Wav;
        QTest::newRow("audiobook") << "/t/Book.M4B" << SoundFormat::Wav << "/t/Book.M4B" << SoundFormat::M4b;
    }
    void fileNames()
    {
        QFETCH(QString, typed);
        QFETCH(SoundFormat, chosen);
        QFETCH(QString, written);
        QFETCH(SoundFormat, format);
        SoundFormat got = SoundFormat::Wav;
        QCOMPARE(speech::RecordingFileName(typed, chosen, &got), written);
        QCOMPARE(got, format);
    }

    void bookTracks()
    {
        const QList<speech::ContentsEntry> entries { { 40, QStringLiteral("Chapter 2: On/Off") },
            { 1, QStringLiteral("Chapter 1") }, { 40, QStringLiteral("twice") }, { 90, QStringLiteral("past the end") },
            { 70, QStringLiteral("  ...  ") } };
        const auto tracks = speech::PlanBookTracks(entries, 80, QStringLiteral("Tides"), QStringLiteral("/out"),
            SoundFormat::Mp3);
        QCOMPARE(tracks.size(), 3);
        QCOMPARE(tracks[0].FileName, QStringLiteral("/out/01 - Chapter 1.mp3"));
        QCOMPARE(tracks[1].FileName, QStringLiteral("/out/02 - Chapter 2 On Off.mp3"));
        QCOMPARE(tracks[2].FileName, QStringLiteral("/out/03 - Track.mp3"));
        QCOMPARE(tracks[0].FirstLine, 1);
        QCOMPARE(tracks[0].EndLine, 40);
        QCOMPARE(tracks[1].EndLine, 70);
        QCOMPARE(tracks[2].EndLine, 81);
        QCOMPARE(tracks[1].Tags.Title, QStringLiteral("Tides - Chapter 2: On/Off"));
        QCOMPARE(tracks[1].Tags.Album, QStringLiteral("Tides"));
        QCOMPARE(tracks[2].Tags.Track, 3);
        QCOMPARE(tracks[2].Tags.TrackCount, 3);
        // No contents: the whole book is one track named after it.
        const auto whole = speech::PlanBookTracks({}, 12, QStringLiteral("Tides"), QStringLiteral("/out"),
            SoundFormat::Wav);
        QCOMPARE(whole.size(), 1);
        QCOMPARE(whole[0].FileName, QStringLiteral("/out/01 - Tides.wav"));
        QCOMPARE(whole[0].EndLine, 13);
        QCOMPARE(whole[0].Tags.Title, QStringLiteral("Tides"));
    }
};

READER_TEST_GUILESS_MAIN(TestSoundFileWriter)
#include "tst_soundfilewriter.moc"

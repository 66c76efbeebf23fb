/*
 * Loads generated files and fixture books through BookLoader and compares the stored lines,
 * contents entries and LoadResult with exact expected values. A Load fills a LineStore whose index
 * 0 holds a placeholder, so text is numbered from 1 and the last line number is the count minus
 * one. A contents entry is a byte string of number, bar and text, where the number indexes that
 * same store after long lines have been split. ContentsGatherer is also fed directly, line by
 * line, to pin down its counting rules. The test slots share one temporary directory.
 */
#include "../TestFiles.h"
#include "book/BookError.h"
#include "book/BookFiles.h"
#include "book/BookLoader.h"
#include "book/LineWrap.h"
#include "book/CodePages.h"
#include "book/ContentsGatherer.h"
#include "book/Markup.h"
#include "core/CodePage.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace book;

namespace {
QString Books(const QString &name) { return QStringLiteral(TEST_DATA_DIR "/books/") + name; }

QStringList DecodedLines(const LineStore &lines, const std::function<QString(QByteArrayView)> &decode)
{
    QStringList out;
    // Starts at 1 because index 0 is the placeholder line; including it would put a line in the
    // result that the book does not have.
    for (qsizetype i = 1; i < lines.Count(); ++i)
        out << decode(lines.View(i));
    return out;
}
}

// Qt Test runs the private slots, and a slot with the suffix _data supplies the rows for the slot
// of the same name. Dir lives as long as the test object and is deleted with it, so files written
// by one slot stay visible to later ones. Keep file names distinct between slots.
class TestBookLoader : public QObject {
    Q_OBJECT
    QTemporaryDir Dir;

    QString Write(const QString &name, const QByteArray &bytes)
    {
        return testfiles::WriteFixture(Dir.filePath(name), bytes);
    }

private slots:
    void contents_data()
    {
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<QByteArrayList>("entries");
        // A heading makes an entry whatever its distance from the previous one, here a single
        // line, and the tag is matched in either case.
        QTest::newRow("heading right after an entry") << QByteArrayList{"<h1>A</h1>", "<H2>B</H2>", "text"}
                                                      << QByteArrayList{"1|A", "2|B"};
        QTest::newRow("four empty lines") << QByteArrayList{"x", "", "", "", "", "y", "z"}
                                          << QByteArrayList{"6|y"};
        QTest::newRow("three empty lines") << QByteArrayList{"x", "", "", "", "y"} << QByteArrayList{};
        // Shows that the counter is not a plain total of empty lines: that would reach four at c
        // already. Each run of two adds one, so the sum is 1 + 1 + 1 = 3 at d, the same as a
        // single run of four gives.
        QTest::newRow("runs add up across paragraphs")
            << QByteArrayList{"a", "", "", "b", "", "", "c", "", "", "d", "e"} << QByteArrayList{"10|d"};
        QTest::newRow("empty lines at the start") << QByteArrayList{"", "", "", "", "x"} << QByteArrayList{"5|x"};
        QTest::newRow("count restarts at an entry")
            << QByteArrayList{"", "", "", "", "x", "", "", "", "y", "", "", "", "", "z"}
            << QByteArrayList{"5|x", "14|z"};
        QTest::newRow("markup and breaks removed") << QByteArrayList{"<title><p>Spring</p></title>"}
                                                   << QByteArrayList{"1|    Spring"};
        // Only the first bar separates the number from the text, so code that splits an entry must
        // search from the left.
        QTest::newRow("bar in text") << QByteArrayList{"<h3>A|B</h3>"} << QByteArrayList{"1|A|B"};
        QTest::newRow("h6 is not a heading") << QByteArrayList{"<h6>x</h6>"} << QByteArrayList{};
    }
    void contents()
    {
        QFETCH(QByteArrayList, lines);
        QFETCH(QByteArrayList, entries);
        QByteArrayList toc;
        ContentsGatherer gatherer(toc);
        gatherer.Reset();
        // Feed expects line numbers from 1, matching the numbers the loader gives to stored lines.
        for (qsizetype i = 0; i < lines.size(); ++i)
            gatherer.Feed(i + 1, lines[i]);
        QCOMPARE(toc, entries);

        // The loader gathers the same from a file.
        const QString path = Write("contents.txt", lines.join('\n') + '\n');
        LineStore store;
        QByteArrayList loaded;
        BookLoader().Load(path, store, loaded);
        QCOMPARE(loaded, entries);
    }

    // An entry made by empty lines needs more than three lines since the
    // previous entry. (The counter restarts at every entry, so in a real
    // book the runs cannot build up that close; set the state directly.)
    void threeLineDistance()
    {
        QByteArrayList toc;
        ContentsGatherer gatherer(toc);
        gatherer.Reset();
        // Three is the smallest count that lets an ordinary line become an entry, so only the
        // distance rule is left to decide here.
        gatherer.EmptyRunCount = 3;
        gatherer.LastEntryLine = 5;
        // 8 - 5 = 3 is too close and 9 - 5 = 4 is enough. The refused line must leave the counter
        // alone, otherwise the second call would have nothing left to trigger it.
        QVERIFY(!gatherer.Feed(8, "near"));
        QVERIFY(gatherer.Feed(9, "far"));
        QCOMPARE(toc, QByteArrayList{"9|far"});
        QCOMPARE(gatherer.EmptyRunCount, qint64(0));
    }

    void wrapAndNumbering()
    {
        const QByteArray longLine = QByteArray("abcd ").repeated(40);   // 80 + 80 + 40
        // The 80 e's sit exactly on the wrap limit and must stay one line, while the 200
        // characters of longLine exceed it. The heading has 4 + 100 + 5 = 109 raw characters.
        const QByteArray text = "first\n" + QByteArray(80, 'e') + "\n" + longLine + "\n"
                                + "<h1>" + QByteArray("word ").repeated(20) + "</h1>\nlast\n";
        const QString path = Write("wrap.txt", text);
        LineStore lines;
        QByteArrayList toc;
        const LoadResult r = BookLoader().Load(path, lines, toc);
        QCOMPARE(lines.At(0), QByteArray("First Empty Line"));
        // 1 first, 2 the 80 e's, 3-5 the pieces, 6 the heading (stripped text
        // is 100 characters, so its raw line is split: 6-7), 8 last.
        QCOMPARE(r.LastLine, 8);
        QCOMPARE(lines.Count(), qsizetype(9));
        QCOMPARE(lines.At(3), QByteArray("abcd ").repeated(16));
        QCOMPARE(lines.At(5), QByteArray("abcd ").repeated(8));
        QCOMPARE(lines.At(6) + lines.At(7), "<h1>" + QByteArray("word ").repeated(20) + "</h1>");
        QCOMPARE(lines.At(8), QByteArray("last"));
        QCOMPARE(toc, QByteArrayList{"6|" + QByteArray("word ").repeated(20)});
    }

    void strippedLengthDecidesForEntries()
    {
        // 76 raw characters, 14 after markup removal: not split although
        // the raw text alone would not be either; and a heading whose raw
        // line is long but whose text is short stays whole.
        const QByteArray heading = "<h2 class=\"" + QByteArray(90, 'c') + "\">Short</h2>";
        const QString path = Write("entry.txt", heading + "\n");
        LineStore lines;
        QByteArrayList toc;
        QCOMPARE(BookLoader().Load(path, lines, toc).LastLine, 1);
        QCOMPARE(lines.At(1), heading);
        QCOMPARE(toc, QByteArrayList{"1|Short"});
    }

    void htmlFixture()
    {
        LineStore lines;
        QByteArrayList toc;
        const LoadResult r = BookLoader().Load(Books("sample.html"), lines, toc);
        QCOMPARE(r.LastLine, int(lines.Count() - 1));
        QCOMPARE(toc.size(), qsizetype(4));
        QCOMPARE(toc[0], QByteArray("3|The Lighthouse Keeper's Notes"));
        QCOMPARE(toc[1], QByteArray("7|The Lighthouse Keeper's Notes"));
        QCOMPARE(toc[2], QByteArray("10|Monday"));
        QVERIFY(toc[3].endsWith("|Tuesday"));
        // The number in front of the bar is used as an index into the store, which is how an entry
        // leads back to its line.
        QVERIFY(lines.At(toc[3].left(toc[3].indexOf('|')).toInt()).contains("<h3>Tuesday"));
        // Every entry names the line that holds its heading.
        for (const QByteArray &entry : toc) {
            const int n = entry.left(entry.indexOf('|')).toInt();
            QVERIFY(IsHeadingLine(lines.View(n)) || lines.View(n).contains("Tuesday"));
        }
        // The long paragraph of line 11 is split; pieces keep every byte.
        QVERIFY(lines.View(11).startsWith("<p>A fishing boat"));
        QCOMPARE(lines.At(11) + lines.At(12) + lines.At(13),
                 QByteArray("<p>A fishing boat passed close to the rocks before noon; the crew waved.<br>Supplies "
                            "arrived with the afternoon tide: oil, bread and &lt;three&gt; letters.</p>"));
        // Cuts fall after a space, and the space stays with the earlier piece. This one ends at
        // character 66, because the next space comes at 85, beyond the limit of 80.
        QVERIFY(lines.At(11).endsWith("crew "));
        QCOMPARE(lines.At(14), QByteArray("<hr>"));
        QCOMPARE(DetectCodePage(lines.View(1)), 1);
    }

    void fb2Fixture()
    {
        LineStore lines;
        QByteArrayList toc;
        BookLoader().Load(Books("sample.fb2"), lines, toc);
        // The first entry has nothing after its bar: a heading whose own line carries no text is
        // still listed. The four leading spaces are part of the entry text.
        QCOMPARE(toc, (QByteArrayList{"4|", "11|    Letters from the Orchard", "13|    Spring", "19|    Summer"}));
        QCOMPARE(lines.At(1), QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
    }

    void russianInFourEncodings()
    {
        using core::CodePage;
        auto cp1251 = [](QByteArrayView b) { return core::Decode(b, CodePage::Cp1251); };
        // The page field is the expected DetectCodePage result, 1 for ANSI and 2 for OEM, with 0
        // meaning that the guess is not checked. KOI8-R text expects 1, so the guess alone does
        // not tell it from cp1251.
        struct Case { QString file; std::function<QString(QByteArrayView)> decode; int page; };
        const Case cases[] = {
            {"russian-cp1251.txt", cp1251, 1},
            {"russian-cp866.txt", [&](QByteArrayView b) { return cp1251(OemToAnsi(b)); }, 2},
            {"russian-koi8r.txt", [&](QByteArrayView b) { return cp1251(KoiToAnsi(b)); }, 1},
            // UTF-8 bytes are no case for the ANSI/OEM guess (its continuation
            // bytes look like 866 letters); the window skips it for them.
            {"russian-utf8.txt", [](QByteArrayView b) { return QString::fromUtf8(b); }, 0},
        };
        QStringList reference;
        QStringList referenceToc;
        for (const Case &c : cases) {
            LineStore lines;
            QByteArrayList toc;
            const LoadResult r = BookLoader().Load(Books(c.file), lines, toc);
            QCOMPARE(r.Utf8, c.file.contains("utf8"));
            QStringList decoded = DecodedLines(lines, c.decode);
            QStringList decodedToc;
            for (const QByteArray &e : toc)
                decodedToc << c.decode(e);
            // KOI8-R small io reads as ie.
            if (c.file.contains("koi8r"))
                QVERIFY(decoded.join("").contains(QString::fromUtf8("пошел")));
            // KOI8-R decoding has already lost the difference between these two letters, so it is
            // removed from every case; otherwise the comparison with the reference would fail.
            for (QString &s : decoded)
                s.replace(QString::fromUtf8("ё"), QString::fromUtf8("е"));
            for (QString &s : decodedToc)
                s.replace(QString::fromUtf8("ё"), QString::fromUtf8("е"));
            QByteArray firstLines;
            for (qsizetype i = 1; i < qMin<qsizetype>(lines.Count(), 12); ++i)
                firstLines += lines.At(i);
            if (c.page)
                QVERIFY2(DetectCodePage(firstLines) == c.page, qPrintable(c.file));
            // The first case becomes the reference for the rest, so the order of the table
            // matters: the literal checks below run on the cp1251 file only.
            if (reference.isEmpty()) {
                reference = decoded;
                referenceToc = decodedToc;
                // Title, heading, paragraph after four empty lines, ...
                QCOMPARE(toc.size(), qsizetype(3));
                QVERIFY(decodedToc[0].startsWith(QString::fromUtf8("8|Над рекой")));
                QVERIFY(decodedToc[1].contains(QString::fromUtf8("|Глава вторая")));
                QVERIFY(lines.Count() > 21);   // long paragraphs were split
                continue;
            }
            // Equal lists also mean equal split points. Cyrillic letters take two bytes in UTF-8
            // and one in the other encodings, so this holds only if UTF-8 lines are measured in
            // characters, not bytes.
            QCOMPARE(decoded, reference);
            QCOMPARE(decodedToc, referenceToc);
        }
    }

    void textEndsAt0x1A()
    {
        const QString path = Write("eof.txt", "one\ntwo\n\x1Ahidden\nmore\nlines\n");
        LineStore lines;
        QByteArrayList toc;
        // The 0x1A byte ends the text, so only the two lines before it are stored. CountLineFeeds
        // looks at the whole file and finds all five, which makes it no exact line count for such
        // a file.
        QCOMPARE(BookLoader().Load(path, lines, toc).LastLine, 2);
        QCOMPARE(CountLineFeeds(path), qint64(5));
    }

    void binaryFile()
    {
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        QRandomGenerator rng(11);
        QByteArray bytes(2 * 1024 * 1024, Qt::Uninitialized);
        for (char &c : bytes) {
            c = char(rng.bounded(256));
            // A stray 0x1A would end the text early, and the comparison with all bytes below would
            // fail.
            if (c == '\x1A')
                c = 'z';
        }
        const QString path = Write("binary.bin", bytes);
        LineStore lines;
        QByteArrayList toc;
        const LoadResult r = BookLoader().Load(path, lines, toc);
        QVERIFY(!r.Utf8);
        QByteArray joined;
        for (qsizetype i = 1; i < lines.Count(); ++i)
            joined += lines.View(i);
        QByteArray expected = bytes;
        // Line breaks are the only bytes the loader may drop. Zero bytes and an unterminated last
        // line must come through as they are.
        expected.replace("\n", "").replace("\r", "");
        QCOMPARE(joined, expected);
        // Splitting can only add lines, so the number of line feeds is a lower bound.
        QVERIFY(r.LastLine >= bytes.count('\n'));
    }

    void fiftyMegabyteLine()
    {
        const QByteArray line(50 * 1024 * 1024, 'x');
        const QString path = Write("huge.txt", line + "\nshort\n");
        LineStore lines;
        QByteArrayList toc;
        const LoadResult r = BookLoader().Load(path, lines, toc);
        // Cut into pieces a page can hold; together they are the whole line.
        const int pieces = int((line.size() + MaxPieceBytes - 1) / MaxPieceBytes);
        QCOMPARE(r.LastLine, pieces + 1);
        qsizetype total = 0;
        for (int i = 1; i <= pieces; ++i) {
            QVERIFY(lines.View(i).size() <= MaxPieceBytes);
            total += lines.View(i).size();
        }
        QCOMPARE(total, line.size());
        QCOMPARE(lines.At(pieces + 1), QByteArray("short"));
        // Frees the disk space now instead of when the directory goes; if a check above fails, the
        // directory's own cleanup still removes the file.
        QFile::remove(path);
    }

    void progressByTimeAndAbort()
    {
        const QString path = Write("progress.txt", QByteArray("some line of text\n").repeated(300000));
        LineStore lines;
        QByteArrayList toc;
        BookLoader loader;
        QList<qint64> seenLines;
        qint64 lastBytes = -1;
        // The second argument of SetProgress is the interval, and 0 lets reports come without
        // waiting for time to pass. The lambda refers to local variables, so the loader must not
        // load again after they are gone.
        loader.SetProgress([&](qint64 n, qint64 bytes) {
            seenLines << n;
            lastBytes = bytes;
            return true;
        }, 0);
        QCOMPARE(loader.Load(path, lines, toc, 300000).LastLine, 300000);
        QVERIFY(seenLines.size() > 2);
        QVERIFY(std::is_sorted(seenLines.begin(), seenLines.end()));
        QCOMPARE(seenLines.last(), qint64(300000));
        // Each line has 17 characters plus a line feed. The final report must cover the complete
        // file, not stop at the last interval.
        QCOMPARE(lastBytes, qint64(18) * 300000);

        int calls = 0;
        // The first call returns true and the second false, which stops the load; calls staying at
        // 2 shows that no report follows a refusal.
        loader.SetProgress([&](qint64, qint64) { return ++calls < 2; }, 0);
        const LoadResult r = loader.Load(path, lines, toc);
        QVERIFY(r.Aborted);
        QCOMPARE(calls, 2);
        QVERIFY(r.LastLine > 0 && r.LastLine < 300000);
        // An aborted load leaves a consistent store with the lines read so far. The store still
        // held 300000 lines from the load before, so this also shows that Load starts it afresh.
        QCOMPARE(lines.Count(), qsizetype(r.LastLine) + 1);
    }

    void errors()
    {
        LineStore lines;
        QByteArrayList toc;
        // No slot may write a file of this name, since the test depends on it being absent. The
        // next check opens a directory, which must fail in the same way.
        QVERIFY_THROWS_EXCEPTION(BookError, BookLoader().Load(Dir.filePath("vanished.txt"), lines, toc));
        QVERIFY_THROWS_EXCEPTION(BookError, BookLoader().Load(Dir.path(), lines, toc));
    }

    void utf8DecidedBeyondFirstBlock_data()
    {
        QTest::addColumn<QByteArray>("later");
        QTest::addColumn<bool>("utf8");
        // More than a megabyte of ASCII, then the text that decides.
        QTest::newRow("utf8 cyrillic") << QByteArray("\xD0\x9F\xD1\x80\xD0\xB8 \xE2\x80\x94 end\n") << true;
        QTest::newRow("cp1251 cyrillic") << QByteArray("\xCF\xF0\xE8 \x97 end\n") << false;
        QTest::newRow("ascii only") << QByteArray("end\n") << false;
    }
    void utf8DecidedBeyondFirstBlock()
    {
        QFETCH(QByteArray, later);
        QFETCH(bool, utf8);
        QByteArray text;
        const QByteArray ascii(70, 'a');
        // Passes one megabyte by at least 4096 bytes, so the deciding bytes lie beyond it.
        while (text.size() < (1 << 20) + 4096)
            text += ascii + '\n';
        // A long line after the decision is cut by characters, never inside one.
        QByteArray longLine;
        // Dropping the final line feed keeps the 60 copies on one line. In the UTF-8 row that is
        // 600 characters in 900 bytes, enough to force several cuts.
        for (int i = 0; i < 60; ++i)
            longLine += later.chopped(1) + ' ';
        text += later + longLine + '\n';
        const QString path = Write("late.txt", text);
        LineStore lines;
        QByteArrayList toc;
        const LoadResult r = BookLoader().Load(path, lines, toc);
        QCOMPARE(r.Utf8, utf8);
        if (utf8)
            for (int n = 1; n <= r.LastLine; ++n)
                QVERIFY2(core::IsValidUtf8(lines.At(n)), qPrintable(QString::number(n)));
    }

    void utf8ModeChoice()
    {
        // A mark makes a file UTF-8 even when its first block is plain ASCII.
        const QString marked = Write("marked.txt", "\xEF\xBB\xBF" "plain\n");
        LineStore lines;
        QByteArrayList toc;
        BookLoader loader;
        QVERIFY(loader.Load(marked, lines, toc).Utf8);
        // The mark itself is removed and does not become part of the first line.
        QCOMPARE(lines.At(1), QByteArray("plain"));
        // An explicit mode outranks the file's content in both directions: Off ignores the mark,
        // and On further down accepts plain ASCII as UTF-8. The loader keeps its mode between
        // loads, so Auto has to be set again.
        loader.SetUtf8Mode(BookLoader::Utf8Mode::Off);
        QVERIFY(!loader.Load(marked, lines, toc).Utf8);
        const QString plain = Write("plain.txt", "plain\n");
        loader.SetUtf8Mode(BookLoader::Utf8Mode::Auto);
        QVERIFY(!loader.Load(plain, lines, toc).Utf8);
        loader.SetUtf8Mode(BookLoader::Utf8Mode::On);
        QVERIFY(loader.Load(plain, lines, toc).Utf8);
    }
};

// Runs without an application object, so tests added here cannot rely on one or on its event loop.
// The moc file must be included because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_APPLESS_MAIN(TestBookLoader)
#include "tst_bookloader.moc"

/*
 * Checks how a book's bytes are split into lines and how its line feeds are counted, on files
 * written to a temporary directory that the tests share. Lines read through LineReader at several
 * block sizes are compared with fixed lists or with a plain in-memory scan, so that marks, line
 * ends and 0x1A fall across block borders. Reading ends at a 0x1A that starts a line, while
 * counting runs to the end of the file, so the two can disagree on one file. The remaining tests
 * cover the checkpoints of LineIndex, files that shrink or vanish, lock checks and the detection
 * of binary data.
 */
#include "../TestFiles.h"
#include "book/BookError.h"
#include "book/BookFiles.h"
#include "book/LineIndex.h"
#include "book/LineReader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace book;

namespace {
// Drains the file through a reader with the given block size. The view owns no bytes, so each line
// is copied before Next() is called again.
QByteArrayList ReadAll(const QString &path, qsizetype blockSize)
{
    LineReader reader(blockSize);
    reader.Open(path);
    QByteArrayList lines;
    QByteArrayView line;
    while (reader.Next(line))
        lines << line.toByteArray();
    return lines;
}

// The line rule in its plainest form, for comparison on random bytes.
QByteArrayList Reference(QByteArray bytes)
{
    // The mark is dropped only at the very start; the same three bytes further on stay as text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QByteArrayList lines;
    qsizetype pos = 0;
    // 0x1A is tested only where a line starts, so "a\x1A" "b" stays one line. A final line feed
    // adds no empty line: "one\ntwo\n" has 8 bytes, and after "two" pos is 8, which ends the loop.
    while (pos < bytes.size() && bytes[pos] != '\x1A') {
        qsizetype nl = bytes.indexOf('\n', pos);
        // A last line without a line feed runs to the end of the bytes; pos then becomes size + 1
        // and the loop ends.
        if (nl < 0)
            nl = bytes.size();
        // Carriage returns go wherever they stand in the line, not just before the line feed, so
        // "one\rtwo" becomes "onetwo".
        lines << bytes.mid(pos, nl - pos).replace("\r", "");
        pos = nl + 1;
    }
    return lines;
}
}

class TestLineReader : public QObject {
    Q_OBJECT
    QTemporaryDir Dir;

    // Tests write the same name row after row, such as rule.txt, so the new bytes have to replace
    // the old ones.
    QString Write(const QString &name, const QByteArray &bytes)
    {
        return testfiles::WriteFixture(Dir.filePath(name), bytes);
    }

private slots:
    void lineRule_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArrayList>("lines");
        QTest::addColumn<qint64>("lineFeeds");
        QTest::newRow("empty file") << QByteArray() << QByteArrayList{} << qint64(0);
        QTest::newRow("lf") << QByteArray("one\ntwo\n") << QByteArrayList{"one", "two"} << qint64(2);
        QTest::newRow("last line without lf") << QByteArray("one\ntwo") << QByteArrayList{"one", "two"} << qint64(1);
        QTest::newRow("only lf") << QByteArray("\n") << QByteArrayList{""} << qint64(1);
        QTest::newRow("cr lf") << QByteArray("one\r\ntwo\r\n\r\n") << QByteArrayList{"one", "two", ""} << qint64(3);
        QTest::newRow("cr only is one line") << QByteArray("one\rtwo\rthree\r") << QByteArrayList{"onetwothree"}
                                             << qint64(0);
        QTest::newRow("cr cr lf") << QByteArray("a\r\r\nb") << QByteArrayList{"a", "b"} << qint64(1);
        // The one line before 0x1A is delivered, but the line feeds behind it count too, which
        // makes 3.
        QTest::newRow("0x1A ends the text") << QByteArray("one\n\x1Atwo\nthree\n") << QByteArrayList{"one"}
                                            << qint64(3);
        QTest::newRow("0x1A first") << QByteArray("\x1A\nx\n") << QByteArrayList{} << qint64(2);
        // The literal is split because b is a hex digit and would otherwise extend the escape.
        QTest::newRow("0x1A inside a line") << QByteArray("a\x1A" "b\n") << QByteArrayList{"a\x1A" "b"} << qint64(1);
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFone\ntwo") << QByteArrayList{"one", "two"}
                                         << qint64(1);
        QTest::newRow("mark later is text") << QByteArray("one\n\xEF\xBB\xBFtwo")
                                            << QByteArrayList{"one", "\xEF\xBB\xBFtwo"} << qint64(1);
        // The explicit length 6 keeps the zero bytes, at which a plain C string would end.
        QTest::newRow("zero bytes") << QByteArray("a\0b\n\0\n", 6) << QByteArrayList{QByteArray("a\0b", 3), QByteArray(1, '\0')}
                                    << qint64(2);
    }
    void lineRule()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArrayList, lines);
        QFETCH(qint64, lineFeeds);
        const QString path = Write("rule.txt", bytes);
        // Blocks of 4 and 5 bytes put the borders at different places in the same text, and with 1
        // MiB each of these files fits in one block.
        for (qsizetype block : {qsizetype(4), qsizetype(5), qsizetype(1 << 20)})
            QCOMPARE(ReadAll(path, block), lines);
        QCOMPARE(CountLineFeeds(path), lineFeeds);
        LineIndex index;
        // Filling an index on the way must not change the count. The empty second argument stands
        // for no progress callback.
        QCOMPARE(CountLineFeeds(path, {}, &index), lineFeeds);
    }

    void randomBytesAcrossBlocks()
    {
        // The fixed seed repeats the same 300 files on each run, so a failure can be reproduced.
        QRandomGenerator rng(5);
        // Mostly bytes with a meaning to the reader, so short files are dense with edge cases. The
        // list has no terminator, so sizeof gives exactly the number of choices.
        const char alphabet[] = {'a', 'b', '\n', '\r', '\0', '\x1A', char(0xEF), char(0xBB), char(0xBF), char(0xFF)};
        for (int round = 0; round < 300; ++round) {
            QByteArray bytes;
            const int len = int(rng.bounded(200));
            for (int i = 0; i < len; ++i)
                bytes.append(alphabet[rng.bounded(int(sizeof alphabet))]);
            const QString path = Write("random.bin", bytes);
            const QByteArrayList expected = Reference(bytes);
            for (qsizetype block : {qsizetype(4), qsizetype(7), qsizetype(64)})
                QCOMPARE(ReadAll(path, block), expected);
            // The expected count takes in the whole file, also what follows a 0x1A.
            QCOMPARE(CountLineFeeds(path), qint64(bytes.count('\n')));
        }
    }

    void longLineAcrossManyBlocks()
    {
        // With blocks of 64 KiB the first line fills 48 blocks and 17 bytes of the next. One x is
        // overwritten by a carriage return, which is dropped, so 16 remain of the 17 odd bytes.
        QByteArray bytes(3 * 1024 * 1024 + 17, 'x');
        bytes[1000] = '\r';
        bytes += "\nend";
        const QString path = Write("long.txt", bytes);
        const QByteArrayList lines = ReadAll(path, 1 << 16);
        QCOMPARE(lines.size(), qsizetype(2));
        QCOMPARE(lines[0].size(), qsizetype(3 * 1024 * 1024 + 16));
        QVERIFY(!lines[0].contains('\r'));
        QCOMPARE(lines[1], QByteArray("end"));
    }

    void skipMatchesNext()
    {
        const QString path = Write("skip.txt", "a\r\nbb\rb\n\ncc\n\x1A\nzz");
        LineReader reader(4);
        reader.Open(path);
        // Skip() has to pass "a" and "bb\rb" by the same line rule as Next() and count them, so
        // LineNumber() is then 2.
        QVERIFY(reader.Skip());
        QVERIFY(reader.Skip());
        QCOMPARE(reader.LineNumber(), qint64(2));
        QByteArrayView line;
        // An empty line returns true with an empty view; only the return value tells it from the
        // end of the text.
        QVERIFY(reader.Next(line));
        QCOMPARE(line, QByteArrayView(""));
        QVERIFY(reader.Next(line));
        QCOMPARE(line, QByteArrayView("cc"));
        // The 0x1A after "cc" ends the text for both calls, and "zz" behind it is not reached.
        // Rewind() then makes the same reader start over.
        QVERIFY(!reader.Skip());
        QVERIFY(!reader.Next(line));
        reader.Rewind();
        QVERIFY(reader.Next(line));
        QCOMPARE(line, QByteArrayView("a"));
    }

    void missingFileAndDirectory()
    {
        LineReader reader;
        QVERIFY_THROWS_EXCEPTION(BookError, reader.Open(Dir.filePath("absent.txt")));
        QVERIFY_THROWS_EXCEPTION(BookError, reader.Open(Dir.path()));
        QVERIFY_THROWS_EXCEPTION(BookError, CountLineFeeds(Dir.filePath("absent.txt")));
        QVERIFY_THROWS_EXCEPTION(BookError, CountLineFeeds(Dir.path()));
    }

    void fileShrinksWhileRead()
    {
        const QString path = Write("shrink.txt", QByteArray("line\n").repeated(1000));
        LineReader reader(64);
        reader.Open(path);
        QByteArrayView line;
        QVERIFY(reader.Next(line));
        // The file goes from 5000 bytes to 100 after the first line. The reader must throw when
        // data is missing, as a quiet end would pass for a complete book.
        QVERIFY(QFile::resize(path, 100));
        QVERIFY_THROWS_EXCEPTION(BookError, [&] { while (reader.Next(line)) {} }());
    }

    void fileDeletedWhileOpenStaysReadable()
    {
        // The open file keeps its data on this platform; the load goes on.
        const QString path = Write("deleted.txt", "a\nb\nc\n");
        // The file has 6 bytes and a block 4, so one block cannot hold all of it when the file is
        // removed.
        LineReader reader(4);
        reader.Open(path);
        QVERIFY(QFile::remove(path));
        QCOMPARE(QByteArrayList({"a", "b", "c"}), [&] {
            QByteArrayList out;
            QByteArrayView line;
            while (reader.Next(line))
                out << line.toByteArray();
            return out;
        }());
    }

    void countProgressAndAbort()
    {
        const QString path = Write("blocks.txt", QByteArray("0123456789\n").repeated(150000));
        QList<qint64> seen;
        // The callback gets the bytes done and the total, and returning true goes on. A wrong
        // total would return false and so fail the count below.
        const qint64 count = CountLineFeeds(path, [&](qint64 done, qint64 total) {
            seen << done;
            return total == 1650000;
        });
        QCOMPARE(count, qint64(150000));
        // 150000 lines of 11 bytes make 1650000 bytes. The list holds only while that is more than
        // three blocks and at most four, so another CountBlockSize may need another repeat count.
        QCOMPARE(seen, (QList<qint64>{CountBlockSize, 2 * CountBlockSize, 3 * CountBlockSize, 1650000}));
        QCOMPARE(CountLineFeeds(path, [](qint64, qint64) { return false; }), qint64(-1));
    }

    void isFileLocked()
    {
        const QString path = Write("free.txt", "text");
        QVERIFY(!IsFileLocked(path));
        // What cannot be read as a regular file counts as locked: a missing name, a directory, a
        // device, an empty path.
        QVERIFY(IsFileLocked(Dir.filePath("absent.txt")));
        QVERIFY(IsFileLocked(Dir.path()));
        QVERIFY(IsFileLocked("/dev/null"));
        QVERIFY(IsFileLocked(QString()));
        const QString readOnly = Write("readonly.txt", "text");
        QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(!IsFileLocked(readOnly)); // readable is all a book needs
        if (::geteuid() != 0) { // root reads whatever the permissions say
            const QString unreadable = Write("unreadable.txt", "text");
            QVERIFY(QFile::setPermissions(unreadable, QFile::WriteOwner));
            QVERIFY(IsFileLocked(unreadable));
        }
        const QString fifo = Dir.filePath("pipe");
        // Opening a pipe for reading normally waits until a writer comes, so the check must answer
        // without getting stuck there. The mode 0600 lets the owner read, so permissions are not
        // the reason for the result.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(IsFileLocked(fifo));
    }

    void lineIndexRecordsEveryStepthLine()
    {
        // Lines of 3 bytes: line n starts at 3 (n - 1).
        const QString path = Write("index.txt", QByteArray("ab\n").repeated(1000));
        LineIndex index;
        QCOMPARE(CountLineFeeds(path, {}, &index), qint64(1000));
        QCOMPARE(index.Step(), LineIndex::FirstStep);
        QCOMPARE(index.Size(), qsizetype((1000 + LineIndex::FirstStep - 1) / LineIndex::FirstStep + 0));
        for (qint64 n : {1, 2, 64, 65, 66, 500, 1000, 1001, 5000}) {
            const auto [line, offset] = index.Checkpoint(n);
            QVERIFY(line <= n);
            QVERIFY(n - line < LineIndex::FirstStep || n > 1000);
            QCOMPARE(offset, 3 * (line - 1));
        }
        QCOMPARE(index.TextEndLine, qint64(-1));
    }

    void lineIndexFindsTextEnd()
    {
        const QString path = Write("end.txt", "\xEF\xBB\xBF" "a\nb\n\x1A rest\nmore\n");
        LineIndex index;
        QCOMPARE(CountLineFeeds(path, {}, &index), qint64(4));
        QCOMPARE(index.TextEndLine, qint64(3));
        QCOMPARE(index.Checkpoint(1).second, qint64(3));
    }

    void lineIndexStaysSmall()
    {
        LineIndex index;
        // At twice FirstStep a full index covers MaxEntries * FirstStep * 2 lines. Going 12345
        // lines beyond that forces the step up to four times FirstStep. The offsets are made up as
        // ten times the line number, so that each checkpoint can be verified.
        const qint64 lines = qint64(LineIndex::MaxEntries) * LineIndex::FirstStep * 2 + 12345;
        for (qint64 n = 1; n <= lines; ++n)
            index.AddLineStart(n, n * 10);
        QVERIFY(index.Size() <= LineIndex::MaxEntries);
        QCOMPARE(index.Step(), LineIndex::FirstStep * 4);
        for (qint64 n : {qint64(1), qint64(2), lines / 2, lines - 1, lines}) {
            const auto [line, offset] = index.Checkpoint(n);
            QVERIFY(line <= n && n - line < index.Step());
            QCOMPARE(offset, line * 10);
        }
    }

    void binaryBlocksAreRecognised_data()
    {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<bool>("binary");
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("text with tabs and breaks") << QByteArray("a\tb\r\nc\fd\x1A") << false;
        // Bytes above 0x7F are no sign of binary data, or books in 8-bit encodings would be
        // refused.
        QTest::newRow("cp866 letters") << QByteArray("\x8F\xE0\xA8\xA2\xA5\xE2\r\n") << false;
        QTest::newRow("one stray zero in text") << QByteArray("A long enough line of text.\0 More.", 34) << false;
        QTest::newRow("zeros") << QByteArray(64, '\0') << true;
        QTest::newRow("UTF-16") << QByteArray("T\0e\0x\0t\0", 8) << true;
        // Three control bytes among 22 are enough, while the single zero among 34 above is not.
        QTest::newRow("control bytes") << QByteArray("\x01\x02\x03" "abcdefghijklmnopqrs") << true;
    }
    void binaryBlocksAreRecognised()
    {
        QFETCH(QByteArray, block);
        QFETCH(bool, binary);
        QCOMPARE(LooksBinary(block), binary);
        // The overload that takes a path must judge the file as the other one judges its bytes.
        QCOMPARE(LooksBinary(Write("block.bin", block)), binary);
    }
};

QTEST_APPLESS_MAIN(TestLineReader)
#include "tst_linereader.moc"

/*
 * Checks that LowMemoryReader, asked for lines by number in any order, returns what reading the
 * file from the start would. RewindAndSkip() supplies the expected lines through LineReader, and
 * most tests share one book that initTestCase() writes. Numbers start at 1, and a line that does
 * not exist comes back as an empty array, just like an empty line. Open() returns the number of
 * line feeds, or -1 when the callback stops it, and throws BookError for a path it cannot read.
 */
#include "../TestFiles.h"
#include "book/BookError.h"
#include "book/LineReader.h"
#include "book/LowMemoryReader.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace book;

namespace {
// Line n as a rewind of the file and a skip of n - 1 lines gives it.
QByteArray RewindAndSkip(const QString &path, qint64 n)
{
    // A new reader on each call keeps the result free of any earlier position, at the cost of
    // skipping n - 1 lines.
    LineReader reader;
    reader.Open(path);
    for (qint64 i = 1; i < n; ++i)
        if (!reader.Skip())
            return {};
    QByteArrayView line;
    return reader.Next(line) ? line.toByteArray() : QByteArray();
}
}

class TestLowMemoryReader : public QObject {
    Q_OBJECT
    QTemporaryDir Dir;
    // Set once by initTestCase(), which QtTest runs before the other tests; they only read the
    // file.
    QString BookPath;
    qint64 BookLineFeeds = 0;

    QString Write(const QString &name, const QByteArray &bytes)
    {
        return testfiles::WriteFixture(Dir.filePath(name), bytes);
    }

private slots:
    void initTestCase()
    {
        // 1000 lines of mixed endings, the last without a line feed.
        QByteArray bytes = "\xEF\xBB\xBF";
        for (int i = 1; i <= 1000; ++i) {
            bytes += "line " + QByteArray::number(i) + QByteArray(i % 13, '.');
            if (i == 1000)
                break;
            bytes += i % 3 == 0 ? "\r\n" : i % 5 == 0 ? "\r\r\n" : "\n";
            if (i % 17 == 0)
                bytes += "\n";      // an empty line
        }
        BookPath = Write("book.txt", bytes);
        BookLineFeeds = bytes.count('\n');
    }

    void fetch_data()
    {
        QTest::addColumn<qint64>("n");
        for (qint64 n : {1, 2, 17, 18, 63, 64, 65, 66, 128, 129, 500, 1000, 1057, 1058, 1059, 1060, 5000})
            QTest::newRow(qPrintable(QString::number(n))) << n;
    }
    void fetch()
    {
        QFETCH(qint64, n);
        LowMemoryReader reader;
        QCOMPARE(reader.Open(BookPath), BookLineFeeds);
        QCOMPARE(reader.Line(n), RewindAndSkip(BookPath, n));
        // Again after a jump elsewhere, and the line after it read on.
        reader.Line(700);
        QCOMPARE(reader.Line(n), RewindAndSkip(BookPath, n));
        QCOMPARE(reader.Line(n + 1), RewindAndSkip(BookPath, n + 1));
    }

    void beyondTheEnd()
    {
        LowMemoryReader reader;
        reader.Open(BookPath);
        // The last line has no line feed: delivered, though LastLine (the
        // line-feed count) does not count it.
        QCOMPARE(BookLineFeeds, qint64(1057));
        // The count is 1057 but the file has 1058 lines. 1000 % 13 is 12, hence twelve dots.
        QCOMPARE(reader.Line(BookLineFeeds + 1), QByteArray("line 1000") + QByteArray(1000 % 13, '.'));
        QCOMPARE(reader.Line(BookLineFeeds + 2), QByteArray());
        QCOMPARE(reader.Line(BookLineFeeds + 3), QByteArray());
        QCOMPARE(reader.Line(0), QByteArray());
        QCOMPARE(reader.Line(-5), QByteArray());
        // Requests out of range must leave the reader usable.
        QCOMPARE(reader.Line(1), QByteArray("line 1."));
    }

    void randomOrderEqualsRewindAndSkip()
    {
        QList<QByteArray> all;
        // Index n - 1 holds line n; the last two entries lie past the end and are empty.
        for (qint64 n = 1; n <= BookLineFeeds + 3; ++n)
            all << RewindAndSkip(BookPath, n);
        LowMemoryReader reader;
        reader.Open(BookPath);
        QRandomGenerator rng(3);
        for (int i = 0; i < 3000; ++i) {
            const qint64 n = 1 + rng.bounded(int(all.size()));
            QCOMPARE(reader.Line(n), all[n - 1]);
            // FileLine() is compared only for lines that exist.
            if (n <= BookLineFeeds + 1)
                QCOMPARE(reader.FileLine(), n);
        }
        // Page after page: read on without seeking.
        for (qint64 n = 1; n <= all.size(); ++n)
            QCOMPARE(reader.Line(n), all[n - 1]);
    }

    void textEndAt0x1A()
    {
        const QString path = Write("eof.txt", QByteArray("x\n").repeated(200) + "\x1Ahidden\n" + QByteArray("y\n").repeated(100));
        LowMemoryReader reader;
        QCOMPARE(reader.Open(path), qint64(301));
        QCOMPARE(reader.Line(200), QByteArray("x"));
        QCOMPARE(reader.Line(201), QByteArray());
        QCOMPARE(reader.Line(250), QByteArray());
        // Having met the end of the text must not keep the reader from going back.
        QCOMPARE(reader.Line(199), QByteArray("x"));
    }

    void emptyFile()
    {
        LowMemoryReader reader;
        // An empty file gives 0, which stays distinct from the -1 of a stopped load.
        QCOMPARE(reader.Open(Write("empty.txt", QByteArray())), qint64(0));
        QCOMPARE(reader.Line(1), QByteArray());
    }

    void errorsAndAbort()
    {
        LowMemoryReader reader;
        QVERIFY_THROWS_EXCEPTION(BookError, reader.Open(Dir.filePath("absent.txt")));
        QVERIFY_THROWS_EXCEPTION(BookError, reader.Open(Dir.path()));
        QVERIFY(!reader.IsOpen());
        // A stopped load leaves the reader closed, and Line() then returns an empty array instead
        // of throwing.
        QCOMPARE(reader.Open(BookPath, [](qint64, qint64) { return false; }), qint64(-1));
        QVERIFY(!reader.IsOpen());
        QCOMPARE(reader.Line(1), QByteArray());
    }
};

QTEST_APPLESS_MAIN(TestLowMemoryReader)
#include "tst_lowmemoryreader.moc"

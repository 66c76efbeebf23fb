/*
 * Checks how long the next chunk to read is. NextChunkLength takes a text, a caret and a window
 * size, and cuts after the best mark inside the window: the last full stop beats the other marks,
 * and with no usable mark the window size decides. Positions count from 1, so a mark at position p
 * gives p - caret + 1. Qt Test runs nextChunkLength once for each row that its _data method adds.
 */
#include "speech/ChunkCutter.h"

#include <QtTest>

using namespace speech;

class TestChunkCutter : public QObject {
    Q_OBJECT
private slots:
    void nextChunkLength_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("bufSize");
        QTest::addColumn<int>("length");
        QTest::newRow("full stop, caret 0 takes the space after it") << "Hello world. Next" << 0 << 185 << 13;
        // Position 5 is the space before "defgh" and the last space stands at 11, so the length is
        // 11 - 5 + 1 = 7.
        QTest::newRow("last space when the comma lies before the window")
            << "abc, defgh ijk" << 5 << 185 << 7;
        QTest::newRow("no mark: the window size") << "abcdefghij" << 3 << 4 << 4;
        QTest::newRow("no mark at caret 0: one more") << "abcdefghij" << 0 << 4 << 5;
        QTest::newRow("no mark past the text's end: still the window size") << "abc" << 0 << 185 << 186;
        QTest::newRow("mark at position 2 does not count") << "a. bcdefgh" << 0 << 185 << 4;
        QTest::newRow("mark at position 1 does not count") << " .abcdefgh" << 1 << 6 << 6;
        QTest::newRow("full stop beats later marks") << "Why? Yes, no. Ok, fine" << 0 << 185 << 14;
        QTest::newRow("question beats comma") << "Who, me? Yes, sure" << 0 << 185 << 9;
        QTest::newRow("exclamation") << "Oh, yes! Go on" << 0 << 185 << 9;
        QTest::newRow("hyphen beats space") << "well-known thing" << 1 << 185 << 5;
        QTest::newRow("semicolon") << "one; two three" << 1 << 185 << 4;
        QTest::newRow("colon") << "one: two three" << 1 << 185 << 4;
        QTest::newRow("window limits the search") << "one. two three. four" << 0 << 10 << 5;
        // Goes on from the first row, whose length 13 puts the caret on the space. A mark at the
        // caret itself does not count, or this chunk would be 1 long.
        QTest::newRow("next chunk starts at the space") << "Hello world. Next" << 13 << 185 << 185;
        QTest::newRow("line break counts as characters") << "Line one.\r\nLine two." << 0 << 185 << 21;
        QTest::newRow("cyrillic") << QString::fromUtf8("Привет. Мир") << 0 << 185 << 8;
        QTest::newRow("caret past the text") << "abc" << 10 << 5 << 5;
        QTest::newRow("window of 1") << "a.b.c" << 2 << 1 << 1;
        // Below 1 the reading point would never move: read as 1.
        QTest::newRow("window 0 at caret 0") << "abcdef" << 0 << 0 << 2;
        QTest::newRow("window 0") << "abcdef" << 3 << 0 << 1;
        QTest::newRow("negative window") << "ab. cdef" << 3 << -5 << 1;
    }
    void nextChunkLength()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, bufSize);
        QFETCH(int, length);
        QCOMPARE(NextChunkLength(text, caret, bufSize), length);
    }

    void hugeWindowDoesNotOverflow()
    {
        // The results fit a window end capped at INT_MAX: from caret 2 that leaves INT_MAX - 2 +
        // 1, and at caret 0 the usual extra one has no room.
        QCOMPARE(NextChunkLength(u"abc", 0, INT_MAX), INT_MAX);
        QCOMPARE(NextChunkLength(u"abc", 2, INT_MAX), INT_MAX - 1);
    }
};

QTEST_APPLESS_MAIN(TestChunkCutter)
#include "tst_chunkcutter.moc"

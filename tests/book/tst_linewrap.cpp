/*
 * Checks where long lines are cut for display and that cutting loses nothing. The functions tested
 * return byte offsets, each the start of the next piece, and the tests slice the line at them and
 * compare or rejoin the slices. The utf8 flag decides whether columns are counted in characters or
 * in bytes. Cuts come from WrapCuts; LimitPieces then takes these and adds more where a piece is
 * still over a byte limit, while WrapCutsWithoutMarks counts as if language and note marks were
 * absent.
 */
#include "book/LineWrap.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace book;

namespace {
// Turns offsets into pieces. What follows the last cut is a piece too, so a line without cuts
// comes back whole as a single entry.
QByteArrayList Pieces(const QByteArray &line, bool utf8)
{
    QByteArrayList out;
    qsizetype from = 0;
    for (qsizetype cut : WrapCuts(line, utf8)) {
        out << line.mid(from, cut - from);
        from = cut;
    }
    out << line.mid(from);
    return out;
}
QByteArray Rep(const char *s, int n) { return QByteArray(s).repeated(n); }
}

class TestLineWrap : public QObject {
    Q_OBJECT
private slots:
    void piecesAreLimited_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<int>("limit");
        // WrapCuts finds nowhere to cut here, so all the cuts must come from LimitPieces: 100
        // bytes at 30 need at least four pieces.
        QTest::newRow("no break character") << QByteArray(100, 'a') << false << 30;
        QTest::newRow("short line stays") << QByteArray(20, 'a') << false << 30;
        QByteArray cyrillic;
        for (int i = 0; i < 40; ++i)
            cyrillic += "\xD0\x96"; // two bytes a character
        // The limit is odd while each character has two bytes, so a cut at byte 31 would split a
        // character; the piece has to end by byte 30.
        QTest::newRow("UTF-8 boundaries") << cyrillic << true << 31;
        // Even with a cut after "word ", 200 bytes without a break remain, far over the limit of
        // 64.
        QTest::newRow("wrapped pieces cut again") << QByteArray("word ") + QByteArray(200, 'b') << false << 64;
    }
    void piecesAreLimited()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, utf8);
        QFETCH(int, limit);
        const auto cuts = book::LimitPieces(line, book::WrapCuts(line, utf8), utf8, limit);
        qsizetype from = 0;
        QByteArray joined;
        for (qsizetype cut : cuts) {
            // Offsets must rise strictly from above 0, otherwise a piece would be empty or bytes
            // would be taken twice.
            QVERIFY(cut > from);
            QVERIFY(cut - from <= limit);
            // Continuation bytes of UTF-8 have the form 10xxxxxx. A piece must not begin with one:
            // 0x96 & 0xC0 is 0x80 and fails, the lead byte 0xD0 gives 0xC0 and passes.
            if (utf8)
                QVERIFY((static_cast<unsigned char>(line[cut]) & 0xC0) != 0x80);
            joined += line.mid(from, cut - from);
            from = cut;
        }
        // The loop ends at the last cut, so the rest of the line is measured separately.
        QVERIFY(line.size() - from <= limit);
        joined += line.mid(from);
        QCOMPARE(joined, line);
    }

    void wrap_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("utf8");
        QTest::addColumn<QByteArrayList>("pieces");
        // 15 times 5 characters and 5 more make exactly 80, the longest line that needs no cut.
        const QByteArray eighty = Rep("abcd ", 15) + Rep("x", 5);
        QTest::newRow("80 characters") << eighty << false << QByteArrayList{eighty};
        // The first possible cut comes after the 80th character; with the
        // scan then at the last character the rest joins the piece.
        QTest::newRow("81 characters stay whole") << Rep("a", 40) + " " + Rep("b", 40) << false
                                                  << QByteArrayList{Rep("a", 40) + " " + Rep("b", 40)};
        // One character more than the row above, and the line is cut after its blank, at offset
        // 41.
        QTest::newRow("82 characters") << Rep("a", 40) + " " + Rep("b", 41) << false
                                       << QByteArrayList{Rep("a", 40) + " ", Rep("b", 41)};
        // 200 characters in words of five: 16 words fill 80 columns, twice, and 8 words are left.
        // The blank stays at the end of its piece.
        QTest::newRow("words") << Rep("abcd ", 40) << false
                               << QByteArrayList{Rep("abcd ", 16), Rep("abcd ", 16), Rep("abcd ", 8)};
        QTest::newRow("hyphen") << Rep("a", 50) + "-" + Rep("b", 40) << false
                                << QByteArrayList{Rep("a", 50) + "-", Rep("b", 40)};
        QTest::newRow("tab") << Rep("a", 50) + "\t" + Rep("b", 40) << false
                             << QByteArrayList{Rep("a", 50) + "\t", Rep("b", 40)};
        QTest::newRow("no break character") << Rep("x", 300) << false << QByteArrayList{Rep("x", 300)};
        // Blanks and hyphens between quotes are no places to cut, so all 242 characters stay
        // together.
        QTest::newRow("breaks only inside quotes") << "\"" + Rep("a b-", 60) + "\"" << false
                                                   << QByteArrayList{"\"" + Rep("a b-", 60) + "\""};
        // Inside double quotes an apostrophe neither opens nor closes a quotation; otherwise some
        // of the blanks would become places to cut.
        QTest::newRow("apostrophe inside double quotes") << "\"" + Rep("it's ", 30) + "\"" << false
                                                         << QByteArrayList{"\"" + Rep("it's ", 30) + "\""};
        // The fourth b is the 80th character. The cut goes back to the blank at 76, and the five
        // blanks after the b's stay with them.
        QTest::newRow("blanks after the cut start the next piece")
            << Rep("a", 75) + " " + "bbbb" + "     " + Rep("c", 10) << false
            << QByteArrayList{Rep("a", 75) + " ", "bbbb     " + Rep("c", 10)};
        // Trailing blanks are passed over, reaching the end: no cut.
        QTest::newRow("trailing breaks join") << Rep("a", 75) + " " + "bbbb" + "   " << false
                                              << QByteArrayList{Rep("a", 75) + " bbbb   "};
        // A quote just examined: the blanks after it are not passed over.
        QTest::newRow("quote just closed") << Rep("a", 70) + " 'bbbbbbb'  " << false
                                           << QByteArrayList{Rep("a", 70) + " ", "'bbbbbbb'  "};
        // The quotation with its blank takes 83 characters. It is kept in one piece past the 80
        // columns, with cuts at 31 and 114.
        QTest::newRow("text in quotes not broken")
            << Rep("a", 30) + " \"" + Rep("q ", 40) + "\" " + Rep("z", 30) << false
            << QByteArrayList{Rep("a", 30) + " ", "\"" + Rep("q ", 40) + "\" ", Rep("z", 30)};
        const QByteArray ya = "\xD1\x8F";   // one Cyrillic letter, two bytes
        // 60 letters, a blank and 15 letters are 76 characters, below the limit, although they
        // take 151 bytes.
        QTest::newRow("utf8 counts characters") << ya.repeated(60) + " " + ya.repeated(15) << true
                                                << QByteArrayList{ya.repeated(60) + " " + ya.repeated(15)};
        // Counted in bytes the line is too long, and its first blank ends at byte 121, already
        // past the column, so the cut is made there.
        QTest::newRow("same line counted in bytes") << ya.repeated(60) + " " + ya.repeated(15) << false
                                                    << QByteArrayList{ya.repeated(60) + " ", ya.repeated(15)};
        // Columns are characters but offsets are bytes: the cut after 41 characters is at offset
        // 81.
        QTest::newRow("utf8 82 characters") << ya.repeated(40) + " " + ya.repeated(41) << true
                                            << QByteArrayList{ya.repeated(40) + " ", ya.repeated(41)};
    }
    void wrap()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, utf8);
        QFETCH(QByteArrayList, pieces);
        QCOMPARE(Pieces(line, utf8), pieces);
    }

    // ASCII text has the same columns in both modes, which take different
    // paths through the scan: their cuts must agree.
    // A line with the marks our EPUB text carries is cut where the same
    // line without them is: the marks take no columns, so lines (and the
    // places saved by them) do not move when a book gains marks.
    void marksTakeNoColumns_data()
    {
        QTest::addColumn<QByteArray>("marked");
        const QByteArray open = "<span xml:lang=\"de\">", close = "</span>";
        const QByteArray note = "<a type=\"note\">", noteEnd = "</a>";
        // 69 characters long, which puts whatever a row adds close to the 80th column.
        const QByteArray words = "    The harbour lay quiet under the evening sky, and the boats rested";
        // With " there" and [12] the visible text reaches column 79. The tags around the number
        // would add 19 more if they were counted.
        QTest::newRow("a note reference near the column")
            << words + " there" + note + "[12]" + noteEnd + " until morning came, and longer still than that.";
        QTest::newRow("a passage across the cut") << words + " " + open + "dort bis zum Morgen, und noch" + close
                + " weiter, bis zum Abend des anderen Tages.";
        QTest::newRow("marks at the end") << words + " there until " + open + "a" + close;
        // The heading tags are not among the marks, so they take columns: 4 + 69 + 2 + 5 make 80,
        // just enough to stay whole.
        QTest::newRow("a heading tag still counts") << QByteArray("<h2>") + words + " " + note + "1" + noteEnd + "</h2>";
        // 73 visible characters but 119 bytes with the marks; counting the marks would make the
        // line too long.
        QTest::newRow("short enough without its marks") << words + note + "[1]" + noteEnd + open + "x" + close;
    }
    void marksTakeNoColumns()
    {
        QFETCH(QByteArray, marked);
        // Removes exactly the four tags the rows use; <h2> is left in and so goes on counting.
        auto bareOf = [](QByteArray text) {
            for (const char *mark : { "<span xml:lang=\"de\">", "</span>", "<a type=\"note\">", "</a>" })
                text.replace(mark, "");
            return text;
        };
        QByteArrayList got;
        qsizetype from = 0;
        // The offsets refer to the line with its marks, so the pieces are cut from that line and
        // stripped afterwards.
        for (const qsizetype cut : WrapCutsWithoutMarks(marked, true)) {
            got << marked.mid(from, cut - from);
            from = cut;
        }
        got << marked.mid(from);
        QByteArrayList gotBare;
        for (const QByteArray &piece : std::as_const(got)) {
            // Such a piece would have no visible text, and the line without marks has no piece to
            // match it.
            QVERIFY2(!bareOf(piece).isEmpty(), "a piece of marks alone");
            gotBare << bareOf(piece);
        }
        // Equal pieces after stripping mean that the cuts fall at the same visible characters.
        QCOMPARE(gotBare, Pieces(bareOf(marked), true));
        // Nothing is lost or moved.
        QCOMPARE(got.join(), marked);
    }

    void bothModesAgreeOnAscii()
    {
        // The fixed seed gives the same lines on every run, so a failing one can be reproduced.
        QRandomGenerator rng(9);
        // Five of the 13 characters are breaks or quotes, so the lines are rich in places to cut
        // and in quotations left open.
        const char alphabet[] = "aaaaaaab -\t'\"";
        // Lengths run from 70 to 369, on both sides of the 80 columns. sizeof counts the closing
        // zero byte, hence the - 1 when a character is picked.
        for (int round = 0; round < 5000; ++round) {
            QByteArray line;
            const int len = 70 + int(rng.bounded(300));
            for (int i = 0; i < len; ++i)
                line += alphabet[rng.bounded(int(sizeof alphabet - 1))];
            QCOMPARE(WrapCuts(line, false), WrapCuts(line, true));
        }
    }

    void charCount()
    {
        // The literal is split because a and b are hex digits and would otherwise be read as part
        // of the \x8E escape. Two letters of two bytes and two of one make 4 characters or 6
        // bytes.
        QCOMPARE(CharCount("\xD1\x8F\xD1\x8E" "ab", true), qsizetype(4));
        QCOMPARE(CharCount("\xD1\x8F\xD1\x8E" "ab", false), qsizetype(6));
    }

    void longLineWithoutBreaksIsLinear()
    {
        // 50 MiB with no place to cut: a scan that went back over the line again and again would
        // take far too long here.
        const QByteArray huge(50 * 1024 * 1024, 'x');
        QVERIFY(WrapCuts(huge, false).empty());
        QVERIFY(WrapCuts(huge, true).empty());
    }

    void longLineOfWordsKeepsEveryByte()
    {
        QByteArray text;
        for (int i = 0; i < 20000; ++i)
            text += QByteArray::number(i) + (i % 7 ? " " : "- ");
        // Counted in bytes, which equals characters for this ASCII text.
        const QByteArrayList pieces = Pieces(text, false);
        QCOMPARE(pieces.join(), text);
        for (const QByteArray &piece : pieces) {
            QVERIFY(piece.size() <= 90);
            // Each piece but the last must end at a break character. The addresses can be compared
            // because pieces is const, so the loop and last() refer to the same stored elements.
            QVERIFY(piece.endsWith(' ') || piece.endsWith('-') || &piece == &pieces.last());
        }
    }
};

QTEST_APPLESS_MAIN(TestLineWrap)
#include "tst_linewrap.moc"

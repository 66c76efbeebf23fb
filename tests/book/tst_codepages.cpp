/*
 * Pins down the byte conversions between the Cyrillic code pages and the replace-all that the book
 * code relies on. Conversions are checked twice: by hand-written byte rows, and by a sweep over
 * the high bytes that takes the tables in core as the reference. Replace-all is compared with a
 * slow model that restarts from the start of the text after each match, on fixed rows and on
 * random input. The last slots cover what that model can't: pairs that never run out of matches,
 * and texts too long for quadratic work.
 */
#include "book/CodePages.h"
#include "core/CodePage.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace book;

namespace {
// Straightforward replace-all: find the leftmost match, replace, search
// again from the start. Gives up (returns false) on runaway growth.
bool NaiveReplaceAll(QByteArray &t, const QByteArray &f, const QByteArray &r)
{
    // indexOf finds an empty pattern at position 0 every time, so without this exit the loop would
    // put r in front of the text until a limit stopped it.
    if (f.isEmpty())
        return true;
    // Two limits are needed: the size check stops pairs that grow, the step count those that go on
    // without growing. On false, t is left half rewritten and must not be used as an expected
    // result.
    for (int steps = 0; steps < 20000; ++steps) {
        const qsizetype i = t.indexOf(f);
        if (i < 0)
            return true;
        // The next search starts at 0 again, so a match that begins left of the replacement is
        // found too: "abbcc" with "bc" removed becomes "abc" and then "a".
        t.replace(i, f.size(), r);
        if (t.size() > 20000)
            return false;
    }
    return false;
}
}

class TestCodePages : public QObject {
    Q_OBJECT
private slots:
    void oemToAnsi_data()
    {
        QTest::addColumn<QByteArray>("oem");
        QTest::addColumn<QByteArray>("ansi");
        QTest::newRow("ascii unchanged") << QByteArray("Plain text, 123 {}~\t") << QByteArray("Plain text, 123 {}~\t");
        // Small letters lie in two runs in 866, so one fixed offset isn't enough: 0xA8 becomes
        // 0xE8 (plus 0x40), but 0xE0 becomes 0xF0 (plus 0x10).
        QTest::newRow("letters") << QByteArray("\x8F\xE0\xA8\xA2\xA5\xE2") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2");
        QTest::newRow("io") << QByteArray("\xF0\xF1") << QByteArray("\xA8\xB8");
        QTest::newRow("horizontal lines") << QByteArray("\xC4\xCD") << QByteArray("--");
        QTest::newRow("vertical lines") << QByteArray("\xB3\xBA") << QByteArray("||");
        QTest::newRow("corners and crosses") << QByteArray("\xDA\xBF\xC0\xD9\xC5\xCE\xC3\xB4") << QByteArray("++++++++");
        QTest::newRow("shades and blocks") << QByteArray("\xB0\xB1\xB2\xDB\xDC\xDD\xDE\xDF\xFE") << QByteArray(9, ' ');
        // Both dots, 0xF9 and 0xFA, fall together on 0xB7, and the root sign, which 1251 lacks,
        // becomes the letter v. The output keeps one byte for each input byte.
        QTest::newRow("signs") << QByteArray("\xF8\xF9\xFA\xFB\xFC\xFD\xFF") << QByteArray("\xB0\xB7\xB7v\xB9\xA4\xA0");
        // The explicit length carries the zero byte into the array; without it the constructor
        // would stop there. The literal is split because "cd" would otherwise be read as more hex
        // digits of \x8F.
        QTest::newRow("zero byte ends") << QByteArray("ab\0\x8F" "cd", 5) << QByteArray("ab");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void oemToAnsi()
    {
        QFETCH(QByteArray, oem);
        QFETCH(QByteArray, ansi);
        QCOMPARE(OemToAnsi(oem), ansi);
    }

    void oemToAnsiKeepsEveryCharacterThatExistsIn1251()
    {
        for (int b = 0x80; b < 0x100; ++b) {
            const char16_t ch = core::UnicodeOf(core::CodePage::Cp866, uchar(b));
            // A negative result means that 1251 has no such character. Those bytes, line drawing
            // for instance, get a lookalike instead and are checked by the rows above.
            if (core::ByteOf(core::CodePage::Cp1251, ch) < 0)
                continue;
            const QByteArray out = OemToAnsi(QByteArray(1, char(b)));
            QCOMPARE(out.size(), 1);
            QCOMPARE(core::UnicodeOf(core::CodePage::Cp1251, uchar(out[0])), ch);
        }
    }

    void koiTable()
    {
        // The table gives 866 codes, not 1251 ones: KOI8-R 0xC1, the small letter a, leads to
        // 0xA0. The int casts give both sides of QCOMPARE the same type.
        QCOMPARE(int(KoiTable[0xC1]), 0xA0);
        QCOMPARE(int(KoiTable[0xE1]), 0x80);
        QCOMPARE(int(KoiTable[0xC0]), 0xEE);
        QCOMPARE(int(KoiTable[0xFF]), 0x9A);
        QCOMPARE(int(KoiTable[0xA3]), 0xA5);
        QCOMPARE(int(KoiTable[0xB3]), 0xB3);
        QCOMPARE(int(KoiTable['A']), int('A'));
    }

    void koiToAnsi_data()
    {
        QTest::addColumn<QByteArray>("koi");
        QTest::addColumn<QByteArray>("ansi");
        QTest::newRow("ascii unchanged") << QByteArray("Plain text 42") << QByteArray("Plain text 42");
        QTest::newRow("word") << QByteArray("\xF0\xD2\xC9\xD7\xC5\xD4") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2");
        // The same fold as KoiTable[0xA3], where small io leads to 0xA5, the 866 code of ie; in
        // 1251 that letter is 0xE5. The conversion can't be undone for this letter.
        QTest::newRow("small io reads as ie") << QByteArray("\xA3") << QByteArray("\xE5");
        QTest::newRow("capital hard sign") << QByteArray("\xFF") << QByteArray("\xDA");
        QTest::newRow("zero byte ends") << QByteArray("\xC1\0\xC1", 3) << QByteArray("\xE0");
    }
    void koiToAnsi()
    {
        QFETCH(QByteArray, koi);
        QFETCH(QByteArray, ansi);
        QCOMPARE(KoiToAnsi(koi), ansi);
    }

    void koiToAnsiMapsEveryLetter()
    {
        // From 0xC0 up KOI8-R holds letters only, and io lies outside this range, so an exact
        // comparison by Unicode value holds for all 64 bytes.
        for (int b = 0xC0; b < 0x100; ++b) {
            const QByteArray out = KoiToAnsi(QByteArray(1, char(b)));
            QCOMPARE(out.size(), 1);
            QCOMPARE(core::UnicodeOf(core::CodePage::Cp1251, uchar(out[0])),
                     core::UnicodeOf(core::CodePage::Koi8r, uchar(b)));
        }
    }

    void detectCodePage_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("page");
        // 1 stands for 1251 and 2 for 866. Text that gives no evidence, such as an empty one,
        // falls to 1.
        QTest::newRow("empty") << QByteArray() << 1;
        QTest::newRow("no Cyrillic capitals") << QByteArray("Hello, world") << 1;
        // "OTVET" in 866: its decoding holds four of the three capitals.
        QTest::newRow("866 capitals") << QByteArray("\x8E\x92\x82\x85\x92 \xAE\xE2") << 2;
        QTest::newRow("1251 capitals") << QByteArray("\xCE\xD2\xC2\xC5\xD2 \xEE\xF2") << 1;
        // 0xCE is a capital O in 1251 and 0x8E is one in 866, so each reading scores once and 1
        // wins.
        QTest::newRow("tie") << QByteArray("\xCE\x8E") << 1;
    }
    void detectCodePage()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, page);
        QCOMPARE(DetectCodePage(text), page);
    }

    void replaceAll_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("tab to blanks") << QByteArray("a\tb") << QByteArray("\t") << QByteArray("    ") << QByteArray("a    b");
        QTest::newRow("remove x") << QByteArray("xyx") << QByteArray("x") << QByteArray() << QByteArray("y");
        // The result is fed back into the search: "aaaa", "aaa", "aa", "a". A pass that never
        // looked back at its own output would stop at "aa".
        QTest::newRow("restart aa->a") << QByteArray("aaaa") << QByteArray("aa") << QByteArray("a") << QByteArray("a");
        QTest::newRow("match across replacement") << QByteArray("abbcc") << QByteArray("bc") << QByteArray("")
                                                  << QByteArray("a");
        QTest::newRow("created before") << QByteArray("<P <P x>") << QByteArray("<P ") << QByteArray("\r\n    <")
                                        << QByteArray("\r\n    <\r\n    <x>");
        QTest::newRow("no match") << QByteArray("hello") << QByteArray("z") << QByteArray("y") << QByteArray("hello");
        QTest::newRow("empty pattern") << QByteArray("hello") << QByteArray() << QByteArray("y") << QByteArray("hello");
        QTest::newRow("crlf removed") << QByteArray("\r\n    A\r\nB") << QByteArray("\r\n") << QByteArray()
                                      << QByteArray("    AB");
        // A replacement that holds the pattern would never end: one pass.
        QTest::newRow("replacement holds pattern") << QByteArray("aba") << QByteArray("a") << QByteArray("aa")
                                                   << QByteArray("aabaa");
    }
    void replaceAll()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        QFETCH(QByteArray, result);
        QCOMPARE(ReplaceAll(text, from, to), result);
        QByteArray inPlace = text;
        ReplaceAllInPlace(inPlace, from, to);
        QCOMPARE(inPlace, result);
        // Latin-1 turns each byte into one character of the same value, so the byte result can
        // serve as the expected value for the QString overload.
        const QString wide = QString::fromLatin1(text);
        QCOMPARE(ReplaceAll(wide, QString::fromLatin1(from), QString::fromLatin1(to)), QString::fromLatin1(result));
    }

    // The one-pass replacement must equal the restart-from-the-start rule
    // for any text and pair.
    void replaceAllEqualsRestartingRule()
    {
        // A fixed seed repeats the same sequence on each run, so a failing round can be
        // reproduced.
        QRandomGenerator rng(20240611);
        const char alphabet[] = "abc";
        auto randomText = [&](int maxLen) {
            QByteArray s;
            // The bound is exclusive, hence the plus one: lengths run from 0 to maxLen. With just
            // three letters, short patterns match often and overlap the replacements.
            const int len = int(rng.bounded(maxLen + 1));
            for (int i = 0; i < len; ++i)
                s.append(alphabet[rng.bounded(3)]);
            return s;
        };
        int checked = 0;
        for (int round = 0; round < 20000; ++round) {
            const QByteArray f = randomText(3);
            const QByteArray r = randomText(4);
            // A replacement that holds its pattern follows the one-pass rule, which the restarting
            // model doesn't describe.
            if (f.isEmpty() || r.contains(f))
                continue;
            const QByteArray text = randomText(40);
            QByteArray expected = text;
            if (!NaiveReplaceAll(expected, f, r))
                continue;
            QByteArray got = text;
            ReplaceAllInPlace(got, f, r);
            if (got != expected)
                QFAIL(qPrintable(QStringLiteral("text %1, %2 -> %3: got %4, expected %5")
                                     .arg(QString::fromLatin1(text), QString::fromLatin1(f), QString::fromLatin1(r),
                                          QString::fromLatin1(got), QString::fromLatin1(expected))));
            QString wide = QString::fromLatin1(text);
            ReplaceAllInPlace(wide, QString::fromLatin1(f), QString::fromLatin1(r));
            QCOMPARE(wide, QString::fromLatin1(expected));
            ++checked;
        }
        // Skipped rounds aren't counted, so this keeps the test from passing after hardly any
        // comparisons.
        QVERIFY(checked > 10000);
    }

    // A pair whose matches are made of replacement text alone never runs
    // out of matches; the call must still end, with a bounded result, in
    // both the byte and the text form.
    void replaceAllRunawayPairEnds()
    {
        // "aa-" becomes "a--aa", then "--aa-aa", then "--a--aaaa": each step adds two bytes and
        // leaves another match.
        const QByteArray bytes = ReplaceAll(QByteArray("aa-"), "a-", "--aa");
        QVERIFY(bytes.size() > 3);
        QVERIFY(bytes.size() < 1000000);
        QVERIFY(bytes.startsWith("--"));
        QCOMPARE(ReplaceAll(QStringLiteral("aa-"), u"a-", u"--aa"), QString::fromLatin1(bytes));
        // Doubling at every step ("ab" -> "bba" after many "a") stops too.
        const QByteArray doubling = ReplaceAll(QByteArray(60, 'a') + 'b', "ab", "bba");
        // This pair would end in theory, but each "a" passed doubles the number of "b": "aab" ends
        // as "bbbbaa", so 60 of them would need 2^60.
        QVERIFY(doubling.size() < 1000000);
    }

    // Many matches in a long text: the restarting rule done literally would
    // take quadratic time; this must finish at once.
    void replaceAllLongText()
    {
        QByteArray text;
        for (int i = 0; i < 200000; ++i)
            text.append("a\tb<p>");
        ReplaceAllInPlace(text, "\t", "    ");
        // Each piece of 6 bytes loses a tab and gains four blanks, which makes 9.
        QCOMPARE(text.size(), qsizetype(200000) * 9);
        QCOMPARE(text.count("\t"), qsizetype(0));
        // The worst case for restarting: each replacement makes the next match, 999999 times,
        // until one letter is left.
        QByteArray run(1000000, 'a');
        ReplaceAllInPlace(run, "aa", "a");
        QCOMPARE(run, QByteArray("a"));
    }
};

// No application object is created, so the tests can't depend on one. The .moc include must follow
// the class, since Q_OBJECT stands in a source file.
QTEST_APPLESS_MAIN(TestCodePages)
#include "tst_codepages.moc"

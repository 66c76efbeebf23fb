/*
 * Feeds RTF bytes to RtfReader and compares the plain lines that come out. Most cases are one
 * small document each in a table run through ReadLines: character sets, Unicode escapes, skipped
 * destinations, tables, breaks and cut-off input. Two more tests use very deep nesting and over 50
 * MiB of input, the latter through Read, which hands over one line at a time to a callback. IsRtf
 * is checked on its own, by the first bytes.
 */
#include "book/RtfReader.h"

#include <QtTest>

using book::RtfReader;

class TestRtfReader : public QObject {
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("rtf");
        QTest::addColumn<QStringList>("lines");

        // In code page 1251 the byte CF is "П" and F0 is "р"; the code page comes from \ansicpg
        // because no font is chosen.
        QTest::newRow("ansicpg1251 hex Cyrillic")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2, \\'ec\\'e8\\'f0\\par}")
            << QStringList { QString::fromUtf8("Привет, мир") };
        QTest::newRow("ansicpg1252 hex Western")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80\\par}")
            << QStringList { QString::fromUtf8("café €") };
        // Charset 204 makes \f1 Cyrillic although the document says 1252. After \f0 stand two
        // blanks: the first ends the control word, the second is text.
        QTest::newRow("font charset wins over ansicpg") << QByteArray(
            "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fnil\\fcharset204 Arial "
            "CYR;}}"
            "\\f1 \\'cc\\'e8\\'f0\\f0  caf\\'e9\\par}") << QStringList { QString::fromUtf8("Мир café") };
        // The same byte E9 is "é" in \f0 and "й" in \f1, so the second letter shows that \plain
        // went back to the font named by \deff1.
        QTest::newRow("plain returns to the default font") << QByteArray(
            "{\\rtf1\\ansicpg1252\\deff1{\\fonttbl{\\f0\\fcharset0 A;}{\\f1\\fcharset204 B;}}"
            "\\f0\\'e9\\plain\\'e9\\par}") << QStringList { QString::fromUtf8("éй") };
        QTest::newRow("u with uc1 skips one fallback")
            << QByteArray("{\\rtf1\\uc1\\u1055?\\u1088?\\u1080?\\par}")
            << QStringList { QString::fromUtf8("При") };
        QTest::newRow("u with uc0 skips nothing")
            << QByteArray("{\\rtf1\\uc0\\u1044 \\u1072 !\\par}") << QStringList { QString::fromUtf8("Да!") };
        QTest::newRow("u with uc2 skips two, hex counts as one") << QByteArray(
            "{\\rtf1\\uc2\\u1044\\'3f\\'3f\\u1072??x\\par}") << QStringList { QString::fromUtf8("Даx") };
        // The parameter is a signed 16-bit number: -1279 + 65536 = 64257, which is U+FB01.
        QTest::newRow("negative u is above 32767")
            << QByteArray("{\\rtf1\\u-1279?\\par}") << QStringList { QString::fromUtf8("\xEF\xAC\x81") };
        QTest::newRow("uc is scoped to its group")
            << QByteArray("{\\rtf1\\uc1 {\\uc2\\u1044??}\\u1072?b\\par}")
            << QStringList { QString::fromUtf8("Даb") };
        // The values are 55357 and 56832, or D83D and DE00, which join to U+1F600. Each half
        // brings its own fallback character, which must not come between them.
        QTest::newRow("surrogate pair") << QByteArray("{\\rtf1\\uc1\\u-10179?\\u-8704?\\par}")
                                        << QStringList { QString::fromUtf8("\xF0\x9F\x98\x80") };
        // Of the field, the instruction is dropped and the result is shown. The blank after the
        // closing brace is text, hence "Link Body".
        QTest::newRow("nested destinations skipped") << QByteArray(
            "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1{\\*\\panose 02}Times;}}"
            "{\\colortbl;\\red0\\green0\\blue0;}{\\stylesheet{\\s1 Heading;}}"
            "{\\info{\\title The title}{\\author Someone}}{\\*\\generator Gen 1.0;}"
            "{\\*\\unknown{\\nested {deep} text}}{\\header Head\\par}{\\footer Foot\\par}"
            "{\\pict\\pngblip 89504e47}{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt Link}} Body\\par}")
                                                     << QStringList { QString("Link Body") };
        // The four braces after the blank are raw data. Counted as groups, they would leave the
        // picture open and swallow "Tail".
        QTest::newRow("binary data inside a picture")
            << QByteArray("{\\rtf1 Text{\\*\\shppict{\\pict\\bin4 {{{{}}Tail\\par}")
            << QStringList { QString("TextTail") };
        QTest::newRow("upr shows its Unicode half")
            << QByteArray("{\\rtf1{\\upr{ansi}{\\*\\ud{\\u1046?}}}\\par}")
            << QStringList { QString::fromUtf8("Ж") };
        // A tab goes between cells but not after the last one. The second row has an empty middle
        // cell and so shows two tabs in a row.
        QTest::newRow("table rows, cells by tabs") << QByteArray(
            "{\\rtf1\\trowd\\cellx1000\\cellx2000\\pard\\intbl A\\cell B\\cell\\row"
            "\\trowd\\cellx1000\\cellx2000\\pard\\intbl C\\cell\\cell D\\cell\\row\\pard After\\par}")
                                                   << QStringList { "A\tB", "C\t\tD", "After" };
        QTest::newRow("paragraphs inside a cell stay on the row")
            << QByteArray("{\\rtf1\\pard\\intbl x\\par y\\cell z\\cell\\row}") << QStringList { "x y\tz" };
        QTest::newRow("par and line")
            << QByteArray("{\\rtf1 a\\line b\\par c\\par}") << QStringList { "a", "b", "c" };
        QTest::newRow("empty paragraphs")
            << QByteArray("{\\rtf1 a\\par\\par\\par b\\par}") << QStringList { "a", "", "", "b" };
        QTest::newRow("last paragraph without par")
            << QByteArray("{\\rtf1 a\\par b}") << QStringList { "a", "b" };
        // A page break right after \par adds no empty line, while \sect ends the line "b" by
        // itself.
        QTest::newRow("page and section breaks")
            << QByteArray("{\\rtf1 a\\par\\page b\\sect c\\par}") << QStringList { "a", "b", "c" };
        QTest::newRow("escapes and special characters")
            << QByteArray(
                   "{\\rtf1 \\{x\\} \\\\ y\\tab z\\emdash w\\~v\\-u\\endash\\ldblquote q\\rdblquote\\par}")
            << QStringList { QString::fromUtf8("{x} \\ y\tz—w\u00A0vu–“q”") };
        QTest::newRow("hidden text") << QByteArray("{\\rtf1 a{\\v hidden}b\\v c\\v0 d\\par}")
                                     << QStringList { "abd" };
        // The "\n" here is a real line feed in the RTF, and the backslash before it makes it count
        // as \par. Without the backslash it is no text at all, as the next row shows.
        QTest::newRow("backslash before line break is par")
            << QByteArray("{\\rtf1 a\\\nb}") << QStringList { "a", "b" };
        QTest::newRow("line breaks of the file are not text")
            << QByteArray("{\\rtf1 a\r\nb\nc\\par}") << QStringList { "abc" };
        QTest::newRow("cut off in a group")
            << QByteArray("{\\rtf1 abc\\par de{\\b f") << QStringList { "abc", "def" };
        QTest::newRow("cut off in a hex escape") << QByteArray("{\\rtf1 ab\\'") << QStringList { "ab" };
        QTest::newRow("cut off in a skipped destination")
            << QByteArray("{\\rtf1 ab{\\*\\x{\\") << QStringList { "ab" };
        QTest::newRow("text after the document ignored")
            << QByteArray("{\\rtf1 a\\par}junk\\par") << QStringList { "a" };
        // Far more fallback characters are asked for than exist, so "abcdef" is skipped, but \par
        // must end the skipping or "xy" would be lost too.
        QTest::newRow("huge parameter")
            << QByteArray("{\\rtf1\\uc99999999999999999999\\u1044 abcdef\\par x\\fs-99999999999999 y\\par}")
            << QStringList { QString::fromUtf8("Д"), "xy" };
    }
    void lines()
    {
        QFETCH(QByteArray, rtf);
        QFETCH(QStringList, lines);
        QCOMPARE(RtfReader::ReadLines(rtf), lines);
    }

    void isRtf_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("rtf");
        QTest::newRow("rtf1") << QByteArray("{\\rtf1\\ansi x}") << true;
        QTest::newRow("bare") << QByteArray("{\\rtf") << true;
        // The signature has to stand at the very first byte; not even a blank may come before it.
        QTest::newRow("blank first") << QByteArray(" {\\rtf1}") << false;
        QTest::newRow("plain") << QByteArray("Hello") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void isRtf()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, rtf);
        QCOMPARE(RtfReader::IsRtf(bytes), rtf);
    }

    // A million levels of groups must neither overflow the stack nor lose
    // the text, closed or not, shown or skipped.
    void deepNesting_data()
    {
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("skipped");
        QTest::newRow("closed") << true << false;
        QTest::newRow("never closed") << false << false;
        QTest::newRow("inside a skipped destination") << true << true;
    }
    void deepNesting()
    {
        QFETCH(bool, closed);
        QFETCH(bool, skipped);
        // A reader that called itself once per group would need a million stack frames here.
        const int depth = 1000000;
        QByteArray rtf("{\\rtf1 start\\par");
        if (skipped)
            rtf += "{\\*\\unknown ";
        rtf += QByteArray(depth, '{');
        rtf += "deep";
        if (closed)
            rtf += QByteArray(depth, '}');
        if (skipped)
            rtf += "}";
        rtf += "\\par end}";
        QStringList expected { "start" };
        // The skipped group shows nothing, but the \par after it still ends a line, so an empty
        // line is expected in place of "deep".
        expected << (skipped ? "" : "deep") << "end";
        QCOMPARE(RtfReader::ReadLines(rtf), expected);
    }

    void largeInput()
    {
        // One unit covers a group, a hex byte, a Unicode escape with its fallback, a tab and a
        // skipped group. The tab stays at the end of the expected line.
        const QByteArray paragraph("{\\b Line} of text \\'e0\\u1044?\\tab{\\*\\x skipped}\\par\r\n");
        // The division rounds down, so one more paragraph takes the input over 50 MiB.
        const qsizetype count = 50 * 1024 * 1024 / paragraph.size() + 1;
        QByteArray rtf("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0 Arial;}}\r\n");
        rtf.reserve(rtf.size() + count * paragraph.size() + 16);
        for (qsizetype i = 0; i < count; ++i)
            rtf += paragraph;
        rtf += "last}";
        QVERIFY(rtf.size() > 50 * 1024 * 1024);

        const QString expected = QString::fromUtf8("Line of text аД\t");
        qsizetype lines = 0;
        bool allSame = true;
        QString last;
        // The view does not own its text, so the last line is copied with toString. Results are
        // gathered in variables and checked afterwards, because a QCOMPARE inside the lambda would
        // leave only the lambda.
        RtfReader::Read(rtf, [&](QStringView line) {
            ++lines;
            if (lines <= count)
                allSame = allSame && line == expected;
            else
                last = line.toString();
        });
        // "last" has no \par, yet counts as a line of its own.
        QCOMPARE(lines, count + 1);
        QVERIFY(allSame);
        QCOMPARE(last, QString("last"));
    }
};

QTEST_APPLESS_MAIN(TestRtfReader)
#include "tst_rtfreader.moc"

/*
 * Runs StripMarkup, IsHeadingLine and HasMarkup over tables of lines and file names, most of them
 * short hand-made cases. StripMarkup is also compared with NaiveStrip, a slow reference that
 * applies each rule in turn, so a faster method can be changed as long as both still agree.
 * StripMarkup and IsHeadingLine are called with QByteArray and with QString, and both forms must
 * give the same answer. StripMarkup changes its argument in place and returns the result too.
 */
#include "book/Markup.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace book;

namespace {
// The markup rules done literally, step by step, for comparison.
QByteArray NaiveStrip(QByteArray l)
{
    // Searches from the start again after each replacement, so text that a replacement joins
    // together is replaced as well: "<</P>/P>" first becomes "</P>" and then nothing. It ends
    // because no replacement contains its own pattern.
    auto rep = [&](const QByteArray &f, const QByteArray &r) {
        for (qsizetype i; (i = l.indexOf(f)) >= 0;)
            l.replace(i, f.size(), r);
    };
    rep("\t", "    ");
    rep("<HR>", "\r\n"); rep("<hr>", "\r\n"); rep("<BR>", "\r\n"); rep("<br>", "\r\n");
    rep("</P>", ""); rep("</p>", "");
    rep("<P>", "\r\n    "); rep("<p>", "\r\n    ");
    // The "<" is put back so that the attributes still form a tag for the loop below: "<P
    // align=center>Some text" becomes a line break, four blanks and "<align=center>Some text".
    rep("<P ", "\r\n    <"); rep("<p ", "\r\n    <");
    rep("&nbsp;", " "); rep("&quot;", "\"");
    // Each pass removes at least one byte, so the loop ends. A ">" that comes before the first "<"
    // counts as the tail of a tag begun on an earlier line and takes all text before it along.
    // Once no "<" is left, a remaining ">" stays as text.
    while (l.contains('<')) {
        const qsizetype lt = l.indexOf('<');
        const qsizetype gt = l.indexOf('>');
        if (gt < 0)
            l.truncate(lt);
        else if (lt > gt)
            l.remove(0, gt + 1);
        else
            l.remove(lt, gt - lt + 1);
    }
    // Must come after the tag loop, or "&lt;b&gt;" would turn into a tag and be removed instead of
    // giving "<b>".
    rep("&lt;", "<"); rep("&gt;", ">");
    return l;
}
}

class TestMarkup : public QObject {
    Q_OBJECT
private slots:
    void stripMarkup_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("paragraph") << QByteArray("<p>Some text</p>") << QByteArray("\r\n    Some text");
        QTest::newRow("paragraph with attribute") << QByteArray("<P align=center>Some text")
                                                  << QByteArray("\r\n    Some text");
        QTest::newRow("tag begins, line ends") << QByteArray("Bold <b class=") << QByteArray("Bold ");
        QTest::newRow("tag ends, line begins") << QByteArray("x=\"1\">bold</b> tail") << QByteArray("bold tail");
        QTest::newRow("lone <") << QByteArray("if a < b then") << QByteArray("if a ");
        QTest::newRow("lone >") << QByteArray("if a > b then") << QByteArray("if a > b then");
        QTest::newRow("entities after tags") << QByteArray("&lt;b&gt;") << QByteArray("<b>");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("only tags") << QByteArray("<div><span></span></div>") << QByteArray();
        QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a    b");
        QTest::newRow("rule and break") << QByteArray("a<hr>b<BR>c") << QByteArray("a\r\nb\r\nc");
        QTest::newRow("mixed case break is a plain tag") << QByteArray("a<Br>b") << QByteArray("ab");
        QTest::newRow("nbsp and quot") << QByteArray("&nbsp;&quot;hi&quot;") << QByteArray(" \"hi\"");
        QTest::newRow("other entities stay") << QByteArray("&amp; &#169;") << QByteArray("&amp; &#169;");
        // "<x>" goes first and leaves "abcd>e<f>g". Now ">" stands before "<", so "abcd>" is cut,
        // and removing "<f>" gives "eg".
        QTest::newRow("tail cut takes kept text") << QByteArray("ab<x>cd>e<f>g") << QByteArray("eg");
        QTest::newRow("tail before a tag") << QByteArray("x>y<z") << QByteArray("y");
        // Two replacements leave a "<" before the second line break, so everything from there to
        // ">" is one tag and a single break with four blanks remains.
        QTest::newRow("paragraph tag made twice") << QByteArray("<P <P x>") << QByteArray("\r\n    ");
        QTest::newRow("cyrillic bytes kept") << QByteArray("<b>\xCF\xF0\xE8</b>") << QByteArray("\xCF\xF0\xE8");
    }
    void stripMarkup()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, text);
        QByteArray bytes = line;
        QCOMPARE(StripMarkup(bytes), text);
        QCOMPARE(bytes, text);
        QString wide = QString::fromLatin1(line);
        QCOMPARE(StripMarkup(wide), QString::fromLatin1(text));
        QCOMPARE(wide, QString::fromLatin1(text));
    }

    void stripMarkupEqualsLiteralRules()
    {
        // The fixed seed gives the same lines on every run, so a failure can be repeated. A line
        // has 0 to 11 pieces, and loose pieces such as "<", "p" and ">" can join into tags.
        QRandomGenerator rng(77);
        const QByteArray pieces[] = {"<", ">", "p", "P", " ", "/", "a", "&lt;", "&gt;", "<p>", "</p>", "<br>",
                                     "<P ", "&nbsp;", "\t", "b", "<h1>"};
        for (int round = 0; round < 20000; ++round) {
            QByteArray line;
            const int n = int(rng.bounded(12));
            for (int i = 0; i < n; ++i)
                line += pieces[rng.bounded(int(std::size(pieces)))];
            QByteArray got = line;
            StripMarkup(got);
            const QByteArray expected = NaiveStrip(line);
            if (got != expected)
                QFAIL(qPrintable("line [" + line + "] got [" + got + "] expected [" + expected + "]"));
        }
    }

    void isHeadingLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("heading");
        QTest::newRow("h2 lower case") << QByteArray("<h2>Part two</h2>") << true;
        QTest::newRow("H1 upper case") << QByteArray("<H1>One</H1>") << true;
        QTest::newRow("h5") << QByteArray("x <h5 class=a>y") << true;
        QTest::newRow("h6 is not") << QByteArray("<h6>Small</h6>") << false;
        QTest::newRow("title mixed case") << QByteArray("<TiTlE>Book</TiTlE>") << true;
        // "<title" is enough for a heading; the name may go on after it.
        QTest::newRow("fb2 title-info") << QByteArray("<title-info>") << true;
        QTest::newRow("closing tag alone") << QByteArray("</h1>") << false;
        QTest::newRow("tag cut at line end") << QByteArray("text <h3") << true;
        QTest::newRow("too short") << QByteArray("text <h") << false;
        QTest::newRow("no tag") << QByteArray("Chapter 1") << false;
        QTest::newRow("blank inside") << QByteArray("< h1>") << false;
        QTest::newRow("section") << QByteArray("<section>") << false;
    }
    void isHeadingLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, heading);
        QCOMPARE(IsHeadingLine(line), heading);
        QCOMPARE(IsHeadingLine(QString::fromLatin1(line)), heading);
    }

    void isHeadingLineFoldsOnlyAscii()
    {
        // Unicode upper-casing would turn the dotless i into I.
        QVERIFY(!IsHeadingLine(QString::fromUtf8("<t\u0131tle>")));
    }

    // Each unit ends in a stray ">", which drops the "x" before it once another "<" follows. The
    // last "<" does this for the final unit, so nothing is left. No time is measured; a quadratic
    // method would show as a very slow run.
    void manyTagsStayLinear()
    {
        QByteArray line;
        for (int i = 0; i < 100000; ++i)
            line += "<b>x</b>>";
        line += "<";
        StripMarkup(line);
        QCOMPARE(line, QByteArray());
    }

    void onlyMarkupBooksHaveMarkup_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("markup");
        QTest::newRow("html") << "/b/page.HTML" << true;
        QTest::newRow("htm") << "/b/page.htm" << true;
        QTest::newRow("xhtml") << "/b/page.xhtml" << true;
        QTest::newRow("fb2") << "/b/book.fb2" << true;
        QTest::newRow("xml") << "/b/data.Xml" << true;
        QTest::newRow("txt") << "/b/book.txt" << false;
        QTest::newRow("asc") << "/b/book.asc" << false;
        QTest::newRow("no extension") << "/usr/share/common-licenses/GPL-3" << false;
        QTest::newRow("dot in a folder only") << "/b/site.html/README" << false;
        QTest::newRow("hidden file") << "/b/.html" << false;
        QTest::newRow("clipboard working file") << "/tmp/tessavon-reader-0/tessavon-readerTemp.Tmp" << false;
    }
    void onlyMarkupBooksHaveMarkup()
    {
        QFETCH(QString, file);
        QFETCH(bool, markup);
        QCOMPARE(HasMarkup(file), markup);
    }
};

QTEST_APPLESS_MAIN(TestMarkup)
#include "tst_markup.moc"

// The marks a markup book gives its lines: the languages its elements
// declare and its note references, from EPUB content (through the lines
// XhtmlText writes) and from FB2 and HTML lines as they are, with the shown
// text of every line exactly what the markup step makes of it.
#include "../MarkedText.h"
#include "book/LanguageMarks.h"
#include "book/Markup.h"
#include "book/XhtmlText.h"

#include <QtTest>

using namespace book;

namespace {

using testmarks::Render;

// Handed to LanguageMarks::Shown as its callback, so the marks are set against the output of the
// very function that Shown below uses for its own comparison.
QString Strip(QString &line)
{
    return StripMarkup(line);
}

// Runs XHTML through the EPUB reader and gathers what it writes, one entry for each call of the
// callback.
QByteArrayList EpubLines(const QByteArray &xhtml, const QString &bookLanguage)
{
    QByteArrayList lines;
    // The callback gets a view, so toByteArray copies the bytes; the list then does not depend on
    // the reader's buffer.
    XhtmlText text([&](QByteArrayView line) { lines.append(line.toByteArray()); });
    // The language is set before any input is fed, and Finish runs before the list is returned, so
    // lines written at the very end are in it too.
    text.SetBookLanguage(bookLanguage);
    text.Feed(xhtml);
    text.Finish();
    return lines;
}

// Every line of the book as the pages show it with its marks, checking on
// the way that the text is the markup step's own.
QStringList Shown(const QByteArrayList &lines, LanguageMarks &marks, bool inMemory)
{
    QStringList out;
    for (int n = 1; n <= lines.size(); ++n) {
        // Line numbers start at 1 while the list starts at 0, hence the n - 1.
        const QString line = QString::fromUtf8(lines.at(n - 1));
        core::TextMarks found;
        // In memory the line's number goes along, which lets the marks use what Scan learned about
        // elements opened earlier. A 0 stands for a line looked at by itself.
        const QString shown = marks.Shown(line, inMemory ? n : 0, Strip, &found);
        // StripMarkup takes a reference it may change, so it works on a copy and the line stays as
        // it was read.
        QString copy = line;
        if (shown != StripMarkup(copy)) {
            qWarning() << "line" << n << "shows" << shown << "instead of" << StripMarkup(copy);
            // No row expects an empty list, so returning one makes the caller's comparison fail,
            // with the warning above naming the line.
            return {};
        }
        out.append(Render(shown, found));
    }
    return out;
}

// Builds the marks the way a book in memory does, over all lines, or the way a book on disk does,
// from its head.
LanguageMarks Scanned(const QByteArrayList &lines, bool inMemory)
{
    LanguageMarks marks;
    // Takes numbers from 1, as Shown does. QByteArrayList::value gives an empty line for a number
    // out of range, where at() would assert.
    auto at = [&](int n) { return lines.value(n - 1); };
    if (inMemory)
        marks.Scan(at, int(lines.size()));
    else
        marks.ScanHead(at, int(lines.size()));
    return marks;
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first, to fill the rows that QFETCH reads.
class TestLanguageMarks : public QObject {
    Q_OBJECT

private slots:
    void epub_data();
    void epub();
    void markupLines_data();
    void markupLines();
    void lineAloneFromDisk();
};

void TestLanguageMarks::epub_data()
{
    QTest::addColumn<QByteArray>("xhtml");
    QTest::addColumn<QString>("bookLanguage");
    QTest::addColumn<QStringList>("shown");
    // Render writes a passage as [language|text] and a note reference as {text}. The four blanks
    // in front come from the paragraph, not from the XHTML.
    QTest::newRow("xml:lang on p") << QByteArray("<body><p xml:lang=\"de\">Guten Tag</p><p>Hello</p></body>")
                                   << "en" << QStringList { "    [de|Guten Tag]", "    Hello" };
    QTest::newRow("lang on span") << QByteArray("<p>He said <span lang=\"fr\">bonjour</span> twice.</p>")
                                  << "en" << QStringList { "    He said [fr|bonjour] twice." };
    // The language on the root reaches down to the paragraph and is given in lower case, ru-RU as
    // ru-ru. The title in the head leaves no line.
    QTest::newRow("lang on html") << QByteArray(
        "<html xml:lang=\"ru-RU\"><head><title>T</title></head><body><p>\xD0\x94\xD0\xB0</p></body></html>")
                                  << "en" << QStringList { QString::fromUtf8("    [ru-ru|Да]") };
    // EN-gb and en-GB count as the same language: case plays no part in the comparison.
    QTest::newRow("the book's own language is not marked")
        << QByteArray("<html lang=\"EN-gb\"><body><p>Colour</p></body></html>") << "en-GB"
        << QStringList { "    Colour" };
    // With the book in en-US, plain en is taken as the book's own language, but en-GB names
    // another region and is marked.
    QTest::newRow("the book's language without its region")
        << QByteArray("<p lang=\"en\">Plain <span lang=\"en-GB\">colour</span></p>") << "en-US"
        << QStringList { "    Plain [en-gb|colour]" };
    QTest::newRow("no book language: every declared one is marked")
        << QByteArray("<p lang=\"en\">Word</p>") << "" << QStringList { "    [en|Word]" };
    // The inner language interrupts the outer one, which resumes after it. The blanks between the
    // passages stay outside the brackets.
    QTest::newRow("nested languages")
        << QByteArray("<div lang=\"de\"><p>Eins <i xml:lang=\"fr\">deux</i> drei</p></div>") << "en"
        << QStringList { "    [de|Eins] [fr|deux] [de|drei]" };
    // An empty lang ends the inherited German for that paragraph alone; the next one in the same
    // div is German again.
    QTest::newRow("an empty value goes back to the book's language")
        << QByteArray("<div lang=\"de\"><p lang=\"\">Back</p><p>Da</p></div>") << "en"
        << QStringList { "    Back", "    [de|Da]" };
    // The break splits one span over two lines, and each line carries the mark itself. That is
    // what lets the second check in epub() pass with no line number.
    QTest::newRow("a passage across two lines")
        << QByteArray("<p>Start <span xml:lang=\"de\">erste Zeile<br/>zweite</span> end</p>") << "en"
        << QStringList { "    Start [de|erste Zeile]", "    [de|zweite] end" };
    QTest::newRow("heading") << QByteArray("<h2 xml:lang=\"de\">Kapitel <em>eins</em></h2>") << "en"
                             << QStringList { "[de|Kapitel eins]" };
    // An escaped bracket must come out as text: &lt;b&gt; shows as <b> inside the passage and is
    // not taken for a tag.
    QTest::newRow("escaped text inside") << QByteArray("<p xml:lang=\"de\">a &lt;b&gt; &amp; c</p>") << "en"
                                         << QStringList { "    [de|a <b> & c]" };
    QTest::newRow("noteref by epub:type")
        << QByteArray("<p>Text<a epub:type=\"noteref\" href=\"#n1\">1</a> more.</p>") << "en"
        << QStringList { "    Text{1} more." };
    // The role is enough even though the target lies in another document.
    QTest::newRow("noteref by role") << QByteArray(
        "<p>Text<a role=\"doc-noteref\" href=\"n.xhtml#n2\">2</a>.</p>")
                                     << "en" << QStringList { "    Text{2}." };
    // Neither epub:type nor role is present here; the link is known by its number and its target
    // inside the page.
    QTest::newRow("link inside sup") << QByteArray("<p>Word<sup><a href=\"#n1\">1</a></sup> on.</p>") << "en"
                                     << QStringList { "    Word{1} on." };
    // The brackets, the parentheses and the asterisk are part of the link's text, so they lie
    // inside the mark.
    QTest::newRow("bracketed number, parenthesis, asterisk")
        << QByteArray(
               "<p>See <a href=\"#n12\">[12]</a> and <a href=\"#a\">(3)</a> or <a href=\"#s\">*</a>.</p>")
        << "en" << QStringList { "    See {[12]} and {(3)} or {*}." };
    // Each link lacks something: the first leads out of the book, the second has words as its
    // text, and the third has a number but no # in its target.
    QTest::newRow("links that are no notes")
        << QByteArray("<p>A <a href=\"http://example.org/\">word</a>, <a href=\"#ch2\">chapter 2</a>, "
                      "<a href=\"page.xhtml\">3</a>.</p>")
        << "en" << QStringList { "    A word, chapter 2, 3." };
    // A note mark may lie inside a language passage without splitting it.
    QTest::newRow("note reference in another language")
        << QByteArray("<p xml:lang=\"de\">Wort<a href=\"#n1\">[1]</a></p>") << "en"
        << QStringList { "    [de|Wort{[1]}]" };
    // The aside stands between the two paragraphs but is shown after both, behind an empty line,
    // and keeps its French mark on the way.
    QTest::newRow("notes keep coming after the text")
        << QByteArray(
               "<p>Body<a epub:type=\"noteref\" href=\"#n1\">1</a>.</p>"
               "<aside epub:type=\"footnote\" id=\"n1\"><p xml:lang=\"fr\">Note</p></aside><p>After</p>")
        << "en" << QStringList { "    Body{1}.", "    After", "", "    [fr|Note]" };
}

void TestLanguageMarks::epub()
{
    QFETCH(QByteArray, xhtml);
    QFETCH(QString, bookLanguage);
    QFETCH(QStringList, shown);
    const QByteArrayList lines = EpubLines(xhtml, bookLanguage);
    LanguageMarks marks = Scanned(lines, true);
    // Set after the scan, so the row's language is the one the marks are compared with, whatever
    // the scan found in the lines.
    marks.SetBookLanguage(bookLanguage);
    QCOMPARE(Shown(lines, marks, true), shown);
    // Every line stands alone: the same marks with nothing known before it.
    QCOMPARE(Shown(lines, marks, false), shown);
}

void TestLanguageMarks::markupLines_data()
{
    QTest::addColumn<QByteArray>("book");
    QTest::addColumn<QString>("bookLanguage");
    QTest::addColumn<QStringList>("shown");
    // The root element's language is the book's, and title-info's before it.
    QTest::newRow("FB2: the language of title-info, an element in another")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                      "<FictionBook xml:lang=\"en\" xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
                      "<description><title-info><lang>ru</lang></title-info></description>\n"
                      "<body><p>Da <emphasis xml:lang=\"en\">yes</emphasis>.</p></body></FictionBook>")
        << "ru" << QStringList { "", "", "ru", "\r\n    Da [en|yes]." };
    QTest::newRow("FB2: an element open on one line closed later")
        << QByteArray("<FictionBook xml:lang=\"ru\">\n<body>\n<section xml:lang=\"de\">\n<p>Erste</p>\n"
                      "<p>Zweite</p>\n</section>\n<p>Russisch</p>\n</body>")
        << "ru"
        << QStringList { "", "", "", "\r\n    [de|Erste]", "\r\n    [de|Zweite]", "", "\r\n    Russisch",
               "" };
    QTest::newRow("a passage closed inside a line")
        << QByteArray("<FictionBook>\n<p xml:lang=\"de\">Hallo\nWelt</p> und mehr\n</FictionBook>") << ""
        << QStringList { "", "\r\n    [de|Hallo]", "[de|Welt] und mehr", "" };
    // The first line ends inside a tag and shows nothing of it. The second begins with the rest of
    // that tag, which is dropped up to the ">", yet its xml:lang still counts.
    QTest::newRow("a tag split across lines")
        << QByteArray("<p>Vor <emphasis\n   xml:lang=\"fr\">mot</emphasis> nach</p>") << ""
        << QStringList { "\r\n    Vor ", "[fr|mot] nach" };
    QTest::newRow("nested languages on one line") << QByteArray(
        "<section xml:lang=\"de\"><p>Ja <emphasis xml:lang=\"fr\">oui</emphasis> ja</p></section>")
                                                  << "" << QStringList { "\r\n    [de|Ja] [fr|oui] [de|ja]" };
    // The type decides, whether it comes before or after the link and whichever prefix href has.
    QTest::newRow("FB2 note references, any attribute order") << QByteArray(
        "<p>Text<a l:href=\"#n1\" type=\"note\">[1]</a> und <a type=\"note\" xlink:href=\"#n2\">2</a>.</p>")
                                                              << ""
                                                              << QStringList { "\r\n    Text{[1]} und {2}." };
    QTest::newRow("a note reference over two lines")
        << QByteArray("<p>Text<a l:href=\"#n1\"\n type=\"note\">[1]\n</a> weiter</p>") << ""
        << QStringList { "\r\n    Text", " type=\"note\">{[1]}",
               " weiter" }; // a tag's tail shows on a line without "<"
    // The second link has a number and a target inside the book, as notes do, but no type="note",
    // so in these lines it is no note.
    QTest::newRow("a link that is no note")
        << QByteArray("<p>A <a l:href=\"http://example.org\">word</a> <a l:href=\"#c2\">2</a></p>") << ""
        << QStringList { "\r\n    A word 2" };
    // br and img have no end tag and must not be left open. The br puts a line break inside the
    // German passage, and the second <p> ends the French one, which has no end tag of its own.
    QTest::newRow("HTML: lang on html is the book's, void and open elements")
        << QByteArray("<html lang=\"en\"><body>\n<p>Hi <span lang=\"de\">du<br>da</span><img src=x>\n"
                      "<p lang=\"fr\">Un<p>Deux\n</body></html>")
        << "en" << QStringList { "", "\r\n    Hi [de|du\r\nda]", "\r\n    [fr|Un]\r\n    Deux", "" };
    QTest::newRow("end tags that match nothing are passed over")
        << QByteArray("<div xml:lang=\"de\"></span></i>\nWort</div>\nnach") << ""
        << QStringList { "", "[de|Wort]", "nach" };
    // The tab becomes four blanks and some entities shrink to one character, so the mark's ends
    // must be counted in the shown text, not in the source. &amp; stays as written here, unlike in
    // the EPUB rows.
    QTest::newRow("tabs, entities and quotes stay as the markup step makes them")
        << QByteArray("<p xml:lang=\"de\">a\tb &amp; &nbsp;c &quot;d&quot; &lt;e&gt;</p>") << ""
        << QStringList { "\r\n    [de|a    b &amp;  c \"d\" <e>]" };
    QTest::newRow("a paragraph tag with attributes")
        << QByteArray("<P class=\"x\" xml:lang=\"de\">Wort</P>") << "" << QStringList { "\r\n    [de|Wort]" };
    // A ">" that comes before any "<" is read as the end of a tag begun earlier, so "a >" is
    // dropped and the mark must shift with it.
    QTest::newRow("a stray bracket before the first tag")
        << QByteArray("a > b <span xml:lang=\"de\">c</span> d") << "" << QStringList { " b [de|c] d" };
    QTest::newRow("a comment and a declaration")
        << QByteArray("<!-- note --><?pi x?><p xml:lang=\"de\">Ja</p>") << ""
        << QStringList { "\r\n    [de|Ja]" };
}

void TestLanguageMarks::markupLines()
{
    QFETCH(QByteArray, book);
    QFETCH(QString, bookLanguage);
    QFETCH(QStringList, shown);
    const QByteArrayList lines = book.split('\n');
    LanguageMarks marks = Scanned(lines, true);
    // SetBookLanguage is not called here: the language has to come out of the scan.
    QCOMPARE(marks.BookLanguage(), bookLanguage);
    QCOMPARE(Shown(lines, marks, true), shown);
}

// A book read from disk: the language comes from the head, and a line is
// marked by what it declares itself; an element opened on an earlier line is
// not known there.
void TestLanguageMarks::lineAloneFromDisk()
{
    const QByteArrayList lines
        = QByteArray("<FictionBook>\n<description><title-info><lang>RU</lang></title-info>"
                     "</description>\n<body>\n<section xml:lang=\"de\">\n<p>Erste</p>\n"
                     "<p>Zwei <emphasis xml:lang=\"fr\">trois</emphasis></p>\n</section></body>")
              .split('\n');
    // Scans the head alone, and the lines below are then shown with the number 0.
    LanguageMarks marks = Scanned(lines, false);
    // The language is written RU in the book and kept in lower case.
    QCOMPARE(marks.BookLanguage(), QStringLiteral("ru"));
    const QStringList shown = Shown(lines, marks, false);
    // value() gives an empty string should Shown have returned nothing, so the comparison fails
    // instead of running off the list. Index 4 is the paragraph inside the German section, and it
    // stays unmarked.
    QCOMPARE(shown.value(4), QStringLiteral("\r\n    Erste"));
    QCOMPARE(shown.value(5), QStringLiteral("\r\n    Zwei [fr|trois]"));
}

QTEST_APPLESS_MAIN(TestLanguageMarks)
#include "tst_languagemarks.moc"

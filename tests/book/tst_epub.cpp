// Books inside archives: EPUB 2 and 3 written by pandoc, a zipped FictionBook
// in windows-1251, archives with two books and with none, and damaged,
// protected and oversized ones (tests/data/epub/make.sh makes them all).
#include "book/ArchiveBook.h"
#include "book/BookLoader.h"
#include "book/EpubReader.h"
#include "book/Markup.h"
#include "book/XhtmlText.h"
#include "core/CodePage.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace book;

namespace {

// TEST_DATA_DIR has to be a macro that expands to a string literal, because it is joined to
// "/epub/" at compile time. The build must define it, or the file does not compile.
QString Fixture(const char *name)
{
    return QStringLiteral(TEST_DATA_DIR "/epub/") + QLatin1String(name);
}

// The lines XhtmlText makes of `xhtml`, fed in blocks of `block` bytes.
QStringList Lines(const QByteArray &xhtml, qsizetype block = 1 << 20)
{
    // Shared by the table-driven checks so that the same document can be fed whole or in small
    // pieces. An empty document skips the loop and goes straight to Finish.
    QStringList out;
    XhtmlText text([&](QByteArrayView line) { out.append(QString::fromUtf8(line)); });
    // qMin shortens the last block, since sliced must stay inside the data: 10 bytes in blocks of
    // 3 go in as 3, 3, 3 and 1.
    for (qsizetype i = 0; i < xhtml.size(); i += block)
        text.Feed(QByteArrayView(xhtml).sliced(i, qMin(block, xhtml.size() - i)));
    // Text whose paragraph is still open at the end of the input can be completed only here, as in
    // the UTF-16 row, which has no closing tag. The list must not be read before this call.
    text.Finish();
    return out;
}

} // namespace

// QtTest runs the private slots as tests, and a slot whose name ends in _data fills the table for
// the slot it is named after. A renamed test therefore needs its _data slot renamed with it.
class TestEpub : public QObject {
    Q_OBJECT

private slots:
    void xhtmlLines_data();
    void xhtmlLines();
    void xhtmlAnchorsAndBlocks();
    void opens_data();
    void opens();
    void refuses_data();
    void refuses();
    void totalTextIsCapped();
    void titleForTheLibrary();
    void metadataForRecordings();
};

void TestEpub::xhtmlLines_data()
{
    QTest::addColumn<QByteArray>("xhtml");
    QTest::addColumn<QStringList>("lines");
    // A line break inside a paragraph folds to one blank and outer blanks go. The four leading
    // spaces in the expected lines are the paragraph indent that the converter adds.
    QTest::newRow("paragraphs and white space") << QByteArray("<body><p>One\n  two</p><p> Three </p></body>")
                                                << QStringList{"    One two", "    Three"};
    // An unknown name and an entity without its semicolon stay as written. A no-break space is
    // kept as U+00A0 and is not folded with ordinary blanks.
    QTest::newRow("entities named and numeric")
        << QByteArray("<p>caf&eacute; &#8212; &#x41;&amp;B &mdash;&nbsp;x &bogus; &amp</p>")
        << QStringList{QString::fromUtf8("    café — A&B —\u00a0x &bogus; &amp")};
    // Decoding these would make text look like a tag to StripMarkup, which opens() runs on the
    // loaded lines. Other entities, such as &amp;, do come out decoded.
    QTest::newRow("brackets kept for the markup step") << QByteArray("<p>a &lt;b&gt; c</p>")
                                                       << QStringList{"    a &lt;b&gt; c"};
    // The tab counts as a blank, the control byte vanishes without leaving one, and a bare > comes
    // out as &gt; just like an escaped one.
    QTest::newRow("long runs: doubled and odd blanks, brackets, control bytes, entities")
        << QByteArray("<p>The old ferryman  sat on  the stone steps and watched  the fog\trise over the water > slowly,\x01"
                      " again and again;\n the river ran on &amp; on, \xD1\x80\xD0\xB5\xD0\xBA\xD0\xB0 in the night.  </p>")
        << QStringList{QString::fromUtf8("    The old ferryman sat on the stone steps and watched the fog rise over the "
                                         "water &gt; slowly, again and again; the river ran on & on, река in the night.")};
    // A line after br gets the same indent as a new paragraph, while the cells of a row share one
    // line with a tab between them.
    QTest::newRow("br, list items, table row")
        << QByteArray("<p>line one<br/>line two</p><ul><li>first</li><li>second</li></ul>"
                      "<table><tr><td>a</td><td>b</td></tr></table>")
        << QStringList{"    line one", "    line two", "    first", "    second", "    a\tb"};
    QTest::newRow("headings keep a heading tag") << QByteArray("<h2 class=\"x\">Part <em>Two</em></h2><h6>small</h6>")
                                                 << QStringList{"<h2>Part Two</h2>", "<h6>small</h6>"};
    // The script holds a <p> inside a string, which must not start a paragraph, and the page
    // number in the pagebreak span must not reach the text.
    QTest::newRow("head, script, style and hidden give nothing")
        << QByteArray("<html><head><title>T</title><style>p{}</style></head><body><script>var a = '<p>';</script>"
                      "<p hidden=\"hidden\">secret</p><div style=\"display: none\">gone</div>"
                      "<span epub:type=\"pagebreak\" title=\"7\">7</span><p>shown</p></body></html>")
        << QStringList{"    shown"};
    // The alt text has its entities decoded. The image without one leaves no brackets and no extra
    // blank.
    QTest::newRow("image alt text in brackets, none without")
        << QByteArray("<p>Look <img src=\"a.png\" alt=\"a &amp; b\"/> here <img src=\"b.png\"/>now</p>")
        << QStringList{"    Look [a & b] here now"};
    // The note stands inside an open paragraph, so the sentence has to go on after it. Its text
    // comes last, set off by an empty line.
    QTest::newRow("footnote after the document, not in the sentence")
        << QByteArray("<p>Before<aside epub:type=\"footnote\" id=\"n1\"><p>The note.</p></aside> after.</p>"
                      "<p>Next.</p>")
        << QStringList{"    Before after.", "    Next.", "", "    The note."};
    // The second p ends the first, and the stray end tag is ignored. CDATA is plain text, so its <
    // is escaped and does not open a tag.
    QTest::newRow("unclosed and stray tags, comments, CDATA")
        << QByteArray("<!DOCTYPE html><p>one<p>two</span><!-- <p>no</p> --><![CDATA[x<y]]></p>")
        << QStringList{"    one", "    twox&lt;y"};
    QTest::newRow("pre keeps its lines") << QByteArray("<pre>a  b\nc</pre>") << QStringList{"    a  b", "    c"};
    // The literal is split because a and b are hex digits and would otherwise be read as part of
    // the escapes before them.
    QTest::newRow("control bytes dropped") << QByteArray("<p>\x1A" "a\x01" "b</p>") << QStringList{"    ab"};
    QTest::newRow("cut off inside a tag") << QByteArray("<p>text</p><p cla") << QStringList{"    text"};
    // The length is given because the data holds zero bytes, at which a plain C string would end.
    // It covers the two-byte mark and four characters of two bytes each: <, p, > and U+0416.
    QTest::newRow("UTF-16 document") << QByteArray("\xFF\xFE<\0p\0>\0\x16\x04\0\0", 10)
                                     << QStringList{QString::fromUtf8("    Ж")};
}

void TestEpub::xhtmlLines()
{
    QFETCH(QByteArray, xhtml);
    QFETCH(QStringList, lines);
    QCOMPARE(Lines(xhtml), lines);
    // Blocks may end anywhere, even inside a tag, an entity or a character.
    QCOMPARE(Lines(xhtml, 1), lines);
    // Blocks of 3 can carry the end of one token together with the start of the next, which single
    // bytes cannot. In the 10-byte UTF-16 row the last cut falls between the two bytes of the
    // letter.
    QCOMPARE(Lines(xhtml, 3), lines);
}

void TestEpub::xhtmlAnchorsAndBlocks()
{
    // Both callbacks below capture this list, one to add lines and the other to count them, so it
    // must outlive the converter.
    QStringList lines;
    QList<QPair<QByteArray, int>> anchors;
    XhtmlText text([&](QByteArrayView line) { lines.append(QString::fromUtf8(line)); },
                   [&](QByteArrayView id) { anchors.append({id.toByteArray(), int(lines.size()) + 1}); });
    text.Feed("<p>one</p><section id=\"s2\"><h1 id=\"h\">Two</h1><p>x <a id=\"in\">y</a></p></section>"
              "<aside epub:type=\"endnote\" id=\"note\"><p>n</p></aside>");
    text.Finish();
    QCOMPARE(lines, (QStringList{"    one", "<h1>Two</h1>", "    x y", "", "    n"}));
    // Each id at the line its element starts on; ids in notes are not told.
    QCOMPARE(anchors, (QList<QPair<QByteArray, int>>{{"s2", 2}, {"h", 2}, {"in", 3}}));
}

void TestEpub::opens_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QStringList>("contents"); // entry texts; each line they name starts with its text

    const QStringList chapters{"The First Night", "The Storm", "Morning"};
    const QString first = QStringLiteral("The Lighthouse Keeper");
    const QString last = QStringLiteral("The sun came up over a quiet sea, and the keeper slept at last.");
    QTest::newRow("EPUB 3") << Fixture("book3.epub") << "EPUB" << "" << first << last << chapters;
    // pandoc's NCX names the title page too.
    const QStringList ncx = QStringList{first} + chapters;
    QTest::newRow("EPUB 2 with NCX") << Fixture("book2.epub") << "EPUB" << "" << first << last << ncx;
    // With no navigation document, the entries are expected to come from the headings, and the
    // title is among them.
    QTest::newRow("no navigation: headings")
        << Fixture("nonav.epub") << "EPUB" << "" << first << last
        << QStringList{"The Lighthouse Keeper", "The First Night", "The Storm", "Morning"};
    QTest::newRow("fonts obfuscated only") << Fixture("fontobfuscation.epub") << "EPUB" << "" << first << last
                                           << chapters;
    // The member is the name of the EPUB within the outer archive. The expected contents are those
    // of the EPUB 2 book, and opens() treats the two files alike.
    QTest::newRow("EPUB inside a ZIP") << Fixture("epubinzip.zip") << "EPUB" << "keeper.epub" << first << last
                                       << ncx;
    // The names here are Unicode, while the extracted text stays in windows-1251, so opens()
    // decodes lines and entries before comparing.
    QTest::newRow("FB2 in windows-1251") << Fixture("fb2cp1251.fb2.zip") << "FB2" << "mayak.fb2"
                                         << QString::fromUtf8("Глава первая")
                                         << QString::fromUtf8("Корабли шли далеко в море.")
                                         << QStringList{QString::fromUtf8("Глава первая")};
    QTest::newRow("two books: the first") << Fixture("twobooks.zip") << "TXT" << "stories/first.txt"
                                          << "The first story begins here." << "It ends here." << QStringList();
}

void TestEpub::opens()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);
    QFETCH(QString, member);
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QStringList, contents);

    QTemporaryDir dir;
    const QString out = dir.filePath("text"), scratch = dir.filePath("scratch");
    // Open writes the book's text to out, which the loader reads below. Whatever it puts at
    // scratch must be gone when it returns.
    const ArchiveBookText book = ArchiveBook::Open(file, out, scratch);
    QCOMPARE(book.Kind, kind);
    QCOMPARE(book.Member, member);
    QVERIFY(!QFile::exists(scratch));

    LineStore lines;
    QByteArrayList toc;
    BookLoader loader;
    // Load is given just the path and its two outputs, so what Open learned about the contents has
    // to be set on the loader first.
    loader.SetSourceEntries(book.Epub.Entries);
    // As the open book loads an EPUB's text: its marks take no columns.
    loader.SetOwnMarks(kind == QLatin1String("EPUB"));
    const LoadResult r = loader.Load(out, lines, toc);
    // The count is exact: a text with 100 line feeds must load as 102 lines. It holds for each
    // EPUB row, so a change to a fixture or to the splitting shows up here.
    if (kind == QLatin1String("EPUB"))
        // Two paragraphs were split at 80 characters, as before the text
        // carried the marks of its note reference.
        QCOMPARE(r.LastLine, int(book.Epub.LineFeeds) + 2);
    const bool cp1251 = kind == QLatin1String("FB2");
    // Line numbers start at 1. Stripping the markup and then simplifying removes tags and indent,
    // so lines compare as a reader sees them.
    auto shown = [&](int n) {
        QByteArray raw = lines.At(n);
        QString text = cp1251 ? core::Decode(raw, core::CodePage::Cp1251) : QString::fromUtf8(raw);
        return StripMarkup(text).simplified();
    };
    QStringList nonEmpty;
    for (int n = 1; n <= r.LastLine; ++n)
        if (!shown(n).isEmpty())
            nonEmpty.append(shown(n));
    // This check returns from the test on failure, which keeps first() and last() from being
    // called on an empty list.
    QVERIFY(!nonEmpty.isEmpty());
    QCOMPARE(nonEmpty.first(), first);
    QCOMPARE(nonEmpty.last(), last);

    QStringList texts;
    for (const QByteArray &entry : toc) {
        const qsizetype bar = entry.indexOf('|');
        const int n = entry.left(bar).toInt();
        QString text = cp1251 ? core::Decode(entry.mid(bar + 1), core::CodePage::Cp1251)
                                    : QString::fromUtf8(entry.mid(bar + 1));
        texts.append(StripMarkup(text).simplified());
        // An empty entry text would pass this prefix check; the comparison of the whole list below
        // catches it, along with wrong order and duplicates.
        QVERIFY2(shown(n).startsWith(texts.last()), qPrintable(shown(n) + " / " + texts.last()));
    }
    QCOMPARE(texts, contents);
    if (kind == QLatin1String("EPUB")) {
        // The footnote sits after its chapter; the image is its alt text
        // (EPUB 3), or its caption stands as a paragraph (EPUB 2, empty alt),
        // once.
        QCOMPARE(nonEmpty.filter("A small drawing of the lighthouse").size(), 1);
        const bool epub2 = file.endsWith("book2.epub") || file.endsWith("epubinzip.zip");
        // filter above matches part of a line, while contains needs the whole line, so this tells
        // the bracketed alt text from the plain caption.
        QCOMPARE(nonEmpty.contains("[A small drawing of the lighthouse]"), !epub2);
        qsizetype note = -1;
        for (qsizetype i = 0; i < nonEmpty.size() && note < 0; ++i)
            if (nonEmpty.at(i).startsWith("The wind came from the north all that night."))
                note = i;
        // The title is already known to be the first line, so a note that was found has an index
        // above 0. The last line is known to be other text, so note + 1 stays inside the list.
        QVERIFY(note > 0);
        QCOMPARE(nonEmpty.at(note + 1), QStringLiteral("The Storm"));
    }
}

void TestEpub::refuses_data()
{
    // The message column holds a part of the expected text, as refuses() looks for it with
    // contains.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::newRow("truncated") << Fixture("truncated.epub") << "is not a ZIP archive or is damaged";
    QTest::newRow("not an archive") << Fixture("book.md") << "is not a ZIP archive or is damaged";
    QTest::newRow("no container") << Fixture("nocontainer.epub") << "has no container document";
    QTest::newRow("broken package") << Fixture("brokenpackage.epub")
                                    << "The package document EPUB/content.opf of the book \"brokenpackage.epub\" is broken";
    QTest::newRow("spine names a missing file")
        << Fixture("missingspine.epub") << "names a missing file: EPUB/text/ch002.xhtml";
    QTest::newRow("DRM") << Fixture("drm.epub") << "is protected (DRM) and cannot be read";
    QTest::newRow("no book inside") << Fixture("nobook.zip") << "holds no book that can be opened";
    QTest::newRow("bomb") << Fixture("bomb.zip") << "as an archive bomb does";
}

void TestEpub::refuses()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString out = dir.filePath("text");
    try {
        ArchiveBook::Open(file, out, dir.filePath("scratch"));
        // QFAIL records the failure and returns, so a book that opens by mistake does not reach
        // the check on the output file.
        QFAIL("opened");
    } catch (const ArchiveError &e) {
        QVERIFY2(e.Message.contains(message), qPrintable(e.Message));
    }
    // The temporary directory still exists at this point, so the file's absence is the work of
    // Open and not of the directory's cleanup.
    QVERIFY(!QFile::exists(out)); // nothing half-written is left
}

void TestEpub::totalTextIsCapped()
{
    // The other limits keep their defaults, so the small total set next is what the book runs
    // into. The same fixture opens in opens(), where no limits are passed.
    ArchiveLimits limits;
    limits.MaxTotalBytes = 4000; // the book's documents hold more than this
    QTemporaryDir dir;
    try {
        ArchiveBook::Open(Fixture("book3.epub"), dir.filePath("text"), dir.filePath("scratch"), limits);
        QFAIL("opened");
    } catch (const ArchiveError &e) {
        QVERIFY2(e.Message.contains("more than"), qPrintable(e.Message));
    }
}

void TestEpub::titleForTheLibrary()
{
    QCOMPARE(EpubReader::ReadTitle(Fixture("book2.epub")), QStringLiteral("The Lighthouse Keeper"));
    // An archive without a book gives an empty title and no exception, unlike ArchiveBook::Open.
    // QString() equals any empty string, so null and empty are not told apart.
    QCOMPARE(EpubReader::ReadTitle(Fixture("nobook.zip")), QString());
}

// Title, author and the cover picture, for the files a recording makes.
void TestEpub::metadataForRecordings()
{
    const BookMetadata withCover = EpubReader::ReadMetadata(Fixture("cover.epub"));
    QCOMPARE(withCover.Title, QStringLiteral("The Lighthouse Keeper"));
    QCOMPARE(withCover.Author, QStringLiteral("Tessavon Tests"));
    QFile lamp(Fixture("lamp.png"));
    QVERIFY(lamp.open(QIODevice::ReadOnly));
    // The cover is compared byte for byte with the source picture, so it must be handed on in its
    // original encoding and not scaled or saved anew.
    QCOMPARE(withCover.Cover, lamp.readAll());
    const BookMetadata without = EpubReader::ReadMetadata(Fixture("book2.epub"));
    QCOMPARE(without.Author, QStringLiteral("Tessavon Tests"));
    QVERIFY(without.Cover.isEmpty());
    const BookMetadata none = EpubReader::ReadMetadata(Fixture("nobook.zip"));
    QVERIFY(none.Title.isEmpty() && none.Author.isEmpty() && none.Cover.isEmpty());
}

// This main creates no application object, so the code under test must manage without one. The
// .moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_APPLESS_MAIN(TestEpub)
#include "tst_epub.moc"

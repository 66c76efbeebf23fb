// A FictionBook's title, author and cover for the tags of a recording: what
// the description says, in the book's own encoding, with the body skipped,
// and from a ZIP archive the book the reader would open.
#include "book/BookMetadata.h"
#include "book/Fb2Metadata.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace book;

namespace {

QString Fixture(const char *name)
{
    return QStringLiteral(TEST_DATA_DIR "/epub/") + QLatin1String(name);
}

// An unreadable lamp.png gives an empty array, which equals the cover of a book that has none. The
// rows of read() that expect false and get no cover would then fail.
QByteArray Lamp()
{
    QFile f(Fixture("lamp.png"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The literal is split after \xE0 because the f and a that follow are hex digits and would join
// the escape. The length is 4 marker bytes plus 14 letters.
const QByteArray Jpeg("\xFF\xD8\xFF\xE0" "fake jpeg body", 18);

// A book whose <title-info> holds `titleInfo`, with a body and `tail` after it.
QByteArray Book(const QByteArray &titleInfo, const QByteArray &tail = {}, const QByteArray &encoding = "utf-8",
                const QByteArray &body = "<p>Text.</p>")
{
    // The encoding is only declared here, never applied: `titleInfo` must already hold bytes in
    // it. The author "converter" in document-info and the title "Chapter" in the body stand in
    // each book, so a parser that strays outside title-info returns them and fails the rows.
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?>\n"
           "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
           "xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
           "<description><title-info>" + titleInfo + "</title-info>\n"
           "<document-info><author><nickname>converter</nickname></author></document-info></description>\n"
           "<body><title><p>Chapter</p></title>" + body + "<p><image l:href=\"#pic\"/></p></body>\n" + tail +
           "</FictionBook>\n";
}

QByteArray Binary(const QByteArray &id, const QByteArray &bytes)
{
    // The declared type stays image/jpeg whatever the bytes are. The line feeds around the base64
    // text are part of the element, so the parser has to cope with them.
    return "<binary id=\"" + id + "\" content-type=\"image/jpeg\">\n" + bytes.toBase64() + "\n</binary>\n";
}

} // namespace

// parse() feeds bytes straight to Fb2Metadata::Parse(), while read() and readPlainFile() go
// through ReadBookMetadata(), which starts from a path. An empty expected value means that the
// book does not give that field.
class TestFb2Metadata : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QByteArray>("cover");

        // The cover is a reference: "#c.jpg" names the <binary> whose id is "c.jpg", which a row
        // passes to Book() as `tail`.
        const QByteArray cover = "<coverpage><image l:href=\"#c.jpg\"/></coverpage>";
        // The binary "pic" comes first and is the one the body's image uses, so the cover has to
        // be found by id and not by position. Runs of blanks and line feeds in the title shrink to
        // one space.
        QTest::newRow("title, full name, cover")
            << Book("<author><first-name>Anna</first-name><middle-name>M.</middle-name><last-name>Reed</last-name>"
                    "</author><book-title>The  Salt\n Road</book-title>" + cover,
                   Binary("pic", "other") + Binary("c.jpg", Jpeg))
            << "The Salt Road" << "Anna M. Reed" << Jpeg;
        // The second author's first name must not fill the gap in the first author's, and the
        // missing first name leaves no space before "Reed".
        QTest::newRow("first author only, last name only")
            << Book("<author><last-name>Reed</last-name></author><author><first-name>Bo</first-name></author>"
                    "<book-title>T</book-title>")
            << "T" << "Reed" << QByteArray();
        QTest::newRow("nickname when no names")
            << Book("<author><nickname>salt</nickname><email>a@b</email></author><book-title>T</book-title>")
            << "T" << "salt" << QByteArray();
        QTest::newRow("names win over the nickname")
            << Book("<author><first-name>Anna</first-name><nickname>salt</nickname></author>")
            << QString() << "Anna" << QByteArray();
        // One byte a letter: the four title bytes here and the four different ones in the koi8-r
        // row below must both come out as the same word.
        QTest::newRow("windows-1251")
            << Book("<author><first-name>\xc0\xe4\xe0</first-name></author><book-title>\xcc\xe0\xff\xea</book-title>",
                   {}, "windows-1251")
            << QString::fromUtf8("Маяк") << QString::fromUtf8("Ада") << QByteArray();
        QTest::newRow("koi8-r")
            << Book("<book-title>\xed\xc1\xd1\xcb</book-title>", {}, "koi8-r")
            << QString::fromUtf8("Маяк") << QString() << QByteArray();
        QTest::newRow("cover that is no picture")
            << Book("<book-title>T</book-title>" + cover, Binary("c.jpg", "GIF89a...")) << "T" << QString()
            << QByteArray();
        // The address ends in the id of a binary that does exist, yet only a reference starting
        // with # may pick one.
        QTest::newRow("cover outside the book")
            << Book("<book-title>T</book-title><coverpage><image l:href=\"http://x/c.jpg\"/></coverpage>",
                   Binary("c.jpg", Jpeg))
            << "T" << QString() << QByteArray();
        QTest::newRow("cover named but missing")
            << Book("<book-title>T</book-title>" + cover, Binary("d.jpg", Jpeg)) << "T" << QString()
            << QByteArray();
        // The prefix is bound on the image element itself, and the id follows content-type, so
        // neither the prefix l nor the attribute order can be relied on.
        QTest::newRow("xlink prefix, single quotes")
            << Book("<book-title>T</book-title><coverpage><image xmlns:x=\"http://www.w3.org/1999/xlink\" "
                    "x:href='#c.jpg'/></coverpage>",
                   "<binary content-type='image/jpeg' id='c.jpg'>" + Jpeg.toBase64() + "</binary>")
            << "T" << QString() << Jpeg;
        // XML does not predefine &nbsp;, so a strict parser stops in the body, before it gets to
        // the binary that holds the cover.
        QTest::newRow("broken body still finds the cover")
            << Book("<book-title>T</book-title>" + cover, Binary("c.jpg", Jpeg), "utf-8",
                   "<p>A&nbsp;word</p>")
            << "T" << QString() << Jpeg;
        QTest::newRow("document-info's author is not the book's")
            << Book("<book-title>T</book-title>") << "T" << QString() << QByteArray();
        QTest::newRow("not XML") << QByteArray("plain words, no markup") << QString() << QString()
                                  << QByteArray();
        QTest::newRow("empty") << QByteArray() << QString() << QString() << QByteArray();
    }

    void parse()
    {
        QFETCH(QByteArray, xml);
        const BookMetadata m = Fb2Metadata::Parse(xml);
        QTEST(m.Title, "title");
        QTEST(m.Author, "author");
        QTEST(m.Cover, "cover");
    }

    // From the files a reader opens: the plain book, and a ZIP archive's
    // book as the reader takes it (the first book file, not the first .fb2).
    void read_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<bool>("cover");
        QTest::newRow("zipped, behind a picture")
            << Fixture("fb2cover.fb2.zip") << QString::fromUtf8("Смотритель маяка")
            << QString::fromUtf8("Ада Маякова") << true;
        QTest::newRow("zipped, no description") << Fixture("fb2cp1251.fb2.zip") << QString() << QString() << false;
        QTest::newRow("zip whose first book is text") << Fixture("twobooks.zip") << QString() << QString() << false;
        QTest::newRow("EPUB") << Fixture("cover.epub") << "The Lighthouse Keeper" << "Tessavon Tests" << true;
        // False says only that the cover differs from lamp.png, since read() compares with nothing
        // else.
        QTest::newRow("EPUB inside a ZIP") << Fixture("epubinzip.zip") << "The Lighthouse Keeper" << "Tessavon Tests"
                                           << false;
        QTest::newRow("damaged zip") << Fixture("truncated.epub") << QString() << QString() << false;
        QTest::newRow("missing") << Fixture("no such book.fb2") << QString() << QString() << false;
    }

    void read()
    {
        QFETCH(QString, path);
        QFETCH(bool, cover);
        const BookMetadata m = ReadBookMetadata(path);
        QTEST(m.Title, "title");
        QTEST(m.Author, "author");
        // Comparing the two truth values lets one column serve both the rows with the lamp as
        // cover and those without.
        QCOMPARE(m.Cover == Lamp(), cover);
    }

    void readPlainFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The upper-case extension checks that the file type is recognised whatever the case.
        const QString path = dir.filePath(QStringLiteral("book.FB2"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Book("<book-title>Plain</book-title><coverpage><image l:href=\"#c\"/></coverpage>",
                     Binary("c", Lamp())));
        // Closing writes out what QFile still buffers; without it the book could be read back cut
        // short.
        f.close();
        const BookMetadata m = ReadBookMetadata(path);
        QCOMPARE(m.Title, QStringLiteral("Plain"));
        QCOMPARE(m.Cover, Lamp());
        // A text file is not asked for tags.
        QVERIFY(QFile::copy(path, dir.filePath(QStringLiteral("book.txt"))));
        // The bytes are the same as in book.FB2, so the name alone makes the title empty.
        QVERIFY(ReadBookMetadata(dir.filePath(QStringLiteral("book.txt"))).Title.isEmpty());
    }
};

// The Q_OBJECT class is defined in a .cpp file, so its moc output has to be included after it.
QTEST_APPLESS_MAIN(TestFb2Metadata)
#include "tst_fb2metadata.moc"

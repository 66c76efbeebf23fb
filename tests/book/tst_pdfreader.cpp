// The PDF step on fixtures made by tests/data/pdf/make-fixtures.sh (groff and
// qpdf): what a listener hears first, words joined across line ends, heads and
// page numbers gone, the contents, and each refusal.
#include "book/PdfReader.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QtTest>

using book::PdfError;
using book::PdfReader;

namespace {
// TEST_DATA_DIR has to be a string literal, since it is joined to "/pdf/" at compile time.
QString Fixture(const char *name)
{
    return QStringLiteral(TEST_DATA_DIR "/pdf/") + QLatin1String(name);
}

// Lines holds the written text without line ends. Entry lines count from 1, so entry line n is
// Lines.at(n - 1).
struct Converted {
    book::PdfText Text;
    QStringList Lines;
};

// Runs the conversion into memory and splits the result into lines. A PdfError passes through to
// the caller, which the limit tests rely on.
Converted Convert(const QString &path, const book::PdfOptions &options = {})
{
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    Converted c;
    c.Text = PdfReader::Convert(path, out, options);
    // The piece after the last line feed is empty and is dropped. A blank line ending in CR LF
    // still holds its "\r" here, so it stays as an empty string and line numbers do not shift.
    for (const QByteArray &line : out.data().split('\n'))
        if (!line.isEmpty())
            c.Lines << QString::fromUtf8(line.chopped(line.endsWith('\r') ? 1 : 0));
    return c;
}
} // namespace

class TestPdfReader : public QObject {
    Q_OBJECT
private slots:
    void opens_data();
    void opens();
    void refuses_data();
    void refuses();
    void passwordOpens();
    void cancelStopsBetweenPages();
    void pageNumbers_data();
    void pageNumbers();
    void titleForTheLibrary();
};

void TestPdfReader::opens_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("firstLines");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent"); // whole lines when indented, else anywhere
    QTest::addColumn<int>("paragraphs"); // numbered paragraphs of the filler
    QTest::addColumn<QStringList>("entries"); // "line|text"
    QTest::addColumn<QString>("title");

    // "trou-" must be absent because a hyphen at a line end is joined away, while "wellknown"
    // would mean that a real hyphen was lost. The 18 lines from one entry to the next fit a
    // heading, an opening paragraph and 16 numbered ones.
    QTest::newRow("heads, page numbers, hyphens, outline")
        << "book.pdf"
        << QStringList {"    1. Chapter One",
                        "    Trains were late again that morning, and the long platform filled slowly with people "
                        "who had somewhere else to be and no way to get there before noon. Nobody could say where "
                        "the trouble began, though each of them in the village had a theory of their own to offer "
                        "about the well-known story of the mill was told again."}
        << QStringList {"    2. Chapter Two", "    3. Chapter Three", "    The last chapter is short."}
        << QStringList {"A Book of Tests", "Page ", "-2-", "-3-", "trou-", "wellknown", "    Chapter One", "    Chapter Two"}
        << 16 << QStringList {"1|Chapter One", "19|Chapter Two", "37|Chapter Three"} << "The Miller's Year";
    // The numerals are given with their indent so that they are compared as whole lines; a bare
    // "i" would be found inside ordinary words.
    QTest::newRow("roman page numbers, no outline, no title")
        << "roman.pdf" << QStringList {"    Roman numerals count the pages of this preface."}
        << QStringList {} << QStringList {"    i", "    ii", "    iii", "    iv"} << 40 << QStringList {} << "";
    QTest::newRow("two columns") << "columns.pdf" << QStringList {"    The left column starts the text."}
                                 << QStringList {} << QStringList {} << 20 << QStringList {} << "";
}

void TestPdfReader::opens()
{
    QFETCH(QString, file);
    QFETCH(QStringList, firstLines);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(int, paragraphs);
    QFETCH(QStringList, entries);
    QFETCH(QString, title);

    const Converted c = Convert(Fixture(file.toLatin1().constData()));
    QCOMPARE(c.Lines.mid(0, firstLines.size()), firstLines);
    // Fails when the last line has no line feed, or when an empty line without "\r" was dropped by
    // the helper, so the line numbers used below can be relied on.
    QCOMPARE(c.Text.LineFeeds, c.Lines.size());
    for (const QString &p : present)
        QVERIFY2(c.Lines.contains(p), qPrintable(p));
    for (const QString &a : absent)
        for (const QString &line : c.Lines)
            QVERIFY2(a.startsWith(QLatin1String("    ")) ? line != a : !line.contains(a),
                     qPrintable(a + QStringLiteral(" in ") + line));
    // Every numbered paragraph comes whole and in order: across pages,
    // columns and the heads between them.
    static const QRegularExpression numbered(QStringLiteral("^    Paragraph (\\d+) of chapter (\\d+) begins here\\..* "
                                                            "Paragraph \\1 ends here\\.$"));
    // Counting per chapter lets the numbers start at 1 again in each chapter.
    QMap<int, int> next; // chapter -> next paragraph
    int whole = 0;
    for (const QString &line : c.Lines) {
        if (!line.startsWith(QLatin1String("    Paragraph")))
            continue;
        const QRegularExpressionMatch m = numbered.match(line);
        // The pattern wants the same number at the start and the end of one line, so a paragraph
        // split in two or mixed with another fails here.
        QVERIFY2(m.hasMatch(), qPrintable(line));
        const int chapter = m.captured(2).toInt();
        // The first paragraph of a chapter must be 1 and each later one exactly one higher, which
        // catches lost, repeated and swapped paragraphs.
        QCOMPARE(m.captured(1).toInt(), next.value(chapter, 0) + 1);
        next[chapter] = m.captured(1).toInt();
        // Past the four blanks of the indent, two blanks in a row would mean a badly joined line
        // end.
        QVERIFY2(!line.mid(4).contains(QLatin1String("  ")), qPrintable(line));
        ++whole;
    }
    // The column holds paragraphs per chapter, so it is multiplied by the number of chapters
    // found. With no chapter found the factor is 1, so 0 is compared with 16, say, and fails,
    // instead of 0 matching 0.
    QCOMPARE(whole, paragraphs * qMax<qsizetype>(1, next.size()));

    QStringList gotEntries;
    for (const book::TextEntry &e : c.Text.Entries)
        gotEntries << QString::number(e.Line) + u'|' + QString::fromUtf8(e.Text);
    QCOMPARE(gotEntries, entries);
    // Only the end is compared because the line carries the indent and the number first: entry
    // "1|Chapter One" points at "    1. Chapter One".
    for (const book::TextEntry &e : c.Text.Entries)
        QVERIFY2(c.Lines.at(e.Line - 1).endsWith(QString::fromUtf8(e.Text)), qPrintable(c.Lines.at(e.Line - 1)));
    QCOMPARE(c.Text.Title, title);
}

// The kind travels as int, so the enum needs no registration with Qt's meta-type system. An empty
// password and a wrong one on the same file must give different kinds.
void TestPdfReader::refuses_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("password asked") << "encrypted.pdf" << QByteArray() << int(PdfError::Kind::NeedsPassword)
                                    << "File \"encrypted.pdf\" is protected by a password.";
    QTest::newRow("wrong password") << "encrypted.pdf" << QByteArray("guess") << int(PdfError::Kind::WrongPassword)
                                    << "The password of file \"encrypted.pdf\" is wrong; the file is not opened.";
    QTest::newRow("pictures only") << "images.pdf" << QByteArray() << int(PdfError::Kind::NoText)
                                   << "This PDF has no text to read (its pages are pictures)";
    QTest::newRow("cut off") << "truncated.pdf" << QByteArray() << int(PdfError::Kind::Damaged)
                             << "File \"truncated.pdf\" is not a PDF or is damaged.";
    QTest::newRow("no PDF at all") << "make-fixtures.sh" << QByteArray() << int(PdfError::Kind::Damaged)
                                   << "File \"make-fixtures.sh\" is not a PDF or is damaged.";
}

void TestPdfReader::refuses()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, password);
    QFETCH(int, kind);
    QFETCH(QString, message);
    book::PdfOptions options;
    options.Password = password;
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        PdfReader::Convert(Fixture(file.toLatin1().constData()), out, options);
        // Reached when nothing was thrown. QFAIL returns from the test, so the check after the
        // handler is not run then.
        QFAIL("opened");
    } catch (const PdfError &e) {
        QCOMPARE(int(e.What), kind);
        QCOMPARE(e.Reason().English(), message);
    }
    // A refusal must leave the output untouched, so a caller never finds half a book there.
    QVERIFY(out.data().isEmpty());
}

// Compares with the open book.pdf instead of repeating its text, so encryption must change neither
// the lines nor the entries.
void TestPdfReader::passwordOpens()
{
    book::PdfOptions options;
    options.Password = "secret";
    const Converted locked = Convert(Fixture("encrypted.pdf"), options);
    const Converted plain = Convert(Fixture("book.pdf"));
    QCOMPARE(locked.Lines, plain.Lines);
    QCOMPARE(locked.Text.Entries, plain.Text.Entries);
}

void TestPdfReader::cancelStopsBetweenPages()
{
    // Stopped after the second page: nothing is written; limits refuse the same way.
    int calls = 0;
    book::PdfOptions options;
    // Returning false asks for the stop: done 0 and 1 go on, 2 stops. The count below is a lower
    // limit, so further calls are allowed.
    options.Progress = [&](int done, int) { ++calls; return done < 2; };
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    try {
        PdfReader::Convert(Fixture("book.pdf"), out, options);
        QFAIL("not stopped");
    } catch (const PdfError &e) {
        QCOMPARE(e.What, PdfError::Kind::Cancelled);
    }
    QVERIFY(calls >= 3);
    QVERIFY(out.data().isEmpty());

    book::PdfOptions small;
    // 4096 bytes is less than one megabyte, which is why the expected message speaks of 0 MB.
    small.MaxTextBytes = 4096;
    try {
        Convert(Fixture("book.pdf"), small);
        QFAIL("no limit");
    } catch (const PdfError &e) {
        QCOMPARE(e.What, PdfError::Kind::TooMuchText);
        QCOMPARE(e.Reason().English(), QStringLiteral("File \"book.pdf\" holds more than 0 MB of text, more than can be opened."));
    }
    book::PdfOptions fewPages;
    // Too many pages shares its kind with too much text, so the message is what tells the two
    // limits apart.
    fewPages.MaxPages = 2;
    try {
        Convert(Fixture("book.pdf"), fewPages);
        QFAIL("no page limit");
    } catch (const PdfError &e) {
        QCOMPARE(e.What, PdfError::Kind::TooMuchText);
        QCOMPARE(e.Reason().English(), QStringLiteral("File \"book.pdf\" has more than 2 pages, more than can be opened."));
    }
}

void TestPdfReader::pageNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("number");
    QTest::newRow("digits") << "12" << true;
    QTest::newRow("dashes") << "- 12 -" << true;
    QTest::newRow("roman") << "xiv" << true;
    QTest::newRow("roman capital") << "XIV" << true;
    QTest::newRow("page of") << "Page 3 of 40" << true;
    QTest::newRow("russian") << QString::fromUtf8("Страница 3 из 40") << true;
    // Every letter of "mild" and "did" is a Roman digit, yet neither is a well-formed numeral.
    // Checking the letters alone would throw such words out of the book as page numbers.
    QTest::newRow("word of roman letters") << "mild" << false;
    QTest::newRow("not a numeral") << "did" << false;
    QTest::newRow("chapter") << "Chapter 3" << false;
    QTest::newRow("a sentence") << "1990 was a dry year" << false;
    QTest::newRow("empty") << "" << false;
}

void TestPdfReader::pageNumbers()
{
    QFETCH(QString, text);
    QFETCH(bool, number);
    // IsPageNumber takes UTF-8 bytes, which matters for the Russian row.
    QCOMPARE(PdfReader::IsPageNumber(text.toUtf8()), number);
}

void TestPdfReader::titleForTheLibrary()
{
    QCOMPARE(PdfReader::ReadTitle(Fixture("book.pdf")), QStringLiteral("The Miller's Year"));
    // A file without a title and a damaged one both give an empty string; ReadTitle must not throw
    // where Convert would.
    QCOMPARE(PdfReader::ReadTitle(Fixture("roman.pdf")), QString());
    QCOMPARE(PdfReader::ReadTitle(Fixture("truncated.pdf")), QString());
    // IsPdf accepts the cut-off file that Convert refuses as damaged, so a true answer does not
    // promise that the file can be opened.
    QVERIFY(PdfReader::IsPdf(Fixture("truncated.pdf")));
    QVERIFY(!PdfReader::IsPdf(Fixture("make-fixtures.sh")));
}

QTEST_APPLESS_MAIN(TestPdfReader)
#include "tst_pdfreader.moc"

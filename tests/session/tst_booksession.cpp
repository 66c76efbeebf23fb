// The open book without a window: every type the reader opens, through the
// one table, as the pages would show its first line and its contents, and
// what a bad file of the type is refused with.
#include "../MarkedText.h"
#include "../TestFiles.h"
#include "session/BookSession.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

using session::BookEncoding;
using session::BookSession;
using session::BookType;
using Outcome = session::BookOpenResult::Outcome;

Q_DECLARE_METATYPE(BookEncoding)
Q_DECLARE_METATYPE(BookType)
Q_DECLARE_METATYPE(Outcome)

namespace {

const QString DataDir = QStringLiteral(TEST_DATA_DIR);

// The first line that shows any text, as the pages show it.
QString FirstShownLine(BookSession &book)
{
    for (int n = 1; n <= book.LastLine(); ++n) {
        const QString line = book.ShownBookLine(n).trimmed();
        if (!line.isEmpty())
            return line;
    }
    return QString();
}

// The contents as the panel lists them, "line|text" with the text shown
// (its first three words: entries made by empty lines are whole paragraphs).
QStringList Contents(const BookSession &book)
{
    QStringList rows;
    for (const QByteArray &entry : book.TocLines()) {
        const QString decoded = book.DecodeBookLine(entry);
        const qsizetype bar = decoded.indexOf(u'|');
        rows << decoded.left(bar) + u'|'
                + book.ShownText(decoded.mid(bar + 1)).simplified().section(u' ', 0, 2);
    }
    return rows;
}

// An EPUB of one chapter in English with a German passage, a note
// reference and its note, written by the test.
QString WriteEpub(const QString &path)
{
    const QList<QPair<const char *, QByteArray>> files = {
        { "mimetype", "application/epub+zip" },
        { "META-INF/container.xml",
            "<?xml version=\"1.0\"?><container version=\"1.0\" "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>"
            "<rootfile full-path=\"book.opf\" media-type=\"application/oebps-package+xml\"/>"
            "</rootfiles></container>" },
        { "book.opf",
            "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
            "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Marks</dc:title>"
            "<dc:language>en-US</dc:language><dc:language>de</dc:language></metadata>"
            "<manifest><item id=\"c1\" href=\"c1.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>"
            "<spine><itemref idref=\"c1\"/></spine></package>" },
        { "c1.xhtml",
            "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\" "
            "xml:lang=\"en\"><body><p>Plain words <span xml:lang=\"de\">deutsche Worte</span> here"
            "<a epub:type=\"noteref\" href=\"#n1\">1</a>.</p>"
            "<aside epub:type=\"footnote\" id=\"n1\"><p>The note.</p></aside></body></html>" },
    };
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        qFatal("cannot write %s", qPrintable(path));
    for (const auto &[name, bytes] : files) {
        zip_source_t *source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_OVERWRITE);
        if (index < 0)
            qFatal("cannot add %s", name);
        zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// A block that is plainly no text.
QByteArray Binary()
{
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += char(i % 7 == 0 ? 0 : 'a' + i % 26);
    return bytes;
}

} // namespace

class TestBookSession : public QObject {
    Q_OBJECT

    QTemporaryDir Scratch;

    // The private folder with the working file's name in it; empty: none.
    struct Work {
        QTemporaryDir Dir;
        QString TempPath = Dir.filePath(QStringLiteral("tessavon-readerTemp.Tmp"));
    };

    // A bad file made as `how` says: "binary" (bytes that are no text under
    // `name`), "missing", "folder" (a directory of that name), else a
    // fixture of tests/data.
    QString BadFile(const QString &how, const QString &name)
    {
        const QString path = Scratch.filePath(QStringLiteral("bad-") + name);
        if (how == QLatin1String("binary"))
            return testfiles::WriteFixture(path, Binary());
        if (how == QLatin1String("missing"))
            return path;
        if (how == QLatin1String("folder")) {
            QDir().mkpath(path);
            return path;
        }
        return DataDir + u'/' + how;
    }

private slots:
    void initTestCase() { QVERIFY(Scratch.isValid()); }

    void openEveryType_data()
    {
        QTest::addColumn<QString>("file"); // under tests/data
        QTest::addColumn<bool>("lowMemory");
        QTest::addColumn<BookEncoding>("judged"); // found by the code page check from the font encoding
        QTest::addColumn<BookEncoding>("readWith"); // the reader's choice the line is read with
        QTest::addColumn<QString>("firstLine");
        QTest::addColumn<QStringList>("contents");
        QTest::addColumn<QString>("bad"); // see BadFile
        QTest::addColumn<bool>("withFolder"); // the bad file is opened with a private folder
        QTest::addColumn<QByteArrayList>("passwords"); // answers to the password questions, in turn
        QTest::addColumn<Outcome>("badOutcome");
        QTest::addColumn<QString>("badKey");

        const QString title = QStringLiteral("Осенний вечер у реки");
        const QStringList russian { QStringLiteral("8|Над рекой стоял"), QStringLiteral("20|Глава вторая"),
            QStringLiteral("25|Утром пошёл дождь.") };
        // KOI8-R has no letter yo: it reads as ye.
        const QStringList russianKoi { QStringLiteral("8|Над рекой стоял"), QStringLiteral("20|Глава вторая"),
            QStringLiteral("25|Утром пошел дождь.") };
        QTest::newRow("TXT, Windows-1251")
            << "books/russian-cp1251.txt" << false << BookEncoding::Font << BookEncoding::Font << title
            << russian << "binary" << true << QByteArrayList() << Outcome::NotText << "Msg_NotTextFile";
        QTest::newRow("TXT, CP866 read as OEM")
            << "books/russian-cp866.txt" << false << BookEncoding::Oem << BookEncoding::Oem << title
            << russian << "missing" << true << QByteArrayList() << Outcome::Locked << "Msg_FileLocked";
        QTest::newRow("TXT, KOI8-R") << "books/russian-koi8r.txt" << false << BookEncoding::Font
                                     << BookEncoding::Koi << title << russianKoi << "folder" << true
                                     << QByteArrayList() << Outcome::Locked << "Msg_FileLocked";
        QTest::newRow("TXT, UTF-8") << "books/russian-utf8.txt" << false << BookEncoding::Utf8
                                    << BookEncoding::Utf8 << title << russian << "binary" << true
                                    << QByteArrayList() << Outcome::NotText << "Msg_NotTextFile";
        QTest::newRow("TXT, UTF-8, low memory")
            << "books/russian-utf8.txt" << true << BookEncoding::Utf8 << BookEncoding::Utf8 << title
            << QStringList() << "binary" << true << QByteArrayList() << Outcome::NotText << "Msg_NotTextFile";
        QTest::newRow("HTML") << "books/sample.html" << false << BookEncoding::Font << BookEncoding::Font
                              << "The Lighthouse Keeper's Notes"
                              << QStringList { "3|The Lighthouse Keeper's", "7|The Lighthouse Keeper's",
                                     "10|Monday", "19|Tuesday" }
                              << "binary" << true << QByteArrayList() << Outcome::NotText
                              << "Msg_NotTextFile";
        QTest::newRow("FB2") << "books/sample.fb2" << false << BookEncoding::Font << BookEncoding::Font
                             << "prose"
                             << QStringList { "4|", "11|Letters from the", "13|Spring", "19|Summer" }
                             << "missing" << true << QByteArrayList() << Outcome::Locked << "Msg_FileLocked";
        QTest::newRow("EPUB") << "epub/book3.epub" << false << BookEncoding::Utf8 << BookEncoding::Utf8
                              << "The Lighthouse Keeper"
                              << QStringList { "4|The First Night", "11|The Storm", "15|Morning" }
                              << "epub/truncated.epub" << true << QByteArrayList() << Outcome::Refused
                              << "Msg_ArchiveDamaged";
        QTest::newRow("FB2 in a ZIP, Windows-1251")
            << "epub/fb2cp1251.fb2.zip" << false << BookEncoding::Font << BookEncoding::Font << "Глава первая"
            << QStringList { "4|Глава первая" } << "epub/nobook.zip" << true << QByteArrayList()
            << Outcome::Refused << "Msg_ArchiveNoBook";
        QTest::newRow("RTF") << "rtf/lighthouse-ru.rtf" << false << BookEncoding::Utf8 << BookEncoding::Utf8
                             << "Дневник смотрителя маяка" << QStringList() << "rtf/lighthouse-ru.rtf"
                             << false << QByteArrayList() << Outcome::Failed << "Msg_NoFolderToConvert";
        // A file named as a Word document that is none: no converter takes
        // it, and the book says so.
        QTest::newRow("Word") << "doc/lighthouse-en.doc" << false << BookEncoding::Font << BookEncoding::Font
                              << "The Lighthouse Keeper's Ledger" << QStringList() << "binary" << true
                              << QByteArrayList() << Outcome::Opened << "Msg_ConversionFailed";
        QTest::newRow("PDF") << "pdf/book.pdf" << false << BookEncoding::Utf8 << BookEncoding::Utf8
                             << "1. Chapter One"
                             << QStringList { "1|Chapter One", "87|Chapter Two", "170|Chapter Three" }
                             << "pdf/images.pdf" << true << QByteArrayList() << Outcome::Refused
                             << "Msg_PdfNoText";
        QTest::newRow("PDF with a password")
            << "pdf/encrypted.pdf" << false << BookEncoding::Utf8 << BookEncoding::Utf8 << "1. Chapter One"
            << QStringList { "1|Chapter One", "87|Chapter Two", "170|Chapter Three" } << "pdf/encrypted.pdf"
            << true << QByteArrayList { "secret", "guess" } << Outcome::Refused << "Msg_PdfWrongPassword";
        QTest::newRow("PDF, its password not given the second time")
            << "pdf/encrypted.pdf" << false << BookEncoding::Utf8 << BookEncoding::Utf8 << "1. Chapter One"
            << QStringList { "1|Chapter One", "87|Chapter Two", "170|Chapter Three" } << "pdf/encrypted.pdf"
            << true << QByteArrayList { "secret" } << Outcome::Stopped << "";
    }
    void openEveryType()
    {
        QFETCH(QString, file);
        QFETCH(bool, lowMemory);
        QFETCH(BookEncoding, judged);
        QFETCH(BookEncoding, readWith);
        QFETCH(QString, firstLine);
        QFETCH(QStringList, contents);
        QFETCH(QString, bad);
        QFETCH(bool, withFolder);
        QFETCH(QByteArrayList, passwords);
        QFETCH(Outcome, badOutcome);
        QFETCH(QString, badKey);
        if (file.startsWith(QLatin1String("doc/"))
            && QStandardPaths::findExecutable(QStringLiteral("abiword")).isEmpty())
            QFAIL("AbiWord (Debian package abiword) is needed to convert Word files");

        Work work;
        QVERIFY(work.Dir.isValid());
        session::BookOpenOptions options;
        options.LowMemory = lowMemory;
        options.TempPath = work.TempPath;
        options.Converter.FailureText = QStringLiteral("No converter took this document.");
        int asked = 0;
        int replaced = 0;
        session::BookOpenCallbacks callbacks;
        callbacks.AskPassword = [&](const core::Message &why) -> std::optional<QByteArray> {
            if (why.Key != QLatin1String("Msg_PdfNeedsPassword") || asked >= passwords.size())
                return std::nullopt;
            return passwords.at(asked++);
        };
        callbacks.Replacing = [&] { ++replaced; };

        BookSession book;
        book.SetFontCharset(204); // a Cyrillic font: the font encoding is Windows-1251
        book.SetEncoding(BookEncoding::Font);
        const QString path = DataDir + u'/' + file;
        const session::BookOpenResult opened = book.Open(path, options, callbacks);
        QVERIFY2(opened.IsOpened(), qPrintable(opened.Message.English()));
        QVERIFY(opened.Message.IsEmpty());
        QCOMPARE(replaced, 1);
        QCOMPARE(book.BookFile(), path);
        QVERIFY(book.LastLine() > 0);
        QCOMPARE(book.LowMemory(), lowMemory);
        QCOMPARE(book.BookLines().Count(), lowMemory ? 1 : book.LastLine() + 1);
        // In memory mode the working files are gone once the book is read.
        if (!lowMemory)
            QCOMPARE(QDir(work.Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList());

        book.CodePageCheck(1, qMin(book.LastLine(), 40));
        QCOMPARE(book.Encoding(), judged);
        book.SetEncoding(readWith);
        QCOMPARE(FirstShownLine(book), firstLine);
        QCOMPARE(Contents(book), contents);

        // A bad file of the type: the book that is open stays, unless the
        // open went through (a document no converter took).
        const int lastLine = book.LastLine();
        options.TempPath = withFolder ? work.TempPath : QString();
        const QString badPath = BadFile(bad, QFileInfo(file).fileName());
        const session::BookOpenResult refused = book.Open(badPath, options, callbacks);
        QCOMPARE(refused.What, badOutcome);
        QCOMPARE(refused.Message.Key, badKey);
        QCOMPARE(asked, passwords.size());
        if (badOutcome == Outcome::Opened) {
            QCOMPARE(replaced, 2);
            QCOMPARE(book.BookFile(), badPath);
            QCOMPARE(FirstShownLine(book), options.Converter.FailureText);
        } else {
            QCOMPARE(replaced, 1);
            QCOMPARE(book.BookFile(), path);
            QCOMPARE(book.LastLine(), lastLine);
            QCOMPARE(FirstShownLine(book), firstLine);
        }
    }

    // Each way a name is read, and a file that begins as a PDF does.
    void typeTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<BookType>("type");
        QTest::addColumn<bool>("markup");
        QTest::addColumn<bool>("converted");
        QTest::newRow("text") << "a.txt" << QByteArray("text") << BookType::Text << false << false;
        QTest::newRow("unknown name") << "notes" << QByteArray("text") << BookType::Text << false << false;
        QTest::newRow("hidden file") << ".doc" << QByteArray("text") << BookType::Text << false << false;
        QTest::newRow("HTML in capitals")
            << "A.HTML" << QByteArray("<p>") << BookType::Markup << true << false;
        QTest::newRow("XHTML") << "a.xhtml" << QByteArray("<p>") << BookType::Markup << true << false;
        QTest::newRow("Word template") << "a.dot" << QByteArray("x") << BookType::Word << false << true;
        QTest::newRow("Write") << "a.wri" << QByteArray("x") << BookType::RichText << false << true;
        QTest::newRow("EPUB") << "a.epub" << QByteArray("PK") << BookType::Epub << true << true;
        QTest::newRow("zipped FB2") << "a.fb2.zip" << QByteArray("PK") << BookType::Zip << false << true;
        QTest::newRow("PDF by its bytes")
            << "a.txt" << QByteArray("%PDF-1.4\n") << BookType::Pdf << false << true;
    }
    void typeTable()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(BookType, type);
        QFETCH(bool, markup);
        QFETCH(bool, converted);
        const QString path = testfiles::WriteFixture(Scratch.filePath(name), bytes);
        QCOMPARE(BookSession::TypeOf(path), type);
        QCOMPARE(BookSession::Info(type).Markup, markup);
        QCOMPARE(BookSession::Info(type).Converted, converted);
    }

    // The window lets events through while a book loads, and another open
    // may come then: it is refused as busy after the checks that need no
    // open to run, and the first book loads on.
    // The book's language and the marks of its lines, for a book in memory
    // and one read from disk (which knows only what a line declares itself).
    void languageAndMarks_data()
    {
        QTest::addColumn<bool>("epub");
        QTest::addColumn<bool>("lowMemory");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("lines"); // shown with marks, each one of the book's lines
        // In memory the loader cuts lines of more than 80 characters, the
        // marks not counted: this paragraph stays whole.
        QTest::newRow("EPUB") << true << false << "en-us"
                              << QStringList { "    Plain words [de|deutsche Worte] here{1}.", "    The note." };
        QTest::newRow("EPUB read from disk")
            << true << true << "en-us"
            << QStringList { "    Plain words [de|deutsche Worte] here{1}.", "    The note." };
        // The long paragraph is cut within a tag: its second piece starts
        // inside the emphasis's tag.
        QTest::newRow("FB2") << false << false << "en"
                             << QStringList { "\r\n    [de|Ein Absatz auf Deutsch.]",
                                    "\r\n    Back in English{[1]}, with ", "[fr|un mot]." };
        QTest::newRow("FB2 read from disk") << false << true << "en"
                                            << QStringList { "\r\n    Ein Absatz auf Deutsch.",
                                                   "\r\n    Back in English{[1]}, with [fr|un mot]." };
    }
    void languageAndMarks()
    {
        QFETCH(bool, epub);
        QFETCH(bool, lowMemory);
        QFETCH(QString, language);
        QFETCH(QStringList, lines);
        Work work;
        QVERIFY(work.Dir.isValid());
        session::BookOpenOptions options;
        options.LowMemory = lowMemory;
        options.TempPath = work.TempPath;
        BookSession book;
        const QString file = epub ? WriteEpub(Scratch.filePath(QStringLiteral("marks.epub")))
                                  : DataDir + QStringLiteral("/books/languages.fb2");
        QVERIFY(book.Open(file, options).IsOpened());
        QCOMPARE(book.BookLanguage(), language);
        QStringList shown;
        for (int n = 1; n <= book.LastLine(); ++n) {
            core::TextMarks marks;
            const QString text = book.ShownBookLine(n, &marks);
            QCOMPARE(text, book.ShownBookLine(n));
            shown << testmarks::Render(text, marks);
        }
        for (const QString &line : std::as_const(lines))
            QVERIFY2(shown.contains(line),
                qPrintable(shown.join(u'|').replace(QStringLiteral("\r\n"), QStringLiteral("~"))));
        book.Close();
        QCOMPARE(book.BookLanguage(), QString());
    }

    void secondOpenWhileOneRuns()
    {
        Work work;
        QByteArray text;
        for (int i = 1; i <= 20000; ++i)
            text += "Line " + QByteArray::number(i) + " of the first book.\r\n";
        const QString first = testfiles::WriteFixture(Scratch.filePath(QStringLiteral("first.txt")), text);
        const QString second
            = testfiles::WriteFixture(Scratch.filePath(QStringLiteral("second.txt")), "Other.\r\n");
        session::BookOpenOptions options;
        options.TempPath = work.TempPath;
        BookSession book;
        QList<Outcome> inner;
        bool openingThen = false;
        session::BookOpenCallbacks callbacks;
        callbacks.Progress = [&](const session::BookProgress &) {
            if (inner.isEmpty()) {
                openingThen = book.IsOpening();
                inner << book.Open(second, options).What;
                inner << book.Open(Scratch.filePath(QStringLiteral("missing.txt")), options).What;
            }
            return true;
        };
        const session::BookOpenResult r = book.Open(first, options, callbacks);
        QVERIFY(r.IsOpened());
        QVERIFY(openingThen);
        QCOMPARE(inner, (QList<Outcome> { Outcome::Busy, Outcome::Locked }));
        QVERIFY(!book.IsOpening());
        QCOMPARE(book.BookFile(), first);
        QCOMPARE(book.LastLine(), 20000);
        QCOMPARE(book.ShownBookLine(20000), QStringLiteral("Line 20000 of the first book."));
    }
};

QTEST_GUILESS_MAIN(TestBookSession)
#include "tst_booksession.moc"

/*
 * Tests the path from a Word, RTF or plain text file to the reader's text book, in which each line
 * starts with four blanks and ends in CR LF. The smaller steps are run alone first: telling the
 * format by its bytes, turning RTF or plain text into the book, and running the converter program.
 * Then the whole conversions are compared with stored texts. Fake converters are shell scripts
 * named abiword in folders of their own, passed in as the search folders, so a test decides what
 * the program does. Many tests also check what is left on disk, since the second working file must
 * be gone after a conversion.
 */
#include "../TestFiles.h"
#include "book/BookError.h"
#include "book/WordConverter.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using book::WordConverter;

namespace {

const QString DataDir = QStringLiteral(TEST_DATA_DIR);

// Uses lstat, which looks at the link itself; a plain stat would follow it and report the target.
bool IsLink(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Unlike QFile::exists, this is also true for a link whose target is missing, so a leftover
// dangling link counts as an entry.
bool EntryExists(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

// Builds the expected book from bare lines. An empty line still gets its four blanks, so { "a", ""
// } becomes "    a\r\n    \r\n", and the number of line feeds equals the number of lines. An empty
// list gives an empty book.
QByteArray Indented(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &line : lines)
        out += "    " + line + "\r\n";
    return out;
}

// The book written when a Word file cannot be converted: two empty lines, the message, one empty
// line. The message has two blanks of its own, so it stands after six in the book.
QByteArray FailureBook()
{
    return Indented({ "", "", "  " + QByteArray(WordConverter::ConversionFailedText), "" });
}

// The private working folder with the loader's two working files.
struct WorkFolder {
    // Dir has to stay the first member: members are initialised in order of declaration, and both
    // paths are built from it. The folder and its content are removed when the struct goes out of
    // scope.
    QTemporaryDir Dir;
    QString TempPath = Dir.filePath(QStringLiteral("tessavon-readerTemp.Tmp"));
    QString TempPath2 = TempPath + QLatin1Char('2');
};

} // namespace

// Scratch lives for the whole run and is shared by all tests and data rows, so files that must not
// meet need different names in it. A WorkFolder, in contrast, is made anew in each test or row
// that needs one.
class TestWordConverter : public QObject {
    Q_OBJECT

    QTemporaryDir Scratch;

    // A stand-in for the converter program that behaves in a fixed way:
    // `body` is a shell script that sees abiword's arguments.
    QStringList FakeConverter(const QString &name, const QByteArray &body)
    {
        // One folder for each name keeps the scripts apart. The returned list holds only this
        // folder, so the fake is found even though a real AbiWord is installed. In the script "$4"
        // is the output path and "$5" the document, as awkwardNamesAsPlainArguments checks.
        const QString dir = Scratch.filePath(name);
        QDir().mkpath(dir);
        const QString script = dir + QStringLiteral("/abiword");
        testfiles::WriteFixture(script, "#!/bin/sh\n" + body);
        QFile::setPermissions(
            script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return { dir };
    }

    // A folder that exists but holds no program, so the search finds no converter on a machine
    // that has one.
    QStringList NoConverter()
    {
        const QString dir = Scratch.filePath(QStringLiteral("empty-bin"));
        QDir().mkpath(dir);
        return { dir };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(Scratch.isValid());
        // A failure in initTestCase makes Qt Test skip every test function, so without AbiWord
        // even the tests that use only fakes do not run.
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("abiword")).isEmpty(),
            "AbiWord (Debian package abiword) is needed to convert Word files");
    }

    void detectFormat_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // The enum travels as an int, so the column needs no metatype of its own.
        QTest::addColumn<int>("format");
        // The eight signature bytes and the nine characters of " and more" make the 17.
        QTest::newRow("word") << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 and more", 17)
                              << int(WordConverter::Format::Word);
        QTest::newRow("rtf") << QByteArray("{\\rtf1\\ansi text}") << int(WordConverter::Format::Rtf);
        QTest::newRow("zip") << QByteArray("PK\x03\x04 docx") << int(WordConverter::Format::Other);
        QTest::newRow("plain") << QByteArray("Just some text") << int(WordConverter::Format::Other);
        // Only the first half of the signature: a file too short to hold all eight bytes must not
        // pass for Word.
        QTest::newRow("short magic") << QByteArray("\xD0\xCF\x11\xE0", 4)
                                     << int(WordConverter::Format::Other);
        QTest::newRow("empty") << QByteArray() << int(WordConverter::Format::Other);
    }
    void detectFormat()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, format);
        const QString path = Scratch.filePath(QStringLiteral("detect.bin"));
        testfiles::WriteFixture(path, bytes);
        QCOMPARE(int(WordConverter::DetectFormat(path)), format);
        // A file that cannot be found is Other and not an exception.
        QCOMPARE(int(WordConverter::DetectFormat(Scratch.filePath(QStringLiteral("missing")))),
            int(WordConverter::Format::Other));
    }

    void richTextStep_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QByteArray>("book");
        // The font decides how a byte is read. Under \f0 with charset 204, \'cf is the Cyrillic
        // "П"; under \f1 with charset 0, \'e9 is "é", though the document's code page 1251 would
        // make it "й". The second \par in a row gives the empty line.
        QTest::newRow("rtf Cyrillic and Western as UTF-8")
            << QByteArray("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 A;}{\\f1\\fcharset0 B;}}"
                          "\\f0\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par\\par\\f1 caf\\'e9\\par}")
            << Indented({ QByteArray("Привет"), "", QByteArray("café") });
        // Text after the last \par still makes a line.
        QTest::newRow("rtf last line without par")
            << QByteArray("{\\rtf1 one\\par two}") << Indented({ "one", "two" });
        QTest::newRow("plain CR LF") << QByteArray("one\r\ntwo\r\n") << Indented({ "one", "two" });
        QTest::newRow("plain LF and lone CR") << QByteArray("a\nb\rc") << Indented({ "a", "b", "c" });
        // Plain text is not recoded: the bytes arrive in the book as they were, while RTF comes
        // out as UTF-8.
        QTest::newRow("plain bytes kept")
            << QByteArray("\xCF\xF0\xE8\r\n\xE9t\xE9") << Indented({ "\xCF\xF0\xE8", "\xE9t\xE9" });
        QTest::newRow("plain empty lines") << QByteArray("a\r\n\r\n\r\nb") << Indented({ "a", "", "", "b" });
        // The text ends at the 0x1A byte, and the nothing before it on that line adds no empty
        // line. The literal is split because the "a" of "after" is a hex digit and would be taken
        // into the \x1A escape.
        QTest::newRow("plain end of text mark") << QByteArray("a\r\n\x1A"
                                                              "after\r\nmore\r\n")
                                                << Indented({ "a" });
        QTest::newRow("empty file") << QByteArray() << QByteArray();
        // Lone CRs end lines: the first two give two empty lines, the third ends the message, the
        // fourth ends one more empty line. That makes the four lines of FailureBook.
        QTest::newRow("failure text")
            << QByteArray("\r\r  " + QByteArray(WordConverter::ConversionFailedText) + "\r\r")
            << FailureBook();
    }
    void richTextStep()
    {
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, book);
        WorkFolder work;
        const QString sourcePath = work.Dir.filePath(QStringLiteral("source.rtf"));
        testfiles::WriteFixture(sourcePath, source);
        const qint64 lineFeeds = WordConverter::RichTextStep(sourcePath, work.TempPath, work.TempPath2);
        QCOMPARE(testfiles::ReadAll(work.TempPath), book);
        // The step returns the number of line feeds it wrote, which is the book's line count, as
        // each line ends in one CR LF.
        QCOMPARE(lineFeeds, qint64(book.count('\n')));
        QVERIFY(!EntryExists(work.TempPath2));
    }

    // The Word branch reads its own working file back.
    void richTextStepInPlace()
    {
        WorkFolder work;
        testfiles::WriteFixture(work.TempPath, "{\\rtf1 in place\\par}");
        // Source and target are the same path, so the source must have been read before its place
        // is taken by the book.
        QCOMPARE(WordConverter::RichTextStep(work.TempPath, work.TempPath, work.TempPath2), qint64(1));
        QCOMPARE(testfiles::ReadAll(work.TempPath), Indented({ "in place" }));
    }

    // A missing source throws, while an empty one gives an empty book with a count of 0.
    void missingSourceThrows()
    {
        WorkFolder work;
        QVERIFY_THROWS_EXCEPTION(book::BookError,
            WordConverter::RichTextStep(
                work.Dir.filePath(QStringLiteral("none.rtf")), work.TempPath, work.TempPath2));
    }

    // Links planted at the working files are replaced, not written through.
    void plantedLinksNotFollowed()
    {
        WorkFolder work;
        const QString victim = Scratch.filePath(QStringLiteral("victim.txt"));
        testfiles::WriteFixture(victim, "precious");
        QVERIFY(QFile::link(victim, work.TempPath));
        QVERIFY(QFile::link(victim, work.TempPath2));
        const QString source = work.Dir.filePath(QStringLiteral("book.rtf"));
        testfiles::WriteFixture(source, "{\\rtf1 text\\par}");
        WordConverter::RichTextStep(source, work.TempPath, work.TempPath2);
        QCOMPARE(testfiles::ReadAll(victim), QByteArray("precious"));
        // Reading the path would show the right text through a link too, so the entry itself is
        // checked.
        QVERIFY(!IsLink(work.TempPath));
        QCOMPARE(testfiles::ReadAll(work.TempPath), Indented({ "text" }));

        // The step above left a plain file here, and QFile::link does not replace an existing
        // entry. TempPath2 needs no removal: its link below can be made only if the step cleaned
        // it up.
        QVERIFY(QFile::remove(work.TempPath));
        QVERIFY(QFile::link(victim, work.TempPath));
        QVERIFY(QFile::link(victim, work.TempPath2));
        const QString doc = work.Dir.filePath(QStringLiteral("book.doc"));
        testfiles::WriteFixture(doc, "not a Word file");
        // The same check for the branch that writes the failure text. The braces hold the search
        // folders, the time limit and a third option left empty.
        WordConverter::ConvertWord(doc, work.TempPath, work.TempPath2, {}, { NoConverter(), 60000, {} });
        QCOMPARE(testfiles::ReadAll(victim), QByteArray("precious"));
        QCOMPARE(testfiles::ReadAll(work.TempPath), FailureBook());
    }

    // An RTF beyond the old 512 KiB stream size is read whole, whether it
    // comes as an RTF file or under a Word name.
    void largeRtf()
    {
        WorkFolder work;
        QByteArray rtf("{\\rtf1\\ansi\\ansicpg1251 ");
        int paragraphs = 0;
        // Grows past 614400 bytes, well over the 524288 of 512 KiB. Each round adds one paragraph,
        // so the counter is also the expected line count.
        while (rtf.size() <= 600 * 1024)
            rtf += "Paragraph " + QByteArray::number(++paragraphs)
                + " \\'e0\\'e1\\'e2 of a long document.\\par\n";
        rtf += "}";
        const QString rtfFile = work.Dir.filePath(QStringLiteral("long.rtf"));
        testfiles::WriteFixture(rtfFile, rtf);
        // The escapes \'e0\'e1\'e2 are "абв" in code page 1251. Looking for the last paragraph at
        // the very end shows that nothing was cut off.
        const QByteArray last
            = "    Paragraph " + QByteArray::number(paragraphs) + " абв of a long document.\r\n";

        QCOMPARE(
            WordConverter::ConvertRichText(rtfFile, work.TempPath, work.TempPath2, {}), qint64(paragraphs));
        QVERIFY(testfiles::ReadAll(work.TempPath).endsWith(last));

        const QString docFile = work.Dir.filePath(QStringLiteral("long.doc"));
        testfiles::WriteFixture(docFile, rtf);
        // With no converter to be found, this succeeds only if the file is known as RTF by its
        // content and not by its .doc name.
        QCOMPARE(
            WordConverter::ConvertWord(docFile, work.TempPath, work.TempPath2, {}, { NoConverter(), 60000, {} }),
            qint64(paragraphs));
        QVERIFY(testfiles::ReadAll(work.TempPath).endsWith(last));
    }

    // A Write file is plain text to us: its lines as they are, no converter.
    void writeFileGoesStraightToText()
    {
        WorkFolder work;
        const QString wri = work.Dir.filePath(QStringLiteral("Letter.WRI"));
        testfiles::WriteFixture(wri, "Dear friend,\r\n\r\nthe boat comes on Friday.\r\n");
        QStringList titles;
        const qint64 q = WordConverter::ConvertRichText(
            wri, work.TempPath, work.TempPath2, [&titles](const QString &t) { titles << t; });
        // Three lines: the final CR LF ends the third and does not open a fourth.
        QCOMPARE(q, qint64(3));
        QCOMPARE(testfiles::ReadAll(work.TempPath), Indented({ "Dear friend,", "", "the boat comes on Friday." }));
        // A single title, as there is no DOC->RTF step. It names the file without its folder.
        QCOMPARE(titles, QStringList { "Converting file Letter.WRI [RTF->TXT] - Tessavon Reader" });
        QVERIFY(!EntryExists(work.TempPath2));
    }

    void noConverterGivesFailureText()
    {
        WorkFolder work;
        QStringList titles;
        const QString doc = DataDir + QStringLiteral("/doc/lighthouse-en.doc");
        // Starts with the opposite of the expected value, so a call that leaves the flag alone
        // fails the test.
        bool converted = true;
        const qint64 q = WordConverter::ConvertWord(
            doc, work.TempPath, work.TempPath2, [&titles](const QString &t) { titles << t; },
            { NoConverter(), 60000, {} }, &converted);
        QVERIFY(!converted);
        QCOMPARE(testfiles::ReadAll(work.TempPath), FailureBook());
        QCOMPARE(q, qint64(4));
        // Both steps are announced even though the first one fails. The outer parentheses keep the
        // macro from splitting the list at its comma.
        QCOMPARE(titles,
            (QStringList { "Converting file lighthouse-en.doc [DOC->RTF] - Tessavon Reader",
                "Converting file lighthouse-en.doc [RTF->TXT] - Tessavon Reader" }));
        QVERIFY(!EntryExists(work.TempPath2));
        // The document lies in the data folder, so the book must be the only entry here; hidden
        // files are listed too.
        QCOMPARE(QDir(work.Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "tessavon-readerTemp.Tmp" });
    }

    // A file that is neither a Word file nor RTF never reaches the converter.
    void otherFormatRefused()
    {
        WorkFolder work;
        const QString marker = Scratch.filePath(QStringLiteral("refused-ran"));
        // The fake's only act is to create the marker, so a missing marker proves that it was not
        // started.
        const QStringList fake
            = FakeConverter(QStringLiteral("refused"), "touch '" + QFile::encodeName(marker) + "'\n");
        const QString doc = work.Dir.filePath(QStringLiteral("renamed.doc"));
        testfiles::WriteFixture(doc, "A text file that somebody renamed.\r\n");
        WordConverter::ConvertWord(doc, work.TempPath, work.TempPath2, {}, { fake, 60000, {} });
        QCOMPARE(testfiles::ReadAll(work.TempPath), FailureBook());
        QVERIFY(!QFile::exists(marker));
    }

    // Whatever the converter does wrong ends in failure and no output file.
    void converterFailures_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("ok");
        // The backslashes are halved twice, by C++ and by the shell's printf, which leaves {\rtf1
        // fake\par}. With one pair less, printf would read \r as a carriage return.
        QTest::newRow("writes RTF") << QByteArray("printf '{\\\\rtf1 fake\\\\par}' > \"$4\"\n") << true;
        // These rows separate the signs of failure: a bad exit code despite output, a good one
        // without output or with an empty file, and death by a signal after writing. None of them
        // alone may pass as success.
        QTest::newRow("exit 1 with output")
            << QByteArray("printf '{\\\\rtf1 x}' > \"$4\"\nexit 1\n") << false;
        QTest::newRow("exit 0 without output") << QByteArray("exit 0\n") << false;
        QTest::newRow("empty output") << QByteArray(": > \"$4\"\n") << false;
        QTest::newRow("crash") << QByteArray("printf '{\\\\rtf1 x}' > \"$4\"\nkill -SEGV $$\n") << false;
    }
    void converterFailures()
    {
        QFETCH(QByteArray, script);
        QFETCH(bool, ok);
        WorkFolder work;
        // The row's name with hyphens for blanks becomes the folder, so each row has its own
        // script.
        const QStringList fake
            = FakeConverter(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'), script);
        const QString doc = work.Dir.filePath(QStringLiteral("in.doc"));
        QVERIFY(QFile::copy(DataDir + QStringLiteral("/doc/lighthouse-en.doc"), doc));
        const QString rtf = work.Dir.filePath(QStringLiteral("out.rtf"));
        QCOMPARE(WordConverter::ConvertToRtf(doc, rtf, { fake, 20000, {} }), ok);
        // In the failing rows the partial output must be gone; RTF left by the script would be
        // read here and fail the comparison.
        QCOMPARE(testfiles::ReadAll(rtf), ok ? QByteArray("{\\rtf1 fake\\par}") : QByteArray("<unreadable>"));
    }

    // A converter that never ends is killed at the time limit, together
    // with what it started.
    void hangingConverterKilled()
    {
        WorkFolder work;
        const QString pidFile = Scratch.filePath(QStringLiteral("sleeper.pid"));
        // The shell starts a background child, notes its process id and waits. Killing only the
        // shell would leave the sleep running, which is what the check at the end looks for.
        const QStringList fake = FakeConverter(
            QStringLiteral("hangs"), "sleep 600 &\necho $! > '" + QFile::encodeName(pidFile) + "'\nwait\n");
        const QString doc = work.Dir.filePath(QStringLiteral("in.doc"));
        QVERIFY(QFile::copy(DataDir + QStringLiteral("/doc/lighthouse-en.doc"), doc));
        const QString rtf = work.Dir.filePath(QStringLiteral("out.rtf"));
        QVERIFY(!WordConverter::ConvertToRtf(doc, rtf, { fake, 1500, {} }));
        QVERIFY(!QFile::exists(rtf));
        const QByteArray pid = testfiles::ReadAll(pidFile).trimmed();
        // Guards the check below: a script killed before it wrote the id gives text that converts
        // to 0, and the test would then watch the wrong path under /proc.
        QVERIFY(pid.toLongLong() > 0);
        // The sleeper is gone (or a zombie waiting for its new parent).
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists("/proc/" + pid) || testfiles::ReadAll("/proc/" + pid + "/stat").contains(") Z "), 5000);
    }

    // Names that a shell or the converter's option parser would misread
    // reach it as one absolute argument each.
    void awkwardNamesAsPlainArguments()
    {
        WorkFolder work;
        const QString log = Scratch.filePath(QStringLiteral("args.log"));
        // Writes each argument on a line of its own, then a valid RTF so that the call succeeds.
        // The log is overwritten at each run, so it holds the arguments of the latest one.
        const QStringList fake = FakeConverter(QStringLiteral("logger"),
            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + QFile::encodeName(log)
                + "'\n"
                  "printf '{\\\\rtf1 ok\\\\par}' > \"$4\"\n");
        // The leading hyphen looks like an option, and the rest would create INJECTED, X2 or X3 if
        // a shell ever read the name.
        const QString name = QStringLiteral("-x; touch INJECTED \"q\" 'a' $(touch X2) `touch X3`.doc");
        const QString doc = work.Dir.filePath(name);
        QVERIFY(QFile::copy(DataDir + QStringLiteral("/doc/lighthouse-en.doc"), doc));
        const QString rtf = work.Dir.filePath(QStringLiteral("out.rtf"));
        QVERIFY(WordConverter::ConvertToRtf(doc, rtf, { fake, 20000, {} }));
        const QList<QByteArray> args = testfiles::ReadAll(log).split('\n');
        QCOMPARE(args.size(), 6); // five arguments and the final line end
        QCOMPARE(args[0], QByteArray("--import-extension=doc"));
        QCOMPARE(args[1], QByteArray("--to=rtf"));
        QCOMPARE(args[2], QByteArray("-o"));
        QVERIFY(args[3].startsWith('/'));
        QCOMPARE(QString::fromUtf8(args[4]), QFileInfo(doc).absoluteFilePath());
        // A relative name is made absolute before it goes out.
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.Dir.path()));
        // The result is kept and checked only after the old folder is restored. A failing QVERIFY
        // returns at once and would leave later tests in a folder that is about to be deleted.
        const bool relativeOk = WordConverter::ConvertToRtf(name, rtf, { fake, 20000, {} });
        QVERIFY(QDir::setCurrent(previous));
        QVERIFY(relativeOk);
        // value(4) gives an empty array when the log is too short, where an index would go out of
        // range.
        QCOMPARE(QString::fromUtf8(testfiles::ReadAll(log).split('\n').value(4)), QFileInfo(doc).absoluteFilePath());

        // Both folders are searched because a command would create its file in the current folder,
        // and the two runs had different ones.
        for (const char *injected : { "INJECTED", "X2", "X3" }) {
            QVERIFY(!QFile::exists(work.Dir.filePath(QLatin1String(injected))));
            QVERIFY(!QFile::exists(QDir::current().filePath(QLatin1String(injected))));
        }

        // And the real converter reads such a file fine.
        const qint64 q = WordConverter::ConvertWord(doc, work.TempPath, work.TempPath2, {});
        QCOMPARE(testfiles::ReadAll(work.TempPath), testfiles::ReadAll(DataDir + QStringLiteral("/doc/lighthouse-en.txt")));
        // Rules out that the comparison above held only because both sides were empty or short.
        QVERIFY(q > 20);
    }

    // Real documents through the real AbiWord: every paragraph on its own
    // line after four blanks, empty paragraphs and table rows included;
    // the hand-written RTF they were made from reads the same.
    void realDocuments_data()
    {
        QTest::addColumn<QString>("stem");
        QTest::newRow("English") << QStringLiteral("lighthouse-en");
        QTest::newRow("Russian") << QStringLiteral("lighthouse-ru");
        QTest::newRow("tables and a last empty paragraph") << QStringLiteral("tables");
    }
    void realDocuments()
    {
        QFETCH(QString, stem);
        WorkFolder work;
        const QByteArray expected
            = testfiles::ReadAll(DataDir + QStringLiteral("/doc/") + stem + QStringLiteral(".txt"));

        QStringList titles;
        const QString doc = DataDir + QStringLiteral("/doc/") + stem + QStringLiteral(".doc");
        bool converted = false;
        // Empty options mean the default search, which finds the installed AbiWord.
        const qint64 q = WordConverter::ConvertWord(
            doc, work.TempPath, work.TempPath2, [&titles](const QString &t) { titles << t; }, {}, &converted);
        QVERIFY(converted);
        QCOMPARE(testfiles::ReadAll(work.TempPath), expected);
        QCOMPARE(q, qint64(expected.count('\n')));
        QCOMPARE(titles,
            (QStringList { "Converting file " + stem + ".doc [DOC->RTF] - Tessavon Reader",
                "Converting file " + stem + ".doc [RTF->TXT] - Tessavon Reader" }));
        QVERIFY(!EntryExists(work.TempPath2));
        QCOMPARE(QDir(work.Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "tessavon-readerTemp.Tmp" });

        const QString rtf = DataDir + QStringLiteral("/rtf/") + stem + QStringLiteral(".rtf");
        // Writes over the book of the Word run, so the comparison below is with fresh content.
        WordConverter::ConvertRichText(rtf, work.TempPath, work.TempPath2, {});
        QCOMPARE(testfiles::ReadAll(work.TempPath), expected);
    }

    // LibreOffice stands in when AbiWord is not there (optional).
    void libreOfficeConverter_data() { realDocuments_data(); }
    void libreOfficeConverter()
    {
        QFETCH(QString, stem);
        const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        if (office.isEmpty())
            QSKIP("LibreOffice is not installed");
        const QString bin = Scratch.filePath(QStringLiteral("office-bin"));
        QDir().mkpath(bin);
        // The folder offers only soffice, so AbiWord is not found in it. From the second row on
        // the link already exists and this call fails, which does no harm: the first link is still
        // there.
        QFile::link(office, bin + QStringLiteral("/soffice"));
        WorkFolder work;
        WordConverter::ConvertWord(DataDir + QStringLiteral("/doc/") + stem + QStringLiteral(".doc"),
            work.TempPath, work.TempPath2, {}, { { bin }, 120000, {} });
        // A failed conversion would leave the failure text in the book, so this comparison covers
        // success as well.
        QCOMPARE(testfiles::ReadAll(work.TempPath),
            testfiles::ReadAll(DataDir + QStringLiteral("/doc/") + stem + QStringLiteral(".txt")));
        QCOMPARE(QDir(work.Dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList { "tessavon-readerTemp.Tmp" });
    }
};

// Makes a QCoreApplication without a display connection, which is enough as no test here shows a
// window.
QTEST_GUILESS_MAIN(TestWordConverter)
#include "tst_wordconverter.moc"

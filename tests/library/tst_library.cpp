/*
 * Pins down how book entries are built from paths, kept in a list, and read from and written to a
 * text file: a count line, then five lines per book. Changes to the list mark it dirty, and a load
 * that fails is remembered; together these decide whether a later save may replace the file.
 * Saving works only on a file that already exists, so the tests that expect a save to succeed
 * create one first. The last slot covers the separate list of reading places, which is bounded and
 * keeps the newest book in front.
 */
#include "library/BookPlaces.h"
#include "library/Library.h"

#include <QFile>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "../TestFiles.h"

#include <unistd.h>

using namespace library;

namespace {

using testfiles::ReadAll;
using testfiles::WriteBytes;

} // namespace

// Qt Test finds the private slots through the meta-object, hence Q_OBJECT and the moc file
// included at the end. Slots that need a library or a folder make their own, so their order does
// not matter.
class TestLibrary : public QObject {
    Q_OBJECT
private slots:
    // A caption is the name of the innermost folder, a blank, and the file name in quotes without
    // its extension. These paths are only strings; no such files are made.
    void caption_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("caption");
        QTest::newRow("folder and name") << "/Books/Novels/Long Voyage.txt"
                                         << "Novels \"Long Voyage\"";
        // The root has no name of its own, so the slash itself stands for the folder.
        QTest::newRow("root folder") << "/book.txt"
                                     << "/ \"book\"";
        QTest::newRow("first extension removed") << "/x/a.txt.txt"
                                                 << "x \"a.txt\"";
        // Cutting the first ".txt" without regard to case would take ".TXT" and leave Name.txt;
        // the expected Name.TXT rules that out.
        QTest::newRow("extension removal minds case") << "/x/Name.TXT.txt"
                                                      << "x \"Name.TXT\"";
        QTest::newRow("one folder deep") << "/Books/x.rtf"
                                         << "Books \"x\"";
        QTest::newRow("no extension") << "/dir.d/README"
                                      << "dir.d \"README\"";
        // The extension is sought only behind the last slash; otherwise the dot of "b.c" would cut
        // away the file name.
        QTest::newRow("dot only in folder") << "/a/b.c/file"
                                            << "b.c \"file\"";
        // The folder part is empty but the blank after it stays, so the caption starts with a
        // blank.
        QTest::newRow("no folder") << "book.txt"
                                   << " \"book\"";
        QTest::newRow("cyrillic") << QString::fromUtf8("/книги/Война и мир.fb2")
                                  << QString::fromUtf8("книги \"Война и мир\"");
    }
    void caption()
    {
        QFETCH(QString, path);
        QFETCH(QString, caption);
        QCOMPARE(LibraryCaption(path), caption);
    }

    // The type follows from the last extension alone, in whatever case it is written. The files do
    // not exist, so their content cannot play a part.
    void typeName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("type");
        QTest::newRow(".Txt") << "/b/x.Txt"
                              << "Plain";
        QTest::newRow(".text") << "/b/x.text"
                               << "Plain";
        QTest::newRow(".asc") << "/b/x.asc"
                              << "Plain";
        QTest::newRow(".ANS") << "/b/x.ANS"
                              << "Plain";
        QTest::newRow(".htm") << "/b/x.htm"
                              << "XML/HTML";
        QTest::newRow(".HTML") << "/b/x.HTML"
                               << "XML/HTML";
        QTest::newRow(".fb2") << "/b/x.fb2"
                              << "XML/HTML";
        QTest::newRow(".xml") << "/b/x.xml"
                              << "XML/HTML";
        QTest::newRow(".doc") << "/b/x.doc"
                              << "Word";
        QTest::newRow(".Dot") << "/b/x.Dot"
                              << "Word";
        QTest::newRow(".rtf") << "/b/x.rtf"
                              << "Rich Text";
        QTest::newRow(".wri") << "/b/x.wri"
                              << "Rich Text";
        QTest::newRow(".pdf") << "/b/x.pdf"
                              << "PDF";
        // An extension outside the known groups gives the same three question marks as a path
        // without one.
        QTest::newRow("unknown extension") << "/b/x.mobi"
                                           << "???";
        QTest::newRow("no extension") << "/b/README"
                                      << "???";
        QTest::newRow("dot in folder only") << "/b.txt/README"
                                            << "???";
        QTest::newRow("last dot counts") << "/b/x.txt.pdf"
                                         << "PDF";
    }
    void typeName()
    {
        QFETCH(QString, path);
        QFETCH(QString, type);
        QCOMPARE(LibraryTypeName(path), type);
    }

    // The size is an int with -1 for a file too large for it, and the text shows whole units of
    // 1024 bytes, rounded down. So 1023 bytes still read as 0 Kb.
    void sizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("expectedSize");
        QTest::addColumn<QString>("sizeText");
        QTest::newRow("empty") << qint64(0) << 0 << "0 Kb";
        QTest::newRow("1023") << qint64(1023) << 1023 << "0 Kb";
        QTest::newRow("1024") << qint64(1024) << 1024 << "1 Kb";
        // That is 1571816 bytes, or about 1534.98 units: rounding to the nearest would give 1535,
        // cutting gives 1534.
        QTest::newRow("1534 KiB and a bit") << qint64(1534 * 1024 + 1000) << 1534 * 1024 + 1000 << "1534 Kb";
        // Sparse files: no disk space is used.
        QTest::newRow("2 GiB - 1") << (qint64(1) << 31) - 1 << 2147483647 << "2097151 Kb";
        // One byte more than an int can hold: the size turns to -1 and the text to 0 Kb rather
        // than a negative number. The shift is done in qint64 because 1 << 31 does not fit an int.
        QTest::newRow("2 GiB") << (qint64(1) << 31) << -1 << "0 Kb";
        QTest::newRow("5 GiB") << (qint64(5) << 30) << -1 << "0 Kb";
    }
    void sizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, expectedSize);
        QFETCH(QString, sizeText);
        QTemporaryDir dir;
        const QString path = dir.filePath("book.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Growing the file by resize writes no data, which keeps the 5 GiB row quick. A file
        // system that cannot do it skips the row instead of failing it.
        if (!f.resize(bytes))
            QSKIP("this file system cannot hold the sparse file");
        f.close();
        QCOMPARE(FileSizeBytes(path), expectedSize);
        QCOMPARE(LibrarySizeText(path), sizeText);
    }

    // A missing file, a folder and an empty path count as 0 bytes, so -1 remains the mark of a
    // file that is too large.
    void sizeOfMissingOrFolder()
    {
        QTemporaryDir dir;
        QCOMPARE(FileSizeBytes(dir.filePath("gone.txt")), 0);
        QCOMPARE(LibrarySizeText(dir.filePath("gone.txt")), QString("0 Kb"));
        QCOMPARE(FileSizeBytes(dir.path()), 0);
        QCOMPARE(FileSizeBytes(QString()), 0);
    }

    void addFile()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("Novels"));
        const QString path = dir.filePath("Novels/Long Voyage.Txt");
        // 2050 bytes are two full units of 1024 and 2 bytes over, hence the "2 Kb" expected below.
        QVERIFY(WriteBytes(path, QByteArray(2050, 'x')));
        Library lib;
        QVERIFY(!lib.Dirty());
        // The return value is the index of the new entry at the end of the list, so adding the
        // same path again gives 1.
        QCOMPARE(lib.LibraryAddFile(path), 0);
        QCOMPARE(lib.LibraryAddFile(path), 1);
        QCOMPARE(lib.Count(), 2);
        const LibraryEntry expected { "Novels \"Long Voyage\"", "Plain", "2 Kb", path, "0" };
        QCOMPARE(lib.At(0), expected);
        QCOMPARE(lib.At(1), expected); // no test for duplicates
        QVERIFY(lib.Dirty());
    }

    void addFileRefusesLineBreaks()
    {
        // Such a path would split into two lines of the library file and
        // shift every book after it.
        Library lib;
        // Refusal is reported as -1, which cannot be mistaken for an index, and leaves both the
        // list and its dirty mark untouched.
        QCOMPARE(lib.LibraryAddFile("/tmp/a\nb.txt"), -1);
        QCOMPARE(lib.LibraryAddFile("/tmp/a\rb.txt"), -1);
        QCOMPARE(lib.Count(), 0);
        QVERIFY(!lib.Dirty());
    }

    // Remove returns the index to select afterwards: the same one, now held by the next entry, or
    // the new last one if the end was removed. Taking index 2 out of three gives 1. It returns -1
    // when the list becomes empty or the index is out of range, and in the latter case nothing is
    // removed.
    void remove_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("select");
        QTest::addColumn<int>("countAfter");
        QTest::newRow("first of three") << 3 << 0 << 0 << 2;
        QTest::newRow("middle of three") << 3 << 1 << 1 << 2;
        QTest::newRow("last selects new last") << 3 << 2 << 1 << 2;
        QTest::newRow("only entry") << 1 << 0 << -1 << 0;
        QTest::newRow("no selection") << 2 << -1 << -1 << 2;
        QTest::newRow("past the end") << 2 << 2 << -1 << 2;
    }
    void remove()
    {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(int, select);
        QFETCH(int, countAfter);
        Library lib;
        // Captions carry the original index, so the loop at the end can tell which entry went and
        // whether the rest kept their order.
        for (int i = 0; i < count; ++i)
            lib.Append({ QString::number(i), "Plain", "0 Kb", "/p" + QString::number(i), "0" });
        QCOMPARE(lib.Remove(index), select);
        QCOMPARE(lib.Count(), countAfter);
        // The others keep their order.
        int last = -1;
        // Removing index 1 of three must leave captions 0 and 2: rising numbers without the
        // removed one. For an index outside the list no caption has that number, and the count
        // above shows that nothing went.
        for (const LibraryEntry &e : lib.Entries()) {
            QVERIFY(e.Caption.toInt() > last);
            QVERIFY(e.Caption != QString::number(index));
            last = e.Caption.toInt();
        }
    }

    void setCaption()
    {
        Library fresh;
        // The list is filled by reading because that leaves it clean, so the dirty mark below can
        // come only from SetCaption.
        QVERIFY(fresh.ReadFromText("1\r\na\r\nPlain\r\n0 Kb\r\n/a\r\n0\r\n"));
        // Setting the caption it already has is no change and must not cause a save.
        fresh.SetCaption(0, "a");
        QVERIFY(!fresh.Dirty());
        fresh.SetCaption(0, "two\r\nlines");
        QVERIFY(fresh.Dirty());
        // Each break character becomes one blank, so the pair CR LF leaves two.
        QCOMPARE(fresh.At(0).Caption, QString("two  lines"));
    }

    // The number at the start decides how many groups of five lines are taken as entries. Text
    // that runs out early is filled up with empty fields and still counts as read; only a count
    // that is not a decimal 32-bit integer makes the reading fail.
    void readText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("fields"); // five per entry
        const QStringList one { "Novels \"Long Voyage\"", "Plain", "1534 Kb", "/Books/Novels/Long Voyage.txt",
            "0" };
        QTest::newRow("one book")
            << "1\r\nNovels \"Long Voyage\"\r\nPlain\r\n1534 Kb\r\n/Books/Novels/Long Voyage.txt\r\n0\r\n"
            << true << one;
        QTest::newRow("LF line ends")
            << "1\nNovels \"Long Voyage\"\nPlain\n1534 Kb\n/Books/Novels/Long Voyage.txt\n0" << true << one;
        // The third entry has no lines at all, yet it is made up from five empty texts so that the
        // count of three holds.
        QTest::newRow("three announced, two held")
            << "3\r\na\r\nPlain\r\n0 Kb\r\n/a\r\n0\r\nb\r\nWord\r\n1 Kb\r\n/b\r\n0\r\n"
            << true
            << QStringList { "a", "Plain", "0 Kb", "/a", "0", "b", "Word", "1 Kb", "/b", "0", "", "", "", "",
                   "" };
        // The second book ends after its type; size, path and position become empty instead of the
        // whole entry being dropped.
        QTest::newRow("file ends inside an entry")
            << "2\r\na\r\nPlain\r\n0 Kb\r\n/a\r\n0\r\nb\r\nWord" << true
            << QStringList { "a", "Plain", "0 Kb", "/a", "0", "b", "Word", "", "", "" };
        // Blanks and line breaks are passed over until the number starts; it ends at the next
        // blank, and "books here" is thrown away with the line.
        QTest::newRow("blanks and breaks before the count, rest of line skipped")
            << "  \r\n\t 1 books here\r\na\r\nPlain\r\n0 Kb\r\n/a\r\n0\r\n"
            << true << QStringList { "a", "Plain", "0 Kb", "/a", "0" };
        QTest::newRow("plus sign") << "+1\r\na\r\nb\r\nc\r\nd\r\ne\r\n"
                                   << true << QStringList { "a", "b", "c", "d", "e" };
        QTest::newRow("extra lines ignored") << "1\r\na\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n"
                                             << true << QStringList { "a", "b", "c", "d", "e" };
        // Skipping empty lines ends with the count: the empty line after it is already the first
        // caption. Skipping it would shift the fields by one.
        QTest::newRow("empty lines are texts") << "1\r\n\r\nPlain\r\n\r\n/a\r\n0\r\n"
                                               << true << QStringList { "", "Plain", "", "/a", "0" };
        QTest::newRow("count 0") << "0\r\na\r\nb\r\nc\r\nd\r\ne\r\n" << true << QStringList {};
        // A negative count is a well-formed number, so the reading succeeds with no entries, as
        // for 0.
        QTest::newRow("negative count") << "-2\r\na\r\nb\r\nc\r\nd\r\ne\r\n" << true << QStringList {};
        QTest::newRow("only blanks and line breaks") << " \r\n\r\n   \n" << true << QStringList {};
        QTest::newRow("empty file") << "" << true << QStringList {};
        // The zeros use up the 32 characters that are looked at, so the 5 in place 33 goes unseen
        // and the count is 0, not 5.
        QTest::newRow("32 zeros then a digit: only 32 characters count") << QString(32, u'0')
                + "5\r\na\r\nb\r\nc\r\nd\r\ne\r\n" << true << QStringList {};
        QTest::newRow("word instead of count") << "three\r\na\r\n" << false << QStringList {};
        // The number must end at a blank or the end of the line; the 2 is not taken on its own
        // when letters stick to it.
        QTest::newRow("number and letters") << "2x\r\na\r\n" << false << QStringList {};
        QTest::newRow("fraction") << "1.5\r\na\r\n" << false << QStringList {};
        QTest::newRow("sign alone") << "-\r\na\r\n" << false << QStringList {};
        QTest::newRow("hex is not decimal") << "$2\r\na\r\n" << false << QStringList {};
        // The value has only 11 digits, well within the 32 characters, but exceeds 2147483647.
        QTest::newRow("beyond 32 bits") << "99999999999\r\na\r\n" << false << QStringList {};
    }
    void readText()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QStringList, fields);
        Library lib;
        QCOMPARE(lib.ReadFromText(text), ok);
        QStringList got;
        // Entries are laid out flat, five fields each, so comparing the lists also checks the
        // number of entries: three books must give 15 texts.
        for (const LibraryEntry &e : lib.Entries())
            got << e.Caption << e.Type << e.SizeText << e.Path << e.PositionText;
        QCOMPARE(got, fields);
    }

    // One book is held but 2147483647 are announced. The entries made up for the missing ones are
    // capped at MaxMadeUpEntries, counted on top of those really read, so a wrong count cannot use
    // up memory.
    void hugeCountDoesNotFillMemory()
    {
        Library lib;
        QVERIFY(lib.ReadFromText("2147483647\r\na\r\nb\r\nc\r\nd\r\ne\r\n"));
        QCOMPARE(lib.Count(), 1 + Library::MaxMadeUpEntries);
        QCOMPARE(lib.At(0).Caption, QString("a"));
        QCOMPARE(lib.At(1), LibraryEntry {});
    }

    void roundTrip()
    {
        // Read, then write: the same bytes.
        const QByteArray bytes = QString::fromUtf8(
            "2\r\nNovels \"Long Voyage\"\r\nPlain\r\n1534 Kb\r\n/Books/Novels/Long Voyage.txt\r\n0\r\n"
            "книги \"Война и мир\"\r\nXML/HTML\r\n12 Kb\r\n/книги/Война и мир.fb2\r\n17\r\n")
                                     .toUtf8();
        QTemporaryDir dir;
        const QString path = dir.filePath("readerLib.ini");
        QVERIFY(WriteBytes(path, bytes));
        Library lib;
        QCOMPARE(lib.ReadLibraryFile(path), LibraryReadResult::Read);
        QCOMPARE(lib.Count(), 2);
        QCOMPARE(lib.At(1).PositionText, QString("17"));
        QVERIFY(!lib.Dirty());
        QCOMPARE(lib.ToBytes(), bytes);
        // The file is overwritten first, so the comparison below passes only if the save really
        // wrote. The list is clean at this point, which shows that a save is carried out without
        // changes too.
        QVERIFY(WriteBytes(path, "0\r\n"));
        QVERIFY(lib.WriteLibraryFile(path));
        QCOMPARE(ReadAll(path), bytes);
    }

    // Bytes that are not valid UTF-8 are read as 1251, but the save writes UTF-8, so the first
    // save converts the file.
    void windows1251File()
    {
        // A library brought from the old platform: its bytes are not UTF-8.
        QTemporaryDir dir;
        const QString path = dir.filePath("readerLib.ini");
        QVERIFY(WriteBytes(
            path, "1\r\n\xCA\xED\xE8\xE3\xE8 \"\xCC\xE8\xF0\"\r\nPlain\r\n1 Kb\r\n/b/m.txt\r\n0\r\n"));
        Library lib;
        QCOMPARE(lib.ReadLibraryFile(path), LibraryReadResult::Read);
        QCOMPARE(lib.At(0).Caption, QString::fromUtf8("Книги \"Мир\""));
        QVERIFY(lib.WriteLibraryFile(path));
        QCOMPARE(ReadAll(path),
            QString::fromUtf8("1\r\nКниги \"Мир\"\r\nPlain\r\n1 Kb\r\n/b/m.txt\r\n0\r\n").toUtf8());
    }

    void byteOrderMark()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readerLib.ini");
        // The mark is a literal of its own because a hex escape swallows the hex digits that
        // follow: "\xBF1" would be one escape. If the mark were not removed on reading, it would
        // stand before the count and spoil it.
        QVERIFY(WriteBytes(path,
            "\xEF\xBB\xBF"
            "1\r\na\r\nb\r\nc\r\nd\r\ne\r\n"));
        Library lib;
        QCOMPARE(lib.ReadLibraryFile(path), LibraryReadResult::Read);
        QCOMPARE(lib.Count(), 1);
    }

    // A save killed half way leaves its temporary file beside the library;
    // the next save clears it away, and nothing else of that name.
    void saveRemovesLeftoversOfAKilledSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readerLib.ini");
        // Without this file the save would be refused and nothing would be cleared away.
        QVERIFY(WriteBytes(path, "0\r\n"));
        // Only the first name has both the infix and a tail of six characters; the others resemble
        // it in one way or another and must survive.
        for (const char *name : {"readerLib.ini.tessavon-save-hGpwkU", "readerLib.ini.hGpwkU", "readerLib.ini.bak",
                                 "readerLib.ini.backup1", "readerLib.ini.a-b_cd", "other.ini.abcdef"})
            QVERIFY(WriteBytes(dir.filePath(name), "x"));
        Library lib;
        lib.LibraryAddFile("/b/x.txt");
        QVERIFY(lib.WriteLibraryFile(path));
        QStringList left = QDir(dir.path()).entryList(QDir::Files);
        // Sorting by plain character codes gives a fixed order, with ".backup1" before ".bak"
        // because c comes before k.
        left.sort();
        // A name like ours but without our infix may be the user's own file.
        QCOMPARE(left, QStringList({"other.ini.abcdef", "readerLib.ini", "readerLib.ini.a-b_cd", "readerLib.ini.backup1",
                                    "readerLib.ini.bak", "readerLib.ini.hGpwkU"}));
    }

    // Missing is a result apart from Unusable. Even a changed list is not saved then: the file has
    // to be there before the library writes to it.
    void missingFileIsNeverCreated()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readerLib.ini");
        Library lib;
        QCOMPARE(lib.ReadLibraryFile(path), LibraryReadResult::Missing);
        QCOMPARE(lib.Count(), 0);
        lib.LibraryAddFile("/b/x.txt");
        QVERIFY(!lib.WriteLibraryFile(path));
        QVERIFY(!QFile::exists(path));
    }

    void emptyListIsWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readerLib.ini");
        QVERIFY(WriteBytes(path, "1\r\na\r\nb\r\nc\r\nd\r\ne\r\n"));
        Library lib;
        QCOMPARE(lib.ReadLibraryFile(path), LibraryReadResult::Read);
        // Removing the only entry leaves nothing to select, hence -1.
        QCOMPARE(lib.Remove(0), -1);
        QVERIFY(lib.WriteLibraryFile(path));
        // An empty list is a proper state and is saved as a count of 0; leaving the old file would
        // bring the removed book back at the next start.
        QCOMPARE(ReadAll(path), QByteArray("0\r\n"));
        QVERIFY(!lib.Dirty());
    }

    void readOnlyFileIsKept()
    {
        // Permission bits do not stop root, so the refusal checked here could not occur.
        if (::geteuid() == 0)
            QSKIP("root may write to read-only files");
        QTemporaryDir dir;
        const QString path = dir.filePath("readerLib.ini");
        const QByteArray bytes = "1\r\na\r\nb\r\nc\r\nd\r\ne\r\n";
        QVERIFY(WriteBytes(path, bytes));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        Library lib;
        QCOMPARE(lib.ReadLibraryFile(path), LibraryReadResult::Read);
        lib.LibraryAddFile("/b/x.txt");
        // On POSIX systems, moving a new file over an old one needs rights on the folder only, so
        // the save has to heed the file's own write permission to be refused here.
        QVERIFY(!lib.WriteLibraryFile(path));
        QCOMPARE(ReadAll(path), bytes);
    }

    // After a failed load the list is empty, and saving it would replace the user's books with a
    // count of 0. The save is therefore refused until the list is changed.
    void badCountKeepsFileUntilChanged()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readerLib.ini");
        const QByteArray bytes = "two\r\na\r\nPlain\r\n0 Kb\r\n/a\r\n0\r\n";
        QVERIFY(WriteBytes(path, bytes));
        Library lib;
        QCOMPARE(lib.ReadLibraryFile(path), LibraryReadResult::Unusable);
        QCOMPARE(lib.Count(), 0);
        QVERIFY(lib.LoadFailed());
        // Periodic saves leave the damaged file for the user to mend.
        QVERIFY(!lib.WriteLibraryFile(path));
        // Asked twice, because a refused save must not clear the memory of the failed load and let
        // the next one through.
        QVERIFY(!lib.WriteLibraryFile(path));
        QCOMPARE(ReadAll(path), bytes);
        // Once the user changes the library, the new list is saved.
        lib.LibraryAddFile("/b/x.txt");
        QVERIFY(lib.WriteLibraryFile(path));
        // Only the added book is written; nothing of the damaged text is merged in. Its size is 0
        // Kb since /b/x.txt does not exist.
        QCOMPARE(ReadAll(path), QByteArray("1\r\nb \"x\"\r\nPlain\r\n0 Kb\r\n/b/x.txt\r\n0\r\n"));
        // A successful save ends the failed state along with the dirty mark, so later saves work
        // as usual.
        QVERIFY(!lib.LoadFailed());
        QVERIFY(!lib.Dirty());
    }

    void unreadableFileIsNotWiped()
    {
        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QTemporaryDir dir;
        const QString path = dir.filePath("readerLib.ini");
        const QByteArray bytes = "1\r\na\r\nb\r\nc\r\nd\r\ne\r\n";
        QVERIFY(WriteBytes(path, bytes));
        // The file may be written but not read, so its permissions would not stop a save; the
        // refusal has to come from the failed load.
        QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
        Library lib;
        QCOMPARE(lib.ReadLibraryFile(path), LibraryReadResult::Unusable);
        QVERIFY(!lib.WriteLibraryFile(path));
        // The test itself needs the right to read back before it can compare the bytes.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(ReadAll(path), bytes);
    }

    void lineBreaksNeverReachTheFile()
    {
        Library lib;
        // Append takes a path with a line break, which LibraryAddFile refuses, so the writing has
        // to guard the format by itself: breaks become blanks and the entry keeps its five lines.
        lib.Append({ "a\nb", "Plain", "0 Kb", "/x\r/y", "0" });
        QCOMPARE(lib.ToBytes(), QByteArray("1\r\na b\r\nPlain\r\n0 Kb\r\n/x /y\r\n0\r\n"));
    }

    void placesKeepTheMostRecentBooks()
    {
        library::BookPlaces places;
        places.Remember(QStringLiteral("/b/a.txt"), 10);
        places.Remember(QStringLiteral("/b/b|c.txt"), 20);
        places.Remember(QStringLiteral("/b/a.txt"), 30); // moves to the front with its new place
        // An empty path, a path with a line break and a negative place are ignored, so the two
        // books remembered above are the only ones listed.
        places.Remember(QString(), 5);
        places.Remember(QStringLiteral("/b/line\nbreak.txt"), 5);
        places.Remember(QStringLiteral("/b/negative.txt"), -1);
        // A value is the place, a bar and the path, newest book first. With the number in front,
        // the first bar is the divider and "b|c.txt" may hold another.
        QCOMPARE(places.ToValues(), (QStringList {QStringLiteral("30|/b/a.txt"), QStringLiteral("20|/b/b|c.txt")}));
        library::BookPlaces read;
        // Values with letters or nothing before the bar are dropped. The repeated a.txt comes
        // later and is thus the older one, so its 7 does not replace 30.
        read.FromValues(places.ToValues() + QStringList {QStringLiteral("x|/b/bad.txt"), QStringLiteral("|/b/none"),
                                                         QStringLiteral("7|/b/a.txt")});
        QCOMPARE(read.PlaceOf(QStringLiteral("/b/a.txt")), 30); // the first one counts
        QCOMPARE(read.PlaceOf(QStringLiteral("/b/b|c.txt")), 20);
        // An unknown book answers -1, which is why a negative place cannot be remembered.
        QCOMPARE(read.PlaceOf(QStringLiteral("/b/bad.txt")), -1);
        QCOMPARE(read.Count(), 2);
        // Bounded: the oldest books are forgotten.
        for (int i = 0; i < library::BookPlaces::MaxBooks + 5; ++i)
            read.Remember(QStringLiteral("/b/%1.txt").arg(i), i);
        // The loop adds five books more than fit, which pushes out the two read before and the
        // first five of its own.
        QCOMPARE(read.Count(), library::BookPlaces::MaxBooks);
        QCOMPARE(read.PlaceOf(QStringLiteral("/b/a.txt")), -1);
        // Both %1 signs are filled by the one arg call; the last book added, with number MaxBooks
        // + 4, must stand in front.
        QCOMPARE(read.ToValues().first(), QStringLiteral("%1|/b/%1.txt").arg(library::BookPlaces::MaxBooks + 4));
    }
};

// Runs the slots without creating an application object; strings, lists and files do not need an
// event loop.
QTEST_APPLESS_MAIN(TestLibrary)
#include "tst_library.moc"

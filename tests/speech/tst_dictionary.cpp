/*
 * Pins down how lines of the form key=replacement change a text and how the list of them is
 * edited, read and written. ParseDictionaryEntry turns one line into a rule, Dictionary keeps its
 * lines and rules in step, and ApplyDictionary splits a chunk into words and gives each word to
 * the first rule that fits. A method ending in _data fills a table, and the method of the same
 * name runs once for each of its rows. The file tests each work in a temporary folder of their
 * own, so none depends on what another left behind.
 */
#include "speech/Dictionary.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "../TestFiles.h"

#include <unistd.h>

using namespace speech;

namespace {

using testfiles::ReadAll;
using testfiles::WriteBytes;

} // namespace

class TestDictionary : public QObject {
    Q_OBJECT
private slots:
    // The expected texts are one blank longer than the replaced text alone: ApplyDictionary adds a
    // blank at the end, even to an empty chunk or after a blank that is already there. Separators
    // stay in their places.
    void apply_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole word and word end")
            << QStringList { "Dr=doctor", "*ing=in" } << "dr. smith was reading"
            << "doctor. smith was readin ";
        QTest::newRow("$ minds case") << QStringList { "$US=you es" } << "US and us"
                                      << "you es and us ";
        // The first "ab" in "abab" begins at 0 and ends at 2, short of the word's end at 4, so the
        // rule does not fit although the word does end in "ab".
        QTest::newRow("word end needs the first occurrence at the end") << QStringList { "*ab=x" } << "abab"
                                                                        << "abab ";
        QTest::newRow("word end") << QStringList { "*ab=x" } << "cab"
                                  << "cx ";
        QTest::newRow("word start replaces the first occurrence") << QStringList { "re*=ri" } << "rerun"
                                                                  << "rirun ";
        QTest::newRow("word start needs the start") << QStringList { "re*=ri" } << "pure"
                                                    << "pure ";
        // Only the first place is replaced: the "ab" at 1 becomes X and the one at 3 stays.
        QTest::newRow("inside") << QStringList { "*ab*=X" } << "cabab"
                                << "cXab ";
        QTest::newRow("whole word needs the whole word") << QStringList { "read=R" } << "reading"
                                                         << "reading ";
        QTest::newRow("chunk ending in a letter") << QStringList { "end=fin" } << "the end"
                                                  << "the fin ";
        QTest::newRow("trailing blank") << QStringList { "word=W" } << "word "
                                        << "W  ";
        // Line breaks do not separate words, so the word here is the whole of the text and the
        // whole-word key "one" misses it. The word start rule in the next row does fit.
        QTest::newRow("CR LF joins two words into one") << QStringList { "one=1" } << "one\r\ntwo"
                                                        << "one\r\ntwo ";
        QTest::newRow("CR LF word matched as one") << QStringList { "one*=1" } << "one\r\ntwo"
                                                   << "1\r\ntwo ";
        QTest::newRow("runs of separators") << QStringList { "x=y" } << "wait... x, y;; x!?"
                                            << "wait... y, y;; y!? ";
        QTest::newRow("quotes separate") << QStringList { "x=y" } << "\"x\""
                                         << "\"y\" ";
        QTest::newRow("hyphen and apostrophe belong to the word")
            << QStringList { "don't=do not", "x=y" } << "don't x-ray"
            << "do not x-ray ";
        QTest::newRow("empty chunk") << QStringList { "x=y" } << ""
                                     << " ";
        QTest::newRow("no entries") << QStringList {} << "a b."
                                    << "a b. ";
        QTest::newRow("case ignored without $") << QStringList { "Dr=doctor" } << "DR"
                                                << "doctor ";
        QTest::newRow("word keeps its letters") << QStringList { "zzz=q" } << "Hello World"
                                                << "Hello World ";
        QTest::newRow("later $ entry still matches") << QStringList { "abc=x", "$Hello=hi" } << "Hello"
                                                     << "hi ";
        // Case is ignored only for finding the place: "READ" keeps its capitals while the last
        // three letters give way to "in".
        QTest::newRow("replacement at the matched place") << QStringList { "*ing=in" } << "READING"
                                                          << "READin ";
        // "reading" becomes "R" and "ing". The second rule would fit that result too, but a word
        // is finished after its first match, so the order of the entries matters.
        QTest::newRow("first matching entry only") << QStringList { "read*=R", "*ing=in" } << "reading"
                                                   << "Ring ";
        QTest::newRow("replacement not examined again") << QStringList { "a=b c", "b=zzz" } << "a"
                                                        << "b c ";
        QTest::newRow("replacement may hold =") << QStringList { "eq=a=b" } << "eq"
                                                << "a=b ";
        QTest::newRow("empty replacement") << QStringList { "um=" } << "um, yes"
                                           << ", yes ";
        QTest::newRow("cyrillic case ignored")
            << QStringList { QString::fromUtf8("ПРИВЕТ=hi") } << QString::fromUtf8("привет мир")
            << QString::fromUtf8("hi мир ");
        // Lowercasing İ fully would make the word one character longer and
        // move the matched place; the fold keeps places aligned.
        QTest::newRow("fold keeps places")
            << QStringList { "*stanbul=X" } << QString::fromUtf8("İstanbul") << QString::fromUtf8("İX ");
    }
    void apply()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Dictionary(entries).ApplyDictionary(text), expected);
    }

    // These lines have no =, or nothing but markers before it. An empty key is found in every
    // word, so a rule with a * and no key would change words all over the text if it were not
    // skipped.
    void entriesWithoutKey_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("no =") << "doctor";
        QTest::newRow("begins with =") << "=x";
        QTest::newRow("empty line") << "";
        QTest::newRow("lone $") << "$=x";
        QTest::newRow("lone *") << "*=x";
        QTest::newRow("$ and *") << "$*=x";
        QTest::newRow("two *") << "**=x";
        QTest::newRow("$ and two *") << "$**=x";
    }
    void entriesWithoutKey()
    {
        QFETCH(QString, entry);
        QVERIFY(!ParseDictionaryEntry(entry).HasKey);
        // Skipped: it matches no word, and the entries after it still work.
        const Dictionary dict({ entry, "b=B" });
        QCOMPARE(dict.ApplyDictionary("x doctor b"), QString("x doctor B "));
        // An empty word equals an empty key, and "*" equals a marker wrongly kept as a key, so
        // both words would show a rule that was not skipped.
        QCOMPARE(dict.SubstituteWord(QString()), QString());
        QCOMPARE(dict.SubstituteWord("*"), QString("*"));
    }

    // The key is kept in lower case unless $ asks for exact case: "Dr" gives "dr", but "$US" gives
    // "US". The replacement keeps its case and any further = signs.
    void parseEntry_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("replacement");
        QTest::newRow("plain") << "Dr=doctor" << false << int(DictionaryMatch::WholeWord) << "dr"
                               << "doctor";
        QTest::newRow("$") << "$US=you es" << true << int(DictionaryMatch::WholeWord) << "US"
                           << "you es";
        QTest::newRow("end") << "*ing=in" << false << int(DictionaryMatch::WordEnd) << "ing"
                             << "in";
        QTest::newRow("start") << "$Re*=ri" << true << int(DictionaryMatch::WordStart) << "Re"
                               << "ri";
        QTest::newRow("inside") << "*aB*=x" << false << int(DictionaryMatch::Inside) << "ab"
                                << "x";
        // One * comes off each end and sets the mode; the stars left in "*a*" are ordinary
        // characters of the key.
        QTest::newRow("one marker removed at each end")
            << "**a**=x" << false << int(DictionaryMatch::Inside) << "*a*"
            << "x";
        QTest::newRow("$ only first") << "$$a=x" << true << int(DictionaryMatch::WholeWord) << "$a"
                                      << "x";
        QTest::newRow("first = splits") << "a=b=c" << false << int(DictionaryMatch::WholeWord) << "a"
                                        << "b=c";
    }
    void parseEntry()
    {
        QFETCH(QString, entry);
        QFETCH(bool, caseSensitive);
        QFETCH(int, mode);
        QFETCH(QString, key);
        QFETCH(QString, replacement);
        const DictionaryRule rule = ParseDictionaryEntry(entry);
        QVERIFY(rule.HasKey);
        QCOMPARE(rule.CaseSensitive, caseSensitive);
        QCOMPARE(int(rule.Mode), mode);
        QCOMPARE(rule.Key, key);
        QCOMPARE(rule.Replacement, replacement);
    }

    void editing()
    {
        Dictionary dict({ "a=1", "b=2", "c=3" });
        QCOMPARE(dict.Remove(0), -1); // the first: nothing before it
        // After the first removal the list is b=2, c=3, so index 1 is c=3 and the answer 0 is the
        // place of the entry before it.
        QCOMPARE(dict.Remove(1), 0);
        QCOMPARE(dict.Entries(), QStringList { "b=2" });
        // An index past the end also answers -1 and changes nothing, so -1 alone does not tell
        // whether an entry was removed.
        QCOMPARE(dict.Remove(5), -1);
        dict.Append("x=y");
        QCOMPARE(dict.SubstituteWord("x"), QString("y"));
        // Index 1 is the entry just appended. The lookup after it shows that the rule was rebuilt
        // along with the line.
        dict.Replace(1, "x=z");
        QCOMPARE(dict.SubstituteWord("X"), QString("z"));
        QCOMPARE(dict.Count(), 2);
    }

    void sortIgnoresCase()
    {
        // Sorting by character code would put B=4 first and b=1 last, so the two ends of the list
        // are enough to show that case is ignored. The order of b=1 and B=4 between them is left
        // open.
        Dictionary dict({ "b=1", "C=2", "a=3", "B=4" });
        dict.SortEntries();
        const QStringList sorted = dict.Entries();
        QCOMPARE(sorted.first(), QString("a=3"));
        QCOMPARE(sorted.last(), QString("C=2"));
        QCOMPARE(sorted.size(), 4);
        // The rules follow the new order.
        QCOMPARE(dict.SubstituteWord("c"), QString("2"));
    }

    // A line break ends an entry and does not begin another: "a=b" with or without a final break
    // is one entry, a lone break is one empty entry, and an empty file has none.
    void entriesFromBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("CR LF") << QByteArray("a=b\r\nc=d\r\n") << QStringList { "a=b", "c=d" };
        QTest::newRow("LF, no final break") << QByteArray("a=b\nc=d") << QStringList { "a=b", "c=d" };
        QTest::newRow("CR") << QByteArray("a=b\rc=d\r") << QStringList { "a=b", "c=d" };
        QTest::newRow("mixed") << QByteArray("a=b\rc=d\ne=f\r\n") << QStringList { "a=b", "c=d", "e=f" };
        QTest::newRow("empty lines are entries")
            << QByteArray("a=b\r\n\r\n\nc=d\r\n") << QStringList { "a=b", "", "", "c=d" };
        // The length 16 is given because a QByteArray made from a plain literal would stop at the
        // NUL. Everything after the NUL is dropped, the later line e=f included.
        QTest::newRow("NUL ends the text")
            << QByteArray("a=b\r\nc\0=d\r\ne=f\r\n", 16) << QStringList { "a=b", "c" };
        QTest::newRow("empty file") << QByteArray() << QStringList {};
        QTest::newRow("one line break") << QByteArray("\r\n") << QStringList { "" };
        QTest::newRow("UTF-8") << QString::fromUtf8("привет=хай\r\n").toUtf8()
                               << QStringList { QString::fromUtf8("привет=хай") };
        // The first byte opens a three-byte UTF-8 sequence that the second does not continue, so
        // the text cannot be UTF-8 and is read as Windows-1251 instead.
        QTest::newRow("Windows-1251") << QByteArray("\xEF\xF0\xE8\xE2\xE5\xF2=hi\r\n")
                                      << QStringList { QString::fromUtf8("привет=hi") };
        // The literal is in two parts because a hex escape takes in every hex digit after it, and
        // the "a" would become part of the last byte.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                       "a=b\r\n")
                                         << QStringList { "a=b" };
    }
    void entriesFromBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, entries);
        QCOMPARE(Dictionary::EntriesFromBytes(bytes), entries);
    }

    void loadAndSave()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readerDic.ini");
        // The input has bare LF breaks, an empty line and no final break, so the saved bytes show
        // that line ends are made uniform while the empty entry keeps its place.
        QVERIFY(WriteBytes(path, "Dr=doctor\n\n$US=you es"));
        Dictionary dict;
        QVERIFY(dict.Load(path));
        QCOMPARE(dict.Entries(), (QStringList { "Dr=doctor", "", "$US=you es" }));
        QCOMPARE(dict.ApplyDictionary("Dr US"), QString("doctor you es "));
        QVERIFY(dict.Save(path));
        // CR LF after every line, the last included.
        QCOMPARE(ReadAll(path), QByteArray("Dr=doctor\r\n\r\n$US=you es\r\n"));
        Dictionary again;
        QVERIFY(again.Load(path));
        QCOMPARE(again.Entries(), dict.Entries());
    }

    void loadMissing()
    {
        QTemporaryDir dir;
        Dictionary dict({ "a=b" });
        // The dictionary held an entry before, so a failed Load also throws away the old entries
        // and does not leave them in use.
        QVERIFY(!dict.Load(dir.filePath("none.ini")));
        QVERIFY(dict.IsEmpty());
    }

    void saveNeverCreates()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readerDic.ini");
        // Save only writes over a file that is already there; a caller who wants a new file has to
        // create it first.
        QVERIFY(!Dictionary({ "a=b" }).Save(path));
        QVERIFY(!QFile::exists(path));
    }

    void emptyListNeverOverwrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readerDic.ini");
        QVERIFY(WriteBytes(path, "a=b\r\n"));
        Dictionary dict({ "a=b" });
        // Removing the only entry leaves an empty list, and Save refuses that, so the last entry
        // of a file cannot be cleared this way.
        dict.Remove(0);
        QVERIFY(!dict.Save(path));
        QCOMPARE(ReadAll(path), QByteArray("a=b\r\n"));
    }

    void readOnlyFileNotWritten()
    {
        // Root is not held back by file permissions, so the refusal checked below would not
        // happen.
        if (::geteuid() == 0)
            QSKIP("root may write to read-only files");
        QTemporaryDir dir;
        const QString path = dir.filePath("readerDic.ini");
        QVERIFY(WriteBytes(path, "a=b\r\n"));
        // The folder itself stays writable, so a save that moved a new file into place would still
        // succeed. The bytes are compared to rule that out too.
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner));
        QVERIFY(!Dictionary({ "x=y" }).Save(path));
        QCOMPARE(ReadAll(path), QByteArray("a=b\r\n"));
    }

    void savesUtf8()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("readerDic.ini");
        // The file starts out in Windows-1251. One load and save turns it into UTF-8, without a
        // byte order mark.
        QVERIFY(WriteBytes(path, "\xEF\xF0\xE8\xE2\xE5\xF2=hi\r\n"));
        Dictionary dict;
        QVERIFY(dict.Load(path));
        QVERIFY(dict.Save(path));
        QCOMPARE(ReadAll(path), QString::fromUtf8("привет=hi\r\n").toUtf8());
    }
};

QTEST_APPLESS_MAIN(TestDictionary)
#include "tst_dictionary.moc"

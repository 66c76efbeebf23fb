/*
 * Pins down how settings text is read, changed and written back, mostly in memory: an IniFile is
 * built from literal bytes, asked or changed through its Read and Write methods, and the answer or
 * the output of ToBytes is compared. Qt Test fills a table from each function ending in _data,
 * then runs the function of the same name once per row. The byte comparisons matter as much as the
 * values, since an edit must leave unrelated lines, comments and line breaks as they were. The
 * tests share no object, only the section name, so none depends on another having run. Only the
 * last one touches the disk.
 */
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "../TestFiles.h"

#include <climits>

using namespace platform;

namespace {

using testfiles::ReadAll;
using testfiles::WriteBytes;

const QString S = QStringLiteral("Settings");

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT
private slots:
    // A value counts as an integer only if the whole of it is one: decimal with an optional sign,
    // or hex digits after "0x", "0X" or "$". Blanks around it are dropped, but anything left over,
    // as in "12abc" or "1.5", gives the default rather than the part that could be read.
    void integerForms_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("expected");
        // Must equal the 77 passed as default in integerForms(). No row has 77 as a real value, so
        // a fallback can't be mistaken for a successful read.
        const int def = 77;
        QTest::newRow("decimal") << "10" << 10;
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("negative") << "-5" << -5;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("negative colour") << "-2147483643" << -2147483643;
        QTest::newRow("smallest") << "-2147483648" << INT_MIN;
        QTest::newRow("largest") << "2147483647" << INT_MAX;
        QTest::newRow("too large") << "2147483648" << def;
        QTest::newRow("too small") << "-2147483649" << def;
        QTest::newRow("0x") << "0x1F" << 31;
        QTest::newRow("0X") << "0X1f" << 31;
        QTest::newRow("$") << "$FF" << 255;
        QTest::newRow("$ lower case") << "$ff" << 255;
        // Hex covers the full unsigned 32-bit range and is then taken as a signed int with the
        // same bits: 0x80000005 is 2147483653, and less 4294967296 that gives -2147483643, the
        // same number as in the "negative colour" row. Decimal has no such wrap, so 2147483648
        // falls back to the default.
        QTest::newRow("system colour as hex") << "0x80000005" << -2147483643;
        QTest::newRow("system colour after $") << "$8000000F" << -2147483633;
        QTest::newRow("all bits") << "0xFFFFFFFF" << -1;
        QTest::newRow("hex beyond 32 bits") << "0x100000000" << def;
        // The limit is on the value, not on the number of digits: twelve digits are fine here,
        // while the nine of 0x100000000 need a 33rd bit.
        QTest::newRow("leading zeros in hex") << "0x0000000000FF" << 255;
        QTest::newRow("0x alone is no number") << "0x" << def;
        QTest::newRow("$ alone") << "$" << def;
        QTest::newRow("bad hex digit") << "0x1G" << def;
        QTest::newRow("blanks around") << " 42 " << 42;
        QTest::newRow("trailing letters") << "12abc" << def;
        QTest::newRow("fraction") << "1.5" << def;
        QTest::newRow("word") << "abc" << def;
        QTest::newRow("empty") << "" << def;
        QTest::newRow("sign alone") << "-" << def;
    }
    void integerForms()
    {
        QFETCH(QString, value);
        QFETCH(int, expected);
        // The value goes in unquoted between "=" and the line break, so its own blanks reach the
        // parser as they would from a file.
        const IniFile ini = IniFile::FromBytes("[Settings]\r\nKey=" + value.toUtf8() + "\r\n");
        QCOMPARE(ini.ReadInteger(S, "Key", 77), expected);
        QCOMPARE(ini.ReadInteger(S, "Missing", 77), 77);
    }

    // Booleans follow the integer rules: zero in any form is false, another integer is true, and
    // words such as "yes" or "true" are not understood. Rows with a readable value pass the
    // opposite default, so returning the default would fail them; the unreadable and missing rows
    // expect the default itself.
    void booleans_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("defaultValue");
        QTest::addColumn<bool>("expected");
        QTest::newRow("1") << QByteArray("B=1") << false << true;
        QTest::newRow("0") << QByteArray("B=0") << true << false;
        QTest::newRow("any non-zero") << QByteArray("B=5") << false << true;
        QTest::newRow("negative") << QByteArray("B=-1") << false << true;
        QTest::newRow("hex zero") << QByteArray("B=$0") << true << false;
        QTest::newRow("not an integer, default true") << QByteArray("B=yes") << true << true;
        QTest::newRow("not an integer, default false") << QByteArray("B=true") << false << false;
        QTest::newRow("missing") << QByteArray("Other=1") << true << true;
    }
    void booleans()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, defaultValue);
        QFETCH(bool, expected);
        const IniFile ini = IniFile::FromBytes("[Settings]\n" + line + "\n");
        QCOMPARE(ini.ReadBool(S, "B", defaultValue), expected);
    }

    // One text holds the awkward line forms together. Blanks are trimmed around a key but kept in
    // a value, and a line that starts with ";" or "#" can't be reached as a key, with or without
    // its mark.
    void strings()
    {
        const IniFile ini = IniFile::FromBytes("top=1\r\n"
                                               "[Settings]\r\n"
                                               "Font_Name=Liberation Sans\r\n"
                                               "Eq=a=b\r\n"
                                               "Spaced= keep these \r\n"
                                               "  Indented  =x\r\n"
                                               "Empty=\r\n"
                                               ";Commented=1\r\n"
                                               "# Hashed=1\r\n"
                                               "no equals sign\r\n"
                                               "[Other]\r\n"
                                               "Font_Name=Other\r\n");
        QCOMPARE(ini.ReadString(S, "Font_Name"), QString("Liberation Sans"));
        QCOMPARE(ini.ReadString(S, "Eq"), QString("a=b")); // the rest after the first "="
        QCOMPARE(ini.ReadString(S, "Spaced"), QString(" keep these "));
        QCOMPARE(ini.ReadString(S, "Indented"), QString("x"));
        // A key that is present but empty yields an empty string, not the default; only a missing
        // key does that. QString() compares equal to "", so this doesn't tell null from empty.
        QCOMPARE(ini.ReadString(S, "Empty", "def"), QString());
        QCOMPARE(ini.ReadString(S, "Missing", "def"), QString("def"));
        QCOMPARE(ini.ReadString(S, ";Commented", "def"), QString("def"));
        QCOMPARE(ini.ReadString(S, "Commented", "def"), QString("def"));
        QCOMPARE(ini.ReadString(S, "# Hashed", "def"), QString("def"));
        QCOMPARE(ini.ReadString(S, "top", "def"), QString("def")); // not in any section
        QCOMPARE(ini.ReadString("Other", "Font_Name"), QString("Other"));
        QCOMPARE(ini.ReadString("Nowhere", "Font_Name", "def"), QString("def"));
        // Keys come in file order. The two comment lines and the line without "=" are left out,
        // and so are the keys of [Other].
        QCOMPARE(ini.KeyNames(S), (QStringList { "Font_Name", "Eq", "Spaced", "Indented", "Empty" }));
    }

    void namesIgnoreCase()
    {
        IniFile ini = IniFile::FromBytes("[settings]\r\nfont_name=Arial\r\n");
        QCOMPARE(ini.ReadString("SETTINGS", "Font_Name"), QString("Arial"));
        // The section name asked for is trimmed as well as compared without case.
        QVERIFY(ini.HasKey(" Settings ", "FONT_NAME"));
        ini.WriteString(S, "Font_Name", "Serif");
        // The line keeps the file's spelling of the key.
        QCOMPARE(ini.ToBytes(), QByteArray("[settings]\r\nfont_name=Serif\r\n"));
    }

    // Names are trimmed inside the brackets and listed once each, with the spelling of the first
    // header: "[english]" adds nothing after "[English]", and a section without keys is still
    // listed.
    void sectionNamesInFileOrder()
    {
        const IniFile ini = IniFile::FromBytes(QString::fromUtf8("; languages\n"
                                                                 "[English]\nSpeak.Hint=Start\n\n"
                                                                 "[Русский]\nSpeak.Hint=Старт\n"
                                                                 " [ Deutsch ] \nSpeak=x\n"
                                                                 "[english]\nSpeak=y\n"
                                                                 "[Empty]\n")
                                                   .toUtf8());
        QCOMPARE(ini.SectionNames(),
            (QStringList { "English", QString::fromUtf8("Русский"), "Deutsch", "Empty" }));
        // Case is ignored beyond ASCII too, so a byte-wise or Latin-only comparison would fail
        // here.
        QCOMPARE(ini.ReadString(QString::fromUtf8("русский"), "speak.hint"), QString::fromUtf8("Старт"));
        // The first of two equal sections is the one read.
        QCOMPARE(ini.ReadString("English", "Speak", "none"), QString("none"));
        QVERIFY(ini.HasSection("EMPTY"));
        QVERIFY(!ini.HasSection("French"));
    }

    // Text that is only loaded must come out byte for byte, so the rows collect what a parser
    // might tidy away: mixed line breaks, a missing last break, a byte order mark, and blanks
    // around headers, keys and values.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("CR LF") << QByteArray("; settings\r\n[Settings]\r\nA=1\r\n\r\nB=x y\r\n");
        QTest::newRow("LF") << QByteArray("[Settings]\nA=1\n# note\nB=2\n");
        QTest::newRow("mixed") << QByteArray("[Settings]\r\nA=1\nB=2\r\n");
        QTest::newRow("no final break") << QByteArray("[Settings]\r\nA=1");
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[Settings]\r\nA=1\r\n");
        // The value of A is " 1  " with its blanks. Were they lost on reading, writing the value
        // back would change the line.
        QTest::newRow("blanks kept") << QByteArray("  [Settings]  \r\n  A = 1  \r\n\t\r\n");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("UTF-8") << QString::fromUtf8("[Settings]\r\nLast_File=/книги/мир.txt\r\n").toUtf8();
    }
    void roundTrip()
    {
        QFETCH(QByteArray, bytes);
        IniFile ini = IniFile::FromBytes(bytes);
        QCOMPARE(ini.ToBytes(), bytes);
        // Writing the values that are already there changes nothing.
        const QString a = ini.ReadString(S, "A");
        // Two rows have no key A. Writing it there would add a line and rightly mark the object as
        // modified, so the check is only made where the key exists.
        if (ini.HasKey(S, "A"))
            ini.WriteString(S, "A", a);
        QVERIFY(!ini.Modified());
        QCOMPARE(ini.ToBytes(), bytes);
    }

    // A changed key keeps its place, and new keys follow the last key of their section in the
    // order written. They go above the blank line and the comment that lead into [Other], so that
    // comment stays next to its section.
    void updateKeepsEverythingElse()
    {
        IniFile ini = IniFile::FromBytes("; written by hand\r\n"
                                         "[Settings]\r\n"
                                         "UI_Lang=English\r\n"
                                         "Unknown_Key=keep me\r\n"
                                         "Win_Width=800\r\n"
                                         "\r\n"
                                         "; the next section is not ours\r\n"
                                         "[Other]\r\n"
                                         "Win_Width=1\r\n");
        ini.WriteInteger(S, "Win_Width", 1024);
        ini.WriteString(S, "Font_Name", "Arial");
        ini.WriteBool(S, "Win_Max", true);
        QVERIFY(ini.Modified());
        QCOMPARE(ini.ToBytes(),
            QByteArray("; written by hand\r\n"
                       "[Settings]\r\n"
                       "UI_Lang=English\r\n"
                       "Unknown_Key=keep me\r\n"
                       "Win_Width=1024\r\n"
                       "Font_Name=Arial\r\n"
                       "Win_Max=1\r\n"
                       "\r\n"
                       "; the next section is not ours\r\n"
                       "[Other]\r\n"
                       "Win_Width=1\r\n"));
        // The same key name in another section is not touched by the write to Settings.
        QCOMPARE(ini.ReadInteger("Other", "Win_Width", 0), 1);
    }

    // Pairs of text before and after a single write of Key=-5. New lines copy the break style
    // already in use, and CR LF is taken where the text has no break to copy.
    void newSectionAtTheEnd_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file gets CR LF") << QByteArray() << QByteArray("[Settings]\r\nKey=-5\r\n");
        QTest::newRow("LF file stays LF")
            << QByteArray("[Other]\nx=1\n") << QByteArray("[Other]\nx=1\n[Settings]\nKey=-5\n");
        QTest::newRow("CR LF file") << QByteArray("[Other]\r\nx=1\r\n")
                                    << QByteArray("[Other]\r\nx=1\r\n[Settings]\r\nKey=-5\r\n");
        // A break is put after "x=1" so that the header starts its own line, but the new last line
        // ends without one, as the old last line did.
        QTest::newRow("no final break stays so")
            << QByteArray("[Other]\r\nx=1") << QByteArray("[Other]\r\nx=1\r\n[Settings]\r\nKey=-5");
        // With no key to follow, the new one goes directly below the header, not below the blank
        // line.
        QTest::newRow("empty section gets the key")
            << QByteArray("[Settings]\n\n[Other]\n") << QByteArray("[Settings]\nKey=-5\n\n[Other]\n");
        QTest::newRow("empty last section without break")
            << QByteArray("[Settings]") << QByteArray("[Settings]\r\nKey=-5");
    }
    void newSectionAtTheEnd()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        IniFile ini = IniFile::FromBytes(before);
        ini.WriteInteger(S, "Key", -5);
        QCOMPARE(ini.ToBytes(), after);
        // Reads the expected text rather than the object, which shows that the written form parses
        // back to the same number.
        QCOMPARE(IniFile::FromBytes(after).ReadInteger(S, "Key", 0), -5);
    }

    // A value takes up one line only. If its breaks were stored as they are, the text after them
    // would be parsed as the key LowMem and the section X at the next load.
    void lineBreaksCannotInjectKeys()
    {
        IniFile ini;
        ini.WriteString(S, "Last_File", "/b/a\r\nLowMem=1\n[X]");
        QCOMPARE(ini.ReadInteger(S, "LowMem", 0), 0);
        QCOMPARE(ini.SectionNames(), QStringList { S });
        // CR and LF each become one blank, so the CR LF after "/b/a" leaves two and the single LF
        // leaves one.
        QCOMPARE(ini.ReadString(S, "Last_File"), QString("/b/a  LowMem=1 [X]"));
    }

    // These bytes are not valid UTF-8: 0xD0 opens a two-byte sequence, but 0xF3 can't continue it.
    // The text is then read as Windows-1251, and ToBytes gives UTF-8, so such a file changes its
    // encoding when saved.
    void windows1251File()
    {
        const QByteArray old = "[Settings]\r\nUI_Lang=\xD0\xF3\xF1\xF1\xEA\xE8\xE9\r\n";
        IniFile ini = IniFile::FromBytes(old);
        QCOMPARE(ini.ReadString(S, "UI_Lang"), QString::fromUtf8("Русский"));
        QCOMPARE(ini.ToBytes(), QString::fromUtf8("[Settings]\r\nUI_Lang=Русский\r\n").toUtf8());
    }

    // A failed Load leaves an object that can still be written to and read, which lets the program
    // run without a settings file.
    void files()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("reader.ini");
        IniFile ini;
        QVERIFY(!ini.Load(path));
        ini.WriteInteger(S, "Font_Size", 9);
        // State files are never created.
        QVERIFY(!ini.SaveToExisting(path));
        QVERIFY(!QFile::exists(path));

        QVERIFY(WriteBytes(path, "; mine\n[Settings]\nFont_Size=12\n"));
        QVERIFY(ini.Load(path));
        // 12 differs both from the default and from the 9 written before, so it can only come from
        // the file: Load replaces what was in memory.
        QCOMPARE(ini.ReadInteger(S, "Font_Size", 9), 12);
        ini.WriteInteger(S, "Font_Size", 14);
        QVERIFY(ini.SaveToExisting(path));
        QCOMPARE(ReadAll(path), QByteArray("; mine\n[Settings]\nFont_Size=14\n"));
    }
};

// No application object is created, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(TestIniFile)
#include "tst_inifile.moc"

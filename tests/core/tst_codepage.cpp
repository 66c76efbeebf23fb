/*
 * Checks text decoding, UTF-8 detection, rounding and the replacement of files on disk. Each table
 * slot runs once per row of its namesake ending in _data, fetching the columns by exactly the
 * names given there. The file slots work on real files in a temporary folder that goes away with
 * the slot, so they share no state and can run alone.
 */
#include "core/CodePage.h"
#include "core/Rounding.h"
#include "core/StateFile.h"

#include <QDir>

#include <QTemporaryDir>
#include <QFile>
#include <QtTest>

using namespace core;

class TestCodePage : public QObject {
    Q_OBJECT
private slots:
    void decode_data()
    {
        QTest::addColumn<int>("charset");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // Six bytes give six letters, since these code pages hold one character per byte; read as
        // UTF-8 the same bytes would be invalid.
        QTest::newRow("1251 Cyrillic") << 204 << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << QString::fromUtf8("Привет");
        QTest::newRow("default set is 1251") << 1 << QByteArray("\xC0") << QString::fromUtf8("А");
        QTest::newRow("1252 Western") << 0 << QByteArray("caf\xE9 \x80") << QString::fromUtf8("café €");
        QTest::newRow("1250 Central") << 238 << QByteArray("\x8A") << QString::fromUtf8("Š");
        QTest::newRow("ASCII unchanged") << 204 << QByteArray("plain text 123") << QString("plain text 123");
    }
    void decode()
    {
        QFETCH(int, charset);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(Decode(bytes, CodePageForCharset(charset)), text);
        // Rows must work both ways, so a new row may only use characters its code page can
        // express.
        QCOMPARE(Encode(text, CodePageForCharset(charset)), bytes);
    }
    void utf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("looks");
        // Pure ASCII is valid, but without a multi-byte sequence nothing speaks for UTF-8.
        QTest::newRow("ascii") << QByteArray("abc") << true << false;
        QTest::newRow("cyrillic") << QByteArray("\xD0\x9F\xD1\x80") << true << true;
        // D1 opens a two-byte sequence that the end cuts off: the strict test refuses it, the
        // looser one forgives it.
        QTest::newRow("cut at end") << QByteArray("\xD0\x9F\xD1") << false << true;
        QTest::newRow("1251 bytes") << QByteArray("\xCF\xF0\xE8") << false << false;
        // C0 AF would spell U+002F in two bytes where one is enough, a form UTF-8 forbids.
        QTest::newRow("overlong") << QByteArray("\xC0\xAF") << false << false;
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false << false;
    }
    void utf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        QFETCH(bool, looks);
        QCOMPARE(IsValidUtf8(bytes), valid);
        QCOMPARE(LooksLikeUtf8(bytes), looks);
    }
    void roundHalfEven()
    {
        // Ties go to the even neighbour, so 1.5 and 2.5 both give 2; 2.6 is no tie and goes to the
        // nearer 3.
        QCOMPARE(RoundHalfEven(0.5), 0);
        QCOMPARE(RoundHalfEven(1.5), 2);
        QCOMPARE(RoundHalfEven(2.5), 2);
        QCOMPARE(RoundHalfEven(-2.5), -2);
        QCOMPARE(RoundHalfEven(2.6), 3);
    }
    void atomicWriteNeverCreates()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath("missing.ini");
        QVERIFY(!CanOpenExistingForWriting(missing));
        QFile f(dir.filePath("there.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        QVERIFY(CanOpenExistingForWriting(f.fileName()));
        QVERIFY(WriteFileAtomically(f.fileName(), "new content"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new content"));
        // A folder exists too, but it cannot be opened for writing.
        QVERIFY(!CanOpenExistingForWriting(dir.path()));
    }
    void atomicWriteKeepsUserFilesAndPermissions()
    {
        QTemporaryDir dir;
        const QString state = dir.filePath("tessavon-reader.ini");
        auto put = [](const QString &path, const QByteArray &bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        put(state, "old");
        QVERIFY(QFile::setPermissions(state, QFile::ReadOwner | QFile::WriteOwner));
        // Names of the user's that look like a temporary file, and a leftover
        // of ours from a save that was killed.
        const QStringList users {state + ".backup", state + ".old123", state + ".tessavon-save-ab"};
        for (const QString &u : users)
            put(u, "mine");
        // Six characters follow the infix here; the similar user file above has only two and must
        // stay.
        const QString leftover = state + ".tessavon-save-Ab12Cd";
        put(leftover, "half");
        QVERIFY(WriteFileAtomically(state, "new"));
        for (const QString &u : users)
            QVERIFY2(QFile::exists(u), qPrintable(u));
        QVERIFY(!QFile::exists(leftover));
        // Three user files and the state file make four; a temporary file left by this save would
        // make five.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), users.size() + 1);
        // Qt also reports flags for the current user, which the mask drops before comparing.
        const QFile::Permissions all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(state) & all, QFile::ReadOwner | QFile::WriteOwner);
        QFile f(state);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new"));
    }
    void stateTextFallsBackTo1251()
    {
        // D0 9F is valid UTF-8; CF alone is a lead byte without its follower, so it is read as
        // 1251.
        QCOMPARE(DecodeStateText("\xD0\x9F"), QString::fromUtf8("П"));
        QCOMPARE(DecodeStateText("\xCF"), QString::fromUtf8("П"));
    }
};

QTEST_APPLESS_MAIN(TestCodePage)
#include "tst_codepage.moc"

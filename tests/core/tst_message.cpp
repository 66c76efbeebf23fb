// Messages of the lower layers as keys and arguments: the English words are
// the design texts, another wording fills the same places, and the reasons
// of failed system calls come out keyed where the language file words them.
#include "core/Message.h"
#include "core/ReaderError.h"

#include <QtTest>

#include <cerrno>

using core::Message;

class TestMessage : public QObject {
    Q_OBJECT
private slots:
    void words_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("two places") << "A %1 B %2." << QStringList { "x", "y" } << "A x B y.";
        QTest::newRow("places out of order") << "%2 then %1" << QStringList { "x", "y" } << "y then x";
        // An argument that holds a place sign stays as it is.
        QTest::newRow("argument with %2")
            << "File %1: %2" << QStringList { "100%2.txt", "gone" } << "File 100%2.txt: gone";
        QTest::newRow("place without argument") << "%1 and %3" << QStringList { "x" } << "x and %3";
        QTest::newRow("percent alone") << "50% of %1" << QStringList { "it" } << "50% of it";
    }
    void words()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        Message m = Message::Keyed("Msg_Test");
        for (const QString &a : args)
            m.Args.append(Message(a));
        QCOMPARE(m.Words([&](const QString &key) {
            return key == QLatin1String("Msg_Test") ? pattern : QString();
        }),
            expected);
    }

    // A message inside another is worded with the same wording.
    void nestedMessageTakesTheSameWording()
    {
        const Message m = Message::Keyed(
            "Msg_CannotWriteFile", { QStringLiteral("/x/a.wav"), Message::Keyed("Msg_ErrNoSpace") });
        QCOMPARE(m.English(), QStringLiteral("Cannot write the file \"/x/a.wav\": No space left on device"));
        const QHash<QString, QString> ru { { "Msg_CannotWriteFile",
                                               QString::fromUtf8("Не удалось записать файл \"%1\": %2") },
            { "Msg_ErrNoSpace", QString::fromUtf8("На устройстве не осталось места") } };
        QCOMPARE(m.Words([&](const QString &key) { return ru.value(key); }),
            QString::fromUtf8("Не удалось записать файл \"/x/a.wav\": На устройстве не осталось места"));
    }

    // The usual reasons are keyed, and their English is the system's own.
    void systemReasons_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("key");
        QTest::newRow("no space") << ENOSPC << "Msg_ErrNoSpace";
        QTest::newRow("no access") << EACCES << "Msg_ErrAccess";
        QTest::newRow("no such file") << ENOENT << "Msg_ErrNoEntry";
        QTest::newRow("read-only") << EROFS << "Msg_ErrReadOnly";
        QTest::newRow("a folder") << EISDIR << "Msg_ErrIsFolder";
        QTest::newRow("quota") << EDQUOT << "Msg_ErrQuota";
        QTest::newRow("too large") << EFBIG << "Msg_ErrTooLarge";
        QTest::newRow("another") << EBADF << "";
    }
    void systemReasons()
    {
        QFETCH(int, error);
        QFETCH(QString, key);
        const QString system = QString::fromLocal8Bit(std::strerror(error));
        const Message byNumber = core::SystemReason(error);
        QCOMPARE(byNumber.Key, key);
        QCOMPARE(byNumber.English(), system);
        // Qt's file errors come as the system's words.
        const Message byText = core::SystemReason(system);
        QCOMPARE(byText.Key, key);
        QCOMPARE(byText.English(), system);
    }

    // Every key has English words; the error carries its key, what() the English.
    void errorsCarryTheirKey()
    {
        for (const QString &key : core::MessageKeys())
            QVERIFY2(!core::DesignText(key).isEmpty(), qPrintable(key));
        QCOMPARE(core::MessageKeys().removeDuplicates(), 0);
        try {
            throw core::ReaderError(Message::Keyed("Msg_FileMissing", { QStringLiteral("/b.txt") }));
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("File \"/b.txt\" does not exist"));
            const Message m = core::ErrorMessage(std::current_exception());
            QCOMPARE(m.Key, QStringLiteral("Msg_FileMissing"));
            QCOMPARE(m.Args.size(), 1);
        }
        try {
            throw core::ReaderError(QStringLiteral("plain words"));
        } catch (const std::exception &) {
            const Message m = core::ErrorMessage(std::current_exception());
            QVERIFY(m.Key.isEmpty());
            QCOMPARE(m.Words([](const QString &) { return QStringLiteral("never used"); }),
                QStringLiteral("plain words"));
        }
    }
};

QTEST_APPLESS_MAIN(TestMessage)
#include "tst_message.moc"

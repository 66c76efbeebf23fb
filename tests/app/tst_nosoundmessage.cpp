// With no sound server, the reader who presses Speak is told so in the
// chosen language: the sound output's own message, worded from the shipped
// language file.
#include "speech/ProgramEnd.h"
#include "../TestFiles.h"
#include "FormFixture.h"

#include "app/Messages.h"

#include <QComboBox>
#include <QToolButton>
#include <QtTest>

class TestNoSoundMessage : public QObject {
    Q_OBJECT
private slots:
    void speakWithoutSoundServer_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("Russian")
            << "Russian"
            << "Нет устройства вывода звука (не найден ни звуковой сервер, ни звуковая карта).";
        QTest::newRow("English") << "English"
                                 << "No sound output is available (no sound server or sound card was found).";
    }
    void speakWithoutSoundServer()
    {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"),
            testfiles::ReadAll(QStringLiteral(TEST_DATA_DIR "/../../resources/tessavon-readerLng.ini")));
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=" + language.toUtf8() + "\r\n");
        const QString book = fx.Dir.filePath(QStringLiteral("book.txt"));
        testfiles::WriteFixture(book, "A short book that nobody will hear.\r\n");
        app::TReaderForm *form = fx.Show({ book });
        QVERIFY(form);
        QCOMPARE(form->Book.BookFile(), book);
        form->TTSBox->setCurrentIndex(0); // an eSpeak NG mode, which needs the sound output
        const QPoint at = form->Speak->mapToGlobal(form->Speak->rect().center());
        QWidget *under = QApplication::widgetAt(at);
        QVERIFY(under);
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(at));
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Messages.isEmpty(), 10000);
        QVERIFY2(fx.Messages.contains(expected), qPrintable(fx.Messages.join(QLatin1Char('|'))));
        QVERIFY(!form->Reading->SpeechTimer->isActive());
    }
};

int main(int argc, char **argv)
{
    // A server address that leads nowhere, set before the sound system
    // starts; a missing runtime folder keeps it from finding a user server.
    qputenv("PULSE_SERVER", "unix:/nonexistent-tessavon/pulse.sock");
    qputenv("XDG_RUNTIME_DIR", "/nonexistent-tessavon");
    qputenv("PULSE_NO_AUTOSPAWN", "1");
    int status = 0;
    {
        QApplication app(argc, argv);
        TestNoSoundMessage t;
        status = QTest::qExec(&t, argc, argv);
    }
    speech::EndProgram(status);
}

#include "tst_nosoundmessage.moc"

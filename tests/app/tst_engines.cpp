// The engine box and opening an engine, through the real window and the
// real engines.
#include "FormFixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

class TestEngines : public QObject {
    Q_OBJECT
private slots:
    void noTtsListsNothing()
    {
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        QCOMPARE(form->TTSBox->count(), 0);
        QVERIFY(!form->SpeechAvailable);
        QCOMPARE(form->SpPanel->width(), 8);
        form->TTSEngChange(); // does nothing
        QVERIFY(!form->EngineReady);
    }

    void modesComeBeforeVoices()
    {
        FormFixture fx;
        auto *form = fx.Start();
        QVERIFY(form->SpeechAvailable);
        QVERIFY(form->Sapi4EngineCount > 0);
        for (int i = 0; i < form->TTSBox->count(); ++i) {
            const QString entry = form->TTSBox->itemText(i);
            QVERIFY(entry.startsWith(QLatin1Char(' ')));
            QVERIFY2(entry.endsWith(i < form->Sapi4EngineCount ? QStringLiteral("   <4.0>")
                                                               : QStringLiteral("   <5.1>")),
                     qPrintable(entry));
        }
        QVERIFY(!form->EngineReady); // listing opens nothing
        QCOMPARE(form->SapiVersion, 0);
    }

    void noDaemonMeansOnlyModes()
    {
        const QByteArray saved = qgetenv("SPEECHD_ADDRESS");
        qputenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock");
        FormFixture fx;
        QElapsedTimer t;
        t.start();
        auto *form = fx.Start();
        const qint64 took = t.elapsed();
        if (saved.isEmpty())
            qunsetenv("SPEECHD_ADDRESS");
        else
            qputenv("SPEECHD_ADDRESS", saved);
        QCOMPARE(form->TTSBox->count(), form->Sapi4EngineCount);
        QVERIFY2(took < 3000, qPrintable(QString::number(took)));
    }

    void hintsBeforeAnySelection()
    {
        // Without speech the bars keep the window's ranges (with an engine
        // listed they take the saved engine's ranges at start-up).
        FormFixture fx;
        auto *form = fx.Start({QStringLiteral("/notts")});
        form->TrackBar2->setValue(100);
        form->TrackBar1->setValue(65535);
        form->TrackBar3->setValue(-20);
        QCOMPARE(form->TrackBar2->toolTip(), QStringLiteral("Voice pitch 50% [100]"));
        QCOMPARE(form->TrackBar1->toolTip(), QStringLiteral("Volume 100%"));
        QCOMPARE(form->TrackBar3->toolTip(), QStringLiteral("Reading speed 0% [-20]"));
    }

    void modeRangesAreProbed()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the private sound server that scripts/test starts");
        FormFixture fx;
        auto *form = fx.Start();
        form->TTSBox->setCurrentIndex(0);
        form->TTSEngChange();
        QVERIFY(form->EngineReady);
        QCOMPARE(form->SapiVersion, 4);
        QCOMPARE(form->TrackBar2->minimum(), 0);
        QCOMPARE(form->TrackBar2->maximum(), 99);
        QCOMPARE(form->TrackBar3->minimum(), 80);
        QCOMPARE(form->TrackBar3->maximum(), 450);
        QCOMPARE(form->TrackBar1->maximum(), 65535);
        // The bar positions went back to the engine after probing.
        QCOMPARE(int(form->TtsCentral->PitchGet()), form->TrackBar2->value());
        QCOMPARE(int(form->TtsCentral->SpeedGet()), form->TrackBar3->value());
        form->TrackBar1->setValue(65535);
        QCOMPARE(form->TtsCentral->VolumeGet(), 0xFFFFFFFFu);
    }

    void volumeAndSpeedBetweenKinds()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the private sound server that scripts/test starts");
        FormFixture fx;
        auto *form = fx.Start();
        if (form->TTSBox->count() <= form->Sapi4EngineCount)
            QSKIP("no Speech Dispatcher voice listed");
        const int voice = form->Sapi4EngineCount;
        form->TrackBar1->setValue(65535);
        form->TrackBar3->setValue(500);
        form->TTSBox->setCurrentIndex(voice);
        form->TTSEngChange();
        QCOMPARE(form->SapiVersion, 5);
        QCOMPARE(form->TrackBar1->maximum(), 100);
        QCOMPARE(form->TrackBar1->value(), 100);
        QCOMPARE(form->TrackBar3->minimum(), -10);
        QCOMPARE(form->TrackBar3->value(), 10);
        // Reselecting a voice keeps volume and speed.
        form->TrackBar1->setValue(40);
        form->TrackBar3->setValue(-3);
        form->TTSEngChange();
        QCOMPARE(form->TrackBar1->value(), 40);
        QCOMPARE(form->TrackBar3->value(), -3);
        // Back to a mode: the volume times 65535/100, and 0 becomes full.
        form->TrackBar1->setValue(50);
        form->TTSBox->setCurrentIndex(0);
        form->TTSEngChange();
        QCOMPARE(form->SapiVersion, 4);
        QCOMPARE(form->TrackBar1->value(), 32768);
        form->TTSBox->setCurrentIndex(voice);
        form->TTSEngChange();
        form->TrackBar1->setValue(0);
        form->TTSBox->setCurrentIndex(0);
        form->TTSEngChange();
        QCOMPARE(form->TrackBar1->value(), 65535);
        // Only a mode can record.
        form->PointerTimerExec();
        QVERIFY(form->RecSpeak->isEnabled());
    }
};

QTEST_MAIN(TestEngines)
#include "tst_engines.moc"

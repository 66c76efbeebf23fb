// The engine box and opening an engine, through the real window and the
// real engines.
#include "../TestMain.h"
#include "FormFixture.h"
#include "WindowInput.h"

#include "platform/CommandChannel.h"
#include "speech/EspeakEngine.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLocalServer>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

namespace {
QString WriteBook(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("book.txt"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    for (int i = 0; i < 200; ++i)
        f.write("  The voice reads this line aloud, and then the next one.\r\n");
    return path;
}

// An outside command through the window's real command channel, as
// "tessavon-reader --command ID" sends it.
struct Channel {
    platform::CommandChannel Server;
    QLocalSocket Client;
    explicit Channel(const QString &path, app::TReaderForm *form)
        : Server(path)
    {
        Server.TryBecomeServer();
        QObject::connect(&Server, &platform::CommandChannel::CommandReceived, form,
            form->Guard([form](int id) { form->OnCommand(id); }));
        Client.connectToServer(path);
    }
    bool Send(int id)
    {
        if (!Client.waitForConnected(3000))
            return false;
        Client.write(QByteArray::number(id) + '\n');
        return Client.waitForBytesWritten(3000);
    }
};

// The mouse at the middle of a widget, delivered to the widget found there.
QWidget *ClickAt(QWidget *w)
{
    const QPoint global = w->mapToGlobal(w->rect().center());
    QWidget *target = QApplication::widgetAt(global);
    if (!target)
        return nullptr;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFromGlobal(global));
    return target;
}
} // namespace

class TestEngines : public QObject {
    Q_OBJECT
private slots:
    void noTtsListsNothing()
    {
        FormFixture fx;
        auto *form = fx.Show({QStringLiteral("/notts")});
        QVERIFY(form);
        QCOMPARE(form->TTSBox->count(), 0);
        QVERIFY(!form->Reading->SpeechAvailable);
        QCOMPARE(form->SpPanel->width(), 8);
        // The speech panel stays shut, and the engine box out of reach.
        QVERIFY(userinput::ClickOn(form->SpeedButton11));
        QCOMPARE(form->SpPanel->width(), 8);
        QVERIFY(!userinput::ClickOn(form->TTSBox));
        // Asked to read a book, the window opens no engine.
        form->LoadBook(WriteBook(fx.Dir), true);
        KeyOnBook(form, Qt::Key_Return);
        QVERIFY(userinput::ClickOn(form->Speak));
        QVERIFY(!form->Reading->EngineReady);
        QVERIFY(!form->Reading->TtsCentral);
    }

    void modesComeBeforeVoices()
    {
        FormFixture fx;
        auto *form = fx.Start();
        QVERIFY(form->Reading->SpeechAvailable);
        QVERIFY(form->Reading->Sapi4EngineCount > 0);
        for (int i = 0; i < form->TTSBox->count(); ++i) {
            const QString entry = form->TTSBox->itemText(i);
            QVERIFY(entry.startsWith(QLatin1Char(' ')));
            QVERIFY2(entry.endsWith(i < form->Reading->Sapi4EngineCount ? QStringLiteral("   <4.0>")
                                                               : QStringLiteral("   <5.1>")),
                     qPrintable(entry));
        }
        QVERIFY(!form->Reading->EngineReady); // listing opens nothing
        QCOMPARE(form->Reading->SapiVersion, 0);
    }

    void noDaemonMeansOnlyModes()
    {
        const QByteArray saved = qgetenv("SPEECHD_ADDRESS");
        qputenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/speechd.sock");
        FormFixture fx;
        auto *form = fx.Start({}, false);
        form->FormCreate();
        // Start-up did not wait for the missing service (how long it takes
        // to give it up: bench_engines).
        QVERIFY(form->Reading->VoicesPending);
        fx.WaitForVoices();
        if (saved.isEmpty())
            qunsetenv("SPEECHD_ADDRESS");
        else
            qputenv("SPEECHD_ADDRESS", saved);
        QCOMPARE(form->TTSBox->count(), form->Reading->Sapi4EngineCount);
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
        auto *form = fx.Show(QStringList{});
        QVERIFY(form);
        QVERIFY(!form->Reading->EngineReady);
        QVERIFY(ChooseEngine(form, 0));
        QVERIFY(form->Reading->EngineReady);
        QCOMPARE(form->Reading->SapiVersion, 4);
        QCOMPARE(form->TrackBar2->minimum(), 0);
        QCOMPARE(form->TrackBar2->maximum(), 99);
        QCOMPARE(form->TrackBar3->minimum(), 80);
        QCOMPARE(form->TrackBar3->maximum(), 900);
        QCOMPARE(form->TrackBar1->maximum(), 65535);
        // The bar positions went back to the engine after probing.
        QCOMPARE(int(form->Reading->TtsCentral->PitchGet()), form->TrackBar2->value());
        QCOMPARE(int(form->Reading->TtsCentral->SpeedGet()), form->TrackBar3->value());
        QVERIFY(userinput::DragSlider(form->TrackBar1, 0)); // the volume down, then up to full
        QVERIFY(form->Reading->TtsCentral->VolumeGet() < 0xFFFFFFFFu);
        QVERIFY(userinput::DragSlider(form->TrackBar1, form->TrackBar1->width() + 20));
        QCOMPARE(form->TrackBar1->value(), 65535);
        QCOMPARE(form->Reading->TtsCentral->VolumeGet(), 0xFFFFFFFFu);
    }

    // The speed saved for a mode is words a minute, as it always was; the
    // bar reaches on into the engine's fast range. Taken over by a voice, a
    // mode's speed counts over the span it had before: 175 is still -5.
    void savedModeSpeedKeepsItsMeaning_data()
    {
        QTest::addColumn<int>("saved");
        QTest::addColumn<int>("voiceRate");
        QTest::newRow("the slowest") << 80 << -10;
        QTest::newRow("the default") << 175 << -5;
        QTest::newRow("the old fastest") << 450 << 10;
        QTest::newRow("five times") << 900 << 10;
    }
    void savedModeSpeedKeepsItsMeaning()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the private sound server that scripts/test starts");
        QFETCH(int, saved);
        QFETCH(int, voiceRate);
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"),
            QStringLiteral("[Settings]\nTTS_Eng=0\nTTS_Speed=%1\n").arg(saved).toUtf8());
        auto *form = fx.Show(QStringList {});
        QVERIFY(form);
        QCOMPARE(form->TrackBar3->value(), saved);
        QVERIFY(ChooseEngine(form, 0));
        QCOMPARE(form->TrackBar3->value(), saved);
        QCOMPARE(int(form->Reading->TtsCentral->SpeedGet()), saved);
        if (form->TTSBox->count() <= form->Reading->Sapi4EngineCount)
            QSKIP("no Speech Dispatcher voice listed to take the speed over");
        QVERIFY(ChooseEngine(form, form->Reading->Sapi4EngineCount));
        QCOMPARE(form->TrackBar3->minimum(), -10);
        QCOMPARE(form->TrackBar3->maximum(), 10);
        QCOMPARE(form->TrackBar3->value(), voiceRate);
    }

    void volumeAndSpeedBetweenKinds()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the private sound server that scripts/test starts");
        FormFixture fx;
        auto *form = fx.Show(QStringList{});
        QVERIFY(form);
        if (form->TTSBox->count() <= form->Reading->Sapi4EngineCount)
            QSKIP("no Speech Dispatcher voice listed");
        const int voice = form->Reading->Sapi4EngineCount;
        if (form->SpPanel->width() < 50)
            QVERIFY(userinput::ClickOn(form->SpeedButton11));
        QSlider *volume = form->TrackBar1;
        QSlider *speed = form->TrackBar3;
        const auto dragTo = [](QSlider *bar, double share) { // a share of the way along the bar
            const int x = share >= 1 ? bar->width() + 20 : share <= 0 ? -20 : int(bar->width() * share);
            return userinput::DragSlider(bar, x);
        };
        QVERIFY(dragTo(volume, 1));
        QVERIFY(dragTo(speed, 1));
        QCOMPARE(volume->value(), volume->maximum());
        QCOMPARE(speed->value(), speed->maximum());
        QVERIFY(ChooseEngine(form, voice));
        QCOMPARE(form->Reading->SapiVersion, 5);
        QCOMPARE(volume->maximum(), 100);
        QCOMPARE(volume->value(), 100);
        QCOMPARE(speed->minimum(), -10);
        QCOMPARE(speed->value(), 10);
        // Reselecting a voice keeps volume and speed.
        QVERIFY(dragTo(volume, 0.4));
        QVERIFY(dragTo(speed, 0.3));
        const int volumeSet = volume->value(), speedSet = speed->value();
        QVERIFY(volumeSet > 0 && volumeSet < 100);
        QVERIFY(speedSet > -10 && speedSet < 10);
        QVERIFY(ChooseEngine(form, voice));
        QCOMPARE(volume->value(), volumeSet);
        QCOMPARE(speed->value(), speedSet);
        // Back to a mode: the volume times 65535/100, and 0 becomes full.
        QVERIFY(dragTo(volume, 0.5));
        const int half = volume->value();
        QVERIFY(half > 0 && half < 100);
        QVERIFY(ChooseEngine(form, 0));
        QCOMPARE(form->Reading->SapiVersion, 4);
        QCOMPARE(volume->value(), qRound(half * 65535.0 / 100.0));
        QVERIFY(ChooseEngine(form, voice));
        QVERIFY(dragTo(volume, 0));
        QCOMPARE(volume->value(), 0);
        QVERIFY(ChooseEngine(form, 0));
        QCOMPARE(volume->value(), 65535);
        // Only a mode can record.
        QTRY_VERIFY(form->RecSpeak->isEnabled());
    }

    // The service's voices come after start-up; a saved voice is selected
    // then, in its own units, and a reading command given before waits for
    // it instead of reading with a mode.
    void savedVoiceIsSelectedWhenTheListComes()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER") || qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS"))
            QSKIP("needs the private sound server and speech service that scripts/test starts");
        const int modes = int(speech::EspeakEngine::Modes().size());
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"),
            QStringLiteral("[Settings]\nTTS_Eng=%1\nTTS_Vol=40\nTTS_Speed=-3\nTTS_UseDic=0\n")
                .arg(modes + 1)
                .toUtf8());
        auto *form = fx.Start({WriteBook(fx.Dir)}, false);
        Channel channel(fx.Dir.filePath(QStringLiteral("cmd.sock")), form);
        int firstKind = -1;
        form->Reading->SpeakTap = [&](const QString &) {
            if (firstKind < 0)
                firstKind = form->Reading->SapiVersion;
        };
        form->FormCreate();
        // Start-up did not wait for the service.
        QVERIFY(form->Reading->VoicesPending);
        QCOMPARE(form->TTSBox->count(), modes);
        QCOMPARE(form->TTSBox->currentIndex(), -1);
        QVERIFY(channel.Send(40045));
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->VoicesPending, 90000);
        if (form->TTSBox->count() <= modes + 1)
            QSKIP("the speech service lists fewer than two voices");
        QCOMPARE(form->TTSBox->currentIndex(), modes + 1);
        QTRY_VERIFY_WITH_TIMEOUT(firstKind >= 0, 10000);
        QCOMPARE(firstKind, 5); // the first chunk went to the saved voice
        QCOMPARE(form->Reading->SpVoice->SelectedVoice(), 1);
        QCOMPARE(form->TrackBar1->value(), 40);
        QCOMPARE(form->TrackBar3->value(), -3);
        QCOMPARE(form->Reading->SpVoice->VolumeGet(), 40);
        QCOMPARE(form->Reading->SpVoice->RateGet(), -3);
        QVERIFY(channel.Send(40047));
        QTRY_VERIFY(!form->Reading->Speaking);
    }

    // A service that accepts the connection and never answers: start-up is
    // as quick as without one, the box keeps the modes, and a start waiting
    // for the saved voice reads with the mode once the service is given up.
    void silentServiceCostsNothing()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the private sound server that scripts/test starts");
        QTemporaryDir dir;
        QLocalServer silent; // listens, never answers
        QVERIFY(silent.listen(dir.filePath(QStringLiteral("speechd.sock"))));
        const QByteArray saved = qgetenv("SPEECHD_ADDRESS");
        qputenv("SPEECHD_ADDRESS", "unix_socket:" + dir.filePath(QStringLiteral("speechd.sock")).toUtf8());
        const int modes = int(speech::EspeakEngine::Modes().size());
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"),
            QStringLiteral("[Settings]\nTTS_Eng=%1\nTTS_UseDic=0\n").arg(modes).toUtf8());
        auto *form = fx.Start({WriteBook(fx.Dir)}, false);
        QStringList spoken;
        int spokenWhilePending = 0;
        form->Reading->SpeakTap = [&](const QString &text) {
            spoken << text;
            spokenWhilePending += form->Reading->VoicesPending ? 1 : 0;
        };
        form->FormCreate();
        // Start-up did not wait for the service (how long it takes: bench_engines).
        QVERIFY(form->Reading->VoicesPending);
        // The service's address stays the silent one until the background
        // listing has given up: a busy machine starts that thread late.
        const auto restoreAddress = [saved] {
            if (saved.isEmpty())
                qunsetenv("SPEECHD_ADDRESS");
            else
                qputenv("SPEECHD_ADDRESS", saved);
        };
        auto restore = qScopeGuard(restoreAddress);
        QVERIFY(fx.ShowStarted());
        QVERIFY(ClickSpeak(form));
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->VoicesPending, 30000);
        restore.dismiss();
        restoreAddress();
        QCOMPARE(form->TTSBox->count(), modes);
        QVERIFY(!form->Reading->SpVoice);
        QTRY_VERIFY_WITH_TIMEOUT(!spoken.isEmpty(), 10000);
        QCOMPARE(spokenWhilePending, 0); // it waited for the saved voice
        QCOMPARE(form->Reading->SapiVersion, 4);
        PressEscape(form);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
    }

    // The open list widens the box across the speech panel; closing it puts
    // the box back.
    void openListWidensTheBox()
    {
        FormFixture fx;
        auto *form = fx.Show(QStringList{});
        QVERIFY(form);
        if (form->SpPanel->width() == 8)
            QTest::mouseClick(form->SpeedButton11, Qt::LeftButton);
        QVERIFY(form->SpPanel->width() > 8);
        QCOMPARE(form->TTSBox->width(), 134);
        QVERIFY(ClickAt(form->TTSBox) == form->TTSBox);
        QTRY_VERIFY(form->TTSBox->view()->isVisible());
        QCOMPARE(form->TTSBox->width(), form->SpPanel->width() - form->TTSBox->x() - 1);
        QCOMPARE(form->CB_UseDic->y(), form->TTSBox->y());
        QTest::keyClick(form->TTSBox->view(), Qt::Key_Escape);
        QTRY_VERIFY(!form->TTSBox->view()->isVisible());
        QCOMPARE(form->TTSBox->width(), 134);
        QCOMPARE(form->CB_UseDic->y(), -1);
    }

    // A voice the service refuses (here one that it no longer has): the box
    // goes back to the entry that still speaks, and says why.
    void refusedVoiceKeepsTheOldEntry()
    {
        if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))
            QSKIP("needs the private sound server that scripts/test starts");
        FormFixture fx;
        auto *form = fx.Show(QStringList{});
        QVERIFY(form);
        if (form->SpPanel->width() == 8)
            QTest::mouseClick(form->SpeedButton11, Qt::LeftButton);
        QVERIFY(ChooseEngine(form, 0));
        QCOMPARE(form->Reading->SapiVersion, 4);
        // The service's list changed since start-up: the last entry is gone.
        form->TTSBox->addItem(QStringLiteral(" gone-voice   <5.1>"));
        const int gone = form->TTSBox->count() - 1;
        QVERIFY(ClickAt(form->TTSBox) == form->TTSBox);
        QTRY_VERIFY(form->TTSBox->view()->isVisible());
        QTest::keyClick(form->TTSBox->view(), Qt::Key_End);
        QCOMPARE(form->TTSBox->view()->currentIndex().row(), gone);
        QTest::keyClick(form->TTSBox->view(), Qt::Key_Return);
        QTRY_COMPARE(fx.Messages.size(), 1);
        QVERIFY2(fx.Messages.first().contains(QStringLiteral("voice")), qPrintable(fx.Messages.first()));
        QCOMPARE(form->TTSBox->currentIndex(), 0);
        QCOMPARE(form->Reading->SapiVersion, 4);
        QVERIFY(form->Reading->EngineReady);
    }
};

READER_TEST_MAIN(TestEngines)
#include "tst_engines.moc"

// The desktop's player controls (MPRIS, driven here with playerctl as a
// desktop's media keys drive them) on a session bus of the test's own:
// Play while reading goes on without a break, and the status follows
// reading without the player asking the window.
#include "speech/ProgramEnd.h"
#include "DialogAnswers.h"
#include "FormFixture.h"
#include "UserInput.h"
#include "WindowInput.h"

#include "platform/MprisPlayer.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#define REQUIRE_SOUND()                                                                                      \
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))                                                         \
    QSKIP("needs the private sound server that scripts/test starts")

namespace {

// Numbered sentences: a text handed twice, or one left out, shows in the
// numbers.
QString WriteNumbered(const QString &path, int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "Sentence " + QByteArray::number(i) + " tells of the harbour and the boats. ";
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text + "\r\n");
    return path;
}

// The sentence numbers in the order they were handed to the engine.
QList<int> Numbers(const QString &spoken)
{
    QList<int> numbers;
    const QRegularExpression number(QStringLiteral("Sentence\\s+(\\d+)\\b"));
    for (auto it = number.globalMatch(spoken); it.hasNext();)
        numbers << it.next().captured(1).toInt();
    return numbers;
}

// playerctl against this window's player; the event loop runs meanwhile,
// as the window answers the bus.
QString PlayerCtl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("playerctl"), QStringList { QStringLiteral("-p"), QStringLiteral("tessavon_reader") } + args);
    if (!p.waitForStarted(5000))
        return QStringLiteral("(playerctl did not start)");
    if (!QTest::qWaitFor([&p] { return p.state() == QProcess::NotRunning; }, 20000))
        return QStringLiteral("(playerctl did not end)");
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

app::TReaderForm *Ready(FormFixture &fx, const QString &book)
{
    app::TReaderForm *form = fx.Start();
    form->resize(800, 500);
    form->show();
    if (!QTest::qWaitForWindowExposed(form))
        return nullptr;
    form->LoadBook(book, true);
    form->TTSBox->setCurrentIndex(0);
    return form;
}
// A window on a book of numbered sentences, its player on the bus, and
// what it hands the engine.
struct PlayerRig {
    FormFixture Fx;
    app::TReaderForm *Form = nullptr;
    std::unique_ptr<platform::MprisPlayer> Player;
    QString Spoken;

    bool Start(int sentences)
    {
        Form = Ready(Fx, WriteNumbered(Fx.Dir.filePath(QStringLiteral("Harbour.txt")), sentences));
        if (!Form)
            return false;
        Player = std::make_unique<platform::MprisPlayer>([form = Form] { return form->MediaState(); });
        Form->ConnectPlayer(Player.get());
        Form->Reading->SpeechBufSize = 60;
        Form->Reading->SpeakTap = [this](const QString &text) { Spoken += text; };
        return Player->Register();
    }
};
} // namespace

class TestPlayerControls : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { EndDialogAnswers(); }

    void playWhileReadingGoesOn()
    {
        REQUIRE_SOUND();
        PlayerRig rig;
        QVERIFY(rig.Start(40));
        app::TReaderForm *form = rig.Form;
        const QString &spoken = rig.Spoken;
        QCOMPARE(PlayerCtl({ QStringLiteral("status") }), QStringLiteral("Stopped"));
        KeyOnBook(form, Qt::Key_Return);
        // A chunk sounds and one waits behind it.
        QTRY_VERIFY_WITH_TIMEOUT(Numbers(spoken).size() >= 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(PlayerCtl({ QStringLiteral("status") }), QStringLiteral("Playing"), 20000);
        QVERIFY(form->Reading->SpeechTimer->isActive());
        QCOMPARE(PlayerCtl({ QStringLiteral("play") }), QString());
        const int before = Numbers(spoken).size();
        QTRY_VERIFY_WITH_TIMEOUT(Numbers(spoken).size() >= before + 2, 30000);
        PressEscape(form);
        QTRY_COMPARE_WITH_TIMEOUT(PlayerCtl({ QStringLiteral("status") }), QStringLiteral("Stopped"), 20000);
        const QList<int> numbers = Numbers(spoken);
        for (int i = 0; i < numbers.size(); ++i)
            QVERIFY2(numbers[i] == i + 1, qPrintable(spoken));
    }

    // A recording is no playback: the player shows it as stopped, and its
    // play-pause and stop keys leave it alone; Escape ends it with its file.
    void aRecordingIsNoPlayback()
    {
        REQUIRE_SOUND();
        PlayerRig rig;
        QVERIFY(rig.Start(400));
        app::TReaderForm *form = rig.Form;
        FormFixture &fx = rig.Fx;
        const QString &spoken = rig.Spoken;
        AnswerSaveDialog(0, QStringLiteral("harbour"));
        userinput::ActivateWindow(form);
        form->TempElem->setFocus();
        QTest::keyClick(form->TempElem, Qt::Key_R, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->Recording && Numbers(spoken).size() >= 2, 30000);
        // The player's answers come after the window has taken each command.
        for (const char *command : { "play-pause", "stop", "play", "next" }) {
            QCOMPARE(PlayerCtl({ QLatin1String(command) }), QString());
            QVERIFY2(form->Reading->Recording, command);
            QCOMPARE(PlayerCtl({ QStringLiteral("status") }), QStringLiteral("Stopped"));
        }
        PressEscape(form);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Messages.isEmpty(), 60000);
        QVERIFY2(fx.Messages.first().endsWith(QLatin1String(" Kb written to file!")), qPrintable(fx.Messages.first()));
        QVERIFY(QFileInfo(fx.Dir.filePath(QStringLiteral("harbour.wav"))).size() > 44);
    }
};

// A session bus of the test's own, there before Qt connects to any. It
// starts no services: a file dialog that asked for one (a desktop portal)
// would wait for it.
int main(int argc, char **argv)
{
    pid_t busPid = 0;
    char config[] = "/tmp/tessavon-bus-XXXXXX";
    const int fd = ::mkstemp(config);
    if (fd >= 0) {
        static const char text[] = "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
                                   "<policy context=\"default\"><allow send_destination=\"*\"/>"
                                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        [[maybe_unused]] const ssize_t n = ::write(fd, text, sizeof text - 1);
        ::close(fd);
    }
    const QByteArray command
        = "dbus-daemon --config-file=" + QByteArray(config) + " --fork --print-address=1 --print-pid=1";
    if (FILE *p = ::popen(command.constData(), "r")) {
        char address[512] = {}, pid[32] = {};
        if (std::fgets(address, sizeof address, p) && std::fgets(pid, sizeof pid, p)) {
            address[std::strcspn(address, "\n")] = 0;
            ::setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
            busPid = pid_t(std::atoi(pid));
        }
        ::pclose(p);
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        TestPlayerControls test;
        result = QTest::qExec(&test, argc, argv);
    }
    if (busPid > 0)
        ::kill(busPid, SIGTERM);
    ::unlink(config);
    speech::EndProgram(result);
}

#include "tst_playercontrols.moc"

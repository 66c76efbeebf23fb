// Recording through the window as a reader does it: Ctrl+R and the save
// dialog (format by filter or typed extension, overwrite question on the
// name really written), "Record book to files…" from the menu with its
// folder dialog and progress, the failures a disk or folder can cause, and
// the outside start command while a speech service voice reads.
#include "../TestMain.h"
#include "../TestFiles.h"
#include "DialogAnswers.h"
#include "FormFixture.h"
#include "UserInput.h"
#include "WindowInput.h"

#include "platform/CommandChannel.h"
#include "platform/IniFile.h"
#include "platform/QuitSignals.h"
#include "view/PageControl.h"
#include "speech/ChunkCutter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <QtEndian>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#define REQUIRE_SOUND()                                                                                      \
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER"))                                                         \
    QSKIP("needs the private sound server that scripts/test starts")

namespace {


const char *Sentence = "The ferry crossed the grey water, and the pilot counted the buoys aloud. ";

QString WriteText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(text);
    return path;
}

QByteArray Repeat(int sentences)
{
    QByteArray b;
    for (int i = 0; i < sentences; ++i)
        b += Sentence;
    return b + "\r\n";
}

// Three chapters, each after a run of empty lines, which makes a contents
// entry; the first one opens the book.
QString WriteChapters(const QString &folder, int middleSentences = 3)
{
    const QByteArray gap = "\r\n\r\n\r\n\r\n\r\n";
    return WriteText(folder + QStringLiteral("/Harbour.txt"),
        "Chapter One\r\n" + Repeat(3) + gap + "Chapter Two\r\n" + Repeat(middleSentences) + gap
            + "Chapter Three\r\n" + Repeat(2));
}

QJsonObject Probe(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"), QStringLiteral("json"),
            QStringLiteral("-show_format"), QStringLiteral("-show_streams"), file });
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
// The chapters of a file: title and start in seconds.
QList<QPair<QString, double>> Chapters(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
        { QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"), QStringLiteral("json"),
            QStringLiteral("-show_chapters"), file });
    QList<QPair<QString, double>> list;
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return list;
    for (const QJsonValue &v :
        QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QLatin1String("chapters")).toArray()) {
        const QJsonObject c = v.toObject();
        list.append({ c.value(QLatin1String("tags")).toObject().value(QLatin1String("title")).toString(),
            c.value(QLatin1String("start_time")).toString().toDouble() });
    }
    return list;
}
double Duration(const QJsonObject &probe)
{
    return probe.value(QLatin1String("format")).toObject().value(QLatin1String("duration")).toString().toDouble();
}
QString Tag(const QJsonObject &probe, const QString &name)
{
    for (const QJsonObject &o : { probe.value(QLatin1String("format")).toObject(),
             probe.value(QLatin1String("streams")).toArray().at(0).toObject() }) {
        const QJsonObject tags = o.value(QLatin1String("tags")).toObject();
        for (auto it = tags.begin(); it != tags.end(); ++it)
            if (it.key().compare(name, Qt::CaseInsensitive) == 0)
                return it.value().toString();
    }
    return {};
}

// Format: steps down the list (0 wave, 1 MP3, 2 Opus, 3 FLAC, 4 audiobook).
// Answered by the keyboard alone, Tab going through the controls in the
// order they are shown.
void AnswerBookDialog(const QString &folder, int format, bool subtitles = false)
{
    WhenShown<QDialog>(QStringLiteral("RecordBookDialog"), [=](QDialog *d) {
        auto *edit = d->findChild<QLineEdit *>(QStringLiteral("folderEdit"));
        auto *browse = d->findChild<QToolButton *>(QStringLiteral("browseButton"));
        auto *types = d->findChild<QComboBox *>(QStringLiteral("formatBox"));
        auto *box = d->findChild<QCheckBox *>(QStringLiteral("subtitlesBox"));
        QVERIFY(edit && browse && types && box);
        TypeInto(edit, folder);
        for (QWidget *next : { static_cast<QWidget *>(browse), static_cast<QWidget *>(types),
                 static_cast<QWidget *>(box) }) {
            QTest::keyClick(d->focusWidget(), Qt::Key_Tab);
            QCOMPARE(d->focusWidget(), next);
            if (next == types)
                for (int i = 0; i < format; ++i)
                    QTest::keyClick(types, Qt::Key_Down);
        }
        if (box->isChecked() != subtitles)
            QTest::keyClick(box, Qt::Key_Space);
        QCOMPARE(box->isChecked(), subtitles);
        QTest::keyClick(box, Qt::Key_Tab);
        auto *ok = qobject_cast<QPushButton *>(d->focusWidget());
        QVERIFY(ok);
        QCOMPARE(ok->text().remove(QLatin1Char('&')), QStringLiteral("OK"));
        QTest::keyClick(ok, Qt::Key_Space);
        QVERIFY(!d->isVisible());
    });
}

// The window as a reader has it: shown, a book open, eSpeak NG's first
// mode at its fastest (files fill quickly).
app::TReaderForm *Ready(FormFixture &fx, const QString &book)
{
    app::TReaderForm *form = fx.Start();
    form->resize(800, 500);
    form->show();
    if (!QTest::qWaitForWindowExposed(form))
        return nullptr;
    form->LoadBook(book, true);
    form->TTSBox->setCurrentIndex(0);
    form->TrackBar3->setValue(450);
    return form;
}

void PressCtrlR(app::TReaderForm *form)
{
    // The shortcut acts where the reader's focus is: on the book.
    userinput::ActivateWindow(form);
    form->TempElem->setFocus();
    QTest::keyClick(form->TempElem, Qt::Key_R, Qt::ControlModifier);
}

// Chooses "Record book to files…" in the window's menu with the mouse.
void ChooseRecordBook(app::TReaderForm *form)
{
    QMenu *menu = form->SetupPopup;
    menu->popup(form->mapToGlobal(QPoint(40, 40)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QRect r = menu->actionGeometry(form->SetupPopup_RecordBook);
    QVERIFY(r.isValid());
    QTest::mouseClick(menu, Qt::LeftButton, {}, r.center());
}

// The progress of "Record book to files…" while it shows; null otherwise.
QProgressDialog *BookProgress()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("RecordBookProgress") && w->isVisible())
            return qobject_cast<QProgressDialog *>(w);
    return nullptr;
}

// The size fields of a wave file against its length: a file whose end was
// never written says 0 bytes of sound.
QString WaveHeaderFault(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot open");
    const QByteArray head = f.read(44);
    const qint64 size = f.size();
    if (head.size() < 44 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return QStringLiteral("no wave header");
    auto le32 = [&](int at) { return qint64(qFromLittleEndian<quint32>(head.constData() + at)); };
    if (le32(4) != size - 8)
        return QStringLiteral("RIFF says %1 bytes, the file has %2").arg(le32(4) + 8).arg(size);
    // The chunks tile the rest of the file exactly, and one holds sound.
    qint64 data = 0;
    qint64 at = 12;
    while (at + 8 <= size) {
        f.seek(at);
        const QByteArray chunk = f.read(8);
        const qint64 length = qint64(qFromLittleEndian<quint32>(chunk.constData() + 4));
        if (chunk.startsWith("data"))
            data = length;
        at += 8 + length + (length & 1);
    }
    if (at != size)
        return QStringLiteral("the chunks end at %1, the file at %2").arg(at).arg(size);
    if (data > 0)
        return QString();
    return QStringLiteral("no data chunk");
}

bool AnyMessageContains(const QStringList &messages, const QString &part)
{
    for (const QString &m : messages)
        if (m.contains(part))
            return true;
    return false;
}

using testfiles::FileSizeLimit;
} // namespace

class TestRecording : public QObject {
    Q_OBJECT
    double ReferenceSeconds = 0; // the chapter recorded as a wave file

    // Records the book from its start through Ctrl+R and the save dialog.
    QString RecordThroughDialog(FormFixture &fx, app::TReaderForm *form, int filter, const QString &name)
    {
        AnswerSaveDialog(filter, name);
        PressCtrlR(form);
        if (!QTest::qWaitFor([&fx] { return !fx.Messages.isEmpty(); }, 120000))
            return QStringLiteral("(no message after 120 s; recording: %1, speaking: %2)").arg(form->Reading->Recording).arg(form->Reading->Speaking);
        return form->Reading->Recording ? QStringLiteral("(still recording after: %1)").arg(fx.Messages.join(QLatin1Char('|')))
                               : fx.Messages.value(0);
    }

private slots:
    void cleanup() { EndDialogAnswers(); }

    void formats_data()
    {
        QTest::addColumn<int>("filter"); // steps down the file type list
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("rate");
        QTest::newRow("wave") << 0 << "chapter" << "chapter.wav" << "pcm_s16le" << 22050;
        QTest::newRow("mp3") << 1 << "chapter" << "chapter.mp3" << "mp3" << 22050;
        QTest::newRow("opus") << 2 << "chapter" << "chapter.opus" << "opus" << 48000;
        QTest::newRow("flac") << 3 << "chapter" << "chapter.flac" << "flac" << 22050;
        QTest::newRow("typed .ogg, wave filter") << 0 << "chapter.ogg" << "chapter.ogg" << "opus" << 48000;
        QTest::newRow("typed .flac, mp3 filter") << 1 << "chapter.FLAC" << "chapter.FLAC" << "flac" << 22050;
    }
    void formats()
    {
        REQUIRE_SOUND();
        QFETCH(int, filter);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QString, codec);
        QFETCH(int, rate);
        if (ReferenceSeconds == 0) {
            FormFixture ref;
            auto *form = Ready(ref, WriteText(ref.Dir.filePath(QStringLiteral("Harbour.txt")), Repeat(6)));
            QVERIFY(form);
            const QString message = RecordThroughDialog(ref, form, 0, QStringLiteral("reference"));
            QVERIFY2(message.endsWith(QLatin1String(" Kb written to file!")), qPrintable(message));
            ReferenceSeconds = Duration(Probe(ref.Dir.filePath(QStringLiteral("reference.wav"))));
            QVERIFY(ReferenceSeconds > 3);
        }
        FormFixture fx;
        auto *form = Ready(fx, WriteText(fx.Dir.filePath(QStringLiteral("Harbour.txt")), Repeat(6)));
        QVERIFY(form);
        const QString message = RecordThroughDialog(fx, form, filter, typed);
        const QString file = fx.Dir.filePath(written);
        QCOMPARE(message, QString::number(QFileInfo(file).size() / 1024) + QStringLiteral(" Kb written to file!"));
        QCOMPARE(fx.Messages.size(), 1);
        const QJsonObject probe = Probe(file);
        QVERIFY2(!probe.isEmpty(), "the file does not decode");
        const QJsonObject stream = probe.value(QLatin1String("streams")).toArray().at(0).toObject();
        QCOMPARE(stream.value(QLatin1String("codec_name")).toString(), codec);
        QCOMPARE(stream.value(QLatin1String("sample_rate")).toString().toInt(), rate);
        QCOMPARE(stream.value(QLatin1String("channels")).toInt(), 1);
        const double seconds = Duration(probe);
        QVERIFY2(std::abs(seconds - ReferenceSeconds) <= ReferenceSeconds / 100,
            qPrintable(QStringLiteral("%1 s against %2 s").arg(seconds).arg(ReferenceSeconds)));
        QCOMPARE(Tag(probe, QStringLiteral("title")), QStringLiteral("Harbour"));
        // The engine speaks to the sound card again.
        QCOMPARE(form->Reading->TtsCentral->SelectedDestination(), speech::EspeakEngine::Destination::Sound);
        form->PointerTimerExec();
        QVERIFY(!form->RecSpeak->isChecked());
    }

    // The overwrite question is asked for the name really written: typing
    // "chapter1" with the wave type chosen asks about "chapter1.wav".
    void overwriteIsAskedForTheRealName()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = Ready(fx, WriteText(fx.Dir.filePath(QStringLiteral("Harbour.txt")), Repeat(2)));
        QVERIFY(form);
        const QString existing = WriteText(fx.Dir.filePath(QStringLiteral("chapter1.wav")), "keep me");
        QStringList asked;
        bool cancelled = false;
        AnswerSaveDialog(0, QStringLiteral("chapter1"));
        // "No" leaves the dialog open; then it is cancelled.
        WhenShown<QMessageBox>(QString(), [&](QMessageBox *box) {
            asked << box->text();
            ClickButton(box->button(QMessageBox::No));
            WhenShown<QFileDialog>(QStringLiteral("SaveDialog"), [&cancelled](QFileDialog *d) {
                QTest::keyClick(d, Qt::Key_Escape);
                cancelled = !d->isVisible();
            });
        });
        PressCtrlR(form);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 5000);
        QVERIFY2(asked.first().contains(QLatin1String("chapter1.wav")), qPrintable(asked.first()));
        QTRY_VERIFY_WITH_TIMEOUT(cancelled, 30000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(userinput::PostedEventsDone());
        QVERIFY(!form->Reading->Recording);
        QFile f(existing);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));
        QVERIFY(fx.Messages.isEmpty());
    }

    // What goes wrong with the file ends the recording at once with its
    // reason, and no size message claims success.
    void failuresEndTheRecording_data()
    {
        QTest::addColumn<bool>("wholeBook");
        QTest::addColumn<QString>("target"); // file name or folder; empty: a full disk
        QTest::addColumn<QString>("message");
        QTest::newRow("full disk, one file") << false << "" << "Cannot write the file";
        QTest::newRow("missing folder for the book") << true << "/nonexistent-folder" << "The folder \"/nonexistent-folder\" cannot be written.";
        QTest::newRow("full disk, book per chapter") << true << "" << "Cannot write the file";
        QTest::newRow("full disk, audiobook") << true << "" << "Cannot write the file";
        QTest::newRow("missing folder for the audiobook") << true << "/nonexistent-folder" << "The folder \"/nonexistent-folder\" cannot be written.";
    }
    void failuresEndTheRecording()
    {
        REQUIRE_SOUND();
        QFETCH(bool, wholeBook);
        QFETCH(QString, target);
        QFETCH(QString, message);
        FormFixture fx;
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        auto *form = Ready(fx, WriteChapters(fx.Dir.path(), 40));
        QVERIFY(form);
        std::unique_ptr<FileSizeLimit> limit;
        if (target.isEmpty())
            limit = std::make_unique<FileSizeLimit>(60000);
        if (wholeBook) {
            const int format = QString::fromLatin1(QTest::currentDataTag()).contains(QLatin1String("audiobook")) ? 4 : 0;
            AnswerBookDialog(target.isEmpty() ? out : target, format);
            ChooseRecordBook(form);
        } else {
            AnswerSaveDialog(0, target.isEmpty() ? out + QStringLiteral("/full") : target);
            PressCtrlR(form);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Messages.isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->Recording, 5000);
        limit.reset();
        QVERIFY2(fx.Messages.first().startsWith(message), qPrintable(fx.Messages.join(QLatin1Char('|'))));
        // A second notice would come from the end of the recording: the
        // engine has let go of the file, and what it posted has run.
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->TtsCentral->IsSpeaking(), 30000);
        QVERIFY(userinput::PostedEventsDone());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(fx.Messages.size(), 1);
        QVERIFY(!AnyMessageContains(fx.Messages, QStringLiteral("Kb written")));
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        form->PointerTimerExec();
        QVERIFY(!form->RecSpeak->isChecked());
        QVERIFY(!form->Reading->Speaking);
        if (wholeBook && target.isEmpty()) {
            // The file cut off by the full disk is not left behind.
            const QStringList left = QDir(out).entryList(QDir::Files);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('|'))));
        }
        // The window reads aloud again afterwards.
        QCOMPARE(form->Reading->TtsCentral->SelectedDestination(), speech::EspeakEngine::Destination::Sound);
    }

    // Without speech (/notts) Ctrl+R opens no dialog and records nothing.
    void noRecordingWithoutSpeech()
    {
        FormFixture fx;
        auto *form = fx.Show({ QStringLiteral("/notts") });
        QVERIFY(form);
        form->LoadBook(WriteText(fx.Dir.filePath(QStringLiteral("Harbour.txt")), Repeat(2)), true);
        bool dialog = false;
        WhenShown<QFileDialog>(QString(), [&](QFileDialog *d) {
            dialog = true;
            d->reject();
        });
        PressCtrlR(form);
        QVERIFY(userinput::PostedEventsDone()); // a dialog opened from a posted call would be open by now
        QVERIFY(!dialog);
        QVERIFY(!form->Reading->Recording);
        form->PointerTimerExec();
        QVERIFY(!form->RecSpeak->isChecked());
    }

    // Three chapters become three files named and tagged by track; together
    // they last as long as the book recorded into one file.
    void bookPerChapter()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        auto *form = Ready(fx, WriteChapters(fx.Dir.path()));
        QVERIFY(form);
        AnswerBookDialog(out, 0);
        ChooseRecordBook(form);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Messages.isEmpty(), 120000);
        QVERIFY(!form->Reading->Recording);
        QCOMPARE(fx.Messages.size(), 1);
        QVERIFY2(fx.Messages.first().startsWith(QLatin1String("3 files (")), qPrintable(fx.Messages.first()));
        const QStringList names { QStringLiteral("01 - Chapter One.wav"), QStringLiteral("02 - Chapter Two.wav"),
            QStringLiteral("03 - Chapter Three.wav") };
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name), names);
        double sum = 0;
        const QStringList titles { QStringLiteral("Chapter One"), QStringLiteral("Chapter Two"),
            QStringLiteral("Chapter Three") };
        for (int i = 0; i < 3; ++i) {
            const QJsonObject probe = Probe(QDir(out).filePath(names[i]));
            QCOMPARE(Tag(probe, QStringLiteral("track")).section(QLatin1Char('/'), 0, 0), QString::number(i + 1));
            QCOMPARE(Tag(probe, QStringLiteral("title")), QStringLiteral("Harbour - ") + titles[i]);
            QVERIFY(Duration(probe) > 1.0);
            sum += Duration(probe);
        }
        // The same book into one file from its start.
        FormFixture ref;
        auto *one = Ready(ref, WriteChapters(ref.Dir.path()));
        QVERIFY(one);
        const QString message = RecordThroughDialog(ref, one, 0, QStringLiteral("whole"));
        QVERIFY2(message.endsWith(QLatin1String(" Kb written to file!")), qPrintable(message));
        const double whole = Duration(Probe(ref.Dir.filePath(QStringLiteral("whole.wav"))));
        QVERIFY2(std::abs(sum - whole) <= whole / 100,
            qPrintable(QStringLiteral("chapters %1 s, whole book %2 s").arg(sum).arg(whole)));
    }

    // The book into one audiobook file: a chapter at each contents entry,
    // named after it and starting where the running sum of the per-chapter
    // files does; the whole as long as they are together (within 1 %), with
    // the book's title and a cover picture, and with the subtitle choice one
    // .srt for the whole book. The choice stays for the next recording.
    void audiobook()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        const QString perChapter = fx.Dir.filePath(QStringLiteral("chapters"));
        const QString one = fx.Dir.filePath(QStringLiteral("book"));
        QDir().mkpath(perChapter);
        QDir().mkpath(one);
        auto *form = Ready(fx, WriteChapters(fx.Dir.path()));
        QVERIFY(form);
        AnswerBookDialog(perChapter, 0);
        ChooseRecordBook(form);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Messages.isEmpty(), 120000);
        QVERIFY2(fx.Messages.first().startsWith(QLatin1String("3 files (")), qPrintable(fx.Messages.first()));
        const QStringList wavs = QDir(perChapter).entryList(QDir::Files, QDir::Name);
        QCOMPARE(wavs.size(), 3);
        QList<double> starts { 0 };
        for (const QString &w : wavs)
            starts << starts.last() + Duration(Probe(QDir(perChapter).filePath(w)));

        AnswerBookDialog(one, 4, true);
        ChooseRecordBook(form);
        QTRY_VERIFY_WITH_TIMEOUT(fx.Messages.size() == 2, 120000);
        QVERIFY(!form->Reading->Recording);
        QVERIFY2(fx.Messages.at(1).startsWith(QLatin1String("1 files (")), qPrintable(fx.Messages.at(1)));
        QCOMPARE(QDir(one).entryList(QDir::Files, QDir::Name),
            QStringList({ QStringLiteral("Harbour.m4b"), QStringLiteral("Harbour.srt") }));
        const QString book = QDir(one).filePath(QStringLiteral("Harbour.m4b"));
        const auto chapters = Chapters(book);
        QCOMPARE(chapters.size(), 3);
        const QStringList titles { QStringLiteral("Chapter One"), QStringLiteral("Chapter Two"),
            QStringLiteral("Chapter Three") };
        // Chapter starts and lengths are the files' own time, fixed by the
        // samples written (the same text spoken into a file either way); the
        // tolerance is the AAC encoder's priming, not the machine's speed.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(chapters.at(i).first, titles.at(i));
            QVERIFY2(std::abs(chapters.at(i).second - starts.at(i)) < 0.05,
                qPrintable(QStringLiteral("chapter %1 at %2 s, its file at %3 s").arg(i + 1).arg(chapters.at(i).second).arg(starts.at(i))));
        }
        const QJsonObject probe = Probe(book);
        QVERIFY2(std::abs(Duration(probe) - starts.last()) <= starts.last() / 100,
            qPrintable(QStringLiteral("%1 s against %2 s").arg(Duration(probe)).arg(starts.last())));
        QCOMPARE(Tag(probe, QStringLiteral("title")), QStringLiteral("Harbour"));
        bool cover = false;
        for (const QJsonValue &v : probe.value(QLatin1String("streams")).toArray())
            cover = cover || v.toObject().value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt() == 1;
        QVERIFY2(cover, "no cover picture");
        QFile srt(QDir(one).filePath(QStringLiteral("Harbour.srt")));
        QVERIFY(srt.open(QIODevice::ReadOnly));
        QVERIFY(srt.readAll().contains("Chapter Three"));
        // The subtitle choice is what the next dialog shows.
        bool shown = false;
        WhenShown<QFileDialog>(QStringLiteral("SaveDialog"), [&shown](QFileDialog *d) {
            auto *box = d->findChild<QCheckBox *>(QStringLiteral("subtitlesBox"));
            shown = box && box->isChecked();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        PressCtrlR(form);
        QTRY_VERIFY_WITH_TIMEOUT(shown, 10000);
    }

    // An EPUB's or a FictionBook's audiobook carries the book's own title,
    // author and cover.
    void audiobookTagsFromTheBook_data()
    {
        QTest::addColumn<QString>("bookFile");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("EPUB") << QStringLiteral(TEST_DATA_DIR "/epub/cover.epub")
                              << QStringLiteral("The Lighthouse Keeper") << QStringLiteral("Tessavon Tests")
                              << QStringList { QStringLiteral("The First Night"), QStringLiteral("The Storm"),
                                     QStringLiteral("Morning") };
        QTest::newRow("zipped FictionBook")
            << QStringLiteral(TEST_DATA_DIR "/epub/fb2cover.fb2.zip") << QString::fromUtf8("Смотритель маяка")
            << QString::fromUtf8("Ада Маякова") << QStringList { QString::fromUtf8("Глава первая") };
    }

    void audiobookTagsFromTheBook()
    {
        REQUIRE_SOUND();
        QFETCH(QString, bookFile);
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        FormFixture fx;
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        auto *form = Ready(fx, bookFile);
        QVERIFY(form);
        AnswerBookDialog(out, 4);
        ChooseRecordBook(form);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Messages.isEmpty(), 120000);
        QVERIFY2(fx.Messages.first().startsWith(QLatin1String("1 files (")), qPrintable(fx.Messages.first()));
        const QString book = QDir(out).filePath(title + QStringLiteral(".m4b"));
        const QJsonObject probe = Probe(book);
        QCOMPARE(Tag(probe, QStringLiteral("title")), title);
        QTEST(Tag(probe, QStringLiteral("artist")), "author");
        // The book's own picture (a PNG), not the drawn cover (also a PNG,
        // but 600 pixels square).
        QString coverCodec;
        int coverWidth = 0;
        for (const QJsonValue &v : probe.value(QLatin1String("streams")).toArray()) {
            const QJsonObject stream = v.toObject();
            if (stream.value(QLatin1String("disposition")).toObject().value(QLatin1String("attached_pic")).toInt() == 1) {
                coverCodec = stream.value(QLatin1String("codec_name")).toString();
                coverWidth = stream.value(QLatin1String("width")).toInt();
            }
        }
        QCOMPARE(coverCodec, QStringLiteral("png"));
        QCOMPARE(coverWidth, QImage(QStringLiteral(TEST_DATA_DIR "/epub/lamp.png")).width());
        // A chapter at each entry of the book's own contents.
        QStringList titles;
        for (const auto &c : Chapters(book))
            titles << c.first;
        for (const QString &entry : entries)
            QVERIFY2(titles.contains(entry), qPrintable(titles.join(QLatin1Char('|'))));
    }

    // Stop in the middle of an audiobook leaves nothing in the folder.
    void audiobookStopped()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        auto *form = Ready(fx, WriteChapters(fx.Dir.path(), 150));
        QVERIFY(form);
        AnswerBookDialog(out, 4);
        ChooseRecordBook(form);
        QProgressDialog *progress = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (w->objectName() == QLatin1String("RecordBookProgress") && w->isVisible())
                        progress = qobject_cast<QProgressDialog *>(w);
                return progress && progress->labelText().contains(QLatin1String("2 of 3"));
            }(),
            120000);
        QVERIFY(!QDir(out).isEmpty(QDir::Files | QDir::Hidden)); // being written
        ClickButton(progress->findChild<QPushButton *>());
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->Recording, 5000);
        QCOMPARE(fx.Messages.value(0), QStringLiteral("Recording stopped: 0 of 1 files written (0 Kb)."));
        const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('|'))));
        QCOMPARE(form->Reading->TtsCentral->SelectedDestination(), speech::EspeakEngine::Destination::Sound);
    }

    // Stop in the second chapter: the first file stays whole, the second
    // one is removed, and the window is free to read again.
    void stopInTheSecondChapter()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        auto *form = Ready(fx, WriteChapters(fx.Dir.path(), 150));
        QVERIFY(form);
        const QString first = QDir(out).filePath(QStringLiteral("01 - Chapter One.flac"));
        const QString second = QDir(out).filePath(QStringLiteral("02 - Chapter Two.flac"));
        AnswerBookDialog(out, 3);
        ChooseRecordBook(form);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(second), 30000);
        QProgressDialog *progress = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("RecordBookProgress") && w->isVisible())
                progress = qobject_cast<QProgressDialog *>(w);
        QVERIFY(progress);
        QVERIFY(progress->labelText().contains(QLatin1String("2 of 3")));
        ClickButton(progress->findChild<QPushButton *>());
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->Recording, 5000);
        QCOMPARE(fx.Messages.value(0).left(37), QStringLiteral("Recording stopped: 1 of 3 files writt"));
        QVERIFY(!QFileInfo::exists(second));
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList { QFileInfo(first).fileName() });
        // The first file decodes whole: as long as the first chapter alone.
        QProcess flac;
        flac.start(QStringLiteral("flac"), { QStringLiteral("-t"), QStringLiteral("-s"), first });
        QVERIFY(flac.waitForFinished(20000));
        QCOMPARE(flac.exitCode(), 0);
        QVERIFY(Duration(Probe(first)) > 2.0);
        QTRY_VERIFY_WITH_TIMEOUT(!progress || !progress->isVisible(), 2000);
        QCOMPARE(form->Reading->TtsCentral->SelectedDestination(), speech::EspeakEngine::Destination::Sound);
    }

    // A book with markup is recorded as its pages show it: the tracks are
    // named after the contents' texts (the text before the first entry
    // after its first line, an entry without text after the book's own
    // title) and the engine gets no tag; the note references the pages
    // show are left out, as in reading aloud.
    void bookPerChapterSpeaksWhatThePagesShow_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("notes");
        QTest::newRow("EPUB") << QStringLiteral(TEST_DATA_DIR "/epub/book3.epub")
                              << QStringList { QStringLiteral("01 - The Lighthouse Keeper.wav"),
                                     QStringLiteral("02 - The First Night.wav"), QStringLiteral("03 - The Storm.wav"),
                                     QStringLiteral("04 - Morning.wav") }
                              << 1;
        QTest::newRow("FictionBook") << QStringLiteral(TEST_DATA_DIR "/books/sample.fb2")
                                     << QStringList { QStringLiteral("01 - Letters from the Orchard.wav"),
                                            QStringLiteral("02 - Letters from the Orchard.wav"),
                                            QStringLiteral("03 - Spring.wav"), QStringLiteral("04 - Summer.wav") }
                                     << 0;
    }
    void bookPerChapterSpeaksWhatThePagesShow()
    {
        REQUIRE_SOUND();
        QFETCH(QString, fixture);
        QFETCH(QStringList, names);
        QFETCH(int, notes);
        FormFixture fx;
        const QString book = fx.Dir.filePath(QFileInfo(fixture).fileName());
        QVERIFY(QFile::copy(fixture, book));
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        auto *form = Ready(fx, book);
        QVERIFY(form);
        QStringList spoken;
        form->Reading->SpeakTap = [&spoken](const QString &text) { spoken << text; };
        AnswerBookDialog(out, 0);
        ChooseRecordBook(form);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Messages.isEmpty(), 120000);
        QVERIFY(!form->Reading->Recording);
        QCOMPARE(QDir(out).entryList(QDir::Files, QDir::Name).join(QLatin1Char('|')), names.join(QLatin1Char('|')));
        QVERIFY(!spoken.isEmpty());
        for (const QString &chunk : std::as_const(spoken))
            QVERIFY2(!chunk.contains(QLatin1Char('<')) && !chunk.contains(QLatin1Char('>')), qPrintable(chunk));
        // Every character the pages show is spoken once: none doubled where
        // one piece of text ends and the next begins, none left out at a
        // track's end; only the note references are not.
        QStringList shown;
        int notesSeen = 0;
        for (int n = 1; n <= form->Book.LastLine(); ++n) {
            const QString line = form->Layout.LineSource(n);
            QString text = form->Layout.StripMarkup ? form->Layout.StripMarkup(line) : line;
            core::TextMarks marks;
            QCOMPARE(form->Book.ShownBookLine(n, &marks), text);
            for (qsizetype i = marks.Notes.size() - 1; i >= 0; --i)
                text.remove(marks.Notes.at(i).Start, marks.Notes.at(i).Length);
            notesSeen += int(marks.Notes.size());
            shown << text;
        }
        QCOMPARE(notesSeen, notes);
        auto letters = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\s"))); };
        const QString said = letters(spoken.join(QString())), pages = letters(shown.join(QString()));
        int same = 0;
        while (same < qMin(said.size(), pages.size()) && said.at(same) == pages.at(same))
            ++same;
        QVERIFY2(said == pages,
            qPrintable(QStringLiteral("from character %1: spoken \"%2\", shown \"%3\"")
                           .arg(same).arg(said.mid(qMax(0, same - 20), 40), pages.mid(qMax(0, same - 20), 40))));
    }

    // Files of the book already in the folder: the question is asked in the
    // chosen language, and "No" records nothing.
    void existingFilesAreAskedAboutInTheChosenLanguage()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"),
            testfiles::ReadAll(QStringLiteral(TEST_DATA_DIR "/../../resources/tessavon-readerLng.ini")));
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=Russian\r\n");
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        WriteText(QDir(out).filePath(QStringLiteral("02 - Chapter Two.wav")), "keep me");
        auto *form = Ready(fx, WriteChapters(fx.Dir.path()));
        QVERIFY(form);
        QStringList asked;
        WhenShown<QMessageBox>(QString(), [&](QMessageBox *box) {
            asked << box->text();
            ClickButton(box->button(QMessageBox::No));
        });
        WhenShown<QDialog>(QStringLiteral("RecordBookDialog"), [=](QDialog *d) {
            auto *edit = d->findChild<QLineEdit *>(QStringLiteral("folderEdit"));
            QVERIFY(edit);
            TypeInto(edit, out);
            auto *buttons = d->findChild<QDialogButtonBox *>();
            QVERIFY(buttons);
            ClickButton(buttons->button(QDialogButtonBox::Ok));
        });
        ChooseRecordBook(form);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 10000);
        QCOMPARE(asked.first(), QString::fromUtf8("1 из 3 файлов уже есть в папке.\nЗаменить их?"));
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QVERIFY(!form->Reading->Recording);
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList { QStringLiteral("02 - Chapter Two.wav") });
    }

    // A stop that comes while the progress moves (its update lets events
    // through) ends the recording there; the step that moved it goes no
    // further with it.
    void stopWhileTheProgressMoves()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        auto *form = Ready(fx, WriteChapters(fx.Dir.path(), 20));
        QVERIFY(form);
        bool clicked = false;
        form->Reading->SpeakTap = [&](const QString &text) {
            if (clicked || !text.contains(QLatin1String("Chapter Two")))
                return;
            clicked = true;
            // Delivered by the next round of events: the progress update's.
            QMetaObject::invokeMethod(form, [] {
                if (QProgressDialog *progress = BookProgress())
                    ClickButton(progress->findChild<QPushButton *>());
            }, Qt::QueuedConnection);
        };
        AnswerBookDialog(out, 0);
        ChooseRecordBook(form);
        QTRY_VERIFY_WITH_TIMEOUT(!fx.Messages.isEmpty(), 60000);
        QVERIFY(clicked);
        QTRY_VERIFY_WITH_TIMEOUT(!form->Reading->Recording, 5000);
        QCOMPARE(fx.Messages.value(0).left(37), QStringLiteral("Recording stopped: 1 of 3 files writt"));
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList { QStringLiteral("01 - Chapter One.wav") });
        QCOMPARE(WaveHeaderFault(QDir(out).filePath(QStringLiteral("01 - Chapter One.wav"))), QString());
    }

    // "Stop reading after…" counts listening time: a recording, which runs
    // faster than it would sound, is written whole however long it lasts.
    void sleepTimerLeavesARecordingWhole()
    {
        REQUIRE_SOUND();
        // A "minute" of 20 ms: 15 of them run out long before the book is written.
        qputenv("TESSAVON_SLEEP_MINUTE_MS", "20");
        FormFixture fx;
        auto *form = Ready(fx, WriteChapters(fx.Dir.path(), 150));
        QVERIFY(form);
        ChooseFromMenu(form, form->SetupPopup_36, form->findChild<QAction *>(QStringLiteral("SleepPopup_15")));
        QTRY_COMPARE(form->Reading->SleepSetting, 15);
        QString spoken;
        form->Reading->SpeakTap = [&spoken](const QString &text) { spoken += text; };
        const QString message = RecordThroughDialog(fx, form, 0, QStringLiteral("whole"));
        qunsetenv("TESSAVON_SLEEP_MINUTE_MS");
        QVERIFY2(message.endsWith(QLatin1String(" Kb written to file!")), qPrintable(message));
        // Chunks may be cut between any two words.
        spoken.remove(QLatin1Char(' '));
        QCOMPARE(spoken.count(QLatin1String("thepilotcountedthebuoysaloud")), 3 + 150 + 2);
        QCOMPARE(WaveHeaderFault(fx.Dir.filePath(QStringLiteral("whole.wav"))), QString());
    }

    // A close from outside during "Record book to files…" keeps the whole
    // files only (of an audiobook, nothing); SIGTERM during a Ctrl+R
    // recording completes the file. Either way the settings are saved.
    void outsideCloseWhileRecording_data()
    {
        QTest::addColumn<bool>("wholeBook");
        QTest::addColumn<int>("bookFormat"); // the book dialog's format row
        QTest::addColumn<int>("signalNumber"); // 0: the close command
        QTest::newRow("book per chapter, 40001") << true << 0 << 0;
        QTest::newRow("audiobook, 40001") << true << 4 << 0;
        QTest::newRow("one file, 40001") << false << 0 << 0;
        QTest::newRow("one file, SIGTERM") << false << 0 << int(SIGTERM);
    }
    void outsideCloseWhileRecording()
    {
        REQUIRE_SOUND();
        QFETCH(bool, wholeBook);
        QFETCH(int, bookFormat);
        QFETCH(int, signalNumber);
        const bool audiobook = bookFormat == 4;
        FormFixture fx;
        const QString out = fx.Dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        fx.WriteFile(QStringLiteral(".ini"), QByteArray()); // settings are written into an existing file
        auto *form = Ready(fx, WriteChapters(fx.Dir.path(), 400));
        QVERIFY(form);
        // Outside closes reach the window as the program wires them.
        QTemporaryDir runtime;
        const QString socket = platform::CommandChannel::SocketPath(runtime.path(), QStringLiteral("rec"));
        platform::CommandChannel channel(socket);
        QVERIFY(channel.TryBecomeServer());
        connect(&channel, &platform::CommandChannel::CommandReceived, form, [form](int id) { form->OnCommand(id); });
        platform::QuitSignals quitSignals;
        connect(&quitSignals, &platform::QuitSignals::Received, form, [form] { form->OnCommand(40001); });
        const QString growing = wholeBook ? QDir(out).filePath(QStringLiteral("02 - Chapter Two.wav"))
                                          : QDir(out).filePath(QStringLiteral("long.wav"));
        if (wholeBook) {
            AnswerBookDialog(out, bookFormat);
            ChooseRecordBook(form);
        } else {
            AnswerSaveDialog(0, QDir(out).filePath(QStringLiteral("long")));
            PressCtrlR(form);
        }
        if (audiobook) {
            // Well into the book: past its first chapter, in whatever file
            // the audiobook grows while it is written.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    qint64 bytes = 0;
                    for (const QFileInfo &f : QDir(out).entryInfoList(QDir::Files | QDir::Hidden))
                        bytes += f.size();
                    return bytes > 100000;
                }(),
                60000);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(growing).size() > 100000, 60000);
        }
        QVERIFY(form->Reading->Recording);
        if (signalNumber == 0) {
            std::atomic<bool> sent { false };
            std::thread client([&] { sent = platform::CommandChannel::Send(socket, 40001); });
            QTRY_VERIFY_WITH_TIMEOUT(sent.load(), 10000);
            client.join();
        } else {
            QCOMPARE(::kill(::getpid(), signalNumber), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 10000);
        QVERIFY(!form->Reading->Recording);
        QVERIFY2(fx.Messages.isEmpty(), qPrintable(fx.Messages.join(QLatin1Char('|'))));
        if (audiobook) {
            const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(QLatin1Char('|'))));
        } else if (wholeBook) {
            QCOMPARE(QDir(out).entryList(QDir::Files), QStringList { QStringLiteral("01 - Chapter One.wav") });
            QCOMPARE(WaveHeaderFault(QDir(out).filePath(QStringLiteral("01 - Chapter One.wav"))), QString());
        } else {
            QCOMPARE(WaveHeaderFault(growing), QString());
        }
        platform::IniFile settings;
        QVERIFY(settings.Load(fx.Path(QStringLiteral(".ini"))));
        QVERIFY(settings.HasKey(QStringLiteral("Settings"), QStringLiteral("Win_Width")));
    }

    // 40045 while a speech service voice reads: the chunk waiting behind the
    // sounding one is spoken once, not once from the old queue and once more
    // when the loop hands it over again.
    void startCommandWhileAVoiceReads()
    {
        REQUIRE_SOUND();
        FormFixture fx;
        auto *form = fx.Start();
        if (form->TTSBox->count() <= form->Reading->Sapi4EngineCount)
            QSKIP("no Speech Dispatcher voice listed");
        QVERIFY(fx.ShowStarted());
        form->resize(800, 500);
        QTRY_COMPARE(form->size(), QSize(800, 500));
        form->LoadBook(WriteText(fx.Dir.filePath(QStringLiteral("Harbour.txt")), Repeat(30)), true);
        QVERIFY(ChooseEngine(form, form->Reading->Sapi4EngineCount));
        QCOMPARE(form->Reading->SapiVersion, 5);
        form->Reading->SpeechBufSize = 60;
        // The window's command channel, as the program sets it up.
        QTemporaryDir runtime;
        platform::CommandChannel channel(platform::CommandChannel::SocketPath(runtime.path(), QStringLiteral("rec")));
        QVERIFY(channel.TryBecomeServer());
        connect(&channel, &platform::CommandChannel::CommandReceived, form, [form](int id) { form->OnCommand(id); });
        QList<quint64> started;
        connect(form->Reading->SpVoice.get(), &speech::SpeechEngine::TextDataStarted, form, [&](quint64 id) { started << id; });
        KeyOnBook(form, Qt::Key_Return);
        // A busy daemon may take many seconds to begin.
        QTRY_VERIFY_WITH_TIMEOUT(started.size() >= 1, 60000);
        // A chunk waits behind the sounding one.
        QTRY_VERIFY_WITH_TIMEOUT(form->Reading->PassQueue->LastHanded > started.last(), 30000);
        const quint64 waiting = form->Reading->PassQueue->LastHanded;
        std::atomic<bool> sent { false };
        const QString socket = platform::CommandChannel::SocketPath(runtime.path(), QStringLiteral("rec"));
        std::thread client([&] { sent = platform::CommandChannel::Send(socket, 40045); });
        QTRY_VERIFY_WITH_TIMEOUT(sent.load(), 5000);
        client.join();
        const int before = started.size();
        QTRY_VERIFY_WITH_TIMEOUT(started.size() >= before + 2, 30000);
        PressEscape(form);
        QVERIFY(!form->Reading->SpeechTimer->isActive());
        for (int i = before; i < started.size(); ++i)
            QVERIFY2(started[i] > waiting, "a chunk from before the command was spoken after it");
    }
};

READER_TEST_MAIN(TestRecording)
#include "tst_recording.moc"

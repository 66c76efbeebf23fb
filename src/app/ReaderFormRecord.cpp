// Recording speech into files: from the reading point into one file whose
// name and format the save dialog picks, or a whole book into one file per
// contents entry or into one audiobook file with a chapter per entry.
#include "app/ReaderForm.h"

#include "app/Artwork.h"
#include "app/FileDialogIcons.h"
#include "book/BookMetadata.h"
#include "core/CodePage.h"
#include "speech/ChunkCutter.h"
#include "speech/RecordingPlan.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace app {

struct TReaderForm::BookRecording {
    QList<speech::BookTrack> Tracks;
    int Current = 0;
    QString Text; // the current track's text
    int Caret = 1; // in Text, counted from 1: the next chunk begins at Caret - 1
    int Outstanding = 0; // texts handed to the engine and not yet written
    qint64 TotalLines = 0;
    qint64 LinesDone = 0; // lines of the tracks before the current one
    QString Folder;
    QString OneFile; // the audiobook file holding every track; empty: a file per track
    QPointer<QProgressDialog> Progress;
    QMetaObject::Connection Done;
};

namespace {
struct FormatFilter {
    const char *Filter;
    speech::SoundFormat Format;
};
// Wave first: it is what a recording is unless the reader picks another.
constexpr FormatFilter Filters[] = {
    { "Wave (*.wav)", speech::SoundFormat::Wav },
    { "MP3 (*.mp3)", speech::SoundFormat::Mp3 },
    { "Ogg Opus (*.opus *.ogg)", speech::SoundFormat::Opus },
    { "FLAC (*.flac)", speech::SoundFormat::Flac },
};

QStringList FilterNames()
{
    QStringList names;
    for (const FormatFilter &f : Filters)
        names << QLatin1String(f.Filter);
    return names;
}

speech::SoundFormat FormatOfFilter(const QString &filter)
{
    for (const FormatFilter &f : Filters)
        if (filter == QLatin1String(f.Filter))
            return f.Format;
    return speech::SoundFormat::Wav;
}

bool AskReplace(QWidget *parent, const QString &text)
{
    return QMessageBox::question(parent, QStringLiteral("Tessavon Reader"), text,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

// The save dialog of a recording. The name that will really be written (the
// typed one, or with the chosen type's extension added) is the one checked
// for overwriting, before the dialog closes.
class RecordFileDialog : public QFileDialog {
public:
    explicit RecordFileDialog(QWidget *parent)
        : QFileDialog(parent)
    {
        setObjectName(QStringLiteral("SaveDialog"));
        setAcceptMode(AcceptSave);
        setFileMode(AnyFile);
        // Our own check below replaces the dialog's, which would look at
        // the name before the extension is added.
        setOptions(DontUseNativeDialog | DontConfirmOverwrite);
        setNameFilters(FilterNames());
        selectNameFilter(FilterNames().first());
        UseNameOnlyIcons(this);
        // Below the dialog's own rows, across its width.
        Subtitles = new QCheckBox(this);
        Subtitles->setObjectName(QStringLiteral("subtitlesBox"));
        if (auto *grid = qobject_cast<QGridLayout *>(layout()))
            grid->addWidget(Subtitles, grid->rowCount(), 0, 1, grid->columnCount());
    }

    QString Chosen;
    speech::SoundFormat Format = speech::SoundFormat::Wav;
    QString ReplaceQuestion; // in the chosen language; %1 is the file's name
    QCheckBox *Subtitles = nullptr;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (files.isEmpty() || files.first().isEmpty())
            return;
        const QString typed = files.first();
        if (QFileInfo(typed).isDir()) {
            QFileDialog::accept(); // opens the folder
            return;
        }
        const QString real = speech::RecordingFileName(typed, FormatOfFilter(selectedNameFilter()), &Format);
        const QFileInfo info(real);
        if (info.isDir())
            return;
        if (info.exists()
            && !AskReplace(this, ReplaceQuestion.arg(info.fileName())))
            return;
        Chosen = real;
        QDialog::accept();
    }
};

// Asks for the folder and the format of a book recorded per chapter.
class BookFolderDialog : public QDialog {
public:
    // `words` gives the texts in the chosen language.
    BookFolderDialog(QWidget *parent, const QString &folder, bool subtitles,
        const std::function<QString(const char *)> &words)
        : QDialog(parent)
    {
        setObjectName(QStringLiteral("RecordBookDialog"));
        setWindowTitle(words("Msg_RecordBookTitle"));
        Folder = new QLineEdit(folder, this);
        Folder->setObjectName(QStringLiteral("folderEdit"));
        Folder->setMinimumWidth(320);
        auto *browse = new QToolButton(this);
        browse->setObjectName(QStringLiteral("browseButton"));
        browse->setText(QStringLiteral("\u2026"));
        connect(browse, &QToolButton::clicked, this, [this] {
            const QString d = QFileDialog::getExistingDirectory(this, windowTitle(), Folder->text(),
                QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
            if (!d.isEmpty())
                Folder->setText(QDir::toNativeSeparators(d));
        });
        Type = new QComboBox(this);
        Type->setObjectName(QStringLiteral("formatBox"));
        Type->addItems(FilterNames());
        Type->addItem(words("Msg_RecordAudiobook"));
        auto *row = new QHBoxLayout;
        row->addWidget(Folder, 1);
        row->addWidget(browse);
        // Made in the order they are shown, which is the order Tab takes.
        Subtitles = new QCheckBox(words("Msg_RecordSubtitles"), this);
        Subtitles->setObjectName(QStringLiteral("subtitlesBox"));
        Subtitles->setChecked(subtitles);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        auto *form = new QFormLayout(this);
        form->addRow(words("Msg_RecordBookFolder"), row);
        form->addRow(words("Msg_RecordBookFormat"), Type);
        form->addRow(Subtitles);
        form->addRow(buttons);
    }
    QString ChosenFolder() const { return QDir::fromNativeSeparators(Folder->text().trimmed()); }
    speech::SoundFormat ChosenFormat() const
    {
        // The audiobook is the last entry.
        return Type->currentIndex() == Type->count() - 1 ? speech::SoundFormat::M4b
                                                         : FormatOfFilter(Type->currentText());
    }
    bool ChosenSubtitles() const { return Subtitles->isChecked(); }

private:
    QCheckBox *Subtitles = nullptr;
    QLineEdit *Folder = nullptr;
    QComboBox *Type = nullptr;
};

QString BookTitleOf(const QString &bookFile)
{
    return QFileInfo(bookFile).completeBaseName();
}

// What a recording of the whole book says about it: the book's own title,
// author and cover (EPUB, FictionBook); else the file's name and no author.
book::BookMetadata AboutBook(const QString &bookFile)
{
    book::BookMetadata m = book::ReadBookMetadata(bookFile);
    if (m.Title.isEmpty())
        m.Title = BookTitleOf(bookFile);
    return m;
}

// A cover for a book without a picture of its own: the window's leather with
// the title on it, as a PNG.
QByteArray DrawnCover(const QString &title)
{
    constexpr int Side = 600;
    QImage image(Side, Side, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(image.rect(), QColor(0x5A, 0x32, 0x1E));
    const QPixmap leather = CoverStrip(Qt::TopEdge);
    for (int y = 0; y < Side; y += leather.height())
        p.drawTiledPixmap(0, y, Side, leather.height(), leather);
    p.setPen(QPen(QColor(0xD4, 0xAF, 0x37), 6));
    p.drawRect(image.rect().adjusted(30, 30, -31, -31));
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(title.size() > 40 ? 36 : 52);
    font.setBold(true);
    p.setFont(font);
    p.drawText(image.rect().adjusted(70, 70, -70, -70), Qt::AlignCenter | Qt::TextWordWrap, title);
    p.end();
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

} // namespace

QString TReaderForm::AskRecordFile(speech::SoundFormat *format)
{
    RecordFileDialog dialog(this);
    dialog.ReplaceQuestion = Msg(QStringLiteral("Msg_ReplaceExisting")) + QLatin1Char('\n')
        + Msg(QStringLiteral("Msg_ReplaceAsk"));
    // The folder last used; before any, the book's own folder.
    const bool used = !LastFolder.isEmpty() && QFileInfo(LastFolder).isDir();
    dialog.setDirectory(
        used || Book.BookFile().isEmpty() ? DialogFolder() : QFileInfo(Book.BookFile()).absolutePath());
    dialog.Subtitles->setText(Msg(QStringLiteral("Msg_RecordSubtitles")));
    dialog.Subtitles->setChecked(RecordSubtitles);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    *format = dialog.Format;
    RecordSubtitles = dialog.Subtitles->isChecked();
    return dialog.Chosen;
}

bool TReaderForm::AskBookFolder(QString *folder, speech::SoundFormat *format)
{
    BookFolderDialog dialog(this, QDir::toNativeSeparators(QFileInfo(Book.BookFile()).absolutePath()),
        RecordSubtitles, [this](const char *key) { return Msg(QLatin1String(key)); });
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *folder = dialog.ChosenFolder();
    *format = dialog.ChosenFormat();
    RecordSubtitles = dialog.ChosenSubtitles();
    return true;
}

void TReaderForm::SaveToWav_Click()
{
    if (Book.BookFile().isEmpty() && !PadMode)
        return;
    // Without speech (/notts) nothing can record.
    if (!SpeechAvailable)
        return;
    if (WaitForVoices([this] { SaveToWav_Click(); }))
        return;
    if (!EngineReady)
        TTSEngChange();
    TrackBarsChange();
    const bool modeSelected = TTSBox->currentIndex() < Sapi4EngineCount;
    if (modeSelected) {
        if (Recording) {
            StopClick();
            return;
        }
        speech::SoundFormat format = speech::SoundFormat::Wav;
        const QString file = AskRecordFile(&format);
        if (file.isEmpty())
            return;
        NoteDialogChoice(file);
        RecordFile = file;
        RecordFormat = format;
        RecordTags = speech::SoundTags();
        RecordTags.Title = Book.BookFile().isEmpty() ? QString() : BookTitleOf(Book.BookFile());
        Recording = true;
        TTSEngChange();
        if (!Recording)
            return; // the file could not be made; the error box said why
        SpeakClick();
    } else {
        ShowMessage(Msg(QStringLiteral("Msg_RecordApi4Only")) + QLatin1Char('\r'));
    }
}

QString TReaderForm::RecordedSizeMessage(const QString &file, const QString &written)
{
    // The real size, also past 2 GiB (a missing file counts 0).
    const QFileInfo info(file);
    const qint64 bytes = info.isFile() ? info.size() : 0;
    return QString::number(bytes / 1024) + written;
}

void TReaderForm::EndRecording()
{
    if (BookRec) {
        EndBookRecording(QString(), true);
        return;
    }
    const bool finished = TtsCentral && TtsCentral->Flush();
    const QString error = TtsCentral ? Words(TtsCentral->ErrorMessage()) : QString();
    Recording = false;
    // A file whose end could not be written is no success.
    ShowMessage(finished ? RecordedSizeMessage(RecordFile, Msg(QStringLiteral("Msg_KbWritten"))) : error);
    TTSEngChange();
}

void TReaderForm::AbortRecording(const QString &message)
{
    if (BookRec) {
        EndBookRecording(message, false);
        return;
    }
    SpeechTimer->stop();
    PassQueue->Clear();
    Recording = false;
    Speaking = false;
    if (TtsCentral)
        TtsCentral->AudioReset();
    ShowMessage(message);
    TTSEngChange();
}

void TReaderForm::RecordBook_Click()
{
    if (Book.BookFile().isEmpty() || PadMode || !SpeechAvailable)
        return;
    if (Recording) {
        StopClick();
        return;
    }
    if (!EngineReady)
        TTSEngChange();
    TrackBarsChange();
    if (TTSBox->currentIndex() >= Sapi4EngineCount) {
        ShowMessage(Msg(QStringLiteral("Msg_RecordApi4Only")) + QLatin1Char('\r'));
        return;
    }
    QString folder;
    speech::SoundFormat format = speech::SoundFormat::Wav;
    if (!AskBookFolder(&folder, &format))
        return;
    const QFileInfo dir(folder);
    if (folder.isEmpty() || !dir.isDir() || !dir.isWritable()) {
        ShowMessage(Msg(QStringLiteral("Msg_FolderNotWritable")).arg(QDir::toNativeSeparators(folder)));
        return;
    }
    StopClick();
    QList<speech::ContentsEntry> entries;
    for (const QByteArray &entry : Book.TocLines()) {
        const QString decoded = Book.DecodeBookLine(entry);
        const qsizetype bar = decoded.indexOf(QLatin1Char('|'));
        bool ok = false;
        const int line = decoded.left(bar).toInt(&ok);
        if (bar > 0 && ok)
            entries.append({ line, Book.ShownText(decoded.mid(bar + 1)).simplified() });
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a.Line < b.Line; });
    // Text before the first entry is a track of its own, named after its
    // first line (the contents panel's "-->" entry); blank lines alone join
    // the first entry's track.
    if (!entries.isEmpty() && entries.first().Line > 1) {
        for (int n = 1; n < entries.first().Line; ++n) {
            const QString line = Book.ShownBookLine(n).simplified();
            if (!line.isEmpty()) {
                entries.prepend({ 1, line });
                break;
            }
        }
    }
    auto rec = std::make_shared<BookRecording>();
    rec->Folder = dir.absoluteFilePath();
    // Players group MP3 tracks into one book by their album and picture.
    const book::BookMetadata about = AboutBook(Book.BookFile());
    rec->Tracks = speech::PlanBookTracks(entries, Book.LastLine(), about.Title, rec->Folder, format);
    rec->TotalLines = qMax(1, Book.LastLine());
    const QByteArray cover = about.Cover.isEmpty() ? DrawnCover(about.Title) : about.Cover;
    if (format == speech::SoundFormat::Mp3) {
        for (speech::BookTrack &t : rec->Tracks)
            t.Tags.Cover = cover;
    }
    speech::SoundTags bookTags;
    if (format == speech::SoundFormat::M4b) {
        bookTags.Title = about.Title;
        bookTags.Album = bookTags.Title;
        bookTags.Artist = about.Author;
        bookTags.Cover = cover;
        for (const speech::BookTrack &t : rec->Tracks)
            bookTags.Chapters << (t.ChapterTitle.isEmpty() ? bookTags.Title : t.ChapterTitle);
        rec->OneFile = QDir(rec->Folder).filePath(speech::SafeFileTitle(bookTags.Title) + QStringLiteral(".m4b"));
        if (QFileInfo::exists(rec->OneFile)
            && !AskReplace(this,
                Msg(QStringLiteral("Msg_ReplaceExisting")).arg(QFileInfo(rec->OneFile).fileName()) + QLatin1Char('\n')
                    + Msg(QStringLiteral("Msg_ReplaceAsk"))))
            return;
    } else {
        int existing = 0;
        for (const speech::BookTrack &t : rec->Tracks)
            existing += QFileInfo::exists(t.FileName) ? 1 : 0;
        if (existing > 0
            && !AskReplace(this,
                Msg(QStringLiteral("Msg_FilesExist"))
                    .arg(existing)
                    .arg(rec->Tracks.size())
                    .replace(QLatin1Char('\r'), QLatin1Char('\n'))))
            return;
    }

    BookRec = rec;
    const speech::BookTrack &first = rec->Tracks.first();
    RecordFile = rec->OneFile.isEmpty() ? first.FileName : rec->OneFile;
    RecordFormat = format;
    RecordTags = rec->OneFile.isEmpty() ? first.Tags : bookTags;
    Recording = true;
    TTSEngChange(); // opens the engine with the first file
    if (!Recording)
        return;
    Speaking = true;
    rec->Done = connect(TtsCentral.get(), &speech::SpeechEngine::TextDataDone, this, Guard([this] {
        if (!BookRec)
            return;
        --BookRec->Outstanding;
        QTimer::singleShot(0, this, Guard([this] { RecordBookStep(); }));
    }));
    auto *progress = new QProgressDialog(this);
    progress->setObjectName(QStringLiteral("RecordBookProgress"));
    progress->setWindowTitle(Msg(QStringLiteral("Msg_RecordBookTitle")));
    progress->setWindowModality(Qt::WindowModal);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(0);
    progress->setCancelButtonText(Msg(QStringLiteral("Msg_RecordBookStop")));
    progress->setRange(0, 1000);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    // Stopping keeps the finished files.
    connect(progress, &QProgressDialog::canceled, this, Guard([this] {
        if (BookRec)
            StopClick();
    }));
    rec->Progress = progress;
    progress->show();
    if (OpenBookTrack(false))
        RecordBookStep();
}

bool TReaderForm::OpenBookTrack(bool openFile)
{
    BookRecording *rec = BookRec.get();
    const speech::BookTrack &t = rec->Tracks.at(rec->Current);
    if (!rec->OneFile.isEmpty()) {
        // One audiobook: the track is its next chapter.
        if (openFile)
            TtsCentral->NextChapter();
    } else {
        RecordFile = t.FileName;
        RecordTags = t.Tags;
        if (openFile && !TtsCentral->Set(RecordFile, RecordFormat, RecordTags, RecordSubtitles)) {
            EndBookRecording(Words(TtsCentral->ErrorMessage()), false);
            return false;
        }
    }
    QStringList lines;
    for (int n = t.FirstLine; n < t.EndLine; ++n)
        lines << Book.ShownBookLine(n);
    rec->Text = lines.join(QStringLiteral("\r\n"));
    rec->Caret = 1;
    if (rec->Progress)
        rec->Progress->setLabelText(Msg(QStringLiteral("Msg_RecordBookTrack"))
                                        .arg(t.Number)
                                        .arg(rec->Tracks.size())
                                        .arg(rec->OneFile.isEmpty() ? QFileInfo(t.FileName).fileName()
                                                                    : RecordTags.Chapters.value(rec->Current)));
    return true;
}

// Hands the engine the track's next chunks, two at most ahead of the file,
// cut and put through the dictionary as when reading aloud; at a track's
// end completes its file and opens the next one.
void TReaderForm::RecordBookStep()
{
    // Held, not borrowed: the progress update below lets events through,
    // and a stop among them ends the recording.
    const std::shared_ptr<BookRecording> rec = BookRec;
    if (!rec || !TtsCentral)
        return;
    const int window = qMax(speech::MinSpeechBufSize, SpeechBufSize);
    // The caret counts from 1, as on the pages: the chunk begins at the
    // character before it. (From 0 the first chunk would take one character
    // more, which the second chunk would speak again.)
    while (rec->Outstanding < 2 && rec->Caret <= rec->Text.size()) {
        const int k = speech::NextChunkLength(rec->Text, rec->Caret, window);
        if (k <= 0) {
            rec->Caret = int(rec->Text.size()) + 1;
            break;
        }
        QString chunk = rec->Text.mid(rec->Caret - 1, k);
        rec->Caret += k;
        if (CB_UseDic->isChecked())
            chunk = Dict.ApplyDictionary(chunk);
        chunk.replace(QLatin1Char('\r'), QLatin1Char(' '));
        chunk.replace(QLatin1Char('\n'), QLatin1Char(' '));
        if (chunk.trimmed().isEmpty())
            continue;
        if (SpeakTap)
            SpeakTap(chunk);
        if (!TtsCentral->TextData(chunk)) {
            EndBookRecording(Words(TtsCentral->ErrorMessage()), false);
            return;
        }
        ++rec->Outstanding;
    }
    const speech::BookTrack &t = rec->Tracks.at(rec->Current);
    if (rec->Progress) {
        const qint64 span = t.EndLine - t.FirstLine;
        const qint64 inTrack = rec->Text.isEmpty() ? span : span * (rec->Caret - 1) / rec->Text.size();
        rec->Progress->setValue(int(qMin<qint64>(1000, (rec->LinesDone + inTrack) * 1000 / rec->TotalLines)));
        if (BookRec != rec)
            return; // stopped meanwhile
    }
    if (rec->Caret <= rec->Text.size() || rec->Outstanding > 0)
        return;
    // The track is spoken into its file; an audiobook is completed after its
    // last track.
    const bool fileEnds = rec->OneFile.isEmpty() || rec->Current + 1 == rec->Tracks.size();
    if (fileEnds && !TtsCentral->Flush()) {
        EndBookRecording(Words(TtsCentral->ErrorMessage()), false);
        return;
    }
    rec->LinesDone += t.EndLine - t.FirstLine;
    if (++rec->Current == rec->Tracks.size()) {
        EndBookRecording(QString(), false);
        return;
    }
    if (OpenBookTrack(true))
        QTimer::singleShot(0, this, Guard([this] { RecordBookStep(); }));
}

void TReaderForm::EndBookRecording(const QString &error, bool stopped)
{
    const std::shared_ptr<BookRecording> rec = BookRec;
    if (!rec)
        return;
    BookRec.reset();
    disconnect(rec->Done);
    Recording = false;
    Speaking = false;
    // The file of a track not spoken to its end is removed; finished ones stay.
    if (TtsCentral)
        TtsCentral->Discard();
    if (rec->Progress) {
        rec->Progress->disconnect(this);
        rec->Progress->close();
    }
    int finished = rec->Current;
    int files = int(rec->Tracks.size());
    qint64 bytes = 0;
    if (!rec->OneFile.isEmpty()) {
        files = 1;
        finished = finished == rec->Tracks.size() ? 1 : 0;
        bytes = finished ? QFileInfo(rec->OneFile).size() : 0;
    }
    for (int i = 0; rec->OneFile.isEmpty() && i < finished && i < rec->Tracks.size(); ++i)
        bytes += QFileInfo(rec->Tracks.at(i).FileName).size();
    if (!error.isEmpty())
        ShowMessage(error);
    else if (stopped)
        ShowMessage(Msg(QStringLiteral("Msg_RecordingStopped"))
                        .arg(finished)
                        .arg(files)
                        .arg(bytes / 1024));
    else
        ShowMessage(Msg(QStringLiteral("Msg_FilesWritten"))
                        .arg(finished)
                        .arg(bytes / 1024)
                        .arg(QDir::toNativeSeparators(rec->Folder)));
    TTSEngChange();
}

} // namespace app

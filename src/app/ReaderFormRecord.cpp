// Recording speech into files, the window's side: the save dialog and the
// folder dialog, the plan of a whole book (one file per contents entry, or
// one audiobook file with a chapter per entry), progress and the outcome.
// The recorder owns the recording itself.
#include "app/ReaderForm.h"

#include "app/Artwork.h"
#include "app/FileDialogIcons.h"
#include "book/BookMetadata.h"
#include "core/CodePage.h"
#include "speech/ChunkCutter.h"
#include "session/Recorder.h"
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
    if (!Reading->SpeechAvailable)
        return;
    if (Reading->WaitForVoices([this] { SaveToWav_Click(); }))
        return;
    if (!Reading->EngineReady)
        TTSEngChange();
    TrackBarsChange();
    if (!Reading->EntryCanRecord(TTSBox->currentIndex())) {
        ShowMessage(Msg(QStringLiteral("Msg_RecordApi4Only")) + QLatin1Char('\r'));
        return;
    }
    if (Reading->Recording) {
        StopClick();
        return;
    }
    session::FileTarget target;
    const QString file = AskRecordFile(&target.Format);
    if (file.isEmpty())
        return;
    NoteDialogChoice(file);
    target.File = file;
    target.Tags.Title = Book.BookFile().isEmpty() ? QString() : BookTitleOf(Book.BookFile());
    target.Subtitles = RecordSubtitles;
    if (!Recorder->StartFile(target))
        return; // the file could not be made; the error box said why
    SpeakClick();
}

QString TReaderForm::RecordedSizeMessage(const QString &file, const QString &written)
{
    // The real size, also past 2 GiB (a missing file counts 0).
    const QFileInfo info(file);
    const qint64 bytes = info.isFile() ? info.size() : 0;
    return QString::number(bytes / 1024) + written;
}

void TReaderForm::ConnectRecorder()
{
    connect(Recorder, &session::Recorder::TrackStarted, this,
        [this](int number, int count, const QString &name) {
            if (RecordProgress)
                RecordProgress->setLabelText(
                    Msg(QStringLiteral("Msg_RecordBookTrack")).arg(number).arg(count).arg(name));
        });
    // The progress box lets events through as it shows the value: a stop
    // among them ends the recording under it, which the recorder allows for.
    connect(Recorder, &session::Recorder::Progress, this, [this](int permille) {
        if (RecordProgress)
            RecordProgress->setValue(permille);
    });
    connect(Recorder, &session::Recorder::Finished, this, [this](const session::RecordingResult &result) {
        if (RecordProgress) {
            RecordProgress->disconnect(this);
            RecordProgress->close();
        }
        using Kind = session::RecordingResult::Kind;
        switch (result.What) {
        case Kind::FileWritten:
            ShowMessage(RecordedSizeMessage(result.File, Msg(QStringLiteral("Msg_KbWritten"))));
            break;
        case Kind::Failed:
            ShowMessage(Words(result.Error));
            break;
        case Kind::Stopped:
            ShowMessage(Msg(QStringLiteral("Msg_RecordingStopped"))
                            .arg(result.Finished)
                            .arg(result.Files)
                            .arg(result.Bytes / 1024));
            break;
        case Kind::FilesWritten:
            ShowMessage(Msg(QStringLiteral("Msg_FilesWritten"))
                            .arg(result.Finished)
                            .arg(result.Bytes / 1024)
                            .arg(QDir::toNativeSeparators(result.Folder)));
            break;
        }
    });
}

void TReaderForm::RecordBook_Click()
{
    if (Book.BookFile().isEmpty() || PadMode || !Reading->SpeechAvailable)
        return;
    if (Reading->Recording) {
        StopClick();
        return;
    }
    if (!Reading->EngineReady)
        TTSEngChange();
    TrackBarsChange();
    if (!Reading->EntryCanRecord(TTSBox->currentIndex())) {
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
    session::BookPlan plan;
    plan.Folder = dir.absoluteFilePath();
    plan.Format = format;
    plan.Subtitles = RecordSubtitles;
    // Players group MP3 tracks into one book by their album and picture.
    const book::BookMetadata about = AboutBook(Book.BookFile());
    plan.Tracks = speech::PlanBookTracks(entries, Book.LastLine(), about.Title, plan.Folder, format);
    plan.TotalLines = qMax(1, Book.LastLine());
    plan.ShownLine = [this](int n) { return Book.ShownBookLine(n); };
    // Each language read by its voice, and the notes left out, as on the pages.
    plan.MarkedLine = [this](int n, core::TextMarks *marks) { return Book.ShownBookLine(n, marks); };
    plan.BookLanguage = Book.BookLanguage();
    const QByteArray cover = about.Cover.isEmpty() ? DrawnCover(about.Title) : about.Cover;
    if (format == speech::SoundFormat::Mp3) {
        for (speech::BookTrack &t : plan.Tracks)
            t.Tags.Cover = cover;
    }
    if (format == speech::SoundFormat::M4b) {
        speech::SoundTags &bookTags = plan.BookTags;
        bookTags.Title = about.Title;
        bookTags.Album = bookTags.Title;
        bookTags.Artist = about.Author;
        bookTags.Cover = cover;
        for (const speech::BookTrack &t : plan.Tracks)
            bookTags.Chapters << (t.ChapterTitle.isEmpty() ? bookTags.Title : t.ChapterTitle);
        plan.OneFile = QDir(plan.Folder).filePath(speech::SafeFileTitle(bookTags.Title) + QStringLiteral(".m4b"));
        if (QFileInfo::exists(plan.OneFile)
            && !AskReplace(this,
                Msg(QStringLiteral("Msg_ReplaceExisting")).arg(QFileInfo(plan.OneFile).fileName()) + QLatin1Char('\n')
                    + Msg(QStringLiteral("Msg_ReplaceAsk"))))
            return;
    } else {
        int existing = 0;
        for (const speech::BookTrack &t : plan.Tracks)
            existing += QFileInfo::exists(t.FileName) ? 1 : 0;
        if (existing > 0
            && !AskReplace(this,
                Msg(QStringLiteral("Msg_FilesExist"))
                    .arg(existing)
                    .arg(plan.Tracks.size())
                    .replace(QLatin1Char('\r'), QLatin1Char('\n'))))
            return;
    }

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
        if (Recorder->IsRecordingBook())
            StopClick();
    }));
    RecordProgress = progress;
    progress->show();
    if (!Recorder->StartBook(plan) && RecordProgress) {
        RecordProgress->disconnect(this);
        RecordProgress->close();
    }
}

} // namespace app

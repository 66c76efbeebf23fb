// Opening and closing books: the loader's steps around the book logic, the
// open dialog, the clipboard and dropped files.
#include "app/ReaderForm.h"

#include "app/FileDialogIcons.h"

#include "book/BookError.h"
#include "book/EpubReader.h"
#include "book/PdfReader.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProgressDialog>

#include <optional>
#include <utility>
#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {
const QString Product = QStringLiteral("Tessavon Reader");
const QString OpenFilter = QStringLiteral(
    "All supported formats (*.txt *.text *.asc *.ans *.htm *.html *.doc *.rtf *.fb2 *.xml *.epub *.zip *.pdf);;"
    "Plain text (*.txt *.text *.asc *.ans);;Microsoft Word (*.doc *.rtf);;"
    "XML/HTML (*.htm *.html *.fb2 *.xml);;Books in archives (*.epub *.fb2.zip *.zip);;PDF (*.pdf);;All files (*)");
} // namespace

void TReaderForm::ResetBookState()
{
    Book.Close();
    Layout.CloseBook();
}

void TReaderForm::ReleaseBook()
{
    Book.Release();
}

void TReaderForm::RememberPlace()
{
    // The clipboard's working file is no book to come back to.
    if (Book.BookFile().isEmpty() || Book.BookFile() == TempPath || PadMode)
        return;
    Places.Remember(Book.BookFile(), Layout.SpreadLine);
    Carets.Remember(Book.BookFile(), CaretPlaceValue());
}

QString TReaderForm::DialogFolder() const
{
    if (!LastFolder.isEmpty() && QFileInfo(LastFolder).isDir())
        return LastFolder;
    return QDir::homePath();
}

void TReaderForm::NoteDialogChoice(const QString &file)
{
    if (!file.isEmpty())
        LastFolder = QFileInfo(file).absolutePath();
}

QString TReaderForm::AskOpenFileName()
{
    QFileDialog dialog(this, QString(), DialogFolder(), OpenFilter);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontResolveSymlinks);
    UseNameOnlyIcons(&dialog);
    const QString file = dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    NoteDialogChoice(file);
    return file;
}

void TReaderForm::OpenBookFile_Click()
{
    if (Loading)
        return; // a load runs (it lets events through): its book stays as it is
    const QString file = AskOpenFileName();
    if (file.isEmpty())
        return;
    if (PadMode) {
        LoadPadFile(file);
        return;
    }
    LoadBook(file, true);
}

void TReaderForm::OpenOpenBufferClick()
{
    if (Loading)
        return; // a load runs (it lets events through): its book stays as it is
    // Lines of the clipboard text, each ending in CR LF, as the working file.
    QString text = QApplication::clipboard()->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString withBreaks = lines.join(QStringLiteral("\r\n"));
    const bool hadText = !text.isEmpty();
    if (!hadText || withBreaks.size() < 100) {
        ShowMessage(Msg(QStringLiteral("Msg_ClipboardShort")));
        return;
    }
    if (TempPath.isEmpty())
        throw book::BookError(core::Message::Keyed("Msg_NoPrivateFolder"));
    // The working file is ours alone: replace whatever lies at its name,
    // never write through a link.
    QFile::remove(TempPath);
    const QByteArray native = QFile::encodeName(TempPath);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw book::BookError(core::Message::Keyed("Msg_CannotWriteWorkFile", { TempPath }));
    QFile out;
    out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
    QByteArray bytes = withBreaks.toUtf8();
    if (!lines.isEmpty())
        bytes += "\r\n";
    if (out.write(bytes) != bytes.size())
        throw book::BookError(core::Message::Keyed("Msg_CannotWriteWorkFile", { TempPath }));
    out.close();
    LoadBook(TempPath, true);
}

void TReaderForm::CloseBook_Click()
{
    if (Loading)
        return; // a load runs (it lets events through): its book stays as it is
    RememberPlace();
    LastRePos = 0;
    ResetBookState(); // the file, the lines and the placeholder go
    ClearPages();
    PosEdit->setText(QStringLiteral("0"));
    Label6->setText(QStringLiteral("/ 0"));
    ProgressBar->setValue(0);
    Page1Label->clear();
    Page2Label->clear();
    SetAppTitle(Product);
}

void TReaderForm::DropFiles(const QStringList &paths)
{
    if (Loading)
        return; // a load runs (it lets events through): its book stays as it is
    if (Lib_Panel->isVisible()) {
        bool added = false;
        for (const QString &p : paths)
            if (QFileInfo(p).isFile()) {
                AddBookToLibrary(p);
                added = true;
            }
        if (added)
            RefreshLibraryList();
        return;
    }
    if (paths.isEmpty() || !QFileInfo(paths.first()).isFile())
        return;
    // In pad mode a dropped file goes into the pad, as Open does there.
    if (PadMode)
        LoadPadFile(paths.first());
    else
        LoadBook(paths.first(), true);
}

int TReaderForm::AddBookToLibrary(const QString &path)
{
    const int index = Books.LibraryAddFile(path);
    const session::BookType type = session::BookSession::TypeOfName(path);
    const bool epub = type == session::BookType::Epub;
    if (index >= 0 && (epub || type == session::BookType::Pdf)) {
        const QString title = epub ? book::EpubReader::ReadTitle(path) : book::PdfReader::ReadTitle(path);
        if (!title.isEmpty())
            Books.SetCaption(index, title);
    }
    return index;
}

// How often a load lets the window's events through: every 30 ms.
// TESSAVON_LOAD_PUMP_MS changes it, so that a test can have a load let
// events through however fast the machine reads; unset (as for every
// reader) it is 30.
static int LoadPumpMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSAVON_LOAD_PUMP_MS", &ok);
    return ok && ms >= 0 ? ms : 30;
}

// What the window shows while a book opens: the title at each step, the
// progress bar and position while the lines are read, and for a PDF a box
// with its pages and a Stop button, and the question for its password.
class TReaderForm::BookLoadView {
public:
    explicit BookLoadView(TReaderForm *form)
        : Form(form)
    {
        OldTitle = form->windowTitle();
        Pump.start();
    }
    ~BookLoadView() { EndPdfBox(); }

    session::BookOpenCallbacks Callbacks()
    {
        session::BookOpenCallbacks callbacks;
        callbacks.Stage = [this](const session::BookStage &stage) { ShowStage(stage); };
        callbacks.Progress = [this](const session::BookProgress &progress) { return ShowProgress(progress); };
        callbacks.AskPassword = [this](const core::Message &why) { return AskPassword(why); };
        callbacks.Replacing = [this] { ClearBook(); };
        return callbacks;
    }
    // The box goes before anything else is shown.
    void EndPdfBox()
    {
        // Reset, not only hidden: the box's own timer would show it again
        // over the password question or a message and take the keyboard.
        if (PdfBox) {
            PdfBox->reset();
            PdfBox->hide();
        }
        PdfBox.reset();
    }
    // The open book went (Replacing came).
    bool Replaced = false;
    QString OldTitle;

private:
    void ShowStage(const session::BookStage &stage)
    {
        if (stage.What == session::BookStage::Step::Converting) {
            Form->SetAppTitle(Form->Msg(QStringLiteral("Msg_ConvertingFile")) + QLatin1Char(' ') + stage.Name
                + QLatin1Char(' ') + stage.Conversion + QStringLiteral(" - ") + Product);
            QCoreApplication::processEvents();
            if (stage.Type == session::BookType::Pdf && !PdfBox)
                OpenPdfBox(stage.Name);
            return;
        }
        EndPdfBox();
        if (stage.Lines >= 0 && stage.Percent < 0) {
            Form->Label6->setText(QStringLiteral("/ ") + QString::number(stage.Lines));
            Form->Label6->repaint();
        }
        const QString percent = stage.Percent < 0
            ? QString()
            : QStringLiteral(" (") + QString::number(stage.Percent) + QStringLiteral("%)");
        Form->SetAppTitle(Form->Msg(QStringLiteral("Msg_LoadingFile")) + QLatin1Char(' ') + stage.Name
            + percent + QStringLiteral(" - ") + Product);
    }

    bool ShowProgress(const session::BookProgress &progress)
    {
        switch (progress.What) {
        case session::BookProgress::Unit::Bytes:
            PumpEvents();
            return true;
        case session::BookProgress::Unit::Lines:
            Form->ProgressBar->setValue(progress.Percent);
            Form->PosEdit->setText(
                QString::number(progress.Total > 0 ? qint64(progress.Percent) * progress.Total / 100 : 0));
            QCoreApplication::processEvents();
            return !Form->Closing;
        case session::BookProgress::Unit::Pages:
            if (PdfBox && progress.Done >= 0) {
                PdfBox->setMaximum(int(progress.Total));
                PdfBox->setValue(int(progress.Done));
            }
            PumpEvents();
            return !(PdfBox && PdfBox->wasCanceled()) && !Form->Closing;
        }
        return true;
    }

    std::optional<QByteArray> AskPassword(const core::Message &why)
    {
        EndPdfBox();
        QInputDialog ask(Form);
        ask.setObjectName(QStringLiteral("PdfPassword"));
        ask.setWindowTitle(Product);
        ask.setLabelText(Form->Words(why) + QLatin1Char('\n') + Form->Msg(QStringLiteral("Msg_PdfPassword")));
        ask.setTextEchoMode(QLineEdit::Password);
        if (ask.exec() != QDialog::Accepted)
            return std::nullopt;
        return ask.textValue().toUtf8();
    }

    // 3-5. the open book goes: its place is noted, the pages are cleared.
    void ClearBook()
    {
        Form->ProgressBar->setValue(0);
        Form->RememberPlace();
        Form->PagedSpreads.clear();
        Form->Layout.StartBook(0);
        Form->ClearPages();
        Form->Page1Label->clear();
        Form->Page2Label->clear();
        Form->repaint();
        Replaced = true;
    }

    void OpenPdfBox(const QString &name)
    {
        PdfBox = std::make_unique<QProgressDialog>(Form);
        PdfBox->setObjectName(QStringLiteral("PdfProgress"));
        PdfBox->setWindowTitle(Product);
        PdfBox->setLabelText(Form->Msg(QStringLiteral("Msg_PdfOpening")).arg(name));
        PdfBox->setCancelButtonText(Form->Msg(QStringLiteral("Msg_PdfStop")));
        PdfBox->setWindowModality(Qt::WindowModal);
        PdfBox->setAutoClose(false);
        PdfBox->setAutoReset(false);
        PdfBox->setMinimumDuration(500);
        PdfBox->setValue(0);
    }

    void PumpEvents()
    {
        if (Pump.elapsed() >= LoadPumpMs()) {
            QCoreApplication::processEvents();
            Pump.restart();
        }
    }

    TReaderForm *Form;
    QElapsedTimer Pump;
    std::unique_ptr<QProgressDialog> PdfBox;
};

void TReaderForm::LoadBook(const QString &fileName, bool layOut)
{
    // 1.
    StopClick();
    BookLoadView view(this);
    session::BookOpenOptions options;
    options.LowMemory = LowMemory;
    options.TempPath = TempPath;
    options.Converter = ConverterOptions;
    options.Converter.FailureText = Msg(QStringLiteral("Msg_ConversionFailed"));
    options.Archive = ArchiveLimits;
    options.JudgeFromSpread = layOut;
    options.ProgressIntervalMs = LoadPumpMs();

    // 2-13. the checks, the conversion and the reading (the open book stays
    // until the new one can no longer be refused).
    session::BookOpenResult result;
    {
        const bool wasLoading = Loading;
        Loading = true;
        struct Done {
            bool &Flag;
            bool Was;
            ~Done() { Flag = Was; }
        } done { Loading, wasLoading };
        result = Book.Open(fileName, options, view.Callbacks());
    }
    view.EndPdfBox();
    auto showTheOutcome = [&] {
        if (!view.Replaced) {
            SetAppTitle(view.OldTitle);
            return;
        }
        // The open book had gone already: none is left.
        Layout.CloseBook();
        PosEdit->setText(QStringLiteral("0"));
        Label6->setText(QStringLiteral("/ 0"));
        SetAppTitle(Product);
    };
    using Outcome = session::BookOpenResult::Outcome;
    switch (result.What) {
    case Outcome::Opened:
        break;
    case Outcome::Locked:
        // The previous book stays, and another file can be chosen.
        ShowMessage(Words(result.Message));
        OpenBookFile_Click();
        return;
    case Outcome::NotText:
    case Outcome::Refused:
        showTheOutcome();
        ShowMessage(Words(result.Message));
        return;
    case Outcome::Busy:
    case Outcome::Stopped:
        showTheOutcome();
        return;
    case Outcome::Failed:
        // As any error of the files, for the error report.
        showTheOutcome();
        throw book::BookError(result.Message);
    }

    // 8, 11. the length and the title.
    Label6->setText(QStringLiteral("/ ") + QString::number(Book.LastLine()));
    SetAppTitle(result.Name + QStringLiteral(" - ") + Product);
    Layout.StartBook(Book.LastLine());
    // 13. an EPUB or a PDF is UTF-8 by its making; a book laid out later
    // shows what its load found.
    ShowEncoding();
    // 14. a book read before resumes where it was left.
    if (layOut) {
        const int place = fileName == TempPath ? -1 : Places.PlaceOf(fileName);
        if (place > 0 && place < Book.LastLine())
            GoToLine(place);
        else
            LayOutSpreadNow();
        // The caret as it was left on that spread: the sentence reading
        // stopped at.
        if (place >= 0 && place < Book.LastLine())
            RestoreCaretPlace(Carets.PlaceOf(fileName));
        CodePageCheck();
    }
}

void TReaderForm::CodePageCheck()
{
    // The lines on the spread decide.
    if (!Book.CodePageCheck(Layout.SpreadLine + 1, qMin(Book.LastLine(), Layout.CurLine + 1)))
        return;
    ShowEncoding();
    CB_LineBrClick();
}

void TReaderForm::ShowEncoding()
{
    const session::BookEncoding encoding = Book.Encoding();
    const std::pair<QAction *, session::BookEncoding> items[]
        = { { CB_cpWin, session::BookEncoding::Font }, { CB_cpOem, session::BookEncoding::Oem },
              { CB_cpKoi, session::BookEncoding::Koi }, { CB_cpUtf8, session::BookEncoding::Utf8 } };
    bool any = false;
    for (const auto &[item, value] : items)
        if (value == encoding) {
            any = true;
            if (!item->isChecked())
                item->setChecked(true);
        }
    // A stored value that names no item leaves them all unchecked.
    if (!any)
        for (const auto &[item, value] : items)
            item->setChecked(false);
}

} // namespace app

// Opening and closing books: the loader's steps around the book logic, the
// open dialog, the clipboard and dropped files.
#include "app/ReaderForm.h"

#include "app/FileDialogIcons.h"

#include "book/ArchiveBook.h"
#include "book/BookError.h"
#include "book/BookFiles.h"
#include "book/BookLoader.h"
#include "book/CodePages.h"
#include "book/LineWrap.h"
#include "book/Markup.h"
#include "book/PdfReader.h"
#include "book/WordConverter.h"
#include "core/CodePage.h"
#include "core/Rounding.h"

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

#include <algorithm>
#include <cstdio>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace app {

namespace {
const QString Product = QStringLiteral("Tessavon Reader");
const QString OpenFilter = QStringLiteral(
    "All supported formats (*.txt *.text *.asc *.ans *.htm *.html *.doc *.rtf *.fb2 *.xml *.epub *.zip *.pdf);;"
    "Plain text (*.txt *.text *.asc *.ans);;Microsoft Word (*.doc *.rtf);;"
    "XML/HTML (*.htm *.html *.fb2 *.xml);;Books in archives (*.epub *.fb2.zip *.zip);;PDF (*.pdf);;All files (*)");

QString FileNamePart(const QString &path)
{
    return QFileInfo(path).fileName();
}
} // namespace

void TReaderForm::ResetBookState()
{
    BookLines.Clear();
    TocLines.clear();
    LastLine = 0;
    Layout.CloseBook();
}

void TReaderForm::ReleaseBook()
{
    BookLines.Clear();
    TocLines.clear();
    if (BookReader)
        BookReader->Close();
}

void TReaderForm::RememberPlace()
{
    // The clipboard's working file is no book to come back to.
    if (BookFile.isEmpty() || BookFile == TempPath || PadMode)
        return;
    Places.Remember(BookFile, Layout.SpreadLine);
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
    BookFile.clear();
    LastRePos = 0;
    ResetBookState();
    BookLines.Clear(); // the placeholder too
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
    const bool epub = QFileInfo(path).suffix().compare(QLatin1String("epub"), Qt::CaseInsensitive) == 0;
    if (index >= 0 && (epub || book::PdfReader::IsPdfName(path))) {
        const QString title = epub ? book::EpubReader::ReadTitle(path) : book::PdfReader::ReadTitle(path);
        if (!title.isEmpty())
            Books.SetCaption(index, title);
    }
    return index;
}

void TReaderForm::LoadBook(const QString &fileName, bool layOut)
{
    // 1.
    StopClick();
    // 2. a file that cannot be opened for reading and writing is refused,
    // and the previous book stays.
    if (book::IsFileLocked(fileName)) {
        ShowMessage(Msg(QStringLiteral("Msg_FileLocked")).arg(fileName));
        OpenBookFile_Click();
        return;
    }
    // A file that is plainly no text (a program, a picture, an archive
    // that holds no book) would show as garbage: say so and keep the book
    // that is open. Documents and books in archives are turned into text.
    const bool archiveBook = book::ArchiveBook::IsArchiveBook(fileName);
    const bool pdf = book::PdfReader::IsPdfName(fileName) || book::PdfReader::IsPdf(fileName);
    {
        const QString kind = QFileInfo(fileName).suffix().toUpper();
        const bool document = kind == QLatin1String("DOC") || kind == QLatin1String("DOT")
                              || kind == QLatin1String("RTF") || kind == QLatin1String("WRI");
        if (!document && !archiveBook && !pdf && book::LooksBinary(fileName)) {
            ShowMessage(Msg(QStringLiteral("Msg_NotTextFile"))
                            .arg(fileName));
            return;
        }
    }
    if (Loading)
        return; // a load already runs (the window keeps answering while it does)
    // A document is converted into a working file in the private folder;
    // without that folder it is refused before the open book is touched
    // (a working file named from an empty path would land in the current
    // folder).
    const QString upperExt = QFileInfo(fileName).suffix().toUpper();
    if (TempPath.isEmpty()
        && (archiveBook || pdf
            || QStringList {QStringLiteral("DOC"), QStringLiteral("DOT"), QStringLiteral("RTF"), QStringLiteral("WRI")}
                   .contains(upperExt)))
        throw book::BookError(core::Message::Keyed("Msg_NoFolderToConvert", { fileName }));
    Loading = true;
    struct Done {
        bool &Flag;
        ~Done() { Flag = false; }
    } done{Loading};

    // Books in archives and PDFs are turned into text first, into a working
    // file of their own: a damaged, protected or oversized one is refused
    // with a message and the open book stays as it was.
    std::optional<book::ArchiveBookText> archive;
    const QString archivePath = TempPath + QLatin1Char('3');
    if (archiveBook || pdf) {
        if (TempPath.isEmpty())
            throw book::BookError(core::Message::Keyed("Msg_NoPrivateFolder"));
        const QString oldTitle = windowTitle();
        SetAppTitle(Msg(QStringLiteral("Msg_ConvertingFile")) + QLatin1Char(' ') + FileNamePart(fileName)
            + (pdf ? QStringLiteral(" [PDF->TXT] - ") : QStringLiteral(" [ZIP->TXT] - ")) + Product);
        QCoreApplication::processEvents();
        try {
            archive = pdf ? ConvertPdf(fileName, archivePath)
                          : book::ArchiveBook::Open(fileName, archivePath, TempPath + QLatin1Char('2'), ArchiveLimits);
        } catch (const book::ArchiveError &e) {
            SetAppTitle(oldTitle);
            ShowMessage(Words(e.Reason()));
            return;
        }
        if (!archive) {
            SetAppTitle(oldTitle);
            return;
        }
    }

    // 3-5.
    ProgressBar->setValue(0);
    qint64 q = 0;
    RememberPlace();
    if (BookReader)
        BookReader->Close();
    BookFile = fileName;
    BookHasMarkup = book::HasMarkup(fileName);
    PagedSpreads.clear();
    Layout.StartBook(0);
    ClearPages();
    Page1Label->clear();
    Page2Label->clear();
    BookLines.Clear();
    TocLines.clear();
    LastLine = 0;
    repaint();

    // 6-7. Word, RTF and Write documents become the working file first.
    QString source = fileName;
    const QString ext = QFileInfo(fileName).suffix().toUpper();
    const QString tempPath2 = TempPath + QLatin1Char('2');
    auto title = [this](QString t) {
        // The converter names its stage in English; the title speaks the
        // chosen language.
        const QString converting = QString::fromLatin1(book::WordConverter::ConvertingFileText);
        if (t.startsWith(converting))
            t.replace(0, converting.size(), Msg(QStringLiteral("Msg_ConvertingFile")));
        SetAppTitle(t);
        QCoreApplication::processEvents();
    };
    bool converted = false;
    if (ext == QLatin1String("DOC") || ext == QLatin1String("DOT")) {
        book::WordConverterOptions options = ConverterOptions;
        options.FailureText = Msg(QStringLiteral("Msg_ConversionFailed"));
        q = book::WordConverter::ConvertWord(fileName, TempPath, tempPath2, title, options);
        converted = true;
    } else if (ext == QLatin1String("RTF") || ext == QLatin1String("WRI")) {
        q = book::WordConverter::ConvertRichText(fileName, TempPath, tempPath2, title);
        converted = true;
    }
    if (archive) {
        // What came out of the archive goes the way of its own type; the
        // text made of an EPUB carries its headings and entities as markup.
        const QString kind = archive->Kind;
        BookHasMarkup = kind == QLatin1String("EPUB") || book::HasMarkup(archive->Member);
        auto shownTitle = [&](const QString &t) {
            title(QString(t).replace(FileNamePart(archivePath), FileNamePart(fileName)));
        };
        if (kind == QLatin1String("DOC") || kind == QLatin1String("DOT")) {
            book::WordConverterOptions options = ConverterOptions;
            options.FailureText = Msg(QStringLiteral("Msg_ConversionFailed"));
            q = book::WordConverter::ConvertWord(archivePath, TempPath, tempPath2, shownTitle, options);
            QFile::remove(archivePath);
            converted = true;
        } else if (kind == QLatin1String("RTF") || kind == QLatin1String("WRI")) {
            q = book::WordConverter::ConvertRichText(archivePath, TempPath, tempPath2, shownTitle);
            QFile::remove(archivePath);
            converted = true;
        } else {
            if (::rename(QFile::encodeName(archivePath).constData(), QFile::encodeName(TempPath).constData()) != 0)
                throw book::BookError(core::Message::Keyed("Msg_CannotWriteWorkFile", { TempPath }));
            converted = kind == QLatin1String("EPUB") || kind == QLatin1String("PDF");
            if (converted)
                q = archive->Epub.LineFeeds;
        }
        source = TempPath;
    }
    if (converted)
        source = TempPath;

    // 8. title, line-feed count, length. A book out of a ZIP archive names
    // the file it was taken from.
    QString name = FileNamePart(fileName);
    if (archive && !archive->Member.isEmpty())
        name += QStringLiteral(" [") + archive->Member + QLatin1Char(']');
    // The text of an EPUB or a PDF is of our making: UTF-8, with the
    // book's own contents.
    const bool epub = archive && (archive->Kind == QLatin1String("EPUB") || archive->Kind == QLatin1String("PDF"));
    SetAppTitle(Msg(QStringLiteral("Msg_LoadingFile")) + QLatin1Char(' ') + name + QStringLiteral(" - ") + Product);
    QElapsedTimer pump;
    pump.start();
    auto byteProgress = [&pump](qint64, qint64) {
        if (pump.elapsed() >= 30) {
            QCoreApplication::processEvents();
            pump.restart();
        }
        return true;
    };
    if (LowMemory) {
        if (!BookReader)
            BookReader = std::make_unique<book::LowMemoryReader>();
        const qint64 count = BookReader->Open(source, byteProgress);
        if (!converted)
            q = count;
    } else if (!converted) {
        q = book::CountLineFeeds(source, byteProgress);
    }
    Label6->setText(QStringLiteral("/ ") + QString::number(q));
    Label6->repaint();

    // 9. memory mode reads every line now.
    if (!LowMemory) {
        book::BookLoader loader;
        loader.SetProgress([&](qint64 lines, qint64) {
            int bar = 0;
            if (q > 0)
                bar = int(std::clamp<qint64>(core::RoundHalfEven(double(lines) * 100.0 / double(q)), 0, 100));
            ProgressBar->setValue(bar);
            PosEdit->setText(QString::number(q > 0 ? qint64(bar) * q / 100 : 0));
            SetAppTitle(Msg(QStringLiteral("Msg_LoadingFile")) + QLatin1Char(' ') + name + QStringLiteral(" (") +
                        QString::number(bar / 5 * 5) + QStringLiteral("%) - ") + Product);
            QCoreApplication::processEvents();
            return !Closing;
        });
        if (epub) {
            loader.SetSourceEntries(archive->Epub.Entries);
            loader.SetUtf8Mode(book::BookLoader::Utf8Mode::On);
        }
        const book::LoadResult r = loader.Load(source, BookLines, TocLines, q);
        LastLine = r.LastLine;
        BookIsUtf8 = r.Utf8;
    } else {
        // 10 (low-memory): the length is the line-feed count; no contents.
        if (q > INT_MAX)
            throw book::BookError(core::Message::Keyed("Msg_BookTooLong"));
        LastLine = int(q);
        BookLines.Append(book::PlaceholderLine);
        BookIsUtf8 = false;
    }
    Label6->setText(QStringLiteral("/ ") + QString::number(LastLine));
    // 11.
    SetAppTitle(name + QStringLiteral(" - ") + Product);
    // 12. memory mode needs the working file no more.
    if (!LowMemory && !TempPath.isEmpty())
        QFile::remove(TempPath);
    Layout.StartBook(LastLine);
    // 13. The text of an EPUB is UTF-8 by its making: no guessing.
    if (epub) {
        BookIsUtf8 = true;
        if (!CB_cpUtf8->isChecked())
            CB_cpUtf8->setChecked(true);
    }
    // 14. a book read before resumes where it was left.
    if (layOut) {
        const int place = fileName == TempPath ? -1 : Places.PlaceOf(fileName);
        if (place > 0 && place < LastLine)
            GoToLine(place);
        else
            LayOutSpreadNow();
        if (!epub)
            CodePageCheck();
    } else if (!LowMemory && BookIsUtf8 != CB_cpUtf8->isChecked()) {
        // A book reopened at start-up gets no code page check, but UTF-8 is
        // known from the load itself: show it decoded, and a book that is
        // not UTF-8 with the font encoding.
        (BookIsUtf8 ? CB_cpUtf8 : CB_cpWin)->setChecked(true);
    }
}

std::optional<book::ArchiveBookText> TReaderForm::ConvertPdf(const QString &fileName, const QString &outPath)
{
    // A large or slow PDF shows how far it got and can be stopped.
    QProgressDialog progress(this);
    progress.setObjectName(QStringLiteral("PdfProgress"));
    progress.setWindowTitle(Product);
    progress.setLabelText(Msg(QStringLiteral("Msg_PdfOpening")).arg(FileNamePart(fileName)));
    progress.setCancelButtonText(Msg(QStringLiteral("Msg_PdfStop")));
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setMinimumDuration(500);
    progress.setValue(0);
    book::PdfOptions options;
    QElapsedTimer pump;
    pump.start();
    options.Progress = [&](int done, int pages) {
        if (done >= 0) {
            progress.setMaximum(pages);
            progress.setValue(done);
        }
        if (pump.elapsed() >= 30) {
            QCoreApplication::processEvents();
            pump.restart();
        }
        return !progress.wasCanceled() && !Closing;
    };
    bool asked = false;
    for (;;) {
        try {
            const book::PdfText text = book::PdfReader::ConvertFile(fileName, outPath, options);
            book::ArchiveBookText result;
            result.Kind = QStringLiteral("PDF");
            result.Epub.Title = text.Title;
            result.Epub.Entries = text.Entries;
            result.Epub.LineFeeds = text.LineFeeds;
            return result;
        } catch (const book::PdfError &e) {
            // Reset, not only hidden: the box's own timer would show it again
            // over the password question and take the keyboard from it.
            progress.reset();
            progress.hide();
            if (e.What == book::PdfError::Kind::NeedsPassword && !asked) {
                // Asked once; a wrong answer is said so and ends the open.
                asked = true;
                QInputDialog ask(this);
                ask.setObjectName(QStringLiteral("PdfPassword"));
                ask.setWindowTitle(Product);
                ask.setLabelText(Words(e.Reason()) + QLatin1Char('\n') + Msg(QStringLiteral("Msg_PdfPassword")));
                ask.setTextEchoMode(QLineEdit::Password);
                if (ask.exec() != QDialog::Accepted)
                    return std::nullopt;
                options.Password = ask.textValue().toUtf8();
                continue;
            }
            if (e.What != book::PdfError::Kind::Cancelled)
                ShowMessage(Words(e.Reason()));
            return std::nullopt;
        }
    }
}

QString TReaderForm::BookLine(int n)
{
    QByteArray raw;
    if (LowMemory) {
        if (BookReader && BookReader->IsOpen())
            raw = BookReader->Line(n);
        // Lines are not split in this mode: show no more of a giant line than
        // a page could hold, so that laying it out cannot stall the window.
        if (raw.size() > book::MaxPieceBytes)
            raw.truncate(book::MaxPieceBytes);
    } else if (n >= 0 && n < BookLines.Count() && n <= LastLine) {
        raw = BookLines.At(n);
    }
    return DecodeBookLine(raw);
}

QString TReaderForm::ShownText(const QString &line) const
{
    return Layout.StripMarkup ? Layout.StripMarkup(line) : line;
}

QString TReaderForm::ShownBookLine(int n)
{
    return ShownText(BookLine(n));
}

QString TReaderForm::DecodeBookLine(QByteArray raw) const
{
    if (CB_cpUtf8->isChecked()) {
        if (raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        return QString::fromUtf8(raw);
    }
    if (CB_cpOem->isChecked())
        raw = book::OemToAnsi(raw);
    if (CB_cpKoi->isChecked())
        raw = book::KoiToAnsi(raw);
    return core::Decode(raw, core::CodePageForCharset(PageFontCharset));
}

void TReaderForm::CodePageCheck()
{
    // The check looks at the undecoded bytes of the lines on the spread, so
    // that a text already decoded by the current option is not judged again.
    QByteArray raw;
    const int first = Layout.SpreadLine + 1;
    const int last = qMin(LastLine, Layout.CurLine + 1);
    for (int n = first; n <= last && raw.size() < 64 * 1024; ++n) {
        if (LowMemory)
            raw += BookReader && BookReader->IsOpen() ? BookReader->Line(n) : QByteArray();
        else if (n < BookLines.Count())
            raw += BookLines.View(n);
        raw += "\r\n";
    }
    // A book in memory was judged whole by its load (a mark, or the first
    // text that is not ASCII); a book read from disk by its mark or by the
    // lines on the spread. Every way of opening a book decides alike.
    bool utf8 = false;
    if (!LowMemory)
        utf8 = BookIsUtf8;
    else
        utf8 = core::LooksLikeUtf8(raw)
            || (BookReader && BookReader->IsOpen() && BookReader->Line(1).startsWith("\xEF\xBB\xBF"));
    if (utf8) {
        if (!CB_cpUtf8->isChecked()) {
            CB_cpUtf8->setChecked(true);
            CB_LineBrClick();
        }
        return;
    }
    const int cp = book::DetectCodePage(raw);
    if (cp == 1 && !CB_cpWin->isChecked()) {
        CB_cpWin->setChecked(true);
        CB_LineBrClick();
    } else if (cp == 2 && !CB_cpOem->isChecked()) {
        CB_cpOem->setChecked(true);
        CB_LineBrClick();
    }
}

} // namespace app

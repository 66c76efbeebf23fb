#include "session/BookSession.h"

#include "book/ArchiveBook.h"
#include "book/ArchiveError.h"
#include "book/BookError.h"
#include "book/BookFiles.h"
#include "book/BookLoader.h"
#include "book/CodePages.h"
#include "book/LineWrap.h"
#include "book/Markup.h"
#include "book/PdfReader.h"
#include "core/CodePage.h"
#include "core/Rounding.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cstdio>

namespace session {

namespace {

using Outcome = BookOpenResult::Outcome;

// A book read from disk is looked at for its language this far, at most:
// the head of an FB2 or HTML comes first.
constexpr int MarksHeadLines = 5000;

QString FileNamePart(const QString &path)
{
    return QFileInfo(path).fileName();
}

// The upper-case extension of a file's name; a hidden file's leading dot
// starts no extension.
QString ExtensionOf(const QString &path)
{
    const QString name = FileNamePart(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return QString();
    return name.mid(dot + 1).toUpper();
}

// The step a converter's title names ("... [DOC->RTF] - ..."): the last
// bracketed part, as the product's name has none.
QString StepOfTitle(const QString &title)
{
    const qsizetype open = title.lastIndexOf(u'[');
    const qsizetype close = title.lastIndexOf(u']');
    return open >= 0 && close > open ? title.mid(open, close - open + 1) : QString();
}

bool MovedOver(const QString &from, const QString &to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

// Every type the reader opens, and how: the one place that knows which
// files have markup, which are converted first and which bring their own
// text. Plain text comes first: a name the table does not know reads as it.
const QList<BookTypeInfo> &BookSession::Types()
{
    static const QList<BookTypeInfo> types = {
        { BookType::Text, { "TXT", "TEXT", "ASC", "ANS" }, false, false, false },
        { BookType::Markup, { "HTM", "HTML", "XHTML", "SHTML", "FB2", "XML" }, true, false, false },
        { BookType::Word, { "DOC", "DOT" }, false, true, false },
        { BookType::RichText, { "RTF", "WRI" }, false, true, false },
        // The text made of an EPUB carries its headings and entities as markup.
        { BookType::Epub, { "EPUB" }, true, true, true },
        // What a ZIP archive holds goes the way of its own type.
        { BookType::Zip, { "ZIP" }, false, true, false },
        { BookType::Pdf, { "PDF" }, false, true, true },
    };
    return types;
}

const BookTypeInfo &BookSession::Info(BookType type)
{
    for (const BookTypeInfo &info : Types())
        if (info.Type == type)
            return info;
    return Types().first();
}

BookType BookSession::TypeOfName(const QString &path)
{
    const QString ext = ExtensionOf(path);
    if (!ext.isEmpty())
        for (const BookTypeInfo &info : Types())
            if (info.Extensions.contains(ext))
                return info.Type;
    return BookType::Text;
}

BookType BookSession::TypeOf(const QString &path)
{
    return book::PdfReader::IsPdf(path) ? BookType::Pdf : TypeOfName(path);
}

BookSession::BookSession() = default;
BookSession::~BookSession() = default;

void BookSession::Close()
{
    Release();
    File.clear();
    Last = 0;
}

void BookSession::Release()
{
    Lines.Clear();
    Toc.clear();
    LineMarks.Clear();
    if (Reader)
        Reader->Close();
}

BookOpenResult BookSession::Refuse(Outcome what, const core::Message &why, BookType type) const
{
    BookOpenResult r;
    r.What = what;
    r.Message = why;
    r.Type = type;
    return r;
}

BookOpenResult BookSession::Open(
    const QString &path, const BookOpenOptions &options, const BookOpenCallbacks &callbacks)
{
    // A file that cannot be opened for reading is refused, and the open
    // book stays.
    if (book::IsFileLocked(path))
        return Refuse(Outcome::Locked, core::Message::Keyed("Msg_FileLocked", { path }), TypeOfName(path));
    // A file that is plainly no text (a program, a picture) would show as
    // garbage; documents, archives and PDFs are turned into text.
    const BookType type = TypeOf(path);
    const BookTypeInfo &info = Info(type);
    if (!info.Converted && book::LooksBinary(path))
        return Refuse(Outcome::NotText, core::Message::Keyed("Msg_NotTextFile", { path }), type);
    if (Opening)
        return Refuse(Outcome::Busy, {}, type);
    // A working file named from an empty path would land in the current
    // folder: without the private folder such a book is refused before the
    // open book is touched.
    if (info.Converted && options.TempPath.isEmpty())
        return Refuse(Outcome::Failed, core::Message::Keyed("Msg_NoFolderToConvert", { path }), type);
    Opening = true;
    struct Done {
        bool &Flag;
        ~Done() { Flag = false; }
    } done { Opening };

    // Books in archives and PDFs are turned into text first, into a working
    // file of their own beside the open book's: a damaged, protected or
    // oversized one is refused and the open book stays as it was.
    std::optional<book::ArchiveBookText> archive;
    if (type == BookType::Epub || type == BookType::Zip || type == BookType::Pdf) {
        const QString archivePath = options.TempPath + QLatin1Char('3');
        BookStage stage;
        stage.What = BookStage::Step::Converting;
        stage.Type = type;
        stage.Name = FileNamePart(path);
        stage.Conversion
            = type == BookType::Pdf ? QStringLiteral("[PDF->TXT]") : QStringLiteral("[ZIP->TXT]");
        if (callbacks.Stage)
            callbacks.Stage(stage);
        try {
            if (type == BookType::Pdf) {
                BookOpenResult refused;
                archive = ConvertPdf(path, archivePath, callbacks, &refused);
                if (!archive)
                    return refused;
            } else {
                archive = book::ArchiveBook::Open(
                    path, archivePath, options.TempPath + QLatin1Char('2'), options.Archive);
            }
        } catch (const book::ArchiveError &e) {
            return Refuse(Outcome::Refused, e.Reason(), type);
        } catch (const core::ReaderError &e) {
            return Refuse(Outcome::Failed, e.Reason(), type);
        }
    }

    // The open book goes.
    if (callbacks.Replacing)
        callbacks.Replacing();
    Release();
    File = path;
    OpenType = type;
    Markup = info.Markup;
    OwnText = false;
    Last = 0;
    Utf8 = false;
    ReadFromDisk = options.LowMemory;
    try {
        BookOpenResult r = ReadBook(path, type, archive, options, callbacks);
        if (r.What != Outcome::Opened)
            Close();
        return r;
    } catch (const core::ReaderError &e) {
        Close();
        return Refuse(Outcome::Failed, e.Reason(), type);
    }
}

BookOpenResult BookSession::ReadBook(const QString &path, BookType type,
    const std::optional<book::ArchiveBookText> &archive, const BookOpenOptions &options,
    const BookOpenCallbacks &callbacks)
{
    BookOpenResult result;
    result.What = Outcome::Opened;
    result.Type = type;
    const QString &tempPath = options.TempPath;
    const QString tempPath2 = tempPath + QLatin1Char('2');
    const QString archivePath = tempPath + QLatin1Char('3');
    // A book out of a ZIP archive names the file it was taken from.
    result.Name = FileNamePart(path);
    if (archive && !archive->Member.isEmpty())
        result.Name += QStringLiteral(" [") + archive->Member + QLatin1Char(']');

    auto converting = [&](const QString &title) {
        if (!callbacks.Stage)
            return;
        BookStage stage;
        stage.What = BookStage::Step::Converting;
        stage.Type = type;
        stage.Name = FileNamePart(path);
        stage.Conversion = StepOfTitle(title);
        callbacks.Stage(stage);
    };

    // Word, RTF and Write documents become the working file first; what
    // came out of an archive goes the way of its own type.
    QString source = path;
    BookType textType = type;
    if (archive) {
        textType = archive->Kind == QLatin1String("EPUB") ? BookType::Epub
            : archive->Kind == QLatin1String("PDF")       ? BookType::Pdf
                                                          : TypeOfName(QStringLiteral("x.") + archive->Kind);
        Markup = Info(textType).Markup;
    }
    const bool ownText = Info(textType).OwnText;
    OwnText = ownText;
    const QString document = archive ? archivePath : path;
    qint64 q = 0;
    bool converted = false;
    if (textType == BookType::Word) {
        bool gave = true;
        q = book::WordConverter::ConvertWord(
            document, tempPath, tempPath2, converting, options.Converter, &gave);
        if (!gave)
            result.Message = core::Message::Keyed("Msg_ConversionFailed");
        converted = true;
    } else if (textType == BookType::RichText) {
        q = book::WordConverter::ConvertRichText(document, tempPath, tempPath2, converting);
        converted = true;
    } else if (archive) {
        if (!MovedOver(archivePath, tempPath))
            throw book::BookError(core::Message::Keyed("Msg_CannotWriteWorkFile", { tempPath }));
        converted = ownText;
        if (converted)
            q = archive->Epub.LineFeeds;
    }
    if (archive && converted && !ownText)
        QFile::remove(archivePath);
    if (converted || archive)
        source = tempPath;

    BookStage loading;
    loading.What = BookStage::Step::Loading;
    loading.Type = type;
    loading.Name = result.Name;
    if (callbacks.Stage)
        callbacks.Stage(loading);
    auto byteProgress = [&](qint64 done, qint64 total) {
        return !callbacks.Progress || callbacks.Progress({ BookProgress::Unit::Bytes, done, total, 0 });
    };
    if (options.LowMemory) {
        if (!Reader)
            Reader = std::make_unique<book::LowMemoryReader>();
        const qint64 count = Reader->Open(source, byteProgress);
        if (count < 0)
            return Refuse(Outcome::Stopped, {}, type);
        if (!converted)
            q = count;
    } else if (!converted) {
        q = book::CountLineFeeds(source, byteProgress);
        if (q < 0)
            return Refuse(Outcome::Stopped, {}, type);
    }
    loading.Lines = q;
    if (callbacks.Stage)
        callbacks.Stage(loading);

    if (!options.LowMemory) {
        // Memory mode reads every line now.
        book::BookLoader loader;
        loader.SetProgress([&](qint64 lines, qint64) {
            int percent = 0;
            if (q > 0)
                percent
                    = int(std::clamp<qint64>(core::RoundHalfEven(double(lines) * 100.0 / double(q)), 0, 100));
            if (percent / 5 * 5 != loading.Percent) {
                loading.Percent = percent / 5 * 5;
                if (callbacks.Stage)
                    callbacks.Stage(loading);
            }
            return !callbacks.Progress
                || callbacks.Progress({ BookProgress::Unit::Lines, lines, q, percent });
        }, options.ProgressIntervalMs);
        if (ownText) {
            loader.SetSourceEntries(archive->Epub.Entries);
            loader.SetUtf8Mode(book::BookLoader::Utf8Mode::On);
            loader.SetOwnMarks(true);
        }
        const book::LoadResult r = loader.Load(source, Lines, Toc, q);
        Last = r.LastLine;
        Utf8 = r.Utf8;
        // The working file is needed no more.
        if (!tempPath.isEmpty())
            QFile::remove(tempPath);
    } else {
        // Low-memory mode: the length is the line-feed count; no contents.
        if (q > INT_MAX)
            throw book::BookError(core::Message::Keyed("Msg_BookTooLong"));
        Last = int(q);
        Lines.Append(book::PlaceholderLine);
        Utf8 = false;
    }

    // The marks of the lines: where each line starts for a book in memory,
    // and the book's own language. The text made of an EPUB is marked by
    // the reader itself, in the language its package declares; it has no
    // head to read in low-memory mode.
    if (Markup) {
        const bool epub = textType == BookType::Epub;
        if (!options.LowMemory)
            LineMarks.Scan(
                [this](int n) {
                    const QByteArrayView v = Lines.View(n);
                    return QByteArray::fromRawData(v.data(), v.size());
                },
                Last);
        else if (!epub && Reader && Reader->IsOpen())
            LineMarks.ScanHead([this](int n) { return Reader->Line(n); }, qMin(Last, MarksHeadLines));
        if (epub)
            LineMarks.SetBookLanguage(archive ? archive->Epub.Language : QString());
    }

    // The text of an EPUB or a PDF is UTF-8 by its making: no guessing.
    if (ownText) {
        Utf8 = true;
        Chosen = BookEncoding::Utf8;
    } else if (!options.JudgeFromSpread && !options.LowMemory && Utf8 != (Chosen == BookEncoding::Utf8)) {
        // No spread will be judged: UTF-8 is known from the load itself, and
        // a book that is not UTF-8 is shown with the font encoding.
        Chosen = Utf8 ? BookEncoding::Utf8 : BookEncoding::Font;
    }
    return result;
}

std::optional<book::ArchiveBookText> BookSession::ConvertPdf(
    const QString &path, const QString &outPath, const BookOpenCallbacks &callbacks, BookOpenResult *refused)
{
    book::PdfOptions options;
    options.Progress = [&](int done, int pages) {
        return !callbacks.Progress || callbacks.Progress({ BookProgress::Unit::Pages, done, pages, 0 });
    };
    bool asked = false;
    for (;;) {
        try {
            const book::PdfText text = book::PdfReader::ConvertFile(path, outPath, options);
            book::ArchiveBookText result;
            result.Kind = QStringLiteral("PDF");
            result.Epub.Title = text.Title;
            result.Epub.Entries = text.Entries;
            result.Epub.LineFeeds = text.LineFeeds;
            return result;
        } catch (const book::PdfError &e) {
            if (e.What == book::PdfError::Kind::NeedsPassword && !asked && callbacks.AskPassword) {
                // Asked once; a wrong answer is said so and ends the open.
                asked = true;
                const std::optional<QByteArray> password = callbacks.AskPassword(e.Reason());
                if (!password) {
                    *refused = Refuse(Outcome::Stopped, {}, BookType::Pdf);
                    return std::nullopt;
                }
                options.Password = *password;
                continue;
            }
            if (e.What == book::PdfError::Kind::Cancelled)
                *refused = Refuse(Outcome::Stopped, {}, BookType::Pdf);
            else
                *refused = Refuse(Outcome::Refused, e.Reason(), BookType::Pdf);
            return std::nullopt;
        }
    }
}

bool BookSession::CodePageCheck(int first, int last)
{
    if (OwnText)
        return false;
    // The undecoded bytes of the lines, so that a text already decoded by
    // the current choice is not judged again.
    QByteArray raw;
    for (int n = first; n <= last && raw.size() < 64 * 1024; ++n) {
        if (ReadFromDisk)
            raw += Reader && Reader->IsOpen() ? Reader->Line(n) : QByteArray();
        else if (n < Lines.Count())
            raw += Lines.View(n);
        raw += "\r\n";
    }
    // A book in memory was judged whole by its load (a mark, or the first
    // text that is not ASCII); a book read from disk by its mark or by the
    // lines on the spread. Every way of opening a book decides alike.
    bool utf8 = false;
    if (!ReadFromDisk)
        utf8 = Utf8;
    else
        utf8 = core::LooksLikeUtf8(raw)
            || (Reader && Reader->IsOpen() && Reader->Line(1).startsWith("\xEF\xBB\xBF"));
    BookEncoding found = Chosen;
    if (utf8) {
        found = BookEncoding::Utf8;
    } else {
        const int cp = book::DetectCodePage(raw);
        if (cp == 1)
            found = BookEncoding::Font;
        else if (cp == 2)
            found = BookEncoding::Oem;
    }
    if (found == Chosen)
        return false;
    Chosen = found;
    return true;
}

QByteArray BookSession::RawLine(int n)
{
    QByteArray raw;
    if (ReadFromDisk) {
        if (Reader && Reader->IsOpen())
            raw = Reader->Line(n);
        // Lines are not split in this mode: no more of a giant line than a
        // page could hold, so that laying it out cannot stall the window.
        if (raw.size() > book::MaxPieceBytes)
            raw.truncate(book::MaxPieceBytes);
    } else if (n >= 0 && n < Lines.Count() && n <= Last) {
        raw = Lines.At(n);
    }
    return raw;
}

QString BookSession::BookLine(int n)
{
    return DecodeBookLine(RawLine(n));
}

QString BookSession::DecodeBookLine(QByteArray raw) const
{
    if (Chosen == BookEncoding::Utf8) {
        if (raw.startsWith("\xEF\xBB\xBF"))
            raw.remove(0, 3);
        return QString::fromUtf8(raw);
    }
    if (Chosen == BookEncoding::Oem)
        raw = book::OemToAnsi(raw);
    if (Chosen == BookEncoding::Koi)
        raw = book::KoiToAnsi(raw);
    return core::Decode(raw, core::CodePageForCharset(Charset));
}

QString BookSession::ShownBookLine(int n, core::TextMarks *marks)
{
    core::TextMarks none;
    core::TextMarks &found = marks ? *marks : none;
    if (!Markup) {
        found = core::TextMarks();
        return ShownBookLine(n);
    }
    return LineMarks.Shown(
        BookLine(n), ReadFromDisk ? 0 : n, [](QString &line) { return book::StripMarkup(line); }, &found);
}

QString BookSession::ShownText(const QString &line) const
{
    // Plain text is shown as written: its angle brackets are text, not
    // tags. Tabs become four blanks in every book.
    QString copy = line;
    if (Markup)
        return book::StripMarkup(copy);
    copy.replace(u'\t', QStringLiteral("    "));
    return copy;
}

} // namespace session

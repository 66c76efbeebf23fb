#pragma once
// The open book: which reader turns a file into lines (one table of the
// types the reader opens), the lines themselves (in memory, or read from disk
// in low-memory mode), the contents, the encoding the lines are decoded with,
// and each line as the pages show it. The window asks it and shows what it
// answers: no box, no title and no menu lives here.
#include "book/LanguageMarks.h"
#include "book/LineStore.h"
#include "book/LowMemoryReader.h"
#include "book/WordConverter.h"
#include "book/ZipArchive.h"
#include "core/Message.h"
#include "core/TextMarks.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace book {
struct ArchiveBookText;
}

namespace session {

// The kinds of file the reader opens.
enum class BookType {
    Text, // plain text, and every file of a name the table does not know
    Markup, // HTML, FB2, XML: lines with markup
    Word, // Word documents, through the converter program and the RTF reader
    RichText, // RTF and Write documents, through the RTF reader
    Epub, // an EPUB, unpacked into text
    Zip, // a ZIP archive holding a book file, which goes the way of its own type
    Pdf, // a PDF, its pages reflowed into text
};

// One row of the table of types.
struct BookTypeInfo {
    BookType Type;
    QStringList Extensions; // upper case
    // Its lines carry markup that the pages do not show.
    bool Markup;
    // Turned into a working file in the private folder before it is read;
    // what is converted may well be bytes that are no text.
    bool Converted;
    // Its text is of our making: UTF-8, with the book's own contents.
    bool OwnText;
};

// How the book's bytes are decoded. The numbers are the values the settings
// file stores (CB_cp); another stored number decodes as the font encoding
// and is kept as it was.
enum class BookEncoding : int { Font = 1, Oem = 2, Koi = 3, Utf8 = 4 };

struct BookOpenOptions {
    // The book is read from disk line by line; it keeps no lines in memory
    // and gathers no contents.
    bool LowMemory = false;
    // The working file in the private folder (converted documents, books
    // out of archives); empty: there is no private folder.
    QString TempPath;
    book::WordConverterOptions Converter;
    book::ArchiveLimits Archive;
    // The code page is judged from the first spread once it is laid out
    // (CodePageCheck). False for a book laid out later (reopened at start-up):
    // what the load found (UTF-8 or not) decides at once.
    bool JudgeFromSpread = true;
    // How often, at most, the lines being read are reported (Progress).
    int ProgressIntervalMs = 30;
};

// How far an open has come.
struct BookProgress {
    enum class Unit {
        Bytes, // the line feeds are counted: bytes of the file
        Lines, // memory mode reads the lines: lines read of the line feeds counted
        Pages, // a PDF is read: pages done of all; -1, -1 while a page is read
    };
    Unit What = Unit::Bytes;
    qint64 Done = 0;
    qint64 Total = 0;
    int Percent = 0; // Lines: Done of Total in per cent, 0..100
};

// The step an open is at, for the window's title.
struct BookStage {
    enum class Step { Converting, Loading };
    Step What = Step::Loading;
    BookType Type = BookType::Text;
    // The book as titles name it: the file's name, and for a book out of a
    // ZIP archive the name inside it in brackets.
    QString Name;
    // Converting: the step, as "[DOC->RTF]", "[RTF->TXT]", "[ZIP->TXT]", "[PDF->TXT]".
    QString Conversion;
    // Loading into memory: how far, in steps of 5 per cent; -1 before the
    // lines are read.
    int Percent = -1;
    // Loading: the line feeds counted, once they are known; else -1.
    qint64 Lines = -1;
};

struct BookOpenCallbacks {
    // Returning false stops the open (a stopped memory load keeps the lines
    // read so far, as a window that is closing needs no more).
    std::function<bool(const BookProgress &)> Progress;
    std::function<void(const BookStage &)> Stage;
    // A PDF asks for its password once, saying why; nothing: none is given,
    // and the open ends without a message.
    std::function<std::optional<QByteArray>(const core::Message &why)> AskPassword;
    // Everything that can refuse the new book has passed: the open book goes
    // next (the window notes its place and clears the pages). Not called
    // when the open ends before.
    std::function<void()> Replacing;
};

struct BookOpenResult {
    enum class Outcome {
        Opened,
        Locked, // the file cannot be opened for reading: the open book stays
        NotText, // the file is plainly no text: the open book stays
        Busy, // another open runs (it lets events through): nothing changes
        Refused, // a damaged, protected or oversized archive or PDF: the open book stays
        Stopped, // a PDF's password was not given, or its reading stopped: the open book
                 // stays; or the count of the line feeds stopped: no book is open
        Failed, // an error of the files or the private folder: the open book stays when it
                // came before Replacing, else no book is open
    };
    Outcome What = Outcome::Failed;
    // Why, for every outcome but Opened, Busy and Stopped. Opened: a Word
    // document that no converter turned into text, whose book holds the
    // failure text (Msg_ConversionFailed); else empty.
    core::Message Message;
    BookType Type = BookType::Text;
    QString Name; // as BookStage::Name
    bool IsOpened() const { return What == Outcome::Opened; }
};

class BookSession {
public:
    BookSession();
    ~BookSession();
    BookSession(const BookSession &) = delete;
    BookSession &operator=(const BookSession &) = delete;

    // ---- the table of types ------------------------------------------------
    static const QList<BookTypeInfo> &Types();
    static const BookTypeInfo &Info(BookType type);
    // By the name's extension (a hidden file's leading dot is none).
    static BookType TypeOfName(const QString &path);
    // By the name, except that a file that begins as a PDF does is read as
    // one whatever its name.
    static BookType TypeOf(const QString &path);

    // ---- opening and closing ---------------------------------------------------
    // Opens `path` as the book. The checks (locked, no text, another open
    // running, no private folder for a type that needs one) and the
    // conversion of archives and PDFs come first and keep the open book;
    // then the open book goes (callbacks.Replacing) and the new one is read.
    // In memory mode the working file is removed once read.
    BookOpenResult Open(
        const QString &path, const BookOpenOptions &options, const BookOpenCallbacks &callbacks = {});
    bool IsOpening() const { return Opening; }
    // No book any more (the placeholder line goes too).
    void Close();
    // At shutdown: the lines go and the file is closed; the book's name and
    // length stay for the settings.
    void Release();

    // ---- the open book -------------------------------------------------------------
    const QString &BookFile() const { return File; }
    BookType Type() const { return OpenType; }
    // Entry 0 is the placeholder, then lines 1 to LastLine (memory mode);
    // the placeholder alone in low-memory mode.
    const book::LineStore &BookLines() const { return Lines; }
    // Contents entries, "line|text", undecoded.
    const QByteArrayList &TocLines() const { return Toc; }
    int LastLine() const { return Last; }
    bool BookHasMarkup() const { return Markup; }
    // The load found UTF-8 (a mark, or the first text that is not ASCII);
    // always for a text of our making; never in low-memory mode.
    bool BookIsUtf8() const { return Utf8; }
    // The mode the book was opened in.
    bool LowMemory() const { return ReadFromDisk; }

    // ---- decoding ------------------------------------------------------------------
    BookEncoding Encoding() const { return Chosen; }
    void SetEncoding(BookEncoding encoding) { Chosen = encoding; }
    // The page font's character set: the code page the font encoding
    // decodes with (and OEM and KOI8-R after their conversion).
    int FontCharset() const { return Charset; }
    void SetFontCharset(int charset) { Charset = charset; }
    // Judges the encoding from the undecoded lines `first` to `last` (the
    // lines on the first spread): UTF-8 as the load found it (memory mode) or
    // as those lines or the file's mark show it (low-memory mode), else the
    // font encoding or OEM by the letters (KOI8-R is never found: it is the
    // reader's own choice). A text of our making is UTF-8 and not judged.
    // True when the encoding changed.
    bool CodePageCheck(int first, int last);

    // ---- lines as the pages show them -------------------------------------------
    // Line n undecoded; empty past the book. In low-memory mode no more of a
    // giant line than a page could hold.
    QByteArray RawLine(int n);
    // Line n decoded.
    QString BookLine(int n);
    QString DecodeBookLine(QByteArray raw) const;
    // A decoded line (or any text of the book, such as a contents entry's)
    // as the pages show it: markup removed where the book has markup, tabs
    // as four blanks.
    QString ShownText(const QString &line) const;
    QString ShownBookLine(int n) { return ShownText(BookLine(n)); }
    // The same text, and in `marks` the languages and note references the
    // book declares for it, at offsets into that text. A book in memory
    // knows what is open at every line's start; one read from disk marks
    // only what the line itself declares (its elements opened on earlier
    // lines are not known there).
    QString ShownBookLine(int n, core::TextMarks *marks);
    // The book's own language as it declares it (an EPUB's dc:language, an
    // FB2's <lang>, else the root element's), normalised ("en", "ru",
    // "en-gb"); empty when it declares none or has no markup.
    QString BookLanguage() const { return LineMarks.BookLanguage(); }

private:
    BookOpenResult Refuse(BookOpenResult::Outcome what, const core::Message &why, BookType type) const;
    // A PDF into the working file at `outPath`, asking for its password once.
    std::optional<book::ArchiveBookText> ConvertPdf(const QString &path, const QString &outPath,
        const BookOpenCallbacks &callbacks, BookOpenResult *refused);
    BookOpenResult ReadBook(const QString &path, BookType type,
        const std::optional<book::ArchiveBookText> &archive, const BookOpenOptions &options,
        const BookOpenCallbacks &callbacks);

    QString File;
    BookType OpenType = BookType::Text;
    book::LineStore Lines;
    QByteArrayList Toc;
    std::unique_ptr<book::LowMemoryReader> Reader;
    book::LanguageMarks LineMarks;
    int Last = 0;
    bool Markup = false;
    bool OwnText = false; // an EPUB's or a PDF's text, also out of a ZIP archive
    bool Utf8 = false;
    bool ReadFromDisk = false;
    bool Opening = false;
    BookEncoding Chosen = BookEncoding::Font;
    int Charset = 1;
};

} // namespace session

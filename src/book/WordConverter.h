#pragma once
// Word, RTF and Write documents become the book's text source: the working
// file TempPath, plain text with one line per paragraph, each line starting
// with four blanks and ending in CR LF (text from RTF in UTF-8, plain
// text as its own bytes).
//
// Word files are first turned into RTF by an outside converter program
// (AbiWord, else LibreOffice), run without a shell, with absolute paths, a
// private home and a time limit. RTF becomes text through our own RtfReader.
// Nothing here touches a widget.
//
// Working files are created without following links, so a link planted at
// TempPath or TempPath2 is replaced, never written through. A source that
// cannot be read or a working file that cannot be written throws BookError
// (the caller's error report takes it); a failed conversion is no error:
// the book then holds the failure text.
#include <QString>
#include <QStringList>

#include <functional>

namespace book {

// Where to look for the converter program and how long to let it run.
struct WordConverterOptions {
    // Folders searched for "abiword", then "soffice"/"libreoffice";
    // empty: the folders of the PATH environment variable.
    QStringList SearchPath;
    int TimeoutMs = 60000;
    // Written as the book when the conversion fails; empty: the English
    // ConversionFailedText.
    QString FailureText;
};

class WordConverter {
public:
    using Options = WordConverterOptions;

    enum class Format { Word, Rtf, Other };

    using TitleSetter = std::function<void(const QString &title)>;

    // What the file's first bytes say: an OLE compound file (Word 97 and
    // later) is Word, "{\rtf" is RTF, anything else (also a missing file)
    // is Other.
    static Format DetectFormat(const QString &path);

    // Converts the document at `documentPath` to RTF at `rtfPath`. A Word
    // file goes to the converter program, run with the document's folder
    // as its working folder; an RTF file is copied as it is; anything else
    // is refused. Returns false, and leaves `rtfPath` untouched, when no
    // converter is found, it fails, crashes, runs past the time limit (it is
    // killed with all its children) or leaves no or an empty output.
    static bool ConvertToRtf(
        const QString &documentPath, const QString &rtfPath, const Options &options = {});

    // The ".DOC"/".DOT" branch of loading: titles, copying `bookFile` to
    // `tempPath2`, converting into `tempPath` (the failure text when that
    // fails), then RichTextStep on `tempPath`. Returns the line-feed count
    // of `tempPath`. `converted`, when given, says whether the converter gave
    // the text (false: the book holds the failure text).
    static qint64 ConvertWord(const QString &bookFile, const QString &tempPath, const QString &tempPath2,
        const TitleSetter &setAppTitle, const Options &options = {}, bool *converted = nullptr);

    // The ".RTF"/".WRI" branch of loading: the title, then RichTextStep on
    // `bookFile`. Returns the line-feed count of `tempPath`.
    static qint64 ConvertRichText(const QString &bookFile, const QString &tempPath, const QString &tempPath2,
        const TitleSetter &setAppTitle);

    // Reads `source` (RTF, or else plain text whose lines end at CR LF, LF
    // or a lone CR, copied as their bytes) and writes its lines to `tempPath`, each after four blanks and
    // before CR LF; RTF text is written as UTF-8. `tempPath2` holds the
    // empty rich-text document for a moment and is deleted again. `source`
    // may be `tempPath` itself. A line starting with the byte 0x1A ends the
    // text. Returns the line-feed count of `tempPath`.
    static qint64 RichTextStep(const QString &source, const QString &tempPath, const QString &tempPath2);

    static const char *const EmptyRtf;
    static const char *const ConversionFailedText; // string 65307
    static const char *const ConvertingFileText;   // string 65304, starts the titles
};

} // namespace book

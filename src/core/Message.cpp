/*
 * Builds messages from a key and arguments, turns them into text, and holds the English wording of
 * the keys. Keyed keeps its arguments as messages, so Words can descend into them with the same
 * wording function and render a reason nested inside another message. English is that same walk
 * with DesignText as the wording, which looks keys up in the constant table below. The two
 * SystemReason overloads work towards keys instead: from an error number or a ready system text
 * they pick a keyed message for the usual failures and wrap other texts as plain ones. The
 * functions share only that constant table, so they can be called in any order.
 */
#include "core/Message.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>
#include <iterator>

namespace core {

namespace {
// One row of the table. Both pointers refer to string literals, so a row owns nothing. Key is
// compared as Latin-1 and English is read as UTF-8, so a key should stay within ASCII while a
// wording need not.
struct Text {
    const char *Key;
    const char *English;
};

// The lower layers' messages. "%1", "%2" ... stand for the arguments.
const Text Texts[] = {
    // Book files.
    { "Msg_FileLocked", "File \"%1\" is locked by some other program, please choose another file!" },
    { "Msg_NotTextFile", "File \"%1\" does not look like a text file, it is not opened." },
    { "Msg_ConversionFailed",
        "There was an error occured while converting this file, try to convert this file "
        "into TXT yourself or check MsConv97 installation!" },
    { "Msg_FileMissing", "File \"%1\" does not exist" },
    { "Msg_NotRegularFile", "\"%1\" is not a regular file" },
    { "Msg_NotReadableFile", "\"%1\" is not a readable file" },
    { "Msg_CannotOpen", "Cannot open \"%1\": %2" },
    { "Msg_CannotReadWhy", "Cannot read \"%1\": %2" },
    { "Msg_CannotRead", "Cannot read \"%1\"" },
    { "Msg_BookNotOpen", "The book file is not open" },
    { "Msg_FileShrank", "File \"%1\" became shorter while it was read" },
    { "Msg_TooManyLines", "File \"%1\" has too many lines" },
    { "Msg_TooManyLinesCount", "File \"%1\" has too many lines (%2)" },
    { "Msg_BookTooLong", "The book has too many lines" },
    { "Msg_CannotWriteWorkFile", "Cannot write the working file %1" },
    { "Msg_CannotWriteWorkFileQuoted", "Cannot write the working file \"%1\"" },
    { "Msg_NoPrivateFolder", "There is no private folder for the working file" },
    { "Msg_NoFolderToConvert",
        "File \"%1\" cannot be converted: there is no private folder for its working file" },
    // PDF books.
    { "Msg_PdfDamaged", "File \"%1\" is not a PDF or is damaged." },
    { "Msg_PdfNeedsPassword", "File \"%1\" is protected by a password." },
    { "Msg_PdfWrongPassword", "The password of file \"%1\" is wrong; the file is not opened." },
    { "Msg_PdfNoText", "This PDF has no text to read (its pages are pictures)" },
    { "Msg_PdfTooMuchText", "File \"%1\" holds more than %2 MB of text, more than can be opened." },
    { "Msg_PdfTooManyPages", "File \"%1\" has more than %2 pages, more than can be opened." },
    { "Msg_PdfCancelled", "The opening of file \"%1\" was stopped." },
    // Archives.
    { "Msg_ArchiveUnreadableWhy", "File \"%1\" cannot be read: %2." },
    { "Msg_ArchiveUnreadable", "File \"%1\" cannot be read." },
    { "Msg_ArchiveDamaged", "File \"%1\" is not a ZIP archive or is damaged (%2)." },
    { "Msg_ArchiveTooManyFiles", "File \"%1\" holds too many files to be a book." },
    { "Msg_ArchivePartMissing", "File \"%1\" is damaged: its part %2 cannot be found." },
    { "Msg_ArchivePassword", "File \"%1\" is protected by a password and cannot be read." },
    { "Msg_ArchivePartBroken", "File \"%1\" is damaged: its part %2 cannot be read (%3)." },
    { "Msg_ArchiveTooMuchText", "File \"%1\" holds more than %2 MB of text, more than can be opened." },
    { "Msg_ArchiveBomb",
        "File \"%1\" is not opened: its part %2 unpacks to more than %3 times its packed size, as an archive "
        "bomb does." },
    { "Msg_ArchivePartTooLarge", "File \"%1\" is not opened: its part %2 is larger than %3 MB." },
    { "Msg_ArchiveNoBook",
        "The archive \"%1\" holds no book that can be opened (text, HTML, FB2, XML, Word, RTF or EPUB)." },
    // EPUB books.
    { "Msg_EpubNoContainer", "The book \"%1\" has no container document (META-INF/container.xml): it is not an EPUB book, or it is damaged." },
    { "Msg_EpubContainerBroken", "The container document of the book \"%1\" is broken (%2)." },
    { "Msg_EpubNoPackageNamed", "The container document of the book \"%1\" names no package document." },
    { "Msg_EpubPackageMissing", "The package document %1 of the book \"%2\" is missing." },
    { "Msg_EpubPackageBroken", "The package document %1 of the book \"%2\" is broken (%3)." },
    { "Msg_EpubNoPackageElement", "no package element" },
    { "Msg_EpubSpineUnlisted", "The reading order of the book \"%1\" names an item its package does not list: %2." },
    { "Msg_EpubSpineMissing", "The reading order of the book \"%1\" names a missing file: %2." },
    { "Msg_EpubNoSpine", "The book \"%1\" has no reading order (its spine is empty)." },
    { "Msg_EpubProtected", "The book \"%1\" is protected (DRM) and cannot be read." },
    // Speech and sound.
    { "Msg_EngineNoData", "The eSpeak NG speech engine could not start: its data files were not found." },
    { "Msg_ModeMissing", "The speech engine mode %1 does not exist." },
    { "Msg_NoModeSelected", "No engine mode is selected." },
    { "Msg_EachLanguagesVoice", "each language's own voice" },
    { "Msg_NoModeForFile", "No engine mode is selected for writing a file." },
    { "Msg_NoFileForSpeech", "No file is open for writing the speech into." },
    { "Msg_NoSound", "No sound output is available." },
    { "Msg_NoSoundServer", "No sound output is available (no sound server or sound card was found)." },
    { "Msg_SoundNotOpened", "The sound output \"%1\" could not be opened." },
    { "Msg_SoundStopped", "The sound output stopped working." },
    { "Msg_CannotWriteFile", "Cannot write the file \"%1\": %2" },
    { "Msg_NoSampleRate", "the speech engine gave no sample rate." },
    { "Msg_EncoderTookNothing", "the encoder took nothing." },
    { "Msg_EncoderFailed", "the MP3 encoder failed (error %1)." },
    { "Msg_VoiceMissing", "The voice %1 does not exist." },
    { "Msg_VoiceRefused", "Speech Dispatcher refused the voice \"%1\"." },
    { "Msg_SpeechdTimeout", "Speech Dispatcher did not answer within %1 ms." },
    { "Msg_SpeechdUnavailable", "Speech Dispatcher is not available: %1" },
    { "Msg_SpeechdNotConnected", "Speech Dispatcher is not connected." },
    { "Msg_SpeechdNoText", "Speech Dispatcher did not take the text." },
    { "Msg_SpeechdSlowList", "Speech Dispatcher did not list its voices in time." },
    { "Msg_SpeechdNoAnswer", "Speech Dispatcher did not answer." },
    { "Msg_SpeechdNotStarted",
        "Speech Dispatcher did not start speaking. Its speech module may have failed." },
    { "Msg_SpeechdStopped",
        "Speech Dispatcher stopped in the middle of a text. Its speech module may have failed." },
    // Reasons of failed system calls, as the system says them in English.
    { "Msg_ErrNoSpace", "No space left on device" },
    { "Msg_ErrAccess", "Permission denied" },
    { "Msg_ErrNoEntry", "No such file or directory" },
    { "Msg_ErrReadOnly", "Read-only file system" },
    { "Msg_ErrIsFolder", "Is a directory" },
    { "Msg_ErrQuota", "Disk quota exceeded" },
    { "Msg_ErrTooLarge", "File too large" },
};
} // namespace

// Plain stays empty here, because a non-empty Key is what sends Words down the keyed path. With an
// empty key the arguments would be stored but never shown.
Message Message::Keyed(const char *key, QList<Message> args)
{
    Message m;
    m.Key = QLatin1String(key);
    // The list was taken by value, so it can be moved into the message instead of being copied
    // again.
    m.Args = std::move(args);
    return m;
}

// Recursive: each argument is worded by the same function before it is put in. "Msg_CannotOpen"
// with the plain text "a.txt" and the keyed reason "Msg_ErrNoEntry" gives, in English, Cannot open
// "a.txt": No such file or directory.
QString Message::Words(const std::function<QString(const QString &key)> &wording) const
{
    // A text from outside leaves before any place is looked for, so a file name that contains "%1"
    // comes out unchanged.
    if (Key.isEmpty())
        return Plain;
    // If `wording` answers an empty text for a key, the loop below has nothing to walk and the
    // arguments are lost with it.
    const QString pattern = wording(Key);
    // One pass, so that an argument holding "%2" is never taken for a place.
    QString out;
    // Only a first guess at the size; the arguments may make the string grow further.
    out.reserve(pattern.size());
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A place is "%" and a single digit, so "%12" reads as argument 1 followed by the
        // character "2", and "%0" stays as text. The length test has to stand before the look at
        // the next character, or a "%" at the very end would read past the pattern.
        if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern.at(i + 1).isDigit()
            && pattern.at(i + 1) != QLatin1Char('0')) {
            const int n = pattern.at(i + 1).digitValue();
            // A place without an argument is left visible: with one argument, "%2" falls through,
            // the "%" is copied below and the "2" on the next round.
            if (n <= Args.size()) {
                out += Args.at(n - 1).Words(wording);
                // Steps onto the digit; the loop's own increment then steps past it.
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// A key that the table lacks gives an empty text here, although IsEmpty() is false for such a
// message. Nested arguments are looked up in the same table.
QString Message::English() const
{
    return Words(DesignText);
}

// Linear search with an exact, case-sensitive comparison. If a key stood in the table twice, the
// first row would win.
QString DesignText(const QString &key)
{
    for (const Text &t : Texts)
        if (key == QLatin1String(t.Key))
            return QString::fromUtf8(t.English);
    return QString();
}

// Reads the same table as DesignText, so a row added there is at once worded and listed, at the
// position it has in the table.
QStringList MessageKeys()
{
    QStringList keys;
    keys.reserve(qsizetype(std::size(Texts)));
    for (const Text &t : Texts)
        keys.append(QLatin1String(t.Key));
    return keys;
}

// Each key named here needs its row in the table, or its English text would be empty. A number
// added to this switch also belongs in the list of the text overload below, otherwise the same
// failure reported as text would stay plain.
Message SystemReason(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return Message::Keyed("Msg_ErrNoSpace");
    case EACCES:
        return Message::Keyed("Msg_ErrAccess");
    case ENOENT:
        return Message::Keyed("Msg_ErrNoEntry");
    case EROFS:
        return Message::Keyed("Msg_ErrReadOnly");
    case EISDIR:
        return Message::Keyed("Msg_ErrIsFolder");
    case EDQUOT:
        return Message::Keyed("Msg_ErrQuota");
    case EFBIG:
        return Message::Keyed("Msg_ErrTooLarge");
    default:
        break;
    }
    // strerror() answers in the encoding of the locale, hence the local 8-bit conversion. The
    // result has no key, so Words returns it as it is, whatever language is chosen.
    return Message(QString::fromLocal8Bit(std::strerror(errorNumber)));
}

// Works backwards from the text: it words each known error number and compares. "Permission
// denied" in an English locale matches EACCES and becomes "Msg_ErrAccess". The whole text must
// match, so one with a file name or other words around the reason stays plain.
Message SystemReason(const QString &systemText)
{
    // These are the numbers the switch above has cases for. One without a case would match here
    // and still come back as a plain text.
    for (int known : { ENOSPC, EACCES, ENOENT, EROFS, EISDIR, EDQUOT, EFBIG }) {
        // Copied at once, because strerror() may reuse its buffer on a later call.
        const QByteArray system = std::strerror(known);
        // Qt words the usual ones itself, in the language of its installed
        // translation.
        if (systemText == QString::fromLocal8Bit(system)
            || systemText == QCoreApplication::translate("QIODevice", system.constData()))
            return SystemReason(known);
    }
    // No known wording matched, so the text is kept without a key and shown as it came.
    return Message(systemText);
}

} // namespace core

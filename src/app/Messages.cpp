/*
 * Holds the English wording of the window layer's messages in one constant table and answers two
 * questions from it: the text for a key, and the list of keys. Both functions walk the same table,
 * so a new row is found and listed without further registration. Each then turns to the core
 * layer, which adds its own messages after these. Nothing here changes at run time, and no call
 * has to come first.
 */
#include "app/Messages.h"

#include "core/Message.h"

#include <iterator>

namespace app {

namespace {
// Both pointers refer to string literals, which live as long as the program, so nobody frees them.
struct Message {
    const char *Key;
    // Read as UTF-8, while the key is read as Latin-1: keep keys plain ASCII.
    const char *Text;
};

// Keys start with "Msg_" so that they never meet a component's name.
// A line break is written "\r", as the boxes show it. "%1" stands for the
// file name (or the error text) that the message names.
const Message Messages[] = {
    { "Msg_ClipboardShort", "Text in clipboard is too short, it must contain at last 100 symbols!" },
    { "Msg_LoadingFile", "Loading file" },
    { "Msg_ConvertingFile", "Converting file" },
    { "Msg_RecordApi4Only", "Recording to file is available with Speech API 4.0 only!" },
    { "Msg_KbWritten", " Kb written to file!" },
    { "Msg_ErrorQuestion",
        "There is an error occured !!!\r\rError Message: \"%1\"\r\rContinue program execution?" },
    { "Msg_AboutNotice",
        "Made by the Tessavon Reader developers. A reader for long texts that reads them aloud "
        "through the speech engines of your computer. Free to use and share.\r"
        "Help: the \"Help\" command (F1) opens the guide that comes with the program." },
    { "Msg_FindTitle", "Find" },
    { "Msg_FindWhat", "Find what:" },
    { "Msg_FindNext", "Find Next" },
    { "Msg_HelpPage", "index.html" },
    { "Msg_TextNotFound", "Cannot find \"%1\"." },
    { "Msg_PdfOpening", "Reading the pages of %1" },
    { "Msg_PdfStop", "Stop" },
    { "Msg_PdfPassword", "Password:" },
    { "Msg_HelpNoBrowser", "No web browser could be started to show the help. The help file is: %1" },
    { "Msg_FolderNotWritable", "The folder \"%1\" cannot be written." },
    { "Msg_RecordingStopped", "Recording stopped: %1 of %2 files written (%3 Kb)." },
    { "Msg_RecordBookTitle", "Record book to files" },
    { "Msg_RecordBookFolder", "Folder:" },
    { "Msg_RecordBookFormat", "Format:" },
    { "Msg_RecordSubtitles", "Subtitles beside the sound (.srt)" },
    { "Msg_RecordAudiobook", "One audiobook file (.m4b)" },
    { "Msg_RecordBookStop", "Stop" },
    { "Msg_RecordBookTrack", "Recording %1 of %2: %3" },
    { "Msg_ReplaceExisting", "%1 already exists." },
    { "Msg_ReplaceAsk", "Do you want to replace it?" },
    { "Msg_FilesWritten", "%1 files (%2 Kb) written to the folder \"%3\"!" },
    { "Msg_FilesExist", "%1 of the %2 files already exist in the folder.\rDo you want to replace them?" },
    // Said to screen readers.
    { "Msg_ReadingStarted", "Reading" },
    { "Msg_ReadingStopped", "Reading stopped" },
    { "Msg_PositionOf", "Position %1 of %2" },
    { "Msg_SleepEnded", "Sleep timer: reading stopped" },
};
} // namespace

// Markers come back unfilled: "Msg_PositionOf" gives "Position %1 of %2", and the caller puts the
// numbers in.
QString DesignMessage(const QString &key)
{
    // The match is exact, case included, and the first row wins, so a repeated key would hide the
    // later text.
    for (const Message &m : Messages)
        if (key == QLatin1String(m.Key))
            return QString::fromUtf8(m.Text);
    // Reached only when no row matched, so a row here takes precedence over a core message with
    // the same key.
    return core::DesignText(key);
}

QStringList MessageKeys()
{
    QStringList keys;
    // Room for this table's rows only; the core keys appended below may make the list grow again.
    keys.reserve(int(std::size(Messages)));
    for (const Message &m : Messages)
        keys.append(QLatin1String(m.Key));
    // Then the lower layers' messages (files, archives, speech, sound).
    keys << core::MessageKeys();
    return keys;
}

} // namespace app

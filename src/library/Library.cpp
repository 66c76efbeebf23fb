/*
 * Derives the five texts of a list entry from a book's path, keeps the entries in memory and
 * converts them to and from text. Reading goes from ReadLibraryFile, which handles the file and
 * the flags, to ReadFromText, which parses; saving goes from WriteLibraryFile through ToBytes.
 * Both directions rely on the same order of five lines per entry. Changes to the list set IsDirty,
 * which together with IsLoadFailed decides whether a save may replace a file that could not be
 * read.
 */
#include "library/Library.h"

#include "core/StateFile.h"
#include "core/TextLines.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace library {

namespace {

// Extension of the file-name part: from its last "." on, dot included;
// empty when the name has none.
QString FileExtension(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    // A dot before the last slash belongs to a folder: "/a.b/book" has its dot at 2 and its slash
    // at 4, so it has no extension. Without a slash the index is -1 and any dot counts.
    if (dot < 0 || dot < slash)
        return {};
    return path.mid(dot);
}

bool HasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

QString WithoutLineBreaks(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

bool IsBlankOrControl(QChar c)
{
    return c.unicode() <= 0x20;
}

} // namespace

QString LibraryCaption(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    // Folder part without its trailing separator, except for the root
    // folder, which keeps it.
    QString folder = path.left(slash + 1);
    if (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    QString folderName = folder;
    if (folder.size() > 1) {
        // The search starts one before the last character, so a slash at the very end is not taken
        // for the separator. "/home/books/war.txt" has the folder "/home/books"; the slash found
        // at 5 leaves "books", and the caption is books "war".
        const qsizetype inner = folder.lastIndexOf(u'/', folder.size() - 2);
        if (inner >= 0)
            folderName = folder.mid(inner + 1);
    }
    QString name = path.mid(slash + 1);
    const QString extension = FileExtension(path);
    if (!extension.isEmpty()) {
        // The first occurrence, so "a.txt.txt" keeps its inner ".txt".
        const qsizetype at = name.indexOf(extension, 0, Qt::CaseSensitive);
        if (at >= 0)
            name.remove(at, extension.size());
    }
    return folderName + QStringLiteral(" \"") + name + QChar(u'"');
}

QString LibraryTypeName(const QString &path)
{
    // Only ASCII letters are upper-cased: every known extension is ASCII,
    // and a full Unicode mapping could turn a foreign letter into one.
    QString ext = FileExtension(path).mid(1);
    for (QChar &c : ext) {
        if (c >= u'a' && c <= u'z')
            c = QChar(c.unicode() - 'a' + 'A');
    }
    // Only the last extension decides, so "tale.fb2.zip" is listed as "ZIP" and not as "XML/HTML".
    if (ext == u"HTM" || ext == u"HTML" || ext == u"FB2" || ext == u"XML")
        return QStringLiteral("XML/HTML");
    if (ext == u"ASC" || ext == u"ANS" || ext == u"TXT" || ext == u"TEXT")
        return QStringLiteral("Plain");
    if (ext == u"DOC" || ext == u"DOT")
        return QStringLiteral("Word");
    if (ext == u"RTF" || ext == u"WRI")
        return QStringLiteral("Rich Text");
    // Books in archives show the archive's type.
    if (ext == u"EPUB")
        return QStringLiteral("EPUB");
    if (ext == u"ZIP")
        return QStringLiteral("ZIP");
    if (ext == u"PDF")
        return QStringLiteral("PDF");
    return QStringLiteral("???");
}

qint32 FileSizeBytes(const QString &path)
{
    struct stat st { };
    // stat follows symbolic links, so a link to a book gives the size of the book itself. A folder
    // fails the regular-file test and counts as 0.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    // 2147483647 is the largest size a qint32 holds; one byte more would not survive the cast
    // below.
    if (st.st_size >= (qint64(1) << 31))
        return -1;
    return qint32(st.st_size);
}

QString LibrarySizeText(const QString &path)
{
    // Integer division truncates towards zero, so the -1 of a huge file
    // shows as 0 Kb.
    return QString::number(FileSizeBytes(path) / 1024) + QStringLiteral(" Kb");
}

int Library::LibraryAddFile(const QString &path)
{
    // ToBytes turns line breaks into blanks, so such a path would come back from the file naming a
    // different book.
    if (HasLineBreak(path))
        return -1;
    Append({ LibraryCaption(path), LibraryTypeName(path), LibrarySizeText(path), path, QStringLiteral("0") });
    return Count() - 1;
}

// Takes the texts unchecked. A line break in one of them stays in memory but is written as a
// blank, so the entry read back would differ.
void Library::Append(const LibraryEntry &entry)
{
    EntryList.append(entry);
    IsDirty = true;
}

int Library::Remove(int index)
{
    if (index < 0 || index >= Count())
        return -1;
    EntryList.removeAt(index);
    IsDirty = true;
    if (EntryList.isEmpty())
        return -1;
    // The follower has moved into the freed place. Of three entries, removing index 1 answers 1,
    // while removing index 2 leaves two entries and answers 1 as well.
    return index < Count() ? index : Count() - 1;
}

void Library::SetCaption(int index, const QString &caption)
{
    if (index < 0 || index >= Count())
        return;
    const QString clean = WithoutLineBreaks(caption);
    // Compared after cleaning, so confirming an unchanged caption does not make the library dirty.
    if (EntryList[index].Caption == clean)
        return;
    EntryList[index].Caption = clean;
    IsDirty = true;
}

void Library::Clear()
{
    // Clearing an empty list is no change. Setting IsDirty here would let the next save overwrite
    // a file that failed to load.
    if (EntryList.isEmpty())
        return;
    EntryList.clear();
    IsDirty = true;
}

// Leaves both flags alone; ReadLibraryFile sets them around this call.
bool Library::ReadFromText(const QString &text)
{
    EntryList.clear();
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Line breaks are skipped here too, so the count may stand below empty lines.
    while (i < n && IsBlankOrControl(text[i]))
        ++i;
    const qsizetype tokenStart = i;
    while (i < n && i - tokenStart < 32 && !IsBlankOrControl(text[i]))
        ++i;
    const QStringView token = QStringView(text).mid(tokenStart, i - tokenStart);

    qint64 count = 0;
    if (!token.isEmpty()) {
        // Decimal only, with an optional sign; anything else is no count.
        qsizetype d = 0;
        bool negative = false;
        if (token[0] == u'+' || token[0] == u'-') {
            negative = token[0] == u'-';
            d = 1;
        }
        if (d == token.size())
            return false;
        for (; d < token.size(); ++d) {
            const QChar c = token[d];
            if (c < u'0' || c > u'9')
                return false;
            count = count * 10 + (c.unicode() - '0');
            // Checked after every digit so that count cannot overflow 64 bits. Exactly 2^31 passes
            // here because it is valid with a minus sign; the range check after the loop refuses
            // it as a positive number.
            if (count > qint64(1) << 31)
                return false;
        }
        if (negative)
            count = -count;
        if (count > 0x7FFFFFFF || count < -qint64(0x80000000))
            return false;
    }
    // An empty text, a zero and a negative count all give an empty list and still succeed.
    if (count <= 0)
        return true;

    // The rest of the count's line is skipped; CR LF, LF or CR ends it.
    while (i < n && text[i] != u'\r' && text[i] != u'\n')
        ++i;
    // CR LF must be passed as one break; a leftover LF would become an empty first line and shift
    // every field by one.
    if (i < n)
        i += (text[i] == u'\r' && i + 1 < n && text[i + 1] == u'\n') ? 2 : 1;
    const QStringList lines = core::SplitTextLines(QStringView(text).mid(i));

    // Rounded up so that a cut-off last entry is kept. Seven lines give 2 entries, the second with
    // three empty texts; a count of 1000 would then be limited to 102.
    const qint64 present = (lines.size() + 4) / 5;
    count = std::min<qint64>(count, present + MaxMadeUpEntries);
    EntryList.reserve(count);
    auto line = [&lines](qint64 k) { return k < lines.size() ? lines.at(k) : QString(); };
    for (qint64 e = 0; e < count; ++e) {
        const qint64 base = e * 5;
        EntryList.append({ line(base), line(base + 1), line(base + 2), line(base + 3), line(base + 4) });
    }
    return true;
}

LibraryReadResult Library::ReadLibraryFile(const QString &path)
{
    // List and flags are reset before the first return, so a missing file leaves nothing of an
    // earlier read behind.
    EntryList.clear();
    IsDirty = false;
    IsLoadFailed = false;
    if (!QFileInfo::exists(path))
        return LibraryReadResult::Missing;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        IsLoadFailed = true;
        return LibraryReadResult::Unusable;
    }
    // A byte order mark left in front would join the count token and make the parse fail.
    const QByteArray bytes = core::WithoutUtf8Bom(file.readAll());
    if (!ReadFromText(core::DecodeStateText(bytes))) {
        EntryList.clear();
        IsLoadFailed = true;
        return LibraryReadResult::Unusable;
    }
    return LibraryReadResult::Read;
}

QByteArray Library::ToBytes() const
{
    // An empty list gives the single line "0", which ReadFromText accepts as an empty library.
    QString text = QString::number(EntryList.size()) + QStringLiteral("\r\n");
    for (const LibraryEntry &entry : EntryList) {
        for (const QString *field :
            { &entry.Caption, &entry.Type, &entry.SizeText, &entry.Path, &entry.PositionText }) {
            // A line break inside a text would shift every later entry.
            text += WithoutLineBreaks(*field);
            text += u"\r\n";
        }
    }
    return core::EncodeStateText(text);
}

bool Library::WriteLibraryFile(const QString &path)
{
    // IsDirty matters only after a failed load; otherwise an unchanged list is written again as
    // well.
    if (IsLoadFailed && !IsDirty)
        return false;
    if (!core::CanOpenExistingForWriting(path))
        return false;
    if (!core::WriteFileAtomically(path, ToBytes()))
        return false;
    // Cleared only once the write has succeeded, so after a failure the changes still count as
    // unsaved.
    IsDirty = false;
    IsLoadFailed = false;
    return true;
}

} // namespace library

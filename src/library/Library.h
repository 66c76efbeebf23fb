#pragma once
// The list of books the user has collected and its file. The file is plain
// text despite its ".ini" name: a count line, then five lines per book.
#include <QByteArray>
#include <QList>
#include <QString>

namespace library {

struct LibraryEntry {
    QString Caption; // "Book" column, editable by the user
    QString Type; // "XML/HTML", "Plain", "Word", "Rich Text", "EPUB", "ZIP", "PDF" or "???"
    QString SizeText; // whole kibibytes followed by " Kb"
    QString Path; // full path of the book
    QString PositionText; // stored and written back, read by nobody
    bool operator==(const LibraryEntry &) const = default;
};

// Caption of a book: its folder's name, a blank and the file name without
// its extension in double quotes. A book in the root folder gives "/" as
// the folder name.
QString LibraryCaption(const QString &path);

// Type name from the extension, compared upper-cased.
QString LibraryTypeName(const QString &path);

// Size from the directory entry (the file is not opened): 0 when there is
// no such file (or it is not a regular file), -1 at 2 GiB or more.
qint32 FileSizeBytes(const QString &path);

// "1534 Kb": whole kibibytes, the fraction dropped.
QString LibrarySizeText(const QString &path);

enum class LibraryReadResult {
    Missing, // no library file: the library stays empty
    Read, // the file was read
    Unusable // the file exists but its count is not a whole number or it
             // cannot be read: the library is empty and the file is kept
};

class Library {
public:
    // More entries than the file has lines for are made up with empty texts,
    // but a corrupt count must not fill memory with them: at most this many
    // entries wholly past the end of the file are made up.
    static constexpr int MaxMadeUpEntries = 100;

    const QList<LibraryEntry> &Entries() const { return EntryList; }
    int Count() const { return int(EntryList.size()); }
    const LibraryEntry &At(int index) const { return EntryList.at(index); }

    // Appends an entry for `path` and answers its index. A path holding a
    // line break cannot be kept in the line-based file and is refused (-1).
    int LibraryAddFile(const QString &path);
    // Appends an entry as it is (the caller fills every text).
    void Append(const LibraryEntry &entry);
    // Removes the entry at `index` and answers the index to select next: the
    // same index, or the one before when the removed entry was the last;
    // -1 when the list is now empty or `index` named no entry.
    int Remove(int index);
    // A new caption typed by the user; line breaks become blanks.
    void SetCaption(int index, const QString &caption);
    void Clear();

    // Dirty: changed since it was last read or written. LoadFailed: the
    // last read met a library file it could not take in. While the library
    // is LoadFailed and not Dirty, WriteLibraryFile leaves the file alone,
    // so that a file damaged by hand is not wiped by the periodic save
    // before the user has done anything with the (empty) library; the first
    // change lets the next save write the new list over it.
    bool Dirty() const { return IsDirty; }
    bool LoadFailed() const { return IsLoadFailed; }

    // Start-up: replaces the list with the file's books.
    LibraryReadResult ReadLibraryFile(const QString &path);
    // The parsing part of ReadLibraryFile; false when the count is not a
    // whole number (the list is then empty).
    bool ReadFromText(const QString &text);

    // Settings save: rewrites an existing, writable file (never creates
    // one), atomically, also when the list is empty. Answers whether the
    // file was written.
    bool WriteLibraryFile(const QString &path);
    // The file's bytes: UTF-8, every line ended by CR LF.
    QByteArray ToBytes() const;

private:
    QList<LibraryEntry> EntryList;
    bool IsDirty = false;
    bool IsLoadFailed = false;
};

} // namespace library

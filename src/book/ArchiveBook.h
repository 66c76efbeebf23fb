#pragma once
// Books inside archives, turned into a working file before the loader reads
// them: an EPUB becomes text (EpubReader); a ZIP archive holding a book file
// of a type the reader opens gives that file's bytes unchanged (an FB2 keeps
// its own encoding declaration), or, for an EPUB inside, its text. With
// several books inside, the first in the archive's order is taken.
//
// Names inside the archive never become names of files on disk: the caller
// names every file written.
#include "book/EpubReader.h"
#include "book/ZipArchive.h"

#include <QString>

namespace book {

struct ArchiveBookText {
    // Upper-case extension of what lies in `outPath`: "EPUB" for converted
    // text, else the extension of the book file taken out of a ZIP ("FB2",
    // "TXT", "RTF", "DOC", ...), which decides how it is loaded further.
    QString Kind;
    QString Member;      // the book's name inside a ZIP archive ("" for an EPUB file)
    int BookCount = 0;   // books found inside a ZIP archive
    EpubText Epub;       // for Kind "EPUB"
};

class ArchiveBook {
public:
    // Is `path` a book in an archive (by its extension: .epub, .zip)?
    static bool IsArchiveBook(const QString &path);

    // Writes the book of the archive at `path` into `outPath` (a fresh file,
    // never written through a link); `scratchPath` holds an EPUB taken out
    // of a ZIP for a moment. Throws ArchiveError with the reader's message
    // (nothing usable is left at `outPath` then) and BookError when a
    // working file cannot be written.
    static ArchiveBookText Open(const QString &path, const QString &outPath, const QString &scratchPath,
                                const ArchiveLimits &limits = {});

    // Extensions (upper case) of the book files the reader opens.
    static bool IsBookExtension(const QString &suffix);

    // The entry of a ZIP archive that Open takes (the first book file in
    // the archive's order), -1 when there is none; `count` gets the number
    // of book files.
    static qint64 ChosenBook(const ZipArchive &zip, int *count = nullptr);
};

} // namespace book

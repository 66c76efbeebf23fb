#pragma once
#include <QByteArray>
#include <QString>

namespace book {

// What a book says about itself, for the tags of the files a recording
// makes of it. Empty fields: the book does not say.
struct BookMetadata {
    QString Title;
    QString Author;   // the first author only
    QByteArray Cover; // the cover image's bytes (JPEG or PNG); empty: none
};

// What the book file at `path` says about itself: an EPUB's package
// metadata, a FictionBook's title-info, and for a ZIP archive those of the
// book the reader takes from it. Other formats, and files that cannot be
// read, say nothing.
BookMetadata ReadBookMetadata(const QString &path);

} // namespace book

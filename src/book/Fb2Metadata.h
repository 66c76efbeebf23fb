#pragma once
// A FictionBook's title, first author and cover picture, from its
// <description><title-info>: the book-title, the author's first, middle and
// last names (else the nickname), and the <binary> that the coverpage's
// image refers to ("#id"). The books' bodies are skipped unread.
#include "book/BookMetadata.h"

#include <QByteArray>
#include <QString>

namespace book {

class Fb2Metadata {
public:
    // Larger files are not read for their tags (the biggest FictionBooks,
    // pictures included, are a few tens of megabytes).
    static constexpr qint64 MaxBytes = qint64(64) << 20;

    // From the book's bytes, in the encoding its XML declaration names.
    // What comes before a fault in the XML is kept.
    static BookMetadata Parse(const QByteArray &xml);
    // From a .fb2 file; empty when it cannot be read or is too large.
    static BookMetadata Read(const QString &path);
};

} // namespace book

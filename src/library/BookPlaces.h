#pragma once
// The last reading position of each book, most recently read first, for a
// bounded number of books: reopening a book resumes where it was left.
// Kept as "position|path" values (the number ends at the first "|", the
// path may hold more of them) in a section of the settings file of its own.
#include <QList>
#include <QString>
#include <QStringList>

namespace library {

class BookPlaces {
public:
    static constexpr int MaxBooks = 100;

    // Puts the book first with this position; the oldest book beyond
    // MaxBooks is forgotten. Empty paths, negative positions and paths that
    // a settings line cannot hold (line breaks) are not kept.
    void Remember(const QString &path, int position);
    // The remembered position, or -1.
    int PlaceOf(const QString &path) const;
    int Count() const { return int(Entries.size()); }

    // Values in order, most recent first, and back; values that do not
    // parse are skipped.
    QStringList ToValues() const;
    void FromValues(const QStringList &values);

private:
    struct Entry {
        QString Path;
        int Position = 0;
    };
    QList<Entry> Entries;
};

} // namespace library

/*
 * Keeps a reading position for each book path, newest first and at most MaxBooks of them, and
 * converts the list to "position|path" strings and back in the same order.
 */
#include "library/BookPlaces.h"

namespace library {

void BookPlaces::Remember(const QString &path, int position)
{
    if (path.isEmpty() || position < 0 || path.contains(u'\n') || path.contains(u'\r'))
        return;
    // Removing the old entry first keeps each path single and moves the book to the front.
    for (qsizetype i = 0; i < Entries.size(); ++i)
        if (Entries.at(i).Path == path) {
            Entries.removeAt(i);
            break;
        }
    Entries.prepend({path, position});
    while (Entries.size() > MaxBooks)
        Entries.removeLast();
}

int BookPlaces::PlaceOf(const QString &path) const
{
    for (const Entry &e : Entries)
        if (e.Path == path)
            return e.Position;
    return -1;
}

QStringList BookPlaces::ToValues() const
{
    QStringList values;
    for (const Entry &e : Entries)
        values << QString::number(e.Position) + u'|' + e.Path;
    return values;
}

void BookPlaces::FromValues(const QStringList &values)
{
    Entries.clear();
    for (const QString &v : values) {
        // Only the first bar divides: "12|a|b.txt" gives 12 and "a|b.txt".
        const qsizetype bar = v.indexOf(u'|');
        if (bar <= 0)
            continue;
        bool ok = false;
        const int position = v.left(bar).toInt(&ok);
        const QString path = v.mid(bar + 1);
        // Of repeated paths the first, the newest, is kept.
        if (!ok || position < 0 || path.isEmpty() || PlaceOf(path) >= 0)
            continue;
        Entries.append({path, position});
        if (Entries.size() >= MaxBooks)
            break;
    }
}

} // namespace library

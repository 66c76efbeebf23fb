#pragma once
// A shown text with its marks written in, for tests to compare at a glance:
// "[de|Wort]" for a passage in a language, "{12}" for a note reference.
#include "core/TextMarks.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace testmarks {

inline QString Render(const QString &text, const core::TextMarks &marks)
{
    struct Insert {
        int At;
        int Order; // at one offset: a note ends, a language ends, one starts, a note starts
        QString Text;
    };
    QList<Insert> inserts;
    for (const auto &l : marks.Languages) {
        inserts.append({ l.Start, 2, QLatin1Char('[') + l.Tag + QLatin1Char('|') });
        inserts.append({ l.Start + l.Length, 1, QStringLiteral("]") });
    }
    for (const auto &n : marks.Notes) {
        inserts.append({ n.Start, 3, QStringLiteral("{") });
        inserts.append({ n.Start + n.Length, 0, QStringLiteral("}") });
    }
    // From the end, so that the offsets before stay right.
    std::stable_sort(inserts.begin(), inserts.end(),
        [](const Insert &a, const Insert &b) { return a.At != b.At ? a.At > b.At : a.Order > b.Order; });
    QString out = text;
    for (const Insert &i : inserts)
        out.insert(i.At, i.Text);
    return out;
}

} // namespace testmarks

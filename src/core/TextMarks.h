#pragma once
// Marks that a book carries beside its text and that the pages never show:
// the language a passage declares, and the note references. Reading aloud
// picks the voice of each passage by them and leaves the references out.
#include <QList>
#include <QString>

namespace core {

struct TextMarks {
    // [Start, Start + Length) of the text is in language Tag, as the book
    // declares it ("en", "ru-RU"; lower-case primary subtag). Spans are in
    // order and never overlap; the text outside them is in the book's own
    // language.
    struct Language {
        int Start = 0;
        int Length = 0;
        QString Tag;
        bool operator==(const Language &) const = default;
    };
    // [Start, Start + Length) is a note reference ("12", "[12]", "*").
    struct Note {
        int Start = 0;
        int Length = 0;
        bool operator==(const Note &) const = default;
    };
    QList<Language> Languages;
    QList<Note> Notes;

    bool IsEmpty() const { return Languages.isEmpty() && Notes.isEmpty(); }
    // The marks over [start, start + length), with offsets from `start`.
    TextMarks Mid(int start, int length) const
    {
        TextMarks m;
        const int end = start + length;
        for (const Language &l : Languages)
            if (const int a = qMax(l.Start, start), b = qMin(l.Start + l.Length, end); a < b)
                m.Languages.append({ a - start, b - a, l.Tag });
        for (const Note &n : Notes)
            if (const int a = qMax(n.Start, start), b = qMin(n.Start + n.Length, end); a < b)
                m.Notes.append({ a - start, b - a });
        return m;
    }
    // Another text's marks joined after this one's, that text beginning at `offset`.
    void Append(const TextMarks &other, int offset)
    {
        for (const Language &l : other.Languages)
            Languages.append({ l.Start + offset, l.Length, l.Tag });
        for (const Note &n : other.Notes)
            Notes.append({ n.Start + offset, n.Length });
    }
    bool operator==(const TextMarks &) const = default;
};

} // namespace core

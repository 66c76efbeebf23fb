#pragma once
// Marks that a book carries beside its text and that the pages never show:
// the language a passage declares, and the note references. Reading aloud
// picks the voice of each passage by them and leaves the references out.
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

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

    // A declared language as the marks hold it: the primary subtag and the
    // region, lower case, the script and anything else left out ("en-GB" ->
    // "en-gb", "zh_Hant_TW" -> "zh-tw", "RU" -> "ru"); empty for a value
    // that names no language.
    static QString NormalTag(QStringView tag);
    // Whether a passage declared in `tag` is in the book's language `book`
    // (both normalised): the same tag, or the book's primary language with no
    // region of its own ("en" in an "en-us" book; "en-gb" there is not).
    static bool SameLanguage(QStringView tag, QStringView book) { return Same(tag, book); }
    static bool SameLanguage(QByteArrayView tag, QByteArrayView book) { return Same(tag, book); }

private:
    template <class View> static bool Same(View tag, View book)
    {
        if (tag == book)
            return true;
        return !tag.isEmpty() && !tag.contains('-') && book.size() > tag.size() && book.startsWith(tag)
            && book[tag.size()] == '-';
    }
};

// The ends of marks written into a text as placeholder characters (the
// noncharacters U+FDD0..U+FDEF, which no book text needs), so that a step
// which cuts tags and replaces entities can run over the text unchanged and
// the marks come out at their places in its result. Each end is one run of
// placeholders that spells its number in the order the ends stand in the
// text (base 16: U+FDD0 + digit for the leading digits, U+FDE0 + digit for
// the last), so that any of them can go missing without confusing the rest.
class MarkEnds {
public:
    struct End {
        bool Note = false; // else a language
        bool Start = false; // else the end of the span
        QString Tag; // a language's start
    };

    // Appends the placeholder of the next end to `text`.
    void Put(QString &text, bool note, bool start, const QString &tag = QString());
    // Removes the placeholders from `text` and answers the marks at the
    // offsets where they stood. An end that the step cut away lies at the
    // text's start when it came before every end that is left, at its end
    // when it came after them, else where the next end left stands. Empty
    // spans are dropped.
    core::TextMarks Take(QString &text) const;
    bool IsEmpty() const { return Ends.isEmpty(); }
    qsizetype Count() const { return Ends.size(); }

    // Whether the text holds a placeholder character of its own: then no
    // mark can be carried through it.
    static bool HasPlaceholder(QStringView text);
    // `text` with the placeholders of `marks` at their offsets (starts after
    // ends at the same offset, a note inside a language), `ends` filled.
    static QString Placed(const QString &text, const core::TextMarks &marks, MarkEnds *ends);

private:
    QList<End> Ends;
};

} // namespace core

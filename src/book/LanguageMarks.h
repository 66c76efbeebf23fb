#pragma once
// The languages and note references that a markup book declares (FB2, HTML
// and the text made of an EPUB), as marks of each line's shown text.
//
// Elements may open on one line and close many lines later, and a tag may
// run over a line's end (the loader also cuts long lines into pieces), so a
// line alone does not say what is open at its start. For a book in memory
// one walk over all lines at open keeps a small stack of open elements and
// notes, for every line, the state at its start: one number per line naming
// an interned chain of open elements, and whether the line starts inside a
// tag. The walk forgives what real books do: void HTML elements,
// self-closing tags, a paragraph left open before the next, end tags that
// close the nearest element of their name or match nothing (ignored).
//
// A language is that of `xml:lang` or `lang` on the element or the nearest
// element around it; an empty value goes back to the book's own. The root
// element (FictionBook, html) declares the book's own language, never a
// passage's. A note
// reference is an `a` whose `type` is "note" (FB2, and the lines of an
// EPUB), whose `epub:type` holds "noteref" or whose `role` is
// "doc-noteref", with everything inside it.
#include "core/TextMarks.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace book {

class LanguageMarks {
public:
    // Undecoded line n of the book (1 to last).
    using LineAt = std::function<QByteArray(int n)>;
    // The markup step of the pages, run on a copy of a decoded line.
    using Strip = std::function<QString(QString &line)>;

    LanguageMarks();

    // Memory mode: walks lines 1 to `last` once and keeps every line's start.
    // Also finds the book's own language.
    void Scan(const LineAt &line, int last);
    // Low-memory mode: only the book's own language, from the lines before
    // the body; every line is then marked by what it declares itself.
    void ScanHead(const LineAt &line, int last);
    void Clear();

    // The book's language: FB2's <lang> in <title-info>, else `xml:lang` or
    // `lang` on the root element (FictionBook, html); normalised
    // (TextMarks::NormalTag); empty when the book declares none.
    const QString &BookLanguage() const { return Book; }
    // The language declared elsewhere (an EPUB's package), in place of
    // what the walk found.
    void SetBookLanguage(const QString &tag) { Book = core::TextMarks::NormalTag(tag); }

    // Decoded line `n` as `strip` shows it, and in `marks` its marks at
    // offsets into that text. A line the walk did not see (n outside it, or
    // low-memory mode) starts with nothing open. The text is always what
    // `strip` makes of the line.
    QString Shown(const QString &line, int n, const Strip &strip, core::TextMarks *marks) const;

    // Bytes held for the lines' starts, for the memory figures.
    qint64 MemoryUsed() const;

private:
    struct Node {
        quint32 Parent = 0;
        quint16 Name = 0;
        quint16 Language = 0; // index in Languages, inherited; 0: none declared
        bool Note = false;
    };
    void Walk(const LineAt &line, int last, bool headOnly);
    quint16 NameId(QByteArrayView lowerName);
    quint16 LanguageId(const QString &tag);
    quint32 Child(quint32 parent, quint16 name, quint16 language, bool note);

    // Per line: node << 1, | 1 when the line starts inside a tag (the node
    // is then what is open after that tag).
    std::vector<quint32> Starts;
    std::vector<Node> Nodes; // 0: nothing open
    QHash<quint64, quint32> NodeIds;
    QHash<QByteArray, quint16> NameIds;
    QList<QByteArray> Names;
    QStringList Languages; // 0: none declared
    QString Book;
};

} // namespace book

#pragma once
// A text as it goes to the engine, with the way back to the text it was
// made from: the dictionary lengthens and shortens words, and a position the
// engine reports in what it was given must land on the page's own words.
#include <QList>
#include <QString>

namespace speech {

struct SpokenText {
    QString Text;
    // For each character of Text, the characters [From, To) of the source
    // it stands for. A replaced word's characters all stand for the whole
    // word.
    QList<int> From;
    QList<int> To;

    // Spoken as written.
    static SpokenText Identity(const QString &text);
    // The source range of spoken characters [offset, offset + length),
    // clamped to the text; {-1, 0} when nothing of it is left.
    QPair<int, int> SourceRange(int offset, int length) const;
    // `next` made from this Text, as one text made from this one's source.
    SpokenText Then(const SpokenText &next) const;
    // The characters [from, from + length) of Text, still mapped onto the
    // whole source.
    SpokenText Mid(int from, int length) const;
};

// The sentence of `text` around [from, to): back to just after the
// previous sentence end (. ? ! or an ellipsis followed by a blank or a line
// break, or the text's start), on to its own sentence end with closing
// quotes and brackets (or the text's end). Looks no further than `reach`
// characters either way, so a text without marks stays cheap.
QPair<int, int> SentenceAround(const QString &text, int from, int to, int reach = 600);

// The marks that end a sentence (. ? ! and the ellipsis), and the quotes
// and brackets that may close it after its mark.
bool IsSentenceEnd(QChar c);
bool IsClosing(QChar c);

} // namespace speech

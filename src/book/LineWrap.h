#pragma once
// Splitting of long book lines: a line of more than 80 characters becomes
// several lines, broken after a blank, hyphen or tab, never inside quotes.
#include <QByteArrayView>

#include <vector>

namespace book {

inline constexpr int WrapWidth = 80;

// Characters of `line`: its bytes, or for UTF-8 text the bytes that do not
// continue a multi-byte sequence.
qsizetype CharCount(QByteArrayView line, bool utf8);

// Where the wrap rule cuts `line`: the byte offsets at which a new piece
// starts, ascending (empty: the line stays whole). The pieces together are
// the line unchanged: each keeps its trailing break character, and further
// blanks start the next piece.
//
// The scan keeps a piece start S, the last break position B outside quotes,
// a column C and the open quote (' or "; the other one inside quotes is
// plain text). After each character, with no quotes open, C > 80 and B
// after S, the piece ends after B; unless that character was a quote, the
// scan passes over the break characters that follow, and the cut is kept
// only when the scan then stands before the line's last character
// (otherwise the rest joins the piece). The next piece starts after B, its
// column counting from there but not counting the break characters passed
// over. In UTF-8 mode columns count characters, not bytes.
std::vector<qsizetype> WrapCuts(QByteArrayView line, bool utf8);

// The wrap rule for a line of the text we make of a book (an EPUB's): the
// marks that text carries (a passage's language, "<span xml:lang=\"..\">"
// and "</span>", a note reference's "<a type=\"note\">" and "</a>") take no
// columns, so that a book's lines are cut where they were cut before it
// carried marks, and the places saved in it stay where they were. A mark
// right after a cut goes with the piece after it.
std::vector<qsizetype> WrapCutsWithoutMarks(QByteArrayView line, bool utf8);

// A piece longer than this many bytes is cut again, however it was made: a
// page cannot show more of one line anyway, and laying out a line of many
// megabytes would stall the window. Cuts fall on character boundaries.
inline constexpr qsizetype MaxPieceBytes = 16384;

// `cuts` (from WrapCuts) with further cuts so that no piece of `line` is
// longer than maxBytes.
std::vector<qsizetype> LimitPieces(QByteArrayView line, const std::vector<qsizetype> &cuts, bool utf8,
                                   qsizetype maxBytes = MaxPieceBytes);

} // namespace book

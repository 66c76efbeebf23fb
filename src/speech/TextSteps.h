#pragma once
// Where a step by sentence or by paragraph lands in a page's (or the pad's)
// text, with CR LF line breaks. A sentence begins where SentenceAround says
// one ends (a mark with its closing quotes, then blanks), so that a step
// lands where the marked sentence begins; a paragraph begins after a line
// break, at its first character that is not blank (blank lines are skipped).
#include <QList>
#include <QStringView>

namespace speech {

enum class StepUnit { Sentence, Paragraph };

// The starts of the sentences (or paragraphs) of `text`, in order. Offset 0
// (the first character that is not blank) counts when `startsFresh`: a page
// whose text goes on from the page before does not begin a sentence.
QList<int> StepStarts(QStringView text, StepUnit unit, bool startsFresh = true);

// The first start after `from`; -1 when none follows on this text.
int NextStart(const QList<int> &starts, int from);
// The last start before `from` (at `from` itself, when `atOrBefore`); -1
// when none comes before on this text.
int PreviousStart(const QList<int> &starts, int from, bool atOrBefore = false);

// The start of the word at `offset` (back over letters and digits); an
// offset on a blank moves on to the next word.
int WordStart(QStringView text, int offset);

} // namespace speech

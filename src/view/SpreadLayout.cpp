#include "view/SpreadLayout.h"

#include "core/Rounding.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace view {

namespace {

const QString CrLf = QStringLiteral("\r\n");

bool EndsWithStopMark(const QString &line)
{
    if (line.isEmpty())
        return false;
    const QChar c = line.back();
    return c == u'.' || c == u'!' || c == u'?' || c == u':' || c == u';';
}

QString TrimmedRight(const QString &s)
{
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == u' ')
        --n;
    return s.left(n);
}

// Replays the widening sweeps of JustifyLine one inserted space at a time,
// without measuring: every sweep runs from the first word and puts one more
// space before each space it meets, as long as that space lies before the
// last two characters of the line handed in (positions are 1-based, as the
// rule is written).
class SpaceWidener {
public:
    explicit SpaceWidener(const QString &line)
        : T(line)
        , OrigLength(int(line.size()))
    {
        F = 1;
        while (F <= T.size() && T.at(F - 1) == u' ')
            ++F;
        J = F;
    }

    // Inserts the next space; false when a whole sweep finds nowhere to put one
    // (the line can never grow any further).
    bool Next()
    {
        for (;;) {
            const qsizetype found = J - 1 <= T.size() ? T.indexOf(u' ', J - 1) : -1;
            J = found < 0 ? int(T.size()) + 1 : int(found) + 1;
            const bool inserted = J < OrigLength - 1;
            if (inserted) {
                T.insert(J - 1, u' ');
                SweepInserted = true;
            }
            J += 2;
            if (J > T.size()) {
                const bool any = SweepInserted;
                SweepInserted = false;
                J = F;
                if (!any)
                    return false;
            }
            if (inserted)
                return true;
        }
    }

    QString T;

private:
    int OrigLength;
    int F;
    int J;
    bool SweepInserted = false;
};

} // namespace

int ProgressPosition(int curLine, int lastLine)
{
    if (lastLine == 0)
        return 0;
    return int(core::RoundHalfEven(double(curLine) * 100.0 / double(lastLine)));
}

void SpreadLayout::StartBook(int lastLine)
{
    EndCarried = false;
    BookOpen = true;
    LastLine = lastLine;
    SpreadLine = CurLine = FetchLine = 0;
    PrevLineText.clear();
    NextLineText.clear();
    JumpPending = true;
    ActivePage = 1;
}

void SpreadLayout::CloseBook()
{
    EndCarried = false;
    BookOpen = false;
    LastLine = 0;
    SpreadLine = CurLine = FetchLine = 0;
    PrevLineText.clear();
    NextLineText.clear();
    JumpPending = false;
    ActivePage = 1;
}

int SpreadLayout::LineHeight() const
{
    return Page1 ? Page1->LineHeight() : 0;
}

bool SpreadLayout::LineStart(int line, int *page, int *offset) const
{
    if (!BookOpen || !Page1 || !Page2 || line <= SpreadLine || line > CurLine)
        return false;
    qint64 skip = 0;
    for (int n = SpreadLine + 1; n < line; ++n) {
        QString text = LineSource ? LineSource(n) : QString();
        if (StripMarkup) {
            text = StripMarkup(text);
            for (const int twice : LookAheadLine)
                if (twice == n)
                    text = StripMarkup(text);
        }
        for (const QChar c : std::as_const(text))
            skip += !c.isSpace();
    }
    for (int p = 1; p <= 2; ++p) {
        const QString text = (p == 1 ? Page1 : Page2)->Text();
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text.at(i).isSpace())
                continue;
            if (skip == 0) {
                *page = p;
                *offset = int(i);
                return true;
            }
            --skip;
        }
    }
    return false;
}

QString SpreadLayout::StripAgain(const QString &text, core::TextMarks *marks) const
{
    const QString plain = StripMarkup(text);
    if (marks->IsEmpty() || core::MarkEnds::HasPlaceholder(text)) {
        *marks = core::TextMarks();
        return plain;
    }
    core::MarkEnds ends;
    QString again = StripMarkup(core::MarkEnds::Placed(text, *marks, &ends));
    *marks = ends.Take(again);
    if (again != plain)
        *marks = core::TextMarks(); // a mark stood inside what the step replaced
    return plain;
}

core::TextMarks SpreadLayout::Marks(int page) const
{
    core::TextMarks result;
    if (!BookOpen || !Page1 || !Page2 || (page != 1 && page != 2) || !MarkedLineSource)
        return result;
    // Where each visible character of the spread stands, in order.
    struct Place {
        int Page;
        int Offset;
    };
    const QString texts[2] = { Page1->Text(), Page2->Text() };
    std::vector<Place> places;
    for (int p = 0; p < 2; ++p)
        for (qsizetype i = 0; i < texts[p].size(); ++i)
            if (!texts[p].at(i).isSpace())
                places.push_back({ p + 1, int(i) });
    const QString &pageText = texts[page - 1];

    // The page's part of the visible characters [from, to) of the spread.
    auto onPage = [&](qint64 from, qint64 to, int *start, int *length) {
        to = qMin<qint64>(to, qint64(places.size()));
        if (from >= to)
            return false;
        const Place &first = places[size_t(from)];
        const Place &last = places[size_t(to - 1)];
        if (page < first.Page || page > last.Page)
            return false;
        *start = first.Page == page ? first.Offset : 0;
        const int end = last.Page == page ? last.Offset + 1 : int(pageText.size());
        *length = end - *start;
        return *length > 0;
    };
    auto onlyBlanks = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            if (!pageText.at(i).isSpace())
                return false;
        return true;
    };

    qint64 skip = 0;
    std::vector<int> visibleBefore;
    for (int n = SpreadLine + 1; n <= CurLine && skip < qint64(places.size()); ++n) {
        core::TextMarks marks;
        QString text = MarkedLineSource(n, &marks);
        if (StripMarkup)
            for (const int twice : LookAheadLine)
                if (twice == n)
                    text = StripAgain(text, &marks);
        visibleBefore.assign(size_t(text.size()) + 1, 0);
        for (qsizetype i = 0; i < text.size(); ++i)
            visibleBefore[size_t(i) + 1] = visibleBefore[size_t(i)] + !text.at(i).isSpace();
        auto visible = [&](int offset) {
            return visibleBefore[size_t(std::clamp<qsizetype>(offset, 0, text.size()))];
        };
        int start = 0, length = 0;
        for (const core::TextMarks::Language &l : std::as_const(marks.Languages)) {
            if (!onPage(skip + visible(l.Start), skip + visible(l.Start + l.Length), &start, &length))
                continue;
            if (!result.Languages.isEmpty()) {
                core::TextMarks::Language &previous = result.Languages.back();
                const int previousEnd = previous.Start + previous.Length;
                if (previous.Tag == l.Tag && previousEnd <= start && onlyBlanks(previousEnd, start)) {
                    previous.Length = start + length - previous.Start;
                    continue;
                }
            }
            result.Languages.append({ start, length, l.Tag });
        }
        for (const core::TextMarks::Note &note : std::as_const(marks.Notes))
            if (onPage(skip + visible(note.Start), skip + visible(note.Start + note.Length), &start, &length))
                result.Notes.append({ start, length });
        skip += visibleBefore.back();
    }
    return result;
}

QString SpreadLayout::FetchNextLine()
{
    ++FetchLine;
    return LineSource ? LineSource(FetchLine) : QString();
}

// The fill loop's state between two passes.
struct SpreadLayout::FillState {
    QString Line; // the line fetched last, stripped
    bool Fetch = false; // a pass has run: the next one fetches
    bool Carried = false;
    bool Joined = false; // the last separator was a space
    int LastPiece = 0; // characters the last pass appended
    int SeparatorLength = 0;
    int TextLength = 0; // of the page after the pass
    int FetchLine = 0;
    int CurLine = 0;
    QString PrevLineText;
    QString NextLineText;
    bool EndCarried = false;
};

// The book's lines fetched during one layout. A page may read past its end
// before it knows where it fills; the next page reads those lines from here
// instead of asking the source again.
class SpreadLayout::LineAhead {
public:
    explicit LineAhead(const std::function<QString(int)> &source)
        : Source(source)
    {
    }
    QString At(int n)
    {
        if (n >= First && n < First + int(Lines.size()))
            return Lines[size_t(n - First)];
        QString line = Source ? Source(n) : QString();
        if (n != First + int(Lines.size())) {
            Lines.clear();
            First = n;
        }
        Lines.push_back(line);
        return line;
    }

private:
    const std::function<QString(int)> &Source;
    int First = 0;
    std::vector<QString> Lines;
};

bool SpreadLayout::LayOutSpread()
{
    if (Host)
        Host->PlaceLeftPageTop();
    if (!BookOpen || (FetchLine > LastLine && !EndCarried) || !Page1 || !Page2)
        return false;

    if (Host)
        Host->ShowSpreadPosition(QString::number(CurLine), ProgressPosition(CurLine, LastLine));
    SpreadLine = CurLine;

    int separatorLength = 0;
    Page1->SetText(QString());
    Page1->ClearUndo();
    Page2->SetText(QString());
    Page2->ClearUndo();

    const int lineHeight = LineHeight();
    LineAhead ahead(LineSource);
    FillPage(*Page1, 1, lineHeight, separatorLength, ahead);
    FillPage(*Page2, 2, lineHeight, separatorLength, ahead);

    // After a jump the first two passes only filled the look-ahead buffers.
    if (JumpPending) {
        CurLine -= 2;
        JumpPending = false;
    }
    ActivePage = 1;
    if (Host) {
        Host->ShowLastSpreadLine(QString::number(CurLine));
        Host->FocusActiveRichEdit();
    }
    return true;
}

QString SpreadLayout::NextPiece(FillState &s, LineAhead &ahead) const
{
    s.Carried = s.EndCarried = false;
    if (s.Fetch) {
        ++s.FetchLine;
        s.Line = ahead.At(s.FetchLine);
        ++s.CurLine;
    }
    if (StripMarkup)
        s.Line = StripMarkup(s.Line);

    // The appended line and its separator go in as one piece; the separator
    // is decided from the appended line's end and the start of the line
    // after it.
    QString piece = s.NextLineText;
    s.LastPiece = 0;
    if (s.TextLength > 0 || !piece.isEmpty()) {
        if (s.Joined) {
            qsizetype lead = 0;
            while (lead < piece.size() && piece.at(lead) == u' ')
                ++lead;
            piece.remove(0, lead);
        }
        s.Joined = false;
        const QString &l = s.Line;
        if (Options.NoPunct && EndsWithStopMark(s.NextLineText)) {
            piece += CrLf;
            s.SeparatorLength = 2;
        } else if (Options.LineBr
            && (!Options.NoIndent
                || (!l.startsWith(QLatin1String("  ")) && (!l.isEmpty() || s.NextLineText.isEmpty())))) {
            // Joined lines get one space between them, not the blanks a line
            // ended or began with besides.
            piece = TrimmedRight(piece) + u' ';
            s.SeparatorLength = 1;
            s.Joined = true;
        } else {
            piece += CrLf;
            s.SeparatorLength = 2;
        }
        s.LastPiece = int(piece.size());
        s.TextLength += s.LastPiece;
    } else {
        piece.clear();
    }
    s.PrevLineText = s.NextLineText;
    s.NextLineText = s.Line;
    s.Fetch = true;
    return piece;
}

void SpreadLayout::FillPage(
    LayoutPage &page, int pageNumber, int lineHeight, int &separatorLength, LineAhead &ahead)
{
    LookAheadLine[pageNumber == 1 ? 0 : 1] = FetchLine;
    FillState s;
    s.Line = NextLineText;
    s.NextLineText = PrevLineText;
    s.PrevLineText = PrevLineText;
    s.FetchLine = FetchLine;
    s.CurLine = CurLine;
    // A line carried over at the end of the book opens this page although
    // nothing is left to fetch.
    s.Carried = s.EndCarried = EndCarried;
    s.SeparatorLength = separatorLength;
    s.TextLength = page.TextLength();

    const qint64 limit = qint64(page.PageHeight()) - 3;
    auto fullAt = [&](qint64 lines) { return lines * lineHeight >= limit; };
    auto full = [&] { return fullAt(page.LineCount()); };
    auto canPass = [&](const FillState &t) { return !(t.FetchLine > LastLine && !t.Carried); };

    // The rule appends one line at a time until the page is full. Wrapping
    // the page again after every line would wrap most of its text twice, so
    // the lines go in by batches sized to fill most of what is left; the
    // batch that fills the page is cut back to the first line that fills it,
    // and that line is checked on its own. The line count only grows as text
    // is appended, so the page ends exactly where the one-by-one rule stops.
    struct Pass {
        FillState State; // after the pass
        int End; // batch characters up to and with this pass's piece
    };
    std::vector<Pass> passes;
    while (!full() && canPass(s)) {
        const int count = page.LineCount();
        qint64 budget = 0;
        if (lineHeight > 0) {
            const qint64 left = (limit - qint64(count) * lineHeight + lineHeight - 1) / lineHeight;
            double perLine = count >= 8 ? double(page.TextLength()) / count : CharsPerLineHint;
            if (perLine <= 0 && count >= 2)
                perLine = double(page.TextLength()) / count;
            budget = qint64(0.9 * double(left - 1) * perLine);
        } else {
            budget = 1 << 20;
        }
        budget = qMin<qint64>(budget, 1 << 20);

        passes.clear();
        QString batch;
        FillState t = s;
        do {
            batch += NextPiece(t, ahead);
            passes.push_back({ t, int(batch.size()) });
        } while (batch.size() < budget && canPass(t));

        const int base = page.TextLength();
        page.AppendText(batch);
        if (!full()) {
            s = t;
            continue;
        }
        if (passes.size() == 1) {
            s = t;
            break;
        }
        // The first pass whose text the wrap puts on the page's last line.
        size_t j = 0;
        while (j + 1 < passes.size()
            && !(passes[j].End > 0 && fullAt(qint64(page.LineFromOffset(base + passes[j].End - 1)) + 1)))
            ++j;
        const int before = j > 0 ? passes[j - 1].End : 0;
        page.TruncateText(base + before);
        bool found = !full();
        if (found) {
            page.AppendText(batch.mid(before, passes[j].End - before));
            found = full();
        }
        if (found) {
            s = passes[j].State;
            break;
        }
        // The wrap of the whole batch misled us: go through it line by line.
        page.TruncateText(base);
        for (const Pass &pass : passes) {
            if (full())
                break;
            page.AppendText(batch.mid(s.TextLength - base, pass.End - (s.TextLength - base)));
            s = pass.State;
        }
    }
    // A page that took no line at all (the right page has no height while
    // auto-scroll shows one tall page) gives the look-ahead back untouched;
    // rotating it would show the carried line twice on the next spread and
    // lose the one after it.
    if (!s.Fetch)
        s.NextLineText = s.Line;

    FetchLine = s.FetchLine;
    CurLine = s.CurLine;
    PrevLineText = s.PrevLineText;
    NextLineText = s.NextLineText;
    EndCarried = s.EndCarried;
    separatorLength = s.SeparatorLength;

    // A full page gives its last line back; it opens the next page. When the
    // book ran out on a page that the last line overfills, that line goes
    // over as well (unless it is all the page holds), so that the end of the
    // book is never hidden below the page's foot.
    const int lastPiece = s.LastPiece;
    if (FetchLine <= LastLine) {
        page.TruncateText(qMax(0, page.TextLength() - lastPiece));
    } else if (s.Fetch && lastPiece > 0 && full() && page.TextLength() > lastPiece) {
        page.TruncateText(page.TextLength() - lastPiece);
        EndCarried = true;
    }

    QString text = page.Text();
    int keep = int(text.size());
    if (keep > 0 && text.at(keep - 1) == u'\n')
        --keep;
    if (keep > 0 && text.at(keep - 1) == u'\r')
        --keep;
    if (keep < text.size())
        page.TruncateText(keep);

    if (const int lines = page.LineCount(); lines > 0)
        CharsPerLineHint = double(page.TextLength()) / lines;

    if (Options.Justify && !InTrial)
        JustifyPage(page);

    if (Host)
        Host->DrawPage(pageNumber);
}

int SpreadLayout::TrialNext(int p, bool *showsEnd)
{
    SpreadHost *host = Host;
    Host = nullptr;
    InTrial = true;
    BookOpen = true;
    FetchLine = CurLine = p;
    JumpPending = true;
    EndCarried = false;
    PrevLineText.clear();
    NextLineText.clear();
    LayOutSpread();
    InTrial = false;
    Host = host;
    if (showsEnd)
        *showsEnd = AtBookEnd();
    return CurLine;
}

int SpreadLayout::LowestStart(int origin, int top, const std::function<bool(int)> &holds)
{
    const int savedSpreadLine = SpreadLine, savedCurLine = CurLine, savedFetchLine = FetchLine,
              savedActivePage = ActivePage;
    const QString savedPrev = PrevLineText, savedNext = NextLineText;
    const bool savedJumpPending = JumpPending, savedEndCarried = EndCarried;
    const int savedLookAhead[2] = { LookAheadLine[0], LookAheadLine[1] };

    int hi = top; // holds, or nothing below it was found to
    int lo = -1; // known not to hold (or before the book)
    int step = qMax(1, savedCurLine - savedSpreadLine);
    for (;;) {
        const int probe = qMax(0, origin - step);
        if (holds(probe)) {
            hi = probe;
            if (probe == 0)
                break;
            step *= 2;
        } else {
            lo = probe;
            break;
        }
    }
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        if (holds(mid))
            hi = mid;
        else
            lo = mid;
    }

    SpreadLine = savedSpreadLine;
    CurLine = savedCurLine;
    FetchLine = savedFetchLine;
    ActivePage = savedActivePage;
    PrevLineText = savedPrev;
    NextLineText = savedNext;
    JumpPending = savedJumpPending;
    EndCarried = savedEndCarried;
    LookAheadLine[0] = savedLookAhead[0];
    LookAheadLine[1] = savedLookAhead[1];
    return hi;
}

int SpreadLayout::PositionBefore(int position)
{
    if (!BookOpen || !Page1 || !Page2 || position <= 0)
        return 0;
    // The next spread's start grows with the start: the lowest start whose
    // next spread begins at `position` or later.
    return LowestStart(position, position - 1, [&](int p) { return TrialNext(p, nullptr) >= position; });
}

int SpreadLayout::LastSpreadStart()
{
    if (!BookOpen || !Page1 || !Page2 || LastLine <= 0)
        return 0;
    // Whether a spread shows the end whole grows with its start: the lowest
    // start that does.
    return LowestStart(LastLine - 1, LastLine - 1, [&](int p) {
        bool end = false;
        TrialNext(p, &end);
        return end;
    });
}

void SpreadLayout::JustifyPage(LayoutPage &page) const
{
    if ((Host && !Host->CanJustify()) || !Page1)
        return;
    const double spaceWidth = AverageSpaceWidth();
    const qreal spaceAdvance = SpaceAdvance();
    const int count = page.LineCount();
    for (int i = 0; i <= count - 2 && i + 1 < page.LineCount(); ++i) {
        const QString next = page.LineText(i + 1);
        if (next.isEmpty() || next.startsWith(QLatin1String("  ")))
            continue;
        const QString line = page.LineText(i);
        if (!line.contains(u' '))
            continue;
        const QString widened = WidenLine(line, spaceWidth, spaceAdvance);
        if (widened != line)
            page.ReplaceLine(i, widened);
    }
}

// The rule: repeat sweeps that widen each gap by one space until the line
// measures at least the page width less 3. Widths only grow as spaces go in,
// so instead of measuring after every space we replay the insertions without
// measuring, guess from the width of a space how many are needed, and measure
// only around the guess; the answer is the same line the one-by-one loop
// stops at. Two limits of our own: a line that can grow no further ends as it
// is, and a space that would push the line's visible text beyond the page
// width (where the page would wrap it again) is not put in.
QString SpreadLayout::JustifyLine(const QString &line) const
{
    if ((Host && !Host->CanJustify()) || !Page1 || !line.contains(u' '))
        return line;
    return WidenLine(line, AverageSpaceWidth(), SpaceAdvance());
}

double SpreadLayout::AverageSpaceWidth() const
{
    constexpr int Count = 64;
    return qMax(0.25, Page1->TextWidth(QString(Count, u' ')) / double(Count));
}

qreal SpreadLayout::SpaceAdvance() const
{
    constexpr int Count = 64;
    const qreal advance = Page1->TextAdvance(QString(Count, u' ')) / Count;
    return advance > 0 ? advance : 0;
}

QString SpreadLayout::WidenLine(const QString &line, double spaceWidth, qreal spaceAdvance) const
{
    const LayoutPage &measure = *Page1;
    const int target = measure.PageWidth() - 3;
    const int maxWidth = measure.PageWidth();

    const qreal advance0 = measure.TextAdvance(line);
    const int width0 = int(std::ceil(advance0 - 1e-9));
    if (width0 >= target)
        return line;
    // Below the target the visible text is narrower still, so the page-width
    // limit cannot bite before the target is reached; it is checked once on
    // the line the search ends with.

    // A space put beside another adds one space's advance and touches no
    // other glyph, so the width after k spaces is known without measuring:
    // the step that reaches the target is computed, and one measurement of
    // it confirms the sum (widths add exactly, in the font's fixed-point
    // units). When it does not, the search below measures instead; so it
    // does for a tab, whose width depends on where it stands.
    if (spaceAdvance > 0 && !line.contains(u'\t')) {
        auto widthAfter
            = [&](qsizetype k) { return int(std::ceil(advance0 + qreal(k) * spaceAdvance - 1e-9)); };
        qsizetype k = qMax<qsizetype>(1, qsizetype((target - 1 - advance0) / spaceAdvance));
        while (k > 1 && widthAfter(k - 1) >= target)
            --k;
        while (widthAfter(k) < target)
            ++k;
        SpaceWidener widener(line);
        QString previous = line;
        qsizetype inserted = 0;
        while (inserted < k) {
            if (inserted == k - 1)
                previous = widener.T;
            if (!widener.Next())
                break;
            ++inserted;
        }
        const qreal advance = inserted > 0 ? measure.TextAdvance(widener.T) : advance0;
        if (advance == advance0 + qreal(inserted) * spaceAdvance) {
            if (inserted < k)
                return widener.T; // as wide as it can grow, still short of the target
            const int width = int(std::ceil(advance - 1e-9));
            if (width > maxWidth && measure.TextWidth(TrimmedRight(widener.T)) > maxWidth)
                return previous;
            return widener.T;
        }
    }

    std::vector<QString> steps { line }; // steps[k]: the line after k inserted spaces
    std::vector<int> widths { width0 }; // measured width of steps[k], -1 unknown
    SpaceWidener widener(line);
    bool exhausted = false;
    auto available = [&](size_t k) {
        while (!exhausted && steps.size() <= k) {
            if (widener.Next()) {
                steps.push_back(widener.T);
                widths.push_back(-1);
            } else {
                exhausted = true;
            }
        }
        return k < steps.size();
    };
    auto wideEnough = [&](size_t k) {
        if (widths[k] < 0)
            widths[k] = measure.TextWidth(steps[k]);
        return widths[k] >= target;
    };

    // lo: known not wide enough; hi: known wide enough (or none).
    size_t lo = 0;
    size_t hi = 0;
    const size_t guess = size_t(qMax(1.0, std::ceil((target - width0) / spaceWidth)));
    if (guess > 1 && available(guess - 1)) {
        if (wideEnough(guess - 1))
            hi = guess - 1;
        else
            lo = guess - 1;
    }
    for (size_t step = 1; hi == 0; step *= 2) {
        const size_t k = lo + step;
        if (!available(k)) {
            // Fewer insertions exist than the step asks for: try the last one.
            const size_t last = steps.size() - 1;
            if (last > lo && wideEnough(last)) {
                hi = last;
                break;
            }
            return steps.back();
        }
        if (wideEnough(k))
            hi = k;
        else
            lo = k;
    }
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (wideEnough(mid))
            hi = mid;
        else
            lo = mid;
    }
    const QString &found = steps[hi];
    if (widths[hi] > maxWidth && measure.TextWidth(TrimmedRight(found)) > maxWidth)
        return steps[hi - 1];
    return found;
}

void SpreadLayout::GoToLine(int n)
{
    if (!BookOpen)
        return;
    if (n < 0)
        n = 0;
    FetchLine = n;
    CurLine = n;
    if (Host)
        Host->StopSpeech();
    JumpPending = true;
    EndCarried = false;
    ActivePage = 1;
    PrevLineText.clear();
    NextLineText.clear();
    LayOutSpread();
}

} // namespace view

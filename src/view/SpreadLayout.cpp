#include "view/SpreadLayout.h"

#include "core/Rounding.h"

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

QString SpreadLayout::FetchNextLine()
{
    ++FetchLine;
    return LineSource ? LineSource(FetchLine) : QString();
}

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
    FillPage(*Page1, 1, lineHeight, separatorLength);
    FillPage(*Page2, 2, lineHeight, separatorLength);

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

void SpreadLayout::FillPage(LayoutPage &page, int pageNumber, int lineHeight, int &separatorLength)
{
    QString l = NextLineText;
    NextLineText = PrevLineText;
    bool fetch = false;
    const qint64 limit = qint64(page.PageHeight()) - 3;
    auto full = [&] { return qint64(page.LineCount()) * lineHeight >= limit; };
    // A line carried over at the end of the book opens this page although
    // nothing is left to fetch.
    bool carried = EndCarried;
    // Characters the last pass appended: its line and separator.
    int lastPiece = 0;
    // The last separator was a space: the next line's leading blanks would
    // double it.
    bool joined = false;

    for (;;) {
        if (full() || (FetchLine > LastLine && !carried))
            break;
        carried = EndCarried = false;
        if (fetch) {
            l = FetchNextLine();
            ++CurLine;
        }
        if (StripMarkup)
            l = StripMarkup(l);

        // The appended line and its separator go in as one piece; the
        // separator is decided from the appended line's end and the start of
        // the line after it.
        QString piece = NextLineText;
        lastPiece = 0;
        if (page.TextLength() > 0 || !piece.isEmpty()) {
            if (joined) {
                qsizetype lead = 0;
                while (lead < piece.size() && piece.at(lead) == u' ')
                    ++lead;
                piece.remove(0, lead);
            }
            joined = false;
            if (Options.NoPunct && EndsWithStopMark(NextLineText)) {
                piece += CrLf;
                separatorLength = 2;
            } else if (Options.LineBr
                && (!Options.NoIndent
                    || (!l.startsWith(QLatin1String("  ")) && (!l.isEmpty() || NextLineText.isEmpty())))) {
                // Joined lines get one space between them, not the blanks a
                // line ended or began with besides.
                piece = TrimmedRight(piece) + u' ';
                separatorLength = 1;
                joined = true;
            } else {
                piece += CrLf;
                separatorLength = 2;
            }
            page.AppendText(piece);
            lastPiece = int(piece.size());
        }
        PrevLineText = NextLineText;
        NextLineText = l;
        fetch = true;
    }
    // A page that took no line at all (the right page has no height while
    // auto-scroll shows one tall page) gives the look-ahead back untouched;
    // rotating it would show the carried line twice on the next spread and
    // lose the one after it.
    if (!fetch)
        NextLineText = l;

    // A full page gives its last line back; it opens the next page. When the
    // book ran out on a page that the last line overfills, that line goes
    // over as well (unless it is all the page holds), so that the end of the
    // book is never hidden below the page's foot.
    if (FetchLine <= LastLine) {
        page.TruncateText(qMax(0, page.TextLength() - lastPiece));
    } else if (fetch && lastPiece > 0 && full() && page.TextLength() > lastPiece) {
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

    if (Options.Justify)
        JustifyPage(page);

    if (Host)
        Host->DrawPage(pageNumber);
}

int SpreadLayout::TrialNext(int p, bool *showsEnd)
{
    SpreadHost *host = Host;
    Host = nullptr;
    BookOpen = true;
    FetchLine = CurLine = p;
    JumpPending = true;
    EndCarried = false;
    PrevLineText.clear();
    NextLineText.clear();
    LayOutSpread();
    Host = host;
    if (showsEnd)
        *showsEnd = AtBookEnd();
    return CurLine;
}

namespace {
// The layout state a trial spread overwrites.
struct SavedState {
    int SpreadLine, CurLine, FetchLine, ActivePage;
    QString PrevLineText, NextLineText;
    bool JumpPending, EndCarried;
};
} // namespace

int SpreadLayout::PositionBefore(int position)
{
    if (!BookOpen || !Page1 || !Page2 || position <= 0)
        return 0;
    const SavedState saved { SpreadLine, CurLine, FetchLine, ActivePage, PrevLineText, NextLineText,
        JumpPending, EndCarried };
    // The next spread's start grows with the start: search for the lowest
    // start whose next spread begins at `position` or later. First step back
    // until the spread no longer reaches it, then halve the gap.
    int hi = position - 1; // reaches: TrialNext(hi) >= position, or hi is the first candidate
    int step = qMax(1, saved.CurLine - saved.SpreadLine);
    int lo = -1; // known not to reach (or before the book)
    for (;;) {
        const int probe = qMax(0, position - step);
        if (TrialNext(probe, nullptr) >= position) {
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
        if (TrialNext(mid, nullptr) >= position)
            hi = mid;
        else
            lo = mid;
    }
    SpreadLine = saved.SpreadLine;
    CurLine = saved.CurLine;
    FetchLine = saved.FetchLine;
    ActivePage = saved.ActivePage;
    PrevLineText = saved.PrevLineText;
    NextLineText = saved.NextLineText;
    JumpPending = saved.JumpPending;
    EndCarried = saved.EndCarried;
    return hi;
}

int SpreadLayout::LastSpreadStart()
{
    if (!BookOpen || !Page1 || !Page2 || LastLine <= 0)
        return 0;
    const SavedState saved { SpreadLine, CurLine, FetchLine, ActivePage, PrevLineText, NextLineText,
        JumpPending, EndCarried };
    // Whether a spread shows the end whole grows with its start: find the
    // lowest start that does, stepping back from the last line first.
    auto showsEnd = [this](int p) {
        bool end = false;
        TrialNext(p, &end);
        return end;
    };
    int hi = LastLine - 1;
    int lo = -1;
    int step = qMax(1, saved.CurLine - saved.SpreadLine);
    for (;;) {
        const int probe = qMax(0, LastLine - 1 - step);
        if (showsEnd(probe)) {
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
        if (showsEnd(mid))
            hi = mid;
        else
            lo = mid;
    }
    SpreadLine = saved.SpreadLine;
    CurLine = saved.CurLine;
    FetchLine = saved.FetchLine;
    ActivePage = saved.ActivePage;
    PrevLineText = saved.PrevLineText;
    NextLineText = saved.NextLineText;
    JumpPending = saved.JumpPending;
    EndCarried = saved.EndCarried;
    return hi;
}

void SpreadLayout::JustifyPage(LayoutPage &page) const
{
    if ((Host && !Host->CanJustify()) || !Page1)
        return;
    const double spaceWidth = AverageSpaceWidth();
    const int count = page.LineCount();
    for (int i = 0; i <= count - 2 && i + 1 < page.LineCount(); ++i) {
        const QString next = page.LineText(i + 1);
        if (next.isEmpty() || next.startsWith(QLatin1String("  ")))
            continue;
        const QString line = page.LineText(i);
        if (!line.contains(u' '))
            continue;
        const QString widened = WidenLine(line, spaceWidth);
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
    return WidenLine(line, AverageSpaceWidth());
}

double SpreadLayout::AverageSpaceWidth() const
{
    constexpr int Count = 64;
    return qMax(0.25, Page1->TextWidth(QString(Count, u' ')) / double(Count));
}

QString SpreadLayout::WidenLine(const QString &line, double spaceWidth) const
{
    const LayoutPage &measure = *Page1;
    const int target = measure.PageWidth() - 3;
    const int maxWidth = measure.PageWidth();

    const int width0 = measure.TextWidth(line);
    if (width0 >= target)
        return line;
    // Below the target the visible text is narrower still, so the page-width
    // limit cannot bite before the target is reached; it is checked once on
    // the line the search ends with.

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

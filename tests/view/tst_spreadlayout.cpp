// The spread layout over real page controls: the break rules, the counters
// and buffers around jumps and the end of the book, the look-ahead, the
// justification, and a line-for-line comparison with a plain reference
// that re-wraps the whole page after every line, as the rule is written.
#include "../MarkedText.h"
#include "book/LanguageMarks.h"
#include "book/Markup.h"
#include "view/PageControl.h"
#include "view/SpreadLayout.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextLayout>

using view::LayoutOptions;
using view::PageControl;
using view::SpreadLayout;

namespace {

// The real pages and the reference pages are both given this font. Their text is compared line for
// line, and equal wrapping needs equal glyph widths, so a change of face or size has to reach both
// through here.
QFont PageFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(9);
    return font;
}

// StripMarkup is handed a copy it may work on, so the caller's line stays as it was. The layout
// and the reference both strip through this function, which keeps a difference between them a
// matter of layout and not of markup.
QString Strip(const QString &line)
{
    QString copy = line;
    return book::StripMarkup(copy);
}

// Stands in for the window. Position, Progress and LastOnSpread keep the latest report, while
// Drawn and Stops add up over the life of the fixture, so a test that counts them counts from the
// fixture's construction.
class RecordingHost : public view::SpreadHost {
public:
    void ShowSpreadPosition(const QString &positionText, int progress) override
    {
        Position = positionText;
        Progress = progress;
    }
    void ShowLastSpreadLine(const QString &text) override { LastOnSpread = text; }
    void DrawPage(int page) override { Drawn << page; }
    bool CanJustify() const override { return Justify; }
    void StopSpeech() override { ++Stops; }

    QString Position;
    // Minus one lies outside the 0 to 100 that a position in the book gives, so a progress that
    // was never reported can be told from a reported 0.
    int Progress = -1;
    QString LastOnSpread;
    QList<int> Drawn;
    bool Justify = true;
    int Stops = 0;
};

// A layout over two real pages and a book held in memory.
struct Fixture {
    // The pages get font and size first, then the layout gets its pages, host, options and
    // callbacks, and StartBook comes last, when everything it could reach is in place. Nothing is
    // laid out for the test here; each test does that with GoToLine or LayOutSpread.
    explicit Fixture(const QStringList &lines, QSize pageSize = QSize(2000, 1000), LayoutOptions options = {})
        : Book(lines)
    {
        for (PageControl *page : { &Page1, &Page2 }) {
            page->setFont(PageFont());
            page->resize(pageSize);
        }
        Layout.Page1 = &Page1;
        Layout.Page2 = &Page2;
        Layout.Host = &Host;
        Layout.Options = options;
        Layout.StripMarkup = Strip;
        Layout.LineSource = [this](int n) { return n >= 1 && n <= Book.size() ? Book.at(n - 1) : QString(); };
        Layout.StartBook(int(Book.size()));
    }
    int PageLines() const { return Page1.LineCount(); }

    QStringList Book;
    PageControl Page1;
    PageControl Page2;
    RecordingHost Host;
    // Declared last and therefore destroyed first, before the pages, the host and the book that
    // its pointers and its line source refer to.
    SpreadLayout Layout;
};

// The text of a line names its own number in the book, so an expected page can be read straight
// off as line numbers.
QStringList NumberedLines(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return lines;
}

// ---- the reference: the rule as written, with a page that wraps its whole
// text from scratch every time it is asked anything.

class NaivePage : public view::LayoutPage {
public:
    // Holds nothing but text, font and size. With no cached wrapping, no order of calls can leave
    // it with stale lines, which is what makes it fit to judge the incremental page control.
    NaivePage(const QFont &font, QSize size)
        : Font(font)
        , Size(size)
    {
    }
    QString Text() const override { return Content; }
    void SetText(const QString &text) override { Content = text; }
    int LineCount() const override
    {
        const auto lines = Wrap();
        // Wrap returns at least one entry, and an empty last one is not counted. An empty page
        // therefore has 0 lines, "a" followed by CR LF has 1, and a blank line in the middle of
        // the text still counts.
        return int(lines.size()) - (lines.back().second == 0 ? 1 : 0);
    }
    QString LineText(int i) const override
    {
        const auto lines = Wrap();
        return i >= 0 && i < int(lines.size()) ? Content.mid(lines[i].first, lines[i].second) : QString();
    }
    int LineFromOffset(int offset) const override
    {
        // Finds the last line that starts at or before the offset. An offset on a line break
        // belongs to the line before it, and one past the end of the text gives the last line.
        const auto lines = Wrap();
        int i = 0;
        while (i + 1 < int(lines.size()) && lines[i + 1].first <= offset)
            ++i;
        return i;
    }
    // Swaps the characters of one displayed line and leaves its line break alone. Since the next
    // question wraps the whole text again, a widened line also moves the offsets of every line
    // after it without further bookkeeping.
    void ReplaceLine(int i, const QString &text) override
    {
        const auto lines = Wrap();
        if (i >= 0 && i < int(lines.size()))
            Content.replace(lines[i].first, lines[i].second, text);
    }
    // The page control keeps the same right margin.
    int PageWidth() const override
    {
        return Size.width() - qMax(3, QFontMetrics(Font).averageCharWidth() / 2);
    }
    int PageHeight() const override { return Size.height(); }
    int LineHeight() const override
    {
        const QFontMetrics metrics(Font);
        return metrics.height() + metrics.leading();
    }
    int TextWidth(const QString &text) const override
    {
        // Rounds up to whole pixels, but first takes off a hair so that floating-point noise does
        // not cost a pixel: 120.0000000001 stays 120, while 120.2 becomes 121.
        return int(std::ceil(QFontMetricsF(Font).horizontalAdvance(text) - 1e-9));
    }

private:
    // (start, length) of every displayed line; paragraphs end at CR LF, CR or LF.
    std::vector<std::pair<int, int>> Wrap() const
    {
        std::vector<std::pair<int, int>> lines;
        int pos = 0;
        for (;;) {
            int end = pos;
            while (end < Content.size() && Content.at(end) != u'\r' && Content.at(end) != u'\n')
                ++end;
            // An empty paragraph is entered by hand with length 0, so that a blank line takes up a
            // line of the page like one with text.
            if (end == pos) {
                lines.emplace_back(pos, 0);
            } else {
                QTextLayout layout(Content.mid(pos, end - pos), Font);
                QTextOption option;
                option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
                layout.setTextOption(option);
                layout.beginLayout();
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    line.setLineWidth(PageWidth());
                    // QTextLayout sees one paragraph at a time and counts from its start, so pos
                    // is added to get an offset into the whole text.
                    lines.emplace_back(pos + line.textStart(), line.textLength());
                }
                layout.endLayout();
            }
            // The end is tested after the paragraph has been entered, so text that ends in a break
            // gets one more, empty line: "a" with CR LF gives (0, 1) and (3, 0). LineCount leaves
            // that last one out.
            if (end == Content.size())
                return lines;
            pos = end
                + (Content.at(end) == u'\r' && end + 1 < Content.size() && Content.at(end + 1) == u'\n' ? 2
                                                                                                        : 1);
        }
    }

    QString Content;
    QFont Font;
    QSize Size;
};

// Takes off plain spaces and nothing else; a tab at the end stays and still counts in a measured
// width.
QString TrimmedRight(QString s)
{
    while (s.endsWith(u' '))
        s.chop(1);
    return s;
}

// One space at a time, measuring after each, exactly as the rule reads; with
// the same two limits as ours (a sweep that inserts nothing ends it, and no
// space that would push the visible text past the page width).
QString LiteralJustifyLine(const QString &line, const view::LayoutPage &measure)
{
    if (!line.contains(u' '))
        return line;
    const int width = measure.PageWidth();
    QString t = line;
    // Positions in this function count from 1, hence the "- 1" at every access. f ends on the
    // first character that is not a space, so an indent is never widened. On a line of nothing but
    // spaces f ends one past the line and no space is found.
    int f = 1;
    while (f <= t.size() && t.at(f - 1) == u' ')
        ++f;
    int j = f;
    bool sweepInserted = false;
    // Three pixels short of the page width is near enough. A line that already measures that much,
    // or more, comes back unchanged.
    while (measure.TextWidth(t) < width - 3) {
        const qsizetype found = j - 1 <= t.size() ? t.indexOf(u' ', j - 1) : -1;
        j = found < 0 ? int(t.size()) + 1 : int(found) + 1;
        // The limit uses the length of the line as it came in, not as widened. In "abcdef g" the
        // space is at 7 and the length is 8, so 7 < 7 fails and nothing grows; in "ab cd" it is 3
        // < 4 and the space may grow. As the text gets longer, spaces near its end move past the
        // limit and stay as they are.
        if (j < line.size() - 1) {
            QString wider = t;
            wider.insert(j - 1, u' ');
            if (measure.TextWidth(TrimmedRight(wider)) > width)
                break;
            t = wider;
            sweepInserted = true;
        }
        // Steps over the space just found and the one put in before it, so the new space is not
        // widened in the same sweep. Each space that was there when the sweep began and lies under
        // the limit gets one more: a run of two becomes four.
        j += 2;
        if (j > t.size()) {
            // Without this stop a line such as "   word" would be swept forever, because it stays
            // too narrow and has no space that may grow.
            if (!sweepInserted)
                break;
            sweepInserted = false;
            j = f;
        }
    }
    return t;
}

// The state the reference keeps from one spread to the next. FetchLine is the last line asked of
// the book, and CurLine the position where the next spread starts. PrevLineText holds the line
// that did not fit, NextLineText the look-ahead after it. The pages are not owned, and the test
// must set them, Book, LastLine and Options before the first call.
struct NaiveSpread {
    int LastLine = 0;
    int SpreadLine = 0, CurLine = 0, FetchLine = 0;
    QString PrevLineText, NextLineText;
    bool JumpPending = true;
    LayoutOptions Options;
    QStringList Book;
    NaivePage *Page1 = nullptr, *Page2 = nullptr;

    QString FetchNextLine()
    {
        // The counter moves before the read and keeps moving past the end. LastLine + 1 therefore
        // means that the empty look-ahead after the last line has been read, and this is how the
        // loops below notice the end of the book.
        ++FetchLine;
        return FetchLine >= 1 && FetchLine <= Book.size() ? Book.at(FetchLine - 1) : QString();
    }

    // Set when the book has been read to its end but its last piece did not fit on the page. It
    // allows one more page, or one more spread, although FetchLine is already past LastLine.
    bool EndCarried = false;

    bool LayOutSpread()
    {
        // Refuses before anything is touched, so the pages, the counters and a pending jump stay
        // as they were.
        if (FetchLine > LastLine && !EndCarried)
            return false;
        SpreadLine = CurLine;
        Page1->SetText(QString());
        Page2->SetText(QString());
        for (NaivePage *page : { Page1, Page2 }) {
            QString l = NextLineText;
            NextLineText = PrevLineText;
            bool fetch = false;
            bool carried = EndCarried;
            bool joined = false;
            int lastPiece = 0;
            // A page is full once its lines come within 3 pixels of its height. Both pages are
            // measured with the left page's line height. A page of height 0 is full before its
            // first line, since 0 >= -3.
            auto full = [&] { return page->LineCount() * Page1->LineHeight() >= page->PageHeight() - 3; };
            for (;;) {
                if (full() || (FetchLine > LastLine && !carried))
                    break;
                // A carried end is good for a single pass. That pass places the last piece, and
                // the next test of FetchLine then ends the loop.
                carried = EndCarried = false;
                if (fetch) {
                    l = FetchNextLine();
                    ++CurLine;
                }
                l = Strip(l);
                QString piece = NextLineText;
                lastPiece = 0;
                // A blank line that would open a page adds nothing, though it is still counted as
                // read. The same test lets the first passes after a jump go by while the buffers
                // fill: the first finds both empty, and the second reads a line but has none
                // before it to place.
                if (!page->Text().isEmpty() || !piece.isEmpty()) {
                    // The piece before ended in a joining space, so this one loses its own leading
                    // blanks. "a" joined with "  b" reads "a b" and not "a   b".
                    if (joined)
                        while (piece.startsWith(u' '))
                            piece.remove(0, 1);
                    joined = false;
                    const QString marks = QStringLiteral(".!?:;");
                    // The break after a line depends on that line, NextLineText, and on the one
                    // after it, l. This is why the loop runs one line ahead and places a line only
                    // when its successor is known. Punctuation is asked first, so with NoPunct a
                    // closing mark keeps its break even where LineBr would join.
                    if (!NextLineText.isEmpty() && marks.contains(NextLineText.back()) && Options.NoPunct) {
                        piece += QStringLiteral("\r\n");
                    } else if (Options.LineBr
                        && (!Options.NoIndent
                            || (!l.startsWith(QStringLiteral("  "))
                                && (!l.isEmpty() || NextLineText.isEmpty())))) {
                        // Trailing blanks go before the joining space is added, so a line stored
                        // with spaces at its end does not leave a wider gap.
                        while (piece.endsWith(u' '))
                            piece.chop(1);
                        piece += QStringLiteral(" ");
                        joined = true;
                    } else {
                        piece += QStringLiteral("\r\n");
                    }
                    page->SetText(page->Text() + piece);
                    // The length includes the break or the joining space, so cutting this many
                    // characters takes the whole piece back off the page.
                    lastPiece = int(piece.size());
                }
                // If the page is found full after this pass, PrevLineText is the line just placed,
                // which is taken off again, and NextLineText is the look-ahead. The next page
                // starts from exactly this pair.
                PrevLineText = NextLineText;
                NextLineText = l;
                fetch = true;
            }
            if (!fetch) // our one departure: a page without a pass keeps the look-ahead
                NextLineText = l;
            // With lines left in the book the loop can have ended only because the page was full,
            // so the piece that filled it is taken off. It stays in PrevLineText and opens the
            // next page.
            if (FetchLine <= LastLine) {
                page->SetText(page->Text().left(qMax(0, int(page->Text().size()) - lastPiece)));
            } else if (fetch && lastPiece > 0 && full() && page->Text().size() > lastPiece) {
                // The end of the book never hides below the page's foot.
                page->SetText(page->Text().left(int(page->Text().size()) - lastPiece));
                // Reached only if something else stays on the page. A last piece that has the page
                // to itself is left there even when it is too tall, because carrying it on would
                // give the next page the same piece again and the book would not end.
                EndCarried = true;
            }
            QString text = page->Text();
            // Takes off one break at most, LF first and then CR. A blank line before it keeps its
            // own break, and a joining space at the end of the text stays.
            if (text.endsWith(u'\n'))
                text.chop(1);
            if (text.endsWith(u'\r'))
                text.chop(1);
            page->SetText(text);
            if (Options.Justify) {
                // The last line on the page stays ragged, as does a line followed by a blank line
                // or a two-space indent, since a paragraph ends there. The next line is read from
                // the page anew each time, because the replacement before it has shifted the text.
                const int count = page->LineCount();
                for (int i = 0; i <= count - 2; ++i) {
                    const QString next = page->LineText(i + 1);
                    if (!next.startsWith(QStringLiteral("  ")) && !next.isEmpty())
                        page->ReplaceLine(i, LiteralJustifyLine(page->LineText(i), *Page1));
                }
            }
        }
        if (JumpPending) {
            // Filling the empty buffers after a jump reads two lines that are not yet shown: the
            // one that did not fit and the look-ahead. After a jump to 0 with eight lines shown,
            // FetchLine and CurLine are both 10, and CurLine drops to 8. Later spreads start with
            // full buffers and keep that distance, so this happens once a jump.
            CurLine -= 2;
            JumpPending = false;
        }
        return true;
    }

    bool GoToLine(int n)
    {
        // Only the lower end is clamped. A position past LastLine is stored, and then LayOutSpread
        // refuses it and returns false, with JumpPending still set. LastLine itself is accepted
        // and gives two empty pages.
        n = qMax(0, n);
        FetchLine = CurLine = n;
        JumpPending = true;
        EndCarried = false;
        PrevLineText.clear();
        NextLineText.clear();
        return LayOutSpread();
    }
};

QString RandomLine(QRandomGenerator &rng)
{
    static const QStringList words = {
        QStringLiteral("the"),
        QStringLiteral("reader"),
        QStringLiteral("turns"),
        QStringLiteral("a"),
        QStringLiteral("page"),
        QStringLiteral("well-read"),
        QStringLiteral("Note:"),
        QStringLiteral("end."),
        QStringLiteral("why?"),
        QStringLiteral("so!"),
        QStringLiteral("list;"),
        QStringLiteral("&lt;b&gt;"),
        QStringLiteral("<i>tag</i>"),
        QStringLiteral("&lt;open"),
        QStringLiteral("<p>"),
        QStringLiteral("<br>"),
        QStringLiteral("\u0441\u043b\u043e\u0432\u043e"),
        QStringLiteral("\u0434\u0430."),
        QStringLiteral("\t"),
        QStringLiteral("Mmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmmm"),
        QStringLiteral("1,000"),
        QStringLiteral("(aside)"),
        QStringLiteral("&nbsp;"),
    };
    // One line in ten is empty and one in ten starts with the two-space indent that the break
    // rules look for. The rest hold 1 to 15 words, with a double space at one gap in eight. The
    // sequence follows from the seed, so one more draw in here changes all generated books after
    // it.
    const int kind = rng.bounded(10);
    if (kind == 0)
        return QString();
    QString line = kind == 1 ? QStringLiteral("  ") : QString();
    const int n = rng.bounded(1, 16);
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            line += rng.bounded(8) == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
        line += words.at(rng.bounded(int(words.size())));
    }
    return line;
}

// Prose as a long book has it: words of syllables, sentences, hard breaks
// under 80 characters, paragraphs opened by a two-space indent, now and then
// an empty line.
QStringList ProseBook(int lineCount, quint32 seed)
{
    static const char *syllables[] = { "ka", "re", "mo", "lin", "tes", "va", "on", "dor", "pe", "su", "bra",
        "ni", "gel", "to", "sha", "wy", "ex", "qu", "ar", "il" };
    QRandomGenerator rng(seed);
    QStringList lines;
    QString line = QStringLiteral("  ");
    // Sentences run from 5 to 19 words, and the count goes on across line and paragraph ends, so
    // closing marks fall both inside lines and at their ends. The end is where NoPunct makes a
    // difference.
    int sentenceLeft = rng.bounded(5, 20);
    while (lines.size() < lineCount) {
        QString word;
        for (int i = rng.bounded(1, 4); i > 0; --i)
            word += QLatin1String(syllables[rng.bounded(20)]);
        if (--sentenceLeft == 0) {
            word += QLatin1Char(rng.bounded(6) == 0 ? '?' : '.');
            sentenceLeft = rng.bounded(5, 20);
        } else if (rng.bounded(8) == 0) {
            word += QLatin1Char(',');
        }
        // The added 1 is the space before the word. A word that would take the line past 78
        // characters starts the next line without an indent, as a hard break inside a paragraph
        // does.
        if (line.size() + 1 + word.size() > 78) {
            lines << line;
            line = word;
        } else {
            // A line that holds only its indent gets no extra space, so the first word stands
            // after exactly two blanks.
            if (!line.trimmed().isEmpty())
                line += QLatin1Char(' ');
            line += word;
        }
        // One word in forty ends its paragraph, and one such end in four is followed by an empty
        // line. A single round can add more than one line, so the book may come out slightly
        // longer than asked; callers that need its end must use its size. A line still being
        // filled at the end is dropped.
        if (rng.bounded(40) == 0) {
            lines << line;
            if (rng.bounded(4) == 0)
                lines << QString();
            line = QStringLiteral("  ");
        }
    }
    return lines;
}

// Where a laid-out spread differs from the reference's: empty when the
// counters, buffers and every displayed line of both pages agree.
QString SpreadDifference(const SpreadLayout &layout, const PageControl &page1, const PageControl &page2,
    const NaiveSpread &ref, const NaivePage &naive1, const NaivePage &naive2)
{
    // Seven members are compared but the message prints only three pairs. When all three pairs
    // agree in the message, the difference is in the two text buffers, JumpPending or EndCarried.
    if (layout.SpreadLine != ref.SpreadLine || layout.CurLine != ref.CurLine
        || layout.FetchLine != ref.FetchLine || layout.PrevLineText != ref.PrevLineText
        || layout.NextLineText != ref.NextLineText || layout.JumpPending != ref.JumpPending
        || layout.EndCarried != ref.EndCarried)
        return QStringLiteral("counters: spread %1/%2 cur %3/%4 fetch %5/%6")
            .arg(layout.SpreadLine)
            .arg(ref.SpreadLine)
            .arg(layout.CurLine)
            .arg(ref.CurLine)
            .arg(layout.FetchLine)
            .arg(ref.FetchLine);
    for (auto [page, naive] : { std::pair { &page1, &naive1 }, std::pair { &page2, &naive2 } }) {
        const QString which = page == &page1 ? QStringLiteral("left") : QStringLiteral("right");
        // Text comes first, then the number of lines, then each line. Equal text with a different
        // count or line thus points at the wrapping and not at the layout.
        if (page->Text() != naive->Text())
            return which + QStringLiteral(" page text");
        if (page->LineCount() != naive->LineCount())
            return which
                + QStringLiteral(" page: %1 lines, reference %2")
                      .arg(page->LineCount())
                      .arg(naive->LineCount());
        for (int i = 0; i < page->LineCount(); ++i)
            if (page->LineText(i) != naive->LineText(i))
                return which
                    + QStringLiteral(" page line %1: \"%2\", reference \"%3\"")
                          .arg(i)
                          .arg(page->LineText(i), naive->LineText(i));
    }
    return QString();
}

// A real page whose map from text offsets to lines lies: the layout uses
// that map only to guess where a page fills, so a wrong guess may cost time
// but never changes a spread.
class MisleadingPage : public view::LayoutPage {
public:
    MisleadingPage(PageControl &real, int answer)
        : Real(real)
        , Answer(answer)
    {
    }
    QString Text() const override { return Real.Text(); }
    void SetText(const QString &text) override { Real.SetText(text); }
    // LayoutPage has its own versions of this, TruncateText, TextLength and TextAdvance, as
    // NaivePage does without them. They are passed on so that the layout still works on the real
    // control's versions and the offset map stays the one thing that is wrong.
    void AppendText(const QString &text) override { Real.AppendText(text); }
    void TruncateText(int length) override { Real.TruncateText(length); }
    int TextLength() const override { return Real.TextLength(); }
    int LineCount() const override { return Real.LineCount(); }
    QString LineText(int i) const override { return Real.LineText(i); }
    int LineFromOffset(int offset) const override { return Answer < 0 ? offset : Answer; }
    void ReplaceLine(int i, const QString &text) override { Real.ReplaceLine(i, text); }
    int PageWidth() const override { return Real.PageWidth(); }
    int PageHeight() const override { return Real.PageHeight(); }
    int LineHeight() const override { return Real.LineHeight(); }
    int TextWidth(const QString &text) const override { return Real.TextWidth(text); }
    qreal TextAdvance(const QString &text) const override { return Real.TextAdvance(text); }

private:
    PageControl &Real;
    int Answer; // the line every offset is said to lie on; -1: the offset itself
};

} // namespace

// Qt Test runs each private slot as a test, and a slot named with _data fills the table whose rows
// the slot of the same name fetches. Tests that lay out pages build their own Fixture, for every
// row anew, so no layout state passes from one to another.
class TestSpreadLayout : public QObject {
    Q_OBJECT

private slots:
    void breakOptions_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("lineBr");
        QTest::addColumn<bool>("noIndent");
        QTest::addColumn<bool>("noPunct");
        QTest::addColumn<QString>("page1");
        const QStringList colon = { QStringLiteral("Note:"), QStringLiteral("next") };
        const QStringList indent = { QStringLiteral("a"), QStringLiteral("  b") };
        const QStringList empty = { QStringLiteral("a"), QString(), QStringLiteral("b") };
        const QStringList plain = { QStringLiteral("a."), QStringLiteral("b"), QStringLiteral("c") };
        // The trailing break is gone from the expected text because the layout takes one off the
        // foot of a page. With NoIndent the last line ends in such a break, as its look-ahead past
        // the end is empty.
        QTest::newRow("colon keeps break with NoPunct") << colon << true << true << true << "Note:\r\nnext";
        QTest::newRow("colon joined without NoPunct") << colon << true << true << false << "Note: next";
        QTest::newRow("indent keeps break with NoIndent") << indent << true << true << false << "a\r\n  b";
        // Joined lines get one space between them, not their own blanks besides.
        QTest::newRow("indent joined without NoIndent") << indent << true << false << false << "a b ";
        // "a" keeps its break because the next line is empty. The empty line itself is joined to
        // "b" and leaves a single space, which is the blank before "b" in the expected text.
        QTest::newRow("empty line keeps break with NoIndent") << empty << true << true << false << "a\r\n b";
        // Here "a" gives its joining space and the empty line a second one. The last line is
        // joined to the empty look-ahead past the end, so a space stays behind it.
        QTest::newRow("empty line a space without NoIndent") << empty << true << false << false << "a  b ";
        QTest::newRow("every break stays without LineBr")
            << plain << false << false << false << "a.\r\nb\r\nc";
        QTest::newRow("punctuation with NoPunct only") << plain << false << false << true << "a.\r\nb\r\nc";
        QTest::newRow("joined all") << plain << true << false << false << "a. b c ";
        // Only "a." ends in a mark and keeps its break; "b" and "c" are joined, and the last
        // joining space is not taken off.
        QTest::newRow("NoPunct beats joining") << plain << true << false << true << "a.\r\nb c ";
    }
    void breakOptions()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, lineBr);
        QFETCH(bool, noIndent);
        QFETCH(bool, noPunct);
        QFETCH(QString, page1);
        Fixture f(lines, QSize(2000, 1000), LayoutOptions { lineBr, noIndent, noPunct, false });
        QVERIFY(f.Layout.LayOutSpread());
        QCOMPARE(f.Page1.Text(), page1);
        QCOMPARE(f.Page2.Text(), QString());
    }

    void bookShorterThanOnePage()
    {
        Fixture f(NumberedLines(5), QSize(2000, 1000), LayoutOptions { false, true, false, false });
        QVERIFY(f.Layout.LayOutSpread());
        QCOMPARE(f.Page1.LineCount(), 5);
        QCOMPARE(f.Page1.LineText(4), QStringLiteral("line 5"));
        QCOMPARE(f.Page2.Text(), QString());
        QCOMPARE(f.Layout.CurLine, f.Layout.LastLine - 1);
        QCOMPARE(f.Layout.FetchLine, f.Layout.LastLine + 1);
        QCOMPARE(f.Host.LastOnSpread, QStringLiteral("4"));
        // Paging on does nothing.
        f.Host.Position.clear();
        QVERIFY(!f.Layout.LayOutSpread());
        QCOMPARE(f.Page1.LineCount(), 5);
        QCOMPARE(f.Layout.CurLine, 4);
        QCOMPARE(f.Host.Position, QString());
    }

    void pagesFillAndCarryOn()
    {
        const int lineHeight = PageControl().LineHeight();
        Fixture f(
            NumberedLines(30), QSize(400, 3 + 5 * lineHeight), LayoutOptions { false, true, false, false });
        f.Layout.GoToLine(0);
        // Five lines reach the page height, so the fifth goes back: four a page.
        QCOMPARE(f.Page1.Text(), QStringLiteral("line 1\r\nline 2\r\nline 3\r\nline 4"));
        QCOMPARE(f.Page2.Text(), QStringLiteral("line 5\r\nline 6\r\nline 7\r\nline 8"));
        QCOMPARE(f.Layout.SpreadLine, 0);
        QCOMPARE(f.Layout.CurLine, 8);
        QCOMPARE(f.Layout.FetchLine, 10);
        QCOMPARE(f.Layout.PrevLineText, QStringLiteral("line 9"));
        QCOMPARE(f.Layout.NextLineText, QStringLiteral("line 10"));
        // Drawn has not been cleared since the fixture was built, so this also holds StartBook to
        // drawing nothing by itself.
        QCOMPARE(f.Host.Drawn, (QList<int> { 1, 2 }));
        // Next page continues from the buffers.
        QVERIFY(f.Layout.LayOutSpread());
        QCOMPARE(f.Layout.SpreadLine, 8);
        QCOMPARE(f.Page1.LineText(0), QStringLiteral("line 9"));
        QCOMPARE(f.Page2.LineText(3), QStringLiteral("line 16"));
        QCOMPARE(f.Layout.CurLine, 16);
        QCOMPARE(f.Host.LastOnSpread, QStringLiteral("16"));
    }

    void jumpSetsPositionAndLabels()
    {
        const int lineHeight = PageControl().LineHeight();
        Fixture f(
            NumberedLines(200), QSize(400, 3 + 5 * lineHeight), LayoutOptions { false, true, false, false });
        f.Layout.GoToLine(41);
        QCOMPARE(f.Host.Stops, 1);
        QCOMPARE(f.Layout.SpreadLine, 41);
        QCOMPARE(f.Host.Position, QStringLiteral("41"));
        QCOMPARE(f.Host.Progress, 20); // 41 * 100 / 200 = 20.5, halves go to even
        QCOMPARE(f.Page1.LineText(0), QStringLiteral("line 42"));
        QCOMPARE(f.Host.LastOnSpread, QStringLiteral("49"));
        QCOMPARE(f.Page2.LineText(f.Page2.LineCount() - 1), QStringLiteral("line 49"));
        QCOMPARE(f.Layout.ActivePage, 1);
        QVERIFY(!f.Layout.JumpPending);
    }

    void jumpOutsideTheBook()
    {
        const int lineHeight = PageControl().LineHeight();
        Fixture f(
            NumberedLines(50), QSize(400, 3 + 5 * lineHeight), LayoutOptions { false, true, false, false });
        f.Layout.GoToLine(-7);
        QCOMPARE(f.Layout.SpreadLine, 0);
        QCOMPARE(f.Page1.LineText(0), QStringLiteral("line 1"));

        // Beyond the end: the counters move, the spread on screen stays.
        const QString shown = f.Page1.Text();
        f.Layout.GoToLine(80);
        QCOMPARE(f.Layout.FetchLine, 80);
        QCOMPARE(f.Layout.CurLine, 80);
        QCOMPARE(f.Layout.SpreadLine, 0);
        QVERIFY(f.Layout.JumpPending);
        QCOMPARE(f.Page1.Text(), shown);
        QVERIFY(!f.Layout.LayOutSpread());

        // Exactly the end (a press at the end of the progress bar): both pages
        // empty, the position is LastLine and the last line LastLine - 1.
        f.Layout.GoToLine(50);
        QCOMPARE(f.Host.Position, QStringLiteral("50"));
        QCOMPARE(f.Host.LastOnSpread, QStringLiteral("49"));
        QCOMPARE(f.Page1.Text(), QString());
        QCOMPARE(f.Page2.Text(), QString());
        QCOMPARE(f.Layout.CurLine, f.Layout.LastLine - 1);
    }

    void rightPageWithoutHeightLosesNoLine()
    {
        // Auto-scroll: one tall left page, the right page 0 x 0. Paging on
        // must continue with the line after the left page, once.
        const int lineHeight = PageControl().LineHeight();
        Fixture f(
            NumberedLines(40), QSize(400, 3 + 5 * lineHeight), LayoutOptions { false, true, false, false });
        f.Page2.resize(0, 0);
        f.Layout.GoToLine(0);
        QCOMPARE(f.Page1.Text(), QStringLiteral("line 1\r\nline 2\r\nline 3\r\nline 4"));
        QCOMPARE(f.Page2.Text(), QString());
        QCOMPARE(f.Layout.CurLine, 4);
        QVERIFY(f.Layout.LayOutSpread());
        QCOMPARE(f.Page1.Text(), QStringLiteral("line 5\r\nline 6\r\nline 7\r\nline 8"));
        QCOMPARE(f.Layout.CurLine, 8);
    }

    void noBookDoesNothing()
    {
        Fixture f(NumberedLines(10));
        f.Layout.CloseBook();
        f.Page1.SetText(QStringLiteral("kept"));
        f.Layout.GoToLine(3);
        QVERIFY(!f.Layout.LayOutSpread());
        QCOMPARE(f.Page1.Text(), QStringLiteral("kept"));
        // A jump with a book open stops the speech once, so zero here shows that without a book
        // the call turns back before it gets that far.
        QCOMPARE(f.Host.Stops, 0);
    }

    void emptyBook()
    {
        Fixture f(QStringList {});
        QVERIFY(f.Layout.LayOutSpread());
        QCOMPARE(f.Host.Progress, 0);
        QCOMPARE(f.Page1.Text(), QString());
        QCOMPARE(f.Layout.CurLine, -1); // LastLine - 1, the reading loop's end test
    }

    void lookAheadLineIsStrippedTwice()
    {
        // Two lines a page: line 3 does not fit on the left page and opens the
        // right one; line 4 was the look-ahead then and is stripped again, so
        // the "<" that its "&lt;" became now cuts the rest of the line.
        const int lineHeight = PageControl().LineHeight();
        QStringList lines = NumberedLines(8);
        lines[1] = QStringLiteral("x &lt;y z");
        lines[3] = QStringLiteral("x &lt;y z");
        Fixture f(lines, QSize(400, 3 + 3 * lineHeight), LayoutOptions { false, true, false, false });
        f.Layout.GoToLine(0);
        QCOMPARE(f.Page1.Text(), QStringLiteral("line 1\r\nx <y z"));
        QCOMPARE(f.Page2.Text(), QStringLiteral("line 3\r\nx "));
    }

    // The marks of the lines go onto the page each line is on, at the page's
    // offsets: a passage of two lines across the pages' edge is marked on
    // both, a note reference on the look-ahead line survives its second
    // markup removal, and a passage's two lines on one page are one span.
    void marksFollowTheirLinesOntoThePages_data()
    {
        QTest::addColumn<int>("linesPerPage");
        QTest::addColumn<QString>("page1");
        QTest::addColumn<QString>("page2");
        QTest::newRow("across the pages' edge") << 2 << "line 1\r\nStart [de|erste]"
                                                << "[de|zweite] Ende\r\n{[4]} x ";
        QTest::newRow("on one page") << 4 << "line 1\r\nStart [de|erste\r\nzweite] Ende\r\n{[4]} x <y z"
                                     << "line 5\r\nline 6\r\nline 7\r\nline 8";
    }
    void marksFollowTheirLinesOntoThePages()
    {
        QFETCH(int, linesPerPage);
        QFETCH(QString, page1);
        QFETCH(QString, page2);
        const QStringList lines { "line 1", "Start <span xml:lang=\"de\">erste", "zweite</span> Ende",
            "<a type=\"note\">[4]</a> x &lt;y z", "line 5", "line 6", "line 7", "line 8" };
        const int lineHeight = PageControl().LineHeight();
        Fixture f(lines, QSize(400, 3 + (linesPerPage + 1) * lineHeight),
            LayoutOptions { false, true, false, false });
        QVERIFY(f.Layout.Marks(1).IsEmpty()); // nothing laid out yet
        book::LanguageMarks marks;
        marks.Scan([&](int n) { return lines.value(n - 1).toUtf8(); }, int(lines.size()));
        // Must be set before GoToLine, which is what reads the lines. It holds marks and lines by
        // reference, so both have to outlive the layout's reading. The scan above gets the raw
        // lines, since the marks are found in markup that Shown strips from the displayed line.
        f.Layout.MarkedLineSource = [&](int n, core::TextMarks *found) {
            return marks.Shown(
                lines.value(n - 1), n, [](QString &line) { return book::StripMarkup(line); }, found);
        };
        f.Layout.GoToLine(0);
        QCOMPARE(testmarks::Render(f.Page1.Text(), f.Layout.Marks(1)), page1);
        QCOMPARE(testmarks::Render(f.Page2.Text(), f.Layout.Marks(2)), page2);
    }

    void justifyWidensAllButLastAndPreIndentLines()
    {
        const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit sed do");
        const QStringList lines
            = { words + QLatin1Char(' ') + words, QStringLiteral("  indented ") + words, QString(), words };
        const QSize size(230, 1000);
        Fixture plain(lines, size, LayoutOptions { true, true, false, false });
        Fixture justified(lines, size, LayoutOptions { true, true, false, true });
        QVERIFY(plain.Layout.LayOutSpread());
        QVERIFY(justified.Layout.LayOutSpread());
        const PageControl &p = plain.Page1;
        const PageControl &j = justified.Page1;
        QCOMPARE(j.LineCount(), p.LineCount());
        int widened = 0;
        for (int i = 0; i < p.LineCount(); ++i) {
            const QString next = p.LineText(i + 1);
            const bool keep
                = i == p.LineCount() - 1 || next.isEmpty() || next.startsWith(QLatin1String("  "));
            if (keep) {
                QCOMPARE(j.LineText(i), p.LineText(i));
            } else {
                // Wide enough, or one more space would have pushed it past the page.
                QVERIFY2(j.TextWidth(j.LineText(i)) >= size.width() - 3 - j.TextWidth(QStringLiteral(" ")),
                    qPrintable(j.LineText(i)));
                QVERIFY(j.TextWidth(TrimmedRight(j.LineText(i))) <= size.width());
                // Collapsing the runs of blanks makes both lines equal only if justifying changed
                // nothing but the spaces.
                QCOMPARE(j.LineText(i).simplified(), p.LineText(i).simplified());
                ++widened;
            }
        }
        // Keeps the test from passing with nothing justified, should a change of font or width
        // leave too few lines to widen.
        QVERIFY(widened >= 3);

        // Not while the window is not ready or hidden.
        justified.Host.Justify = false;
        justified.Layout.GoToLine(0);
        QCOMPARE(justified.Page1.Text(), plain.Page1.Text());
    }

    void justifyLineEnds_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("grows");
        QTest::newRow("no space") << QStringLiteral("word") << false;
        QTest::newRow("only leading spaces") << QStringLiteral("   word") << false;
        QTest::newRow("space within the last two") << QStringLiteral("abcdef g") << false;
        QTest::newRow("all spaces") << QStringLiteral("     ") << false;
        QTest::newRow("two words") << QStringLiteral("ab cd") << true;
        // The space at the end is character 14 of 14 and lies outside the limit, so the growth
        // goes into the two gaps between the words.
        QTest::newRow("wrapped line") << QStringLiteral("one two three ") << true;
    }
    void justifyLineEnds()
    {
        QFETCH(QString, line);
        QFETCH(bool, grows);
        Fixture f({}, QSize(300, 100));
        const QString result = f.Layout.JustifyLine(line);
        QCOMPARE(result, LiteralJustifyLine(line, f.Page1));
        QCOMPARE(result.size() > line.size(), grows);
        // With all spaces removed both must be the same, so no other character was added, lost or
        // moved.
        QCOMPARE(QString(result).remove(u' '), QString(line).remove(u' '));
    }

    // The bisecting JustifyLine answers what the one-space-at-a-time loop does.
    void justifyLineEqualsLiteral()
    {
        QRandomGenerator rng(99);
        Fixture f({}, QSize(300, 100));
        for (int i = 0; i < 400; ++i) {
            // Widths from 40 to 599 give lines that are already too wide and come back unchanged,
            // as well as short lines that need many sweeps.
            f.Page1.resize(rng.bounded(40, 600), 100);
            QString line = RandomLine(rng);
            if (rng.bounded(2))
                line += QLatin1Char(' ');
            QCOMPARE(f.Layout.JustifyLine(line), LiteralJustifyLine(line, f.Page1));
        }
    }

    // Justified spreads line for line against the reference, which widens one
    // space at a time and re-wraps the whole page after every line: a page
    // as large as a full-screen window's and smaller ones, prose and odd text
    // (tabs, Cyrillic, words wider than the page, markup), paging on from a
    // jump until the end of the book where the row reaches it.
    void justifiedSpreadsEqualReference_data()
    {
        QTest::addColumn<QStringList>("book");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("lineBr");
        QTest::addColumn<bool>("noIndent");
        QTest::addColumn<bool>("noPunct");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("spreads");
        const QStringList prose = ProseBook(700, 31);
        QRandomGenerator rng(77);
        QStringList odd;
        for (int i = 0; i < 400; ++i)
            odd << RandomLine(rng);
        const int proseEnd = int(prose.size());
        QTest::newRow("prose, full-screen page")
            << prose << QSize(900, 1000) << true << true << false << 37 << 2;
        QTest::newRow("prose, small page") << prose << QSize(300, 160) << true << true << false << 5 << 4;
        QTest::newRow("prose, breaks after stops")
            << prose << QSize(420, 300) << true << true << true << 120 << 3;
        QTest::newRow("prose, every break kept")
            << prose << QSize(420, 300) << false << true << false << 60 << 3;
        QTest::newRow("prose, indents joined")
            << prose << QSize(520, 260) << true << false << false << 300 << 3;
        QTest::newRow("prose, to the end")
            << prose << QSize(380, 220) << true << true << false << proseEnd - 40 << 6;
        QTest::newRow("odd text, narrow page") << odd << QSize(140, 300) << true << false << false << 10 << 3;
        QTest::newRow("odd text, medium page") << odd << QSize(480, 420) << true << true << true << 200 << 3;
        QTest::newRow("odd text, to the end") << odd << QSize(360, 240) << true << true << false << 370 << 6;
    }
    void justifiedSpreadsEqualReference()
    {
        QFETCH(QStringList, book);
        QFETCH(QSize, size);
        QFETCH(bool, lineBr);
        QFETCH(bool, noIndent);
        QFETCH(bool, noPunct);
        QFETCH(int, start);
        QFETCH(int, spreads);
        const LayoutOptions options { lineBr, noIndent, noPunct, true };
        Fixture real(book, size, options);
        // Laid out alongside with the same breaks but no justification. It is not compared with
        // the reference; it shows how many pages justification really changed.
        Fixture plain(book, size, LayoutOptions { lineBr, noIndent, noPunct, false });
        NaivePage naive1(PageFont(), size), naive2(PageFont(), size);
        NaiveSpread ref;
        ref.Book = book;
        ref.LastLine = int(book.size());
        ref.Options = options;
        ref.Page1 = &naive1;
        ref.Page2 = &naive2;

        real.Layout.GoToLine(start);
        plain.Layout.GoToLine(start);
        QVERIFY(ref.GoToLine(start));
        int widened = 0, laid = 0;
        for (int spread = 0; spread < spreads; ++spread) {
            if (spread > 0) {
                const bool laidOut = ref.LayOutSpread();
                // The return values must agree too, so a row that runs to the end of the book also
                // checks that both refuse at the same spread.
                QCOMPARE(real.Layout.LayOutSpread(), laidOut);
                QCOMPARE(plain.Layout.LayOutSpread(), laidOut);
                if (!laidOut)
                    break;
            }
            const QString difference
                = SpreadDifference(real.Layout, real.Page1, real.Page2, ref, naive1, naive2);
            QVERIFY2(
                difference.isEmpty(), qPrintable(QStringLiteral("spread %1: ").arg(spread) + difference));
            ++laid;
            widened += real.Page1.Text() != plain.Page1.Text();
            widened += real.Page2.Text() != plain.Page2.Text();
        }
        // The rows do justify: at least half the pages differ from the plain layout.
        QVERIFY2(widened >= laid, qPrintable(QStringLiteral("%1 of %2 spreads").arg(widened).arg(laid)));
    }

    // Every line of a spread is found where its text begins on the pages,
    // whatever joins, breaks and widening the layout did around it; lines
    // off the spread are not found.
    void lineStartsWhereItsTextBegins_data() { justifiedSpreadsEqualReference_data(); }
    void lineStartsWhereItsTextBegins()
    {
        QFETCH(QStringList, book);
        QFETCH(QSize, size);
        QFETCH(bool, lineBr);
        QFETCH(bool, noIndent);
        QFETCH(bool, noPunct);
        QFETCH(int, start);
        QFETCH(int, spreads);
        Fixture f(book, size, LayoutOptions { lineBr, noIndent, noPunct, true });
        f.Layout.GoToLine(start);
        // The layout joins, trims and widens with blanks, so lines are looked for by their visible
        // characters alone.
        auto visible = [](QStringView text) {
            QString out;
            for (const QChar c : text)
                if (!c.isSpace())
                    out += c;
            return out;
        };
        int checked = 0;
        for (int spread = 0; spread < spreads; ++spread) {
            if (spread > 0 && !f.Layout.LayOutSpread())
                break;
            int page = 0, offset = 0;
            // SpreadLine is the last line before the spread, so the first one that can be found is
            // SpreadLine + 1.
            QVERIFY(!f.Layout.LineStart(f.Layout.SpreadLine, &page, &offset));
            QVERIFY(!f.Layout.LineStart(f.Layout.CurLine + 1, &page, &offset));
            for (int n = f.Layout.SpreadLine + 1; n <= f.Layout.CurLine; ++n) {
                const QString own = visible(Strip(book.value(n - 1)));
                // A line without visible text, such as an empty one or one of markup alone, has no
                // first character that an offset could point at.
                if (own.isEmpty())
                    continue;
                const QString where = QStringLiteral("line %1 of the spread from %2").arg(n).arg(f.Layout.SpreadLine);
                QVERIFY2(f.Layout.LineStart(n, &page, &offset), qPrintable(where));
                const QString rest = visible(QStringView((page == 1 ? f.Page1 : f.Page2).Text()).mid(offset))
                    + (page == 1 ? visible(f.Page2.Text()) : QString());
                // Up to its first "<": the look-ahead line a page begins
                // with has its markup removed twice, which may cut more.
                const QString head = own.left(qMin(12, int(own.indexOf(u'<') < 0 ? own.size() : own.indexOf(u'<'))));
                QVERIFY2(rest.startsWith(head), qPrintable(where + QStringLiteral(": ") + rest.left(60)));
                // The offset is the line's first character, not a blank before it.
                QVERIFY2(!(page == 1 ? f.Page1 : f.Page2).Text().at(offset).isSpace(), qPrintable(where));
                ++checked;
            }
        }
        QVERIFY(checked > 0);
    }

    // However wrong the guess of where a page fills, the spreads are the
    // reference's.
    void wrongFillGuessChangesNothing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("every offset on the first line") << 0;
        QTest::newRow("every offset far below the page") << 100000;
        QTest::newRow("a line per character") << -1;
    }
    void wrongFillGuessChangesNothing()
    {
        QFETCH(int, answer);
        const QStringList book = ProseBook(400, 5);
        const QSize size(360, 260);
        for (const bool justify : { false, true }) {
            const LayoutOptions options { true, true, false, justify };
            Fixture real(book, size, options);
            // Only the layout sees the misleading pages. The comparison below reads the real
            // controls behind them, which hold the text and the wrapping that came out.
            MisleadingPage page1(real.Page1, answer), page2(real.Page2, answer);
            real.Layout.Page1 = &page1;
            real.Layout.Page2 = &page2;
            NaivePage naive1(PageFont(), size), naive2(PageFont(), size);
            NaiveSpread ref;
            ref.Book = book;
            ref.LastLine = int(book.size());
            ref.Options = options;
            ref.Page1 = &naive1;
            ref.Page2 = &naive2;
            real.Layout.GoToLine(30);
            QVERIFY(ref.GoToLine(30));
            for (int spread = 0; spread < 4; ++spread) {
                if (spread > 0) {
                    QVERIFY(ref.LayOutSpread());
                    QVERIFY(real.Layout.LayOutSpread());
                }
                const QString difference
                    = SpreadDifference(real.Layout, real.Page1, real.Page2, ref, naive1, naive2);
                QVERIFY2(difference.isEmpty(),
                    qPrintable(
                        QStringLiteral("justify %1 spread %2: ").arg(justify).arg(spread) + difference));
            }
        }
    }

    // A page may read past its end before it knows where it fills; still no
    // line is asked of the book twice in one layout (a low-memory book reads
    // every line from disk).
    void layoutReadsEachLineOnce()
    {
        const QStringList book = ProseBook(600, 9);
        Fixture f(book, QSize(420, 300), LayoutOptions { true, true, false, true });
        QList<int> asked;
        f.Layout.LineSource = [&](int n) {
            asked << n;
            return n >= 1 && n <= book.size() ? book.at(n - 1) : QString();
        };
        f.Layout.GoToLine(100);
        for (int spread = 0; spread < 5; ++spread) {
            if (spread > 0) {
                // Cleared before every layout, because the rule holds within one layout: a line
                // read past the page's end may be asked for again by a later one.
                asked.clear();
                QVERIFY(f.Layout.LayOutSpread());
            }
            QVERIFY(!asked.isEmpty());
            QList<int> sorted = asked;
            std::sort(sorted.begin(), sorted.end());
            QVERIFY2(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end(),
                qPrintable(QStringLiteral("spread %1").arg(spread)));
            // And every line the spread shows came from the book.
            QVERIFY(sorted.last() >= f.Layout.FetchLine);
        }
    }

    // The spread before a position ends exactly there (the lowest start that
    // reaches it), and the last spread is the highest one that shows the
    // end whole; with the end carried over, every page fits its text.
    void spreadsBeforeAndAtTheEnd()
    {
        QRandomGenerator rng(4711);
        QStringList book;
        for (int i = 0; i < 300; ++i)
            book << RandomLine(rng);
        for (int round = 0; round < 8; ++round) {
            const QSize size(rng.bounded(160, 420), rng.bounded(60, 300));
            // Every other round justified: the trial spreads must agree with
            // the spreads laid out for the window.
            Fixture f(book, size,
                LayoutOptions { rng.bounded(4) != 0, rng.bounded(2) == 1, false, round % 2 == 1 });
            const QByteArray where = QStringLiteral("round %1").arg(round).toUtf8();
            // CurLine after a jump is where the following spread would start. The helper moves the
            // layout, so its answer says nothing about the spread that was on the pages before.
            auto nextOf = [&f](int p) {
                f.Layout.GoToLine(p);
                return f.Layout.CurLine;
            };
            for (int k = 0; k < 5; ++k) {
                // The highest value drawn is the book's size less one, which is also the highest
                // CurLine a spread can reach, so every position drawn here can be reached by some
                // spread.
                const int here = rng.bounded(1, int(book.size()));
                f.Layout.GoToLine(here);
                const int before = f.Layout.PositionBefore(here);
                QVERIFY2(before < here, where);
                QVERIFY2(nextOf(before) >= here, where);
                // Starting one line earlier must fall short, which makes the answer the lowest
                // start that reaches the position. From 0 there is no earlier start to try.
                if (before > 0)
                    QVERIFY2(nextOf(before - 1) < here, where);
            }
            const int last = f.Layout.LastSpreadStart();
            f.Layout.GoToLine(last);
            QVERIFY2(f.Layout.AtBookEnd(), where);
            for (PageControl *page : { &f.Page1, &f.Page2 })
                QVERIFY2(page->LineCount() * f.Layout.LineHeight() < page->height(), where);
            // One line earlier the end must not be reached yet, so the answer is the lowest start
            // that shows it. A book that fits on one spread gives 0 and has nothing to try.
            if (last > 0) {
                f.Layout.GoToLine(last - 1);
                QVERIFY2(!f.Layout.AtBookEnd(), where);
            }
            // Paging on from any spread reaches the end, every page whole.
            f.Layout.GoToLine(qMax(0, last - 40));
            // The cap of 100 spreads makes a layout that no longer advances fail at the check
            // after the loop instead of running on without end.
            for (int i = 0; i < 100 && !f.Layout.AtBookEnd(); ++i) {
                for (PageControl *page : { &f.Page1, &f.Page2 })
                    QVERIFY2(
                        page->LineCount() * f.Layout.LineHeight() < page->height() || page->LineCount() <= 1,
                        where);
                QVERIFY2(f.Layout.LayOutSpread(), where);
            }
            QVERIFY2(f.Layout.AtBookEnd(), where);
            QVERIFY2(!f.Layout.LayOutSpread(), where);
        }
    }

    // The layout over incrementally wrapped pages gives the same spreads as
    // the reference that re-wraps everything after every line.
    void equalsReferenceOnGeneratedBook()
    {
        QRandomGenerator rng(20240611);
        QStringList book;
        for (int i = 0; i < 600; ++i)
            book << RandomLine(rng);

        for (int round = 0; round < 30; ++round) {
            const QSize size(rng.bounded(120, 480), rng.bounded(40, 420));
            const LayoutOptions options { rng.bounded(4) != 0, rng.bounded(2) == 1, rng.bounded(2) == 1,
                rng.bounded(3) == 0 };
            Fixture real(book, size, options);
            NaivePage naive1(PageFont(), size), naive2(PageFont(), size);
            NaiveSpread ref;
            ref.Book = book;
            ref.LastLine = int(book.size());
            ref.Options = options;
            ref.Page1 = &naive1;
            ref.Page2 = &naive2;

            const QString where = QStringLiteral("round %1 size %2x%3 options %4%5%6%7")
                                      .arg(round)
                                      .arg(size.width())
                                      .arg(size.height())
                                      .arg(options.LineBr)
                                      .arg(options.NoIndent)
                                      .arg(options.NoPunct)
                                      .arg(options.Justify);
            for (int step = 0; step < 6; ++step) {
                bool laidOut = false, refLaidOut = false;
                if (step == 0 || rng.bounded(3) == 0) {
                    // Draws from -3 to 602 for 600 lines, so jumps before the start, exactly to
                    // the end and past it are all among them.
                    const int n = rng.bounded(-3, int(book.size()) + 3);
                    real.Layout.GoToLine(n);
                    // The jump's own result is taken from the reference for both sides. Whether
                    // the layout refused the same jumps shows in the pages and counters compared
                    // below, which a refused jump leaves with the old spread.
                    laidOut = refLaidOut = ref.GoToLine(n);
                } else {
                    laidOut = real.Layout.LayOutSpread();
                    refLaidOut = ref.LayOutSpread();
                }
                const QByteArray at = (where + QStringLiteral(" step %1").arg(step)).toUtf8();
                QVERIFY2(laidOut == refLaidOut, at);
                QVERIFY2(real.Page1.Text() == naive1.Text(), at);
                QVERIFY2(real.Page2.Text() == naive2.Text(), at);
                for (auto [page, naive] :
                    { std::pair { &real.Page1, &naive1 }, std::pair { &real.Page2, &naive2 } }) {
                    QVERIFY2(page->LineCount() == naive->LineCount(), at);
                    for (int i = 0; i < page->LineCount(); ++i)
                        QVERIFY2(page->LineText(i) == naive->LineText(i), at);
                }
                QVERIFY2(real.Layout.SpreadLine == ref.SpreadLine, at);
                QVERIFY2(real.Layout.CurLine == ref.CurLine, at);
                QVERIFY2(real.Layout.FetchLine == ref.FetchLine, at);
                QVERIFY2(real.Layout.PrevLineText == ref.PrevLineText, at);
                QVERIFY2(real.Layout.NextLineText == ref.NextLineText, at);
                QVERIFY2(real.Layout.JumpPending == ref.JumpPending, at);
            }
        }
    }

    void progressPosition_data()
    {
        QTest::addColumn<int>("curLine");
        QTest::addColumn<int>("lastLine");
        QTest::addColumn<int>("progress");
        QTest::newRow("start") << 0 << 1000 << 0;
        QTest::newRow("half down to even") << 1 << 200 << 0;
        QTest::newRow("half up to even") << 3 << 200 << 2;
        QTest::newRow("end") << 1000 << 1000 << 100;
        // A book of no lines must give 0 without dividing by its length.
        QTest::newRow("empty book") << 0 << 0 << 0;
        // 30000000 times 100 is 3000000000, more than the 2147483647 a 32-bit int can hold, so the
        // product has to be formed in a wider type.
        QTest::newRow("no overflow in a long book") << 30000000 << 40000000 << 75;
    }
    void progressPosition()
    {
        QFETCH(int, curLine);
        QFETCH(int, lastLine);
        QFETCH(int, progress);
        QCOMPARE(view::ProgressPosition(curLine, lastLine), progress);
    }
};

// The test class with its Q_OBJECT is declared in a .cpp file, so the code moc makes for it has to
// be included after the class, at the foot of the file, or the test would not link.
QTEST_MAIN(TestSpreadLayout)
#include "tst_spreadlayout.moc"

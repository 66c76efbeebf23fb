/*
 * Converts a PDF into plain text with one line per paragraph, and turns its outline into entries
 * that point at those lines. The Convert functions load a document through Poppler and hand it to
 * ConvertDocument, which chains words into lines page by page. Reflow then drops running heads,
 * puts the lines of each page in reading order and joins them into paragraphs, passing each to a
 * callback that writes and counts it. That count is what links outline entries to the text, so one
 * paragraph must stay exactly one written line.
 */
#include "book/PdfReader.h"

#include "book/BookFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QVariant>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace book {

namespace {

// How far from the top or bottom edge (share of the page height) a running
// head or page number may stand, and how many lines there count.
constexpr double HeadBand = 0.2;
// Counted in baselines, not in lines: three pieces side by side at the top use up only one of the
// two.
constexpr int HeadLinesPerEdge = 2;
// Positions of heads on different pages match within this many points.
constexpr double HeadSlotPoints = 4.0;

// Poppler's own complaints about a damaged file are for its developers; the
// reader gets our message.
std::unique_ptr<Poppler::Document> Quietly(const std::function<std::unique_ptr<Poppler::Document>()> &load)
{
    // The static makes this run once, before the first load; the handler it sets applies to
    // Poppler as a whole, not to one document.
    static const bool quiet = [] {
        Poppler::setDebugErrorFunction([](const QString &, const QVariant &) {}, QVariant());
        return true;
    }();
    (void)quiet;
    return load();
}

bool IsLetter(char32_t c)
{
    return QChar::isLetter(c);
}

char32_t FirstChar(QByteArrayView utf8)
{
    // Eight bytes hold any whole first character, as UTF-8 needs at most four. Going through
    // toUcs4 joins a surrogate pair into one code point.
    const QString s = QString::fromUtf8(utf8.first(std::min<qsizetype>(utf8.size(), 8)));
    return s.isEmpty() ? 0 : s.toUcs4().value(0);
}

// Returns the last code point and its length in bytes, so callers can cut it off. For "a" followed
// by U+2010 (bytes 61 E2 80 90) the scan steps back over 90 and 80 to E2 at index 1 and reports 3
// bytes. Empty text gives 0 and 0 bytes.
char32_t LastChar(QByteArrayView utf8, qsizetype &bytes)
{
    qsizetype i = utf8.size();
    while (i > 0 && (uchar(utf8[i - 1]) & 0xC0) == 0x80)
        --i;
    if (i == 0) {
        bytes = 0;
        return 0;
    }
    --i;
    while (i > 0 && (uchar(utf8[i]) & 0xC0) == 0x80)
        --i;
    bytes = utf8.size() - i;
    const QString s = QString::fromUtf8(utf8.sliced(i));
    return s.isEmpty() ? 0 : s.toUcs4().value(0);
}

bool IsHyphen(char32_t c)
{
    return c == u'-' || c == 0x2010 || c == 0x00AD;
}

// A word without the punctuation around it, in lower case.
QString BareWord(QStringView word)
{
    qsizetype from = 0;
    qsizetype to = word.size();
    while (from < to && !word.at(from).isLetterOrNumber())
        ++from;
    while (to > from && !word.at(to - 1).isLetterOrNumber())
        --to;
    return word.sliced(from, to - from).toString().toLower();
}

// The words a book uses, to tell a hyphen of the typesetter from a real one.
struct Vocabulary {
    QSet<QString> Words;
    QSet<QString> Hyphenated;

    void AddLine(QStringView line, bool skipFirst, bool skipLast)
    {
        const QList<QStringView> words = line.split(u' ', Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < words.size(); ++i) {
            // A word next to a line-end hyphen is only half a word. Entering "trou" or "ble" would
            // make KeepsHyphen take them for real words.
            if ((i == 0 && skipFirst) || (i + 1 == words.size() && skipLast))
                continue;
            const QString w = BareWord(words.at(i));
            if (w.isEmpty())
                continue;
            if (w.contains(u'-')) {
                Hyphenated.insert(w);
                // The halves are entered as words of their own too, so a compound used once also
                // vouches for its parts.
                for (QStringView part : QStringView(w).split(u'-', Qt::SkipEmptyParts))
                    Words.insert(part.toString());
            } else {
                Words.insert(w);
            }
        }
    }

    // "trou-" + "ble": joined unless the book writes the pair with its
    // hyphen, or uses both halves but never the joined word.
    bool KeepsHyphen(const QString &left, const QString &right) const
    {
        const QString l = BareWord(left);
        const QString r = BareWord(right);
        // A half made of punctuation alone cannot be looked up, so the hyphen stays.
        if (l.isEmpty() || r.isEmpty())
            return true;
        if (Hyphenated.contains(l + u'-' + r))
            return true;
        // Asked before the test of the halves: a joined word seen elsewhere wins even when both
        // halves are words too.
        if (Words.contains(l + r))
            return false;
        return Words.contains(l) && Words.contains(r);
    }
};

// A line's place among the page's lines after heads are dropped.
struct Placed {
    const PdfLine *Line;
    int Column;         // 0: the whole width, 1: left, 2: right
};

// Lines standing on one baseline (a number and its heading, pieces the PDF
// drew apart) become one line, left to right.
std::vector<PdfLine> MergeBaselines(std::vector<const PdfLine *> lines)
{
    std::stable_sort(lines.begin(), lines.end(),
                     [](const PdfLine *a, const PdfLine *b) { return a->Box.top() < b->Box.top(); });
    std::vector<PdfLine> out;
    std::vector<const PdfLine *> group;
    auto flush = [&] {
        if (group.empty())
            return;
        std::stable_sort(group.begin(), group.end(),
                         [](const PdfLine *a, const PdfLine *b) { return a->Box.left() < b->Box.left(); });
        // Starting from the leftmost piece keeps its FirstWordWidth, which is the right one for
        // the merged line.
        PdfLine merged = *group.front();
        for (size_t i = 1; i < group.size(); ++i) {
            merged.Text += ' ';
            merged.Text += group[i]->Text;
            merged.Box = merged.Box.united(group[i]->Box);
        }
        out.push_back(std::move(merged));
        group.clear();
    };
    double groupTop = 0, groupBottom = 0;
    for (const PdfLine *line : lines) {
        if (!group.empty()) {
            // Pieces share a baseline when they overlap by more than half the lower height. A
            // group from 100 to 112 and a line from 103 to 113 overlap by 9, more than half of 10,
            // so they merge. The group's top needs no update, because lines arrive sorted by top.
            const double overlap = std::min(groupBottom, line->Box.bottom()) - std::max(groupTop, line->Box.top());
            const double least = std::min(groupBottom - groupTop, line->Box.height());
            if (overlap > 0.5 * least && least > 0) {
                group.push_back(line);
                groupBottom = std::max(groupBottom, line->Box.bottom());
                continue;
            }
            flush();
        }
        group.push_back(line);
        groupTop = line->Box.top();
        groupBottom = line->Box.bottom();
    }
    flush();
    return out;
}

// A page's lines in reading order, each with its column: a gutter that no
// narrow line crosses, near the middle, with lines on both sides, makes two
// columns; a line across it ends the columns above it.
struct ColumnLine {
    PdfLine Line;
    int Column = 0;
};

std::vector<ColumnLine> ReadingOrder(const PdfPage &page, const std::vector<bool> &dropped)
{
    const double width = page.Size.width() > 0 ? page.Size.width() : 612;
    std::vector<const PdfLine *> kept;
    for (size_t i = 0; i < page.Lines.size(); ++i)
        if (!dropped[i] && !page.Lines[i].Text.isEmpty())
            kept.push_back(&page.Lines[i]);

    // Free stretches of the width between narrow lines.
    std::vector<std::pair<double, double>> spans;
    // Wide lines are left out, or a single heading across the page would cover the gutter.
    for (const PdfLine *l : kept)
        if (l->Box.width() < 0.55 * width)
            spans.emplace_back(l->Box.left(), l->Box.right());
    std::sort(spans.begin(), spans.end());
    double gutter = -1;
    double bestGap = 6; // points: less is a space between words
    double reach = spans.empty() ? 0 : spans.front().second;
    // Sweeps from left to right, with reach as the farthest right edge so far. On a page 600 wide,
    // lines at 50 to 280 and 320 to 550 leave a gap of 40 with its middle at 300; that lies
    // between 150 and 450, so the gutter is 300. The widest such gap wins.
    for (size_t i = 1; i < spans.size(); ++i) {
        const double gap = spans[i].first - reach;
        const double middle = reach + gap / 2;
        if (gap > bestGap && middle > 0.25 * width && middle < 0.75 * width) {
            bestGap = gap;
            gutter = middle;
        }
        reach = std::max(reach, spans[i].second);
    }
    if (gutter > 0) {
        int left = 0, right = 0;
        // Counts the lines wholly on each side. Fewer than three on either side is too little to
        // call a column, and the page is then read as one.
        for (const PdfLine *l : kept) {
            left += l->Box.right() < gutter;
            right += l->Box.left() > gutter;
        }
        if (left < 3 || right < 3)
            gutter = -1;
    }

    std::vector<ColumnLine> out;
    if (gutter < 0) {
        for (PdfLine &l : MergeBaselines(kept))
            out.push_back({std::move(l), 0});
        return out;
    }
    // Sorting by top first means that a line across the page finds everything above it already
    // collected in left and right.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const PdfLine *a, const PdfLine *b) { return a->Box.top() < b->Box.top(); });
    std::vector<const PdfLine *> left, right, across;
    // Hands out the whole left column before the right one, then empties both for the part of the
    // page below.
    auto flushColumns = [&] {
        for (PdfLine &l : MergeBaselines(left))
            out.push_back({std::move(l), 1});
        for (PdfLine &l : MergeBaselines(right))
            out.push_back({std::move(l), 2});
        left.clear();
        right.clear();
    };
    for (const PdfLine *l : kept) {
        if (l->Box.right() < gutter) {
            left.push_back(l);
        } else if (l->Box.left() > gutter) {
            right.push_back(l);
        } else {
            flushColumns();
            for (PdfLine &m : MergeBaselines({l}))
                out.push_back({std::move(m), 0});
        }
    }
    flushColumns();
    return out;
}

// Gives heads that differ only in their numbers or ASCII letter case the same key: "Chapter 12"
// and "CHAPTER 3" both become "chapter #". All page numbers share one key, so 7 and viii match.
// Other bytes, non-ASCII text included, pass unchanged.
QByteArray HeadKey(QByteArrayView text)
{
    if (PdfReader::IsPageNumber(text))
        return QByteArrayLiteral("#page");
    QByteArray key;
    key.reserve(text.size());
    bool inDigits = false;
    for (char c : text) {
        const bool digit = c >= '0' && c <= '9';
        if (digit && !inDigits)
            key += '#';
        else if (!digit)
            key += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        inDigits = digit;
    }
    return key;
}

// Marks the lines that are running heads or page numbers.
std::vector<std::vector<bool>> FindHeads(const std::vector<PdfPage> &pages)
{
    std::vector<std::vector<bool>> dropped(pages.size());
    struct Candidate {
        int Page;
        int Line;
        QByteArray Key;
    };
    // Slots: (edge, position) -> candidates.
    std::map<std::pair<int, long>, std::vector<Candidate>> places;
    for (size_t p = 0; p < pages.size(); ++p) {
        const PdfPage &page = pages[p];
        // The flags run parallel to the page's Lines, and ReadingOrder reads them by the same
        // index, so Lines must not change between the two.
        dropped[p].assign(page.Lines.size(), false);
        const double height = page.Size.height() > 0 ? page.Size.height() : 792;
        std::vector<int> order;
        for (size_t i = 0; i < page.Lines.size(); ++i)
            if (!page.Lines[i].Text.trimmed().isEmpty())
                order.push_back(int(i));
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return page.Lines[a].Box.top() < page.Lines[b].Box.top();
        });
        // The first and last baselines of the page (several lines may stand
        // on one: a title left, a number in the middle, a chapter right).
        std::vector<double> baselines;
        for (int i : order)
            if (baselines.empty() || page.Lines[i].Box.top() > baselines.back() + 2)
                baselines.push_back(page.Lines[i].Box.top());
        const int n = int(baselines.size());
        double widest = 0;
        for (int i : order)
            widest = std::max(widest, page.Lines[i].Box.width());
        auto baselineOf = [&](double top) {
            // Finds the last baseline no more than 2 points below this top, the same tolerance
            // used to build the list. With baselines 30 and 50, a top of 31 looks past 33, finds
            // index 1 and gives 0.
            return int(std::upper_bound(baselines.begin(), baselines.end(), top + 2) - baselines.begin()) - 1;
        };
        for (int k : order) {
            const PdfLine &line = page.Lines[k];
            const int b = baselineOf(line.Box.top());
            // Both the rank and the place must fit: on a page 800 high, one of the first two
            // baselines with its bottom above 160. A short page's few lines in the middle are thus
            // left alone.
            const bool top = b < HeadLinesPerEdge && line.Box.bottom() < HeadBand * height;
            const bool bottom = b >= n - HeadLinesPerEdge && line.Box.top() > (1 - HeadBand) * height;
            // A line as wide as the text is body text, whatever repeats.
            if ((!top && !bottom) || line.Box.width() > 0.7 * widest)
                continue;
            // Feet are measured up from the bottom edge, so that pages of different heights still
            // agree on the place.
            const double y = top ? line.Box.top() : height - line.Box.bottom();
            // Rounding sorts places into slots: with 4 points each, distances from 34 up to just
            // under 38 all fall into slot 9.
            places[{top ? 0 : 1, std::lround(y / HeadSlotPoints)}].push_back(
                {int(p), k, HeadKey(line.Text.simplified())});
        }
    }
    // Half of the pages, rounded up, but never fewer than two: 9 pages ask for 5. In a one-page
    // document no place can reach two, so nothing is dropped.
    const size_t most = std::max<size_t>(2, (pages.size() + 1) / 2);
    for (auto &[where, candidates] : places) {
        // A position taken on most pages ...
        QSet<int> onPages;
        QHash<QByteArray, QSet<int>> pagesOfKey;
        for (const Candidate &c : candidates) {
            onPages.insert(c.Page);
            pagesOfKey[c.Key].insert(c.Page);
        }
        if (size_t(onPages.size()) < most)
            continue;
        // ... by text that repeats there on most of them: not the first
        // line of the body, which stands at the same place on every page.
        auto repeats = [&](const Candidate &c) {
            return c.Key == "#page" || pagesOfKey.value(c.Key).size() >= 2;
        };
        QSet<int> repeatedOn;
        for (const Candidate &c : candidates)
            if (repeats(c))
                repeatedOn.insert(c.Page);
        // Repeating text must cover at least half of the pages that use the place: of 10 pages, 5
        // are enough and 4 are not.
        if (size_t(repeatedOn.size()) * 2 < size_t(onPages.size()) || size_t(repeatedOn.size()) < 2)
            continue;
        // Only the repeating lines go; a body line that happens to stand in the same slot is kept.
        for (const Candidate &c : candidates)
            if (repeats(c))
                dropped[c.Page][c.Line] = true;
    }
    return dropped;
}

// Takes a copy because nth_element reorders it. With an even count the upper of the two middle
// values is returned: 10, 12, 14, 20 gives 14. An empty list gives the fallback.
double Median(std::vector<double> values, double otherwise)
{
    if (values.empty())
        return otherwise;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Average width of a character, used as the least indent that counts. A line without text falls
// back to half its height, which also avoids dividing by zero.
double CharWidth(const PdfLine &line)
{
    const qsizetype chars = QString::fromUtf8(line.Text).size();
    return chars > 0 ? line.Box.width() / double(chars) : line.Box.height() / 2;
}

// Turns control bytes, line feeds among them, into blanks, so that a paragraph cannot break into
// two written lines. Multi-byte UTF-8 characters are untouched, as their bytes are all 0x80 or
// higher.
QByteArray EscapeControls(QByteArray text)
{
    for (char &c : text)
        if (uchar(c) < 0x20)
            c = ' ';
    return text;
}

} // namespace

// Accepts a number with optional dashes or brackets, a word for "page" and a total, such as "- 12
// -" or "Page 3 of 10". Text made only of roman letters gets a second test for a well-formed
// numeral, as the first pattern takes those letters in any order.
bool PdfReader::IsPageNumber(QByteArrayView text)
{
    static const QRegularExpression number(QStringLiteral(
        "^[\\s\\-\\x{2013}\\x{2014}\\[\\(]*(?:(?:page|p\\.|pg\\.?|стр\\.?|страница)\\s*)?"
        "(?:\\d{1,6}|[ivxlcdm]{1,8})"
        "(?:\\s*(?:of|/|из)\\s*(?:\\d{1,6}|[ivxlcdm]{1,8}))?[\\s\\-\\x{2013}\\x{2014}\\]\\)\\.]*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QString s = QString::fromUtf8(text).trimmed();
    if (s.isEmpty() || s.size() > 40)
        return false;
    const QRegularExpressionMatch m = number.match(s);
    if (!m.hasMatch())
        return false;
    // A roman numeral stands alone or with its word: not "mild", "did".
    static const QRegularExpression romanOnly(QStringLiteral("^[ivxlcdm]+$"), QRegularExpression::CaseInsensitiveOption);
    if (romanOnly.match(s).hasMatch()) {
        static const QRegularExpression valid(
            QStringLiteral("^m{0,3}(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})$"),
            QRegularExpression::CaseInsensitiveOption);
        return valid.match(s).hasMatch();
    }
    return true;
}

// Works in passes over the whole document, because heads, vocabulary and usual spacing must be
// known before the first two lines are joined. It empties the Lines of every page on the way, so
// the caller cannot use them afterwards. Paragraphs reach out in reading order and may run over a
// page end.
void PdfReader::Reflow(std::vector<PdfPage> &pages, const std::function<void(PdfParagraph &&)> &out)
{
    const std::vector<std::vector<bool>> dropped = FindHeads(pages);

    // The book's words, before any line is joined.
    Vocabulary words;
    for (const PdfPage &page : pages) {
        bool afterHyphen = false;
        for (const PdfLine &line : page.Lines) {
            qsizetype bytes = 0;
            const bool hyphen = IsHyphen(LastChar(line.Text, bytes));
            // With "the trou-" above "ble with", the first call leaves out its last word and the
            // second its first, so only "the" and "with" are learned.
            words.AddLine(QString::fromUtf8(line.Text), afterHyphen, hyphen);
            afterHyphen = hyphen;
        }
    }

    // The spacing of body lines and the right edge of each kind of column,
    // for pages too short to show their own.
    std::vector<double> pitches;
    std::vector<double> heights;
    double widestRight[3] = {0, 0, 0};
    std::vector<std::vector<ColumnLine>> ordered(pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        ordered[p] = ReadingOrder(pages[p], dropped[p]);
        const std::vector<ColumnLine> &lines = ordered[p];
        for (size_t i = 0; i < lines.size(); ++i) {
            heights.push_back(lines[i].Line.Box.height());
            widestRight[lines[i].Column] = std::max(widestRight[lines[i].Column], lines[i].Line.Box.right());
            // Only neighbours in the same column of the same page tell the line spacing; the jump
            // from the foot of one column to the head of the next does not.
            if (i > 0 && lines[i].Column == lines[i - 1].Column) {
                const double pitch = lines[i].Line.Box.top() - lines[i - 1].Line.Box.top();
                if (pitch > 0)
                    pitches.push_back(pitch);
            }
        }
        // The ordered copies now hold the text, so the page's own lines are freed to keep a long
        // document from being held twice.
        pages[p].Lines.clear();
        pages[p].Lines.shrink_to_fit();
    }
    const double lineHeight = Median(heights, 10);
    const double pitch = Median(pitches, lineHeight * 1.2);

    PdfParagraph paragraph;
    bool open = false;
    PdfLine previous;
    int previousColumn = 0;
    double previousRight = 0; // right edge of the previous line's column
    auto finish = [&] {
        // Text of blanks alone is not handed out, so it takes no line number either.
        if (open && !paragraph.Text.trimmed().isEmpty())
            out(std::move(paragraph));
        paragraph = PdfParagraph();
        open = false;
    };
    for (size_t p = 0; p < ordered.size(); ++p) {
        std::vector<ColumnLine> &lines = ordered[p];
        // Each column's edges on this page.
        double left[3] = {1e9, 1e9, 1e9}, right[3] = {0, 0, 0};
        int count[3] = {0, 0, 0};
        for (const ColumnLine &l : lines) {
            left[l.Column] = std::min(left[l.Column], l.Line.Box.left());
            right[l.Column] = std::max(right[l.Column], l.Line.Box.right());
            ++count[l.Column];
        }
        // On a page with under four lines in a column, the longest may end well short of the
        // margin. The widest edge in the document stands in, or the short lines would look full
        // and be joined.
        for (int c = 0; c < 3; ++c)
            if (count[c] < 4)
                right[c] = std::max(right[c], widestRight[c]);
        for (size_t i = 0; i < lines.size(); ++i) {
            PdfLine &line = lines[i].Line;
            const int column = lines[i].Column;
            bool breaks = !open;
            if (open) {
                const double space = std::max(previous.Box.height() * 0.25, 1.0);
                // The next word would have fit on the previous line.
                if (previous.Box.right() + space + line.FirstWordWidth < previousRight - 1)
                    breaks = true;
                // An indented first line.
                const double indent = std::max(CharWidth(line), 1.0);
                // An indent from the column's edge is enough at the start of a page or column.
                // Elsewhere the line must also stand right of the one before it, or a quotation
                // set in evenly would break at each line.
                if (line.Box.left() > left[column] + indent
                    && (column != previousColumn || i == 0 || line.Box.left() > previous.Box.left() + indent))
                    breaks = true;
                // A larger gap on the same column of the same page.
                if (i > 0 && column == previousColumn && line.Box.top() - previous.Box.top() > 1.4 * pitch)
                    breaks = true;
                // A line across the columns after a column, or the reverse.
                if (i > 0 && (column == 0) != (previousColumn == 0))
                    breaks = true;
            }
            if (breaks) {
                finish();
                // The place of the first line stands for the whole paragraph; ConvertDocument
                // matches outline targets against it.
                paragraph.Page = int(p);
                paragraph.Top = line.Box.top();
                paragraph.Text = EscapeControls(line.Text);
                open = true;
            } else {
                qsizetype bytes = 0;
                const char32_t last = LastChar(paragraph.Text, bytes);
                const char32_t next = FirstChar(line.Text);
                // Byte offset of the last character. For "some trou-" it is 9, the word starts at
                // 5 and leftPart is "trou"; with "ble with" next, dropping the hyphen gives "some
                // trouble with".
                qsizetype before = paragraph.Text.size() - bytes;
                const bool cut = IsHyphen(last) && IsLetter(next) && before > 0;
                if (cut) {
                    qsizetype b = 0;
                    const char32_t beforeHyphen = LastChar(QByteArrayView(paragraph.Text).first(before), b);
                    const qsizetype start = paragraph.Text.lastIndexOf(' ', before - 1) + 1;
                    const QString leftPart = QString::fromUtf8(paragraph.Text.sliced(start, before - start));
                    const qsizetype end = line.Text.indexOf(' ');
                    const QString rightPart = QString::fromUtf8(end < 0 ? line.Text : line.Text.first(end));
                    const bool soft = last == 0x00AD;
                    // A soft hyphen marks nothing but a line break and always goes. Any other
                    // stays after a non-letter or before a letter that is not lower case, as in a
                    // double name; only the remaining cases ask the vocabulary.
                    const bool keep = !soft
                        && (!IsLetter(beforeHyphen) || !QChar::isLower(next) || words.KeepsHyphen(leftPart, rightPart));
                    if (!keep)
                        paragraph.Text.truncate(before);
                } else {
                    // Without a word cut at the line end the break stood for a blank. After a
                    // hyphen, kept or not, none is added.
                    paragraph.Text += ' ';
                }
                paragraph.Text += EscapeControls(line.Text);
            }
            // Moved only now, after the text and box have been used; the next round compares
            // itself with this line, even across a page end.
            previous = std::move(line);
            previousColumn = column;
            previousRight = right[column];
        }
        lines.clear();
        lines.shrink_to_fit();
    }
    // The last paragraph has no following line to end it.
    finish();
}

// Judges by the name alone, without touching the file; IsPdf looks at the content instead.
bool PdfReader::IsPdfName(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0;
}

bool PdfReader::IsPdf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A file shorter than five bytes simply fails to match.
    return file.read(5) == "%PDF-";
}

QString PdfReader::ReadTitle(const QString &path)
{
    const std::unique_ptr<Poppler::Document> doc = Quietly([&] { return Poppler::Document::load(path); });
    if (!doc || doc->isLocked())
        return {};
    return doc->title().simplified();
}

PdfText PdfReader::Convert(const QString &path, QIODevice &out, const PdfOptions &options)
{
    const QString display = QFileInfo(path).fileName();
    // Opened only to learn whether it can be read. Poppler returns just a null document, which
    // would be reported as damage, while this gives the system's reason.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw BookError(core::Message::Keyed("Msg_CannotOpen", { path, core::SystemReason(file.errorString()) }));
    file.close();
    // The one password is tried both as the owner's and as the user's.
    std::unique_ptr<Poppler::Document> doc =
        Quietly([&] { return Poppler::Document::load(path, options.Password, options.Password); });
    return ConvertDocument(doc.get(), display, out, options);
}

PdfText PdfReader::ConvertFile(const QString &path, const QString &outPath, const PdfOptions &options)
{
    return WriteWorkFile(outPath, [&](QFile &out) { return Convert(path, out, options); });
}

PdfText PdfReader::ConvertData(const QByteArray &data, QIODevice &out, const PdfOptions &options)
{
    std::unique_ptr<Poppler::Document> doc =
        Quietly([&] { return Poppler::Document::loadFromData(data, options.Password, options.Password); });
    return ConvertDocument(doc.get(), QStringLiteral("PDF"), out, options);
}

namespace {

struct Target {
    int Page = 0;        // counted from 0
    double Top = -1;     // points from the top; -1: the page's start
    QByteArray Text;
};

// Walks the outline depth first, putting a parent before its children; the stable sort in
// ConvertDocument keeps that order for entries on the same line. Items nested more than 32 levels
// below the top are ignored, which bounds the recursion.
void CollectOutline(const QList<Poppler::OutlineItem> &items, const std::vector<QSizeF> &sizes,
                    std::vector<Target> &targets, int depth)
{
    if (depth > 32)
        return;
    for (const Poppler::OutlineItem &item : items) {
        const QSharedPointer<const Poppler::LinkDestination> dest = item.destination();
        const QByteArray text = EscapeControls(item.name().simplified().toUtf8());
        // An item without text or destination, or pointing into another file, gives no entry, but
        // its children are still visited below.
        if (dest && !text.isEmpty() && item.externalFileName().isEmpty()) {
            // Poppler counts destination pages from 1, the page vectors from 0.
            const int page = dest->pageNumber() - 1;
            if (page >= 0 && page < int(sizes.size())) {
                Target t {page, -1, text};
                // The destination's top is a share of the page height: 0.25 on a page 800 points
                // high gives 200. Without a usable value Top stays -1, the start of the page.
                if (dest->isChangeTop() && dest->top() >= 0 && dest->top() <= 1)
                    t.Top = dest->top() * sizes[page].height();
                targets.push_back(std::move(t));
            }
        }
        if (item.hasChildren())
            CollectOutline(item.children(), sizes, targets, depth + 1);
    }
}

// Lets Poppler ask during a long page whether to stop. Progress called with -1, -1 only polls and
// reports no page; its false becomes true here, which means abort. The closure carries a plain
// pointer, so the options must outlive the call to textList.
bool AbortQuery(const QVariant &closure)
{
    const auto *options = static_cast<const PdfOptions *>(closure.value<void *>());
    return options->Progress && !options->Progress(-1, -1);
}

} // namespace

// Rejects what cannot be converted first, then collects the text, reads the outline, writes the
// paragraphs and finally places the outline entries. The order matters: the entries need the line
// numbers that exist only after Reflow. A null doc is how a failed load arrives here.
PdfText PdfReader::ConvertDocument(Poppler::Document *doc, const QString &display, QIODevice &out,
                                   const PdfOptions &options)
{
    if (!doc)
        throw PdfError(PdfError::Kind::Damaged, core::Message::Keyed("Msg_PdfDamaged", { display }));
    // The kind tells the caller whether to ask for a password or to say that the given one did not
    // fit.
    if (doc->isLocked())
        throw PdfError(options.Password.isEmpty() ? PdfError::Kind::NeedsPassword : PdfError::Kind::WrongPassword,
                       core::Message::Keyed(options.Password.isEmpty() ? "Msg_PdfNeedsPassword" : "Msg_PdfWrongPassword",
                                            { display }));
    const int pageCount = doc->numPages();
    if (pageCount <= 0)
        throw PdfError(PdfError::Kind::Damaged, core::Message::Keyed("Msg_PdfDamaged", { display }));
    if (pageCount > options.MaxPages)
        throw PdfError(PdfError::Kind::TooMuchText,
                       core::Message::Keyed("Msg_PdfTooManyPages", { display, QString::number(options.MaxPages) }));
    auto cancelled = [&] {
        return PdfError(PdfError::Kind::Cancelled, core::Message::Keyed("Msg_PdfCancelled", { display }));
    };

    // One slot per page, even for a page that fails to load, so that an index stays the page
    // number the outline refers to.
    std::vector<PdfPage> pages(static_cast<size_t>(pageCount));
    std::vector<QSizeF> sizes(static_cast<size_t>(pageCount));
    qint64 textBytes = 0;
    int damagedPages = 0;
    const QVariant closure = QVariant::fromValue(static_cast<void *>(const_cast<PdfOptions *>(&options)));
    for (int p = 0; p < pageCount; ++p) {
        if (options.Progress && !options.Progress(p, pageCount))
            throw cancelled();
        const std::unique_ptr<Poppler::Page> page = doc->page(p);
        if (!page) {
            ++damagedPages;
            continue;
        }
        PdfPage &target = pages[size_t(p)];
        target.Size = page->pageSizeF();
        sizes[size_t(p)] = target.Size;
        const std::vector<std::unique_ptr<Poppler::TextBox>> boxes = page->textList(
            Poppler::Page::Rotate0, options.Progress ? AbortQuery : nullptr, closure);
        // Aborting textList only ends that call, so the question is put again here before a
        // possibly incomplete list of words is used.
        if (options.Progress && !options.Progress(-1, -1))
            throw cancelled();
        // Words chained on one line by Poppler make a line.
        PdfLine line;
        const Poppler::TextBox *previous = nullptr;
        // Closes the current line and starts an empty one. The first call, before any word, finds
        // no text and adds nothing.
        auto flush = [&] {
            // Typesetters' wider gaps after a sentence come out as blanks.
            line.Text = line.Text.simplified();
            if (!line.Text.isEmpty())
                target.Lines.push_back(std::move(line));
            line = PdfLine();
        };
        for (const std::unique_ptr<Poppler::TextBox> &box : boxes) {
            const QString text = box->text();
            if (text.trimmed().isEmpty())
                continue;
            // A word continues the line only when it is exactly the one Poppler chained to the
            // word before; anything else starts a new line.
            if (!previous || previous->nextWord() != box.get()) {
                flush();
                line.Box = box->boundingBox();
                // Reflow needs this width to judge whether the word would have fitted at the end
                // of the line above.
                line.FirstWordWidth = box->boundingBox().width();
            } else {
                if (previous->hasSpaceAfter())
                    line.Text += ' ';
                line.Box = line.Box.united(box->boundingBox());
            }
            const QByteArray utf8 = text.toUtf8();
            line.Text += utf8;
            // The extra byte allows for a blank after each word, so the sum is an estimate of the
            // output rather than its exact size.
            textBytes += utf8.size() + 1;
            previous = box.get();
        }
        flush();
        target.Lines.shrink_to_fit();
        // Checked after each page, so the limit can be passed by at most one page's text. The
        // shift turns bytes into mebibytes for the message.
        if (textBytes > options.MaxTextBytes)
            throw PdfError(PdfError::Kind::TooMuchText,
                           core::Message::Keyed("Msg_PdfTooMuchText",
                                                { display, QString::number(options.MaxTextBytes >> 20) }));
    }
    // Single damaged pages are passed over; only when none could be loaded does the conversion
    // fail.
    if (damagedPages == pageCount)
        throw PdfError(PdfError::Kind::Damaged, core::Message::Keyed("Msg_PdfDamaged", { display }));
    if (textBytes == 0)
        throw PdfError(PdfError::Kind::NoText, core::Message::Keyed("Msg_PdfNoText", { display }));

    std::vector<Target> targets;
    CollectOutline(doc->outline(), sizes, targets, 0);

    PdfText result;
    result.Title = doc->title().simplified();
    // Where each paragraph starts, to place the outline's entries.
    struct Start {
        int Page;
        double Top;
        qint64 Line;
    };
    std::vector<Start> starts;
    bool writeFailed = false;
    Reflow(pages, [&](PdfParagraph &&paragraph) {
        ++result.LineFeeds;
        if (!targets.empty())
            starts.push_back({paragraph.Page, paragraph.Top, result.LineFeeds});
        paragraph.Text.prepend("    ");
        paragraph.Text += "\r\n";
        // After a failed write nothing more is written, but Reflow runs to its end; the error is
        // thrown once it has returned.
        if (!writeFailed && out.write(paragraph.Text) != paragraph.Text.size())
            writeFailed = true;
    });
    if (writeFailed)
        throw BookError(core::Message::Keyed("Msg_CannotWriteWorkFile", { display }));

    for (const Target &t : targets) {
        // The first paragraph starting on the target's page at or below its
        // place; else the one running into that page.
        qint64 line = 0;
        for (const Start &s : starts) {
            if (s.Page > t.Page || (s.Page == t.Page && s.Top >= t.Top - 2)) {
                line = s.Page == t.Page || line == 0 ? s.Line : line;
                break;
            }
            line = s.Line;
        }
        if (line == 0)
            line = std::max<qint64>(1, result.LineFeeds);
        result.Entries.append({line, t.Text});
    }
    // An outline need not follow the order of the pages, so entries are sorted by line; equal
    // lines keep their outline order.
    std::stable_sort(result.Entries.begin(), result.Entries.end(),
                     [](const TextEntry &a, const TextEntry &b) { return a.Line < b.Line; });
    return result;
}

} // namespace book

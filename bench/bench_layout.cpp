// Spread layout speed on a full-screen window (pages about 900 x 1000 px,
// Liberation Sans 9 pt): one layout against wrapping its final text once,
// and paging through a generated 10 MB book. Run with
// QT_QPA_PLATFORM=offscreen in a Release build.
#include "view/PageControl.h"
#include "view/PagePicture.h"
#include "view/SpreadLayout.h"

#include <QApplication>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

// Times are the thread's CPU time: the build machine is shared, and wall
// time there measures the neighbours as much as the layout.
class CpuTimer {
public:
    // Must run before a reading is taken: with Start still 0, nsecsElapsed() would answer all the
    // processor time the thread has used since it began. Calling it again begins a new
    // measurement.
    void start() { Start = Now(); }
    qint64 nsecsElapsed() const { return Now() - Start; }

private:
    static qint64 Now()
    {
        timespec ts;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        // Seconds and nanoseconds are joined in one 64-bit count, so 2 s and 500 ns become
        // 2000000500.
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }
    qint64 Start = 0;
};

// A plain-text book with hard line breaks under 80 characters, paragraphs
// opened by a two-space indent, now and then an empty line.
QStringList GenerateBook(qsizetype bytes)
{
    static const char *syllables[] = { "ka", "re", "mo", "lin", "tes", "va", "on", "dor", "pe", "su", "bra",
        "ni", "gel", "to", "sha", "wy", "ex", "qu", "ar", "il" };
    // The fixed seed yields the same book on each run, so figures from two builds can be compared.
    QRandomGenerator rng(12345);
    QStringList lines;
    QString line;
    qsizetype total = 0;
    int sentenceLeft = rng.bounded(5, 20);
    while (total < bytes) {
        // A new paragraph starts at about one word in forty. The empty line holds only on the
        // first pass, where there is nothing yet to store.
        if (rng.bounded(40) == 0 || line.isEmpty()) {
            if (!line.isEmpty()) {
                total += line.size() + 2;
                lines << line;
                if (rng.bounded(4) == 0)
                    lines << QString();
            }
            line = QStringLiteral("  ");
        }
        QString word;
        // One to three syllables, as the upper bound of bounded() is excluded. The 20 below must
        // match the length of the syllables table.
        const int n = rng.bounded(1, 4);
        for (int i = 0; i < n; ++i)
            word += QLatin1String(syllables[rng.bounded(20)]);
        // Counts down the words of the sentence, 5 to 19 of them, and draws a new length at each
        // full stop or question mark. A comma can follow only a word that doesn't end the
        // sentence.
        if (--sentenceLeft == 0) {
            word += QLatin1Char(rng.bounded(6) == 0 ? '?' : '.');
            sentenceLeft = rng.bounded(5, 20);
        } else if (rng.bounded(8) == 0) {
            word += QLatin1Char(',');
        }
        // The 1 is the space before the word. With 70 characters in the line, a word of 7 still
        // fits (78), while one of 8 makes 79 and opens the next line without an indent.
        if (line.size() + 1 + word.size() > 78) {
            total += line.size() + 2;
            lines << line;
            line = word;
        } else {
            // A line holding just the indent gets no space, so the indent stays two characters
            // wide.
            if (!line.trimmed().isEmpty())
                line += QLatin1Char(' ');
            line += word;
        }
    }
    return lines;
}

class PictureHost : public view::SpreadHost {
public:
    view::PageControl *Pages[2] = { nullptr, nullptr };
    bool Draw = false;
    void DrawPage(int page) override
    {
        // With Draw off the layout is measured without the cost of pictures.
        if (!Draw)
            return;
        timer.start();
        // Page numbers count from 1, the array from 0. Both pages are drawn with the line height
        // of the first.
        Picture = view::DrawPagePicture(*Pages[page - 1], Qt::white, Pages[0]->LineHeight());
        DrawNs += timer.nsecsElapsed();
    }
    QPixmap Picture;
    qint64 DrawNs = 0; // pictures drawn since the count was last cleared
    CpuTimer timer;
};

// Two pages, a host and a layout wired together by pointers into this same object, so a Rig must
// stay where it was built and not be copied. The pages are declared before Layout and therefore
// outlive it on destruction.
struct Rig {
    Rig(const QStringList &book, bool justify)
        : Book(book)
    {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPointSize(9);
        for (view::PageControl *page : { &Page1, &Page2 }) {
            page->setFont(font);
            page->resize(900, 1000);
        }
        Host.Pages[0] = &Page1;
        Host.Pages[1] = &Page2;
        Layout.Page1 = &Page1;
        Layout.Page2 = &Page2;
        Layout.Host = &Host;
        Layout.Options.Justify = justify;
        // Lines are asked for by numbers from 1: n = 1 gives Book.at(0). A number outside the book
        // gives an empty string instead of an index out of range.
        Layout.LineSource = [this](int n) { return n >= 1 && n <= Book.size() ? Book.at(n - 1) : QString(); };
        Layout.StartBook(int(Book.size()));
    }
    // A reference, not a copy: the caller's book must live as long as the Rig.
    const QStringList &Book;
    view::PageControl Page1, Page2;
    PictureHost Host;
    view::SpreadLayout Layout;
};

double Ms(qint64 ns)
{
    return double(ns) / 1e6;
}

void CompareWithOneWrap(const QStringList &book, bool justify)
{
    Rig rig(book, justify);
    // These pages share the font and size of the Rig's pages, so the same text wraps to the same
    // width there.
    view::PageControl fresh1, fresh2;
    fresh1.setFont(rig.Page1.font());
    fresh2.setFont(rig.Page1.font());
    fresh1.resize(900, 1000);
    fresh2.resize(900, 1000);

    QRandomGenerator rng(7);
    qint64 layoutNs = 0, wrapNs = 0;
    int chars = 0, lines = 0;
    const int runs = 200;
    CpuTimer timer;
    for (int i = 0; i < runs; ++i) {
        // The positions come from a fixed seed and stay 2000 lines clear of the end, so that
        // spreads are not cut short there. The book must have more than 2000 lines.
        const int position = rng.bounded(int(book.size()) - 2000);
        timer.start();
        rig.Layout.GoToLine(position);
        layoutNs += timer.nsecsElapsed();
        const QString text1 = rig.Page1.Text(), text2 = rig.Page2.Text();
        // Emptied before the timer starts, so the timed calls begin with empty pages and not with
        // the text of the previous run.
        fresh1.SetText(QString());
        fresh2.SetText(QString());
        timer.start();
        fresh1.SetText(text1);
        fresh2.SetText(text2);
        wrapNs += timer.nsecsElapsed();
        chars += int(text1.size() + text2.size());
        lines += rig.Page1.LineCount() + rig.Page2.LineCount();
    }
    std::printf("%s: spread of %d chars / %d displayed lines: layout %.3f ms, wrapping the final text once "
                "%.3f ms, ratio %.2f\n",
        justify ? "justified" : "plain    ", chars / runs, lines / runs, Ms(layoutNs) / runs,
        Ms(wrapNs) / runs, double(layoutNs) / double(wrapNs));
}

struct Turn {
    qint64 Ns; // the whole turn
    qint64 DrawNs; // of which drawing the two pictures
    int Index;
    // Orders by the whole turn, which puts the slowest last after sorting. Index still tells where
    // in the run the turn took place.
    bool operator<(const Turn &other) const { return Ns < other.Ns; }
};

void PageThrough(const QStringList &book, bool justify, bool draw)
{
    Rig rig(book, justify);
    rig.Host.Draw = draw;
    rig.Layout.GoToLine(0);
    std::vector<Turn> turns;
    CpuTimer timer, all;
    all.start();
    for (;;) {
        // Cleared for each turn so that the drawing time belongs to this turn alone. The first
        // time round it also drops what GoToLine(0) may have drawn.
        rig.Host.DrawNs = 0;
        timer.start();
        const bool laidOut = rig.Layout.LayOutSpread();
        const qint64 ns = timer.nsecsElapsed();
        // A call that lays out nothing marks the end and is not counted as a turn.
        if (!laidOut)
            break;
        turns.push_back({ ns, rig.Host.DrawNs, int(turns.size()) });
        // The spread that reaches the last line has been recorded already, so the loop can stop
        // without a further call.
        if (rig.Layout.CurLine == rig.Layout.LastLine - 1)
            break;
    }
    // Taken before the sort, which is no part of the paging.
    const qint64 total = all.nsecsElapsed();
    std::sort(turns.begin(), turns.end());
    const char *name = justify ? "justified" : "plain    ";
    std::printf("%s%s: %zu spreads in %.2f s CPU = %.0f spreads/s; turn median %.2f ms, 99%% %.2f ms, "
                "slowest %.2f ms\n",
        name, draw ? " + pictures" : "           ", turns.size(), double(total) / 1e9,
        double(turns.size()) / (double(total) / 1e9), Ms(turns[turns.size() / 2].Ns),
        Ms(turns[turns.size() * 99 / 100].Ns), Ms(turns.back().Ns));
    // Where the slow turns come from: which turn of the run, and how much of
    // it went into the pictures.
    std::printf("  %s slowest turns (turn #: layout + pictures ms):", name);
    // Walks back from the slowest turn over at most five: with 100 turns i runs from 100 to 96,
    // with 3 turns from 3 to 1. Counting i one above the index keeps the unsigned value from
    // passing below zero.
    for (size_t i = turns.size(); i > 0 && i + 5 > turns.size(); --i) {
        const Turn &t = turns[i - 1];
        std::printf(" #%d: %.2f + %.2f", t.Index, Ms(t.Ns - t.DrawNs), Ms(t.DrawNs));
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList book = GenerateBook(10 * 1024 * 1024);
    qsizetype bytes = 0;
    for (const QString &l : book)
        bytes += l.size() + 2;
    std::printf("book: %lld lines, %.1f MB\n", qlonglong(book.size()), double(bytes) / 1048576.0);

    // An argument runs only the measurements whose name contains it (for a
    // profiler): "ratio", "turns", "justified", "pictures", ...
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    // The names are what the argument is matched against, with case respected: "ratio" picks the
    // first two, "pictures" the last two. Each entry builds its own Rig, so none depends on
    // another having run.
    const struct {
        const char *Name;
        std::function<void()> Run;
    } parts[] = {
        { "ratio plain", [&] { CompareWithOneWrap(book, false); } },
        { "ratio justified", [&] { CompareWithOneWrap(book, true); } },
        { "turns plain", [&] { PageThrough(book, false, false); } },
        { "turns plain pictures", [&] { PageThrough(book, false, true); } },
        { "turns justified pictures", [&] { PageThrough(book, true, true); } },
    };
    for (const auto &part : parts)
        if (QString::fromLatin1(part.Name).contains(only))
            part.Run();
    return 0;
}

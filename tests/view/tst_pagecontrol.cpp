// The page control: text kept as set, displayed lines, offsets that count a
// CR LF as two, in-place line replacement, search, caret from a click, and
// an incrementally maintained wrap that equals a fresh one.
#include "view/PageControl.h"
#include "view/PagePicture.h"

#include <QAccessible>
#include <QAccessibleTextInterface>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using view::PageControl;

namespace {

// Drives a PageControl through its public calls and compares its text, displayed lines, offsets,
// caret and painted pixels with what they should be. A new control is made before each test
// function and data row and deleted after it, so no text or caret carries over. Offsets count in
// the text as set, with a CR LF as two characters, and tie lines, search and caret together.
// Appends, cuts and replacements are judged against a second control that wraps the whole text
// anew, pictures against pictures drawn earlier of the same text.
QFont PageFont()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(9);
    return font;
}

QStringList DisplayedLines(const PageControl &page)
{
    QStringList lines;
    for (int i = 0; i < page.LineCount() + 1; ++i)
        lines << QString::number(page.LineIndex(i)) + QLatin1Char(':') + page.LineText(i);
    return lines;
}

// A word list the wrap has to work with: short and long words, hyphens,
// punctuation, Cyrillic, a word wider than any page.
QString RandomPiece(QRandomGenerator &rng)
{
    // Built on the first call and then kept, as the function runs very often.
    static const QStringList words = {
        QStringLiteral("the"),
        QStringLiteral("reader"),
        QStringLiteral("pages"),
        QStringLiteral("well-known"),
        QStringLiteral("a"),
        QStringLiteral("Hello,"),
        QStringLiteral("world."),
        QStringLiteral("(quoted)"),
        QStringLiteral("\u043a\u043d\u0438\u0433\u0430"),
        QStringLiteral("\u0447\u0438\u0442\u0430\u0442\u044c!"),
        QStringLiteral("12,345"),
        QStringLiteral("x"),
        QStringLiteral("Wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"),
        QStringLiteral("end;"),
        QStringLiteral("\"yes\""),
        QStringLiteral("--"),
        QStringLiteral("  "),
    };
    QString piece;
    // The upper bound is not included, so a piece has 0 to 11 words and may be empty or hold just
    // a break.
    const int n = rng.bounded(0, 12);
    for (int i = 0; i < n; ++i) {
        piece += words.at(rng.bounded(int(words.size())));
        // About one gap in six is two blanks wide, which puts runs of blanks where lines wrap.
        piece += rng.bounded(6) == 0 ? QStringLiteral("  ") : QStringLiteral(" ");
    }
    if (rng.bounded(3) == 0)
        piece += QStringLiteral("\r\n");
    // Drawn apart from the break above, so a piece can end in no break, one, two or three in a
    // row.
    if (rng.bounded(8) == 0)
        piece += QStringLiteral("\r\n\r\n");
    return piece;
}

// What the page tells screen readers, as the toolkit hands it on.
struct Notice {
    QAccessible::Event Type;
    QObject *Object;
    // Stays -1 for events that are not caret moves.
    int Caret;
};
// A global, because the accessibility update handler is a plain function and gets no object to
// keep its notes in.
QList<Notice> Notices;

// Copies out what is needed while the event is at hand. The cast holds just for TextCaretMoved,
// the type that Qt sends with a text cursor event; other types may be of another class.
void RecordNotice(QAccessibleEvent *event)
{
    int caret = -1;
    if (event->type() == QAccessible::TextCaretMoved)
        caret = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
    Notices.append({event->type(), event->object(), caret});
}

// Picks the caret offsets out of the notices, in the order they came.
QList<int> CaretNotices()
{
    QList<int> carets;
    for (const Notice &n : Notices)
        if (n.Type == QAccessible::TextCaretMoved)
            carets << n.Caret;
    return carets;
}

} // namespace

class TestPageControl : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row. The 300 by 400 size is a
    // starting point that tests of the wrap change for themselves.
    void init()
    {
        page = new PageControl;
        page->setFont(PageFont());
        page->resize(300, 400);
    }
    // Runs after a failed test too. The control has no parent, so nothing else would delete it.
    void cleanup() { delete page; }

    void textRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("crlf") << QStringLiteral("one\r\ntwo\r\n\r\nthree");
        QTest::newRow("ends in crlf") << QStringLiteral("one\r\n");
        // A CR or LF on its own has to come back as it was, not turned into a CR LF.
        QTest::newRow("lone cr and lf") << QStringLiteral("a\rb\nc");
        QTest::newRow("spaces") << QStringLiteral("   lead and trail   ");
        // One word far wider than the page: it must be broken to be shown, and those breaks must
        // not turn up in the text.
        QTest::newRow("long") << QString(5000, QLatin1Char('w'));
    }
    void textRoundTrip()
    {
        QFETCH(QString, text);
        page->SetText(text);
        QCOMPARE(page->Text(), text);
        QCOMPARE(page->TextLength(), text.size());
        // Every character of the text sits in exactly one displayed line or break.
        QString rebuilt;
        // Runs until LineIndex gives a negative number instead of up to LineCount, so the
        // uncounted empty line behind a final break is visited too.
        for (int i = 0; page->LineIndex(i) >= 0; ++i) {
            // A line has to begin just where the text gathered so far ends, so lines can neither
            // overlap nor leave a hole.
            QCOMPARE(page->LineIndex(i), rebuilt.size());
            rebuilt += page->LineText(i);
            const int next = page->LineIndex(i + 1);
            if (next >= 0)
                rebuilt += text.mid(rebuilt.size(), next - rebuilt.size());
        }
        QCOMPARE(rebuilt, text);
    }

    void lineCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("count");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("one line") << QStringLiteral("abc") << 1;
        // What follows the last break is a line only if it holds a character.
        QTest::newRow("trailing break is no line") << QStringLiteral("abc\r\n") << 1;
        QTest::newRow("an empty line in the middle counts") << QStringLiteral("abc\r\n\r\ndef") << 3;
        // The first break ends "abc" and the second ends an empty line; the nothing after that is
        // not counted, which leaves 2.
        QTest::newRow("two trailing breaks") << QStringLiteral("abc\r\n\r\n") << 2;
        QTest::newRow("break only") << QStringLiteral("\r\n") << 1;
        // Blanks are characters, so this tail does count.
        QTest::newRow("blanks are a line") << QStringLiteral("abc\r\n  ") << 2;
    }
    void lineCount()
    {
        QFETCH(QString, text);
        QFETCH(int, count);
        page->SetText(text);
        QCOMPARE(page->LineCount(), count);
    }

    void offsetsCountCrLfAsTwo()
    {
        // "cd" begins at 4, the empty line at 8, "ef" at 10, and the text is 12 long.
        page->SetText(QStringLiteral("ab\r\ncd\r\n\r\nef"));
        QCOMPARE(page->LineIndex(0), 0);
        QCOMPARE(page->LineIndex(1), 4);
        QCOMPARE(page->LineIndex(2), 8);
        QCOMPARE(page->LineIndex(3), 10);
        QCOMPARE(page->LineText(1), QStringLiteral("cd"));
        QCOMPARE(page->LineText(2), QString());
        QCOMPARE(page->LineLength(3), 2);
        QCOMPARE(page->LineFromOffset(5), 1);
        QCOMPARE(page->LineFromOffset(7), 1); // inside the CR LF of line 1
        QCOMPARE(page->LineFromOffset(10), 3);
        // The offset just behind the last character is a valid caret place and belongs to the last
        // line.
        QCOMPARE(page->LineFromOffset(12), 3); // end of text
        QCOMPARE(page->Find(QStringLiteral("ef"), 0), 10);
    }

    void wrapsAtWordsAndKeepsTheWrapSpace()
    {
        const QString word = QStringLiteral("word ");
        // Room for three words of five characters each, so seven words fall into lines of 3, 3 and
        // 1. Measuring with the page's own font keeps this true whatever the glyph widths are.
        page->resize(page->TextWidth(word.repeated(3)) + 2, 400);
        page->SetText(word.repeated(7).trimmed());
        QCOMPARE(page->LineCount(), 3);
        // The blank at which the line wraps stays at its end, which is why the next line begins at
        // 15 and not at 14.
        QCOMPARE(page->LineText(0), word.repeated(3));
        QCOMPARE(page->LineText(2), QStringLiteral("word"));
        QCOMPARE(page->LineIndex(1), 15);
        // Wider: fewer lines, and back.
        page->resize(2000, 400);
        // A widget that is not shown gets no resize event yet, so the wrap has to notice the new
        // width without one.
        QCOMPARE(page->LineCount(), 1);
    }

    void longWordBreaksAnywhere()
    {
        page->resize(100, 400);
        // No blank to wrap at, so the line has to break inside the word.
        page->SetText(QString(200, QLatin1Char('m')));
        QVERIFY(page->LineCount() > 2);
        for (int i = 0; i < page->LineCount(); ++i)
            QVERIFY(page->TextWidth(page->LineText(i)) <= 100);
    }

    void replaceLineRewraps()
    {
        // Just wide enough for the first three words, which pushes "delta" onto a line of its own.
        page->resize(page->TextWidth(QStringLiteral("alpha beta gamma ")) + 2 + page->RightMargin(), 400);
        page->SetText(QStringLiteral("alpha beta gamma delta\r\nnext"));
        QCOMPARE(page->LineCount(), 3);
        QCOMPARE(page->LineText(0), QStringLiteral("alpha beta gamma "));
        // 22 characters and the CR LF come before it.
        page->SetSelStart(24); // start of "next"
        page->ReplaceLine(1, QStringLiteral("delta epsilon zeta eta theta"));
        QCOMPARE(page->Text(), QStringLiteral("alpha beta gamma delta epsilon zeta eta theta\r\nnext"));
        // The new tail is far wider than the page and takes at least two lines, between the
        // untouched first line and "next".
        QVERIFY(page->LineCount() >= 4);
        QCOMPARE(page->LineText(page->LineCount() - 1), QStringLiteral("next"));
        // The caret stays on the character it stood at.
        QCOMPARE(page->SelStart(), page->Text().indexOf(QStringLiteral("next")));
        // A replacement that fits leaves the other lines alone.
        page->ReplaceLine(0, QStringLiteral("alpha  beta gamma "));
        QCOMPARE(page->LineText(0), QStringLiteral("alpha  beta gamma "));
    }

    void find_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("found");
        QTest::newRow("from start") << QStringLiteral("Word") << 0 << 4;
        QTest::newRow("case-sensitive") << QStringLiteral("word") << 0 << 14;
        // The capital "Word" at 4 is already behind the start, and the "word" at 14 does not match
        // its case.
        QTest::newRow("from after first") << QStringLiteral("Word") << 5 << -1;
        // A break is searched like other characters: the match begins at the CR, at 12.
        QTest::newRow("across a break") << QStringLiteral("\r\nword") << 0 << 12;
        QTest::newRow("missing") << QStringLiteral("nothing") << 0 << -1;
        // QString::indexOf would find an empty string at 0; here it counts as not found.
        QTest::newRow("empty find text") << QString() << 0 << -1;
        QTest::newRow("from beyond the end") << QStringLiteral("a") << 100 << -1;
    }
    void find()
    {
        QFETCH(QString, what);
        QFETCH(int, from);
        QFETCH(int, found);
        page->SetText(QStringLiteral("One Word and\r\nword"));
        QCOMPARE(page->Find(what, from), found);
    }

    void selectionClamps()
    {
        page->SetText(QStringLiteral("abcdef"));
        page->SetSelection(2, 3);
        QCOMPARE(page->SelStart(), 2);
        QCOMPARE(page->SelLength(), 3);
        page->SetSelLength(100);
        // Four characters follow offset 2 in a text of six, so the length is cut to 4.
        QCOMPARE(page->SelLength(), 4);
        page->SetSelStart(50);
        // A start beyond the end lands on the end, and moving the start drops the selection.
        QCOMPARE(page->SelStart(), 6);
        QCOMPARE(page->SelLength(), 0);
        page->SetText(QStringLiteral("x"));
        // New text puts the caret back to 0. Merely clamping the old 6 to the new length would
        // give 1.
        QCOMPARE(page->SelStart(), 0);
    }

    void clickPlacesCaret()
    {
        page->SetText(QStringLiteral("first line\r\nsecond line\r\nthird"));
        page->show();
        // The spy is not cleared in this test, so its counts and indexes run on: three left
        // clicks, then the right one at index 3, then the forwarded press at index 4.
        QSignalSpy spy(page, &PageControl::MouseDown);
        const int h = page->LineHeight();
        // Left of the first character of the second line.
        QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(0, h + h / 2));
        // "first line" has 10 characters and its CR LF two, so the second line begins at 12.
        QCOMPARE(page->SelStart(), 12);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
        // Past the end of the third line: the end of the text.
        QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(290, 2 * h + 1));
        QCOMPARE(page->SelStart(), page->TextLength());
        // Between the letters: "second" is split after "sec".
        const int x = page->TextWidth(QStringLiteral("sec"));
        // The click falls on the boundary behind "sec", so the caret goes to 12 + 3 = 15.
        QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(x, h + 2));
        QCOMPARE(page->SelStart(), 15);
        // A right press reports itself and leaves the caret.
        QTest::mouseClick(page, Qt::RightButton, Qt::NoModifier, QPoint(0, 0));
        QCOMPARE(page->SelStart(), 15);
        QCOMPARE(spy.count(), 4);
        QCOMPARE(spy.at(3).at(0).value<Qt::MouseButton>(), Qt::RightButton);
        // A forwarded press behaves as a left click.
        page->LeftButtonDown(QPoint(0, 2 * h));
        // The call takes a point as a mouse press would; the third line begins at 25.
        QCOMPARE(page->SelStart(), 25);
        QCOMPARE(spy.at(4).at(0).value<Qt::MouseButton>(), Qt::LeftButton);
        QCOMPARE(page->LineFromOffset(page->SelStart()), 2);
    }

    void wheelIsForwarded()
    {
        QSignalSpy spy(page, &PageControl::WheelTurned);
        // The pixel delta is left empty and the angle delta is -120, one usual wheel notch towards
        // the user.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(page, &wheel);
        QCOMPARE(spy.count(), 1);
        // The signal carries the raw angle delta, not a number of notches or lines.
        QCOMPARE(spy.at(0).at(0).toInt(), -120);
    }

    void lineHeightFromMetrics()
    {
        const QFontMetrics metrics(PageFont());
        QCOMPARE(page->LineHeight(), metrics.height() + metrics.leading());
        QFont big = PageFont();
        big.setPointSize(20);
        // The font changes on a control already in use, so a line height worked out for the old
        // font must not linger.
        page->setFont(big);
        QCOMPARE(page->LineHeight(), QFontMetrics(big).height() + QFontMetrics(big).leading());
    }

    // Appends, cuts and line replacements rewrap only part of the text; the
    // result must be the wrap a fresh control makes of the same text.
    void incrementalWrapEqualsFresh()
    {
        // A fixed seed gives the same steps on each run, so a failure can be repeated.
        QRandomGenerator rng(4711);
        // Kept for the whole test, but given the entire text again at each step, so its wrap never
        // builds on an earlier one.
        PageControl fresh;
        fresh.setFont(PageFont());
        for (int round = 0; round < 40; ++round) {
            const int width = rng.bounded(60, 500);
            page->resize(width, 400);
            fresh.resize(width, 400);
            page->SetText(QString());
            for (int step = 0; step < 60; ++step) {
                // Of the numbers 0 to 10, six append, two cut, two replace a line, and 10 changes
                // the width.
                const int op = rng.bounded(11);
                if (op == 10) {
                    // A new width while hidden: the wrap must follow it.
                    const int newWidth = rng.bounded(60, 500);
                    page->resize(newWidth, 400);
                    fresh.resize(newWidth, 400);
                } else if (op < 6) {
                    page->AppendText(RandomPiece(rng));
                } else if (op < 8) {
                    // The + 1 lets the full length be drawn too, a cut that removes nothing. A cut
                    // may also fall inside a word or between CR and LF.
                    page->TruncateText(rng.bounded(page->TextLength() + 1));
                } else if (page->LineCount() > 0) {
                    // bounded() needs a limit above 0, hence the test for lines; on an empty text
                    // this step changes nothing.
                    const int line = rng.bounded(page->LineCount());
                    QString text = page->LineText(line);
                    const int at = rng.bounded(int(text.size()) + 1);
                    // A blank can split a word so that its first part fits on the line above,
                    // while the longer insert pushes words down. Both reach beyond the line that
                    // is replaced.
                    text.insert(at, rng.bounded(2) ? QStringLiteral(" ") : QStringLiteral("wide words "));
                    page->ReplaceLine(line, text);
                }
                // The text is taken from the page under test, so this compares the wrap alone and
                // not what the edits did to the text.
                fresh.SetText(page->Text());
                QCOMPARE(page->LineCount(), fresh.LineCount());
                QCOMPARE(DisplayedLines(*page), DisplayedLines(fresh));
            }
        }
    }

    void pictureDrawsLinesWhereTheControlHasThem()
    {
        page->SetText(QStringLiteral("\r\nWWWW"));
        QPalette pal = page->palette();
        pal.setColor(QPalette::Text, Qt::black);
        page->setPalette(pal);
        const int h = page->LineHeight();
        const QImage image = view::DrawPagePicture(*page, Qt::white, h).toImage();
        QCOMPARE(image.size(), page->size());
        // Counts the dark pixels in a band one line high and 60 wide. Only pixels darker than
        // middle grey count, so the faint edges of smoothed glyphs do not.
        auto darkIn = [&](int top) {
            int dark = 0;
            for (int y = top; y < top + h; ++y)
                for (int x = 0; x < 60; ++x)
                    dark += qGray(image.pixel(x, y)) < 128;
            return dark;
        };
        QCOMPARE(darkIn(0), 0); // line 0 is empty
        QVERIFY(darkIn(h) > 20); // "WWWW" on line 1
        // Nothing may spill into the band below the letters.
        QCOMPARE(darkIn(2 * h), 0);
        // A spot far from the text shows that the background was filled there as well.
        QCOMPARE(image.pixel(250, 300), QColor(Qt::white).rgb());
        // A page without height still gives a picture to show.
        QVERIFY(
            !view::DrawPagePicture(QStringList(), QSize(0, 0), PageFont(), Qt::black, Qt::white, h).isNull());
    }

    // Pictures are painted over once let go: a picture still held keeps what
    // it showed, and a picture painted again shows its own text only, pixel
    // for pixel as the first one drawn of that text.
    void picturesHeldKeepTheirTextAndRepaintedOnesShowNoOldText()
    {
        QPalette pal = page->palette();
        pal.setColor(QPalette::Text, Qt::black);
        page->setPalette(pal);
        page->resize(400, 300);
        const int h = page->LineHeight();
        QString longText;
        // Numbered words fill many lines, so a remnant of this text would show around the short
        // one.
        for (int i = 0; i < 200; ++i)
            longText += QStringLiteral("word%1 ").arg(i);
        const QString shortText = QStringLiteral("only this");

        page->SetText(shortText);
        // The picture itself is let go at the end of this statement and may be painted over; the
        // image taken from it is what later turns are compared with.
        const QImage shortAlone = view::DrawPagePicture(*page, Qt::white, h).toImage();
        page->SetText(longText);
        // Held until the end of the test, so its content must survive all the drawing below.
        QPixmap held = view::DrawPagePicture(*page, Qt::white, h);
        const QImage longAlone = held.toImage();
        // If the two texts gave equal pictures, the comparisons below would prove nothing.
        QVERIFY(longAlone != shortAlone);

        // Many turns while one picture is held, others let go at once.
        for (int turn = 0; turn < 6; ++turn) {
            // Short and long text take turns, so each picture follows one of the other text and
            // old ink would show.
            page->SetText(turn % 2 ? longText : shortText);
            const QImage drawn = view::DrawPagePicture(*page, Qt::white, h).toImage();
            QCOMPARE(drawn, turn % 2 ? longAlone : shortAlone);
        }
        QCOMPARE(held.toImage(), longAlone);

        // Held pictures of both pages, as the window shows them.
        page->SetText(shortText);
        QPixmap left = view::DrawPagePicture(*page, Qt::white, h);
        page->SetText(longText);
        QPixmap right = view::DrawPagePicture(*page, Qt::white, h);
        for (int turn = 0; turn < 4; ++turn) {
            page->SetText(turn % 2 ? shortText : longText);
            // The new picture is drawn while left still holds its old one, which is let go only by
            // the assignment. So the old one cannot serve as the surface for this drawing.
            left = view::DrawPagePicture(*page, Qt::white, h);
            page->SetText(turn % 2 ? longText : shortText);
            right = view::DrawPagePicture(*page, Qt::white, h);
            // Compared after both are drawn, so that painting the right picture over the left one
            // would be caught.
            QCOMPARE(left.toImage(), turn % 2 ? shortAlone : longAlone);
            QCOMPARE(right.toImage(), turn % 2 ? longAlone : shortAlone);
        }
        QCOMPARE(held.toImage(), longAlone);
    }

    // No glyph is cut at the right edge: wrapped text leaves the page's
    // last pixel column blank, whatever the width and font.
    void noGlyphReachesTheRightEdge_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("points");
        QTest::addColumn<bool>("italic");
        QTest::newRow("sans 9") << "Liberation Sans" << 9 << false;
        // Slanted letters can lean out beyond their advance, so a line that fits by its advances
        // may still put ink over the edge.
        QTest::newRow("serif 12 italic") << "Liberation Serif" << 12 << true;
        QTest::newRow("dejavu 11 italic") << "DejaVu Sans" << 11 << true;
    }
    void noGlyphReachesTheRightEdge()
    {
        QFETCH(QString, family);
        QFETCH(int, points);
        QFETCH(bool, italic);
        QFont font(family);
        font.setPointSize(points);
        font.setItalic(italic);
        page->setFont(font);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Base, Qt::white);
        // Black on pure white: a pixel of any other colour in the last column must be ink.
        pal.setColor(QPalette::Text, Qt::black);
        page->setPalette(pal);
        // Words ending in letters whose ink reaches their advance.
        QString text;
        const QStringList words = {"when", "wherever", "of", "fly", "jiffy", "wood,", "W.", "tall", "fff"};
        // Stepping by 7 through 9 words visits all of them before repeating, as 7 and 9 share no
        // factor.
        for (int i = 0; i < 400; ++i)
            text += words[i * 7 % words.size()] + QLatin1Char(' ');
        page->SetText(text);
        int checked = 0;
        // 101 widths in steps of 3 pixels, so that different words end up at different distances
        // from the edge.
        for (int width = 120; width <= 420; width += 3) {
            page->resize(width, 400);
            // The width used for text stays below the widget's own, which is what keeps room free
            // at the right.
            QVERIFY(page->PageWidth() < width);
            const QImage shot = page->grab().toImage();
            // On a screen with a scale of 2 the grabbed image is twice as wide, and the last pixel
            // column of the page is then two columns of the image.
            const int scale = shot.width() / width;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = shot.width() - scale; x < shot.width(); ++x)
                    QVERIFY2(QColor(shot.pixel(x, y)) == QColor(Qt::white),
                             qPrintable(QStringLiteral("ink at the edge of a page %1 wide").arg(width)));
            ++checked;
        }
        // Guards against a loop that looks at too few widths and so passes without proof.
        QVERIFY(checked > 90);
    }

    // The page as a screen reader reads it: its text whole, its displayed
    // lines (each with its line break), words and sentences.
    void accessibleText()
    {
        page->resize(page->TextWidth(QStringLiteral("The keeper climbs the")) + page->RightMargin() + 2, 400);
        const QString text = QStringLiteral("The keeper climbs the stair. He lights the lamp!\r\nNight falls.");
        page->SetText(text);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(page);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::EditableText);
        QVERIFY(iface->state().readOnly);
        QAccessibleTextInterface *t = iface->textInterface();
        QVERIFY(t);
        QCOMPARE(t->characterCount(), int(text.size()));
        QCOMPARE(t->text(0, t->characterCount()), text);
        QVERIFY(page->LineCount() >= 4);
        QString joined;
        for (int i = 0; i < page->LineCount(); ++i) {
            int start = -1, end = -1;
            const QString line = t->textAtOffset(page->LineIndex(i) + 1, QAccessible::LineBoundary, &start, &end);
            QCOMPARE(start, page->LineIndex(i));
            QVERIFY2(line.startsWith(page->LineText(i)), qPrintable(line));
            joined += line;
            if (i > 0) {
                int bs = -1, be = -1;
                QCOMPARE(t->textBeforeOffset(page->LineIndex(i), QAccessible::LineBoundary, &bs, &be),
                         text.mid(page->LineIndex(i - 1), page->LineIndex(i) - page->LineIndex(i - 1)));
            }
        }
        QCOMPARE(joined, text);
        int s = -1, e = -1;
        // Offset 5 is the first "e" of "keeper", which runs from 4 to 9.
        QCOMPARE(t->textAtOffset(5, QAccessible::WordBoundary, &s, &e), QStringLiteral("keeper"));
        QCOMPARE(t->textAtOffset(32, QAccessible::SentenceBoundary, &s, &e), QStringLiteral("He lights the lamp!\r\n"));
        QCOMPARE(t->textAtOffset(4, QAccessible::CharBoundary, &s, &e), QStringLiteral("k"));
        const QRect box = t->characterRect(4);
        QVERIFY(!box.isEmpty());
        QCOMPARE(t->offsetAtPoint(box.center()), 4);
    }

    // Caret keys, each move told to screen readers with the new offset.
    void caretKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        // "first line\r\nsecond words here\r\nthird"
        QTest::newRow("right") << 0 << int(Qt::Key_Right) << 0 << 1;
        QTest::newRow("right over a line break") << 10 << int(Qt::Key_Right) << 0 << 12;
        QTest::newRow("left over a line break") << 12 << int(Qt::Key_Left) << 0 << 10;
        QTest::newRow("ctrl right to the next word") << 13 << int(Qt::Key_Right) << int(Qt::ControlModifier) << 19;
        QTest::newRow("ctrl left to the word's start") << 22 << int(Qt::Key_Left) << int(Qt::ControlModifier) << 19;
        QTest::newRow("down from the start") << 0 << int(Qt::Key_Down) << 0 << 12;
        QTest::newRow("down to a shorter line ends it") << 29 << int(Qt::Key_Down) << 0 << 36;
        QTest::newRow("up from the start") << 12 << int(Qt::Key_Up) << 0 << 0;
        QTest::newRow("end") << 13 << int(Qt::Key_End) << 0 << 29;
        QTest::newRow("home") << 20 << int(Qt::Key_Home) << 0 << 12;
    }
    void caretKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        page->SetText(QStringLiteral("first line\r\nsecond words here\r\nthird"));
        page->setFocusPolicy(Qt::StrongFocus);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QAccessible::setActive(true);
        QAccessible::installUpdateHandler(&RecordNotice);
        page->SetSelStart(from);
        const bool told = QAccessible::isActive();
        if (told)
            QTRY_COMPARE(CaretNotices().value(CaretNotices().size() - 1, from == 0 ? 0 : -1), from);
        Notices.clear();
        QTest::keyClick(page, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(page->SelStart(), to);
        if (!told) {
            QAccessible::installUpdateHandler(nullptr);
            QSKIP("no accessibility on this platform to check the notice (the bus checks in tests/app/a11y see it)");
        }
        QTRY_COMPARE(CaretNotices(), QList<int>{to});
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::setActive(false);
    }

    // Up and Down by displayed line, from either end of a line and from its
    // middle, with wrapped lines among them: the caret lands on the line
    // above or below, under the place it left, or at that line's end when
    // the line is shorter. The caret gets to a line's end by the End key, as
    // a listener's does.
    void upAndDown_data()
    {
        QTest::addColumn<int>("fromLine");
        QTest::addColumn<QString>("fromWhere"); // start, end, mid
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("toLine");
        QTest::addColumn<QString>("toWhere"); // start, end, under (the same x)
        // Lines: 0 "Short one." | 1..3 one paragraph wrapped | 4 "End." (the last)
        const int up = Qt::Key_Up, down = Qt::Key_Down;
        QTest::newRow("up from a wrapped line's end to a shorter line") << 1 << "end" << up << 0 << "end";
        QTest::newRow("up from the end of the last line") << 4 << "end" << up << 3 << "under";
        QTest::newRow("up from a line's start") << 2 << "start" << up << 1 << "start";
        QTest::newRow("up from mid-line") << 2 << "mid" << up << 1 << "under";
        QTest::newRow("up from a wrapped line's end to a longer one") << 2 << "end" << up << 1 << "under";
        QTest::newRow("up from the paragraph's end") << 3 << "end" << up << 2 << "under";
        QTest::newRow("down from the first line's end") << 0 << "end" << down << 1 << "under";
        QTest::newRow("down from a wrapped line's end to a shorter one") << 1 << "end" << down << 2 << "end";
        QTest::newRow("down from a line's start") << 0 << "start" << down << 1 << "start";
        QTest::newRow("down from mid-line") << 1 << "mid" << down << 2 << "under";
        QTest::newRow("down to the shorter last line") << 2 << "end" << down << 3 << "end";
        QTest::newRow("down from a wrapped line's end to the last") << 3 << "end" << down << 4 << "end";
        QTest::newRow("down from the paragraph's start") << 3 << "start" << down << 4 << "start";
    }
    void upAndDown()
    {
        QFETCH(int, fromLine);
        QFETCH(QString, fromWhere);
        QFETCH(int, key);
        QFETCH(int, toLine);
        QFETCH(QString, toWhere);
        page->resize(260, 400);
        page->SetText(QStringLiteral("Short one.\r\n"
                                     "The keeper climbed the stairs of the light every evening and wound the "
                                     "clockwork that turned the lens all night long.\r\nEnd."));
        // The paragraph wraps into three lines, each shorter than the one above it.
        QCOMPARE(page->LineCount(), 5);
        QCOMPARE(page->LineIndex(4), page->TextLength() - 4);
        QVERIFY(page->TextWidth(page->LineText(3)) < page->TextWidth(page->LineText(2).trimmed()));
        QVERIFY(page->TextWidth(page->LineText(2)) < page->TextWidth(page->LineText(1).trimmed()));
        QVERIFY(page->TextWidth(page->LineText(0)) < page->TextWidth(page->LineText(1).trimmed()));
        page->setFocusPolicy(Qt::StrongFocus);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        page->SetSelStart(page->LineIndex(fromLine) + (fromWhere == "mid" ? page->LineLength(fromLine) / 2 : 0));
        if (fromWhere == "end")
            QTest::keyClick(page, Qt::Key_End);
        const int from = page->SelStart();
        QCOMPARE(page->LineFromOffset(from), fromLine);
        const int fromX = page->TextWidth(page->LineText(fromLine).left(from - page->LineIndex(fromLine)));

        QTest::keyClick(page, Qt::Key(key));
        const int to = page->SelStart();
        QCOMPARE(page->LineFromOffset(to), toLine);
        const int column = to - page->LineIndex(toLine);
        if (toWhere == "start") {
            QCOMPARE(column, 0);
        } else if (toWhere == "end") {
            // Where End would put it on that line.
            QTest::keyClick(page, Qt::Key_End);
            QCOMPARE(to, page->SelStart());
        } else {
            const int x = page->TextWidth(page->LineText(toLine).left(column));
            QVERIFY2(qAbs(x - fromX) <= page->TextWidth(QStringLiteral("W")),
                     qPrintable(QStringLiteral("x %1 under %2").arg(x).arg(fromX)));
            QVERIFY(column > 0);
        }
    }

    // End on a wrapped line stays on that line (before the space it wrapped
    // at), and a screen reader asked for the line at the caret hears that line.
    void endOfAWrappedLineStaysOnIt()
    {
        page->resize(120, 400);
        page->SetText(QStringLiteral("one two three four five six seven"));
        QVERIFY(page->LineCount() > 1);
        page->setFocusPolicy(Qt::StrongFocus);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QTest::keyClick(page, Qt::Key_End);
        QCOMPARE(page->LineFromOffset(page->SelStart()), 0);
        QCOMPARE(page->SelStart(), page->LineLength(0) - 1);
        QCOMPARE(page->Text().at(page->SelStart()), QLatin1Char(' '));
        // A click right of the line's end lands there too.
        QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, QPoint(page->width() - 2, page->LineHeight() / 2));
        QCOMPARE(page->SelStart(), page->LineLength(0) - 1);
    }

    // The keys at the page's ends leave the caret and say where they would go.
    void caretKeysAtTheEnds()
    {
        page->SetText(QStringLiteral("one\r\ntwo"));
        QCOMPARE(page->MoveCaretByKey(Qt::Key_Up, Qt::NoModifier), PageControl::CaretKey::PastStart);
        QCOMPARE(page->MoveCaretByKey(Qt::Key_Left, Qt::NoModifier), PageControl::CaretKey::PastStart);
        page->SetSelStart(6);
        QCOMPARE(page->MoveCaretByKey(Qt::Key_Down, Qt::NoModifier), PageControl::CaretKey::PastEnd);
        page->SetSelStart(page->TextLength());
        QCOMPARE(page->MoveCaretByKey(Qt::Key_Right, Qt::NoModifier), PageControl::CaretKey::PastEnd);
        QCOMPARE(page->SelStart(), page->TextLength());
        // Keys that are the menu's (Ctrl+Home, Shift+arrows) are not the caret's.
        QCOMPARE(page->MoveCaretByKey(Qt::Key_Home, Qt::ControlModifier), PageControl::CaretKey::NotCaretKey);
        QCOMPARE(page->MoveCaretByKey(Qt::Key_Down, Qt::ShiftModifier), PageControl::CaretKey::NotCaretKey);
        QCOMPARE(page->MoveCaretByKey(Qt::Key_A, Qt::NoModifier), PageControl::CaretKey::NotCaretKey);
    }

    // A page filled line by line is told to screen readers once, whole.
    void newTextIsOneNotice()
    {
        QAccessible::setActive(true);
        QAccessible::installUpdateHandler(&RecordNotice);
        Notices.clear();
        if (!QAccessible::isActive())
            QSKIP("no accessibility on this platform (the bus checks in tests/app/a11y see the notices)");
        page->SetText(QString());
        for (int i = 0; i < 20; ++i)
            page->AppendText(QStringLiteral("line %1\r\n").arg(i));
        auto updates = [] {
            int n = 0;
            for (const Notice &x : Notices)
                n += x.Type == QAccessible::TextUpdated ? 1 : 0;
            return n;
        };
        QTRY_COMPARE(updates(), 1);
        QCoreApplication::processEvents(); // and no second one behind it
        QCOMPARE(updates(), 1);
        QAccessible::installUpdateHandler(nullptr);
        QAccessible::setActive(false);
    }

private:
    // Owned by the fixture: set in init() and deleted in cleanup(), so it points to a live control
    // just while a test runs.
    PageControl *page = nullptr;
};

// Widgets, fonts and pixmaps need an application object, which this macro makes before the tests
// run.
QTEST_MAIN(TestPageControl)
#include "tst_pagecontrol.moc"

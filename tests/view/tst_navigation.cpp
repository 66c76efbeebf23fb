// Position arithmetic of the navigation commands and the progress bar's hint.
#include "view/Navigation.h"

#include <QLocale>
#include <QTest>
#include <clocale>

// Checks the arithmetic that turns a mouse position on the progress bar into a place in a text,
// the hint texts built from it, and the estimates for paging by spreads. The functions take plain
// numbers and strings, so each case is an input and its exact result. The hints combine the jump
// position with the percent text, and ProgressBarHint picks between the book's hint and the pad's.
// One test changes the process-wide locale and puts it back before it compares.
class TestNavigation : public QObject {
    Q_OBJECT

private slots:
    void jumpPosition_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("position");
        // The rows agree with x * total / (width - 3): the track here is 126 wide, and 63 * 2000 /
        // 126 is 1000.
        QTest::newRow("worked example") << 63 << 2000 << 129 << 1000;
        QTest::newRow("left end") << 0 << 2000 << 129 << 0;
        QTest::newRow("end of the track is the last line") << 126 << 2000 << 129 << 2000;
        QTest::newRow("half goes down to even") << 1 << 5 << 5 << 2; // 2.5
        // The result is not held to the total: 8 comes out of a text of 5.
        QTest::newRow("half goes up to even") << 3 << 5 << 5 << 8; // 7.5
        // 1500 * 3000000 is 4.5 billion, more than a 32-bit int holds, though the result fits.
        QTest::newRow("no 32-bit overflow") << 1500 << 3000000 << 1503 << 3000000;
        // A width of 3 leaves a track of 0, which must not be divided by.
        QTest::newRow("bar without a track") << 2 << 100 << 3 << 0;
    }
    void jumpPosition()
    {
        QFETCH(int, x);
        QFETCH(int, total);
        QFETCH(int, width);
        QFETCH(int, position);
        QCOMPARE(view::ProgressBarJumpPosition(x, total, width), position);
    }

    void percentText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Zeros at the end are dropped along with the point. The plain literal is stored as a
        // QString by Qt Test, so it matches the column's type.
        QTest::newRow("whole") << 9.0 << "9";
        QTest::newRow("one decimal") << 12.5 << "12.5";
        QTest::newRow("two decimals") << 33.33 << "33.33";
        QTest::newRow("small") << 0.07 << "0.07";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("hundred") << 100.0 << "100";
    }
    void percentText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(view::PercentText(value), text);
    }

    void bookHint_data()
    {
        QTest::addColumn<int>("spreadLine");
        QTest::addColumn<int>("curLine");
        QTest::addColumn<int>("lastLine");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("hint");
        // The first number is the spread's line, but its percentage comes from the current line:
        // 180 of 2000 is 9%, while 120 would give 6%.
        QTest::newRow("worked example")
            << 120 << 180 << 2000 << 63 << 129 << "120 (9%) --> Jump to position --> 1000 (50%)";
        QTest::newRow("fractions") << 0 << 25 << 200 << 10 << 83
                                   << "0 (12.5%) --> Jump to position --> 25 (12.5%)";
        // One third is cut to two decimals on both sides of the hint.
        QTest::newRow("two decimals")
            << 7 << 1 << 3 << 1 << 6 << "7 (33.33%) --> Jump to position --> 1 (33.33%)";
        QTest::newRow("long book") << 2900000 << 3000000 << 3000000 << 1500 << 1503
                                   << "2900000 (100%) --> Jump to position --> 3000000 (100%)";
    }
    void bookHint()
    {
        QFETCH(int, spreadLine);
        QFETCH(int, curLine);
        QFETCH(int, lastLine);
        QFETCH(int, x);
        QFETCH(int, width);
        QFETCH(QString, hint);
        QCOMPARE(view::BookProgressHint(
                     spreadLine, curLine, lastLine, x, width, QStringLiteral("Jump to position")),
            hint);
    }

    void hintKeepsThePointUnderADecimalComma()
    {
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // A null name asks for the current locale without changing it.
        const char *oldC = std::setlocale(LC_NUMERIC, nullptr);
        // The next setlocale call may overwrite the string behind oldC, so it is copied first.
        const QByteArray restoreC = oldC ? QByteArray(oldC) : QByteArray("C");
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // may be missing; the Qt locale is set anyway
        const QString hint = view::BookProgressHint(0, 25, 200, 10, 83, QStringLiteral("Springe"));
        // Both locales are put back before the comparison, because a failing QCOMPARE leaves the
        // function at once and later tests would run with a decimal comma.
        std::setlocale(LC_NUMERIC, restoreC.constData());
        QLocale::setDefault(saved);
        QCOMPARE(hint, QStringLiteral("0 (12.5%) --> Springe --> 25 (12.5%)"));
    }

    // The 3% is the bar's value as passed in, not worked out from the caret: 40 of 1000 would be
    // 4%. The jump is 63 * 1000 / 126, which is 500.
    void padHint()
    {
        // Caret 40, bar at 3%, a 1000-character text, the mouse at the middle.
        QCOMPARE(view::PadProgressHint(40, 3, 1000, 63, 129, QStringLiteral("Jump to position")),
            QStringLiteral("40 (3%) --> Jump to position --> 500 (50%)"));
    }

    // The expected hints come from the two hint functions themselves, so this test looks at the
    // choice alone and not at the wording.
    void hintChoice()
    {
        const QString caption = QStringLiteral("Go");
        // Pad mode without a book: the pad's hint.
        QCOMPARE(view::ProgressBarHint(true, 40, 3, 1000, 0, 0, 0, 63, 129, caption),
            view::PadProgressHint(40, 3, 1000, 63, 129, caption));
        // A book loaded: its hint wins, in pad mode too.
        QCOMPARE(view::ProgressBarHint(true, 40, 3, 1000, 120, 180, 2000, 63, 129, caption),
            view::BookProgressHint(120, 180, 2000, 63, 129, caption));
        // With neither pad mode nor a book there is nothing to tell, and the hint is empty.
        QCOMPARE(view::ProgressBarHint(false, 0, 0, 0, 0, 0, 0, 63, 129, caption), QString());
    }

    void spreadEstimates()
    {
        // "Previous page" from the first spread asks for a negative position,
        // which the jump turns into 0.
        QCOMPARE(view::PrevSpreadPosition(0, 60), -60);
        // The spread is 220 - 160 = 60 lines long, and the one before it is taken to be just as
        // long: 160 - 60 is 100.
        QCOMPARE(view::PrevSpreadPosition(160, 220), 100);
        // A spread with lines 101 to 160 of a 1000-line book.
        QCOMPARE(view::LastSpreadPosition(1000, 100, 160), 939);
    }
};

QTEST_APPLESS_MAIN(TestNavigation)
#include "tst_navigation.moc"

/*
 * Two table-driven tests check how a text is split into steps and how a position moves between
 * them. The first compares the offsets StepStarts finds with an expected list. The second looks up
 * positions in a fixed, ascending list with NextStart and PreviousStart, so a fault in the
 * splitting cannot disturb it.
 */
#include "speech/TextSteps.h"

#include <QtTest>

using namespace speech;

using Starts = QList<int>;
// QTest keeps table values by meta-type, so the unit column needs this.
Q_DECLARE_METATYPE(StepUnit)

class TestTextSteps : public QObject {
    Q_OBJECT
private slots:
    void starts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<StepUnit>("unit");
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<Starts>("starts");
        const auto S = StepUnit::Sentence;
        const auto P = StepUnit::Paragraph;
        QTest::newRow("sentences") << "Aa bb. Cc dd? Ee!" << S << true << Starts { 0, 7, 14 };
        QTest::newRow("leading blanks") << "  Aa. Bb." << S << true << Starts { 2, 6 };
        // With fresh false the text opens inside a step begun earlier, so offset 0 is left out and
        // only "Cc." at 4 counts.
        QTest::newRow("page going on from the page before") << "bb. Cc." << S << false << Starts { 4 };
        QTest::newRow("closing quote after the mark") << "\"Aa bb.\" Cc." << S << true << Starts { 0, 9 };
        QTest::newRow("marks run together") << "Why?! Yes... No." << S << true << Starts { 0, 6, 13 };
        QTest::newRow("a mark inside a word is no end")
            << "See 3.14 and e.g.x here." << S << true << Starts { 0 };
        QTest::newRow("a line break after the mark") << "Aa.\r\nBb." << S << true << Starts { 0, 5 };
        QTest::newRow("a line break without a mark goes on")
            << "Aa\r\nbb. Cc" << S << true << Starts { 0, 8 };
        QTest::newRow("ellipsis character")
            << QString::fromUtf8("Aa\u2026 Bb") << S << true << Starts { 0, 4 };
        // Offsets count QString characters, not UTF-8 bytes: the second word is at 4, though its
        // byte offset is 6.
        QTest::newRow("cyrillic") << QString::fromUtf8("Да. Нет.") << S << true << Starts { 0, 4 };
        QTest::newRow("no text") << "" << S << true << Starts {};
        QTest::newRow("blanks only") << " \r\n " << S << true << Starts {};
        // Blank lines and indentation belong to no paragraph: the CR LF pairs fill 12 to 15, two
        // spaces follow, and the last start is 18.
        QTest::newRow("paragraphs") << "Aa. Bb.\r\nCc.\r\n\r\n  Dd." << P << true << Starts { 0, 9, 18 };
        QTest::newRow("paragraphs, page going on") << "aa.\r\nBb." << P << false << Starts { 5 };
        QTest::newRow("a line break at the end begins nothing") << "Aa.\r\n" << P << true << Starts { 0 };
    }
    void starts()
    {
        QFETCH(QString, text);
        QFETCH(StepUnit, unit);
        QFETCH(bool, fresh);
        QFETCH(Starts, starts);
        QCOMPARE(StepStarts(text, unit, fresh), starts);
    }

    void nextAndPrevious_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("next");
        QTest::addColumn<int>("previous");
        QTest::addColumn<int>("atOrBefore");
        // Starts 0, 7, 14.
        QTest::newRow("in the middle of a sentence") << 10 << 14 << 7 << 7;
        QTest::newRow("at a sentence's start") << 7 << 14 << 0 << 7;
        QTest::newRow("at the first") << 0 << 7 << -1 << 0;
        QTest::newRow("in the last") << 16 << -1 << 14 << 14;
        // -1 as a result means there is no such start; as a position it lies before the text, so
        // the next start is 0.
        QTest::newRow("before the first") << -1 << 0 << -1 << -1;
    }
    void nextAndPrevious()
    {
        QFETCH(int, from);
        QFETCH(int, next);
        QFETCH(int, previous);
        QFETCH(int, atOrBefore);
        const Starts starts { 0, 7, 14 };
        QCOMPARE(NextStart(starts, from), next);
        QCOMPARE(PreviousStart(starts, from), previous);
        // With true, a start equal to the position counts as well: from 7 the answer is 7, where
        // the strict call above gives 0.
        QCOMPARE(PreviousStart(starts, from, true), atOrBefore);
    }
};

QTEST_APPLESS_MAIN(TestTextSteps)
#include "tst_textsteps.moc"

// Marks beside a text: declared languages as the marks hold them, and the
// placeholders that carry marks through a step which cuts parts of a text.
#include "core/TextMarks.h"

#include <QtTest>

using core::MarkEnds;
using core::TextMarks;

class TestTextMarks : public QObject {
    Q_OBJECT
private slots:
    void normalTag_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("normal");
        QTest::newRow("primary only") << "RU"
                                      << "ru";
        QTest::newRow("region") << "en-GB"
                                << "en-gb";
        QTest::newRow("underscore") << "pt_BR"
                                    << "pt-br";
        QTest::newRow("script left out") << "zh-Hant-TW"
                                         << "zh-tw";
        QTest::newRow("numeric region") << "es-419"
                                        << "es-419";
        QTest::newRow("variant after region") << "de-DE-1996"
                                              << "de-de";
        QTest::newRow("private part ends") << "en-x-hobbit"
                                           << "en";
        QTest::newRow("blanks around") << " fr "
                                       << "fr";
        QTest::newRow("no language") << "x-klingon"
                                     << "";
        QTest::newRow("digits") << "12"
                                << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void normalTag()
    {
        QFETCH(QString, tag);
        QFETCH(QString, normal);
        QCOMPARE(TextMarks::NormalTag(tag), normal);
    }

    // Marks put into a text come out at their offsets after a step that cuts
    // a part before, between or after them; an end that was cut away lies
    // where the cut text was.
    void endsSurviveCuts_data()
    {
        QTest::addColumn<int>("cutFrom");
        QTest::addColumn<int>("cutTo");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("marks");
        // The marked text: "ab" + [de:"cd" + {note:"ef"}] + "gh"
        QTest::newRow("nothing cut") << 0 << 0 << "abcdefgh"
                                     << "de 2 4; note 4 2";
        QTest::newRow("before the marks") << 0 << 2 << "cdefgh"
                                          << "de 0 4; note 2 2";
        QTest::newRow("a start cut with the text before it") << 0 << 3 << "defgh"
                                                             << "de 0 3; note 1 2";
        QTest::newRow("after the marks") << 7 << 8 << "abcdefg"
                                         << "de 2 4; note 4 2";
        QTest::newRow("the ends cut with the text after them") << 5 << 8 << "abcde"
                                                               << "de 2 3; note 4 1";
        QTest::newRow("everything cut") << 0 << 8 << ""
                                        << "";
    }
    void endsSurviveCuts()
    {
        QFETCH(int, cutFrom);
        QFETCH(int, cutTo);
        QFETCH(QString, text);
        QFETCH(QString, marks);
        TextMarks in;
        in.Languages = { { 2, 4, "de" } };
        in.Notes = { { 4, 2 } };
        MarkEnds ends;
        QString placed = MarkEnds::Placed("abcdefgh", in, &ends);
        QCOMPARE(ends.Count(), 4);
        QVERIFY(MarkEnds::HasPlaceholder(placed));
        // Cut the characters [cutFrom, cutTo) of the visible text, with the
        // placeholders among them.
        QString cut;
        int visible = 0;
        for (const QChar c : std::as_const(placed)) {
            const bool placeholder = MarkEnds::HasPlaceholder(QStringView(&c, 1));
            if (visible < cutFrom || visible >= cutTo)
                cut += c;
            if (!placeholder)
                ++visible;
        }
        const TextMarks out = ends.Take(cut);
        QCOMPARE(cut, text);
        QStringList got;
        for (const auto &l : out.Languages)
            got << QStringLiteral("%1 %2 %3").arg(l.Tag).arg(l.Start).arg(l.Length);
        for (const auto &n : out.Notes)
            got << QStringLiteral("note %1 %2").arg(n.Start).arg(n.Length);
        QCOMPARE(got.join("; "), marks);
    }

    // Many ends in one text: numbers of more than one digit are read back.
    void manyEnds()
    {
        QString text;
        MarkEnds ends;
        for (int i = 0; i < 40; ++i) {
            ends.Put(text, true, true);
            text += QString::number(i % 10);
            ends.Put(text, true, false);
            text += u' ';
        }
        const TextMarks out = ends.Take(text);
        QCOMPARE(out.Notes.size(), 40);
        QCOMPARE(out.Notes.at(39), (TextMarks::Note { 78, 1 }));
        QCOMPARE(text.size(), 80);
    }
};

QTEST_APPLESS_MAIN(TestTextMarks)
#include "tst_textmarks.moc"

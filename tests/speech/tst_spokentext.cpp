// The way back from the spoken text to the page: positions through the
// dictionary's substitutions, the sentence around a word, and the SSML a
// speech service voice gets.
#include "speech/Dictionary.h"
#include "speech/SpeechdVoice.h"
#include "speech/SpokenText.h"

#include <QtTest>

// Checks the road from spoken text back to source text with literal strings and no sound.
// Dictionary turns a source into a SpokenText, whose Text is what gets spoken and whose From ties
// it to the source; SourceRange then turns a place in Text into a start and length in the source.
// Separate tests cover the two neighbouring steps: SentenceAround, which widens a word to its
// sentence, and WithWordMarks, whose mark names carry offsets back into the plain text. The tests
// share no state, so their order does not matter.
class TestSpokenText : public QObject {
    Q_OBJECT
private slots:
    // Each word of the spoken text finds its word of the source.
    void wordsMapBackThroughTheDictionary_data()
    {
        // The columns come before the rows, and each row streams its values in this same order;
        // QFETCH later finds them by these names and types.
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("spokenWord");
        QTest::addColumn<int>("occurrence"); // of spokenWord in the spoken text
        QTest::addColumn<QString>("sourceWord");
        const QStringList longer { QStringLiteral("harbour=haven of many ships") };
        // The 7 letters of "harbour" become 19, so "Boats" stands at 23 in the spoken text but at
        // 11 in the source. The map has to take those 12 characters off again.
        QTest::newRow("after a lengthened word") << longer << QStringLiteral("a harbour. Boats rest")
                                                 << QStringLiteral("Boats") << 0 << QStringLiteral("Boats");
        // "many" has no word of its own in the source, so the answer is the whole replaced word:
        // start 2, length 7.
        QTest::newRow("inside the replacement") << longer << QStringLiteral("a harbour. Boats rest")
                                                << QStringLiteral("many") << 0 << QStringLiteral("harbour");
        // Here the shift goes the other way: "slowly" is at 11 in the spoken text and at 12 in the
        // source.
        QTest::newRow("after a shortened word")
            << QStringList { QStringLiteral("*ing=in") } << QStringLiteral("was reading slowly, then stopped")
            << QStringLiteral("slowly") << 0 << QStringLiteral("slowly");
        // Six spoken letters must give back all seven source letters, or the "g" that the entry
        // drops would be left out of the range.
        QTest::newRow("the shortened word") << QStringList { QStringLiteral("*ing=in") }
                                            << QStringLiteral("was reading slowly") << QStringLiteral("readin")
                                            << 0 << QStringLiteral("reading");
        // An empty replacement leaves no spoken letters for "um"; "yes" must still be found at 8
        // in the source.
        QTest::newRow("emptied word, next one") << QStringList { QStringLiteral("um=") }
                                                << QStringLiteral("well um yes") << QStringLiteral("yes") << 0
                                                << QStringLiteral("yes");
        // Occurrences count from 0, so 1 picks the second "two", at 8 and not at 4.
        QTest::newRow("no entry matches") << QStringList { QStringLiteral("x=y") }
                                          << QStringLiteral("one two two") << QStringLiteral("two") << 1
                                          << QStringLiteral("two");
    }
    void wordsMapBackThroughTheDictionary()
    {
        QFETCH(QStringList, entries);
        QFETCH(QString, source);
        QFETCH(QString, spokenWord);
        QFETCH(int, occurrence);
        QFETCH(QString, sourceWord);
        const speech::Dictionary dict(entries);
        const speech::SpokenText spoken = dict.ApplyDictionaryMapped(source);
        // The mapped and the plain call must agree on the text, since positions in one are used
        // for the other.
        QCOMPARE(spoken.Text, dict.ApplyDictionary(source));
        // From holds one entry for each spoken character.
        QCOMPARE(spoken.From.size(), spoken.Text.size());
        // Starting at -1 makes the first search begin at 0; each later one begins just behind the
        // previous hit.
        qsizetype at = -1;
        for (int i = 0; i <= occurrence; ++i)
            at = spoken.Text.indexOf(spokenWord, at + 1);
        // A word that is not found would hand -1 to SourceRange and hide the real failure.
        QVERIFY(at >= 0);
        const auto range = spoken.SourceRange(int(at), int(spokenWord.size()));
        QCOMPARE(source.mid(range.first, range.second), sourceWord);
        // The second occurrence maps to the second source word, not the first.
        if (occurrence > 0)
            QCOMPARE(range.first, int(source.lastIndexOf(sourceWord)));
    }

    void rangesBeyondTheTextAreClamped()
    {
        const speech::SpokenText s = speech::SpokenText::Identity(QStringLiteral("abc"));
        // Only two characters follow offset 1 in "abc", so a length of 10 is cut to 2.
        QCOMPARE(s.SourceRange(1, 10), qMakePair(1, 2));
        // A start behind the last character has nothing to map to, which a first value of -1
        // tells; an empty text answers so even at 0.
        QCOMPARE(s.SourceRange(5, 1).first, -1);
        QCOMPARE(speech::SpokenText::Identity(QString()).SourceRange(0, 1).first, -1);
    }

    void sentenceAroundAWord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("sentence");
        QTest::newRow("middle") << QStringLiteral("One two. Three four five! Six.") << QStringLiteral("four")
                                << QStringLiteral("Three four five!");
        QTest::newRow("first") << QStringLiteral("One two. Three.") << QStringLiteral("One")
                               << QStringLiteral("One two.");
        QTest::newRow("no end mark") << QStringLiteral("Done. and so on") << QStringLiteral("so")
                                     << QStringLiteral("and so on");
        // The quote mark behind the full stop still belongs to the sentence, so the range ends
        // after it.
        QTest::newRow("closing quote") << QStringLiteral("He said \"Go home.\" Then left.")
                                       << QStringLiteral("home") << QStringLiteral("He said \"Go home.\"");
        QTest::newRow("abbreviation-like dot inside word")
            << QStringLiteral("Version 2.5 works. Yes.") << QStringLiteral("works")
            << QStringLiteral("Version 2.5 works.");
        // The CR LF neither ends the sentence nor is dropped from it.
        QTest::newRow("across a line break") << QStringLiteral("Start of it\r\ngoes on here. Next.")
                                             << QStringLiteral("goes")
                                             << QStringLiteral("Start of it\r\ngoes on here.");
    }
    void sentenceAroundAWord()
    {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QFETCH(QString, sentence);
        const int at = int(text.indexOf(word));
        // The call takes a start and an end, but the answer is a start and a length, as mid()
        // wants them.
        const auto range = speech::SentenceAround(text, at, at + int(word.size()));
        QCOMPARE(text.mid(range.first, range.second), sentence);
    }

    void ssmlMarksEveryWordAndEscapes()
    {
        const QString text = QStringLiteral("Tom's <b> & don't-stop 42");
        const QString ssml = speech::SpeechdVoice::WithWordMarks(text);
        QVERIFY(ssml.startsWith(QStringLiteral("<speak>")));
        QVERIFY(ssml.endsWith(QStringLiteral("</speak>")));
        QVERIFY(ssml.contains(QStringLiteral("&lt;")));
        QVERIFY(ssml.contains(QStringLiteral("&amp;")));
        // A bare "<b>" would be read as a tag by an SSML parser.
        QVERIFY(!ssml.contains(QStringLiteral("<b>")));
        // A word that opens a sentence gets a sentence's pause before the mark.
        QCOMPARE(speech::SpeechdVoice::WithWordMarks(QStringLiteral("Go. Now, 2.5 x!")),
            QStringLiteral("<speak><mark name=\"w0_2\"/>Go. <break strength=\"strong\"/><mark name=\"w4_3\"/>Now, "
                           "<mark name=\"w9_1\"/>2.<mark name=\"w11_1\"/>5 <mark name=\"w13_1\"/>x!</speak>"));
        // Each mark names a word of the text by its offset and length.
        QRegularExpression re(QStringLiteral("<mark name=\"w(\\d+)_(\\d+)\"/>"));
        QStringList words;
        // The offsets count in the unescaped text: "b" is at 7 there, however far "&lt;" and the
        // earlier marks push it back in the SSML. So they are cut out of text and not out of ssml.
        for (auto it = re.globalMatch(ssml); it.hasNext();) {
            const auto m = it.next();
            words << text.mid(m.captured(1).toInt(), m.captured(2).toInt());
        }
        // Apostrophes and hyphens stay inside a word, while "<", ">" and "&" get no mark of their
        // own.
        QCOMPARE(words, (QStringList { QStringLiteral("Tom's"), QStringLiteral("b"), QStringLiteral("don't-stop"),
                            QStringLiteral("42") }));
    }
};

QTEST_APPLESS_MAIN(TestSpokenText)
#include "tst_spokentext.moc"

// A text cut into runs by language before it is read: where the cuts fall
// between Cyrillic and Latin, what joins which run, which language each run
// takes from the book's declarations and the reading voice; and what is
// left of the prose once note references and addresses are dealt with.
#include "speech/Dictionary.h"
#include "speech/LanguageRuns.h"
#include "speech/SpokenProse.h"

#include <QtTest>

using Runs = QList<speech::LanguageRun>;
using Declared = QList<core::TextMarks::Language>;
// Test columns go by meta type, and runs_data has a column of type Declared.
Q_DECLARE_METATYPE(Runs)
Q_DECLARE_METATYPE(Declared)

namespace {
// The runs as "language:text" pieces, which read better in a failure.
QStringList Pieces(const QString &text, const Runs &runs)
{
    // The text of a piece keeps its blanks, so the expected strings also fix on which side of a
    // blank the cut falls. Start and Length count QString's UTF-16 units, not bytes.
    QStringList out;
    for (const speech::LanguageRun &r : runs)
        out << r.Language + QLatin1Char(':') + text.mid(r.Start, r.Length);
    return out;
}
} // namespace

// Qt Test calls the slot ending in _data first and then runs the slot of the same name once for
// each row. The columns are fetched by name and type, so a renamed column needs the same change in
// its QFETCH.
class TestLanguageRuns : public QObject {
    Q_OBJECT
private slots:
    void runs_data()
    {
        // Values are streamed into a row in the order of these columns, and their types must match
        // exactly.
        QTest::addColumn<QString>("text");
        QTest::addColumn<Declared>("declared");
        QTest::addColumn<QString>("bookLanguage");
        QTest::addColumn<QString>("voiceLanguage");
        QTest::addColumn<QStringList>("expected");
        const Declared none;
        // A blank before the new alphabet ends the old run, so the opening quotation mark goes
        // with Hello: the English run starts at 11 and is 20 long, up to the blank before "И".
        // That single letter opens the next run because more Cyrillic follows it.
        QTest::newRow("Russian with an English quotation")
            << QStringLiteral("Он сказал: «Hello, my friend». И ушёл.") << none << QString()
            << QStringLiteral("ru")
            << QStringList { QStringLiteral("ru:Он сказал: "), QStringLiteral("en:«Hello, my friend». "),
                   QStringLiteral("ru:И ушёл.") };
        // The voice's whole tag, region included, is used for text in its own alphabet. The names
        // are in the other one, and with nothing declared they get plain "ru".
        QTest::newRow("English with Russian names")
            << QStringLiteral("We met Иван Петров in Moscow.") << none << QString() << QStringLiteral("en-gb")
            << QStringList { QStringLiteral("en-gb:We met "), QStringLiteral("ru:Иван Петров "),
                   QStringLiteral("en-gb:in Moscow.") };
        // Digits and signs have no alphabet of their own. They stay with the run before them, up
        // to the last blank before a letter of the other alphabet.
        QTest::newRow("digits and punctuation between")
            << QStringLiteral("Глава 12 — Chapter 12, (3).") << none << QString() << QStringLiteral("ru")
            << QStringList { QStringLiteral("ru:Глава 12 — "), QStringLiteral("en:Chapter 12, (3).") };
        // The hyphen is no blank, so it stays with the word before it and the second run starts at
        // 8, on the first Cyrillic letter.
        QTest::newRow("a cut without a blank falls at the first letter")
            << QStringLiteral("Windows-версия") << none << QString() << QStringLiteral("ru")
            << QStringList { QStringLiteral("en:Windows-"), QStringLiteral("ru:версия") };
        // A lone letter of the other alphabet makes no run, so the voice does not change for it.
        QTest::newRow("a single Latin letter in Russian text")
            << QStringLiteral("Витамин C полезен.") << none << QString() << QStringLiteral("ru")
            << QStringList { QStringLiteral("ru:Витамин C полезен.") };
        // Here no run comes before the lone letter, so it joins the one that follows.
        QTest::newRow("a single letter at the start")
            << QStringLiteral("A — первая буква.") << none << QString() << QStringLiteral("ru")
            << QStringList { QStringLiteral("ru:A — первая буква.") };
        QTest::newRow("a word of two Latin letters is a run")
            << QStringLiteral("порт USB свободен") << none << QString() << QStringLiteral("ru")
            << QStringList { QStringLiteral("ru:порт "), QStringLiteral("en:USB "),
                   QStringLiteral("ru:свободен") };
        // Without a letter there is no alphabet to go by, yet the text still has to come back as
        // one run.
        QTest::newRow("no letters: the voice's language")
            << QStringLiteral("12:30 — 14:00") << none << QString() << QStringLiteral("ru")
            << QStringList { QStringLiteral("ru:12:30 — 14:00") };
        // All letters here are Latin, so both cuts come from the declaration alone: 8 + 16 = 24,
        // where "Hello." starts. The declared passage takes in its trailing blank.
        QTest::newRow("the declared language, in its alphabet")
            << QStringLiteral("Il dit: Bonjour, Paris. Hello.")
            << Declared { { 8, 16, QStringLiteral("fr") } } << QStringLiteral("en") << QStringLiteral("en")
            << QStringList { QStringLiteral("en:Il dit: "), QStringLiteral("fr:Bonjour, Paris. "),
                   QStringLiteral("en:Hello.") };
        // The voice is Cyrillic and cannot name the Latin word's language. The book's "de" fits
        // that alphabet and comes before the plain "en" of the rows above.
        QTest::newRow("the book's language for the other alphabet")
            << QStringLiteral("Он читал Faust.") << none << QStringLiteral("de") << QStringLiteral("ru")
            << QStringList { QStringLiteral("ru:Он читал "), QStringLiteral("de:Faust.") };
        // Book and voice both say "en", but the letters are Cyrillic, so the alphabet decides.
        QTest::newRow("a declaration of the wrong alphabet is overruled")
            << QStringLiteral("Привет, мир.") << none << QStringLiteral("en") << QStringLiteral("en")
            << QStringList { QStringLiteral("ru:Привет, мир.") };
        // The alphabet is the same on both sides, so the declaration at 11 makes the cut.
        QTest::newRow("a declared Ukrainian passage in Russian text")
            << QStringLiteral("Он прочёл: Добрий день.") << Declared { { 11, 12, QStringLiteral("uk") } }
            << QStringLiteral("ru") << QStringLiteral("ru")
            << QStringList { QStringLiteral("ru:Он прочёл: "), QStringLiteral("uk:Добрий день.") };
        // "two" is declared at 4 with the language that its surroundings have anyway. Equal
        // neighbours become one run from 0 to 13 instead of three.
        QTest::newRow("runs of one language join across a declaration")
            << QStringLiteral("one two three") << Declared { { 4, 3, QStringLiteral("en-us") } }
            << QStringLiteral("en-us") << QStringLiteral("en-us")
            << QStringList { QStringLiteral("en-us:one two three") };
    }
    void runs()
    {
        QFETCH(QString, text);
        QFETCH(Declared, declared);
        QFETCH(QString, bookLanguage);
        QFETCH(QString, voiceLanguage);
        QFETCH(QStringList, expected);
        const Runs runs = speech::SplitByLanguage(text, declared, bookLanguage, voiceLanguage);
        QCOMPARE(Pieces(text, runs), expected);
        // The runs cover the text, in order, without a gap.
        int at = 0;
        // Pieces alone would not notice a last run that reaches past the end, since mid() cuts it
        // short there. Adding up the lengths does.
        for (const speech::LanguageRun &r : runs) {
            QCOMPARE(r.Start, at);
            QVERIFY(r.Length > 0);
            at += r.Length;
        }
        // This also fails when the runs stop short of the end.
        QCOMPARE(at, int(text.size()));
    }

    void alphabets_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<int>("alphabet");
        QTest::newRow("ru-RU") << QStringLiteral("ru-RU") << int(speech::Alphabet::Cyrillic);
        QTest::newRow("uk") << QStringLiteral("uk") << int(speech::Alphabet::Cyrillic);
        // An underscore separates the region as well as a hyphen does.
        QTest::newRow("en_GB") << QStringLiteral("en_GB") << int(speech::Alphabet::Latin);
        // The tag is in capitals here: case does not matter.
        QTest::newRow("de") << QStringLiteral("DE") << int(speech::Alphabet::Latin);
        // A language written in neither alphabet gives None, the same as an empty tag.
        QTest::newRow("zh") << QStringLiteral("zh") << int(speech::Alphabet::None);
        QTest::newRow("empty") << QString() << int(speech::Alphabet::None);
    }
    void alphabets()
    {
        QFETCH(QString, tag);
        QFETCH(int, alphabet);
        QCOMPARE(int(speech::AlphabetOf(tag)), alphabet);
    }

    // Addresses are read as their host; other words are left alone.
    void linkHosts_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("host");
        QTest::newRow("https with www and a path")
            << QStringLiteral("https://www.Example.org/a/b?c=d#e") << QStringLiteral("example.org");
        // The brackets and full stop around the address are dropped, and so is the port.
        QTest::newRow("in brackets, with a full stop")
            << QStringLiteral("(http://lib.ru:8080/x).") << QStringLiteral("lib.ru");
        QTest::newRow("www alone") << QStringLiteral("www.gutenberg.org") << QStringLiteral("gutenberg.org");
        QTest::newRow("e-mail") << QStringLiteral("ivan.petrov@mail.example.ru,")
                                << QStringLiteral("mail.example.ru");
        QTest::newRow("mailto") << QStringLiteral("mailto:a@b.org") << QStringLiteral("b.org");
        // An empty host means that the word is not taken for an address; a dot alone does not make
        // it one.
        QTest::newRow("a word with a dot") << QStringLiteral("e.g.") << QString();
        QTest::newRow("an at sign in prose") << QStringLiteral("@home") << QString();
        QTest::newRow("a plain word") << QStringLiteral("harbour") << QString();
    }
    void linkHosts()
    {
        QFETCH(QString, word);
        QFETCH(QString, host);
        QCOMPARE(speech::LinkHost(word), host);
    }

    // What is read of a text, and the way back from each spoken word.
    void prose_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("notes"); // start, length pairs
        QTest::addColumn<bool>("readNotes");
        QTest::addColumn<bool>("linksAsHosts");
        QTest::addColumn<QString>("spoken");
        QTest::addColumn<QString>("lastWordSource"); // what the spoken text's last word stands for
        QTest::newRow("note left out")
            << QStringLiteral("the harbour[12] was calm") << QList<int> { 11, 4 } << false << true
            << QStringLiteral("the harbour was calm") << QStringLiteral("calm");
        QTest::newRow("note read when asked")
            << QStringLiteral("the harbour[12] was calm") << QList<int> { 11, 4 } << true << true
            << QStringLiteral("the harbour[12] was calm") << QStringLiteral("calm");
        // Two pairs, (1, 1) and (6, 1), both counted in the original text: taking out the first
        // digit does not shift the second pair.
        QTest::newRow("two notes, one at the end")
            << QStringLiteral("a1 b c2") << QList<int> { 1, 1, 6, 1 } << false << true
            << QStringLiteral("a b c") << QStringLiteral("c");
        // The spoken words have no letters of their own in the source, so the last one, "org",
        // leads back to the whole address, without the full stop of the sentence.
        QTest::newRow("an address as its host")
            << QStringLiteral("See https://www.example.org/page.") << QList<int> {} << false << true
            << QStringLiteral("See link to example.org.") << QStringLiteral("https://www.example.org/page");
        QTest::newRow("an address as written when asked")
            << QStringLiteral("See https://example.org/page.") << QList<int> {} << false << false
            << QStringLiteral("See https://example.org/page.") << QStringLiteral("page");
    }
    void prose()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, notes);
        QFETCH(bool, readNotes);
        QFETCH(bool, linksAsHosts);
        QFETCH(QString, spoken);
        QFETCH(QString, lastWordSource);
        QList<core::TextMarks::Note> marks;
        // Takes the flat list two numbers at a time; the bound keeps i + 1 inside it, and an empty
        // list gives no notes.
        for (int i = 0; i + 1 < notes.size(); i += 2)
            marks.append({ notes.at(i), notes.at(i + 1) });
        speech::ProseChoices choices;
        choices.ReadNoteMarkers = readNotes;
        choices.LinksAsHosts = linksAsHosts;
        const speech::SpokenText s = speech::SpokenProse(text, marks, choices);
        QCOMPARE(s.Text, spoken);
        // From holds one entry for each character of the spoken text, so the two must stay equally
        // long.
        QCOMPARE(s.From.size(), s.Text.size());
        // The spoken text's last word leads back to its source.
        qsizetype end = s.Text.size();
        // Steps back over closing punctuation, then over the word itself. In "See link to
        // example.org." end stops at 23 and begin at 20, which is "org". Both loops stop at 0.
        while (end > 0 && !s.Text.at(end - 1).isLetterOrNumber())
            --end;
        qsizetype begin = end;
        while (begin > 0 && s.Text.at(begin - 1).isLetterOrNumber())
            --begin;
        const QPair<int, int> range = s.SourceRange(int(begin), int(end - begin));
        QCOMPARE(text.mid(range.first, range.second), lastWordSource);
    }

    // The dictionary after the prose: a word found through both still
    // leads back to its own place in the source.
    void dictionaryAfterTheProse()
    {
        speech::Dictionary dict;
        dict.SetEntries({ QStringLiteral("harbour=haven") });
        const QString source = QStringLiteral("the harbour[7] slept");
        // The note "[7]" lies at 11, 3 long. The default choices leave it out.
        const speech::SpokenText prose = speech::SpokenProse(source, { { 11, 3 } }, {});
        // Then() chains the two mappings, so the dictionary has to work on prose.Text, the text
        // whose positions the first mapping knows.
        const speech::SpokenText both = prose.Then(dict.ApplyDictionaryMapped(prose.Text));
        // As the dictionary says the text without its note.
        QCOMPARE(both.Text, dict.ApplyDictionary(QStringLiteral("the harbour slept")));
        // The comparison above would also hold if neither call had replaced the word; this shows
        // that the entry took effect.
        QVERIFY(both.Text.startsWith(QStringLiteral("the haven slept")));
        const qsizetype haven = both.Text.indexOf(QStringLiteral("haven"));
        // Five letters spoken stand for seven written: the range covers all of "harbour", from 4.
        QCOMPARE(both.SourceRange(int(haven), 5), qMakePair(4, 7));
        const qsizetype slept = both.Text.indexOf(QStringLiteral("slept"));
        // "slept" is at 10 in the spoken text and at 15 in the source: two letters lost to the
        // shorter word and three to the note.
        QCOMPARE(both.SourceRange(int(slept), 5), qMakePair(15, 5));
        // A part of it, still mapped onto the whole source.
        const speech::SpokenText tail = both.Mid(int(slept), 5);
        // Positions in the part count from 0 again, while the source range remains that of the
        // whole text.
        QCOMPARE(tail.SourceRange(0, 5), qMakePair(15, 5));
    }
};

// Makes no application object, so a test added here cannot rely on one or on its event loop.
QTEST_APPLESS_MAIN(TestLanguageRuns)
#include "tst_languageruns.moc"

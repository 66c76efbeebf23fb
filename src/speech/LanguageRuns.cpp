/*
 * Works out reading languages from letters alone. Tag helpers reduce a language tag to its primary
 * part and look up its alphabet in fixed lists. The splitter first lays the declared spans over
 * the characters, then gives each Latin or Cyrillic letter a language, adjusts one-letter words,
 * and finally cuts where the language changes from one such letter to the next. The order matters,
 * because the cuts rely on the adjusted letters.
 */
#include "speech/LanguageRuns.h"

#include <QStringList>

#include <vector>

namespace speech {

namespace {

Alphabet AlphabetOfLetter(QChar c)
{
    if (!c.isLetter())
        return Alphabet::None;
    switch (c.script()) {
    case QChar::Script_Latin:
        return Alphabet::Latin;
    case QChar::Script_Cyrillic:
        return Alphabet::Cyrillic;
    // Letters of other scripts, Greek for example, count like punctuation and stay in the run
    // around them.
    default:
        return Alphabet::None;
    }
}

// Marks count so that a letter carrying a combining accent still joins its word. Digits do not, so
// the B of "B2" stands alone.
bool InWord(QChar c)
{
    return c.isLetter() || c.isMark();
}

} // namespace

QString PrimaryLanguage(const QString &languageTag)
{
    qsizetype cut = languageTag.indexOf(QLatin1Char('-'));
    // The earlier separator wins: "zh_Hant-TW" is cut at 2, not at 7, and gives "zh".
    if (const qsizetype under = languageTag.indexOf(QLatin1Char('_')); under >= 0 && (cut < 0 || under < cut))
        cut = under;
    return (cut < 0 ? languageTag : languageTag.left(cut)).trimmed().toLower();
}

bool SameLanguage(const QString &a, const QString &b)
{
    const QString pa = PrimaryLanguage(a);
    // Two empty tags do not match: an unknown language equals nothing, not even another unknown
    // one.
    return !pa.isEmpty() && pa == PrimaryLanguage(b);
}

Alphabet AlphabetOf(const QString &languageTag)
{
    static const QStringList cyrillic = {
        QStringLiteral("ru"),
        QStringLiteral("uk"),
        QStringLiteral("be"),
        QStringLiteral("bg"),
        QStringLiteral("sr"),
        QStringLiteral("mk"),
        QStringLiteral("kk"),
        QStringLiteral("ky"),
        QStringLiteral("tg"),
        QStringLiteral("mn"),
        QStringLiteral("ba"),
        QStringLiteral("tt"),
        QStringLiteral("cv"),
        QStringLiteral("ce"),
        QStringLiteral("os"),
        QStringLiteral("sah"),
    };
    static const QStringList latin = {
        QStringLiteral("en"),
        QStringLiteral("de"),
        QStringLiteral("fr"),
        QStringLiteral("es"),
        QStringLiteral("it"),
        QStringLiteral("pt"),
        QStringLiteral("nl"),
        QStringLiteral("sv"),
        QStringLiteral("da"),
        QStringLiteral("nb"),
        QStringLiteral("nn"),
        QStringLiteral("no"),
        QStringLiteral("fi"),
        QStringLiteral("is"),
        QStringLiteral("pl"),
        QStringLiteral("cs"),
        QStringLiteral("sk"),
        QStringLiteral("sl"),
        QStringLiteral("hr"),
        QStringLiteral("bs"),
        QStringLiteral("hu"),
        QStringLiteral("ro"),
        QStringLiteral("et"),
        QStringLiteral("lv"),
        QStringLiteral("lt"),
        QStringLiteral("ga"),
        QStringLiteral("cy"),
        QStringLiteral("eu"),
        QStringLiteral("ca"),
        QStringLiteral("gl"),
        QStringLiteral("la"),
        QStringLiteral("eo"),
        QStringLiteral("tr"),
        QStringLiteral("az"),
        QStringLiteral("uz"),
        QStringLiteral("sq"),
        QStringLiteral("mt"),
        QStringLiteral("af"),
        QStringLiteral("sw"),
        QStringLiteral("id"),
        QStringLiteral("ms"),
        QStringLiteral("vi"),
        QStringLiteral("tk"),
        QStringLiteral("lb"),
    };
    const QString primary = PrimaryLanguage(languageTag);
    if (cyrillic.contains(primary))
        return Alphabet::Cyrillic;
    if (latin.contains(primary))
        return Alphabet::Latin;
    return Alphabet::None;
}

QList<LanguageRun> SplitByLanguage(const QString &text, const QList<core::TextMarks::Language> &declared,
    const QString &bookLanguage, const QString &voiceLanguage)
{
    const int n = int(text.size());
    // Used only when the text holds no Latin or Cyrillic letter; the final "en" keeps the run's
    // tag from being empty.
    const QString fallback = !voiceLanguage.isEmpty() ? voiceLanguage
        : !bookLanguage.isEmpty()                     ? bookLanguage
                                                      : QStringLiteral("en");
    if (n == 0)
        return {};

    // The declared language of each character.
    std::vector<const QString *> declaredAt(size_t(n), &bookLanguage);
    // Spans are clamped to the text, and where they overlap the later one wins. Only pointers to
    // the tags are stored, so the tags must stay in place until the letters are built.
    for (const core::TextMarks::Language &span : declared) {
        const int from = qBound(0, span.Start, n), to = qBound(0, span.Start + span.Length, n);
        for (int i = from; i < to; ++i)
            declaredAt[size_t(i)] = &span.Tag;
    }
    auto languageOf = [&](Alphabet alphabet, const QString &tag) -> QString {
        if (!tag.isEmpty() && AlphabetOf(tag) == alphabet)
            return tag;
        if (AlphabetOf(voiceLanguage) == alphabet)
            return voiceLanguage;
        // Only Latin and Cyrillic are ever asked for, so whatever is not Latin here is Cyrillic.
        return alphabet == Alphabet::Latin ? QStringLiteral("en") : QStringLiteral("ru");
    };

    // The letters that count, with their alphabet and language.
    struct Letter {
        int At;
        Alphabet Of;
        QString Language;
    };
    std::vector<Letter> letters;
    for (int i = 0; i < n; ++i) {
        const Alphabet a = AlphabetOfLetter(text.at(i));
        if (a != Alphabet::None)
            letters.push_back({ i, a, languageOf(a, *declaredAt[size_t(i)]) });
    }
    if (letters.empty())
        return { { 0, n, fallback } };

    // A word of one letter of the other alphabet takes its neighbours'
    // language when they agree (or when it has only one neighbour).
    for (size_t k = 0; k < letters.size(); ++k) {
        const int at = letters[k].At;
        const bool alone = (at == 0 || !InWord(text.at(at - 1))) && (at + 1 >= n || !InWord(text.at(at + 1)));
        if (!alone)
            continue;
        const Letter *before = k > 0 ? &letters[k - 1] : nullptr;
        // Neighbours are the nearest counted letters, however many blanks, digits or signs lie
        // between.
        const Letter *after = k + 1 < letters.size() ? &letters[k + 1] : nullptr;
        if (!before && !after)
            continue;
        const Letter &side = before ? *before : *after;
        if (side.Of == letters[k].Of)
            continue;
        // In "дом C word" the sides disagree, so the C keeps its own language.
        if (before && after && (before->Of != after->Of || before->Language != after->Language))
            continue;
        // Changed in place, so the next letter is compared with the adjusted one: in "дом C и" the
        // C turns Cyrillic first, and the final "и" then keeps its language.
        letters[k].Language = side.Language;
        letters[k].Of = side.Of;
    }

    QList<LanguageRun> runs;
    int runStart = 0;
    QString runLanguage = letters.front().Language;
    for (size_t k = 1; k < letters.size(); ++k) {
        // Tags are compared whole, so "en" and "en-GB" make separate runs though they share an
        // alphabet.
        if (letters[k].Language == runLanguage)
            continue;
        // The cut: after the last blank between the two letters, else at
        // the new run's first letter.
        int cut = letters[k].At;
        // In 'да "yes"' the letters lie at 1 and 4; the blank at 2 puts the cut at 3, before the
        // quote. Stopping short of the previous letter keeps every run non-empty.
        for (int i = letters[k].At - 1; i > letters[k - 1].At; --i) {
            if (text.at(i).isSpace()) {
                cut = i + 1;
                break;
            }
        }
        runs.append({ runStart, cut - runStart, runLanguage });
        runStart = cut;
        runLanguage = letters[k].Language;
    }
    // The last run reaches the end of the text, taking in any trailing signs.
    runs.append({ runStart, n - runStart, runLanguage });
    return runs;
}

} // namespace speech

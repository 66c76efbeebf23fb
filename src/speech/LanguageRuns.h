#pragma once
// A text to be read aloud, cut into runs by language, so that each run is
// read by a voice of its own language: an English voice spells Cyrillic
// letter by letter, and a Russian voice reads English words by Russian
// rules. The book's declared languages decide where they can; the letters'
// alphabet decides everywhere (a book's declaration is often wrong or
// missing, and no declaration makes Cyrillic readable by an English voice).
#include "core/TextMarks.h"

#include <QList>
#include <QString>

namespace speech {

enum class Alphabet { None, Latin, Cyrillic };

// The alphabet a language is written in: Cyrillic for Russian, Ukrainian,
// Belarusian, Bulgarian, Serbian, Macedonian and the Cyrillic-written
// languages of Central Asia; Latin for the languages of Western and Central
// Europe and English; None for the rest (and an empty tag).
Alphabet AlphabetOf(const QString &languageTag);
// "en-GB" -> "en"; "" for an empty tag.
QString PrimaryLanguage(const QString &languageTag);
// Whether two tags name the same language (their primary subtags match).
bool SameLanguage(const QString &a, const QString &b);

struct LanguageRun {
    int Start = 0;
    int Length = 0;
    QString Language; // a language tag; never empty
    bool operator==(const LanguageRun &) const = default;
};

// Cuts `text` into runs, each in one language, covering the whole text in
// order. `declared` are the book's language spans over the text (offsets
// into `text`); the rest of the text is in `bookLanguage` (may be empty).
// `voiceLanguage` is the language of the voice chosen for reading.
//  - Runs of Latin and of Cyrillic letters are apart; digits, punctuation,
//    spaces and other signs join the run they stand in, and between two
//    runs of different alphabets the cut lies after the last blank between
//    them (an opening quote goes with the words it opens).
//  - A lone letter of the other alphabet (a word of one letter, "витамин C")
//    stays in the run around it: a change of voice for one letter costs more
//    than it brings.
//  - A run's language: the declared one where its alphabet is the run's;
//    else the reading voice's where that alphabet is the run's; else
//    English for Latin letters and Russian for Cyrillic ones. A text with no
//    letters at all is one run in the voice's language.
//  - Neighbouring runs of the same language are one run.
QList<LanguageRun> SplitByLanguage(const QString &text, const QList<core::TextMarks::Language> &declared,
    const QString &bookLanguage, const QString &voiceLanguage);

} // namespace speech

#pragma once
// What of a text is read aloud: the prose. A note reference read into its
// sentence ("the harbour twelve was") breaks it, and an address read letter
// by letter takes longer than the paragraph around it.
#include "core/TextMarks.h"
#include "speech/SpokenText.h"

#include <QString>
#include <QStringView>

namespace speech {

struct ProseChoices {
    bool ReadNoteMarkers = false; // the note references are read too
    bool LinksAsHosts = true; // an address is read as "link to" its host
    QString LinkWords = QStringLiteral("link to"); // in the reading voice's language
};

// The host that a word naming a web address or an e-mail address names
// ("https://www.example.org/a?b" -> "example.org", "ivan@mail.example.ru"
// -> "mail.example.ru"); empty when the word is neither. Brackets, quotes
// and the punctuation that ends a sentence around the word are not part of
// it.
QString LinkHost(QStringView word);

// `text` as it is read, mapped back onto `text`: without the note
// references `notes` (offsets into `text`) unless they are read, and each
// address as the link words and its host (which stand for the whole
// address).
SpokenText SpokenProse(
    const QString &text, const QList<core::TextMarks::Note> &notes, const ProseChoices &choices);

} // namespace speech

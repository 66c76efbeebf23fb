#pragma once
// Pronunciation dictionary: entries "key=replacement" that change words of
// every chunk before it reaches the speech engine.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include "speech/SpokenText.h"

namespace speech {

// Where the key must stand in a word, from its "*" markers.
enum class DictionaryMatch {
    WholeWord, // "key": the word equals the key
    WordEnd, // "*key": the key's first occurrence ends the word
    WordStart, // "key*": the word begins with the key
    Inside // "*key*": the key occurs anywhere in the word
};

// One entry taken apart. An entry without "=", or whose key is empty once
// the markers are removed ("=x", "", "$=x", "*=x", "$*=x", "**=x"), leaves
// no key: it is kept in the list but never matches.
struct DictionaryRule {
    bool HasKey = false;
    bool CaseSensitive = false; // the key began with "$"
    DictionaryMatch Mode = DictionaryMatch::WholeWord;
    QString Key; // markers removed; case-folded unless CaseSensitive
    QString Replacement;
};

DictionaryRule ParseDictionaryEntry(const QString &entry);

// Lower case letter by letter. Unlike QString::toLower it never changes the
// length, so a position found in the folded copy is the same position in
// the original word.
QString FoldCase(QStringView text);

// The eight characters that end a word: blank . , : ; ! ? and '"'.
bool IsDictionarySeparator(QChar c);

class Dictionary {
public:
    Dictionary() = default;
    explicit Dictionary(const QStringList &entries) { SetEntries(entries); }

    const QStringList &Entries() const { return EntryList; }
    int Count() const { return int(EntryList.size()); }
    bool IsEmpty() const { return EntryList.isEmpty(); }
    void SetEntries(const QStringList &entries);
    void Append(const QString &entry);
    void Replace(int index, const QString &entry);
    // Answers the index to select next: the entry before, -1 when the
    // first was removed or `index` named no entry.
    int Remove(int index);
    // Once, by the user's locale, letter case ignored; equal keys keep
    // their order.
    void SortEntries();

    // Replaces the first entry's key that matches `word` (in list order)
    // by its replacement. Only copies are lowercased for comparing: the
    // word keeps its letters, and the replacement goes in at the matched
    // place of the original word.
    QString SubstituteWord(const QString &word) const;
    // Runs SubstituteWord on every word of `text` (words end at the
    // separators, which pass through) and answers the result followed by
    // one blank.
    QString ApplyDictionary(const QString &text) const;
    // The same, with the way back from each spoken character to `text`.
    SpokenText ApplyDictionaryMapped(const QString &text) const;

    // Replaces the entries with the file's lines. The caller decides
    // whether to load at all (only with speech available and the file
    // present). False when the file cannot be read; the list is then empty.
    bool Load(const QString &path);
    // Lines end at CR, LF or CR LF; a NUL ends the text; every line, an
    // empty one too, is an entry. UTF-8, else Windows-1251.
    static QStringList EntriesFromBytes(const QByteArray &bytes);

    // Saves only into an existing, writable file and only a non-empty
    // list, so that a dictionary that was never loaded cannot wipe the
    // file; written atomically. Answers whether the file was written.
    bool Save(const QString &path) const;
    // Every entry followed by CR LF, UTF-8.
    QByteArray ToBytes() const;

private:
    QStringList EntryList;
    QList<DictionaryRule> Rules; // parallel to EntryList
};

} // namespace speech

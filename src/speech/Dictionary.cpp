/*
 * Changes words of a text by the first matching entry and maps each character of the result back
 * to the text. Entries are held twice, as raw lines for saving and as parsed rules for matching,
 * and a change to one list must be made at the same index in the other. ApplyDictionaryMapped cuts
 * the text into words and passes each to SubstituteWord, which walks the rules in list order, so
 * that order decides which entry wins.
 */
#include "speech/Dictionary.h"

#include "core/StateFile.h"
#include "core/TextLines.h"

#include <QCollator>
#include <QFile>

#include <algorithm>

namespace speech {

QString FoldCase(QStringView text)
{
    QString folded;
    folded.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            const char32_t lower = QChar::toLower(code);
            // A pair whose lower form needs only one unit keeps its original letters, since
            // writing the shorter form would shift every later position.
            if (QChar::requiresSurrogates(lower)) {
                folded += QChar(QChar::highSurrogate(lower));
                folded += QChar(QChar::lowSurrogate(lower));
            } else {
                folded += c;
                folded += text[i + 1];
            }
            ++i;
        } else {
            const char32_t lower = QChar::toLower(char32_t(c.unicode()));
            folded += QChar::requiresSurrogates(lower) ? c : QChar(char16_t(lower));
        }
    }
    return folded;
}

bool IsDictionarySeparator(QChar c)
{
    switch (c.unicode()) {
    case u' ':
    case u'.':
    case u',':
    case u':':
    case u';':
    case u'!':
    case u'?':
    case u'"':
        return true;
    default:
        return false;
    }
}

DictionaryRule ParseDictionaryEntry(const QString &entry)
{
    DictionaryRule rule;
    // The first "=" splits the entry, so "a=b=c" has the key "a" and the replacement "b=c".
    const qsizetype eq = entry.indexOf(u'=');
    if (eq < 0)
        return rule;
    QString key = entry.left(eq);
    rule.Replacement = entry.mid(eq + 1);
    // "$" counts only as the very first character, before any "*": "$*ing=in" gives a
    // case-sensitive WordEnd rule with the key "ing", while "*$x=y" keeps "$" in its key.
    if (key.startsWith(u'$')) {
        rule.CaseSensitive = true;
        key.remove(0, 1);
    }
    // The mode is read from both ends before either marker goes, so "*"
    // alone counts as a start marker with nothing left behind it.
    const bool starFirst = key.startsWith(u'*');
    if (starFirst)
        key.remove(0, 1);
    const bool starLast = key.endsWith(u'*');
    if (starLast)
        key.chop(1);
    if (starFirst && starLast)
        rule.Mode = DictionaryMatch::Inside;
    else if (starFirst)
        rule.Mode = DictionaryMatch::WordEnd;
    else if (starLast)
        rule.Mode = DictionaryMatch::WordStart;
    if (key.isEmpty())
        return rule;
    rule.Key = rule.CaseSensitive ? key : FoldCase(key);
    rule.HasKey = true;
    return rule;
}

void Dictionary::SetEntries(const QStringList &entries)
{
    EntryList = entries;
    Rules.clear();
    Rules.reserve(entries.size());
    // An entry without a key still gets a rule, or the indexes of the two lists would drift apart.
    for (const QString &entry : entries)
        Rules.append(ParseDictionaryEntry(entry));
}

void Dictionary::Append(const QString &entry)
{
    EntryList.append(entry);
    Rules.append(ParseDictionaryEntry(entry));
}

void Dictionary::Replace(int index, const QString &entry)
{
    if (index < 0 || index >= Count())
        return;
    EntryList[index] = entry;
    Rules[index] = ParseDictionaryEntry(entry);
}

int Dictionary::Remove(int index)
{
    if (index < 0 || index >= Count())
        return -1;
    EntryList.removeAt(index);
    Rules.removeAt(index);
    return index - 1;
}

void Dictionary::SortEntries()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList sorted = EntryList;
    std::stable_sort(sorted.begin(), sorted.end(),
        [&collator](const QString &a, const QString &b) { return collator.compare(a, b) < 0; });
    // Going through SetEntries parses the rules again in the new order. Sorting can therefore
    // change which of two matching entries is applied.
    SetEntries(sorted);
}

QString Dictionary::SubstituteWord(const QString &word) const
{
    QString folded;
    bool haveFolded = false;
    for (const DictionaryRule &rule : Rules) {
        if (!rule.HasKey)
            continue;
        // The word is folded at most once, and not at all while only case-sensitive rules have
        // been tried.
        if (!rule.CaseSensitive && !haveFolded) {
            folded = FoldCase(word);
            haveFolded = true;
        }
        const QString &w = rule.CaseSensitive ? word : folded;
        qsizetype at = -1;
        switch (rule.Mode) {
        case DictionaryMatch::WholeWord:
            if (w == rule.Key)
                at = 0;
            break;
        case DictionaryMatch::WordStart:
            if (w.startsWith(rule.Key))
                at = 0;
            break;
        case DictionaryMatch::WordEnd: {
            // Only the first occurrence is tested: for "*an" the word "banan" has it at 1, and 1 +
            // 2 is not 5, so the rule fails although the word ends in "an".
            const qsizetype first = w.indexOf(rule.Key);
            if (first >= 0 && first + rule.Key.size() == w.size())
                at = first;
            break;
        }
        case DictionaryMatch::Inside:
            at = w.indexOf(rule.Key);
            break;
        }
        if (at >= 0) {
            // One occurrence is replaced and the search ends, so later rules never see the result.
            // An empty replacement just deletes the key.
            QString result = word;
            result.replace(at, rule.Key.size(), rule.Replacement);
            return result;
        }
    }
    return word;
}

QString Dictionary::ApplyDictionary(const QString &text) const
{
    return ApplyDictionaryMapped(text).Text;
}

SpokenText Dictionary::ApplyDictionaryMapped(const QString &text) const
{
    // The closing " a" ends the last word at the blank; the "a" itself is
    // never appended, so the result ends in that one blank.
    const QString s = text + QStringLiteral(" a");
    // Positions are capped at the text's own length because the added blank lies beyond it: for
    // "Hi" that blank maps to 2..2, an empty range at the end.
    const int n = int(text.size());
    SpokenText out;
    out.Text.reserve(s.size() + 16);
    auto put = [&](const QString &piece, int from, int to) {
        out.Text += piece;
        for (qsizetype k = 0; k < piece.size(); ++k) {
            out.From.append(qMin(from, n));
            out.To.append(qMin(to, n));
        }
    };
    qsizetype wordStart = -1;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (IsDictionarySeparator(c)) {
            if (wordStart >= 0) {
                const QString word = s.mid(wordStart, i - wordStart);
                const QString spoken = SubstituteWord(word);
                if (spoken == word) {
                    for (qsizetype k = wordStart; k < i; ++k)
                        put(QString(s[k]), int(k), int(k) + 1);
                } else {
                    // The letters of a replacement have no single counterpart, so each maps to the
                    // whole word: with "dr=doctor", all six letters of "doctor" for a leading "dr"
                    // map to 0..2.
                    put(spoken, int(wordStart), int(i));
                }
                wordStart = -1;
            }
            put(QString(c), int(i), int(i) + 1);
        } else if (wordStart < 0) {
            wordStart = i;
        }
    }
    return out;
}

QStringList Dictionary::EntriesFromBytes(const QByteArray &bytes)
{
    QByteArray data = bytes;
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    return core::SplitTextLines(core::DecodeStateText(core::WithoutUtf8Bom(data)));
}

bool Dictionary::Load(const QString &path)
{
    SetEntries({});
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    SetEntries(EntriesFromBytes(file.readAll()));
    return true;
}

QByteArray Dictionary::ToBytes() const
{
    QString text;
    for (const QString &entry : EntryList) {
        text += entry;
        text += u"\r\n";
    }
    return core::EncodeStateText(text);
}

bool Dictionary::Save(const QString &path) const
{
    // A list emptied by Remove is refused too, so the file then keeps its earlier entries.
    if (EntryList.isEmpty() || !core::CanOpenExistingForWriting(path))
        return false;
    return core::WriteFileAtomically(path, ToBytes());
}

} // namespace speech

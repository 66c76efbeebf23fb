// The pronunciation dictionary: any file can be read and saved back to the
// same entries, and applying it to any text ends with the text's words
// passed through or replaced.
#include "FuzzCheck.h"
#include "speech/Dictionary.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    // "dictionary \x02 text"
    const qsizetype split = all.indexOf('\x02');
    const QByteArray file = split < 0 ? all : all.left(split);
    const QString text = split < 0 ? QString() : QString::fromUtf8(all.mid(split + 1));

    const QStringList entries = speech::Dictionary::EntriesFromBytes(file);
    speech::Dictionary dict(entries);
    FUZZ_CHECK(dict.Count() == entries.size());

    const QStringList reread = speech::Dictionary::EntriesFromBytes(dict.ToBytes());
    FUZZ_CHECK(reread.size() == entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i == 0 && entries[0].startsWith(QChar(0xFEFF)))
            continue;
        FUZZ_CHECK(reread[i] == entries[i]);
    }

    const QString spoken = dict.ApplyDictionary(text);
    FUZZ_CHECK(spoken.endsWith(u' '));
    // With no entry that has a key the text passes unchanged.
    bool anyKey = false;
    for (const QString &e : entries)
        anyKey = anyKey || speech::ParseDictionaryEntry(e).HasKey;
    if (!anyKey)
        FUZZ_CHECK(spoken == text + u' ');
    for (const QString &e : entries.mid(0, 4))
        dict.SubstituteWord(e);
    if (dict.Count() <= 64)
        dict.SortEntries();
    FUZZ_CHECK(speech::FoldCase(text).size() == text.size());
    return 0;
}

// The code-page converters and the replace-all helper. Replace-all is
// checked against the plain definition (replace the leftmost occurrence,
// search again from the start) where that definition ends.
#include "FuzzCheck.h"
#include "book/CodePages.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace {

// The rule as written, step by step; false when it did not end within the
// step budget.
bool NaiveReplaceAll(QByteArray &text, QByteArrayView searched, QByteArrayView replacement)
{
    for (int step = 0; step < 4096; ++step) {
        const qsizetype at = text.indexOf(searched);
        if (at < 0)
            return true;
        text.replace(at, searched.size(), replacement);
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView all(reinterpret_cast<const char *>(data), qsizetype(size));

    const QByteArray ansi = book::OemToAnsi(all);
    const qsizetype zero = all.indexOf('\0');
    FUZZ_CHECK(ansi.size() == (zero < 0 ? all.size() : zero));
    for (qsizetype i = 0; i < ansi.size(); ++i)
        FUZZ_CHECK((uchar(all[i]) < 0x80) == (uchar(ansi[i]) < 0x80) || ansi[i] == ' ' || ansi[i] == '+'
                   || ansi[i] == '-' || ansi[i] == '|' || ansi[i] == 'v');
    const QByteArray koi = book::KoiToAnsi(all);
    FUZZ_CHECK(koi.size() <= all.size());
    const int page = book::DetectCodePage(all);
    FUZZ_CHECK(page == 1 || page == 2);

    // "text \x01 searched \x01 replacement": the patterns stay short, as
    // the line filters' are.
    const qsizetype s1 = all.indexOf('\x01');
    if (s1 < 0)
        return 0;
    const qsizetype s2 = all.indexOf('\x01', s1 + 1);
    if (s2 < 0)
        return 0;
    const QByteArrayView searched = all.sliced(s1 + 1, s2 - s1 - 1);
    const QByteArrayView replacement = all.sliced(s2 + 1);
    if (searched.size() > 16 || replacement.size() > 16)
        return 0;
    const QByteArray text = all.first(s1).toByteArray();

    const QByteArray fast = book::ReplaceAll(text, searched, replacement);
    const QString fastText = book::ReplaceAll(QString::fromLatin1(text), QString::fromLatin1(searched),
                                              QString::fromLatin1(replacement));
    FUZZ_CHECK(QString::fromLatin1(fast) == fastText);
    if (searched.isEmpty()) {
        FUZZ_CHECK(fast == text);
    } else if (!QByteArrayView(replacement).contains(searched)) {
        QByteArray slow = text;
        if (NaiveReplaceAll(slow, searched, replacement)) {
            FUZZ_CHECK(fast == slow);
            FUZZ_CHECK(!fast.contains(searched));
        }
        // Runaway pairs end with a bounded result.
        FUZZ_CHECK(fast.size() <= text.size() + (2 * text.size() + 65536) * qsizetype(replacement.size()));
    }
    return 0;
}

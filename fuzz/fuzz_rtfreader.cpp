// The RTF reader on any bytes: it must end, in time linear in the input,
// whatever the nesting, the control words and their numbers.
#include "FuzzCheck.h"
#include "book/RtfReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView rtf(reinterpret_cast<const char *>(data), qsizetype(size));
    book::RtfReader::IsRtf(rtf);
    qsizetype chars = 0;
    book::RtfReader::Read(rtf, [&chars](QStringView line) { chars += line.size() + 1; });
    // Text comes from the input: a byte gives at most a character or two,
    // never unbounded output (a run-away \ucN or group repeat).
    FUZZ_CHECK(chars <= 2 * qsizetype(size) + 2);
    const QStringList lines = book::RtfReader::ReadLines(rtf);
    qsizetype again = 0;
    for (const QString &l : lines)
        again += l.size() + 1;
    FUZZ_CHECK(again == chars);
    return 0;
}

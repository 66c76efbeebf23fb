// The library file: any file can be read, and what is written reads back
// as the same list.
#include "FuzzCheck.h"
#include "core/StateFile.h"
#include "core/TextLines.h"
#include "library/Library.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    library::Library lib;
    if (!lib.ReadFromText(core::DecodeStateText(core::WithoutUtf8Bom(bytes)))) {
        FUZZ_CHECK(lib.Count() == 0);
        return 0;
    }
    // A made-up tail is bounded, however large the count.
    const qsizetype lines = core::SplitTextLines(core::DecodeStateText(bytes)).size();
    FUZZ_CHECK(lib.Count() <= lines / 5 + 1 + library::Library::MaxMadeUpEntries);

    const QByteArray saved = lib.ToBytes();
    library::Library again;
    FUZZ_CHECK(again.ReadFromText(core::DecodeStateText(core::WithoutUtf8Bom(saved))));
    FUZZ_CHECK(again.Count() == lib.Count());
    for (int i = 0; i < lib.Count(); ++i) {
        const library::LibraryEntry &a = lib.At(i);
        const library::LibraryEntry &b = again.At(i);
        // The first line's leading mark is taken as the file's own.
        if (i == 0 && a.Caption.startsWith(QChar(0xFEFF)))
            continue;
        FUZZ_CHECK(a == b);
    }
    FUZZ_CHECK(again.ToBytes() == saved || lib.At(0).Caption.startsWith(QChar(0xFEFF)));

    if (lib.Count() > 0) {
        lib.SetCaption(0, QString::fromLatin1(bytes.left(20)));
        lib.Remove(lib.Count() - 1);
        lib.ToBytes();
    }
    return 0;
}

// Markup removal on undecoded bytes and on decoded text: both forms must
// agree character for character (Latin-1 maps each byte to the character of
// the same number), and heading detection too.
#include "FuzzCheck.h"
#include "book/Markup.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString text = QString::fromLatin1(bytes);
    FUZZ_CHECK(book::IsHeadingLine(QByteArrayView(bytes)) == book::IsHeadingLine(QStringView(text)));

    const QByteArray strippedBytes = book::StripMarkup(bytes);
    const QString strippedText = book::StripMarkup(text);
    FUZZ_CHECK(strippedBytes == bytes);
    FUZZ_CHECK(strippedText == text);
    FUZZ_CHECK(QString::fromLatin1(strippedBytes) == strippedText);
    // No tag survives: every '<' left was made from an "&lt;", which took
    // one '&' of the input.
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    FUZZ_CHECK(strippedBytes.count('<') <= input.count('&'));

    // The same on a UTF-16 text that holds characters beyond Latin-1.
    if (size >= 2) {
        QString wide(qsizetype(size / 2), Qt::Uninitialized);
        std::memcpy(wide.data(), data, (size / 2) * 2);
        book::IsHeadingLine(QStringView(wide));
        book::StripMarkup(wide);
    }
    return 0;
}

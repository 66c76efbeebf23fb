// Markup removal on undecoded bytes and on decoded text: both forms must
// agree character for character (Latin-1 maps each byte to the character of
// the same number), and heading detection too. The input's lines as a
// book: each shown with its marks is the markup step's text, and the marks
// lie inside it, in order.
#include "FuzzCheck.h"
#include "book/LanguageMarks.h"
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

    const QByteArrayList lines = input.toByteArray().split('\n');
    book::LanguageMarks marks;
    marks.Scan([&](int n) { return lines.value(n - 1); }, int(lines.size()));
    for (int n = 1; n <= lines.size(); ++n) {
        const QString line = QString::fromUtf8(lines.at(n - 1));
        core::TextMarks found;
        const QString shown = marks.Shown(
            line, n, [](QString &l) { return book::StripMarkup(l); }, &found);
        QString copy = line;
        FUZZ_CHECK(shown == book::StripMarkup(copy));
        int end = 0;
        for (const auto &l : found.Languages) {
            FUZZ_CHECK(
                l.Start >= end && l.Length > 0 && l.Start + l.Length <= shown.size() && !l.Tag.isEmpty());
            end = l.Start + l.Length;
        }
        end = 0;
        for (const auto &note : found.Notes) {
            FUZZ_CHECK(note.Start >= end && note.Length > 0 && note.Start + note.Length <= shown.size());
            end = note.Start + note.Length;
        }
    }

    // The same on a UTF-16 text that holds characters beyond Latin-1.
    if (size >= 2) {
        QString wide(qsizetype(size / 2), Qt::Uninitialized);
        std::memcpy(wide.data(), data, (size / 2) * 2);
        book::IsHeadingLine(QStringView(wide));
        book::StripMarkup(wide);
    }
    return 0;
}

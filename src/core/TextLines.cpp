/*
 * Cuts text into lines in one pass and handles the UTF-8 byte order mark, which is looked for in
 * the raw bytes, before decoding.
 */
#include "core/TextLines.h"

namespace core {

QStringList SplitTextLines(QStringView text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start).toString());
            // Takes CR LF as one break; otherwise the LF would add an empty line.
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n)
        lines.append(text.mid(start).toString());
    return lines;
}

bool HasUtf8Bom(const QByteArray &bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF");
}

QByteArray WithoutUtf8Bom(const QByteArray &bytes)
{
    return HasUtf8Bom(bytes) ? bytes.mid(3) : bytes;
}

} // namespace core

/*
 * Converts between single-byte code pages and UTF-16, and tests bytes for being UTF-8. Bytes below
 * 0x80 stand for themselves; the upper 128 go through CodePageHighHalf, read by index when
 * decoding and searched when encoding. Both UTF-8 tests run the same scan and differ in how they
 * take a cut end and plain ASCII.
 */
#include "core/CodePage.h"

#include <array>

namespace core {

CodePage CodePageForCharset(int charset)
{
    switch (charset) {
    case 0: return CodePage::Cp1252;       // ANSI_CHARSET
    case 161: return CodePage::Cp1253;     // GREEK
    case 162: return CodePage::Cp1254;     // TURKISH
    case 163: return CodePage::Cp1258;     // VIETNAMESE
    case 177: return CodePage::Cp1255;     // HEBREW
    case 178: return CodePage::Cp1256;     // ARABIC
    case 186: return CodePage::Cp1257;     // BALTIC
    case 204: return CodePage::Cp1251;     // RUSSIAN
    case 222: return CodePage::Cp874;      // THAI
    case 238: return CodePage::Cp1250;     // EASTEUROPE
    case 255: return CodePage::Cp866;      // OEM
    default: return CodePage::Cp1251;
    }
}

QString Decode(QByteArrayView bytes, CodePage page)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    const char16_t *high = CodePageHighHalf[int(page)];
    // One byte gives one UTF-16 unit, so this loop fills the whole uninitialized string; byte 0xC0
    // takes high[0x40].
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        dst[i] = QChar(b < 0x80 ? char16_t(b) : high[b - 0x80]);
    }
    return out;
}

int ByteOf(CodePage page, char16_t ch)
{
    if (ch < 0x80)
        return ch;
    const char16_t *high = CodePageHighHalf[int(page)];
    // The lowest byte wins if a character stands twice in the table.
    for (int i = 0; i < 128; ++i)
        if (high[i] == ch)
            return 0x80 + i;
    return -1;
}

QByteArray Encode(QStringView text, CodePage page, char fallback)
{
    QByteArray out;
    out.reserve(text.size());
    // A character outside the BMP is two units here, each looked up on its own.
    for (QChar c : text) {
        const int b = ByteOf(page, c.unicode());
        out.append(b < 0 ? fallback : char(b));
    }
    return out;
}

namespace {
// Returns the length of the sequence starting at i, 0 when invalid,
// -1 when it is cut off by the end of the buffer.
int Utf8SequenceLength(QByteArrayView s, qsizetype i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len;
    char32_t cp;
    if (b0 < 0x80)
        return 1;
    // 0xC0 and 0xC1 could only begin overlong forms, and lead bytes above 0xF4 only values past
    // 0x10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; cp = b0 & 0x1F; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { len = 3; cp = b0 & 0x0F; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { len = 4; cp = b0 & 0x07; }
    else return 0;
    for (int k = 1; k < len; ++k) {
        if (i + k >= s.size())
            return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    // E0 80 80 comes out as 0, below 0x800, and is refused as overlong; ED A0 80 comes out as the
    // surrogate 0xD800.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool ScanUtf8(QByteArrayView s, bool tolerateCutEnd, bool *multiByte)
{
    *multiByte = false;
    for (qsizetype i = 0; i < s.size();) {
        const int len = Utf8SequenceLength(s, i);
        if (len == 0)
            return false;
        if (len < 0)
            return tolerateCutEnd;
        if (len > 1)
            *multiByte = true;
        i += len;
    }
    return true;
}
} // namespace

bool IsValidUtf8(QByteArrayView bytes)
{
    bool multi;
    return ScanUtf8(bytes, false, &multi);
}

bool LooksLikeUtf8(QByteArrayView bytes)
{
    // If the cut sequence is the only multi-byte one, multi stays false and so does the answer.
    bool multi;
    return ScanUtf8(bytes, true, &multi) && multi;
}

} // namespace core

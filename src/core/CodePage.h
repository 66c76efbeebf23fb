#pragma once
// Single-byte code pages: book bytes stay undecoded until they are shown, and
// then turn into Unicode through the page font's character set.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace core {

enum class CodePage {
    Cp1251, Cp1252, Cp1250, Cp1253, Cp1254, Cp1255, Cp1256, Cp1257, Cp1258, Cp874,
    Cp866, Koi8r,
    Count
};

extern const char16_t CodePageHighHalf[int(CodePage::Count)][128];

inline char16_t UnicodeOf(CodePage page, unsigned char byte)
{
    return byte < 0x80 ? char16_t(byte) : CodePageHighHalf[int(page)][byte - 0x80];
}

// Font character set number (as stored in the settings) to its code page;
// 1 (the default set) and anything unknown read as Windows-1251, the
// reader's home code page.
CodePage CodePageForCharset(int charset);

QString Decode(QByteArrayView bytes, CodePage page);
// Characters the page cannot hold become `fallback`.
QByteArray Encode(QStringView text, CodePage page, char fallback = '?');
// Byte of `page` holding `ch`, or -1.
int ByteOf(CodePage page, char16_t ch);

// Valid UTF-8 (no overlongs, no surrogates)?
bool IsValidUtf8(QByteArrayView bytes);
// Valid UTF-8 holding at least one multi-byte sequence; a sequence cut off
// at the very end (a buffer that ends mid-character) is tolerated.
bool LooksLikeUtf8(QByteArrayView bytes);

} // namespace core

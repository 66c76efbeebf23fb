#include "book/CodePages.h"

#include "core/CodePage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace book {

namespace {

// The look-alike of a code page 866 character that Windows-1251 lacks.
char LookAlike(char16_t ch)
{
    switch (ch) {
    case 0x2500: case 0x2550:   // horizontal lines
        return '-';
    case 0x2502: case 0x2551:   // vertical lines
        return '|';
    case 0x2219:                // bullet operator
        return char(0xB7);      // middle dot
    case 0x221A:                // square root
        return 'v';
    default:
        break;
    }
    if (ch >= 0x2500 && ch <= 0x257F)
        return '+';             // corners, tees and crosses
    return ' ';                 // shades, blocks, black square
}

std::array<unsigned char, 256> MakeOemTable()
{
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) {
        if (b < 0x80) {
            table[b] = static_cast<unsigned char>(b);
            continue;
        }
        const char16_t ch = core::UnicodeOf(core::CodePage::Cp866, static_cast<unsigned char>(b));
        const int ansi = core::ByteOf(core::CodePage::Cp1251, ch);
        table[b] = static_cast<unsigned char>(ansi >= 0 ? ansi : LookAlike(ch));
    }
    return table;
}

const std::array<unsigned char, 256> &OemTable()
{
    static const std::array<unsigned char, 256> table = MakeOemTable();
    return table;
}

std::array<unsigned char, 256> MakeKoiTable()
{
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<unsigned char>(b);
    table[0xA3] = 0xA5;
    for (int b = 0xC0; b < 256; ++b) {
        const char16_t ch = core::UnicodeOf(core::CodePage::Koi8r, static_cast<unsigned char>(b));
        table[b] = static_cast<unsigned char>(core::ByteOf(core::CodePage::Cp866, ch));
    }
    return table;
}

void ReplaceOnce(QByteArray &text, QByteArrayView searched, QByteArrayView replacement)
{
    text.replace(searched, replacement);
}

void ReplaceOnce(QString &text, QStringView searched, QStringView replacement)
{
    text.replace(searched.toString(), replacement.toString());
}

template <class Str, class View>
void ReplaceAllImpl(Str &text, View searched, View replacement)
{
    using Ch = std::remove_cv_t<std::remove_pointer_t<decltype(searched.data())>>;
    const qsizetype m = searched.size();
    if (m == 0)
        return;
    qsizetype idx = text.indexOf(searched);
    if (idx < 0)
        return;
    if (replacement.size() >= m && replacement.indexOf(searched) >= 0) {
        // Rescanning would never end: replace once, left to right.
        ReplaceOnce(text, searched, replacement);
        return;
    }

    // `out` holds the text already treated and never contains `searched`;
    // characters enter it one by one near a replacement (where new matches
    // can form across its end) and in bulk elsewhere.
    const Ch *src = text.constData();
    const qsizetype n = text.size();
    const Ch *f = searched.data();
    const Ch *r = replacement.data();
    const qsizetype rSize = replacement.size();
    Str out;
    out.reserve(n);
    qsizetype pos = 0;                 // next unread character of text
    qsizetype dirty = 0;               // characters of text to feed one by one
    std::vector<qsizetype> pending;    // read positions in `replacement`, innermost last
    // Matches completed by a replacement's own characters can feed each
    // other without end ("a-" -> "--aa" after an "a") or double the text at
    // every step; a pair that terminates sensibly makes at most one such
    // replacement per character of the text.
    qsizetype nestedLeft = n + 65536;

    auto feed = [&](Ch c, bool fromReplacement) {
        out.append(c);
        const qsizetype size = out.size();
        if (fromReplacement && nestedLeft == 0)
            return;
        if (size >= m && c == f[m - 1]
            && std::memcmp(out.constData() + size - m, f, size_t(m) * sizeof(Ch)) == 0) {
            out.chop(m);
            pending.push_back(0);
            dirty = m - 1;
            if (fromReplacement)
                --nestedLeft;
        }
    };

    for (;;) {
        if (!pending.empty()) {
            qsizetype &at = pending.back();
            if (at == rSize) {
                pending.pop_back();
                continue;
            }
            const Ch c = r[at++];
            feed(c, true);
            continue;
        }
        if (dirty > 0) {
            if (pos == n)
                break;
            --dirty;
            feed(src[pos++], false);
            if (dirty == 0 && pending.empty())
                idx = text.indexOf(searched, pos - (m - 1));
            continue;
        }
        // Clean: the last m - 1 characters of `out` are text[pos - m + 1, pos),
        // so the next match, if any, is the one indexOf found.
        if (idx < 0) {
            out.append(src + pos, n - pos);
            break;
        }
        const qsizetype end = idx + m;
        out.append(src + pos, end - pos);
        out.chop(m);
        pos = end;
        pending.push_back(0);
        dirty = m - 1;
        if (dirty == 0)
            idx = text.indexOf(searched, pos);
    }
    text = std::move(out);
}

} // namespace

const std::array<unsigned char, 256> KoiTable = MakeKoiTable();

QByteArray OemToAnsi(QByteArrayView text)
{
    const qsizetype zero = text.indexOf('\0');
    if (zero >= 0)
        text = text.first(zero);
    const auto &table = OemTable();
    QByteArray out(text.size(), Qt::Uninitialized);
    char *dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        dst[i] = char(table[static_cast<unsigned char>(text[i])]);
    return out;
}

QByteArray KoiToAnsi(QByteArrayView text)
{
    QByteArray oem(text.size(), Qt::Uninitialized);
    char *dst = oem.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        dst[i] = char(KoiTable[static_cast<unsigned char>(text[i])]);
    return OemToAnsi(oem);
}

int DetectCodePage(QByteArrayView text)
{
    auto capitals = [](QByteArrayView bytes) {
        qsizetype count = 0;
        for (char c : bytes)
            count += (c == char(0xCE) || c == char(0xD2) || c == char(0xC5));
        return count;
    };
    return capitals(text) < capitals(OemToAnsi(text)) ? 2 : 1;
}

void ReplaceAllInPlace(QByteArray &text, QByteArrayView searched, QByteArrayView replacement)
{
    ReplaceAllImpl(text, searched, replacement);
}

void ReplaceAllInPlace(QString &text, QStringView searched, QStringView replacement)
{
    ReplaceAllImpl(text, searched, replacement);
}

QByteArray ReplaceAll(QByteArray text, QByteArrayView searched, QByteArrayView replacement)
{
    ReplaceAllImpl(text, searched, replacement);
    return text;
}

QString ReplaceAll(QString text, QStringView searched, QStringView replacement)
{
    ReplaceAllImpl(text, searched, replacement);
    return text;
}

} // namespace book

#include "book/LineWrap.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>

namespace book {

namespace {
inline bool IsBreak(char c) { return c == ' ' || c == '-' || c == '\t'; }
inline bool IsQuote(char c) { return c == '\'' || c == '"'; }
inline bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}

qsizetype CharCount(QByteArrayView line, bool utf8)
{
    if (!utf8)
        return line.size();
    qsizetype count = 0;
    for (char c : line)
        count += !IsContinuation(c);
    return count;
}

std::vector<qsizetype> WrapCuts(QByteArrayView line, bool utf8)
{
    // 0 plain, 1 break character, 2 quote character.
    static const auto kind = [] {
        std::array<unsigned char, 256> k{};
        k[uchar(' ')] = k[uchar('-')] = k[uchar('\t')] = 1;
        k[uchar('\'')] = k[uchar('"')] = 2;
        return k;
    }();

    std::vector<qsizetype> cuts;
    const qsizetype n = line.size();
    if (CharCount(line, utf8) <= WrapWidth)
        return cuts;
    // Start of the last character: a cut is kept only before it.
    qsizetype lastChar = n - 1;
    if (utf8)
        while (lastChar > 0 && IsContinuation(line[lastChar]))
            --lastChar;

    const char *t = line.data();
    qsizetype s = 0;        // piece start
    qsizetype b = -1;       // last break character outside quotes (-1: none)
    qsizetype c = 1;        // column of the next character within the piece
    char quote = 0;
    qsizetype p = 0;

    auto examine = [&](char ch) {
        const unsigned char k = kind[uchar(ch)];
        if (k == 2) {
            if (!quote)
                quote = ch;
            else if (ch == quote)
                quote = 0;
        } else if (k == 1 && !quote) {
            b = p;
        }
    };
    // The end-of-piece test made after every character.
    auto endPiece = [&](char ch) {
        if (quote || c <= WrapWidth || b <= s)
            return;
        const qsizetype p0 = p;
        if (kind[uchar(ch)] != 2)
            while (p < n && kind[uchar(t[p])] == 1)
                ++p;
        if (p < lastChar)
            cuts.push_back(b + 1);
        c = CharCount(QByteArrayView(t + b + 1, p0 - b - 1), utf8) + 1;
        s = b + 1;
        b = s;
    };

    while (p < n) {
        if (quote) {
            // Inside quotes nothing but the closing quote matters and no
            // piece can end: go straight to it.
            const char *q = static_cast<const char *>(std::memchr(t + p, quote, size_t(n - p)));
            const qsizetype end = q ? q - t : n;
            c += CharCount(QByteArrayView(t + p, end - p), utf8);
            p = end;
            if (p == n)
                break;
        } else if (!utf8 && c <= WrapWidth) {
            // Up to column 80 no piece can end: only breaks and quotes
            // matter, so run through those bytes without the test.
            const qsizetype stop = std::min(n, p + (WrapWidth + 1 - c));
            c += stop - p;
            const size_t span = size_t(stop - p);
            if (!std::memchr(t + p, '\'', span) && !std::memchr(t + p, '"', span)) {
                // No quotes: only the last break of the stretch counts.
                for (qsizetype i = stop - 1; i >= p; --i)
                    if (kind[uchar(t[i])] == 1) {
                        b = i;
                        break;
                    }
                p = stop;
            } else {
                for (; p < stop; ++p)
                    if (kind[uchar(t[p])])
                        examine(t[p]);
            }
            endPiece(t[p - 1]);
            continue;
        }
        const char ch = t[p];
        examine(ch);
        ++p;
        if (!utf8 || !IsContinuation(ch))
            ++c;
        endPiece(ch);
    }
    return cuts;
}

std::vector<qsizetype> WrapCutsWithoutMarks(QByteArrayView line, bool utf8)
{
    // The length of the mark at `at`, 0 when none begins there.
    auto markAt = [&line](qsizetype at) -> qsizetype {
        const QByteArrayView rest = line.sliced(at);
        for (const QByteArrayView fixed : { QByteArrayView("</span>"), QByteArrayView("<a type=\"note\">"),
                 QByteArrayView("</a>") })
            if (rest.startsWith(fixed))
                return fixed.size();
        static constexpr QByteArrayView open("<span xml:lang=\"");
        if (rest.startsWith(open)) {
            const qsizetype end = rest.indexOf("\">", open.size());
            if (end > 0 && rest.sliced(open.size(), end - open.size()).indexOf('<') < 0)
                return end + 2;
        }
        return 0;
    };
    if (!line.contains('<'))
        return WrapCuts(line, utf8);
    QByteArray bare;
    bare.reserve(line.size());
    std::vector<qsizetype> origin; // of each byte of `bare` in `line`
    origin.reserve(size_t(line.size()));
    for (qsizetype at = 0; at < line.size();) {
        if (line[at] == '<') {
            if (const qsizetype length = markAt(at)) {
                at += length;
                continue;
            }
        }
        bare.append(line[at]);
        origin.push_back(at);
        ++at;
    }
    if (bare.size() == line.size())
        return WrapCuts(line, utf8);
    std::vector<qsizetype> cuts = WrapCuts(bare, utf8);
    for (qsizetype &cut : cuts)
        cut = origin[size_t(cut - 1)] + 1;
    return cuts;
}

std::vector<qsizetype> LimitPieces(QByteArrayView line, const std::vector<qsizetype> &cuts, bool utf8,
                                   qsizetype maxBytes)
{
    std::vector<qsizetype> out;
    qsizetype start = 0;
    auto limitUpTo = [&](qsizetype end) {
        while (end - start > maxBytes) {
            qsizetype cut = start + maxBytes;
            // Never inside a multi-byte character.
            while (utf8 && cut > start + 1 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
                --cut;
            out.push_back(cut);
            start = cut;
        }
    };
    for (qsizetype cut : cuts) {
        limitUpTo(cut);
        out.push_back(cut);
        start = cut;
    }
    limitUpTo(line.size());
    return out;
}

} // namespace book

#include "app/FontCharset.h"

namespace app {

namespace {
struct Pair {
    int Charset;
    QFontDatabase::WritingSystem System;
};
// The first row of a writing system is the set it gives when chosen.
const Pair Pairs[] = {
    {1, QFontDatabase::Any},         // DEFAULT_CHARSET
    {0, QFontDatabase::Latin},       // ANSI (Western)
    {238, QFontDatabase::Latin},     // Central European
    {162, QFontDatabase::Latin},     // Turkish
    {186, QFontDatabase::Latin},     // Baltic
    {204, QFontDatabase::Cyrillic},  // Russian
    {255, QFontDatabase::Cyrillic},  // OEM (866)
    {161, QFontDatabase::Greek},
    {177, QFontDatabase::Hebrew},
    {178, QFontDatabase::Arabic},
    {222, QFontDatabase::Thai},
    {163, QFontDatabase::Vietnamese},
};
} // namespace

QFontDatabase::WritingSystem WritingSystemForCharset(int charset)
{
    for (const Pair &p : Pairs)
        if (p.Charset == charset)
            return p.System;
    return QFontDatabase::Any;
}

int CharsetForWritingSystem(QFontDatabase::WritingSystem ws, int current)
{
    if (WritingSystemForCharset(current) == ws)
        return current;
    for (const Pair &p : Pairs)
        if (p.System == ws)
            return p.Charset;
    return current;
}

} // namespace app

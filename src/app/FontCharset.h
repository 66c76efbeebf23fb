#pragma once
// The page font's character set (the number kept as Font_Charset, which
// decides how 8-bit books are decoded) and the writing system the font
// dialog offers in its place.
#include <QFontDatabase>

namespace app {

// The writing system that stands for a character set in the font dialog.
QFontDatabase::WritingSystem WritingSystemForCharset(int charset);

// The character set for the writing system chosen in the font dialog.
// `current` is kept when the choice still stands for it (Latin for a
// Central European set) or when no 8-bit code page serves the writing
// system (Japanese, Korean, Chinese and the like).
int CharsetForWritingSystem(QFontDatabase::WritingSystem ws, int current);

} // namespace app

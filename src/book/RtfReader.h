#pragma once
// Turns an RTF document into plain text, one line per paragraph, the way a
// rich-text control shows it when saved as text. Only the text is kept:
// formatting, pictures, font and style tables and other destinations are
// dropped. Works in one pass without recursion, so any nesting depth and any
// size of input is read in linear time, and a cut-off file gives the text up
// to the cut.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace book {

class RtfReader {
public:
    // Does the text start as an RTF document ("{\rtf")?
    static bool IsRtf(QByteArrayView bytes);

    // Reads an RTF document and hands each line to `lineOut`, in order:
    // \par and \line end a line, \tab is a tab, a table row is one line with
    // its cells separated by tabs. A line ends without its line break. After
    // the last break the remaining text is one more line only when it is
    // not empty (a document ending in \par has no empty last line).
    // `\'hh` is decoded in the code page of the current font's character
    // set, else the document's \ansicpg (Windows-1251 when it names none).
    static void Read(QByteArrayView rtf, const std::function<void(QStringView line)> &lineOut);

    // The same, collected into a list.
    static QStringList ReadLines(QByteArrayView rtf);
};

} // namespace book

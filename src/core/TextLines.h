#pragma once
// Line splitting shared by the line-based state files (library, dictionary).
#include <QByteArray>
#include <QStringList>
#include <QStringView>

namespace core {

// Lines ending at CR, LF or CR LF. A line break at the very end does not
// open one more (empty) line, so "a\r\nb\r\n" gives two lines and an empty
// text none; empty lines in between are kept.
QStringList SplitTextLines(QStringView text);

// A UTF-8 byte order mark that an editor may have put in front of a state
// file would otherwise become part of its first line.
QByteArray WithoutUtf8Bom(const QByteArray &bytes);
bool HasUtf8Bom(const QByteArray &bytes);

} // namespace core

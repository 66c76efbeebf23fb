#pragma once
// Byte-to-byte decoders of the book's single-byte code pages, the guess
// between the Windows and the DOS code page, and the replace-all helper that
// the line filters are built on.
//
// Book bytes stay undecoded: "ANSI" here is Windows-1251 and "OEM" is 866.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>

namespace book {

// Code page 866 -> Windows-1251, up to (not including) the first zero byte.
// Bytes below 0x80 are unchanged and letters map to the same letters. The
// characters 1251 lacks become look-alikes: the pure horizontal box lines
// (single and double) '-', the pure vertical ones '|', every corner, tee and
// cross '+', the shades and blocks (light/medium/dark shade, full, upper,
// lower, left and right half block, black square) a blank, the bullet
// operator the middle dot 0xB7 and the square root 'v'.
QByteArray OemToAnsi(QByteArrayView text);

// KOI8-R byte -> code page 866 byte: 0x00..0xBF map to themselves except
// 0xA3 (small io) -> 0xA5 (small ie); 0xC0..0xFF map to the 866 byte of the
// same letter.
extern const std::array<unsigned char, 256> KoiTable;

// KOI8-R -> Windows-1251: every byte through KoiTable, then OemToAnsi (so a
// zero byte ends the result, as it does for OemToAnsi).
QByteArray KoiToAnsi(QByteArrayView text);

// 1 when the text reads as Windows-1251, 2 when it reads as 866: compares
// the count of the bytes 0xCE, 0xD2, 0xC5 (capitals O, TE, IE in 1251) in the
// text with their count in its OemToAnsi decoding; a tie gives 1. Meant for
// the undecoded bytes of the book's first lines.
int DetectCodePage(QByteArrayView text);

// While `searched` occurs in `text`, replaces its leftmost occurrence by
// `replacement`, searching again from the start after every replacement, so
// that text produced by a replacement takes part in later matches ("aa" by
// "a" turns "aaaa" into "a"). Case-sensitive. An empty `searched` changes
// nothing. Runs in one pass (a replacement can only create a match that
// begins at most length(searched) - 1 characters before it), so its cost is
// linear in the text for the helpers' short patterns.
// A `replacement` that contains `searched` would never finish: such a pair
// is replaced once, left to right, without rescanning. Other pairs can run
// away too (matches made of replacement text alone, as "a-" -> "--aa"):
// after more than length(text) + 65536 matches that a replacement's own
// characters completed, such matches are left as they stand.
void ReplaceAllInPlace(QByteArray &text, QByteArrayView searched, QByteArrayView replacement);
void ReplaceAllInPlace(QString &text, QStringView searched, QStringView replacement);
QByteArray ReplaceAll(QByteArray text, QByteArrayView searched, QByteArrayView replacement);
QString ReplaceAll(QString text, QStringView searched, QStringView replacement);

} // namespace book

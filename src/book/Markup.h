#pragma once
// Line-by-line markup removal for HTML, FB2 and XML books. There is no
// document model: each line is treated by itself, and only a handful of tags
// and entities are known; every other tag is simply cut out.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace book {

// Removes markup from `line` in place and returns the result:
//  - tab -> four blanks;
//  - <HR> <hr> <BR> <br> -> CR LF; </P> </p> -> nothing;
//  - <P> <p> -> CR LF + four blanks; "<P " "<p " -> CR LF + four blanks + "<"
//    (the rest of that tag is then cut like any other);
//  - &nbsp; -> blank, &quot; -> '"';
//  - tags: while a '<' is left: with no '>' at all, cut from the first '<'
//    to the end; with the first '>' before the first '<', cut from the
//    start through that '>' (the tail of a tag begun on an earlier line);
//    else cut from the first '<' through the first '>';
//  - &lt; -> '<', &gt; -> '>' (after the tags, so decoded brackets stay).
// Each step replaces until no occurrence is left (ReplaceAllInPlace).
// The byte version works on undecoded book bytes, the QString version on
// decoded lines; both give the same result for the same characters.
QByteArray StripMarkup(QByteArray &line);
QString StripMarkup(QString &line);

// True when the line, upper-cased, holds "<TITLE", "<H1" ... "<H5": an HTML
// title or heading of levels 1 to 5, or an FB2 title element. Only ASCII
// letters are case-folded (no Unicode folding can turn another letter into
// one of these).
bool IsHeadingLine(QByteArrayView line);
bool IsHeadingLine(QStringView line);

// True for the books whose lines carry markup to remove when they are laid
// out: HTML (.htm, .html, .xhtml, .shtml), FB2 and XML, by the file's
// extension in any letter case. Every other book (plain text, the clipboard,
// converted documents, files without extension) is shown as written.
bool HasMarkup(const QString &fileName);

} // namespace book

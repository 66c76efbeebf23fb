/*
 * Reads a FictionBook's tags in one pass over its XML. Parse keeps the chain of open elements, so
 * that a name counts only at its proper depth, and hands author and coverpage to helpers that
 * consume the element whole. The cover takes two steps: the coverpage gives an id, and a later
 * binary with that id gives the picture. If the XML breaks before that, FindBinary searches the
 * raw bytes instead.
 */
#include "book/Fb2Metadata.h"

#include <QFile>
#include <QXmlStreamReader>

namespace book {

namespace {

// Only what a player can show is taken as a cover.
bool IsPicture(const QByteArray &bytes)
{
    // The leading bytes of a JPEG or PNG file decide, not the content type the book declares.
    return bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n");
}

// Reader at <author>: "First Middle Last", else the nickname.
QString ReadAuthor(QXmlStreamReader &r)
{
    QString first, middle, last, nickname;
    while (r.readNextStartElement()) {
        const QString name = r.name().toString();
        // Consumes the child up to its end tag, so the next turn of the loop meets its sibling,
        // and the loop ends at the author's own end tag.
        const QString text = r.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        if (name == QLatin1String("first-name"))
            first = text;
        else if (name == QLatin1String("middle-name"))
            middle = text;
        else if (name == QLatin1String("last-name"))
            last = text;
        else if (name == QLatin1String("nickname"))
            nickname = text;
    }
    QStringList parts;
    for (const QString &part : { first, middle, last }) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.isEmpty() ? nickname : parts.join(QLatin1Char(' '));
}

// Reader at <coverpage>: the first image's reference.
QString ReadCoverRef(QXmlStreamReader &r)
{
    QString ref;
    while (r.readNextStartElement()) {
        if (ref.isEmpty() && r.name() == QLatin1String("image")) {
            // The link's prefix is the book's own choice (l:, xlink:).
            for (const QXmlStreamAttribute &a : r.attributes()) {
                if (a.name() == QLatin1String("href"))
                    ref = a.value().toString().trimmed();
            }
        }
        // Needed for every child, images included, or the loop would descend into it instead of
        // going on to the next.
        r.skipCurrentElement();
    }
    return ref;
}

// A binary found by a plain search, for books whose XML breaks before the
// binaries at their end (an undeclared entity in the text is common).
QByteArray FindBinary(const QByteArray &xml, const QString &id)
{
    const QByteArray key = id.toUtf8();
    for (qsizetype at = xml.indexOf("<binary"); at >= 0; at = xml.indexOf("<binary", at + 1)) {
        const qsizetype close = xml.indexOf('>', at);
        if (close < 0)
            return {};
        const QByteArray tag = xml.mid(at, close - at);
        // The quotes belong to the search, so the id "pic1" does not match "pic10".
        if (!tag.contains("id=\"" + key + '"') && !tag.contains("id='" + key + '\''))
            continue;
        const qsizetype end = xml.indexOf("</binary>", close);
        if (end < 0)
            return {};
        return QByteArray::fromBase64(xml.mid(close + 1, end - close - 1));
    }
    return {};
}

} // namespace

BookMetadata Fb2Metadata::Parse(const QByteArray &xml)
{
    BookMetadata m;
    QString coverId;
    bool authorRead = false;
    QStringList open; // the elements the reader is in, outermost first
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType token = r.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (!open.isEmpty())
                open.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const QString name = r.name().toString();
        // Three open elements mean the root, description and title-info, so an author in
        // document-info does not count.
        const bool inTitleInfo = open.size() == 3 && open.at(1) == QLatin1String("description")
            && open.at(2) == QLatin1String("title-info");
        if (open.size() == 1 && name == QLatin1String("body")) {
            r.skipCurrentElement();
        } else if (inTitleInfo && name == QLatin1String("book-title") && m.Title.isEmpty()) {
            m.Title = r.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        } else if (inTitleInfo && name == QLatin1String("author") && !authorRead) {
            // Set even when the author turns out to have no name, so a second author is never
            // taken in place of the first.
            authorRead = true;
            m.Author = ReadAuthor(r);
        } else if (inTitleInfo && name == QLatin1String("coverpage") && coverId.isEmpty()) {
            const QString ref = ReadCoverRef(r);
            // Only a picture inside the book itself.
            if (ref.startsWith(QLatin1Char('#')))
                coverId = ref.mid(1);
        } else if (open.size() == 1 && name == QLatin1String("binary") && !coverId.isEmpty() && m.Cover.isEmpty()
                   && r.attributes().value(QLatin1String("id")) == coverId) {
            const QByteArray bytes = QByteArray::fromBase64(r.readElementText().toLatin1());
            if (IsPicture(bytes))
                m.Cover = bytes;
        } else {
            // Only elements that are entered go on the stack. The branches above consume theirs,
            // end tag included, and pushing those too would leave the depth too large for the rest
            // of the book.
            open.append(name);
        }
    }
    if (r.hasError() && !coverId.isEmpty() && m.Cover.isEmpty()) {
        const QByteArray bytes = FindBinary(xml, coverId);
        if (IsPicture(bytes))
            m.Cover = bytes;
    }
    return m;
}

BookMetadata Fb2Metadata::Read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxBytes)
        return {};
    return Parse(file.read(MaxBytes));
}

} // namespace book

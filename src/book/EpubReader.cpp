/*
 * Turns an open EPUB archive into text lines with contents entries, and reads title, author and
 * cover from the same package data. Convert runs in a fixed order: package, spine check,
 * encryption check, navigation, and then the text. Navigation has to come before the text, because
 * the wanted targets are noted by line number while the lines stream past. LineSink's running line
 * count links the two: it dates document starts and anchors, which are turned into sorted entries
 * at the end. Faults in the package or spine are thrown, while faulty navigation just yields no
 * points.
 */
#include "book/EpubReader.h"

#include "book/XhtmlText.h"
#include "core/TextMarks.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace book {

namespace {

const QString ContainerName = QStringLiteral("META-INF/container.xml");
const QString EncryptionName = QStringLiteral("META-INF/encryption.xml");

// One manifest entry, stored in Package::Items under its id. Href is empty when ResolvePath
// refuses the reference; Convert reports a spine item like that as missing.
struct ManifestItem {
    QString Href;          // resolved path inside the archive
    QString MediaType;
    QString Properties;
    // The id of another manifest item, not a path; Convert follows it when this item's type is not
    // markup.
    QString Fallback;
};

struct Package {
    QString Path;
    QString Title;
    QString Creator;
    QString Language; // the first dc:language
    QString CoverId; // EPUB 2: <meta name="cover" content="id">
    QHash<QString, ManifestItem> Items;
    // Runs parallel to SpineLinear: both get one element for each itemref, so the same index fits
    // both.
    QStringList SpineIds;
    QList<bool> SpineLinear;
    // The spine's toc attribute, an item id. It may be empty or name nothing, in which case
    // Convert looks for the NCX by media type.
    QString NcxId;
};

// A navigation target before it has a line number. Path and Fragment are already decoded, so they
// can be compared with manifest paths and element ids.
struct NavPoint {
    QByteArray Text;
    QString Path;
    QString Fragment;
};

// "OEBPS/text/ch1.xhtml" gives "OEBPS/text". A name without a slash gives an empty string, which
// ResolvePath takes as the archive's root.
QString Folder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// A reference inside the book, resolved against the folder of the document
// that holds it: percent-decoded, "." and ".." applied. Empty when it
// leaves the archive or names another site.
QString ResolvePath(const QString &baseFolder, QString href, QString *fragment = nullptr)
{
    // The fragment is cut off before decoding, so an encoded "%23" within a file name is not taken
    // for the separator.
    const qsizetype hash = href.indexOf(QLatin1Char('#'));
    if (fragment)
        *fragment = hash < 0 ? QString() : QUrl::fromPercentEncoding(href.mid(hash + 1).toUtf8());
    if (hash >= 0)
        href.truncate(hash);
    if (href.contains(QLatin1String("://")) || href.startsWith(QLatin1String("mailto:")))
        return {};
    href = QUrl::fromPercentEncoding(href.toUtf8());
    // A leading slash means the archive's root; the empty part it makes is dropped by the split.
    // With the base "OEBPS/text", "../img/a%20b.png" becomes "OEBPS/text/../img/a b.png" and ends
    // as "OEBPS/img/a b.png".
    QString joined = href.startsWith(QLatin1Char('/')) || baseFolder.isEmpty() ? href : baseFolder + QLatin1Char('/') + href;
    QStringList parts;
    for (const QString &part : joined.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // There are more ".." than folders to leave, so the reference points outside the
            // archive.
            if (parts.isEmpty())
                return {};
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join(QLatin1Char('/'));
}

QString XmlError(const QXmlStreamReader &r)
{
    return QStringLiteral("%1, line %2").arg(r.errorString()).arg(r.lineNumber());
}

// Matches whole words, case included: "nav" is found in "scripted nav" but not in "navigation".
bool HasWord(const QString &list, const QString &word)
{
    return list.split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(word);
}

// Finds the package document's path. A rootfile with the package media type is preferred; without
// one, the first rootfile that has a path is used.
QString PackagePath(ZipArchive &zip)
{
    const QString book = zip.DisplayName();
    const qint64 index = zip.Find(ContainerName);
    if (index < 0)
        throw ArchiveError(core::Message::Keyed("Msg_EpubNoContainer", { book }));
    QXmlStreamReader r(zip.ReadAll(index, zip.Budget().Limits.MaxXmlBytes));
    QString first, package;
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != QLatin1String("rootfile"))
            continue;
        const QString path = r.attributes().value(QLatin1String("full-path")).toString();
        if (first.isEmpty())
            first = path;
        if (package.isEmpty()
            && r.attributes().value(QLatin1String("media-type")) == QLatin1String("application/oebps-package+xml"))
            package = path;
    }
    // Checked after the loop, so a fault further down the container rejects it even when a
    // rootfile was already found.
    if (r.hasError())
        throw ArchiveError(core::Message::Keyed("Msg_EpubContainerBroken", { book, XmlError(r) }));
    if (package.isEmpty())
        package = first;
    package = ResolvePath(QString(), package);
    // Empty when no rootfile gave a path, and also when the path given leads out of the archive.
    if (package.isEmpty())
        throw ArchiveError(core::Message::Keyed("Msg_EpubNoPackageNamed", { book }));
    return package;
}

// Collects all that the other steps need in one pass. Elements are compared by local name, so
// "dc:title" matches "title" whatever prefix the book uses.
Package ReadPackage(ZipArchive &zip)
{
    const QString book = zip.DisplayName();
    Package p;
    p.Path = PackagePath(zip);
    const qint64 index = zip.Find(p.Path);
    if (index < 0)
        throw ArchiveError(core::Message::Keyed("Msg_EpubPackageMissing", { p.Path, book }));
    const QString folder = Folder(p.Path);
    QXmlStreamReader r(zip.ReadAll(index, zip.Budget().Limits.MaxXmlBytes));
    // Keeps title, language, creator and meta elements outside the metadata block from being taken
    // for the book's own.
    bool inMetadata = false;
    bool sawPackage = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::EndElement && r.name() == QLatin1String("metadata"))
            inMetadata = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto name = r.name();
        const QXmlStreamAttributes a = r.attributes();
        if (name == QLatin1String("package")) {
            sawPackage = true;
        } else if (name == QLatin1String("metadata")) {
            inMetadata = true;
        } else if (inMetadata && name == QLatin1String("title") && p.Title.isEmpty()) {
            // IncludeChildElements keeps the text of nested elements, which would otherwise raise
            // an error. A blank title leaves the field empty, so the next title element still gets
            // its chance.
            p.Title = r.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        } else if (inMetadata && name == QLatin1String("language") && p.Language.isEmpty()) {
            p.Language = r.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (inMetadata && name == QLatin1String("creator") && p.Creator.isEmpty()) {
            p.Creator = r.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
        } else if (inMetadata && name == QLatin1String("meta")
            && a.value(QLatin1String("name")) == QLatin1String("cover")) {
            p.CoverId = a.value(QLatin1String("content")).toString();
        } else if (name == QLatin1String("item")) {
            const QString id = a.value(QLatin1String("id")).toString();
            ManifestItem item;
            item.Href = ResolvePath(folder, a.value(QLatin1String("href")).toString());
            item.MediaType = a.value(QLatin1String("media-type")).toString().trimmed().toLower();
            item.Properties = a.value(QLatin1String("properties")).toString();
            item.Fallback = a.value(QLatin1String("fallback")).toString();
            // The first item with an id wins over later duplicates. Items without an id are left
            // out, so looking up an empty id finds nothing; the fallback search in Convert relies
            // on this.
            if (!id.isEmpty() && !p.Items.contains(id))
                p.Items.insert(id, item);
        } else if (name == QLatin1String("spine")) {
            p.NcxId = a.value(QLatin1String("toc")).toString();
        } else if (name == QLatin1String("itemref")) {
            p.SpineIds.append(a.value(QLatin1String("idref")).toString());
            // Just the value "no" makes an item non-linear; a missing attribute counts as linear.
            p.SpineLinear.append(a.value(QLatin1String("linear")).trimmed() != QLatin1String("no"));
        }
    }
    // Well-formed XML without a package element is refused as well, with its own reason in the
    // message.
    if (r.hasError() || !sawPackage)
        throw ArchiveError(core::Message::Keyed("Msg_EpubPackageBroken",
            { p.Path, book, r.hasError() ? core::Message(XmlError(r)) : core::Message::Keyed("Msg_EpubNoPackageElement") }));
    return p;
}

// Paths of files encrypted by anything but font obfuscation; `broken` is
// set when the declaration cannot be read at all.
QSet<QString> EncryptedFiles(ZipArchive &zip, bool *broken)
{
    QSet<QString> files;
    *broken = false;
    const qint64 index = zip.Find(EncryptionName);
    if (index < 0)
        return files;
    QXmlStreamReader r(zip.ReadAll(index, zip.Budget().Limits.MaxXmlBytes));
    QString algorithm, uri;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (r.name() == QLatin1String("EncryptedData")) {
                // Both values are cleared for each block, so one that lacks a method or a
                // reference does not inherit them from the block before.
                algorithm.clear();
                uri.clear();
            } else if (r.name() == QLatin1String("EncryptionMethod")) {
                algorithm = r.attributes().value(QLatin1String("Algorithm")).toString().trimmed();
            } else if (r.name() == QLatin1String("CipherReference")) {
                uri = r.attributes().value(QLatin1String("URI")).toString();
            }
        } else if (token == QXmlStreamReader::EndElement && r.name() == QLatin1String("EncryptedData")) {
            // Font obfuscation (IDPF and Adobe) hides fonts, not the text.
            const bool fontsOnly = algorithm == QLatin1String("http://www.idpf.org/2008/embedding")
                || algorithm == QLatin1String("http://ns.adobe.com/pdf/enc#RC");
            // A block without an algorithm counts as encrypted too, since it matches neither font
            // scheme. Paths are resolved from the archive's root and case-folded, so lookups must
            // fold their side as well.
            if (!fontsOnly && !uri.isEmpty())
                files.insert(ResolvePath(QString(), uri).toCaseFolded());
        }
    }
    // Convert treats an unreadable declaration as protection, since the list may lack files that
    // come after the fault.
    if (r.hasError())
        *broken = true;
    return files;
}

// Gathers the links of the nav element typed "toc", or those of the first nav when no toc gives a
// link. The result is a flat list in document order; nested lists lose their levels.
QList<NavPoint> ReadNavDocument(ZipArchive &zip, const QString &path)
{
    QList<NavPoint> toc, anyNav;
    const qint64 index = zip.Find(path);
    if (index < 0)
        return {};
    const QString folder = Folder(path);
    QXmlStreamReader r(zip.ReadAll(index, zip.Budget().Limits.MaxXmlBytes));
    // Counts nested nav elements, so that the outermost one alone sets the type and an inner end
    // tag does not end it early.
    int navDepth = 0;
    bool isToc = false, firstNav = true, inFirstNav = false;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::EndElement && r.name() == QLatin1String("nav") && navDepth > 0) {
            if (--navDepth == 0) {
                isToc = inFirstNav = false;
            }
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (r.name() == QLatin1String("nav")) {
            if (navDepth++ == 0) {
                QString type;
                // Compared by local name, so "epub:type" is found under any prefix.
                for (const QXmlStreamAttribute &a : r.attributes())
                    if (a.name() == QLatin1String("type"))
                        type = a.value().toString();
                isToc = HasWord(type, QStringLiteral("toc"));
                inFirstNav = firstNav;
                firstNav = false;
            }
        } else if (navDepth > 0 && r.name() == QLatin1String("a")) {
            NavPoint point;
            point.Path = ResolvePath(folder, r.attributes().value(QLatin1String("href")).toString(), &point.Fragment);
            // Reads on past the link's end tag and keeps the text of elements inside it, such as a
            // span around the chapter number.
            point.Text = r.readElementText(QXmlStreamReader::IncludeChildElements).simplified().toUtf8();
            if (isToc)
                toc.append(point);
            else if (inFirstNav)
                anyNav.append(point);
        }
    }
    // A fault anywhere drops the links already read, so that Convert turns to the NCX instead of
    // using half a list.
    if (r.hasError())
        return {};
    return toc.isEmpty() ? anyNav : toc;
}

// Lists the points of the navMap in document order. Each is added when its content element is met,
// so its label must come first. In the folder "OEBPS", the label "Chapter 1" with src
// "ch1.xhtml#s2" gives the path "OEBPS/ch1.xhtml" and the fragment "s2".
QList<NavPoint> ReadNcx(ZipArchive &zip, const QString &path)
{
    QList<NavPoint> points;
    const qint64 index = zip.Find(path);
    if (index < 0)
        return {};
    const QString folder = Folder(path);
    QXmlStreamReader r(zip.ReadAll(index, zip.Budget().Limits.MaxXmlBytes));
    bool inMap = false, inLabel = false;
    QByteArray label;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (r.name() == QLatin1String("navMap"))
                inMap = false;
            else if (r.name() == QLatin1String("navLabel"))
                inLabel = false;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto name = r.name();
        if (name == QLatin1String("navMap")) {
            inMap = true;
        } else if (!inMap) {
            // Passes over what lies outside the map, such as the document's own title, which has a
            // text element too.
            continue;
        } else if (name == QLatin1String("navPoint")) {
            // A point without a label must not take over the text of the point before it.
            label.clear();
        } else if (name == QLatin1String("navLabel")) {
            inLabel = true;
        } else if (inLabel && name == QLatin1String("text")) {
            label = r.readElementText(QXmlStreamReader::IncludeChildElements).simplified().toUtf8();
        } else if (name == QLatin1String("content")) {
            NavPoint point;
            point.Path = ResolvePath(folder, r.attributes().value(QLatin1String("src")).toString(), &point.Fragment);
            point.Text = label;
            points.append(point);
        }
    }
    if (r.hasError())
        return {};
    return points;
}

// Types were trimmed and lower-cased by ReadPackage, so exact comparison is enough. An item that
// states no type is tried as markup.
bool IsMarkupType(const QString &type)
{
    return type == QLatin1String("application/xhtml+xml") || type == QLatin1String("text/html")
        || type == QLatin1String("application/x-dtbook+xml") || type == QLatin1String("text/x-oeb1-document")
        || type.isEmpty();
}

// Joins lines into large writes and counts them. Lines grows when a line is put, not when it is
// written, so Lines + 1 is the number of the next line at any moment. Nothing is flushed on
// destruction: the user must call Flush() at the end.
class LineSink {
public:
    // The room beyond the limit lets a line of up to about 4 KB cross it without the buffer
    // growing.
    explicit LineSink(QIODevice &out) : Out(out) { Buffer.reserve(FlushBytes + 4096); }
    void Put(QByteArrayView line)
    {
        Buffer.append(line);
        Buffer.append("\r\n", 2);
        ++Lines;
        LastEmpty = line.isEmpty();
        if (Buffer.size() >= FlushBytes)
            Flush();
    }
    void Flush()
    {
        // A short write counts as a failure too. The message can name the file just when the
        // device is a file; otherwise the name stays empty.
        if (!Buffer.isEmpty() && Out.write(Buffer) != Buffer.size()) {
            const auto *file = qobject_cast<const QFileDevice *>(&Out);
            throw BookError(core::Message::Keyed("Msg_CannotWriteWorkFileQuoted",
                                                 { file ? file->fileName() : QString() }));
        }
        Buffer.resize(0); // keeps its room
    }
    qint64 Lines = 0;
    // Starts as true so that no empty line is put before the first document.
    bool LastEmpty = true;

private:
    static constexpr qsizetype FlushBytes = 256 << 10;
    QIODevice &Out;
    QByteArray Buffer;
};

} // namespace

bool EpubReader::IsEpub(const ZipArchive &zip)
{
    return zip.Find(ContainerName) >= 0;
}

QString EpubReader::ReadTitle(const QString &path)
{
    try {
        ZipArchive zip(path, QFileInfo(path).fileName());
        return ReadPackage(zip).Title;
    } catch (const BookError &) {
        return {};
    }
}

BookMetadata EpubReader::ReadMetadata(const QString &path)
{
    try {
        ZipArchive zip(path, QFileInfo(path).fileName());
        return ReadMetadata(zip);
    } catch (const BookError &) {
        return {};
    }
}

// Title and author are set before the cover is looked for, so a BookError while reading the
// picture leaves them in the result.
BookMetadata EpubReader::ReadMetadata(ZipArchive &zip)
{
    BookMetadata m;
    try {
        const Package p = ReadPackage(zip);
        m.Title = p.Title;
        m.Author = p.Creator;
        // EPUB 3 marks the cover's item; EPUB 2 names it in the metadata.
        for (auto it = p.Items.constBegin(); it != p.Items.constEnd(); ++it) {
            const bool cover = it.value().Properties.split(QLatin1Char(' ')).contains(QLatin1String("cover-image"))
                || (!p.CoverId.isEmpty() && it.key() == p.CoverId);
            const QString &type = it.value().MediaType;
            // A marked cover of another type, SVG for one, is passed over, and the search goes on
            // for another marked item.
            if (!cover || (type != QLatin1String("image/jpeg") && type != QLatin1String("image/png")))
                continue;
            const qint64 index = zip.Find(it.value().Href);
            // The limit is 16 << 20, that is 16777216 bytes, in place of the XML limit used for
            // the other files.
            if (index >= 0)
                m.Cover = zip.ReadAll(index, 16 << 20);
            // Ends the search at the first JPEG or PNG cover, even when the archive lacks the
            // file.
            break;
        }
    } catch (const BookError &) {
    }
    return m;
}

EpubText EpubReader::Convert(ZipArchive &zip, QIODevice &out)
{
    const QString book = zip.DisplayName();
    const Package package = ReadPackage(zip);
    EpubText result;
    result.Title = package.Title;
    result.Language = core::TextMarks::NormalTag(package.Language);

    // The reading order: linear items first, then the others. Every one
    // must be there before anything is written.
    struct Document {
        QString Path;
        qint64 Index = -1;
        // False for a spine item with no markup to read. It still takes part in the encryption
        // check but adds no lines.
        bool Read = true;
    };
    QList<Document> linear, other;
    for (qsizetype i = 0; i < package.SpineIds.size(); ++i) {
        const QString &id = package.SpineIds.at(i);
        const auto item = package.Items.constFind(id);
        if (item == package.Items.constEnd())
            throw ArchiveError(core::Message::Keyed("Msg_EpubSpineUnlisted", { book, id }));
        Document doc;
        doc.Path = item->Href;
        doc.Index = doc.Path.isEmpty() ? -1 : zip.Find(doc.Path);
        if (doc.Index < 0)
            throw ArchiveError(core::Message::Keyed("Msg_EpubSpineMissing", { book, doc.Path.isEmpty() ? id : doc.Path }));
        // A document of another kind is read through its fallback, if any.
        const ManifestItem *use = &*item;
        // Follows fallbacks until a markup type turns up: an SVG page whose fallback is XHTML
        // takes one hop. The limit of 8 ends chains that lead back to themselves.
        for (int hops = 0; use && !IsMarkupType(use->MediaType) && hops < 8; ++hops) {
            const auto next = package.Items.constFind(use->Fallback);
            use = next == package.Items.constEnd() ? nullptr : &*next;
        }
        if (!use || !IsMarkupType(use->MediaType)) {
            // No markup within reach: the item is left out without an error.
            doc.Read = false;
        } else if (use != &*item) {
            // Path moves along with Index, so the encryption check, the document's start and its
            // anchors all concern the file really read.
            doc.Path = use->Href;
            doc.Index = zip.Find(doc.Path);
            doc.Read = doc.Index >= 0;
        }
        (package.SpineLinear.at(i) ? linear : other).append(doc);
    }
    if (linear.isEmpty() && other.isEmpty())
        throw ArchiveError(core::Message::Keyed("Msg_EpubNoSpine", { book }));

    // Protected books: their text would be garbage.
    bool brokenDeclaration = false;
    const QSet<QString> encrypted = EncryptedFiles(zip, &brokenDeclaration);
    bool isProtected = brokenDeclaration;
    for (const Document &doc : linear + other)
        if (encrypted.contains(doc.Path.toCaseFolded()) || zip.IsEncrypted(doc.Index))
            isProtected = true;
    if (isProtected)
        throw ArchiveError(core::Message::Keyed("Msg_EpubProtected", { book }));

    // Navigation: the EPUB 3 document, else the NCX.
    QList<NavPoint> nav;
    // The first unencrypted item with the "nav" property decides. If it yields no points, no
    // further item is tried and the NCX is next.
    for (const ManifestItem &item : package.Items)
        if (HasWord(item.Properties, QStringLiteral("nav")) && !encrypted.contains(item.Href.toCaseFolded())) {
            nav = ReadNavDocument(zip, item.Href);
            break;
        }
    if (nav.isEmpty()) {
        // An unknown or empty toc id gives a default item with an empty Href, which leads to the
        // search by media type.
        QString ncx = package.Items.value(package.NcxId).Href;
        if (ncx.isEmpty())
            for (const ManifestItem &item : package.Items)
                if (item.MediaType == QLatin1String("application/x-dtbncx+xml"))
                    ncx = item.Href;
        if (!ncx.isEmpty() && !encrypted.contains(ncx.toCaseFolded()))
            nav = ReadNcx(zip, ncx);
    }
    // Keys such as "OEBPS/ch1.xhtml#s2". Long books may hold thousands of ids; with this set, just
    // those that the navigation asks for are kept.
    QSet<QString> wanted;
    for (const NavPoint &p : nav)
        if (!p.Fragment.isEmpty())
            wanted.insert(p.Path + QLatin1Char('#') + p.Fragment);

    LineSink sink(out);
    QHash<QString, qint64> starts, anchors;
    for (const Document &doc : linear + other) {
        if (!doc.Read)
            continue;
        if (!sink.LastEmpty)
            sink.Put(QByteArrayView());
        // A file listed twice in the spine keeps its first start. The number is that of the line
        // to be written next, which does not exist yet if the document turns out empty.
        if (!starts.contains(doc.Path))
            starts.insert(doc.Path, sink.Lines + 1);
        XhtmlText text([&](QByteArrayView line) { sink.Put(line); },
                       [&](QByteArrayView id) {
                           const QString key = doc.Path + QLatin1Char('#') + QString::fromUtf8(id);
                           if (wanted.contains(key) && !anchors.contains(key))
                               anchors.insert(key, sink.Lines + 1);
                       });
        text.SetBookLanguage(result.Language);
        zip.Read(doc.Index, [&](QByteArrayView block) { text.Feed(block); });
        text.Finish();
    }
    // Writes what is left in the buffer; without it the last lines of the book would be lost.
    sink.Flush();
    result.LineFeeds = sink.Lines;

    for (const NavPoint &p : nav) {
        // The anchor's line if it was met, else the document's start, else 0, which drops the
        // point. With a start at 41 and the anchor at 57, the entry goes to 57; with an unknown
        // fragment, to 41. A point without a fragment looks up "path#", which is never in
        // `wanted`, and so gets the start.
        qint64 line = anchors.value(p.Path + QLatin1Char('#') + p.Fragment, starts.value(p.Path, 0));
        if (line <= 0 || p.Text.isEmpty() || sink.Lines == 0)
            continue;
        // A target after the last line, such as an empty final document, is moved back: with 200
        // lines, 201 becomes 200.
        result.Entries.append({qMin(line, sink.Lines), p.Text});
    }
    // Stable, so entries on the same line keep the order of the navigation.
    std::stable_sort(result.Entries.begin(), result.Entries.end(),
                     [](const TextEntry &a, const TextEntry &b) { return a.Line < b.Line; });
    return result;
}

} // namespace book

/*
 * Unpacks a book from an EPUB or ZIP file into a work file. Open converts an EPUB directly; from
 * any other archive it extracts the first member with a book extension, and an EPUB found that way
 * passes through a scratch file before its own conversion. Failures leave as exceptions, after the
 * files extracted here are removed.
 */
#include "book/ArchiveBook.h"

#include "book/BookFiles.h"

#include <QFile>
#include <QFileInfo>


namespace book {

namespace {

// Looks at the last path part only, so "v1.2/readme" has no suffix while "a/book.fb2" gives "FB2".
// The upper case matters, because IsBookExtension compares exactly.
QString Suffix(const QString &name)
{
    const QString file = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file.mid(dot + 1).toUpper();
}

// Names a ZIP tool adds beside the real files (macOS resource forks).
bool IsSideFile(const QString &name)
{
    return name.startsWith(QLatin1String("__MACOSX/")) || name.section(QLatin1Char('/'), -1).startsWith(QLatin1String("._"));
}

EpubText ConvertEpub(ZipArchive &zip, const QString &outPath)
{
    return WriteWorkFile(outPath, [&](QFile &out) { return EpubReader::Convert(zip, out); });
}

} // namespace

bool ArchiveBook::IsBookExtension(const QString &suffix)
{
    static const QStringList known = {
        QStringLiteral("TXT"), QStringLiteral("TEXT"), QStringLiteral("ASC"), QStringLiteral("ANS"),
        QStringLiteral("HTM"), QStringLiteral("HTML"), QStringLiteral("FB2"), QStringLiteral("XML"),
        QStringLiteral("DOC"), QStringLiteral("DOT"), QStringLiteral("RTF"), QStringLiteral("WRI"),
        QStringLiteral("EPUB")};
    return known.contains(suffix);
}

bool ArchiveBook::IsArchiveBook(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toUpper();
    return suffix == QLatin1String("EPUB") || suffix == QLatin1String("ZIP");
}

// Returns an index into zip.Names(), or -1 when nothing fits. The loop goes on after the first
// match to complete the count: "img/", "__MACOSX/._a.txt", "a.txt", "b.fb2" give index 2 and a
// count of 2.
qint64 ArchiveBook::ChosenBook(const ZipArchive &zip, int *count)
{
    qint64 chosen = -1;
    int books = 0;
    for (qint64 i = 0; i < zip.Names().size(); ++i) {
        const QString &name = zip.Names().at(i);
        if (name.isEmpty() || name.endsWith(QLatin1Char('/')) || IsSideFile(name) || !IsBookExtension(Suffix(name)))
            continue;
        ++books;
        if (chosen < 0)
            chosen = i;
    }
    if (count)
        *count = books;
    return chosen;
}

ArchiveBookText ArchiveBook::Open(const QString &path, const QString &outPath, const QString &scratchPath,
                                  const ArchiveLimits &limits)
{
    const QString display = QFileInfo(path).fileName();
    ArchiveBookText result;
    ZipArchive zip(path, display, limits);
    // An EPUB is known by its container, whatever the file is called.
    // An .epub without one is refused by the reader with that message.
    if (EpubReader::IsEpub(zip) || QFileInfo(path).suffix().toUpper() == QLatin1String("EPUB")) {
        result.Kind = QStringLiteral("EPUB");
        result.Epub = ConvertEpub(zip, outPath);
        return result;
    }

    // EPUBs must have left by now: they are ZIP files themselves, and their HTML or XML members
    // would be taken for books here.
    const qint64 chosen = ChosenBook(zip, &result.BookCount);
    if (chosen < 0)
        throw ArchiveError(core::Message::Keyed("Msg_ArchiveNoBook", { display }));
    const QString member = zip.Names().at(chosen);
    // The name is shown, never used on disk; control characters go.
    for (QChar c : member)
        result.Member += c.isPrint() ? c : QChar(u'?');
    result.Kind = Suffix(member);

    // A nested EPUB is read as an archive while its text is written to outPath, so the two paths
    // must differ.
    const QString target = result.Kind == QLatin1String("EPUB") ? scratchPath : outPath;
    {
        QFile out;
        OpenFreshWorkFile(out, target);
        // A short write, a failed read or a failed close all end in the same handler, which closes
        // and deletes the partial file and passes the original exception on.
        try {
            zip.Read(chosen, [&](QByteArrayView block) {
                if (out.write(block.data(), block.size()) != block.size())
                    throw BookError(core::Message::Keyed("Msg_CannotWriteWorkFile", { target }));
            });
            CloseWorkFile(out, target);
        } catch (...) {
            out.close();
            QFile::remove(target);
            throw;
        }
    }
    if (result.Kind == QLatin1String("EPUB")) {
        try {
            // The inner archive gets the same limits as the outer one. It lives only inside this
            // try block, so it is gone before either removal of the scratch file.
            ZipArchive inner(scratchPath, result.Member, limits);
            result.Epub = ConvertEpub(inner, outPath);
        } catch (...) {
            QFile::remove(scratchPath);
            throw;
        }
        QFile::remove(scratchPath);
    }
    return result;
}

} // namespace book

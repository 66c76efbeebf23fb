#include "book/BookMetadata.h"

#include "book/ArchiveBook.h"
#include "book/EpubReader.h"
#include "book/Fb2Metadata.h"

#include <QFileInfo>

namespace book {

namespace {
// An EPUB inside a ZIP is read into memory for its tags; its pictures make
// most of its size.
constexpr qint64 MaxInnerEpubBytes = qint64(256) << 20;
} // namespace

BookMetadata ReadBookMetadata(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix().toUpper();
    if (suffix == QLatin1String("EPUB"))
        return EpubReader::ReadMetadata(path);
    if (suffix == QLatin1String("FB2"))
        return Fb2Metadata::Read(path);
    if (suffix != QLatin1String("ZIP"))
        return {};
    try {
        ZipArchive zip(path, info.fileName());
        if (EpubReader::IsEpub(zip))
            return EpubReader::ReadMetadata(zip);
        const qint64 chosen = ArchiveBook::ChosenBook(zip);
        if (chosen < 0 || zip.IsEncrypted(chosen))
            return {};
        const QString &member = zip.Names().at(chosen);
        if (member.endsWith(QLatin1String(".fb2"), Qt::CaseInsensitive))
            return Fb2Metadata::Parse(zip.ReadAll(chosen, Fb2Metadata::MaxBytes));
        if (member.endsWith(QLatin1String(".epub"), Qt::CaseInsensitive)) {
            // An EPUB inside the ZIP, as the reader opens it too.
            ZipArchive inner(zip.ReadAll(chosen, MaxInnerEpubBytes), member);
            return EpubReader::ReadMetadata(inner);
        }
        return {};
    } catch (const BookError &) {
        return {};
    }
}

} // namespace book

#include "book/BookMetadata.h"

#include "book/ArchiveBook.h"
#include "book/EpubReader.h"
#include "book/Fb2Metadata.h"

#include <QFileInfo>

namespace book {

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
            return EpubReader::ReadMetadata(path);
        const qint64 chosen = ArchiveBook::ChosenBook(zip);
        if (chosen < 0 || !zip.Names().at(chosen).endsWith(QLatin1String(".fb2"), Qt::CaseInsensitive)
            || zip.IsEncrypted(chosen))
            return {};
        return Fb2Metadata::Parse(zip.ReadAll(chosen, Fb2Metadata::MaxBytes));
    } catch (const BookError &) {
        return {};
    }
}

} // namespace book

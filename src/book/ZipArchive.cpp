/*
 * Reads the entries of a ZIP archive through libzip, from a file or from memory, within size
 * limits. Both constructors create a source for OpenSource, which opens the archive and has
 * ListEntries build the name tables. Find turns a name into the index that Read and ReadAll take;
 * Read streams the entry in blocks and ReadAll gathers them. The byte count in Spent runs on over
 * all reads of one object. A failed open or read throws ArchiveError.
 */
#include "book/ZipArchive.h"

#include <zip.h>

#include <QFile>

namespace book {

namespace {

constexpr qint64 BlockSize = 64 * 1024;

QString Megabytes(qint64 bytes)
{
    // Whole mebibytes, rounded down: 1,572,864 bytes give "1".
    return QString::number(bytes / (1024 * 1024));
}

QString ErrorText(zip_error_t *error)
{
    // The text belongs to the error object, so it has to be copied before zip_error_fini.
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

} // namespace

ZipArchive::ZipArchive(const QString &path, const QString &displayName, const ArchiveLimits &limits)
    : Display(displayName), Spent(limits)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source = zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, &error);
    if (!source) {
        const QString why = ErrorText(&error);
        zip_error_fini(&error);
        throw ArchiveError(core::Message::Keyed("Msg_ArchiveUnreadableWhy", { Display, why }));
    }
    zip_error_fini(&error);
    OpenSource(source);
}

ZipArchive::ZipArchive(const QByteArray &bytes, const QString &displayName, const ArchiveLimits &limits)
    : Bytes(bytes), Display(displayName), Spent(limits)
{
    zip_error_t error;
    zip_error_init(&error);
    // The source reads straight from Bytes, and the 0 leaves that memory with this object, so
    // Bytes must not change while Zip is open.
    zip_source_t *source = zip_source_buffer_create(Bytes.constData(), zip_uint64_t(Bytes.size()), 0, &error);
    zip_error_fini(&error);
    if (!source)
        throw ArchiveError(core::Message::Keyed("Msg_ArchiveUnreadable", { Display }));
    OpenSource(source);
}

void ZipArchive::OpenSource(void *sourcePtr)
{
    auto *source = static_cast<zip_source_t *>(sourcePtr);
    zip_error_t error;
    zip_error_init(&error);
    // The consistency check compares the central directory with the local
    // headers, so that a cut-off or patched archive is refused at once.
    Zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!Zip) {
        const QString why = ErrorText(&error);
        zip_error_fini(&error);
        // Only a successful open takes over the source; after a failure it must be freed here.
        zip_source_free(source);
        throw ArchiveError(core::Message::Keyed("Msg_ArchiveDamaged", { Display, why }));
    }
    zip_error_fini(&error);
    ListEntries();
}

ZipArchive::~ZipArchive()
{
    if (Zip)
        zip_discard(Zip);
}

void ZipArchive::ListEntries()
{
    const zip_int64_t count = zip_get_num_entries(Zip, 0);
    if (count < 0 || count > Spent.Limits.MaxEntries) {
        // This runs inside a constructor, and the destructor is not called for an object whose
        // constructor throws, so the archive is closed here.
        zip_discard(Zip);
        Zip = nullptr;
        throw ArchiveError(core::Message::Keyed("Msg_ArchiveTooManyFiles", { Display }));
    }
    EntryNames.reserve(count);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(Zip, zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        // An entry without a name gets an empty one, which keeps list positions equal to archive
        // indexes.
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        EntryNames.append(name);
        if (!ByName.contains(name))
            ByName.insert(name, i);
        const QString folded = name.toCaseFolded();
        if (!ByFoldedName.contains(folded))
            ByFoldedName.insert(folded, i);
    }
}

// The exact name goes first, then one without regard to case; -1 means not found. With "A.txt" at
// 0 and "a.txt" at 1, "a.txt" gives 1 and "A.TXT" gives 0, because the first entry keeps the
// folded name.
qint64 ZipArchive::Find(const QString &name) const
{
    const auto exact = ByName.constFind(name);
    if (exact != ByName.constEnd())
        return exact.value();
    return ByFoldedName.value(name.toCaseFolded(), -1);
}

// False also when the entry cannot be looked up, as with the -1 from Find.
bool ZipArchive::IsEncrypted(qint64 index) const
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(Zip, zip_uint64_t(index), 0, &st) != 0)
        return false;
    return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

// The view passed to `sink` holds only during the call, as the buffer is used again. Blocks
// already delivered are not taken back if a later one fails.
void ZipArchive::Read(qint64 index, const std::function<void(QByteArrayView block)> &sink)
{
    const QString name = EntryNames.value(index);
    zip_stat_t st;
    zip_stat_init(&st);
    // The range is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || index >= EntryNames.size() || zip_stat_index(Zip, zip_uint64_t(index), 0, &st) != 0)
        throw ArchiveError(core::Message::Keyed("Msg_ArchivePartMissing", { Display, name }));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        throw ArchiveError(core::Message::Keyed("Msg_ArchivePassword", { Display }));
    const qint64 packed = (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0;
    zip_file_t *file = zip_fopen_index(Zip, zip_uint64_t(index), 0);
    if (!file) {
        const QString why = ErrorText(zip_get_error(Zip));
        throw ArchiveError(core::Message::Keyed("Msg_ArchivePartBroken", { Display, name, why }));
    }
    // Closes the entry on every way out, including exceptions thrown by `sink`.
    struct Closer {
        zip_file_t *File;
        ~Closer() { zip_fclose(File); }
    } closer{file};
    // The declared size may lie: what counts is what actually comes out.
    QByteArray block(BlockSize, Qt::Uninitialized);
    qint64 done = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file, block.data(), zip_uint64_t(block.size()));
        if (got < 0) {
            const QString why = ErrorText(zip_file_get_error(file));
            throw ArchiveError(core::Message::Keyed("Msg_ArchivePartBroken", { Display, name, why }));
        }
        if (got == 0)
            break;
        done += got;
        // Counts across entries, and an entry read twice counts twice.
        Spent.TotalBytes += got;
        if (Spent.TotalBytes > Spent.Limits.MaxTotalBytes)
            throw ArchiveError(core::Message::Keyed(
                "Msg_ArchiveTooMuchText", { Display, Megabytes(Spent.Limits.MaxTotalBytes) }));
        // Small entries may exceed the ratio until RatioFloorBytes is passed. With a MaxRatio of
        // 100, say, 2,000 packed bytes may give up to 200,000. An unknown or zero packed size
        // counts as one byte.
        if (done > Spent.Limits.RatioFloorBytes && done > qMax<qint64>(packed, 1) * Spent.Limits.MaxRatio)
            throw ArchiveError(core::Message::Keyed(
                "Msg_ArchiveBomb", { Display, name, QString::number(Spent.Limits.MaxRatio) }));
        sink(QByteArrayView(block.constData(), got));
    }
}

QByteArray ZipArchive::ReadAll(qint64 index, qint64 maxBytes)
{
    QByteArray all;
    Read(index, [&](QByteArrayView b) {
        // Checked before appending, so the result never exceeds maxBytes; the exception leaves
        // through Read, which closes the entry.
        if (all.size() + b.size() > maxBytes)
            throw ArchiveError(core::Message::Keyed(
                "Msg_ArchivePartTooLarge", { Display, EntryNames.value(index), Megabytes(maxBytes) }));
        all.append(b);
    });
    return all;
}

} // namespace book

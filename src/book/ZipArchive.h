#pragma once
// Read-only access to a ZIP archive through libzip, from a file or from
// bytes in memory. Entries are found by their names inside the archive;
// those names are never used as names of files on disk.
//
// Every entry read counts against one ArchiveBudget, so that an archive
// bomb ends in an ArchiveError after a bounded amount of work and memory:
// the bytes taken out of the whole archive are capped, and an entry that
// inflates to far more than its packed size is refused.
#include "book/ArchiveError.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

typedef struct zip zip_t;

namespace book {

struct ArchiveLimits {
    // All bytes taken out of one archive (for an EPUB: its text documents).
    qint64 MaxTotalBytes = qint64(1) << 30;
    // An entry may inflate to at most this many times its packed size ...
    qint64 MaxRatio = 200;
    // ... once it is past this size (small files of blanks pack tighter).
    qint64 RatioFloorBytes = qint64(8) << 20;
    // A single XML document read whole (container, package, navigation).
    qint64 MaxXmlBytes = qint64(32) << 20;
    // Entries in the directory of one archive.
    qint64 MaxEntries = 200000;
};

// What has been taken out of one archive so far.
class ArchiveBudget {
public:
    explicit ArchiveBudget(const ArchiveLimits &limits = {}) : Limits(limits) {}
    const ArchiveLimits Limits;
    qint64 TotalBytes = 0;
};

class ZipArchive {
public:
    // `displayName` names the archive in messages. Throws ArchiveError when
    // the file or bytes are not a readable ZIP archive.
    ZipArchive(const QString &path, const QString &displayName, const ArchiveLimits &limits = {});
    ZipArchive(const QByteArray &bytes, const QString &displayName, const ArchiveLimits &limits = {});
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // Entry names in the archive's order (directories included, as stored).
    const QStringList &Names() const { return EntryNames; }
    // Index of the entry named exactly `name`, else of one whose name
    // differs only in letter case; -1 when there is none.
    qint64 Find(const QString &name) const;
    bool IsEncrypted(qint64 index) const;

    // Reads entry `index` in blocks, handing each to `sink`. Throws
    // ArchiveError on a damaged entry and when the budget is exceeded.
    void Read(qint64 index, const std::function<void(QByteArrayView block)> &sink);
    // The whole entry, refused (ArchiveError) past `maxBytes`.
    QByteArray ReadAll(qint64 index, qint64 maxBytes);

    ArchiveBudget &Budget() { return Spent; }
    const QString &DisplayName() const { return Display; }

private:
    void OpenSource(void *source);
    void ListEntries();

    zip_t *Zip = nullptr;
    QByteArray Bytes;   // the archive itself when read from memory
    QString Display;
    QStringList EntryNames;
    QHash<QString, qint64> ByName;
    QHash<QString, qint64> ByFoldedName;
    ArchiveBudget Spent;
};

} // namespace book

#pragma once
// State files (settings, library, dictionary) are only ever updated, never
// created, and a write must never leave half a file behind.
#include <QByteArray>
#include <QString>

namespace core {

// Can the existing file be opened for writing? A missing, read-only or
// unwritable file answers false.
bool CanOpenExistingForWriting(const QString &path);

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path`, keeping the old file's permissions. Returns false (and leaves the
// old file untouched) on any failure.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes, QString *error = nullptr);

// State files are UTF-8; a file that is not valid UTF-8 was brought from the
// old platform and is read as Windows-1251.
QString DecodeStateText(const QByteArray &bytes);
inline QByteArray EncodeStateText(const QString &text) { return text.toUtf8(); }

} // namespace core

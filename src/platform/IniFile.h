#pragma once
// INI reader and writer for the settings and language files. It edits the
// file's own lines, so comments, blank lines, foreign keys and the line
// ending style of a file survive every save.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace platform {

// Integer value forms: decimal with an optional sign; hexadecimal after "$",
// or after "0x"/"0X" when the text is longer than two characters. Values
// are 32-bit: 0x80000005 reads as -2147483643. Blanks around the number are
// ignored. False (and *value untouched) for anything else.
bool ParseIniInteger(QStringView text, int *value);

class IniFile {
public:
    IniFile() = default;
    // UTF-8, else Windows-1251; a UTF-8 byte order mark is kept.
    static IniFile FromBytes(const QByteArray &bytes);
    // Reads the file; a missing or unreadable file gives an empty INI and
    // false.
    bool Load(const QString &path);
    // UTF-8 in the file's line ending style (CR LF for a new file, LF for a
    // file that had only LF). Unchanged lines come out byte for byte.
    QByteArray ToBytes() const;
    // Writes into an existing, writable file only (state files are never
    // created), atomically. Answers whether the file was written.
    bool SaveToExisting(const QString &path) const;
    // Whether a write changed anything since loading.
    bool Modified() const { return IsModified; }

    // Section and key names match without regard to letter case, and
    // blanks around them do not count. Where a section or key appears
    // twice, the first one is used.
    QStringList SectionNames() const; // file order, each name once
    bool HasSection(const QString &section) const;
    bool HasKey(const QString &section, const QString &key) const;
    QStringList KeyNames(const QString &section) const;

    // The value is the rest of the line after the first "=", as it stands.
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    // Missing or not an integer (ParseIniInteger): the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // Any non-zero integer is true; missing or not an integer: the default.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    // Updates the key's line in place, or adds the key after the last key
    // of its section, or adds the section at the end of the file. Line
    // breaks in any of the three texts become blanks, since they would
    // break the line structure.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

private:
    struct Line {
        QString Text;
        QString Ending; // "\r\n", "\n", "\r" or "" for a last line without one
    };
    qsizetype FindSection(const QString &section) const; // header line or -1
    qsizetype SectionEnd(qsizetype header) const; // next header or end
    qsizetype FindKey(qsizetype header, const QString &key) const;
    void InsertLine(qsizetype at, const QString &text);

    QList<Line> Lines;
    QString NewLine = QStringLiteral("\r\n");
    bool Bom = false;
    bool IsModified = false;
};

} // namespace platform

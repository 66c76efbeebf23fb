// The settings reader and writer: any file can be read, every section and
// key it lists can be read back, a written value reads back as written, and
// what is saved reads back to the same lines.
#include "FuzzCheck.h"
#include "platform/IniFile.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace {

// A section or key name made of plain letters, so that what is written can
// only ever match itself.
QString PlainName(QByteArrayView bytes, const char *prefix)
{
    QString name = QString::fromLatin1(prefix);
    for (char c : bytes)
        name += QLatin1Char(char('a' + uchar(c) % 26));
    return name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray all(reinterpret_cast<const char *>(data), qsizetype(size));
    // "file \x00 section \x00 key \x00 value"
    const QList<QByteArray> parts = all.split('\0');
    const QByteArray file = parts.value(0);

    platform::IniFile ini = platform::IniFile::FromBytes(file);
    for (const QString &section : ini.SectionNames()) {
        FUZZ_CHECK(ini.HasSection(section));
        for (const QString &key : ini.KeyNames(section)) {
            FUZZ_CHECK(ini.HasKey(section, key));
            ini.ReadString(section, key);
            ini.ReadInteger(section, key, 7);
            ini.ReadBool(section, key, true);
        }
    }
    const QByteArray original = ini.ToBytes();
    // A mark right after the file's own mark is taken for the file's mark
    // again when read back (the UTF-8 decoder drops a leading one): that
    // invisible character is the only thing a save may lose.
    const bool markAfterMark = original.mid(ini.ToBytes().startsWith("\xEF\xBB\xBF") ? 3 : 0).startsWith("\xEF\xBB\xBF");
    if (!markAfterMark)
        FUZZ_CHECK(platform::IniFile::FromBytes(original).ToBytes() == original);

    if (parts.size() >= 4) {
        const QString section = PlainName(parts[1].left(8), "S");
        const QString key = PlainName(parts[2].left(8), "K");
        QString value = QString::fromUtf8(parts[3]);
        ini.WriteString(section, key, value);
        value.replace(u'\r', u' ');
        value.replace(u'\n', u' ');
        FUZZ_CHECK(ini.ReadString(section, key) == value);
        {
            const QByteArray saved = ini.ToBytes();
            const platform::IniFile reread = platform::IniFile::FromBytes(saved);
            if (!markAfterMark)
                FUZZ_CHECK(reread.ToBytes() == saved);
            FUZZ_CHECK(reread.ReadString(section, key) == value);
        }
        // Arbitrary names from the input, line breaks and brackets included:
        // they need not read back (a key written as "[s]" reads as a section
        // header; the program's own names are plain words), but nothing may
        // break.
        const QString oddSection = QString::fromUtf8(parts[1]);
        const QString oddKey = QString::fromUtf8(parts[2]);
        ini.WriteString(oddSection, oddKey, value);
        ini.WriteInteger(oddSection, key, int(size));
        ini.ReadString(oddSection, oddKey);

        platform::IniFile::FromBytes(ini.ToBytes()).SectionNames();
    }
    int v = 0;
    platform::ParseIniInteger(QString::fromLatin1(file.left(40)), &v);
    return 0;
}

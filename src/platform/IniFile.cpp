/*
 * Keeps an INI text as a list of lines, each with its own ending, and has no index beside it.
 * Every lookup scans the lines from the top: first for a section header, then for a key between
 * that header and the next one. Writes change or insert single lines in the same list, and ToBytes
 * joins it back together, which is how untouched lines survive. Names are compared through the
 * same trimming and case folding for reading and writing, so both reach the same line.
 */
#include "platform/IniFile.h"

#include "core/StateFile.h"
#include "core/TextLines.h"

#include <QFile>

namespace platform {

namespace {

// Space and tab only; other Unicode white space counts as part of a name or value.
bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

// The result is a view into the caller's text, so it is valid only while that text lives
// unchanged. Text made of blanks alone gives an empty view.
QStringView TrimBlanks(QStringView text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && IsBlank(text[b]))
        ++b;
    while (e > b && IsBlank(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

// "[name]" with blanks allowed around; a missing "]" takes the rest.
bool SectionHeader(const QString &line, QString *name)
{
    const QStringView t = TrimBlanks(line);
    if (!t.startsWith(u'['))
        return false;
    // What follows the first "]" is ignored. For an unclosed "[Main" close becomes 5, the size,
    // and mid(1, 4) still gives "Main".
    qsizetype close = t.indexOf(u']');
    if (close < 0)
        close = t.size();
    *name = TrimBlanks(t.mid(1, close - 1)).toString();
    return true;
}

// Looks at the first non-blank character only: a ";" further along belongs to the value.
bool IsComment(const QString &line)
{
    const QStringView t = TrimBlanks(line);
    return t.startsWith(u';') || t.startsWith(u'#');
}

// A "key=value" line: the key's name and the index of its "=".
bool KeyLine(const QString &line, QStringView *key, qsizetype *eq)
{
    // Tested before the "=", or a disabled key such as "; Speed=5" would be found as a key.
    // Headers are not tested for here: callers pass only lines between a header and SectionEnd.
    if (IsComment(line))
        return false;
    const qsizetype at = line.indexOf(u'=');
    if (at < 0)
        return false;
    *key = TrimBlanks(QStringView(line).left(at));
    *eq = at;
    return true;
}

bool SameName(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Each character is replaced on its own, so a CR LF pair leaves two blanks.
QString WithoutLineBreaks(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

int HexDigit(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - '0';
    if (c >= u'a' && c <= u'f')
        return c.unicode() - 'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c.unicode() - 'A' + 10;
    return -1;
}

} // namespace

bool ParseIniInteger(QStringView text, int *value)
{
    QStringView t = TrimBlanks(text);
    bool negative = false;
    // The sign comes before the prefix, so "-$10" is -16. Blanks after the sign are not skipped:
    // "- 5" fails at the digit check.
    if (!t.isEmpty() && (t[0] == u'+' || t[0] == u'-')) {
        negative = t[0] == u'-';
        t = t.mid(1);
    }
    qsizetype digitsFrom = -1;
    if (t.startsWith(u'$'))
        digitsFrom = 1;
    else if (t.size() > 2 && (t.startsWith(u"0x") || t.startsWith(u"0X")))
        digitsFrom = 2;

    if (digitsFrom > 0) {
        // Hexadecimal: any 32-bit pattern, read as the signed int it holds.
        const QStringView digits = t.mid(digitsFrom);
        if (digits.isEmpty())
            return false;
        quint64 v = 0;
        for (QChar c : digits) {
            const int d = HexDigit(c);
            if (d < 0)
                return false;
            v = v * 16 + quint64(d);
            // Checked at each digit, so v is at most 0xFFFFFFFF before the next step and v * 16 +
            // 15 cannot overflow 64 bits, however long the text is.
            if (v > 0xFFFFFFFFull)
                return false;
        }
        // Negated as unsigned, where wrapping is defined: "-$1" becomes 0xFFFFFFFF, read as -1,
        // and "-$80000000" keeps its pattern.
        quint32 bits = quint32(v);
        if (negative)
            bits = 0u - bits;
        *value = int(qint32(bits));
        return true;
    }

    if (t.isEmpty())
        return false;
    qint64 v = 0;
    for (QChar c : t) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - '0');
        // The magnitude may reach 2147483648 because -2147483648 is a valid int. The same number
        // without a minus is refused once the sign is applied.
        if (v > 0x80000000ll)
            return false;
    }
    if (negative)
        v = -v;
    if (v > 0x7FFFFFFFll)
        return false;
    *value = int(v);
    return true;
}

IniFile IniFile::FromBytes(const QByteArray &bytes)
{
    IniFile ini;
    ini.Bom = core::HasUtf8Bom(bytes);
    const QString text = core::DecodeStateText(core::WithoutUtf8Bom(bytes));
    // These two choose the ending of added lines. LF needs at least one LF and no CR LF pair; a
    // mix of the two, or lone CRs only, gives CR LF.
    bool sawCrLf = false, sawLf = false;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        Line line { text.mid(start, i - start), {} };
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') {
            line.Ending = QStringLiteral("\r\n");
            sawCrLf = true;
            // Steps over the LF of a pair, which would otherwise end a second, empty line.
            ++i;
        } else {
            line.Ending = QString(c);
            sawLf = sawLf || c == u'\n';
        }
        ini.Lines.append(line);
        start = i + 1;
    }
    // Text after the last break becomes a line with an empty ending. When the text ends in a break
    // nothing is added, so "a=1\n" is one line, not two.
    if (start < n)
        ini.Lines.append({ text.mid(start), {} });
    // New lines follow the file's style; a file with no line break yet
    // gets the platform-neutral CR LF.
    ini.NewLine = (sawLf && !sawCrLf) ? QStringLiteral("\n") : QStringLiteral("\r\n");
    return ini;
}

// The object is emptied before the file is opened, so a failed load leaves no old lines and no
// modified mark behind.
bool IniFile::Load(const QString &path)
{
    *this = IniFile();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *this = FromBytes(file.readAll());
    return true;
}

QByteArray IniFile::ToBytes() const
{
    QString text;
    for (const Line &line : Lines) {
        text += line.Text;
        text += line.Ending;
    }
    QByteArray bytes = core::EncodeStateText(text);
    // FromBytes took the mark off before decoding, so it has to be put back by hand.
    if (Bom)
        bytes.prepend("\xEF\xBB\xBF");
    return bytes;
}

// Being const, this leaves the modified mark as it is: Modified() still answers true after a
// successful save.
bool IniFile::SaveToExisting(const QString &path) const
{
    if (!core::CanOpenExistingForWriting(path))
        return false;
    return core::WriteFileAtomically(path, ToBytes());
}

// The first match wins, so keys under a later header of the same name are not reached. Keys above
// the first header belong to no section and cannot be read.
qsizetype IniFile::FindSection(const QString &section) const
{
    const QStringView wanted = TrimBlanks(section);
    QString name;
    for (qsizetype i = 0; i < Lines.size(); ++i) {
        if (SectionHeader(Lines[i].Text, &name) && SameName(name, wanted))
            return i;
    }
    return -1;
}

// An exclusive bound: the index of the next header, or Lines.size() for the last section.
qsizetype IniFile::SectionEnd(qsizetype header) const
{
    QString name;
    for (qsizetype i = header + 1; i < Lines.size(); ++i) {
        if (SectionHeader(Lines[i].Text, &name))
            return i;
    }
    return Lines.size();
}

// The header must be an index from FindSection, already checked against -1; with -1 the scan would
// cover the lines above the first header.
qsizetype IniFile::FindKey(qsizetype header, const QString &key) const
{
    const QStringView wanted = TrimBlanks(key);
    const qsizetype end = SectionEnd(header);
    QStringView name;
    qsizetype eq = 0;
    for (qsizetype i = header + 1; i < end; ++i) {
        if (KeyLine(Lines[i].Text, &name, &eq) && SameName(name, wanted))
            return i;
    }
    return -1;
}

QStringList IniFile::SectionNames() const
{
    QStringList names;
    QString name;
    for (const Line &line : Lines) {
        if (SectionHeader(line.Text, &name) && !names.contains(name, Qt::CaseInsensitive))
            names.append(name);
    }
    return names;
}

bool IniFile::HasSection(const QString &section) const
{
    return FindSection(section) >= 0;
}

bool IniFile::HasKey(const QString &section, const QString &key) const
{
    const qsizetype header = FindSection(section);
    return header >= 0 && FindKey(header, key) >= 0;
}

QStringList IniFile::KeyNames(const QString &section) const
{
    QStringList keys;
    const qsizetype header = FindSection(section);
    if (header < 0)
        return keys;
    const qsizetype end = SectionEnd(header);
    QStringView name;
    qsizetype eq = 0;
    for (qsizetype i = header + 1; i < end; ++i) {
        // A repeated key is listed once, in the spelling of its first line, which is also the line
        // that FindKey uses.
        if (KeyLine(Lines[i].Text, &name, &eq) && !keys.contains(name, Qt::CaseInsensitive))
            keys.append(name.toString());
    }
    return keys;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const qsizetype header = FindSection(section);
    if (header < 0)
        return defaultValue;
    const qsizetype at = FindKey(header, key);
    if (at < 0)
        return defaultValue;
    const QString &text = Lines[at].Text;
    // FindKey accepts only lines with "=", so indexOf cannot fail here. Blanks stay: "Name= x"
    // gives " x", and "Name=" gives an empty string, not the default.
    return text.mid(text.indexOf(u'=') + 1);
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const qsizetype header = FindSection(section);
    if (header < 0)
        return defaultValue;
    const qsizetype at = FindKey(header, key);
    if (at < 0)
        return defaultValue;
    const QString &text = Lines[at].Text;
    int value = defaultValue;
    // The whole rest of the line must be a number: "5 ; fast" fails and gives the default.
    if (!ParseIniInteger(QStringView(text).mid(text.indexOf(u'=') + 1), &value))
        return defaultValue;
    return value;
}

// The default travels through ReadInteger as 1 or 0. Words such as "true" are not integers and
// give the default too.
bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

// Later lines move down by one, so indexes taken before the call no longer fit them.
void IniFile::InsertLine(qsizetype at, const QString &text)
{
    // A last line without a line break keeps that look: the new line
    // becomes the unterminated one.
    if (at == Lines.size() && !Lines.isEmpty() && Lines.last().Ending.isEmpty()) {
        // Without this ending, ToBytes would run "a=1" and "b=2" together as "a=1b=2".
        Lines.last().Ending = NewLine;
        Lines.append({ text, {} });
        return;
    }
    Lines.insert(at, { text, NewLine });
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    const QString cleanSection = WithoutLineBreaks(section);
    const QString cleanKey = WithoutLineBreaks(key);
    const QString cleanValue = WithoutLineBreaks(value);
    // The search uses the cleaned names, since that is how they are stored; with the raw ones a
    // name containing a line break would be added again at each write.
    const qsizetype header = FindSection(cleanSection);
    if (header < 0) {
        InsertLine(Lines.size(), u'[' + cleanSection + u']');
        // Lines.size() is taken afresh, so the key lands below the header just added.
        InsertLine(Lines.size(), cleanKey + u'=' + cleanValue);
        IsModified = true;
        return;
    }
    const qsizetype at = FindKey(header, cleanKey);
    if (at >= 0) {
        QString &text = Lines[at].Text;
        const qsizetype eq = text.indexOf(u'=');
        // Writing the value that is already there leaves the file unmodified.
        if (QStringView(text).mid(eq + 1) == cleanValue)
            return;
        // All up to the first "=" is kept, so "Speed =5" becomes "Speed =7" with its spacing and
        // letter case.
        text = text.left(eq + 1) + cleanValue;
        IsModified = true;
        return;
    }
    // After the section's last key, so that comments and blank lines that
    // lead into the next section stay with it.
    const qsizetype end = SectionEnd(header);
    // Starting at the header puts the first key of a section without keys directly under it.
    qsizetype after = header;
    QStringView name;
    qsizetype eq = 0;
    for (qsizetype i = header + 1; i < end; ++i) {
        if (KeyLine(Lines[i].Text, &name, &eq))
            after = i;
    }
    InsertLine(after + 1, cleanKey + u'=' + cleanValue);
    IsModified = true;
}

// WriteString compares text, not numbers: writing 16 over "$10" replaces it with "16" and counts
// as a change.
void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace platform

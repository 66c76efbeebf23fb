#include "book/WordConverter.h"

#include "book/BookError.h"
#include "book/RtfReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace book {

const char *const WordConverter::EmptyRtf
    = "{\\rtf1\\ansi\\deff0\\viewkind4\\uc1\\pard\\b\\f0\\fs32 empty\\par \\par }";
const char *const WordConverter::ConversionFailedText
    = "There was an error occured while converting this file, try to convert this file into TXT "
      "yourself or check MsConv97 installation!";
const char *const WordConverter::ConvertingFileText = "Converting file";

namespace {

const char *const ProductName = "Tessavon Reader";

[[noreturn]] void Fail(const char *key, const QString &path)
{
    throw BookError(core::Message::Keyed(key, { path }));
}

// Opens `path` for writing, created or emptied, never through a link: a
// link standing there is removed and a fresh file made in its place.
int OpenNoFollow(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ELOOP) {
        ::unlink(name.constData());
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    return fd;
}

bool WriteAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool WriteFileNoFollow(const QString &path, const QByteArray &bytes)
{
    const int fd = OpenNoFollow(path);
    if (fd < 0)
        return false;
    const bool ok = WriteAll(fd, bytes.constData(), bytes.size());
    return ::close(fd) == 0 && ok;
}

// Removes a file or a link itself, never what a link points to.
void RemoveEntry(const QString &path)
{
    ::unlink(QFile::encodeName(path).constData());
}

bool IsRegularFileNoFollow(const QString &path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWhole(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QString Title(const QString &name, const char *stage)
{
    return QStringLiteral("%1 %2 %3 - %4")
        .arg(QLatin1String(WordConverter::ConvertingFileText), name, QLatin1String(stage), QLatin1String(ProductName));
}

// Collects the indented lines and writes them out in large blocks.
class LineWriter {
public:
    explicit LineWriter(int fd)
        : Fd(fd)
    {
        Buffer.reserve(BlockSize + 4096);
    }

    void Put(QByteArrayView line)
    {
        Buffer.append("    ", 4);
        Buffer.append(line);
        Buffer.append("\r\n", 2);
        if (Buffer.size() >= BlockSize)
            Flush();
    }

    bool Flush()
    {
        LineFeeds += Buffer.count('\n');
        Ok = Ok && WriteAll(Fd, Buffer.constData(), Buffer.size());
        Buffer.clear();
        return Ok;
    }

    qint64 LineFeeds = 0;
    bool Ok = true;

private:
    static constexpr qsizetype BlockSize = 1 << 20;
    int Fd;
    QByteArray Buffer;
};

// Plain text as a rich-text control takes it: CR LF, LF and a lone CR each
// end a line; the text after the last break is a line when it is not empty.
template <typename Sink> void ForEachPlainLine(const QByteArray &bytes, Sink &&sink)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        if (!sink(QByteArrayView(data + start, i - start)))
            return;
        if (c == '\r' && i + 1 < size && data[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        sink(QByteArrayView(data + start, size - start));
}

struct Converter {
    enum Kind { None, AbiWord, LibreOffice } Type = None;
    QString Program;
};

Converter FindConverter(const QStringList &searchPath)
{
    const QString abi = QStandardPaths::findExecutable(QStringLiteral("abiword"), searchPath);
    if (!abi.isEmpty())
        return { Converter::AbiWord, abi };
    for (const char *name : { "soffice", "libreoffice" }) {
        const QString office = QStandardPaths::findExecutable(QLatin1String(name), searchPath);
        if (!office.isEmpty())
            return { Converter::LibreOffice, office };
    }
    return {};
}

// Runs the converter in a session of its own, so that at the time limit
// it goes together with everything it started (LibreOffice runs a second
// process). Output goes nowhere: a full pipe must not stall it.
bool RunConverter(const QString &program, const QStringList &arguments, const QString &workDir,
    const QProcessEnvironment &env, int timeoutMs)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workDir);
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted(timeoutMs))
        return false;
    const qint64 pid = process.processId();
    if (!process.waitForFinished(timeoutMs)) {
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The one file the converter left in `outDir`, or an empty name.
QString ConverterOutput(const QString &outDir)
{
    const QFileInfoList files = QDir(outDir).entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    if (files.size() != 1)
        return {};
    return files.first().absoluteFilePath();
}

// AbiWord ends every table and the document itself with a paragraph mark
// that the document does not have: a \par right after its end-of-table
// mark, and a last empty paragraph of its own. Without them the text has
// exactly the document's paragraphs, as other converters give it.
QByteArray DropAbiWordExtraParagraphs(const QByteArray &rtf)
{
    static const QByteArray tableEnd = QByteArrayLiteral(R"({\*\abiendtable}\par)");
    QByteArray out;
    out.reserve(rtf.size());
    qsizetype from = 0;
    for (qsizetype at; (at = rtf.indexOf(tableEnd, from)) >= 0;) {
        qsizetype next = at + tableEnd.size();
        const char after = next < rtf.size() ? rtf[next] : ' ';
        const bool wholeWord = !std::isalnum(static_cast<unsigned char>(after)) && after != '-';
        out.append(rtf.constData() + from, (wholeWord ? at + tableEnd.size() - 4 : next) - from);
        if (wholeWord && after == ' ')
            ++next; // the blank ending the word goes with it
        from = next;
    }
    out.append(rtf.constData() + from, rtf.size() - from);

    static const QRegularExpression trailer(
        QStringLiteral(R"(^\\pard\\plain\\ltrpar\\ql\\itap0\{(?:[^{}]|\{[^{}]*\})*\\par\}\}\s*$)"));
    const qsizetype last = out.lastIndexOf(R"(\pard\plain\ltrpar\ql\itap0{)");
    if (last >= 0 && trailer.match(QString::fromLatin1(out.mid(last))).hasMatch()) {
        out.truncate(last);
        out += '}';
    }
    return out;
}

} // namespace

WordConverter::Format WordConverter::DetectFormat(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Format::Other;
    const QByteArray head = file.read(8);
    static const char oleMagic[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    if (head == QByteArrayView(oleMagic, 8))
        return Format::Word;
    if (RtfReader::IsRtf(head))
        return Format::Rtf;
    return Format::Other;
}

bool WordConverter::ConvertToRtf(const QString &documentPath, const QString &rtfPath, const Options &options)
{
    const QFileInfo document(documentPath);
    const QString documentAbs = document.absoluteFilePath();
    const QString rtfAbs = QFileInfo(rtfPath).absoluteFilePath();

    switch (DetectFormat(documentAbs)) {
    case Format::Other:
        return false;
    case Format::Rtf: {
        QByteArray bytes;
        return ReadWhole(documentAbs, &bytes) && WriteFileNoFollow(rtfAbs, bytes);
    }
    case Format::Word:
        break;
    }

    const Converter converter = FindConverter(options.SearchPath);
    if (converter.Type == Converter::None)
        return false;

    // A private folder beside the document holds the converter's home and
    // its output, so that nobody else can put or swap files there.
    const QString workDir = document.absolutePath();
    auto scratch = std::make_unique<QTemporaryDir>(workDir + QStringLiteral("/convert-XXXXXX"));
    if (!scratch->isValid())
        scratch = std::make_unique<QTemporaryDir>();
    if (!scratch->isValid())
        return false;
    const QString home = scratch->filePath(QStringLiteral("home"));
    const QString outDir = scratch->filePath(QStringLiteral("out"));
    if (!QDir().mkdir(home) || !QDir().mkdir(outDir))
        return false;
    QFile::setPermissions(home, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    // The conversion needs no screen, and must not show a window.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));

    QStringList arguments;
    if (converter.Type == Converter::AbiWord) {
        arguments << QStringLiteral("--import-extension=doc") << QStringLiteral("--to=rtf")
                  << QStringLiteral("-o") << outDir + QStringLiteral("/document.rtf") << documentAbs;
    } else {
        arguments << QStringLiteral("--headless")
                  << QStringLiteral("-env:UserInstallation=")
                + QUrl::fromLocalFile(home + QStringLiteral("/office")).toString(QUrl::FullyEncoded)
                  << QStringLiteral("--convert-to") << QStringLiteral("rtf") << QStringLiteral("--outdir")
                  << outDir << documentAbs;
    }

    if (!RunConverter(converter.Program, arguments, workDir, env, options.TimeoutMs))
        return false;

    const QString output = ConverterOutput(outDir);
    if (output.isEmpty())
        return false;
    QByteArray rtf;
    if (!ReadWhole(output, &rtf) || rtf.isEmpty())
        return false;
    if (converter.Type == Converter::AbiWord)
        rtf = DropAbiWordExtraParagraphs(rtf);
    return WriteFileNoFollow(rtfAbs, rtf);
}

qint64 WordConverter::ConvertWord(const QString &bookFile, const QString &tempPath, const QString &tempPath2,
    const TitleSetter &setAppTitle, const Options &options, bool *converted)
{
    const QString name = QFileInfo(bookFile).fileName();
    if (setAppTitle)
        setAppTitle(Title(name, "[DOC->RTF]"));

    RemoveEntry(tempPath);
    RemoveEntry(tempPath2);
    QByteArray document;
    if (ReadWhole(bookFile, &document) && WriteFileNoFollow(tempPath2, document))
        ConvertToRtf(tempPath2, tempPath, options);
    RemoveEntry(tempPath2);

    const bool gave = IsRegularFileNoFollow(tempPath);
    if (converted)
        *converted = gave;
    if (!gave) {
        const QByteArray text = options.FailureText.isEmpty() ? QByteArray(ConversionFailedText)
                                                              : options.FailureText.toUtf8();
        const QByteArray failure = QByteArray("\r\r  ") + text + QByteArray("\r\r");
        if (!WriteFileNoFollow(tempPath, failure))
            Fail("Msg_CannotWriteWorkFileQuoted", tempPath);
    }

    if (setAppTitle)
        setAppTitle(Title(name, "[RTF->TXT]"));
    return RichTextStep(tempPath, tempPath, tempPath2);
}

qint64 WordConverter::ConvertRichText(const QString &bookFile, const QString &tempPath,
    const QString &tempPath2, const TitleSetter &setAppTitle)
{
    if (setAppTitle)
        setAppTitle(Title(QFileInfo(bookFile).fileName(), "[RTF->TXT]"));
    return RichTextStep(bookFile, tempPath, tempPath2);
}

qint64 WordConverter::RichTextStep(const QString &source, const QString &tempPath, const QString &tempPath2)
{
    // The control is first given an empty document from the second working
    // file; the file is gone again before the real text is read.
    if (!WriteFileNoFollow(tempPath2, QByteArray(EmptyRtf)))
        Fail("Msg_CannotWriteWorkFileQuoted", tempPath2);
    RemoveEntry(tempPath2);

    // Read all before writing: the source may be the working file itself.
    QByteArray bytes;
    if (!ReadWhole(source, &bytes))
        Fail("Msg_CannotRead", source);

    const int fd = OpenNoFollow(tempPath);
    if (fd < 0)
        Fail("Msg_CannotWriteWorkFileQuoted", tempPath);
    LineWriter writer(fd);
    bool ended = false;
    if (RtfReader::IsRtf(bytes)) {
        RtfReader::Read(bytes, [&](QStringView line) {
            if (ended || (!line.isEmpty() && line.front() == QChar(0x1A))) {
                ended = true;
                return;
            }
            writer.Put(line.toUtf8());
        });
    } else {
        const QByteArray source8 = std::move(bytes);
        ForEachPlainLine(source8, [&](QByteArrayView line) {
            if (!line.isEmpty() && line.front() == '\x1A')
                return false;
            writer.Put(line);
            return true;
        });
    }
    const bool ok = writer.Flush();
    if (::close(fd) != 0 || !ok)
        Fail("Msg_CannotWriteWorkFileQuoted", tempPath);
    return writer.LineFeeds;
}

} // namespace book

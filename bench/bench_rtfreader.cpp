// Times the RTF reader on documents of 10, 25 and 50 MB (the time should
// grow in step with the size) and on a million nested groups, and the
// whole rich-text step on the 50 MB document.
#include "book/RtfReader.h"
#include "book/WordConverter.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Adds whole paragraphs until the size is reached, so the result runs past `bytes` by up to about
// one paragraph; the last brace closes the group opened in the header.
QByteArray Document(qsizetype bytes)
{
    const QByteArray paragraph(
        "\\pard\\plain\\f0\\fs24 {\\b Chapter} of a long book with \\'e0\\'e1\\'e2 and \\uc1\\u1044?"
        "\\u1072? words, a {\\*\\bkmkstart x}{\\*\\bkmkend x}mark\\tab and more text.\\par\r\n");
    QByteArray rtf("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fcharset204 Arial;}}\r\n");
    rtf.reserve(bytes + paragraph.size() + 2);
    while (rtf.size() < bytes)
        rtf += paragraph;
    rtf += '}';
    return rtf;
}

// Returns milliseconds; the callback only counts, so storing or converting lines adds nothing to
// the time.
double TimeRead(const QByteArray &rtf, qsizetype *lines)
{
    QElapsedTimer timer;
    timer.start();
    qsizetype count = 0;
    book::RtfReader::Read(rtf, [&count](QStringView) { ++count; });
    *lines = count;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main()
{
    for (int mb : { 10, 25, 50 }) {
        const QByteArray rtf = Document(qsizetype(mb) * 1024 * 1024);
        qsizetype lines = 0;
        const double ms = TimeRead(rtf, &lines);
        // With time in step with size this rate stays level: 10 MB in 50 ms and 50 MB in 250 ms
        // both give 200 MB/s.
        std::printf("read %2d MB: %8.1f ms, %.1f MB/s, %lld lines\n", mb, ms, mb / (ms / 1000.0),
            static_cast<long long>(lines));
    }

    const int depth = 1000000;
    // The text sits inside 1,000,001 open groups, so a reader recursing once per group would need
    // that many stack frames.
    const QByteArray nested = "{\\rtf1 " + QByteArray(depth, '{') + "deep" + QByteArray(depth, '}') + "}";
    qsizetype lines = 0;
    std::printf("1,000,000 nested groups: %.1f ms\n", TimeRead(nested, &lines));

    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("book.rtf"));
    QFile file(source);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(Document(50 * 1024 * 1024));
    // Flushes the buffered bytes before the step opens the file by name, and keeps writing out of
    // the timing.
    file.close();
    QElapsedTimer timer;
    timer.start();
    const QString temp = dir.filePath(QStringLiteral("readerTemp.Tmp"));
    const qint64 q = book::WordConverter::RichTextStep(source, temp, temp + QLatin1Char('2'));
    std::printf("rich-text step on 50 MB: %lld ms, %lld lines\n", static_cast<long long>(timer.elapsed()),
        static_cast<long long>(q));
    return 0;
}

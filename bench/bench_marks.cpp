// What the walk for the marks adds to opening a markup book in memory: a
// FictionBook of 100 000 lines (sections in other languages, emphasis,
// note references, paragraphs cut into pieces by the loader) is loaded, and
// with "scan" walked for its marks as the open book does. Time the two
// modes as whole processes against each other. Measured so (seven runs a
// mode, medians): 100 000 paragraphs, 15 MB, 215 000 lines once cut; "load"
// 0.030 s of processor time, "scan" 0.060 s (ratio 2.0): the walk costs as
// much as the load itself, some 30 ms, and 0.9 MB of line starts.
// Usage: bench_marks make FILE [lines] | load FILE | scan FILE
#include "book/BookLoader.h"
#include "book/LanguageMarks.h"
#include "book/LineStore.h"

#include <QByteArrayList>
#include <QFile>

#include <cstdio>

namespace {

void Make(const QString &path, int count)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FictionBook "
                     "xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
                     "<description><title-info><lang>en</lang></title-info></description>\n<body>\n";
    for (int n = 0; n < count; ++n) {
        if (n % 200 == 0)
            out += n % 400 == 0 ? "<section xml:lang=\"de\">\n" : "<section>\n";
        out += "<p>The old ferryman sat on the steps and watched the fog rise over the water, <emphasis "
               "xml:lang=\"fr\">le brouillard</emphasis> he called it";
        if (n % 7 == 0)
            out += "<a l:href=\"#n" + QByteArray::number(n) + "\" type=\"note\">[" + QByteArray::number(n)
                + "]</a>";
        out += ".</p>\n";
        if (n % 200 == 199)
            out += "</section>\n";
        if (out.size() > (1 << 20)) {
            f.write(out);
            out.clear();
        }
    }
    out += "</body>\n</FictionBook>\n";
    f.write(out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        qFatal("usage: bench_marks make FILE [lines] | load FILE | scan FILE");
    const QByteArray mode = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (mode == "make") {
        Make(path, argc > 3 ? QByteArray(argv[3]).toInt() : 100000);
        return 0;
    }
    book::LineStore lines;
    QByteArrayList toc;
    const book::LoadResult r = book::BookLoader().Load(path, lines, toc);
    qint64 used = 0;
    if (mode == "scan") {
        book::LanguageMarks marks;
        marks.Scan(
            [&](int n) {
                const QByteArrayView v = lines.View(n);
                return QByteArray::fromRawData(v.data(), v.size());
            },
            r.LastLine);
        used = marks.MemoryUsed();
    }
    std::printf("%d lines, %lld bytes of line starts\n", r.LastLine, static_cast<long long>(used));
    return 0;
}

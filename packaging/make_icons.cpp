// Draws the program icon from the program's own artwork into the hicolor
// icon theme layout: <out>/hicolor/<n>x<n>/apps/tessavon-reader.png.
#include "app/Artwork.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

// Exits with 0 when every size is written, 2 without a folder argument, and 1 at the first size
// that fails, leaving the smaller ones already saved.
int main(int argc, char **argv)
{
    // QPixmap needs a live QGuiApplication, so this comes before any drawing.
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icons OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        // Each size is drawn afresh, not scaled; below 32 the artwork drops its text lines.
        const QPixmap icon = app::AppIconPixmap(size);
        if (icon.isNull() || icon.width() != size || !QDir().mkpath(folder)
            || !icon.save(folder + QStringLiteral("/tessavon-reader.png"), "PNG")) {
            std::fprintf(stderr, "make_icons: cannot make the %d px icon\n", size);
            return 1;
        }
    }
    return 0;
}

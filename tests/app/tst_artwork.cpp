#include "../TestMain.h"
#include "app/Artwork.h"

#include <QDir>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QtTest>

#include <cmath>

using namespace app;

namespace {

QImage Img(const QPixmap &pm)
{
    return pm.toImage().convertToFormat(QImage::Format_ARGB32);
}

int DistinctColours(const QImage &img)
{
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            seen.insert(img.pixel(x, y));
    return int(seen.size());
}

int TransparentCount(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) == 0;
    return n;
}

int NonOpaqueCount(const QImage &img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) != 255;
    return n;
}

// The book panel's inside as the window lays it out (left page takes the odd
// pixel, head and foot centred in their strips), on pages of `page` colour.
struct BookLayout {
    QSize size;
    int spineLeft, headLeft, leftRun, rightRun, sideRun;
};

BookLayout LayoutFor(QSize window)
{
    BookLayout l;
    const int panelH = window.height() - 25 + 2; // tool strip 25, book reaches 2 below
    l.size = QSize(window.width() - 2, panelH - 2); // inside the bevel
    const int pageArea = l.size.width() - 2 * 35;
    const int rightPage = (pageArea - SpineWidth) / 2;
    l.spineLeft = 35 + (pageArea - SpineWidth - rightPage);
    const int between = l.size.width() - 2 * CoverCornerWidth - SpineEndWidth;
    l.rightRun = between / 2;
    l.leftRun = between - l.rightRun;
    l.headLeft = CoverCornerWidth + l.leftRun;
    l.sideRun = l.size.height() - 2 * CoverStripHeight;
    return l;
}

QImage ComposeBook(const BookLayout &l, QColor page)
{
    QImage img(l.size, QImage::Format_ARGB32_Premultiplied);
    img.fill(page);
    QPainter p(&img);
    const int w = l.size.width(), h = l.size.height();
    const int bottom = h - CoverStripHeight;
    p.drawPixmap(0, 0, CoverCorner(Qt::TopLeftCorner));
    p.drawPixmap(CoverCornerWidth, 0, CoverStrip(Qt::TopEdge, l.leftRun));
    p.drawPixmap(l.headLeft, 0, SpineHead());
    p.drawPixmap(l.headLeft + SpineEndWidth, 0, CoverStrip(Qt::TopEdge, l.rightRun));
    p.drawPixmap(w - CoverCornerWidth, 0, CoverCorner(Qt::TopRightCorner));
    p.drawPixmap(0, CoverStripHeight, PageEdge(Qt::LeftEdge, l.sideRun));
    p.drawPixmap(w - PageEdgeWidth, CoverStripHeight, PageEdge(Qt::RightEdge, l.sideRun));
    p.drawPixmap(l.spineLeft, CoverStripHeight, Spine(l.sideRun));
    p.drawPixmap(0, bottom, CoverCorner(Qt::BottomLeftCorner));
    p.drawPixmap(CoverCornerWidth, bottom, CoverStrip(Qt::BottomEdge, l.leftRun));
    p.drawPixmap(l.headLeft, bottom, SpineFoot());
    p.drawPixmap(l.headLeft + SpineEndWidth, bottom, CoverStrip(Qt::BottomEdge, l.rightRun));
    p.drawPixmap(w - CoverCornerWidth, bottom, CoverCorner(Qt::BottomRightCorner));
    p.end();
    return img.convertToFormat(QImage::Format_ARGB32);
}

// Sum over the three channels. A gilt line or a row of stitches moved by one
// pixel steps by 230 or more, one page layer by 170; grain alone by about 30,
// the gilt ending at a hinge groove by about 110.
constexpr double MaxSeamStep = 130;

// The largest step, over the rows (or columns) of a boundary, between the mean
// colours of the `span` pixels before and after it. A stitch period is 5, so
// a run of stitches averages alike on both sides; a feature that jumps by a
// pixel at the boundary (a gilt line, a page layer) shows as a large step.
double SeamStep(
    const QImage &img, bool vertical, int at, int from, int to, int *worstAt = nullptr, int span = 5)
{
    const int Span = span;
    double worst = 0;
    for (int i = from; i < to; ++i) {
        double before[3] = { 0, 0, 0 }, after[3] = { 0, 0, 0 };
        for (int k = 1; k <= Span; ++k) {
            const QRgb a = vertical ? img.pixel(at - k, i) : img.pixel(i, at - k);
            const QRgb b = vertical ? img.pixel(at + k - 1, i) : img.pixel(i, at + k - 1);
            before[0] += qRed(a), before[1] += qGreen(a), before[2] += qBlue(a);
            after[0] += qRed(b), after[1] += qGreen(b), after[2] += qBlue(b);
        }
        double step = 0;
        for (int c = 0; c < 3; ++c)
            step += std::abs(before[c] - after[c]) / Span;
        if (step > worst && worstAt)
            *worstAt = i;
        worst = std::max(worst, step);
    }
    return worst;
}

} // namespace

class TestArtwork : public QObject {
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void toolbarImages_data();
    void toolbarImages();
    void toolbarImageOutOfRange();
    void speechPanelGlyph();
    void pointer();
    void topCornersOpenOutsideTheLeather();
    void opaquePieces_data();
    void opaquePieces();
    void spineIsShadeOverThePage();
    void tilesRepeatWithoutSeam();
    void piecesJoinInTheBook_data();
    void piecesJoinInTheBook();
    void sameCallSamePixels();
    void appIcon();
    void writePreview();
};

void TestArtwork::sizes_data()
{
    QTest::addColumn<QPixmap>("pixmap");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("minColours");
    QTest::newRow("corner TL") << CoverCorner(Qt::TopLeftCorner) << QSize(17, 25) << 60;
    QTest::newRow("corner TR") << CoverCorner(Qt::TopRightCorner) << QSize(17, 25) << 60;
    QTest::newRow("corner BL") << CoverCorner(Qt::BottomLeftCorner) << QSize(17, 25) << 60;
    QTest::newRow("corner BR") << CoverCorner(Qt::BottomRightCorner) << QSize(17, 25) << 60;
    QTest::newRow("strip top tile") << CoverStrip(Qt::TopEdge) << QSize(CoverTileLength, 25) << 100;
    QTest::newRow("strip bottom tile") << CoverStrip(Qt::BottomEdge) << QSize(CoverTileLength, 25) << 100;
    QTest::newRow("strip top 361") << CoverStrip(Qt::TopEdge, 361) << QSize(361, 25) << 150;
    QTest::newRow("strip bottom 1") << CoverStrip(Qt::BottomEdge, 1) << QSize(1, 25) << 10;
    QTest::newRow("head") << SpineHead() << QSize(26, 25) << 80;
    QTest::newRow("foot") << SpineFoot() << QSize(26, 25) << 80;
    QTest::newRow("edge left tile") << PageEdge(Qt::LeftEdge) << QSize(17, CoverTileLength) << 100;
    QTest::newRow("edge right 338") << PageEdge(Qt::RightEdge, 338) << QSize(17, 338) << 150;
    QTest::newRow("spine tile") << Spine() << QSize(46, CoverTileLength) << 15;
    QTest::newRow("spine 338") << Spine(338) << QSize(46, 338) << 15;
    QTest::newRow("pointer 5") << PointerImage(5) << QSize(5, 11) << 6;
    QTest::newRow("pointer 10") << PointerImage(10) << QSize(10, 11) << 6;
    QTest::newRow("glyph") << SpeechPanelGlyph() << QSize(SpeechPanelGlyphWidth, SpeechPanelGlyphHeight) << 6;
}

void TestArtwork::sizes()
{
    QFETCH(QPixmap, pixmap);
    QFETCH(QSize, size);
    QFETCH(int, minColours);
    QCOMPARE(pixmap.size(), size);
    const int colours = DistinctColours(Img(pixmap));
    QVERIFY2(colours >= minColours, qPrintable(QString::number(colours)));
}

void TestArtwork::toolbarImages_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < ToolbarImageCount; ++i)
        QTest::newRow(qPrintable(QString::number(i))) << i;
}

void TestArtwork::toolbarImages()
{
    QFETCH(int, index);
    const QImage on = Img(ToolbarImage(index));
    const QImage off = Img(ToolbarImage(index, true));
    QCOMPARE(on.size(), QSize(16, 16));
    QCOMPARE(off.size(), QSize(16, 16));
    QVERIFY2(DistinctColours(on) >= 12, qPrintable(QString::number(DistinctColours(on))));
    // Drawn, not filled: some of the square is left clear, some is covered.
    const int clear = TransparentCount(on);
    QVERIFY(clear > 0);
    QVERIFY(clear < 256 - 40);
    QVERIFY(on != off);
    bool colourful = false;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb p = off.pixel(x, y);
            QVERIFY2(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p), "disabled image not grey");
            const QRgb q = on.pixel(x, y);
            colourful |= std::abs(qRed(q) - qBlue(q)) > 30 || std::abs(qGreen(q) - qBlue(q)) > 30;
        }
    }
    QVERIFY(colourful);
    // The disabled image keeps the shape: it covers the same pixels.
    QCOMPARE(TransparentCount(off), clear);
    // No two images are the same picture.
    for (int other = 0; other < ToolbarImageCount; ++other)
        if (other != index)
            QVERIFY(Img(ToolbarImage(other)) != on);
}

void TestArtwork::toolbarImageOutOfRange()
{
    QVERIFY(ToolbarImage(-1).isNull());
    QVERIFY(ToolbarImage(ToolbarImageCount).isNull());
}

void TestArtwork::speechPanelGlyph()
{
    const QImage on = Img(SpeechPanelGlyph());
    const QImage off = Img(SpeechPanelGlyph(true));
    QVERIFY(on != off);
    QCOMPARE(off.size(), on.size());
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x)
            QVERIFY(qRed(off.pixel(x, y)) == qGreen(off.pixel(x, y))
                && qGreen(off.pixel(x, y)) == qBlue(off.pixel(x, y)));
}

void TestArtwork::pointer()
{
    const QImage narrow = Img(PointerImage(5));
    const QImage wide = Img(PointerImage(10));
    // The arrow points right: its right-most opaque pixel sits level with the
    // middle row, and both pictures leave their corners clear.
    for (const QImage &img : { narrow, wide }) {
        QCOMPARE(qAlpha(img.pixel(img.width() - 1, 0)), 0);
        QCOMPARE(qAlpha(img.pixel(img.width() - 1, 10)), 0);
        QVERIFY(qAlpha(img.pixel(img.width() - 1, 5)) > 100);
        QVERIFY(qAlpha(img.pixel(0, 5)) > 200);
    }
    // The wide one has a shaft: its left column is clear at the top and bottom.
    QCOMPARE(qAlpha(wide.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(wide.pixel(0, 10)), 0);
    // Any other width gives the nearer picture.
    QCOMPARE(PointerImage(7).width(), 5);
    QCOMPARE(PointerImage(8).width(), 10);
    QCOMPARE(PointerImage(0).width(), 5);
    QCOMPARE(PointerImage(40).width(), 10);
}

void TestArtwork::topCornersOpenOutsideTheLeather()
{
    const QImage tl = Img(CoverCorner(Qt::TopLeftCorner));
    const QImage tr = Img(CoverCorner(Qt::TopRightCorner));
    // The rounded outer corner is clear, the leather a little inside is solid.
    QCOMPARE(qAlpha(tl.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(tr.pixel(16, 0)), 0);
    QCOMPARE(qAlpha(tl.pixel(6, 6)), 255);
    QCOMPARE(qAlpha(tr.pixel(10, 6)), 255);
    // Only the corner is clear: the edges away from it are solid.
    QCOMPARE(qAlpha(tl.pixel(16, 0)), 255);
    QCOMPARE(qAlpha(tl.pixel(0, 24)), 255);
    QCOMPARE(qAlpha(tr.pixel(0, 0)), 255);
    QCOMPARE(qAlpha(tr.pixel(16, 24)), 255);
    // Mirror images in outline.
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 17; ++x)
            QCOMPARE(qAlpha(tl.pixel(x, y)) == 0, qAlpha(tr.pixel(16 - x, y)) == 0);
    QVERIFY(TransparentCount(tl) >= 3);
}

void TestArtwork::opaquePieces_data()
{
    QTest::addColumn<QPixmap>("pixmap");
    QTest::newRow("corner BL") << CoverCorner(Qt::BottomLeftCorner);
    QTest::newRow("corner BR") << CoverCorner(Qt::BottomRightCorner);
    QTest::newRow("edge left") << PageEdge(Qt::LeftEdge);
    QTest::newRow("edge right") << PageEdge(Qt::RightEdge, 300);
    QTest::newRow("strip top") << CoverStrip(Qt::TopEdge, 200);
    QTest::newRow("head") << SpineHead();
}

void TestArtwork::opaquePieces()
{
    QFETCH(QPixmap, pixmap);
    QCOMPARE(NonOpaqueCount(Img(pixmap)), 0);
}

void TestArtwork::spineIsShadeOverThePage()
{
    const QImage spine = Img(Spine(100));
    // Only black of varying strength: it darkens any page colour alike.
    int darkest = 0;
    for (int x = 0; x < spine.width(); ++x) {
        const QRgb p = spine.pixel(x, 50);
        QCOMPARE(qRed(p) + qGreen(p) + qBlue(p), 0);
        darkest = std::max(darkest, qAlpha(p));
        // The same all the way down, so stretching it changes nothing.
        for (int y = 0; y < spine.height(); ++y)
            QCOMPARE(spine.pixel(x, y), p);
    }
    QCOMPARE(qAlpha(spine.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(spine.pixel(45, 0)), 0);
    QVERIFY(darkest > 80);
    // The fold is in the middle.
    QVERIFY(qAlpha(spine.pixel(22, 0)) == darkest || qAlpha(spine.pixel(23, 0)) == darkest);
}

void TestArtwork::tilesRepeatWithoutSeam()
{
    // Two tiles side by side meet without a step.
    struct Case {
        QImage tile;
        bool horizontal;
    };
    const Case cases[] = { { Img(CoverStrip(Qt::TopEdge)), true }, { Img(CoverStrip(Qt::BottomEdge)), true },
        { Img(PageEdge(Qt::LeftEdge)), false }, { Img(PageEdge(Qt::RightEdge)), false } };
    for (const Case &c : cases) {
        const QSize sz = c.tile.size();
        QImage pair(c.horizontal ? QSize(sz.width() * 2, sz.height()) : QSize(sz.width(), sz.height() * 2),
            QImage::Format_ARGB32);
        QPainter p(&pair);
        p.drawImage(0, 0, c.tile);
        p.drawImage(c.horizontal ? sz.width() : 0, c.horizontal ? 0 : sz.height(), c.tile);
        p.end();
        const double step = c.horizontal ? SeamStep(pair, true, sz.width(), 0, sz.height())
                                         : SeamStep(pair, false, sz.height(), 0, sz.width());
        QVERIFY2(step <= MaxSeamStep, qPrintable(QString::number(step)));
    }
}

void TestArtwork::piecesJoinInTheBook_data()
{
    QTest::addColumn<QSize>("window");
    QTest::newRow("designed 785x413") << QSize(785, 413);
    QTest::newRow("even width 1024x700") << QSize(1024, 700);
    QTest::newRow("minimum 550x400") << QSize(550, 400);
}

void TestArtwork::piecesJoinInTheBook()
{
    QFETCH(QSize, window);
    const BookLayout l = LayoutFor(window);
    const QImage book = ComposeBook(l, Qt::white);
    const int w = l.size.width(), h = l.size.height();
    const int bottom = h - CoverStripHeight;
    struct Join {
        const char *name;
        bool vertical; // a vertical boundary at `at`, rows from..to
        int at, from, to;
        int span = 5;
    };
    const int stackEnd = bottom + 8; // the page layers curve round the bottom corners
    const Join joins[] = {
        { "top-left corner | strip", true, CoverCornerWidth, 0, CoverStripHeight },
        { "top strip | head", true, l.headLeft, 0, CoverStripHeight },
        { "head | top strip", true, l.headLeft + SpineEndWidth, 0, CoverStripHeight },
        { "top strip | top-right corner", true, w - CoverCornerWidth, 0, CoverStripHeight },
        { "bottom-left corner | strip (leather)", true, CoverCornerWidth, stackEnd, h },
        { "bottom-left corner | strip (pages)", true, CoverCornerWidth, bottom, stackEnd, 1 },
        { "bottom strip | foot", true, l.headLeft, bottom, h },
        { "foot | bottom strip", true, l.headLeft + SpineEndWidth, bottom, h },
        { "bottom strip | bottom-right corner (leather)", true, w - CoverCornerWidth, stackEnd, h },
        { "bottom strip | bottom-right corner (pages)", true, w - CoverCornerWidth, bottom, stackEnd, 1 },
        // The book block's edges begin below the top strip: only the leather
        // beside them runs on.
        { "top-left corner / left edge", false, CoverStripHeight, 0, 9 },
        { "top-right corner / right edge", false, CoverStripHeight, w - 9, w },
        { "left edge / bottom-left corner (leather)", false, bottom, 0, 9 },
        { "left edge / bottom-left corner (pages)", false, bottom, 9, PageEdgeWidth, 1 },
        { "right edge / bottom-right corner (leather)", false, bottom, w - 9, w },
        { "right edge / bottom-right corner (pages)", false, bottom, w - PageEdgeWidth, w - 9, 1 },
        // The fold's shadow runs on into the foot, where the pages dip.
        { "spine / foot", false, bottom, l.spineLeft + SpineWidth / 2 - 4, l.spineLeft + SpineWidth / 2 + 4 },
    };
    for (const Join &j : joins) {
        int where = -1;
        const double step = SeamStep(book, j.vertical, j.at, j.from, j.to, &where, j.span);
        QVERIFY2(step <= MaxSeamStep,
            qPrintable(QStringLiteral("%1: step %2 at %3").arg(j.name).arg(step).arg(where)));
    }
    // The fold's shadow lines up under the middle of the head.
    const int fold = l.spineLeft + SpineWidth / 2;
    QCOMPARE(l.headLeft + SpineEndWidth / 2, fold);
}

void TestArtwork::sameCallSamePixels()
{
    QCOMPARE(CoverCorner(Qt::TopLeftCorner).cacheKey(), CoverCorner(Qt::TopLeftCorner).cacheKey());
    QCOMPARE(ToolbarImage(SpeakImage).cacheKey(), ToolbarImage(SpeakImage).cacheKey());
    // Drawn again after the cache is emptied, the pixels are the same.
    const QImage before = Img(CoverStrip(Qt::BottomEdge, 123));
    const QImage icon = Img(ToolbarImage(LibraryImage, true));
    QPixmapCache::clear();
    QCOMPARE(Img(CoverStrip(Qt::BottomEdge, 123)), before);
    QCOMPARE(Img(ToolbarImage(LibraryImage, true)), icon);
}

void TestArtwork::appIcon()
{
    const QIcon icon = AppIcon();
    QVERIFY(!icon.isNull());
    const QList<QSize> sizes = icon.availableSizes();
    for (int s : { 16, 32, 48, 64 }) {
        QVERIFY(sizes.contains(QSize(s, s)));
        const QImage img = Img(icon.pixmap(QSize(s, s)));
        QCOMPARE(img.size(), QSize(s, s));
        QVERIFY(DistinctColours(img) >= 20);
        QVERIFY(TransparentCount(img) > 0);
    }
}

// With ARTWORK_PREVIEW_DIR set, writes the composed book and the tool bar
// images enlarged, to look at them.
void TestArtwork::writePreview()
{
    const QString dir = qEnvironmentVariable("ARTWORK_PREVIEW_DIR");
    if (dir.isEmpty())
        QSKIP("ARTWORK_PREVIEW_DIR not set");
    QDir().mkpath(dir);
    const BookLayout l = LayoutFor(QSize(785, 413));
    QImage window(785, 413, QImage::Format_ARGB32);
    window.fill(QColor(239, 239, 239));
    QPainter p(&window);
    p.drawImage(1, 26, ComposeBook(l, QColor(255, 255, 255)));
    for (int i = 0; i < ToolbarImageCount; ++i)
        p.drawPixmap(4 + i * 23, 4, ToolbarImage(i, i == 14));
    p.drawPixmap(370, 2, SpeechPanelGlyph());
    p.drawPixmap(1 + 21, 26 + 25 + 60, PointerImage(5));
    p.drawPixmap(1 + l.spineLeft + 32, 26 + 25 + 60, PointerImage(10));
    p.end();
    QVERIFY(window.save(dir + QStringLiteral("/book.png")));
    QVERIFY(window.copy(0, 0, 240, 140).scaled(960, 560).save(dir + QStringLiteral("/book-corner-4x.png")));
    QVERIFY(window.copy(300, 0, 185, 140).scaled(740, 560).save(dir + QStringLiteral("/book-head-4x.png")));
    QVERIFY(window.copy(300, 300, 185, 113).scaled(740, 452).save(dir + QStringLiteral("/book-foot-4x.png")));
    QVERIFY(window.copy(0, 300, 185, 113).scaled(740, 452).save(dir + QStringLiteral("/book-bl-4x.png")));

    // The tiles stretched over the same places, as a plain stretching picture
    // control would show them.
    QImage stretched(l.size, QImage::Format_ARGB32);
    stretched.fill(Qt::white);
    QPainter sp(&stretched);
    const int bottom = l.size.height() - CoverStripHeight;
    sp.drawPixmap(0, 0, CoverCorner(Qt::TopLeftCorner));
    sp.drawPixmap(QRect(CoverCornerWidth, 0, l.leftRun, CoverStripHeight), CoverStrip(Qt::TopEdge));
    sp.drawPixmap(l.headLeft, 0, SpineHead());
    sp.drawPixmap(QRect(0, CoverStripHeight, PageEdgeWidth, l.sideRun), PageEdge(Qt::LeftEdge));
    sp.drawPixmap(QRect(l.spineLeft, CoverStripHeight, SpineWidth, l.sideRun), Spine());
    sp.drawPixmap(0, bottom, CoverCorner(Qt::BottomLeftCorner));
    sp.drawPixmap(QRect(CoverCornerWidth, bottom, l.leftRun, CoverStripHeight), CoverStrip(Qt::BottomEdge));
    sp.drawPixmap(l.headLeft, bottom, SpineFoot());
    sp.end();
    QVERIFY(stretched.copy(0, 0, 240, 140)
                .scaled(960, 560)
                .save(dir + QStringLiteral("/stretched-corner-4x.png")));

    QImage strip(ToolbarImageCount * 20 + 4, 44, QImage::Format_ARGB32);
    strip.fill(QColor(239, 239, 239));
    QPainter q(&strip);
    for (int i = 0; i < ToolbarImageCount; ++i) {
        q.drawPixmap(2 + i * 20, 2, ToolbarImage(i));
        q.drawPixmap(2 + i * 20, 24, ToolbarImage(i, true));
    }
    q.end();
    QVERIFY(strip.scaled(strip.size() * 4).save(dir + QStringLiteral("/toolbar-4x.png")));

    QImage icons(16 + 32 + 48 + 64 + 50, 64 + 80, QImage::Format_ARGB32);
    icons.fill(QColor(239, 239, 239));
    QPainter r(&icons);
    int x = 5;
    for (int s : { 16, 32, 48, 64 }) {
        r.drawPixmap(x, 5, AppIconPixmap(s));
        x += s + 10;
    }
    r.drawPixmap(5, 75, SpeechPanelGlyph().scaled(24, 64));
    r.drawPixmap(40, 75, SpeechPanelGlyph(true).scaled(24, 64));
    r.drawPixmap(80, 75, PointerImage(5).scaled(10, 22));
    r.drawPixmap(100, 75, PointerImage(10).scaled(20, 22));
    r.end();
    QVERIFY(icons.scaled(icons.size() * 3).save(dir + QStringLiteral("/icons-3x.png")));
}

READER_TEST_MAIN(TestArtwork)
#include "tst_artwork.moc"

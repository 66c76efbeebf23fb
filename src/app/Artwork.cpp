#include "app/Artwork.h"

#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace app {

namespace {

// ---------------------------------------------------------------------------
// Deterministic noise. Position hashes instead of a running generator, so a
// pixel's grain does not depend on which piece it is drawn in or in what order;
// an optional period (in cells) makes the tiles repeat without a seam.

quint32 Hash(int x, int y, quint32 salt)
{
    quint32 h = quint32(x) * 0x8da6b343u ^ quint32(y) * 0xd8163841u ^ (salt + 0x7e55a70u) * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    h *= 0x27d4eb2du;
    h ^= h >> 16;
    return h;
}

double Rand01(int x, int y, quint32 salt)
{
    return (Hash(x, y, salt) & 0xFFFFFFu) / double(0x1000000);
}

int Wrap(int i, int period)
{
    if (period <= 0)
        return i;
    const int r = i % period;
    return r < 0 ? r + period : r;
}

double Smooth(double t)
{
    return t * t * (3 - 2 * t);
}

double SmoothStep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return Smooth(t);
}

// Smooth value noise in 0..1; periods are in cells (0 = no wrap).
double ValueNoise(double x, double y, double cell, int periodX, int periodY, quint32 salt)
{
    const double fx = x / cell, fy = y / cell;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    const double tx = Smooth(fx - ix), ty = Smooth(fy - iy);
    auto v = [&](int cx, int cy) { return Rand01(Wrap(cx, periodX), Wrap(cy, periodY), salt); };
    const double a = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * tx;
    const double b = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * tx;
    return a + (b - a) * ty;
}

// Pebbled grain: the gap between the nearest and second-nearest jittered cell
// point, small in the creases between pebbles. Returns about 0..1.
double Pebble(double x, double y, double cell, int periodX, int periodY, quint32 salt)
{
    const double fx = x / cell, fy = y / cell;
    const int ix = int(std::floor(fx)), iy = int(std::floor(fy));
    double f1 = 1e9, f2 = 1e9;
    for (int j = -1; j <= 1; ++j) {
        for (int i = -1; i <= 1; ++i) {
            const int cx = ix + i, cy = iy + j;
            const int wx = Wrap(cx, periodX), wy = Wrap(cy, periodY);
            const double px = cx + 0.15 + 0.7 * Rand01(wx, wy, salt);
            const double py = cy + 0.15 + 0.7 * Rand01(wx, wy, salt + 101);
            const double d = std::hypot(px - fx, py - fy);
            if (d < f1) {
                f2 = f1;
                f1 = d;
            } else if (d < f2) {
                f2 = d;
            }
        }
    }
    return std::clamp((f2 - f1) * 2.2, 0.0, 1.0);
}

// ---------------------------------------------------------------------------
// The cover, drawn as one continuous picture of a whole book frame of some
// size; every piece is a window onto such a frame, so pieces meet exactly.

struct Col {
    double r = 0, g = 0, b = 0;
};

Col operator*(Col c, double k)
{
    return { c.r * k, c.g * k, c.b * k };
}

Col Rgb(int r, int g, int b)
{
    return { r / 255.0, g / 255.0, b / 255.0 };
}

struct Sample {
    Col c;
    double a = 0;
};

// Geometry of the frame (pixels). The visible pages fill the hole in the
// middle; the book block's stacked edges show left, right and at the bottom.
constexpr double TopRadius = 6; // rounding of the top corners
constexpr double SideMargin = 17; // corner / page edge width
constexpr double TopMargin = 25; // strip height
constexpr double StackDepth = 8; // the stacked page edges
constexpr double GiltAt = 3; // gilt fillet, distance from the edge
constexpr double StitchAt = 6; // stitching, distance from the edge
constexpr int StitchPeriod = 5; // 3 pixels of thread, 2 of gap
constexpr double SpineEndHalf = 13; // half of the head/foot width
constexpr double JointAt = 8; // hinge grooves either side of the fold
constexpr double GutterHalf = 23; // half of the spine width

struct CoverFrame {
    int w = 1260;
    int h = 650;
    double noiseOriginX = 0, noiseOriginY = 0;
    int noisePeriodX = 0, noisePeriodY = 0; // pixels; 0 = no wrap
    bool stitches = true;
    double Fold() const { return w / 2; }
};

struct Texture {
    double leather = 1;
    double paperAlongX = 0.5;
    double paperAlongY = 0.5;
    double gilt = 1;
};

Texture TextureAt(const CoverFrame &f, int px, int py)
{
    const double x = px + 0.5 - f.noiseOriginX, y = py + 0.5 - f.noiseOriginY;
    const int perX = f.noisePeriodX, perY = f.noisePeriodY;
    const double peb = Pebble(x, y, 3.0, perX / 3, perY / 3, 1);
    const double mottle = ValueNoise(x, y, 12.0, perX / 12, perY / 12, 2);
    const double fine = Rand01(Wrap(int(std::floor(x)), perX), Wrap(int(std::floor(y)), perY), 3);
    Texture t;
    t.leather = 0.84 + 0.16 * peb + 0.12 * (mottle - 0.5) + 0.07 * (fine - 0.5);
    t.paperAlongX = ValueNoise(x, 0.5, 5.0, perX / 5, 0, 4);
    t.paperAlongY = ValueNoise(0.5, y, 5.0, 0, perY / 5, 5);
    t.gilt = 0.86 + 0.28 * Rand01(Wrap(int(std::floor(x)), perX), Wrap(int(std::floor(y)), perY), 6);
    return t;
}

// Stitches along a run: either counted from an anchor (the end of a corner
// piece) or spread evenly over a run so that both of its ends are clean.
bool DashAnchored(double t, double anchor, int dir)
{
    const double off = dir > 0 ? t - anchor : anchor - t;
    const double r = off - StitchPeriod * std::floor(off / StitchPeriod);
    return r >= 1 && r < 4;
}

bool DashEven(double t, double a, double b)
{
    const double len = b - a;
    const int n = std::max(1, int(std::lround(len / StitchPeriod)));
    const double cell = len / n;
    const int i = int(std::floor((t - a) / cell));
    for (int j = i - 1; j <= i + 1; ++j) {
        if (j < 0 || j >= n)
            continue;
        const double start = a + std::round(j * cell + (cell - 3) / 2);
        if (t >= start && t < start + 3)
            return true;
    }
    return false;
}

// Along the top or bottom stitching line.
bool DashAcross(const CoverFrame &f, double x)
{
    const double w = f.w, fold = f.Fold();
    if (x < StitchAt || x >= w - StitchAt)
        return false;
    if (x < SideMargin)
        return DashAnchored(x, SideMargin, -1);
    if (x < fold - SpineEndHalf)
        return DashEven(x, SideMargin, fold - SpineEndHalf);
    if (x < fold - JointAt - 1)
        return DashAnchored(x, fold - SpineEndHalf, +1);
    if (x < fold + JointAt + 1)
        return false;
    if (x < fold + SpineEndHalf)
        return DashAnchored(x, fold + SpineEndHalf, -1);
    if (x < w - SideMargin)
        return DashEven(x, fold + SpineEndHalf, w - SideMargin);
    return DashAnchored(x, w - SideMargin, +1);
}

// Along the left or right stitching line.
bool DashDown(const CoverFrame &f, double y)
{
    const double h = f.h;
    if (y < StitchAt || y >= h - StitchAt)
        return false;
    if (y < TopMargin)
        return DashAnchored(y, TopMargin, -1);
    if (y < h - TopMargin)
        return DashEven(y, TopMargin, h - TopMargin);
    return DashAnchored(y, h - TopMargin, +1);
}

bool OnStitch(const CoverFrame &f, double x, double y)
{
    const double w = f.w, h = f.h;
    const bool row = (y >= StitchAt && y < StitchAt + 1) || (y >= h - StitchAt - 1 && y < h - StitchAt);
    const bool col = (x >= StitchAt && x < StitchAt + 1) || (x >= w - StitchAt - 1 && x < w - StitchAt);
    return (row && DashAcross(f, x)) || (col && DashDown(f, y));
}

// Signed distance to the outer edge of the leather and the outward normal.
void OuterEdge(const CoverFrame &f, double x, double y, double &d, double &nx, double &ny)
{
    const double w = f.w, h = f.h;
    if (y < TopRadius && (x < TopRadius || x > w - TopRadius)) {
        const double cx = x < TopRadius ? TopRadius : w - TopRadius;
        const double dx = x - cx, dy = y - TopRadius;
        const double r = std::max(1e-9, std::hypot(dx, dy));
        d = TopRadius - r;
        nx = dx / r;
        ny = dy / r;
        return;
    }
    d = x;
    nx = -1;
    ny = 0;
    if (w - x < d) {
        d = w - x;
        nx = 1;
        ny = 0;
    }
    if (y < d) {
        d = y;
        nx = 0;
        ny = -1;
    }
    if (h - y < d) {
        d = h - y;
        nx = 0;
        ny = 1;
    }
}

// How far the pages dip towards the fold at the foot.
double FootDip(double dx)
{
    const double u = std::abs(dx) / SpineEndHalf;
    return u >= 1 ? 0 : 6.0 * (1 - u) * (1 - u);
}

// Depth into the stacked page edges: below 0 is the visible page, 0..8 the
// edges (0 is the top page), beyond that leather. mx, my: the direction from
// the book block towards this point.
double StackDepthAt(const CoverFrame &f, double x, double y, double &mx, double &my)
{
    const double pl = SideMargin, pr = f.w - SideMargin, pt = TopMargin, pb = f.h - TopMargin;
    mx = 0;
    my = 0;
    if (y < pt) {
        my = -1;
        return StackDepth + (pt - y);
    }
    const bool left = x<pl, right = x> pr;
    if (y <= pb) {
        if (left) {
            mx = -1;
            return pl - x;
        }
        if (right) {
            mx = 1;
            return x - pr;
        }
        return -1;
    }
    if (left || right) {
        const double dx = left ? x - pl : x - pr, dy = y - pb;
        const double r = std::max(1e-9, std::hypot(dx, dy));
        mx = dx / r;
        my = dy / r;
        return r;
    }
    my = 1;
    return y - pb - FootDip(x - f.Fold());
}

// The fold's shadow on the pages, as an opacity of black. The left page's
// curve turns away from the light (top left) and is a little darker.
double GutterShade(double dx)
{
    const double core = 0.36 * std::exp(-(dx / 2.2) * (dx / 2.2));
    const double broad = 0.20 * std::exp(-(dx / 8.0) * (dx / 8.0)) * (dx < 0 ? 1.2 : 0.7);
    const double fade = 1 - SmoothStep(GutterHalf - 6, GutterHalf, std::abs(dx));
    return std::min(0.75, core + broad) * fade;
}

Col StackColour(int layer, double variation)
{
    // Top page first; the lower pages peek out further and lie deeper in shadow.
    static const Col layers[8] = { Rgb(246, 241, 228), Rgb(200, 187, 156), Rgb(238, 230, 210),
        Rgb(190, 176, 143), Rgb(228, 218, 194), Rgb(176, 160, 126), Rgb(216, 203, 174), Rgb(120, 100, 72) };
    const Col c = layers[std::clamp(layer, 0, 7)];
    const bool line = layer % 2 == 1;
    return c * (line ? 0.94 + 0.1 * variation : 0.985 + 0.03 * variation);
}

const Col LeatherBase = Rgb(118, 56, 32);
const Col Gold = Rgb(214, 172, 84);
const Col Thread = Rgb(226, 204, 160);
const Col HeadbandRed = Rgb(150, 36, 30);
const Col HeadbandCream = Rgb(236, 220, 170);

Sample CoverSample(const CoverFrame &f, double x, double y, const Texture &t)
{
    double d, nx, ny;
    OuterEdge(f, x, y, d, nx, ny);
    if (d <= 0)
        return {};
    const double fold = f.Fold();
    const double dx = x - fold;
    const bool inStrip = y < TopMargin || y > f.h - TopMargin;

    double mx, my;
    const double s = StackDepthAt(f, x, y, mx, my);
    if (s < 0)
        return { Col {}, GutterShade(dx) };
    if (s < StackDepth) {
        const int layer = int(std::floor(s));
        const double variation = std::abs(my) > std::abs(mx) ? t.paperAlongX : t.paperAlongY;
        Col c = StackColour(layer, variation);
        if (y > f.h - TopMargin && std::abs(dx) < SpineEndHalf) {
            // The pages bend down into the fold.
            const double u = 1 - std::abs(dx) / SpineEndHalf;
            c = c * (1 - 0.45 * u * u);
            if (std::abs(dx) < 0.6)
                c = c * 0.7;
        }
        return { c, 1 };
    }

    // Leather.
    double k = t.leather;
    // The board's rounded edge: a dark outer line, then a bevel that catches
    // the light on the top and left sides and falls into shade on the others.
    const double facing = (nx * -0.7071 + ny * -0.7071);
    if (d < 1)
        k *= 0.5 + 0.2 * std::max(0.0, facing);
    else if (d < 2.6)
        k *= 1 + 0.38 * facing * (1 - (d - 1) / 1.6);

    // Shade of the raised book block: some all round, more below and to the
    // right, away from the light.
    const double ds = s - StackDepth;
    const double cast = 0.2 + 0.3 * std::max(0.0, (mx + my) * 0.7071);
    k *= 1 - cast * std::exp(-ds / 1.6);

    // The spine between the hinges, at the head and foot.
    const bool spineEnd = inStrip && std::abs(dx) < SpineEndHalf;
    if (spineEnd) {
        if (std::abs(dx) < JointAt)
            k *= 0.9 - 0.08 * (1 - std::abs(dx) / JointAt);
        const double g = std::abs(dx) - JointAt; // the hinge groove, lit on its inner wall
        if (g >= 0 && g < 1)
            k *= 0.55;
        else if (g >= -1 && g < 0)
            k *= 1.18;
    }

    Col c = LeatherBase * k;

    // Headband: a bead of red and cream silk where the pages meet the spine.
    if (y < TopMargin && std::abs(dx) < JointAt) {
        const double cy = TopMargin - 2.45, rr = 2.4, half = JointAt - 1.6;
        const double qx = std::max(std::abs(dx) - (half - rr), 0.0), qy = y - cy;
        const double r = std::hypot(qx, qy);
        if (r < rr) {
            const double v = std::clamp(qy / rr, -1.0, 1.0);
            const double light = 0.62 + 0.45 * std::sqrt(1 - v * v) - 0.18 * v;
            Col band = (int(std::floor(x)) % 2 == 0 ? HeadbandRed : HeadbandCream) * light;
            if (r > rr - 0.6)
                band = band * 0.6;
            return { band, 1 };
        }
        c = c * (1 - 0.4 * std::exp(-(r - rr) / 1.2));
    }

    // Gilt fillet following the edge, stopping short of the hinges.
    const bool giltCut = inStrip && std::abs(dx) < JointAt + 1;
    if (!giltCut && d >= GiltAt && d < GiltAt + 1) {
        const double bevel = 1 + 0.25 * facing;
        return { Gold * (t.gilt * bevel), 1 };
    }
    if (!giltCut && d >= GiltAt + 1 && d < GiltAt + 1.5)
        c = c * 0.8; // the tool's impression beside the gold

    // Stitching: thread over a faint groove, its shadow below and right.
    const bool stitchRow = (d >= StitchAt && d < StitchAt + 1);
    if (!f.stitches) {
        if (stitchRow && !giltCut)
            c = c * 0.86;
        return { c, 1 };
    }
    if (OnStitch(f, x, y)) {
        const double ends = (OnStitch(f, x - 1, y) || OnStitch(f, x, y - 1)) ? 1.0 : 0.9;
        return { Thread * (ends * (0.94 + 0.12 * t.gilt)), 1 };
    }
    if (OnStitch(f, x - 1, y - 1) || OnStitch(f, x - 0.5, y - 1) || OnStitch(f, x - 1, y - 0.5))
        c = c * 0.72;
    else if (stitchRow && !giltCut)
        c = c * 0.86;
    return { c, 1 };
}

// Each pixel is the mean of sub x sub samples, which smooths the curves.
QImage RenderCover(const CoverFrame &f, const QRect &region, int sub = 4)
{
    QImage img(region.size(), QImage::Format_ARGB32_Premultiplied);
    for (int py = 0; py < region.height(); ++py) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(py));
        const int gy = region.y() + py;
        for (int px = 0; px < region.width(); ++px) {
            const int gx = region.x() + px;
            const Texture t = TextureAt(f, gx, gy);
            double r = 0, g = 0, b = 0, a = 0;
            for (int j = 0; j < sub; ++j) {
                for (int i = 0; i < sub; ++i) {
                    const Sample s = CoverSample(f, gx + (i + 0.5) / sub, gy + (j + 0.5) / sub, t);
                    r += std::clamp(s.c.r, 0.0, 1.0) * s.a;
                    g += std::clamp(s.c.g, 0.0, 1.0) * s.a;
                    b += std::clamp(s.c.b, 0.0, 1.0) * s.a;
                    a += s.a;
                }
            }
            const double n = sub * sub;
            auto byte = [](double v) { return std::clamp(int(std::lround(v * 255)), 0, 255); };
            line[px] = qRgba(byte(r / n), byte(g / n), byte(b / n), byte(a / n));
        }
    }
    return img;
}

// A frame whose top and bottom runs between corner and spine are `run` long
// and whose side runs are `sideRun` long.
CoverFrame FrameFor(int run, int sideRun)
{
    CoverFrame f;
    f.w = 2 * int(SideMargin + run + SpineEndHalf);
    f.h = int(2 * TopMargin) + sideRun;
    return f;
}

constexpr int CanonicalRun = 600; // a multiple of both the stitch period and the tile

// A strip or page edge of any length, drawn quickly enough for every resize:
// along a straight run only the grain and the stitches change, so the body is
// one stitch-free tile repeated (grain wraps with the tile), and only the
// stitch line and the line of its shadow are drawn for this length.
QImage RenderRun(
    const CoverFrame &f, const QRect &region, bool horizontal, int stitchLine, const char *bodyName)
{
    const int length = horizontal ? region.width() : region.height();
    CoverFrame grain = f;
    if (horizontal) {
        grain.noiseOriginX = region.x();
        grain.noisePeriodX = CoverTileLength;
    } else {
        grain.noiseOriginY = region.y();
        grain.noisePeriodY = CoverTileLength;
    }
    // The body tile comes from the middle of a long run, clear of any corner.
    CoverFrame body = horizontal ? FrameFor(CanonicalRun, f.h - int(2 * TopMargin))
                                 : FrameFor(f.w / 2 - int(SideMargin + SpineEndHalf), CanonicalRun);
    body.stitches = false;
    QRect tileRect = region;
    if (horizontal) {
        tileRect.setRect(int(SideMargin) + CanonicalRun / 2, region.y(), CoverTileLength, region.height());
        body.noiseOriginX = tileRect.x();
        body.noisePeriodX = CoverTileLength;
    } else {
        tileRect.setRect(region.x(), int(TopMargin) + CanonicalRun / 2, region.width(), CoverTileLength);
        body.noiseOriginY = tileRect.y();
        body.noisePeriodY = CoverTileLength;
    }
    // The body does not depend on the length: keep it for the next resize.
    static QHash<QString, QImage> bodies;
    QImage &tile = bodies[QString::fromLatin1(bodyName)];
    if (tile.isNull())
        tile = RenderCover(body, tileRect);

    QImage img(region.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < img.height(); ++y) {
        QRgb *out = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            out[x] = tile.pixel(horizontal ? x % CoverTileLength : x, horizontal ? y : y % CoverTileLength);
    }
    for (int line : { stitchLine, stitchLine + 1 }) {
        const QRect lineRect = horizontal ? QRect(region.x(), line, region.width(), 1)
                                          : QRect(line, region.y(), 1, region.height());
        if (!region.contains(lineRect))
            continue;
        // Nothing curves along these lines: fewer samples do.
        const QImage drawn = RenderCover(grain, lineRect, 2);
        const QPoint at = lineRect.topLeft() - region.topLeft();
        for (int i = 0; i < length; ++i) {
            if (horizontal)
                img.setPixel(at.x() + i, at.y(), drawn.pixel(i, 0));
            else
                img.setPixel(at.x(), at.y() + i, drawn.pixel(0, i));
        }
    }
    return img;
}

// ---------------------------------------------------------------------------
// Cache.

QPixmap Cached(const QString &key, const std::function<QImage()> &make)
{
    QPixmap pm;
    const QString fullKey = QStringLiteral("tessavon-art:") + key;
    if (QPixmapCache::find(fullKey, &pm))
        return pm;
    pm = QPixmap::fromImage(make());
    QPixmapCache::insert(fullKey, pm);
    return pm;
}

QImage Greyed(const QImage &source)
{
    QImage img = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            const int luma = (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000;
            // Flattened towards a light grey, as disabled controls look.
            const int grey = 118 + luma * 5 / 10;
            const int alpha = qAlpha(p);
            line[x] = qRgba(grey, grey, grey, alpha > 0 ? std::max(1, alpha * 3 / 4) : 0);
        }
    }
    return img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// ---------------------------------------------------------------------------
// Tool bar images: one palette, a one-pixel darker outline, fills lit from the
// top left, shapes on the pixel grid.

struct Tone {
    QColor light, base, dark;
};

const Tone Blue { QColor(146, 196, 245), QColor(58, 128, 214), QColor(24, 66, 130) };
const Tone Green { QColor(164, 222, 140), QColor(66, 160, 72), QColor(30, 94, 36) };
const Tone Red { QColor(255, 160, 140), QColor(220, 56, 44), QColor(124, 22, 16) };
const Tone Amber { QColor(255, 232, 150), QColor(236, 182, 62), QColor(142, 94, 18) };
const Tone Brown { QColor(206, 138, 96), QColor(140, 70, 40), QColor(72, 32, 16) };
const Tone Paper { QColor(255, 255, 255), QColor(236, 232, 222), QColor(104, 100, 94) };
const Tone Steel { QColor(236, 240, 245), QColor(160, 170, 182), QColor(64, 72, 84) };

QBrush FillOf(const Tone &t, const QRectF &r)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, t.light);
    g.setColorAt(1, t.base);
    return g;
}

void Shape(QPainter &p, const QPainterPath &path, const Tone &t)
{
    p.setBrush(FillOf(t, path.boundingRect()));
    p.setPen(QPen(t.dark, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

QPainterPath Poly(std::initializer_list<QPointF> pts)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &pt : pts) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    path.closeSubpath();
    return path;
}

QPainterPath RectPath(double x0, double y0, double x1, double y1)
{
    QPainterPath path;
    path.addRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
    return path;
}

// A glossy disc with a light spot at the top left.
void Disc(QPainter &p, const QRectF &r, const Tone &t)
{
    QRadialGradient g(r.center() + QPointF(-r.width() * 0.2, -r.height() * 0.25), r.width() * 0.65);
    g.setColorAt(0, t.light);
    g.setColorAt(1, t.base);
    p.setBrush(g);
    p.setPen(QPen(t.dark, 1.0));
    p.drawEllipse(r);
}

// A stroke with an outline: dark wide pen under a light narrow one.
void OutlinedStroke(QPainter &p, const QPainterPath &path, const Tone &t, double width)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(t.dark, width + 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(t.base, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void SmallWindow(QPainter &p, double x0, double y0, double x1, double y1)
{
    Shape(p, RectPath(x0, y0, x1, y1), Paper);
    p.setPen(Qt::NoPen);
    p.setBrush(FillOf(Blue, QRectF(x0, y0, x1 - x0, 3)));
    p.drawRect(QRectF(x0 + 0.5, y0 + 0.5, x1 - x0 - 1, 2.5));
}

void NavTriangle(QPainter &p, bool bar)
{
    // Drawn pointing left; the "next" images are its mirror.
    if (bar) {
        Shape(p, RectPath(3.5, 3.5, 5.5, 12.5), Blue);
        Shape(p, Poly({ { 12.5, 3.5 }, { 6.5, 8 }, { 12.5, 12.5 } }), Blue);
    } else {
        Shape(p, Poly({ { 11.5, 2.5 }, { 4.5, 8 }, { 11.5, 13.5 } }), Blue);
    }
}

void DrawToolbarImage(QPainter &p, int index)
{
    switch (index) {
    case SpeakImage: {
        Shape(p, RectPath(1.5, 5.5, 4.5, 10.5), Steel);
        Shape(p, Poly({ { 4.5, 5.5 }, { 8.5, 2.5 }, { 8.5, 13.5 }, { 4.5, 10.5 } }), Steel);
        QPainterPath waves;
        waves.arcMoveTo(QRectF(5, 4.5, 7, 7), 50);
        waves.arcTo(QRectF(5, 4.5, 7, 7), 50, -100);
        waves.arcMoveTo(QRectF(3, 2, 12, 12), 55);
        waves.arcTo(QRectF(3, 2, 12, 12), 55, -110);
        OutlinedStroke(p, waves, Blue, 1.3);
        break;
    }
    case RecordImage:
        Disc(p, QRectF(2.5, 2.5, 11, 11), Red);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawEllipse(QRectF(4.6, 4.2, 3.6, 2.4));
        break;
    case ContentsImage: {
        Shape(p, RectPath(2.5, 1.5, 13.5, 14.5), Paper);
        for (int row = 0; row < 4; ++row) {
            const double y = 4 + row * 3;
            p.setPen(Qt::NoPen);
            p.setBrush(Brown.base);
            p.drawRect(QRectF(4, y, 2, 2));
            p.setBrush(QColor(120, 116, 110));
            p.drawRect(QRectF(7, y + 0.5, row % 2 ? 4 : 5, 1));
        }
        break;
    }
    case OpenImage:
        Shape(p,
            Poly({ { 1.5, 3.5 }, { 5.5, 3.5 }, { 6.5, 4.5 }, { 12.5, 4.5 }, { 12.5, 13.5 }, { 1.5, 13.5 } }),
            Amber);
        Shape(p, RectPath(4.5, 2.5, 11.5, 9.5), Paper);
        Shape(p, Poly({ { 3.5, 7.5 }, { 15.5, 7.5 }, { 12.5, 13.5 }, { 1.5, 13.5 } }), Amber);
        break;
    case FirstPageImage:
        NavTriangle(p, true);
        break;
    case PrevPageImage:
        NavTriangle(p, false);
        break;
    case NextPageImage:
    case LastPageImage:
        p.translate(16, 0);
        p.scale(-1, 1);
        NavTriangle(p, index == LastPageImage);
        break;
    case JumpImage: {
        p.setPen(Qt::NoPen);
        p.setBrush(Steel.dark);
        p.drawRect(QRectF(8, 14, 7, 1));
        QPainterPath arc;
        arc.moveTo(2.5, 12.5);
        arc.cubicTo(2.5, 4.0, 11.5, 2.0, 11.5, 8.5);
        OutlinedStroke(p, arc, Blue, 1.4);
        Shape(p, Poly({ { 8.5, 8.5 }, { 14.5, 8.5 }, { 11.5, 12.5 } }), Blue);
        break;
    }
    case HelpImage: {
        Disc(p, QRectF(1.5, 1.5, 13, 13), Blue);
        QPainterPath q;
        q.moveTo(5.9, 6.3);
        q.cubicTo(5.9, 3.7, 10.2, 3.7, 10.2, 6.0);
        q.cubicTo(10.2, 7.7, 8.0, 7.7, 8.0, 9.5);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8.0, 11.9), 1.1, 1.1);
        break;
    }
    case MinimiseImage:
        SmallWindow(p, 1.5, 1.5, 14.5, 14.5);
        Shape(p, RectPath(4.5, 10.5, 11.5, 12.5), Blue);
        break;
    case AboutImage:
        Disc(p, QRectF(1.5, 1.5, 13, 13), Blue);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(8.0, 4.9), 1.2, 1.2);
        p.drawRect(QRectF(7, 7, 2, 5));
        p.drawRect(QRectF(6, 7, 1, 1));
        p.drawRect(QRectF(6, 11, 4, 1));
        break;
    case ExitImage:
        Shape(p, RectPath(2.5, 1.5, 10.5, 14.5), Steel);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(52, 46, 42));
        p.drawRect(QRectF(3, 2, 7, 12));
        Shape(p, Poly({ { 2.5, 1.5 }, { 6.5, 3.5 }, { 6.5, 15.5 }, { 2.5, 14.5 } }), Brown);
        Shape(p,
            Poly({ { 8.5, 6.5 }, { 11.5, 6.5 }, { 11.5, 4.5 }, { 15.0, 8.0 }, { 11.5, 11.5 }, { 11.5, 9.5 },
                { 8.5, 9.5 } }),
            Green);
        break;
    case LibraryImage: {
        p.setPen(Qt::NoPen);
        p.setBrush(Steel.dark);
        p.drawRect(QRectF(0, 14, 16, 2));
        Shape(p, RectPath(1.5, 3.5, 4.5, 13.5), Brown);
        Shape(p, RectPath(4.5, 1.5, 7.5, 13.5), Red);
        Shape(p, RectPath(7.5, 4.5, 10.5, 13.5), Green);
        p.save();
        p.translate(10.5, 13.5);
        p.rotate(18);
        Shape(p, RectPath(0.5, -9.5, 3.5, 0), Blue);
        p.restore();
        p.setPen(Qt::NoPen);
        p.setBrush(Amber.base);
        for (double x : { 2.0, 5.0, 8.0 }) {
            p.drawRect(QRectF(x, 5, 2, 1));
            p.drawRect(QRectF(x, 11, 2, 1));
        }
        break;
    }
    case RestoreImage:
        SmallWindow(p, 5.5, 1.5, 14.5, 9.5);
        SmallWindow(p, 1.5, 5.5, 10.5, 14.5);
        break;
    default:
        break;
    }
}

QImage MakeToolbarImage(int index)
{
    QImage img(ToolbarImageSize, ToolbarImageSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    DrawToolbarImage(p, index);
    p.end();
    return img;
}

QImage MakeSpeechPanelGlyph()
{
    QImage img(SpeechPanelGlyphWidth, SpeechPanelGlyphHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    // Grip ridges above and below, a small arrow between them.
    for (int y : { 1, 3, 12, 14 }) {
        p.fillRect(QRect(1, y, 3, 1), Steel.dark);
        p.fillRect(QRect(2, y + 1, 3, 1), QColor(255, 255, 255, 200));
    }
    p.setRenderHint(QPainter::Antialiasing);
    Shape(p, Poly({ { 1.5, 5.5 }, { 4.5, 8 }, { 1.5, 10.5 } }), Blue);
    p.end();
    return img;
}

QImage MakePointer(int width)
{
    QImage img(width, PointerHeight, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const Tone pointer { QColor(255, 150, 90), QColor(214, 72, 30), QColor(110, 28, 8) };
    QPainterPath path;
    if (width >= PointerWideWidth) {
        // The beat: a shaft grows behind the head.
        path = Poly({ { 0.5, 3.5 }, { 4.5, 3.5 }, { 4.5, 0.5 }, { 9.5, 5.5 }, { 4.5, 10.5 }, { 4.5, 7.5 },
            { 0.5, 7.5 } });
    } else {
        path = Poly({ { 0.5, 0.5 }, { 4.5, 5.5 }, { 0.5, 10.5 } });
    }
    Shape(p, path, pointer);
    p.end();
    return img;
}

// The icon in a 64-unit square; smaller sizes drop the finer detail.
QImage MakeAppIcon(int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const double k = size / 64.0;
    p.scale(k, k);
    const bool small = size < 32;
    const double line = 1.0 / k; // one device pixel

    // Cover: a leather board under the open pages.
    QPainterPath cover;
    cover.moveTo(3, 30);
    cover.lineTo(32, 36);
    cover.lineTo(61, 30);
    cover.lineTo(61, 58);
    cover.lineTo(32, 62);
    cover.lineTo(3, 58);
    cover.closeSubpath();
    p.setBrush(FillOf(Brown, cover.boundingRect()));
    p.setPen(QPen(Brown.dark, std::max(1.0, 1.2 * line)));
    p.drawPath(cover);

    // Pages curving into the fold.
    auto page = [&](double sign) {
        QPainterPath path;
        path.moveTo(32, 58);
        path.cubicTo(32 - sign * 8, 53, 32 - sign * 18, 52, 32 - sign * 27, 55);
        path.lineTo(32 - sign * 27, 28);
        path.cubicTo(32 - sign * 18, 24, 32 - sign * 8, 25, 32, 31);
        path.closeSubpath();
        return path;
    };
    for (double sign : { 1.0, -1.0 }) {
        const QPainterPath path = page(sign);
        QLinearGradient g(QPointF(32 - sign * 27, 0), QPointF(32, 0));
        g.setColorAt(0, QColor(250, 246, 234));
        g.setColorAt(0.8, QColor(236, 228, 206));
        g.setColorAt(1, QColor(196, 184, 156));
        p.setBrush(g);
        p.setPen(QPen(QColor(120, 104, 80), std::max(1.0, 1.0 * line)));
        p.drawPath(path);
        if (!small) {
            p.setPen(QPen(QColor(150, 140, 124), std::max(1.0, 1.4 * line)));
            for (int row = 0; row < 4; ++row) {
                const double y = 36 + row * 5;
                p.drawLine(QPointF(32 - sign * 23, y), QPointF(32 - sign * 9, y + 1.2));
            }
        }
    }
    // A sound wave above the book, as the bars of a level meter.
    const QList<double> heights
        = small ? QList<double> { 9, 17, 22, 15, 9 } : QList<double> { 7, 14, 21, 12, 17, 9, 5 };
    const double barWidth = small ? 8 : 5.5, gap = small ? 4.8 : 2.8;
    const double total = heights.size() * barWidth + (heights.size() - 1) * gap;
    for (int i = 0; i < heights.size(); ++i) {
        const double x = 32 - total / 2 + i * (barWidth + gap);
        const QRectF bar(x, 13.5 - heights[i] / 2, barWidth, heights[i]);
        QLinearGradient g(bar.topLeft(), bar.topRight());
        g.setColorAt(0, Blue.light);
        g.setColorAt(1, Blue.base);
        p.setBrush(g);
        p.setPen(QPen(Blue.dark, std::max(1.0, 1.1 * line)));
        p.drawRoundedRect(bar, barWidth / 2, barWidth / 2);
    }
    p.end();
    return img;
}

} // namespace

// ---------------------------------------------------------------------------

QPixmap CoverCorner(Qt::Corner which)
{
    return Cached(QStringLiteral("corner-%1").arg(int(which)), [which] {
        const CoverFrame f = FrameFor(CanonicalRun, CanonicalRun);
        const int x
            = (which == Qt::TopLeftCorner || which == Qt::BottomLeftCorner) ? 0 : f.w - CoverCornerWidth;
        const int y
            = (which == Qt::TopLeftCorner || which == Qt::TopRightCorner) ? 0 : f.h - CoverCornerHeight;
        return RenderCover(f, QRect(x, y, CoverCornerWidth, CoverCornerHeight));
    });
}

QPixmap CoverStrip(Qt::Edge edge, int length)
{
    const bool top = edge != Qt::BottomEdge;
    const int len = length > 0 ? length : CoverTileLength;
    return Cached(QStringLiteral("strip-%1-%2").arg(top).arg(len), [top, len] {
        // A tile is a run of the canonical frame's length, which is a whole
        // number of stitches, so it repeats cleanly.
        const CoverFrame f = FrameFor(len == CoverTileLength ? CanonicalRun : len, CanonicalRun);
        const int y = top ? 0 : f.h - CoverStripHeight;
        const int stitchLine = top ? int(StitchAt) : f.h - int(StitchAt) - 1;
        return RenderRun(
            f, QRect(int(SideMargin), y, len, CoverStripHeight), true, stitchLine, top ? "top" : "bottom");
    });
}

QPixmap PageEdge(Qt::Edge side, int length)
{
    const bool left = side != Qt::RightEdge;
    const int len = length > 0 ? length : CoverTileLength;
    return Cached(QStringLiteral("edge-%1-%2").arg(left).arg(len), [left, len] {
        const CoverFrame f = FrameFor(CanonicalRun, len == CoverTileLength ? CanonicalRun : len);
        const int x = left ? 0 : f.w - PageEdgeWidth;
        const int stitchLine = left ? int(StitchAt) : f.w - int(StitchAt) - 1;
        return RenderRun(
            f, QRect(x, int(TopMargin), PageEdgeWidth, len), false, stitchLine, left ? "left" : "right");
    });
}

QPixmap Spine(int length)
{
    const int len = length > 0 ? length : CoverTileLength;
    return Cached(QStringLiteral("spine-%1").arg(len), [len] {
        // Only the fold's shade, the same on every row.
        const CoverFrame f = FrameFor(CanonicalRun, CanonicalRun);
        const QImage row = RenderCover(f, QRect(int(f.Fold() - GutterHalf), int(TopMargin), SpineWidth, 1));
        QImage img(SpineWidth, len, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < len; ++y)
            std::copy_n(reinterpret_cast<const QRgb *>(row.constScanLine(0)), SpineWidth,
                reinterpret_cast<QRgb *>(img.scanLine(y)));
        return img;
    });
}

QPixmap SpineHead()
{
    return Cached(QStringLiteral("head"), [] {
        const CoverFrame f = FrameFor(CanonicalRun, CanonicalRun);
        return RenderCover(f, QRect(int(f.Fold() - SpineEndHalf), 0, SpineEndWidth, CoverStripHeight));
    });
}

QPixmap SpineFoot()
{
    return Cached(QStringLiteral("foot"), [] {
        const CoverFrame f = FrameFor(CanonicalRun, CanonicalRun);
        return RenderCover(
            f, QRect(int(f.Fold() - SpineEndHalf), f.h - CoverStripHeight, SpineEndWidth, CoverStripHeight));
    });
}

QPixmap ToolbarImage(int index, bool disabled)
{
    if (index < 0 || index >= ToolbarImageCount)
        return {};
    return Cached(QStringLiteral("tool-%1-%2").arg(index).arg(disabled), [index, disabled] {
        const QImage img = MakeToolbarImage(index);
        return disabled ? Greyed(img) : img;
    });
}

QPixmap SpeechPanelGlyph(bool disabled)
{
    return Cached(QStringLiteral("sp-glyph-%1").arg(disabled), [disabled] {
        const QImage img = MakeSpeechPanelGlyph();
        return disabled ? Greyed(img) : img;
    });
}

QPixmap PointerImage(int width)
{
    const int w
        = width >= (PointerNarrowWidth + PointerWideWidth + 1) / 2 ? PointerWideWidth : PointerNarrowWidth;
    return Cached(QStringLiteral("pointer-%1").arg(w), [w] { return MakePointer(w); });
}

QPixmap AppIconPixmap(int size)
{
    if (size <= 0)
        return {};
    return Cached(QStringLiteral("icon-%1").arg(size), [size] { return MakeAppIcon(size); });
}

QIcon AppIcon()
{
    QIcon icon;
    for (int size : { 16, 32, 48, 64 })
        icon.addPixmap(AppIconPixmap(size));
    return icon;
}

} // namespace app

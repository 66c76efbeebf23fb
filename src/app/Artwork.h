#pragma once
// The window's pictures, all drawn in code: the leather book cover that frames
// the two pages, the tool bar images, the speech panel glyph, the reading
// pointer and the program icon. Every picture is made once and then served
// from QPixmapCache; the same call always gives the same pixels.
//
// The cover pieces join without seams when laid out as the book panel lays
// them out: corners with strips between them on top and at the bottom (the
// head and foot of the spine in the middle of the strips), page edges down the
// left and right, and the spine between the pages under the head and foot.
// Strips, page edges and the spine are stretched along one axis by the window.
// Asked for with a length they come at exactly that length, stitches spaced to
// end cleanly at both ends (best: no stretching at all); without a length they
// are a tile of CoverTileLength pixels that repeats seamlessly.
#include <QIcon>
#include <QPixmap>

namespace app {

inline constexpr int CoverCornerWidth = 17;
inline constexpr int CoverCornerHeight = 25;
inline constexpr int CoverStripHeight = 25;
inline constexpr int SpineEndWidth = 26; // head and foot of the spine
inline constexpr int PageEdgeWidth = 17;
inline constexpr int SpineWidth = 46;
inline constexpr int CoverTileLength = 60;

inline constexpr int ToolbarImageSize = 16;
inline constexpr int ToolbarImageCount = 15;
inline constexpr int SpeechPanelGlyphWidth = 6;
inline constexpr int SpeechPanelGlyphHeight = 16;
inline constexpr int PointerHeight = 11;
inline constexpr int PointerNarrowWidth = 5;
inline constexpr int PointerWideWidth = 10;

// Image list indices of the tool bar and menu images.
enum ToolbarImageIndex {
    SpeakImage = 0,
    RecordImage = 1,
    ContentsImage = 2,
    OpenImage = 3,
    FirstPageImage = 4,
    PrevPageImage = 5,
    NextPageImage = 6,
    LastPageImage = 7,
    JumpImage = 8,
    HelpImage = 9,
    MinimiseImage = 10,
    AboutImage = 11,
    ExitImage = 12,
    LibraryImage = 13,
    RestoreImage = 14,
};

// Corner of the cover, 17 x 25. The top corners are rounded and transparent
// outside the leather; the bottom corners are opaque.
QPixmap CoverCorner(Qt::Corner which);
// Top or bottom strip between a corner and the head/foot of the spine,
// 25 high; length <= 0 gives the repeating tile.
QPixmap CoverStrip(Qt::Edge edge, int length = 0);
// The head (top) and foot (bottom) of the spine, 26 x 25, centred on the fold.
QPixmap SpineHead();
QPixmap SpineFoot();
// Left or right page edge, 17 wide: leather and the stacked edges of the
// book block. Opaque. length <= 0 gives the repeating tile.
QPixmap PageEdge(Qt::Edge side, int length = 0);
// The gutter between the pages, 46 wide: only the shading of the fold, over
// whatever colour the pages have. length <= 0 gives the repeating tile.
QPixmap Spine(int length = 0);

// Tool bar and menu image, 16 x 16; disabled gives the greyed image. An index
// outside 0..14 gives a null pixmap.
QPixmap ToolbarImage(int index, bool disabled = false);
// The narrow glyph of the button that folds and unfolds the speech panel.
QPixmap SpeechPanelGlyph(bool disabled = false);
// The reading pointer, 11 high: 5 wide (resting) or 10 wide (beat). Any other
// width gives the nearer of the two.
QPixmap PointerImage(int width);
// The program icon: an open book with a sound wave, at 16, 32, 48 and 64.
QIcon AppIcon();
// The icon at one size (a square picture drawn for that size).
QPixmap AppIconPixmap(int size);

} // namespace app

// The look of the book and of the window: font and colours, the cover, the
// speech panel, full screen, the folded tool strip, About and Help.
#include "app/ReaderForm.h"

#include "platform/OpenDocument.h"

#include "platform/AlignLayout.h"
#include "app/ImageBox.h"
#include "app/StartOptions.h"
#include "app/FontCharset.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QScopeGuard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QToolButton>
#include <QScreen>
#include <QUrl>

namespace app {

namespace {
// Custom colour slots A to P of the colour dialog, as 0x00BBGGRR values.
constexpr quint32 CustomColors[16] = {0xD8E0E0, 0xC9D1D1, 0xFFF2F2F2, 0xC4D9D9, 0xFFE7E7E7, 0xFFD2A6A6,
                                      0x7E9898, 0x405151, 0xD1C29E, 0xC9D1D1, 0xF0CAA6, 0xF0FBFF,
                                      0xC0C0C0, 0xE4E0E9, 0x7A858B, 0xFFFFFFFF};

int ValueOfColor(const QColor &c)
{
    return int(quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16));
}

void SetBackground(QWidget *w, const QColor &c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    w->setPalette(pal);
}
} // namespace

QString VersionText()
{
    return QStringLiteral("v%1 (%2)").arg(QStringLiteral(READER_VERSION),
                                          QStringLiteral("13.12.2026"));
}

void TReaderForm::ApplyColors()
{
    SetBackground(BookPanel, ColorFromValue(BackgroundColorValue));
    SetBackground(ToolBarPanel, ColorFromValue(WinColorValue));
    ApplyPageFont();
}

void TReaderForm::ApplyPageFont()
{
    Book.SetFontCharset(PageFontCharset); // the font encoding decodes with the font's character set
    const QColor text = ColorFromValue(FontColorValue);
    for (QWidget *page : PageWidgets()) {
        page->setFont(PageFont);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Text, text);
        pal.setColor(QPalette::WindowText, text);
        page->setPalette(pal);
    }
}

bool TReaderForm::IsFullScreen() const
{
    return windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

QRect TReaderForm::NormalBounds() const
{
    // Full screen covers the screen; the bounds the user gave the window are
    // the ones from before it (kept until full screen is left by the user,
    // so that closing in full screen saves them too).
    if (BoundsBeforeFullScreen.isValid())
        return BoundsBeforeFullScreen;
    const QRect normal = normalGeometry();
    if (isMaximized() || isFullScreen() || !normal.isValid())
        return QRect(normal.isValid() ? normal.topLeft() : pos(), normal.isValid() ? normal.size() : size());
    return QRect(pos(), size());
}

void TReaderForm::LeaveFullScreenAndMaximized()
{
    if (IsFullScreen())
        setWindowFlags(windowFlags() & ~(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint));
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen));
    if (isHidden())
        show();
}

bool TReaderForm::FitPositionPanel()
{
    // The design's widths hold four digits; a longer book widens the
    // position box and the length label instead of cutting their numbers.
    const QFontMetrics fm(PosEdit->font());
    const QString length = Label6->text();
    const int digits = qMax(4, int(length.size()) - 2) + 1; // "/ " + digits, and one to type
    const QMargins m = PosEdit->textMargins();
    const int edit = qMax(37, fm.horizontalAdvance(QString(digits, QLatin1Char('0'))) + m.left() + m.right() + 6);
    const int label5 = qMax(47, QFontMetrics(Label5->font()).horizontalAdvance(Label5->text()) + 2);
    const int label6 = qMax(41, QFontMetrics(Label6->font()).horizontalAdvance(length) + 4);
    const int panel = qMax(130, label5 + 5 + edit + label6);
    if (Label5->width() == label5 && PosEdit->width() == edit && Label6->width() == label6
        && PosPanel->width() == panel)
        return false;
    Label5->setGeometry(0, 0, label5, Label5->height());
    PosEdit->setGeometry(label5 + 5, 0, edit, PosEdit->height());
    Label6->setGeometry(label5 + 5 + edit, 0, label6, Label6->height());
    PosPanel->resize(panel, PosPanel->height());
    ProgressBar->resize(panel - 1, ProgressBar->height());
    return true;
}

void TReaderForm::ArrangeToolBar()
{
    FitPositionPanel();
    QWidget *const strip[] = { ToolButton1, ToolButton13, ToolButton20, ToolButton14, ToolButton4, Speak, RecSpeak,
        SpPanel, ToolButton9, ToolButton18, ToolButton15, ToolButton16, ToolButton19, ToolButton2, PosPanel,
        ToolButton3, ToolButton6, ToolButton17, ToolButton5, Panel20 };
    const int restore = ToolButton22->isVisibleTo(ToolBar) ? ToolButton22->width() : 0;
    // The open speech panel gives up width from its box for other languages
    // before the buttons at the strip's end would be pushed out of a narrow
    // window (the filler keeps its least 10 pixels).
    if (SpPanel->width() >= 50 && OtherVoiceBox) {
        int others = 10 + 1 + restore;
        for (QWidget *w : strip)
            if (w != SpPanel && w != Panel20)
                others += w->width();
        const int boxX = OtherVoiceBox->x();
        const int width = qBound(boxX + 40 + 2, ToolBar->width() - others, SpPanelOpenWidth);
        SpPanel->resize(width, SpPanel->height());
        OtherVoiceBox->resize(width - boxX - 2, OtherVoiceBox->height());
    }
    int x = 0;
    for (QWidget *w : strip) {
        w->move(x, 1);
        x += w->width();
    }
    Panel20->resize(qMax(10, ToolBar->width() - Panel20->x() - restore - 1), Panel20->height());
    ToolButton22->move(ToolBar->width() - ToolButton22->width(), 1);
}

void TReaderForm::FontSetDialog()
{
    bool ok = false;
    const QFont chosen = RunFontDialog(&ok);
    if (!ok)
        return;
    // The text colour stays; the right page takes the left page's font.
    PageFont = chosen;
    ApplyPageFont();
    FormResize();
}

QFont TReaderForm::RunFontDialog(bool *ok)
{
    // Qt's own dialog, so that its parts can be reached: the writing system
    // stands for the character set, and the effects (underline, strike-out)
    // are not offered, as the settings keep neither.
    QFontDialog dialog(PageFont, this);
    dialog.setObjectName(QStringLiteral("FontDialog"));
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    for (QGroupBox *group : dialog.findChildren<QGroupBox *>())
        if (!group->findChildren<QCheckBox *>().isEmpty())
            group->hide();
    QComboBox *systems = nullptr;
    for (QComboBox *box : dialog.findChildren<QComboBox *>())
        if (box->count() == QFontDatabase::WritingSystemsCount
            && box->itemText(QFontDatabase::Cyrillic) == QFontDatabase::writingSystemName(QFontDatabase::Cyrillic))
            systems = box;
    if (systems) {
        systems->setObjectName(QStringLiteral("WritingSystem"));
        systems->setCurrentIndex(WritingSystemForCharset(PageFontCharset));
        emit systems->activated(systems->currentIndex()); // the dialog lists that system's fonts
    }
    *ok = dialog.exec() == QDialog::Accepted;
    if (!*ok)
        return PageFont;
    if (systems)
        PageFontCharset = CharsetForWritingSystem(QFontDatabase::WritingSystem(systems->currentIndex()),
                                                  PageFontCharset);
    QFont chosen = dialog.selectedFont();
    chosen.setUnderline(false);
    chosen.setStrikeOut(false);
    return chosen;
}

QColor TReaderForm::PickColor(const QColor &initial, bool *ok)
{
    for (int i = 0; i < 16; ++i) {
        const quint32 v = CustomColors[i];
        QColorDialog::setCustomColor(i, QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)));
    }
    const QColor c = QColorDialog::getColor(initial, this, QString(), QColorDialog::DontUseNativeDialog);
    *ok = c.isValid();
    return c;
}

void TReaderForm::FontColorDialog()
{
    bool ok = false;
    const QColor c = PickColor(ColorFromValue(FontColorValue), &ok);
    if (!ok)
        return;
    FontColorValue = ValueOfColor(c);
    ApplyPageFont();
    if (RePanel1 && RePanel1->isVisible())
        FormResize();
}

void TReaderForm::BGColorDialog()
{
    bool ok = false;
    const QColor c = PickColor(ColorFromValue(BackgroundColorValue), &ok);
    if (!ok)
        return;
    BackgroundColorValue = ValueOfColor(c);
    ApplyColors();
    if (RePanel1 && RePanel1->isVisible())
        FormResize();
}

void TReaderForm::UIColor_Click()
{
    bool ok = false;
    const QColor c = PickColor(ColorFromValue(WinColorValue), &ok);
    if (!ok)
        return;
    WinColorValue = ValueOfColor(c);
    SetBackground(ToolBarPanel, c);
}

void TReaderForm::BookStyleToggle()
{
    for (ImageBox *img : {Image1, Image2, Image3, Image4, Image5, Image6, Image7, Image8, Image9, Image10, Image11,
                          Image12, Image13})
        if (img)
            img->setVisible(img->isHidden());
    for (QFrame *line : {Panel15, Panel18, Panel19})
        if (line)
            line->setVisible(line->isHidden());
    PointerTimerExec();
    CB_BookStyle->setChecked(!Image1->isHidden());
    FormResize();
}

void TReaderForm::SpPanelToggle_Click()
{
    SpPanel->resize(SpPanel->width() >= 50 ? 8 : SpPanelOpenWidth, SpPanel->height());
    ArrangeToolBar();
    PointerTimerExec();
}

void TReaderForm::GoFullScreen()
{
    LastRePos = CaretForSettings();
    LayoutEnabled = false;
    if (IsFullScreen()) {
        setWindowFlags(windowFlags() & ~(Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint));
        setWindowState(Qt::WindowNoState);
        if (NormalBeforeFullScreen.isValid())
            setGeometry(NormalBeforeFullScreen);
        BoundsBeforeFullScreen = QRect();
        show();
    } else {
        if (isMaximized())
            setWindowState(windowState() & ~Qt::WindowMaximized);
        NormalBeforeFullScreen = geometry();
        BoundsBeforeFullScreen = NormalBounds();
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
        // Without a window manager nobody resizes a full-screen window: cover
        // the screen ourselves.
        if (QScreen *s = screen())
            setGeometry(s->geometry());
        showFullScreen();
    }
    // The new flags made a new native window: it takes the keyboard back,
    // so that the same key leaves full screen again.
    raise();
    activateWindow();
    ToolButton22->setVisible(IsFullScreen());
    SetupPopup_13->setVisible(IsFullScreen());
    ArrangeToolBar();
    LayoutEnabled = true;
    FormResize();
}

void TReaderForm::ToolBarToggle()
{
    // The menu's check follows the strip, whether it folded or not.
    const auto showCheck = qScopeGuard([this] {
        if (CB_ToolStrip)
            CB_ToolStrip->setChecked(ToolBarPanel->height() > 0);
    });
    if (isMaximized() || IsFullScreen())
        return;
    LayoutEnabled = false;
    const int step = ToolBar->height() + 1;
    const QPoint at = pos();
    if (ToolBarPanel->height() > 0) {
        move(at.x(), at.y() + step);
        ToolBarPanel->resize(ToolBarPanel->width(), 0);
        resize(width(), height() - step);
    } else {
        move(at.x(), at.y() - step);
        ToolBarPanel->resize(ToolBarPanel->width(), step);
        resize(width(), height() + step);
    }
    platform::Realign(this);
    LayoutEnabled = true;
}

void TReaderForm::AboutClick()
{
    ShowMessage(QStringLiteral("Tessavon Reader ") + VersionText() + QStringLiteral("\r\r") +
                Msg(QStringLiteral("Msg_AboutNotice")));
}

QString TReaderForm::HelpPagePath() const
{
    // Each language names its own page; one that is not there falls back
    // to the English page. The pages lie beside the program, or in the
    // shared folder of an installed one.
    const QString dir = HelpPath.isEmpty()
        ? QFileInfo(StartOpts->ProgramPath).absolutePath() + QStringLiteral("/help/")
        : QFileInfo(HelpPath).absolutePath() + QLatin1Char('/');
    const QString page = QFileInfo(Msg(QStringLiteral("Msg_HelpPage"))).fileName();
    if (!page.isEmpty() && QFileInfo::exists(dir + page))
        return dir + page;
    return dir + QStringLiteral("index.html");
}

void TReaderForm::HelpClick()
{
    const QString path = HelpPagePath();
    platform::OpenDocument(path, this, Guard([this, path] {
        ShowMessage(Msg(QStringLiteral("Msg_HelpNoBrowser"))
                        .arg(QDir::toNativeSeparators(path)));
    }));
}

} // namespace app

// The window's component tree, built in code, every object named as the
// language file and the rest of the program know it.
#include "app/ReaderForm.h"

#include "platform/AlignLayout.h"
#include "app/Artwork.h"
#include "app/ImageBox.h"
#include "app/WindowPolish.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace app {

using platform::Align;
using platform::AlignLayout;

namespace {

// T needs a constructor that takes a QWidget parent. That parent then owns the object, so callers
// keep a plain pointer and never delete it. The name goes in as Latin-1, so it has to stay plain
// ASCII-like text, and it should equal the member's name, since lookups go by it.
template<class T>
T *Named(QWidget *parent, const char *name)
{
    auto *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

// With no layout given, align is ignored and the caller places the panel by hand. The size is set
// when either number is non-zero, so (0, 25) really makes a panel of zero width and leaves that
// side to the alignment, while (0, 0) keeps Qt's default size.
QFrame *MakePanel(QWidget *parent, const char *name, AlignLayout *into = nullptr, Align align = Align::None,
                  int w = 0, int h = 0)
{
    auto *p = Named<QFrame>(parent, name);
    p->setFrameShape(QFrame::NoFrame);
    p->setAutoFillBackground(false);
    if (w || h)
        p->resize(w, h);
    if (into)
        into->Add(p, align);
    return p;
}

// Unlike MakePanel, the size is set even when both numbers are zero. The stretched cover pieces
// are passed 0 for the side that the layout is to give them, and the fixed ones, such as the 17 by
// 25 corners, get their full size here.
ImageBox *MakeImage(QWidget *parent, const char *name, AlignLayout *into, Align align, int w, int h,
                    bool stretch)
{
    auto *img = Named<ImageBox>(parent, name);
    img->resize(w, h);
    img->SetStretch(stretch);
    if (into)
        into->Add(img, align);
    return img;
}

// Returns the layout so that a caller can keep it for several Add calls, or pass it straight to
// MakeImage when the panel holds a single aligned child, as Panel8, Panel9 and Panel10 do.
AlignLayout *Aligner(QWidget *w)
{
    return new AlignLayout(w);
}

// An empty hint sets no tooltip, so the label shows none of its own.
QLabel *MakeLabel(QWidget *parent, const char *name, const QString &caption, const QString &hint = {})
{
    auto *l = Named<QLabel>(parent, name);
    l->setText(caption);
    if (!hint.isEmpty())
        l->setToolTip(hint);
    return l;
}

// A one-pixel line that borders the pages when the cover is off.
QFrame *MakeLine(QWidget *parent, const char *name, int x)
{
    auto *line = Named<QFrame>(parent, name);
    // The line belongs to no layout. Its x and its width of one pixel are set here, and the height
    // of 10 is only a starting value.
    line->setGeometry(x, 0, 1, 10);
    line->setAutoFillBackground(true);
    line->hide();
    return line;
}

} // namespace

// The order of the calls is a chain of needs. The menus come before the tool bar, which hangs
// SetupPopup on a button. CreateBookPanel makes Panel6, the parent of the side panels. CreatePad
// fills RePanel, made here. The Connect calls and ApplyArtwork follow once the widgets they work
// on exist. Moving a call up means using a member pointer that is not set yet.
void TReaderForm::CreateComponents()
{
    setObjectName(QStringLiteral("ReaderForm"));
    setWindowTitle(QStringLiteral("Reader"));
    QFont uiFont(QStringLiteral("Tahoma"));
    // The font is sized in pixels, not points, because the controls are placed at fixed pixel
    // positions and a font that grew with the screen's DPI would no longer fit them.
    uiFont.setPixelSize(11);
    setFont(uiFont);
    // The height is the sum of the two strips stacked below: 25 for the tool strip and 388 for the
    // book make 413.
    resize(785, 413);
    setMinimumSize(550, 400);
    setAcceptDrops(true);

    auto *root = Aligner(this);
    ToolBarPanel = MakePanel(this, "ToolBarPanel", root, Align::Top, 785, 25);
    ToolBarPanel->setAutoFillBackground(true);
    BookPanel = MakePanel(this, "BookPanel", root, Align::Top, 785, 388);
    BookPanel->setFrameShape(QFrame::StyledPanel);
    BookPanel->setFrameShadow(QFrame::Sunken);
    BookPanel->setAutoFillBackground(true);
    BookPanel->setContextMenuPolicy(Qt::CustomContextMenu);
    MarkDrags(BookPanel);
    // The pad has the same size as the book panel but takes no part in the alignment, and it
    // starts hidden, so the window opens on the book.
    RePanel = MakePanel(this, "RePanel", root, Align::None, 785, 388);
    RePanel->hide();

    // A filter on the application object is shown the events of all objects in the GUI thread
    // before they are, so whatever HintKeeper does per event must stay cheap.
    qApp->installEventFilter(new HintKeeper(this));
    CreateMenus();
    CreateToolBar();
    CreateBookPanel();
    CreatePages();
    CreateSidePanels();
    CreatePad();
    CreateTimers();
    ConnectPad();
    ConnectLibraryPanel();
    ConnectDictionaryPanel();
    ApplyArtwork();
    CreateAccessibility();
}

// Every image member named here is dereferenced without a check, so all of them must have been
// created before the call. Buttons and menu actions are found by search instead, through their
// "imageIndex" property, so a new one needs only that property to get its picture.
void TReaderForm::ApplyArtwork()
{
    setWindowIcon(AppIcon());
    Image4->SetPicture(CoverCorner(Qt::TopLeftCorner));
    Image5->SetPicture(CoverCorner(Qt::TopRightCorner));
    Image6->SetPicture(CoverCorner(Qt::BottomLeftCorner));
    Image7->SetPicture(CoverCorner(Qt::BottomRightCorner));
    // One strip picture serves both halves of the top edge, and another both halves of the bottom.
    // The boxes were made with stretching on, so the same picture fits whatever width each half
    // has.
    Image8->SetPicture(CoverStrip(Qt::TopEdge));
    Image9->SetPicture(CoverStrip(Qt::TopEdge));
    Image10->SetPicture(SpineHead());
    Image11->SetPicture(CoverStrip(Qt::BottomEdge));
    Image12->SetPicture(SpineFoot());
    Image13->SetPicture(CoverStrip(Qt::BottomEdge));
    Image1->SetPicture(PageEdge(Qt::LeftEdge));
    Image2->SetPicture(PageEdge(Qt::RightEdge));
    Image3->SetPicture(Spine());
    // The cover pieces are disabled: a click goes to the panel holding them.
    for (ImageBox *img : {Image1, Image2, Image3, Image4, Image5, Image6, Image7, Image8, Image9, Image10, Image11,
                          Image12, Image13})
        img->SetPassClicks(true);
    PointerImg1->SetPicture(PointerImage(5));
    PointerImg2->SetPicture(PointerImage(5));
    // The second pixmap is used while the item is disabled. Without it Qt would work out a greyed
    // picture from the first one.
    auto icon = [](int index) {
        QIcon i(ToolbarImage(index, false));
        i.addPixmap(ToolbarImage(index, true), QIcon::Disabled);
        return i;
    };
    // Only direct children of the tool bar are visited, so the buttons inside SpPanel are left
    // alone. The isValid test matters for dividers: they have no "imageIndex", and an unset
    // property converts to 0, which is the picture of the Speak button.
    for (QToolButton *b : ToolBar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)) {
        const QVariant index = b->property("imageIndex");
        if (index.isValid() && index.toInt() >= 0)
            b->setIcon(icon(index.toInt()));
    }
    // This search goes through all levels below the form. Actions without the property, such as
    // separators and StopByEscape, are passed over, and so is a negative index.
    for (QAction *a : findChildren<QAction *>()) {
        const QVariant index = a->property("imageIndex");
        if (index.isValid() && index.toInt() >= 0)
            a->setIcon(icon(index.toInt()));
    }
    // This button lives in SpPanel and carries no index, so its icon is set by hand. At 6 by 20
    // the glyph fits inside the button's 8 by 22.
    QIcon glyph(SpeechPanelGlyph(false));
    glyph.addPixmap(SpeechPanelGlyph(true), QIcon::Disabled);
    SpeedButton11->setIcon(glyph);
    SpeedButton11->setIconSize(QSize(6, 20));
}

// ToolBar must exist, as it becomes the parent. The picture number is only stored here, and
// ApplyArtwork turns it into an icon later. The button gets a size but no position. It refuses
// focus, so a click leaves the keyboard with the control that had it.
QToolButton *TReaderForm::ToolButtonItem(const char *name, int image, const QString &hint,
                                         void (TReaderForm::*handler)())
{
    auto *b = Named<QToolButton>(ToolBar, name);
    b->setAutoRaise(true);
    b->setToolTip(hint);
    b->resize(23, 22);
    b->setFocusPolicy(Qt::NoFocus);
    b->setProperty("imageIndex", image);
    // The lambda takes the handler by value, because the parameter is gone when the click comes.
    // It also drops the checked flag that clicked carries, so a handler for a checkable button
    // must find the state out by itself. A null handler connects nothing.
    if (handler)
        connect(b, &QToolButton::clicked, this, Guard([this, handler] { (this->*handler)(); }));
    return b;
}

// A divider is a disabled button two pixels wide, drawn by its style sheet as a dark and a light
// line side by side. Being a QToolButton, it turns up in searches for buttons, and the "divider"
// property tells it from the real ones.
QToolButton *TReaderForm::Divider(const char *name)
{
    auto *b = Named<QToolButton>(ToolBar, name);
    b->setEnabled(false);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->resize(2, 22);
    b->setProperty("divider", true);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;border-left:1px solid palette(mid);"
                                    "border-right:1px solid palette(light);margin:3px 0px;}"));
    return b;
}

// SetupPopup must be built before this runs. The calls to CreateSpeechPanel and
// CreatePositionPanel stand among the buttons at the places where those panels belong in the row.
void TReaderForm::CreateToolBar()
{
    auto *panelLayout = Aligner(ToolBarPanel);
    // The bar is 24 pixels high in a strip of 25 and is aligned to the bottom, which leaves one
    // free row of pixels above it.
    ToolBar = MakePanel(ToolBarPanel, "ToolBar", panelLayout, Align::Bottom, 785, 24);
    ToolBar->setProperty("notTranslated", true); // a tool bar, not a panel
    MarkDrags(ToolBar);
    QFont barFont(QStringLiteral("Tahoma"));
    barFont.setPixelSize(9);
    ToolBar->setFont(barFont);

    ToolButton1 = Divider("ToolButton1");
    ToolButton1->resize(2, 22);
    ToolButton13 = ToolButtonItem("ToolButton13", 3, QStringLiteral("Open file"), &TReaderForm::OpenBookFile_Click);
    // The button has two parts: a click on its face opens a file, and the arrow beside it drops
    // the main menu. The arrow is why it is made 34 pixels wide, not the usual 23.
    ToolButton13->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton13->setMenu(SetupPopup);
    ToolButton13->resize(34, 22);
    ToolButton20 = ToolButtonItem("ToolButton20", 13, QStringLiteral("Library"), &TReaderForm::Lib_Toggle_Click);
    ToolButton14 = ToolButtonItem("ToolButton14", 2, QStringLiteral("Table of Contents"),
                                  &TReaderForm::TOC_Toggle_Click);
    ToolButton14->setCheckable(true);
    ToolButton4 = Divider("ToolButton4");
    // Qt flips a checkable button before it emits clicked, so when the handler runs the button
    // already shows the new state, whether or not speaking really starts. The same holds for
    // RecSpeak and ToolButton14.
    Speak = ToolButtonItem("Speak", 0, QStringLiteral("Start / Stop speaking  [ Enter / Esc ]"),
                           &TReaderForm::SpeakDblClick);
    Speak->setCheckable(true);
    RecSpeak = ToolButtonItem("RecSpeak", 1, QStringLiteral("Record to file"), &TReaderForm::SaveToWav_Click);
    RecSpeak->setCheckable(true);
    CreateSpeechPanel();
    ToolButton9 = Divider("ToolButton9");
    ToolButton18 = ToolButtonItem("ToolButton18", 4, QStringLiteral("First Page"), &TReaderForm::FirstPage_Click);
    ToolButton15 = ToolButtonItem("ToolButton15", 5, QStringLiteral("Previous Page"), &TReaderForm::PrevPage_Click);
    ToolButton16 = ToolButtonItem("ToolButton16", 6, QStringLiteral("Next Page"), &TReaderForm::NextPage_Click);
    ToolButton19 = ToolButtonItem("ToolButton19", 7, QStringLiteral("Last Page"), &TReaderForm::LastPage_Click);
    ToolButton2 = Divider("ToolButton2");
    CreatePositionPanel();
    ToolButton3 = ToolButtonItem("ToolButton3", 8, QStringLiteral("Jump to position"), &TReaderForm::GoToPos_Click);
    ToolButton6 = Divider("ToolButton6");
    ToolButton17 = ToolButtonItem("ToolButton17", 9, QStringLiteral("Help"), &TReaderForm::HelpClick);
    ToolButton5 = ToolButtonItem("ToolButton5", 11, QStringLiteral("About"), &TReaderForm::AboutClick);
    Panel20 = MakePanel(ToolBar, "Panel20", nullptr, Align::None, 10, 22);
    Panel20->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives the point in Panel20's own coordinates, while a popup is placed in screen
    // coordinates, hence the mapping.
    connect(Panel20, &QWidget::customContextMenuRequested, this,
            Guard([this](const QPoint &p) { SetupPopup->popup(Panel20->mapToGlobal(p)); }));
    MarkDrags(Panel20);
    // MarkDrags has already installed this filter. Qt keeps one entry per filter object, so the
    // form still gets each event of the panel once.
    Panel20->installEventFilter(this);
    // It shares its handler with the "Go fullscreen" menu item, so the handler has to work in both
    // directions. The button starts hidden.
    ToolButton22 = ToolButtonItem("ToolButton22", 14, QStringLiteral("Restore"), &TReaderForm::GoFullScreen);
    ToolButton22->hide();

    // So far the buttons have sizes but no positions, and would all sit at the bar's left corner.
    // They are arranged in one go, when the last of them exists.
    ArrangeToolBar();
}

// Everything in this panel is placed by fixed pixels in a height of 22: sliders and the dictionary
// check box in the upper half, their captions and the "dict" button in the lower. A change to one
// width means moving whatever stands to its right.
void TReaderForm::CreateSpeechPanel()
{
    SpPanel = MakePanel(ToolBar, "SpPanel", nullptr, Align::None, SpPanelOpenWidth, 22);
    MarkDrags(SpPanel);
    SpeedButton11 = Named<QToolButton>(SpPanel, "SpeedButton11");
    SpeedButton11->setGeometry(0, 0, 8, 22);
    SpeedButton11->setCheckable(true);
    SpeedButton11->setAutoRaise(true);
    SpeedButton11->setFocusPolicy(Qt::NoFocus);
    SpeedButton11->setToolTip(QStringLiteral("Show / Hide Text-To-Speech engine settings panel"));
    // The style's frame and padding would leave a sliver of the glyph in
    // 8 pixels: the button draws the glyph whole and marks its state by
    // its background.
    SpeedButton11->setStyleSheet(QStringLiteral(
        "QToolButton{border:none;padding:0px;margin:0px;}"
        "QToolButton:hover{background:palette(light);}QToolButton:checked{background:palette(midlight);}"));
    connect(SpeedButton11, &QToolButton::clicked, this, Guard([this] { SpPanelToggle_Click(); }));

    TTSBox = Named<QComboBox>(SpPanel, "TTSBox");
    // Its list's showing and hiding are the box's drop-down and close-up.
    TTSBox->view()->window()->installEventFilter(this);
    // The box ends at 10 + 134 = 144, two pixels before the "dict" button at 146.
    TTSBox->setGeometry(10, 1, 134, 20);
    TTSBox->setEditable(false);
    TTSBox->setMaxVisibleItems(20);
    TTSBox->setToolTip(QStringLiteral("Text-To-Speech engine"));
    TTSBox->setFocusPolicy(Qt::NoFocus);
    new MiddleElider(TTSBox);

    SpeedButton12 = Named<QToolButton>(SpPanel, "SpeedButton12");
    SpeedButton12->setGeometry(146, 12, 27, 12);
    SpeedButton12->setText(QStringLiteral("dict"));
    SpeedButton12->setAutoRaise(true);
    SpeedButton12->setFocusPolicy(Qt::NoFocus);
    SpeedButton12->setToolTip(QStringLiteral("Edit Dictionary"));
    QFont small = SpeedButton12->font();
    small.setPixelSize(9);
    SpeedButton12->setFont(small);
    connect(SpeedButton12, &QToolButton::clicked, this, Guard([this] { Dict_Toggle_Click(); }));

    CB_UseDic = Named<QCheckBox>(SpPanel, "CB_UseDic");
    // The box is centred over the "dict" button: 153 plus half of 13 and 146 plus half of 27 both
    // give 159.5.
    CB_UseDic->setGeometry(153, -1, 13, 15);
    CB_UseDic->setChecked(true);
    CB_UseDic->setFocusPolicy(Qt::NoFocus);
    CB_UseDic->setToolTip(QStringLiteral("Enable / Disable dictionary usage"));

    // One row of this table describes a slider and the caption under it. Slider and Label hold the
    // addresses of the form's members, so that the loop can store the new widgets in them. A row
    // with a wrong address would leave a member unset.
    struct Bar {
        QSlider **Slider;
        const char *Name;
        int X, Min, Max;
        QLabel **Label;
        const char *LabelName;
        const char *Caption;
        const char *Hint;
    };
    const Bar bars[] = {
        {&TrackBar1, "TrackBar1", 170, 0, 65535, &Label1, "Label1", "volume", "Volume"},
        {&TrackBar2, "TrackBar2", 215, 0, 200, &Label2, "Label2", "pitch", "Voice pitch"},
        {&TrackBar3, "TrackBar3", 261, -20, 500, &Label3, "Label3", "speed", "Reading speed"},
    };
    for (const Bar &b : bars) {
        auto *s = Named<QSlider>(SpPanel, b.Name);
        s->setOrientation(Qt::Horizontal);
        s->setGeometry(b.X, 0, 50, 12);
        // The ranges differ widely, and the third one starts below zero. A new slider stands at 0,
        // which lies inside all three ranges, so setting the range moves none of them.
        s->setRange(b.Min, b.Max);
        s->setTickPosition(QSlider::NoTicks);
        s->setFocusPolicy(Qt::NoFocus);
        *b.Slider = s;
        auto *l = MakeLabel(SpPanel, b.LabelName, QLatin1String(b.Caption), QLatin1String(b.Hint));
        l->setGeometry(b.X, 12, 50, 11);
        l->setAlignment(Qt::AlignCenter);
        QFont f = l->font();
        f.setPixelSize(9);
        l->setFont(f);
        // The captions can be used to drag the window, but the sliders cannot, since they need the
        // mouse for themselves.
        MarkDrags(l);
        *b.Label = l;
    }
    TrackBar1->setSingleStep(2);
    // The sliders are connected only after the loop, when all three exist and have their ranges.
    // Connected earlier, a change in the first could call TrackBarsChange while the other members
    // were still unset. The handler is not told which slider moved, or to what value.
    for (QSlider *bar : {TrackBar1, TrackBar2, TrackBar3})
        connect(bar, &QSlider::valueChanged, this, Guard([this] { TrackBarsChange(); }));

    CreateOtherVoiceBox();

    TempElem = Named<QWidget>(SpPanel, "TempElem");
    // The widget has no area and lies outside the panel, so it is never seen, but it is not
    // hidden, because a hidden widget cannot hold the focus. The controls above refuse focus,
    // whereas this one accepts it, and the form sees its key events through the filter.
    TempElem->setGeometry(-10, -10, 0, 0);
    TempElem->setFocusPolicy(Qt::StrongFocus);
    TempElem->setContextMenuPolicy(Qt::CustomContextMenu);
    TempElem->installEventFilter(this);
}

// The panel's 22 pixels are split into a text row of 12 and a progress bar of 10.
void TReaderForm::CreatePositionPanel()
{
    PosPanel = MakePanel(ToolBar, "PosPanel", nullptr, Align::None, 130, 22);
    Label5 = MakeLabel(PosPanel, "Label5", QStringLiteral("Position  :"));
    Label5->setGeometry(0, 0, 47, 12);
    Label5->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    MarkDrags(Label5);
    PosEdit = Named<QLineEdit>(PosPanel, "PosEdit");
    PosEdit->setGeometry(52, 0, 37, 13);
    PosEdit->setFrame(false);
    // Digits only, and no more than a position can hold: typing can never
    // make a text that does not convert.
    PosEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), PosEdit));
    PosEdit->setText(QStringLiteral("0"));
    PosEdit->setToolTip(QStringLiteral("Current position (input new position and press Enter to jump to)"));
    // No signal of the edit is connected here. The form watches its keys through the event filter,
    // which sees them before the edit does.
    PosEdit->installEventFilter(this);
    Label6 = MakeLabel(PosPanel, "Label6", QStringLiteral("/ 0"), QStringLiteral("Length (maximal position)"));
    Label6->setGeometry(89, 0, 48, 13);
    MarkDrags(Label6);
    // The font fits the 12 pixels above the progress bar.
    for (QWidget *w : std::initializer_list<QWidget *>{Label5, Label6, PosEdit}) {
        QFont f = w->font();
        f.setPixelSize(9);
        w->setFont(f);
        // The edit and the length label were made 13 high. Cut to 12, they end exactly where the
        // progress bar begins, at y = 12.
        w->resize(w->width(), 12);
    }
    ProgressBar = Named<QProgressBar>(PosPanel, "ProgressBar");
    ProgressBar->setGeometry(0, 12, 129, 10);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);
    // Without tracking, Qt sends move events only while a mouse button is down. With it, the
    // form's filter also sees the pointer gliding over the bar.
    ProgressBar->setMouseTracking(true);
    ProgressBar->installEventFilter(this);
}

// Builds the book cover as a frame around Panel6: strips 25 high above and below, columns 35 wide
// at the sides. Panel6 takes what is left and is the parent of the side panels, so it has to exist
// before CreateSidePanels runs.
void TReaderForm::CreateBookPanel()
{
    auto *book = Aligner(BookPanel);
    book->setContentsMargins(1, 1, 1, 1);

    Panel4 = MakePanel(BookPanel, "Panel4", book, Align::Top, 0, 25);
    // Qt does not let a disabled widget handle the mouse, nor its children, and passes the event
    // on to the parent. Clicks on the top strip, and on the disabled right column Panel3,
    // therefore count as clicks on BookPanel. Panel5 and Panel2 stay enabled, as the form filters
    // their own events.
    Panel4->setEnabled(false);
    Panel5 = MakePanel(BookPanel, "Panel5", book, Align::Bottom, 0, 25);
    MarkDrags(Panel5);
    Panel2 = MakePanel(BookPanel, "Panel2", book, Align::Left, 35, 0);
    Panel2->installEventFilter(this);
    Panel3 = MakePanel(BookPanel, "Panel3", book, Align::Right, 35, 0);
    Panel3->setEnabled(false);
    Panel6 = MakePanel(BookPanel, "Panel6", book, Align::Client);

    // Top strip: corner, stretched strip, spine head, stretched strip, corner.
    auto *top = Aligner(Panel4);
    Image4 = MakeImage(Panel4, "Image4", top, Align::Left, 17, 25, false);
    Image5 = MakeImage(Panel4, "Image5", top, Align::Right, 17, 25, false);
    // Panel numbers run from right to left in both strips, but image numbers do not: in the top
    // strip Image8 is the left half and Image9 the right, while in the bottom strip Image13 is the
    // left and Image11 the right. Check the parent, not the number, before changing one.
    Panel8 = MakePanel(Panel4, "Panel8", top, Align::Right, 300, 25);
    Panel9 = MakePanel(Panel4, "Panel9", top, Align::Right, 26, 25);
    Panel10 = MakePanel(Panel4, "Panel10", top, Align::Client);
    Image8 = MakeImage(Panel10, "Image8", Aligner(Panel10), Align::Client, 0, 25, true);
    Image10 = MakeImage(Panel9, "Image10", Aligner(Panel9), Align::Client, 26, 25, true);
    Image9 = MakeImage(Panel8, "Image9", Aligner(Panel8), Align::Client, 0, 25, true);

    // Bottom strip, with the page labels over it.
    auto *bottom = Aligner(Panel5);
    Image6 = MakeImage(Panel5, "Image6", bottom, Align::Left, 17, 25, false);
    Image7 = MakeImage(Panel5, "Image7", bottom, Align::Right, 17, 25, false);
    Panel11 = MakePanel(Panel5, "Panel11", bottom, Align::Right, 300, 25);
    Panel11->setToolTip(QStringLiteral("-->"));
    Panel12 = MakePanel(Panel5, "Panel12", bottom, Align::Right, 26, 25);
    Panel13 = MakePanel(Panel5, "Panel13", bottom, Align::Client);
    Panel13->setToolTip(QStringLiteral("<--"));
    Image13 = MakeImage(Panel13, "Image13", Aligner(Panel13), Align::Client, 0, 25, true);
    Image12 = MakeImage(Panel12, "Image12", Aligner(Panel12), Align::Client, 26, 25, true);
    Image11 = MakeImage(Panel11, "Image11", Aligner(Panel11), Align::Client, 0, 25, true);
    Page1Label = MakeLabel(Panel13, "Page1Label", QString());
    Page2Label = MakeLabel(Panel11, "Page2Label", QString());
    for (QLabel *l : {Page1Label, Page2Label}) {
        l->setGeometry(0, 6, 40, 13);
        l->setAlignment(Qt::AlignCenter);
        // The label and the stretched image share one parent, and the image covers all of it, so
        // the label must stay above it in the stacking order to be seen.
        l->raise();
        // The label lies over part of its panel and would receive clicks meant for it. Filtering
        // the labels as well as Panel13 and Panel11 shows the form both.
        l->installEventFilter(this);
    }
    Panel13->installEventFilter(this);
    Panel11->installEventFilter(this);

    // Margins: page edges, pointer and the thin lines used without the cover.
    Image1 = MakeImage(Panel2, "Image1", Aligner(Panel2), Align::Left, 17, 0, true);
    // The pointer is kept out of the layout so that it can be moved freely. At x = 21 and 5 pixels
    // wide it stands clear of the page edge, which ends at 17, and inside the column's 35.
    PointerImg1 = MakeImage(Panel2, "PointerImg1", nullptr, Align::None, 5, 11, false);
    PointerImg1->move(21, 0);
    PointerImg1->hide();
    Panel18 = MakeLine(Panel2, "Panel18", 15);
    MarkDrags(Panel18);
    Image2 = MakeImage(Panel3, "Image2", Aligner(Panel3), Align::Right, 17, 0, true);
    // The column is 35 wide and the page edge takes its right 17, so x = 18 is where that edge
    // begins.
    Panel19 = MakeLine(Panel3, "Panel19", 18);
    MarkDrags(Panel19);
}

// Makes the contents, library and dictionary panels on one pattern: a header with a close button,
// a thin rule, then the content filling the rest. They are children of Panel6 but not in a layout,
// so they lie over the page at a size and place set elsewhere, and they start hidden.
void TReaderForm::CreateSidePanels()
{
    // Builds the shared top of a side panel. The three new frames are handed back through the
    // pointer arguments, which must point to the form's members, and the panel's layout is the
    // return value. The header is added before the rule, and the caller then adds its content with
    // Align::Client.
    auto makeHeader = [this](QFrame *panel, const char *headerName, const char *closeName, const char *ruleName,
                             const QString &caption, void (TReaderForm::*toggle)(), QFrame **header,
                             QFrame **close, QFrame **rule) {
        auto *layout = Aligner(panel);
        *header = MakePanel(panel, headerName, layout, Align::Top, 0, 18);
        auto *title = new QLabel(caption, *header);
        // The title label is left without an object name, so a search by name cannot find it. Its
        // text is also kept on the header, in the "caption" property.
        title->setObjectName(QString());
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->move(4, 2);
        (*header)->setProperty("caption", caption);
        *close = MakePanel(*header, closeName, nullptr, Align::None, 15, 15);
        auto *x = new QToolButton(*close);
        x->setText(QStringLiteral("\u2715"));
        // Its picture names nothing: the language file names it by its panel.
        x->setProperty("nameKey", QLatin1String(closeName));
        // The button's text is a cross, which tells a screen reader nothing, so it gets a spoken
        // name built from the caption, for example "Close the Library".
        x->setAccessibleName(QStringLiteral("Close the ") + caption);
        x->setAutoRaise(true);
        x->setGeometry(0, 0, 15, 15);
        x->setFocusPolicy(Qt::NoFocus);
        // The close button runs the same toggle as the menu item, so a panel has one way of
        // opening and closing to maintain.
        connect(x, &QToolButton::clicked, this, Guard([this, toggle] { (this->*toggle)(); }));
        *rule = MakePanel(panel, ruleName, layout, Align::Top, 0, 1);
        (*rule)->setAutoFillBackground(true);
        return layout;
    };

    TOC_Panel = MakePanel(Panel6, "TOC_Panel", nullptr, Align::None, 300, 300);
    TOC_Panel->setAutoFillBackground(true);
    TOC_Panel->hide();
    auto *toc = makeHeader(TOC_Panel, "Panel14", "Panel25", "Panel24", QStringLiteral("Table of Contents"),
                           &TReaderForm::TOC_Toggle_Click, &Panel14, &Panel25, &Panel24);
    TOC_List = Named<QTreeWidget>(TOC_Panel, "TOC_List");
    TOC_List->setColumnCount(2);
    TOC_List->setHeaderLabels({QStringLiteral("Position"), QStringLiteral("First Line")});
    TOC_List->setHeaderHidden(true);
    TOC_List->setRootIsDecorated(false);
    TOC_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    TOC_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TOC_List->setFrameShape(QFrame::NoFrame);
    TOC_List->setColumnWidth(0, 50);
    toc->Add(TOC_List, Align::Client);

    Lib_Panel = MakePanel(Panel6, "Lib_Panel", nullptr, Align::None, 300, 300);
    Lib_Panel->setAutoFillBackground(true);
    Lib_Panel->hide();
    auto *lib = makeHeader(Lib_Panel, "Panel32", "Panel33", "Panel31", QStringLiteral("Library"),
                           &TReaderForm::Lib_Toggle_Click, &Panel32, &Panel33, &Panel31);
    Lib_List = Named<QTreeWidget>(Lib_Panel, "Lib_List");
    Lib_List->setColumnCount(5);
    Lib_List->setHeaderLabels({QStringLiteral("Book"), QStringLiteral("Type"), QStringLiteral("Size"),
                               QStringLiteral("Path"), QStringLiteral("Position")});
    // With the header hidden, the user has no edge to drag, so the widths set below stay as the
    // program sets them. The labels are still there for code that reads them.
    Lib_List->setHeaderHidden(true);
    Lib_List->setRootIsDecorated(false);
    Lib_List->setSelectionBehavior(QAbstractItemView::SelectRows);
    Lib_List->setFrameShape(QFrame::NoFrame);
    // The list takes the focus from a click but not from the Tab key.
    Lib_List->setFocusPolicy(Qt::ClickFocus);
    // Only the caption is renamed, and only through "Rename" (F2): a click or
    // a double-click never opens an editor, least of all on the type or size.
    Lib_List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Lib_List->setContextMenuPolicy(Qt::CustomContextMenu);
    Lib_List->setColumnWidth(0, 107);
    Lib_List->setColumnWidth(1, 80);
    Lib_List->setColumnWidth(2, 60);
    // Path and position are kept in the row as data and shown at zero width. They must stay
    // columns 3 and 4, as the labels above order them.
    Lib_List->setColumnWidth(3, 0);
    Lib_List->setColumnWidth(4, 0);
    lib->Add(Lib_List, Align::Client);

    DictPanel = MakePanel(Panel6, "DictPanel", nullptr, Align::None, 245, 300);
    DictPanel->setAutoFillBackground(true);
    DictPanel->hide();
    auto *dict = makeHeader(DictPanel, "Panel27", "Panel28", "Panel26", QStringLiteral("Dictionary"),
                            &TReaderForm::Dict_Toggle_Click, &Panel27, &Panel28, &Panel26);
    auto *fields = new QFrame(DictPanel);
    // The height is provisional. ArrangeDictionaryButtons sets it again from the number of button
    // rows it needs.
    fields->resize(245, 92);
    dict->Add(fields, Align::Top);
    Label7 = MakeLabel(fields, "Label7", QStringLiteral("Text"));
    Label7->setGeometry(4, 2, 120, 13);
    EditFrom = Named<QLineEdit>(fields, "EditFrom");
    // Field and button share a row: the field ends at 164, the button runs from 168 to 240, and
    // the panel is 245 wide. The second row repeats this 36 pixels lower.
    EditFrom->setGeometry(4, 16, 160, 20);
    SpeedButton2 = Named<QToolButton>(fields, "SpeedButton2");
    SpeedButton2->setText(QStringLiteral("Read aloud"));
    SpeedButton2->setGeometry(168, 16, 72, 20);
    Label8 = MakeLabel(fields, "Label8", QStringLiteral("Speech"));
    Label8->setGeometry(4, 38, 120, 13);
    EditTo = Named<QLineEdit>(fields, "EditTo");
    EditTo->setGeometry(4, 52, 160, 20);
    SpeedButton3 = Named<QToolButton>(fields, "SpeedButton3");
    SpeedButton3->setText(QStringLiteral("Read aloud"));
    SpeedButton3->setGeometry(168, 52, 72, 20);
    for (auto [button, name, caption] :
         {std::tuple{&ToolButton7, "ToolButton7", "Add"}, std::tuple{&ToolButton10, "ToolButton10", "   Remove   "},
          std::tuple{&ToolButton11, "ToolButton11", "Replace"}, std::tuple{&ToolButton12, "ToolButton12", "Sort"}}) {
        auto *b = Named<QToolButton>(fields, name);
        // The spaces around "Remove" are part of the caption, and they widen the button, because
        // its size is later taken from its text.
        b->setText(QLatin1String(caption));
        *button = b;
    }
    // It must follow the loop, since it uses all four button members and takes the parent of
    // ToolButton7 as the frame to resize.
    ArrangeDictionaryButtons();
    DictList = Named<QListWidget>(DictPanel, "DictList");
    DictList->setFrameShape(QFrame::NoFrame);
    dict->Add(DictList, Align::Client);
}

// RePanel must exist already. The status bar lies along its bottom, and Panel16 fills the rest
// with the editor, with Panel1 as a left margin of 10 pixels.
void TReaderForm::CreatePad()
{
    auto *pad = Aligner(RePanel);
    ReStatusBar = Named<QStatusBar>(RePanel, "ReStatusBar");
    ReStatusBar->setSizeGripEnabled(false);
    ReStatusBar->resize(785, 20);
    pad->Add(ReStatusBar, Align::Bottom);
    Panel16 = MakePanel(RePanel, "Panel16", pad, Align::Client);
    Panel16->setFrameShape(QFrame::StyledPanel);
    Panel16->setFrameShadow(QFrame::Sunken);
    Panel16->setAutoFillBackground(true);
    auto *inner = Aligner(Panel16);
    Panel1 = MakePanel(Panel16, "Panel1", inner, Align::Left, 10, 0);
    ReText = Named<QPlainTextEdit>(Panel16, "ReText");
    ReText->setFrameShape(QFrame::NoFrame);
    ReText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ReText->setContextMenuPolicy(Qt::CustomContextMenu);
    ReText->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The bar is always present, so the width for wrapping does not change, and lines do not break
    // anew, when the text grows past one screen.
    ReText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    inner->Add(ReText, Align::Client);
    connect(ReText, &QWidget::customContextMenuRequested, this,
            Guard([this](const QPoint &p) { RePopupMenu->popup(ReText->mapToGlobal(p)); }));
}

// The action belongs to the form, not to the menu, so it can be shared with other widgets. An
// empty key leaves it without a shortcut. A null handler makes no connection, and the action then
// does nothing until other code connects it. Items appear in the menu in the order of the calls.
QAction *TReaderForm::MenuItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut,
                               void (TReaderForm::*handler)())
{
    auto *a = new QAction(caption, this);
    a->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty()) {
        a->setShortcut(shortcut);
        // Shortcuts act while the focus is on a control that carries the menu.
        a->setShortcutContext(Qt::WidgetShortcut);
    }
    if (handler)
        connect(a, &QAction::triggered, this, Guard([this, handler] { (this->*handler)(); }));
    menu->addAction(a);
    return a;
}

QAction *TReaderForm::MenuSeparator(QMenu *menu, const char *name)
{
    QAction *a = menu->addSeparator();
    // A menu makes its separators as its own children. Moving this one to the form gives it the
    // same owner as the items from MenuItem, and a name to be found by.
    a->setParent(this);
    a->setObjectName(QLatin1String(name));
    a->setText(QStringLiteral("-"));
    return a;
}

// Builds every menu before any control that shows one. Because shortcuts are limited to the widget
// that carries the action, the same key can serve two menus. Checks set here with setChecked emit
// toggled but not triggered, so the handlers passed to MenuItem do not run while the window is
// still half built.
void TReaderForm::CreateMenus()
{
    using K = QKeySequence;
    SetupPopup = Named<QMenu>(this, "SetupPopup");
    SetupPopup_15 = MenuItem(SetupPopup, "SetupPopup_15", QStringLiteral("Open file"), K(Qt::CTRL | Qt::Key_O),
                             &TReaderForm::OpenBookFile_Click);
    SetupPopup_29 = MenuItem(SetupPopup, "SetupPopup_29", QStringLiteral("Open from clipboard"),
                             K(Qt::ALT | Qt::Key_Insert), &TReaderForm::OpenOpenBufferClick);
    SetupPopup_30 = MenuItem(SetupPopup, "SetupPopup_30", QStringLiteral("Library"), K(Qt::ALT | Qt::Key_L),
                             &TReaderForm::Lib_Toggle_Click);
    SetupPopup_14 = MenuSeparator(SetupPopup, "SetupPopup_14");
    SetupPopup_27 = MenuItem(SetupPopup, "SetupPopup_27", QStringLiteral("Table of Contents"),
                             K(Qt::CTRL | Qt::Key_H), &TReaderForm::TOC_Toggle_Click);
    SetupPopup_25 = MenuItem(SetupPopup, "SetupPopup_25", QStringLiteral("First Page"), K(Qt::CTRL | Qt::Key_Home),
                             &TReaderForm::FirstPage_Click);
    SetupPopup_19 = MenuItem(SetupPopup, "SetupPopup_19", QStringLiteral("Previous page"), K(Qt::Key_PageUp),
                             &TReaderForm::PrevPage_Click);
    SetupPopup_20 = MenuItem(SetupPopup, "SetupPopup_20", QStringLiteral("Next Page"), K(Qt::Key_PageDown),
                             &TReaderForm::NextPage_Click);
    SetupPopup_26 = MenuItem(SetupPopup, "SetupPopup_26", QStringLiteral("Last Page"), K(Qt::CTRL | Qt::Key_End),
                             &TReaderForm::LastPage_Click);
    SetupPopup_24 = MenuSeparator(SetupPopup, "SetupPopup_24");
    SetupPopup_23 = MenuItem(SetupPopup, "SetupPopup_23", QStringLiteral("Start / Stop speaking"),
                             K(Qt::Key_Return), &TReaderForm::SpeakDblClick);
    // Both Enter keys, the main one and the keypad's, start and stop speaking.
    SetupPopup_23->setShortcuts({K(Qt::Key_Return), K(Qt::Key_Enter)});
    // Escape stops reading, as the Speak button's hint promises. It is
    // enabled only while reading, so that it never takes Escape from an
    // editor or a list at other times.
    StopByEscape = new QAction(this);
    StopByEscape->setObjectName(QStringLiteral("StopByEscape"));
    StopByEscape->setShortcut(K(Qt::Key_Escape));
    // Unlike the menu shortcuts, this one works wherever the focus is in the window.
    StopByEscape->setShortcutContext(Qt::WindowShortcut);
    StopByEscape->setEnabled(false);
    // The action is in no menu, and Qt listens for a shortcut only once its action has been added
    // to a widget, so it is added to the form itself.
    addAction(StopByEscape);
    connect(StopByEscape, &QAction::triggered, this, Guard([this] { StopAtSentence(); }));
    SetupPopup_33 = MenuItem(SetupPopup, "SetupPopup_33", QStringLiteral("Record to file"), K(Qt::CTRL | Qt::Key_R),
                             &TReaderForm::SaveToWav_Click);
    SetupPopup_RecordBook = MenuItem(SetupPopup, "SetupPopup_RecordBook",
                                     QStringLiteral("Record book to files\u2026"), K(),
                                     &TReaderForm::RecordBook_Click);
    SetupPopup_18 = MenuSeparator(SetupPopup, "SetupPopup_18");

    auto *viewMenu = new QMenu(QStringLiteral("View"), this);
    SetupPopup_08 = SetupPopup->addMenu(viewMenu);
    // addMenu returns the action that stands for the submenu in its parent menu. That action is
    // the named item here, while the QMenu object itself has no name.
    SetupPopup_08->setParent(this);
    SetupPopup_08->setObjectName(QStringLiteral("SetupPopup_08"));
    SetupPopup_03 = MenuItem(viewMenu, "SetupPopup_03", QStringLiteral("Font"), K(Qt::CTRL | Qt::Key_T),
                             &TReaderForm::FontSetDialog);
    SetupPopup_04 = MenuItem(viewMenu, "SetupPopup_04", QStringLiteral("Text color"), K(),
                             &TReaderForm::FontColorDialog);
    SetupPopup_05 = MenuItem(viewMenu, "SetupPopup_05", QStringLiteral("Background color"), K(),
                             &TReaderForm::BGColorDialog);
    SetupPopup_06 = MenuItem(viewMenu, "SetupPopup_06", QStringLiteral("Window color"), K(),
                             &TReaderForm::UIColor_Click);
    SetupPopup_06->setVisible(false);
    SetupPopup_07 = MenuSeparator(viewMenu, "SetupPopup_07");
    CB_BookStyle = MenuItem(viewMenu, "CB_BookStyle", QStringLiteral("Show book cover"), K(Qt::CTRL | Qt::Key_B),
                            &TReaderForm::BookStyleToggle);
    CB_BookStyle->setCheckable(true);
    CB_BookStyle->setChecked(true);
    CB_PageLabels = MenuItem(viewMenu, "CB_PageLabels", QStringLiteral("Show page labels"),
                             K(Qt::CTRL | Qt::Key_P), nullptr);
    CB_PageLabels->setCheckable(true);
    CB_FullScr = MenuItem(viewMenu, "CB_FullScr", QStringLiteral("Go fullscreen"), K(Qt::ALT | Qt::Key_Return),
                          &TReaderForm::GoFullScreen);
    // setShortcuts replaces the whole list, including the key MenuItem has just set, so Alt+Return
    // has to be given again beside the keypad's Enter.
    CB_FullScr->setShortcuts({K(Qt::ALT | Qt::Key_Return), K(Qt::ALT | Qt::Key_Enter)});
    // The mouse folds the tool strip by a double-click on the cover; this
    // is the keyboard's way.
    CB_ToolStrip = MenuItem(viewMenu, "CB_ToolStrip", QStringLiteral("Show tool strip"),
                            K(Qt::CTRL | Qt::SHIFT | Qt::Key_T), &TReaderForm::ToolBarToggle);
    CB_ToolStrip->setCheckable(true);
    CB_ToolStrip->setChecked(true);
    // The strip can be folded by other means than this item, so the check mark is read from the
    // strip each time the menu opens: a height of 25 gives a check, a height of 0 none. In a
    // maximized or full-screen window the item is greyed.
    connect(viewMenu, &QMenu::aboutToShow, this, [this] {
        CB_ToolStrip->setChecked(ToolBarPanel->height() > 0);
        CB_ToolStrip->setEnabled(!isMaximized() && !IsFullScreen());
    });
    CB_UseTrayIcon = MenuItem(viewMenu, "CB_UseTrayIcon", QStringLiteral("Minimize to tray"), K(), nullptr);
    CB_UseTrayIcon->setCheckable(true);
    connect(CB_UseTrayIcon, &QAction::triggered, this, Guard([this] { ToggleUseTrayIcon_Click(); }));
    SetupPopup_28 = MenuItem(viewMenu, "SetupPopup_28", QStringLiteral("Autoscroll mode"), K(Qt::CTRL | Qt::Key_S),
                             &TReaderForm::ScrollMode_Toggle);
    // Qt treats an invisible action as disabled too, so while the item is hidden its Ctrl+S does
    // nothing.
    SetupPopup_28->setVisible(false);
    SetupPopup_32 = MenuSeparator(viewMenu, "SetupPopup_32");
    LangPopup = new QMenu(QStringLiteral("Language"), this);
    // Two objects have similar names: the menu is "LangPopupMenu", and the action that opens it is
    // "LangPopup". A lookup by name must ask for the right one.
    LangPopup->setObjectName(QStringLiteral("LangPopupMenu"));
    LangPopupAction = viewMenu->addMenu(LangPopup);
    LangPopupAction->setParent(this);
    LangPopupAction->setObjectName(QStringLiteral("LangPopup"));
    auto *langGroup = new QActionGroup(this);
    langGroup->setObjectName(QStringLiteral("LangGroup8"));
    // At most one language is checked, but unlike the encodings below it may be none: a click on
    // the checked item clears it.
    langGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    LangPopupDef = new QAction(QStringLiteral("English (Default)"), this);
    LangPopupDef->setObjectName(QStringLiteral("LangPopupDef"));
    LangPopupDef->setCheckable(true);
    LangPopupDef->setVisible(false);
    langGroup->addAction(LangPopupDef);
    LangPopup->addAction(LangPopupDef);
    // The signal is taken from the menu, not from each item, so one connection also serves items
    // added to the menu later. The handler is given the action that was chosen.
    connect(LangPopup, &QMenu::triggered, this, Guard([this](QAction *a) { LngChangeClick(a); }));

    auto *linesMenu = new QMenu(QStringLiteral("Lines formating"), this);
    SetupPopup_09 = SetupPopup->addMenu(linesMenu);
    SetupPopup_09->setParent(this);
    SetupPopup_09->setObjectName(QStringLiteral("SetupPopup_09"));
    // The four items here and the four encodings share one handler without arguments, so it cannot
    // tell which was clicked and has to go by the check marks.
    CB_Justify = MenuItem(linesMenu, "CB_Justify", QStringLiteral("Justify lines"), K(Qt::CTRL | Qt::Key_J),
                          &TReaderForm::CB_LineBrClick);
    SetupPopup_01 = MenuSeparator(linesMenu, "SetupPopup_01");
    CB_LineBr = MenuItem(linesMenu, "CB_LineBr", QStringLiteral("Remove linebreaks"), K(),
                         &TReaderForm::CB_LineBrClick);
    SetupPopup_10 = MenuSeparator(linesMenu, "SetupPopup_10");
    CB_NoIndent = MenuItem(linesMenu, "CB_NoIndent", QStringLiteral("Leave breaks before paragraph-indents"), K(),
                           &TReaderForm::CB_LineBrClick);
    CB_NoPunct = MenuItem(linesMenu, "CB_NoPunct", QStringLiteral("Leave breaks after punctuation marks"), K(),
                          &TReaderForm::CB_LineBrClick);
    for (QAction *a : {CB_Justify, CB_LineBr, CB_NoIndent, CB_NoPunct})
        a->setCheckable(true);
    CB_LineBr->setChecked(true);
    CB_NoIndent->setChecked(true);

    auto *encMenu = new QMenu(QStringLiteral("Encoding"), this);
    SetupPopup_11 = SetupPopup->addMenu(encMenu);
    SetupPopup_11->setParent(this);
    SetupPopup_11->setObjectName(QStringLiteral("SetupPopup_11"));
    auto *encGroup = new QActionGroup(this);
    encGroup->setObjectName(QStringLiteral("EncodingGroup2"));
    CB_cpWin = MenuItem(encMenu, "CB_cpWin", QStringLiteral("Use font encoding"), K(), &TReaderForm::CB_LineBrClick);
    SetupPopup_02 = MenuSeparator(encMenu, "SetupPopup_02");
    CB_cpOem = MenuItem(encMenu, "CB_cpOem", QStringLiteral("OEM --> ANSI"), K(), &TReaderForm::CB_LineBrClick);
    CB_cpKoi = MenuItem(encMenu, "CB_cpKoi", QStringLiteral("KOI8-R --> Windows-1251"), K(),
                        &TReaderForm::CB_LineBrClick);
    CB_cpUtf8 = MenuItem(encMenu, "CB_cpUtf8", QStringLiteral("UTF-8"), K(), &TReaderForm::CB_LineBrClick);
    // Radio items: a click on the checked one leaves it checked, so that a
    // book is always decoded by one of them.
    encGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);
    for (QAction *a : {CB_cpWin, CB_cpOem, CB_cpKoi, CB_cpUtf8}) {
        a->setCheckable(true);
        encGroup->addAction(a);
    }
    // The item checked is the book's encoding.
    for (auto [item, encoding] : { std::pair { CB_cpWin, session::BookEncoding::Font },
             std::pair { CB_cpOem, session::BookEncoding::Oem },
             std::pair { CB_cpKoi, session::BookEncoding::Koi },
             std::pair { CB_cpUtf8, session::BookEncoding::Utf8 } })
        connect(item, &QAction::toggled, this, [this, encoding](bool checked) {
            // A change of encoding sends two signals: going from Font to Utf8, CB_cpWin reports
            // false and CB_cpUtf8 reports true. Only the second may set the book's encoding. On a
            // click, toggled comes before triggered, so Book has the new value by the time
            // CB_LineBrClick runs.
            if (checked)
                Book.SetEncoding(encoding);
        });
    // The first check is made after the connections on purpose: it fires toggled, and that passes
    // the Font encoding to Book. Set before them, the mark would show while Book had not been
    // told.
    CB_cpWin->setChecked(true);

    SetupPopup_17 = MenuItem(SetupPopup, "SetupPopup_17", QStringLiteral("Find in text"), K(Qt::CTRL | Qt::Key_F),
                             &TReaderForm::FindDialogFind_Click);
    SetupPopup_12 = MenuSeparator(SetupPopup, "SetupPopup_12");
    SetupPopup_31 = MenuItem(SetupPopup, "SetupPopup_31", QStringLiteral("Help"), K(Qt::Key_F1),
                             &TReaderForm::HelpClick);
    SetupPopup_21 = MenuItem(SetupPopup, "SetupPopup_21", QStringLiteral("About"), K(), &TReaderForm::AboutClick);
    SetupPopup_22 = MenuSeparator(SetupPopup, "SetupPopup_22");
    SetupPopup_34 = MenuItem(SetupPopup, "SetupPopup_34", QStringLiteral("Work as simple pad"),
                             K(Qt::CTRL | Qt::ALT | Qt::Key_N), &TReaderForm::UseReText_Click);
    SetupPopup_35 = MenuItem(SetupPopup, "SetupPopup_35", QStringLiteral("Close the book"), K(Qt::CTRL | Qt::Key_F4),
                             &TReaderForm::CloseBook_Click);
    SetupPopup_13 = MenuItem(SetupPopup, "SetupPopup_13", QStringLiteral("Minimize window"), K(Qt::Key_F12),
                             &TReaderForm::MinimizeClick);
    SetupPopup_13->setVisible(false);
    SetupPopup_16 = MenuItem(SetupPopup, "SetupPopup_16", QStringLiteral("Exit"), K(Qt::ALT | Qt::Key_X),
                             &TReaderForm::Exit_Click);
    CreateFollowMenu();
    for (QAction *a : {SetupPopup_15, SetupPopup_30, SetupPopup_27, SetupPopup_25, SetupPopup_19, SetupPopup_20,
                       SetupPopup_26, SetupPopup_23, SetupPopup_33, SetupPopup_31, SetupPopup_21, SetupPopup_13,
                       SetupPopup_16})
        a->setProperty("imageIndex", -1);
    // These are the same picture numbers as on the tool bar: 3 is also on ToolButton13 and 0 on
    // Speak. A command that changes its picture must be changed in both places. ApplyArtwork reads
    // them at the end of the build.
    SetupPopup_15->setProperty("imageIndex", 3);
    SetupPopup_30->setProperty("imageIndex", 13);
    SetupPopup_27->setProperty("imageIndex", 2);
    SetupPopup_25->setProperty("imageIndex", 4);
    SetupPopup_19->setProperty("imageIndex", 5);
    SetupPopup_20->setProperty("imageIndex", 6);
    SetupPopup_26->setProperty("imageIndex", 7);
    SetupPopup_23->setProperty("imageIndex", 0);
    SetupPopup_33->setProperty("imageIndex", 1);
    SetupPopup_31->setProperty("imageIndex", 9);
    SetupPopup_21->setProperty("imageIndex", 11);
    SetupPopup_13->setProperty("imageIndex", 10);
    SetupPopup_16->setProperty("imageIndex", 12);

    TrayPopup = Named<QMenu>(this, "TrayPopup");
    TrayPopup_01 = MenuItem(TrayPopup, "TrayPopup_01", QStringLiteral("Reader"), K(), &TReaderForm::ShowHideClick);
    // The copy is kept because Lib_Open, the default item of the library menu, is given the same
    // bold font further down.
    QFont bold = TrayPopup_01->font();
    bold.setBold(true);
    TrayPopup_01->setFont(bold);
    TrayPopup->setDefaultAction(TrayPopup_01);
    TrayPopup_02 = MenuSeparator(TrayPopup, "TrayPopup_02");
    TrayPopup_03 = MenuItem(TrayPopup, "TrayPopup_03", QStringLiteral("Speech"), K(), &TReaderForm::SpeakDblClick);
    TrayPopup_04 = MenuItem(TrayPopup, "TrayPopup_04", QStringLiteral("Exit"), K(), &TReaderForm::Exit_Click);

    LibPopup = Named<QMenu>(this, "LibPopup");
    // Return starts speech in SetupPopup and opens a book here. The two do not clash, because each
    // works only while a widget that carries its action has the focus.
    Lib_Open = MenuItem(LibPopup, "Lib_Open", QStringLiteral("Open file"), K(Qt::Key_Return), nullptr);
    Lib_Open->setFont(bold);
    LibPopup->setDefaultAction(Lib_Open);
    LibPopup02 = MenuSeparator(LibPopup, "LibPopup02");
    Lib_Edit = MenuItem(LibPopup, "Lib_Edit", QStringLiteral("Rename"), K(Qt::Key_F2), nullptr);
    Lib_Remove = MenuItem(LibPopup, "Lib_Remove", QStringLiteral("Remove"), K(Qt::Key_F8), nullptr);
    LibPopup00 = MenuSeparator(LibPopup, "LibPopup00");
    Lib_AddFile = MenuItem(LibPopup, "Lib_AddFile", QStringLiteral("Add file"), K(Qt::Key_Insert), nullptr);
    // Further library commands exist in the design but are not offered.
    Lib_AddFolder = MenuItem(LibPopup, "Lib_AddFolder", QStringLiteral("Add folder"), K(), nullptr);
    LibPopup01 = MenuSeparator(LibPopup, "LibPopup01");
    Lib_Refresh = MenuItem(LibPopup, "Lib_Refresh", QStringLiteral("Refresh"), K(), nullptr);
    for (QAction *a : {Lib_AddFolder, LibPopup01, Lib_Refresh})
        a->setVisible(false);

    RePopupMenu = Named<QMenu>(this, "RePopupMenu");
    RePopup_01 = MenuItem(RePopupMenu, "RePopup_01", QStringLiteral("Open"), K(), &TReaderForm::OpenBookFile_Click);
    RePopup_02 = MenuItem(RePopupMenu, "RePopup_02", QStringLiteral("Clear"), K(), nullptr);
    RePopup_03 = MenuSeparator(RePopupMenu, "RePopup_03");
    // The editing items have no shortcuts: QPlainTextEdit handles the usual keys for undo, cut,
    // copy and paste by itself.
    RePopup_04 = MenuItem(RePopupMenu, "RePopup_04", QStringLiteral("Undo"), K(), nullptr);
    RePopup_05 = MenuSeparator(RePopupMenu, "RePopup_05");
    RePopup_06 = MenuItem(RePopupMenu, "RePopup_06", QStringLiteral("Cut"), K(), nullptr);
    RePopup_07 = MenuItem(RePopupMenu, "RePopup_07", QStringLiteral("Copy"), K(), nullptr);
    RePopup_08 = MenuItem(RePopupMenu, "RePopup_08", QStringLiteral("Paste"), K(), nullptr);
    RePopup_09 = MenuSeparator(RePopupMenu, "RePopup_09");
    tbWrap = MenuItem(RePopupMenu, "tbWrap", QStringLiteral("Wordwrap"), K(), nullptr);
    tbWrap->setCheckable(true);
    // This matches the WidgetWidth wrapping that CreatePad gives the editor. The two starting
    // values must be changed together.
    tbWrap->setChecked(true);
}

// The timers are children of the form and are deleted with it. All of those made here start
// stopped, and code elsewhere starts them when there is work.
void TReaderForm::CreateTimers()
{
    auto timer = [this](const char *name, int interval, bool active) {
        auto *t = new QTimer(this);
        t->setObjectName(QLatin1String(name));
        t->setInterval(interval);
        if (active)
            t->start();
        return t;
    };
    // The reading session holds the reading loop's timer (SpeechTimer) and
    // the sleep timer.
    CreateReadingSession();
    PointerTimer = timer("PointerTimer", 15, false);
    // Intervals are in milliseconds: 80000 is 80 seconds between writes of the settings, while the
    // 50 of ScrollTimer means up to 20 calls a second.
    CfgWriteTimer = timer("CfgWriteTimer", 80000, false);
    ScrollTimer = timer("ScrollTimer", 50, false);
    // The voice reports its state changes; this timer only runs while a
    // voice speaks, to catch a state that no notice announced.
    Sapi5StatusTimer = timer("Sapi5StatusTimer", 1, false);
    connect(PointerTimer, &QTimer::timeout, this, Guard([this] { PointerTimerExec(); }));
    connect(ScrollTimer, &QTimer::timeout, this, Guard([this] { ScrollTimerTimer(); }));
    connect(CfgWriteTimer, &QTimer::timeout, this, Guard([this] { WriteCfgFile(); }));
}

// Call it again whenever the captions or the panel's width change. For example, at width 245 the
// limit is 241. Buttons 60, 80, 70 and 50 wide and 22 high start at 4, 66 and 148; the last would
// run from 220 to 270, so it goes to x = 4, y = 98, and the frame becomes 98 + 22 + 4 = 124 high.
void TReaderForm::ArrangeDictionaryButtons()
{
    // The buttons flow in rows across the panel, so longer captions of
    // another language are never cut off.
    QWidget *fields = ToolButton7->parentWidget();
    // The lower edit field ends at 52 + 20 = 72, so the first row starts two pixels below it.
    int x = 4, y = 74;
    for (QToolButton *b : {ToolButton7, ToolButton10, ToolButton11, ToolButton12}) {
        b->adjustSize();
        // The test for x > 4 keeps the first button of a row where it is even if it is wider than
        // the panel. Without it such a button would move down and leave an empty row above.
        if (x > 4 && x + b->width() > DictPanel->width() - 4) {
            x = 4;
            y += b->height() + 2;
        }
        b->move(x, y);
        x += b->width() + 2;
    }
    // The height of the last row is taken from ToolButton7, which works as long as all four
    // buttons have the same font and so the same height.
    fields->resize(fields->width(), y + ToolButton7->height() + 4);
    // The frame has changed its height, so the panel is laid out again to fit the list below it.
    platform::Realign(DictPanel);
}

// Two things make a widget a drag handle: its place in DragWidgets and the form's event filter on
// it. The set holds a plain pointer and nothing is removed here, so this is meant for widgets that
// live as long as the form.
void TReaderForm::MarkDrags(QWidget *w)
{
    DragWidgets.insert(w);
    w->installEventFilter(this);
}

} // namespace app

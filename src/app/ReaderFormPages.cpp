// The two pages: their controls and pictures, the window's layout on every
// resize, paging and jumping, and the clicks that choose the reading point.
#include "app/ReaderForm.h"
#include "session/ReadingSession.h"

#include "platform/AlignLayout.h"
#include "app/Artwork.h"
#include "app/ImageBox.h"
#include "core/ReaderError.h"
#include "view/Navigation.h"
#include "view/PageControl.h"
#include "view/PagePicture.h"

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>

namespace app {

// The window's side of a spread layout: the controls a layout writes.
class TReaderForm::PagesHost : public view::SpreadHost {
public:
    explicit PagesHost(TReaderForm *form)
        : Form(form)
    {
    }
    void PlaceLeftPageTop() override
    {
        if (Form->InAutoScroll())
            Form->RichEdit1->move(Form->RichEdit1->x(), Form->Panel6->height() / 3);
    }
    void ShowSpreadPosition(const QString &positionText, int progress) override
    {
        Form->PosEdit->setText(positionText);
        Form->Page1Label->setText(positionText);
        Form->Page1Label->adjustSize();
        Form->ProgressBar->setValue(qBound(0, progress, 100));
    }
    void DrawPage(int page) override { Form->DrawPagePicture(page); }
    void ShowLastSpreadLine(const QString &text) override
    {
        Form->Page2Label->setText(text);
        Form->Page2Label->adjustSize();
    }
    void FocusActiveRichEdit() override { Form->FocusActiveRichEdit(); }
    bool CanJustify() const override { return Form->FormReady && Form->isVisible(); }
    void StopSpeech() override
    {
        // A step back by sentence turns the spread while reading goes on.
        if (!Form->TurningForSpeech)
            Form->StopClick();
    }

private:
    TReaderForm *Form;
};

void TReaderForm::CreatePages()
{
    auto *area = new platform::AlignLayout(Panel6);
    RichEdit1 = new view::PageControl(Panel6);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit2 = new view::PageControl(Panel6);
    RichEdit2->setObjectName(QStringLiteral("RichEdit2"));
    RichEdit2->resize(300, 100);
    Panel7 = new QFrame(Panel6);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    Panel7->resize(46, 100);
    area->Add(RichEdit2, platform::Align::Right);
    area->Add(Panel7, platform::Align::Right);
    area->Add(RichEdit1, platform::Align::Client);
    Image3 = new ImageBox(Panel7);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->SetStretch(true);
    (new platform::AlignLayout(Panel7))->Add(Image3, platform::Align::Client);
    PointerImg2 = new ImageBox(Panel7);
    PointerImg2->setObjectName(QStringLiteral("PointerImg2"));
    PointerImg2->setGeometry(32, 0, 5, 11);
    PointerImg2->hide();
    Panel15 = new QFrame(Panel7);
    Panel15->setObjectName(QStringLiteral("Panel15"));
    Panel15->setGeometry(22, 0, 1, 10);
    Panel15->setAutoFillBackground(true);
    Panel15->hide();
    MarkDrags(Panel15);
    Panel7->installEventFilter(this);

    for (auto [panel, image, name, imageName] :
         {std::tuple{&RePanel1, &ReImage1, "RePanel1", "ReImage1"},
          std::tuple{&RePanel2, &ReImage2, "RePanel2", "ReImage2"}}) {
        auto *p = new QFrame(Panel6);
        p->setObjectName(QLatin1String(name));
        auto *img = new ImageBox(p);
        img->setObjectName(QLatin1String(imageName));
        (new platform::AlignLayout(p))->Add(img, platform::Align::Client);
        img->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(img, &QWidget::customContextMenuRequested, this, Guard([this, img](const QPoint &pt) {
            // The picture lies over its page: "Read from here" reads the word below.
            view::PageControl *page = img == ReImage1 ? RichEdit1 : RichEdit2;
            MenuPage = page == RichEdit1 ? 1 : 2;
            MenuOffset = page->OffsetAt(page->mapFromGlobal(img->mapToGlobal(pt)));
            SetupPopup->popup(img->mapToGlobal(pt));
        }));
        *panel = p;
        *image = img;
    }
    connect(ReImage1, &ImageBox::Pressed, this, Guard([this](QMouseEvent *e) {
        if (e->button() == Qt::LeftButton)
            RichEdit1->LeftButtonDown(e->position().toPoint());
    }));
    connect(ReImage2, &ImageBox::Pressed, this, Guard([this](QMouseEvent *e) {
        if (e->button() == Qt::LeftButton)
            RichEdit2->LeftButtonDown(e->position().toPoint());
    }));
    connect(PointerImg1, &ImageBox::Clicked, this, Guard([this] { SpeakDblClick(); }));
    connect(PointerImg2, &ImageBox::Clicked, this, Guard([this] { SpeakDblClick(); }));

    for (view::PageControl *page : {RichEdit1, RichEdit2}) {
        page->installEventFilter(this); // the pictures follow their pages
        page->setCursor(Qt::ArrowCursor);
        page->setContextMenuPolicy(Qt::CustomContextMenu);
        page->setFocusPolicy(Qt::ClickFocus);
        connect(page, &QWidget::customContextMenuRequested, this, Guard([this, page](const QPoint &pt) {
            FocusActiveRichEdit();
            MenuPage = page == RichEdit1 ? 1 : 2;
            MenuOffset = page->OffsetAt(pt);
            SetupPopup->popup(page->mapToGlobal(pt));
        }));
        connect(page, &view::PageControl::WheelTurned, this, Guard([this](int delta) { FormMouseWheel(delta); }));
        // A page filled line by line moves its caret many times: it is drawn once, after.
        connect(page, &view::PageControl::CaretPlaceChanged, this, [this] {
            if (CaretShowPending)
                return;
            CaretShowPending = true;
            QMetaObject::invokeMethod(this, Guard([this] { ShowCaret(); }), Qt::QueuedConnection);
        });
    }
    connect(RichEdit1, &view::PageControl::MouseDown, this,
            Guard([this](Qt::MouseButton b, const QPoint &p) { RichEditMouseDown(1, b, p); }));
    connect(RichEdit2, &view::PageControl::MouseDown, this,
            Guard([this](Qt::MouseButton b, const QPoint &p) { RichEditMouseDown(2, b, p); }));
    connect(TempElem, &QWidget::customContextMenuRequested, this,
            Guard([this](const QPoint &pt) { SetupPopup->popup(TempElem->mapToGlobal(pt)); }));
    connect(BookPanel, &QWidget::customContextMenuRequested, this,
            Guard([this](const QPoint &pt) { SetupPopup->popup(BookPanel->mapToGlobal(pt)); }));

    // The menu's shortcuts act while the focus is on a control that carries it.
    std::function<void(QMenu *)> carry = [&](QMenu *menu) {
        for (QAction *a : menu->actions()) {
            if (a->menu())
                carry(a->menu());
            else if (!a->isSeparator())
                for (QWidget *w : {TempElem, static_cast<QWidget *>(RichEdit1), static_cast<QWidget *>(RichEdit2)})
                    w->addAction(a);
        }
    };
    carry(SetupPopup);
    // The auto-scroll item ships hidden, and a hidden item's shortcut is
    // dead: its key gets an action of its own on the same controls.
    auto *scrollKey = new QAction(this);
    scrollKey->setObjectName(QStringLiteral("ScrollModeKey"));
    scrollKey->setProperty("notTranslated", true);
    scrollKey->setShortcut(SetupPopup_28->shortcut());
    scrollKey->setShortcutContext(Qt::WidgetShortcut);
    connect(scrollKey, &QAction::triggered, this, Guard([this] {
        if (!PadMode && !SetupPopup_28->isVisible())
            ScrollMode_Toggle();
    }));
    for (QWidget *w : {TempElem, static_cast<QWidget *>(RichEdit1), static_cast<QWidget *>(RichEdit2)})
        w->addAction(scrollKey);

    Host = std::make_shared<PagesHost>(this);
    Layout.Page1 = RichEdit1;
    Layout.Page2 = RichEdit2;
    Layout.Host = Host.get();
    // The lines as the book decodes them and shows them.
    Layout.LineSource = [this](int n) { return Book.BookLine(n); };
    Layout.StripMarkup = [this](const QString &line) { return Book.ShownText(line); };
    Layout.MarkedLineSource = [this](int n, core::TextMarks *marks) { return Book.ShownBookLine(n, marks); };
}

QList<QWidget *> TReaderForm::PageWidgets() const
{
    QList<QWidget *> pages;
    if (RichEdit1)
        pages << RichEdit1 << RichEdit2;
    return pages;
}

bool TReaderForm::InAutoScroll() const
{
    return platform::AlignOfParent(Panel6)->AlignOf(RichEdit1) != platform::Align::Client;
}

void TReaderForm::ClearPages()
{
    for (view::PageControl *page : {RichEdit1, RichEdit2}) {
        page->SetText(QString());
        page->ClearUndo();
    }
    DrawPagePicture(1);
    DrawPagePicture(2);
}

void TReaderForm::DrawPagePicture(int page)
{
    const view::PageControl *control = page == 1 ? RichEdit1 : RichEdit2;
    (page == 1 ? ReImage1 : ReImage2)
        ->SetPicture(view::DrawPagePicture(*control, BookPanel->palette().color(QPalette::Window),
                                           Layout.LineHeight()));
}

void TReaderForm::ShowCaret()
{
    CaretShowPending = false;
    if (!RichEdit1)
        return;
    view::PageControl *active = Layout.ActivePage == 2 ? RichEdit2 : RichEdit1;
    ImageBox *image = active == RichEdit1 ? ReImage1 : ReImage2;
    const bool shown = TempElem->hasFocus() && !PadMode && !Book.BookFile().isEmpty() && !InAutoScroll()
        && !Reading->Speaking && !Reading->Recording && active->SelLength() == 0 && image->isVisible();
    (image == ReImage1 ? ReImage2 : ReImage1)->SetCaret(QRect(), QColor());
    image->SetCaret(shown ? active->CaretRect() : QRect(), active->palette().color(QPalette::Text));
}

void TReaderForm::SyncLayoutOptions()
{
    Layout.BookOpen = !Book.BookFile().isEmpty();
    Layout.LastLine = Book.LastLine();
    Layout.Options = {CB_LineBr->isChecked(), CB_NoIndent->isChecked(), CB_NoPunct->isChecked(),
                      CB_Justify->isChecked()};
}

QString TReaderForm::SpreadKey() const
{
    const int encoding = int(Book.Encoding());
    return QStringLiteral("%1|%2x%3|%4x%5|%6|%7%8%9%10|%11")
        .arg(Book.BookFile())
        .arg(RichEdit1->width())
        .arg(RichEdit1->height())
        .arg(RichEdit2->width())
        .arg(RichEdit2->height())
        .arg(RichEdit1->font().toString())
        .arg(int(CB_LineBr->isChecked()))
        .arg(int(CB_NoIndent->isChecked()))
        .arg(int(CB_NoPunct->isChecked()))
        .arg(int(CB_Justify->isChecked()))
        .arg(encoding);
}

void TReaderForm::LayOutSpreadNow()
{
    SyncLayoutOptions();
    const int from = Layout.SpreadLine;
    if (!Layout.LayOutSpread() || Layout.SpreadLine == from)
        return;
    const QString key = SpreadKey();
    if (key != PagedSpreadsKey) {
        PagedSpreads.clear();
        PagedSpreadsKey = key;
    }
    // Bounded: a reader paging through a long book needs only the way back
    // over the last stretch to be exact.
    if (PagedSpreads.size() >= 4096)
        PagedSpreads.removeFirst();
    PagedSpreads.append({from, Layout.SpreadLine});
}

void TReaderForm::GoToLine(int n)
{
    if (PadMode) {
        QTextCursor c = ReText->textCursor();
        c.setPosition(qBound(0, PadOffsetToPosition(n), ReText->document()->characterCount() - 1));
        ReText->setTextCursor(c);
    }
    if (Book.BookFile().isEmpty())
        return;
    SyncLayoutOptions();
    Layout.GoToLine(n);
}

void TReaderForm::FocusActiveRichEdit()
{
    TTSBox->resize(134, TTSBox->height());
    CB_UseDic->move(CB_UseDic->x(), -1);
    if (!isVisible())
        return;
    if (!PadMode)
        TempElem->setFocus();
    else if (RePanel->isVisible())
        ReText->setFocus();
}

// The caret on the spread as one value that is never negative (a place
// list keeps no negative values): twice the caret, plus one on the right page.
int TReaderForm::CaretPlaceValue() const
{
    if (!RichEdit1)
        return 0;
    return Layout.ActivePage == 2 ? RichEdit2->SelStart() * 2 + 1 : RichEdit1->SelStart() * 2;
}

void TReaderForm::RestoreCaretPlace(int value)
{
    if (value < 0 || !RichEdit1)
        return;
    view::PageControl *page = value % 2 ? RichEdit2 : RichEdit1;
    if (value / 2 > page->TextLength())
        return; // laid out otherwise since: the spread's start stands
    Layout.ActivePage = value % 2 ? 2 : 1;
    page->SetSelStart(value / 2);
    SyncCaretFocus();
}

int TReaderForm::CaretForSettings() const
{
    if (!RichEdit1)
        return 0;
    return Layout.ActivePage == 2 ? -RichEdit2->SelStart() : RichEdit1->SelStart();
}

void TReaderForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    RunGuarded([this] { FormResize(); });
}

void TReaderForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    RunGuarded([this] { PointerTimerExec(); });
    if (!event->spontaneous())
        QTimer::singleShot(0, this, Guard([this] { FormResize(); }));
}

void TReaderForm::FormResize()
{
    if (!LayoutEnabled)
        return;
    // 1.
    if (width() < 550 || height() < 400)
        resize(qMax(width(), 550), qMax(height(), 400));
    // 2. the book reaches 2 pixels below the client area.
    BookPanel->resize(BookPanel->width(), height() - BookPanel->y() + 2);
    platform::Realign(this);
    platform::Realign(BookPanel);
    platform::Realign(Panel6);
    // 3.
    if (LastRePos == 0)
        LastRePos = CaretForSettings();
    // 4-5. equal pages, the left one taking the odd pixel.
    if (InAutoScroll())
        RichEdit1->resize(Panel6->width(), RichEdit1->height());
    else
        RichEdit2->resize((RichEdit1->width() + RichEdit2->width()) / 2, RichEdit2->height());
    platform::Realign(Panel6);
    // 6. the spine's head and foot over the spine.
    Panel8->resize((Panel10->width() + Panel8->width()) / 2, Panel8->height());
    Panel11->resize((Panel13->width() + Panel11->width()) / 2, Panel11->height());
    platform::Realign(Panel4);
    platform::Realign(Panel5);
    // The cover pieces at their exact sizes: stretched tiles smear the
    // stitching and the grain.
    Image8->SetPicture(CoverStrip(Qt::TopEdge, Panel10->width()));
    Image9->SetPicture(CoverStrip(Qt::TopEdge, Panel8->width()));
    Image13->SetPicture(CoverStrip(Qt::BottomEdge, Panel13->width()));
    Image11->SetPicture(CoverStrip(Qt::BottomEdge, Panel11->width()));
    Image1->SetPicture(PageEdge(Qt::LeftEdge, Panel2->height()));
    Image2->SetPicture(PageEdge(Qt::RightEdge, Panel3->height()));
    // 7.
    for (QFrame *line : {Panel15, Panel18, Panel19})
        line->resize(1, Panel7->height());
    // 8.
    ArrangeToolBar();
    // 9-10. side panels cover the page area.
    TOC_Panel->resize(Panel6->size());
    Lib_Panel->resize(Panel6->size());
    DictPanel->resize(DictPanel->width(), Panel6->height());
    Lib_List->setColumnWidth(0, qMax(0, Lib_List->width() - 170));
    // 11.
    Page1Label->move((Panel13->width() - Page1Label->width()) / 2, Page1Label->y());
    Page2Label->move((Panel11->width() - Page2Label->width()) / 2, Page2Label->y());
    // 13. lay the spread out again from the same line.
    RichEdit1->SetText(QString());
    RichEdit2->SetText(QString());
    if (!PadMode) // the pad keeps its caret when the window is resized
        GoToLine(Layout.SpreadLine);
    // 14. the caret goes back where it was.
    if (LastRePos < 0) {
        Layout.ActivePage = 2;
        RichEdit2->SetSelStart(-LastRePos);
    } else {
        Layout.ActivePage = 1;
        RichEdit1->SetSelStart(LastRePos);
    }
    LastRePos = 0;
    // 15. the pictures lie exactly over the pages.
    RePanel1->setGeometry(RichEdit1->geometry());
    RePanel2->setGeometry(RichEdit2->geometry());
    RePanel1->raise();
    RePanel2->raise();
    for (QWidget *side : {static_cast<QWidget *>(TOC_Panel), static_cast<QWidget *>(Lib_Panel),
                          static_cast<QWidget *>(DictPanel)})
        side->raise();
    if (Book.BookFile().isEmpty()) {
        DrawPagePicture(1);
        DrawPagePicture(2);
    }
    // 16.
    FocusActiveRichEdit();
}

// ---- navigation ---------------------------------------------------------------

void TReaderForm::NextPage_Click()
{
    StopClick();
    LayOutSpreadNow();
}

void TReaderForm::PrevPage_Click()
{
    if (Book.BookFile().isEmpty() || PadMode) {
        GoToLine(view::PrevSpreadPosition(Layout.SpreadLine, Layout.CurLine));
        return;
    }
    // Back over the spread Page Down came by, or else the spread that laid
    // out from its start ends just before this one begins; an estimate from
    // this spread's size would repeat or skip lines.
    const int here = Layout.SpreadLine;
    if (PagedSpreadsKey != SpreadKey())
        PagedSpreads.clear();
    while (!PagedSpreads.isEmpty() && PagedSpreads.last().second != here)
        PagedSpreads.removeLast();
    int target;
    if (!PagedSpreads.isEmpty()) {
        target = PagedSpreads.takeLast().first;
    } else {
        SyncLayoutOptions();
        target = Layout.PositionBefore(here);
    }
    GoToLine(target);
}

void TReaderForm::FirstPage_Click()
{
    GoToLine(0);
}

void TReaderForm::LastPage_Click()
{
    if (Book.BookFile().isEmpty() || PadMode) {
        GoToLine(view::LastSpreadPosition(Book.LastLine(), Layout.SpreadLine, Layout.CurLine));
        return;
    }
    // The spread that shows the book's last line, measured rather than
    // estimated from the size of the spread on screen.
    SyncLayoutOptions();
    GoToLine(Layout.LastSpreadStart());
}

void TReaderForm::GoToPos_Click()
{
    // The box takes digits only; an empty box means no jump.
    const QString text = PosEdit->text().trimmed();
    if (text.isEmpty())
        return;
    bool ok = false;
    const qlonglong n = text.toLongLong(&ok);
    if (!ok)
        return;
    // Beyond the end lies nothing to show: a number past the book shows its
    // last page.
    if (!PadMode && !Book.BookFile().isEmpty() && n >= Book.LastLine())
        LastPage_Click();
    else
        GoToLine(int(qMin<qlonglong>(n, INT_MAX)));
    AnnouncePosition();
}

void TReaderForm::FormMouseWheel(int delta)
{
    if (delta < 0)
        NextPage_Click();
    else if (delta > 0)
        PrevPage_Click();
}

void TReaderForm::ProgressBarMouseDown(Qt::MouseButton button, int x)
{
    if (button != Qt::LeftButton)
        return;
    const int total = PadMode ? PadTextLength() : Book.LastLine();
    GoToLine(view::ProgressBarJumpPosition(x, total, ProgressBar->width()));
}

void TReaderForm::ProgressBarMouseMove(int x)
{
    const QString hint = view::ProgressBarHint(PadMode, PadMode ? PadCaretOffset() : 0, ProgressBar->value(),
        PadMode ? PadTextLength() : 0, Layout.SpreadLine, Layout.CurLine, Book.LastLine(), x,
        ProgressBar->width(), ToolButton3->toolTip());
    ProgressBar->setToolTip(hint);
    if (!hint.isEmpty())
        QToolTip::showText(QCursor::pos(), hint, ProgressBar);
}

void TReaderForm::RichEditMouseDown(int page, Qt::MouseButton button, const QPoint &pos)
{
    FocusActiveRichEdit();
    if (Reading->Speaking && Reading->SpeechAvailable)
        StopClick();
    view::PageControl *control = page == 1 ? RichEdit1 : RichEdit2;
    if (button != Qt::LeftButton) {
        control->LeftButtonDown(pos); // runs this handler again as a left press
        return;
    }
    Layout.ActivePage = page;
    FocusActiveRichEdit();
}

void TReaderForm::Page1PanelMouseDown(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (p.x() <= 16 || event->button() != Qt::LeftButton)
        MoveFormMouseDown(event);
    else
        RichEdit1->LeftButtonDown(QPoint(1, p.y()));
}

void TReaderForm::Page2PanelMouseDown(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    if (p.x() < 26 || event->button() != Qt::LeftButton)
        MoveFormMouseDown(event);
    else
        RichEdit2->LeftButtonDown(QPoint(1, p.y()));
}

void TReaderForm::CB_LineBrClick()
{
    CB_NoIndent->setEnabled(CB_LineBr->isChecked());
    CB_NoPunct->setEnabled(CB_LineBr->isChecked());
    FormResize();
}

// ---- the pointer and the periodic refresh -------------------------------------------

namespace {
// Input anywhere in the program may move the caret or change what the
// controls show; the window is refreshed after it.
class InputWatch : public QObject {
public:
    InputWatch(TReaderForm *form)
        : QObject(form)
        , Form(form)
    {
        setObjectName(QStringLiteral("InputWatch")); // the window removes it first when it goes
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Drop:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            Form->ScheduleRefresh();
            break;
        default:
            break;
        }
        return false;
    }

private:
    TReaderForm *Form;
};
} // namespace

void TReaderForm::ScheduleRefresh() noexcept
{
    if (!PointerTimer || InRefresh || Closing || !FormReady)
        return;
    // The timer is off in auto-scroll mode, and nothing refreshes then.
    if (InAutoScroll())
        return;
    // The pointer beats while speech runs.
    if (Reading->IsReading() || Reading->Recording) {
        if (!PointerTimer->isActive())
            PointerTimer->start();
        return;
    }
    if (PointerTimer->isActive() || RefreshPending)
        return;
    RefreshPending = true;
    QTimer::singleShot(0, this, [this] {
        RefreshPending = false;
        if (PointerTimer->isActive() || Closing)
            return;
        InRefresh = true;
        RunGuarded([this] { PointerTimerExec(); });
        InRefresh = false;
    });
}

void TReaderForm::WatchInput()
{
    qApp->installEventFilter(new InputWatch(this));
}

void TReaderForm::PointerTimerExec()
{
    if (!RichEdit1)
        return;
    RefreshSpeechControls();
    // The desktop's player learns of a change; it never asks.
    if (const platform::MediaState media = MediaState(); !(media == ShownMedia)) {
        ShownMedia = media;
        emit MediaStateChanged();
    }
    RefreshAnnouncements();
    // Full screen shows the restore button and the minimise entry.
    const bool full = IsFullScreen();
    if (ToolButton22->isVisibleTo(ToolBar) != full || SetupPopup_13->isVisible() != full) {
        ToolButton22->setVisible(full);
        SetupPopup_13->setVisible(full);
    }
    ArrangeToolBar();
    const QColor text = ColorFromValue(FontColorValue);
    for (QFrame *line : {Panel15, Panel18, Panel19}) {
        if (line->palette().color(QPalette::Window) != text) {
            QPalette pal = line->palette();
            pal.setColor(QPalette::Window, text);
            line->setPalette(pal);
        }
    }
    const QColor back = BookPanel->palette().color(QPalette::Window);
    if (Panel16->palette().color(QPalette::Window) != back) {
        QPalette pal = Panel16->palette();
        pal.setColor(QPalette::Window, back);
        Panel16->setPalette(pal);
    }
    if (ReText->font() != RichEdit1->font())
        ReText->setFont(RichEdit1->font());
    const bool sidePanel = TOC_Panel->isVisible() || Lib_Panel->isVisible();
    // Idle, the labels follow at once; while the timer runs, at every 20th tick.
    if (PointerPhase == 0 || !PointerTimer->isActive()) {
        QFont labelFont = RichEdit1->font();
        labelFont.setPointSize(8);
        for (QLabel *l : {Page1Label, Page2Label})
            if (l->font() != labelFont) {
                l->setFont(labelFont);
                l->adjustSize();
            }
    }
    const bool labels = CB_PageLabels->isChecked() && !sidePanel;
    for (QLabel *l : {Page1Label, Page2Label})
        if (l->isVisibleTo(l->parentWidget()) != labels)
            l->setVisible(labels);
    Page1Label->move((Panel13->width() - Page1Label->width()) / 2, Page1Label->y());
    Page2Label->move((Panel11->width() - Page2Label->width()) / 2, Page2Label->y());
    ToolButton14->setChecked(TOC_Panel->isVisible());
    ToolButton20->setDown(Lib_Panel->isVisible());
    if (PadMode) {
        tbWrap->setChecked(ReText->lineWrapMode() != QPlainTextEdit::NoWrap);
        if (!RePanel->isVisible())
            RePanel->show();
    }
    SpeedButton11->setChecked(SpPanel->width() != 8);
    if (FitPositionPanel())
        ArrangeToolBar();

    // The pointer beside the line being read.
    const bool show1 = Layout.ActivePage == 1 && !sidePanel;
    const bool show2 = Layout.ActivePage == 2 && !sidePanel;
    if (PointerImg1->isVisibleTo(Panel2) != show1)
        PointerImg1->setVisible(show1);
    if (PointerImg2->isVisibleTo(Panel7) != show2)
        PointerImg2->setVisible(show2);
    const int h = Layout.LineHeight();
    auto place = [h](ImageBox *pointer, view::PageControl *page, int pageTopInPanel) {
        const int line = page->LineFromOffset(page->SelStart() + page->SelLength());
        const int top = int(std::nearbyint(h * (line + 0.5))) - 4 + pageTopInPanel;
        if (pointer->y() != top)
            pointer->move(pointer->x(), top);
    };
    // The pointers' panels are level with the pages; the page's top within
    // them is the offset should a page ever sit lower.
    auto pageTop = [this](ImageBox *pointer, view::PageControl *page) {
        return pointer->parentWidget()->mapFrom(this, page->mapTo(this, QPoint(0, 0))).y();
    };
    place(PointerImg1, RichEdit1, pageTop(PointerImg1, RichEdit1));
    place(PointerImg2, RichEdit2, pageTop(PointerImg2, RichEdit2));
    PointerPhase = (PointerPhase + 1) % 20;
    const int w = PointerPhase > 10 && Reading->Speaking ? 10 : 5;
    for (ImageBox *pointer : {PointerImg1, PointerImg2})
        if (pointer->width() != w) {
            pointer->resize(w, 11);
            pointer->SetPicture(PointerPicture(w));
        }
    // Speech over: the beat stops (the pointer is narrow from this tick on),
    // and an idle window costs no wake-ups.
    if (PointerTimer->isActive() && !Reading->IsReading() && !Reading->Recording)
        PointerTimer->stop();
}

} // namespace app

// The window for screen readers and the keyboard: the controls' accessible
// names, the caret keys on the pages, and the announcements of what changed
// where no focus moves.
#include "app/ReaderForm.h"
#include "session/ReadingSession.h"

#include "app/Announcer.h"
#include "platform/IniFile.h"
#include "view/PageControl.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>
#include <QListWidget>

#include <functional>

namespace app {

namespace {
// The dividers of the tool bar are tool buttons that do nothing: a screen
// reader takes them for what they show, separators.
class DividerAccessible : public QAccessibleWidget {
public:
    explicit DividerAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Separator)
    {
    }
};

// (The toolkit's own factory answers for tool buttons before any other: the
// dividers' interfaces are registered as they are made.)

// The window is a plain widget, which the toolkit shows as a filler; screen
// readers look for a frame to name the program's window by.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget *w)
        : QAccessibleWidget(w, QAccessible::Window)
    {
    }
};

QAccessibleInterface *WindowPartsFactory(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("app::TReaderForm"))
        return new FormAccessible(static_cast<QWidget *>(object));
    return nullptr;
}

// Keys of the side panels' controls: Escape closes the panel (before the
// window's own Escape, which stops reading), Enter acts as a double-click.
class PanelKeys : public QObject {
public:
    PanelKeys(QObject *parent, std::function<void()> close, std::function<void()> enter)
        : QObject(parent)
        , Close(std::move(close))
        , Enter(std::move(enter))
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
        const bool enter = Enter && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (!escape && !enter)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the key comes here, not to a shortcut
            return true;
        }
        (escape ? Close : Enter)();
        return true;
    }

private:
    std::function<void()> Close;
    std::function<void()> Enter;
};

// Keys on the tool bar's buttons: the window's keys act there as they do
// on the pages (the buttons have no keys of their own but Space and Tab),
// and the Menu key and Shift+F10 open the command menu below the button.
// (Actions added to a tool button would turn it into a menu button.)
class ToolBarKeys : public QObject {
public:
    ToolBarKeys(QObject *parent, QWidget *keysOf, QMenu *menu)
        : QObject(parent)
        , KeysOf(keysOf)
        , Menu(menu)
    {
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if ((event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            || !watched->isWidgetType())
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool menuKey
            = key->key() == Qt::Key_Menu || (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier);
        QAction *action = nullptr;
        const QKeySequence pressed(key->keyCombination());
        for (QAction *a : KeysOf->actions())
            if (a->isEnabled() && a->shortcuts().contains(pressed))
                action = a;
        if (!menuKey && !action)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept(); // the key comes here as a key press
            return true;
        }
        if (action) {
            action->trigger();
        } else {
            auto *w = static_cast<QWidget *>(watched);
            Menu->popup(w->mapToGlobal(QPoint(0, w->height())));
        }
        return true;
    }

private:
    QWidget *KeysOf;
    QMenu *Menu;
};

// The speech panel folds by narrowing to its toggle: what the fold cuts off
// is out of sight and out of Tab's way, so that the focus never lands where
// nobody can see it.
class FoldedOutOfTab : public QObject {
public:
    FoldedOutOfTab(QWidget *panel, QList<QWidget *> controls)
        : QObject(panel)
        , Panel(panel)
        , Controls(std::move(controls))
    {
        panel->installEventFilter(this);
        Apply();
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            Apply();
        return false;
    }

private:
    void Apply()
    {
        for (QWidget *w : std::as_const(Controls))
            w->setFocusPolicy(Panel->rect().contains(w->geometry().center()) ? Qt::TabFocus : Qt::NoFocus);
    }
    QWidget *Panel;
    QList<QWidget *> Controls;
};

// A hint names its control without the keys or the explanation that follow
// it: "Start / Stop speaking  [ Enter / Esc ]" names "Start / Stop speaking".
QString NameFromHint(const QString &hint)
{
    qsizetype cut = hint.size();
    for (const QLatin1String mark : {QLatin1String(" ["), QLatin1String(" (")}) {
        const qsizetype at = hint.indexOf(mark);
        if (at > 0)
            cut = qMin(cut, at);
    }
    return hint.left(cut).trimmed();
}

// Controls that show no text of their own and are named after their hint.
bool NamedByHint(const QWidget *w)
{
    if (auto *b = qobject_cast<const QToolButton *>(w))
        return b->text().isEmpty() && !b->property("divider").toBool();
    if (auto *c = qobject_cast<const QCheckBox *>(w))
        return c->text().isEmpty();
    return qobject_cast<const QComboBox *>(w) || qobject_cast<const QLineEdit *>(w)
        || qobject_cast<const QSlider *>(w);
}
} // namespace

void TReaderForm::CreateAccessibility()
{
    static const bool factory = [] {
        QAccessible::installFactory(&WindowPartsFactory);
        return true;
    }();
    Q_UNUSED(factory);
    Announcements = new Announcer(ToolBarPanel);
    for (QToolButton *b : ToolBar->findChildren<QToolButton *>(QString(), Qt::FindDirectChildrenOnly))
        if (b->property("divider").toBool())
            QAccessible::registerAccessibleInterface(new DividerAccessible(b));
    // The design's names of the controls that show no text and have no
    // hint; the language file names them in other languages.
    const struct {
        QWidget *Control;
        const char *Name;
    } designNames[] = {
        {RichEdit1, "Left page"},
        {RichEdit2, "Right page"},
        {ProgressBar, "Position in the book"},
        {TOC_List, "Table of Contents"},
        {Lib_List, "Books of the library"},
        {DictList, "Dictionary entries"},
        {ReText, "Text"},
    };
    for (const auto &d : designNames) {
        d.Control->setAccessibleName(QLatin1String(d.Name));
        d.Control->setProperty("ownName", true);
    }
    // A bar's hint carries its value; its name is its label's hint.
    TrackBar1->setProperty("nameLabel", QVariant::fromValue<QObject *>(Label1));
    TrackBar2->setProperty("nameLabel", QVariant::fromValue<QObject *>(Label2));
    TrackBar3->setProperty("nameLabel", QVariant::fromValue<QObject *>(Label3));
    NameControls(nullptr, QString());

    // Tab walks the window in the order the eye reads it: the tool bar from
    // its left with the speech panel where it stands in it, then the side
    // panels that are open, then back to the pages (the hidden focus
    // control that holds their caret). The bar's controls take the focus
    // from Tab alone: a click leaves it on the pages, where the window's
    // keys act.
    QWidget *const tabOrder[] = {
        TempElem, ReText, ToolButton13, ToolButton20, ToolButton14, Speak, RecSpeak, SpeedButton11, TTSBox,
        SpeedButton12, CB_UseDic, TrackBar1, TrackBar2, TrackBar3, OtherVoiceBox, ToolButton18, ToolButton15, ToolButton16,
        ToolButton19, PosEdit, ToolButton3, ToolButton17, ToolButton5, ToolButton22, Lib_List, TOC_List,
        EditFrom, SpeedButton2, EditTo, SpeedButton3, ToolButton7, ToolButton10, ToolButton11, ToolButton12,
        DictList,
    };
    for (QWidget *w : tabOrder)
        if (w->focusPolicy() == Qt::NoFocus)
            w->setFocusPolicy(Qt::TabFocus);
    for (QWidget *w : {static_cast<QWidget *>(Lib_List), static_cast<QWidget *>(TOC_List)})
        w->setFocusPolicy(Qt::StrongFocus);
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    new FoldedOutOfTab(SpPanel, {TTSBox, SpeedButton12, CB_UseDic, TrackBar1, TrackBar2, TrackBar3, OtherVoiceBox});
    // The box, the list and the bars of the tool bar keep their own keys.
    auto *barKeys = new ToolBarKeys(this, TempElem, SetupPopup);
    for (QAbstractButton *b : ToolBar->findChildren<QAbstractButton *>())
        b->installEventFilter(barKeys);

    auto guarded = [this](void (TReaderForm::*handler)()) {
        return std::function<void()>(Guard([this, handler] { (this->*handler)(); }));
    };
    TOC_List->installEventFilter(
        new PanelKeys(TOC_List, guarded(&TReaderForm::TOC_Toggle_Click), guarded(&TReaderForm::TOC_ListDblClick)));
    Lib_List->installEventFilter(new PanelKeys(Lib_List, guarded(&TReaderForm::Lib_Toggle_Click), nullptr));
    DictList->installEventFilter(
        new PanelKeys(DictList, guarded(&TReaderForm::Dict_Toggle_Click), guarded(&TReaderForm::DictListDblClick)));
    for (QWidget *w : std::initializer_list<QWidget *>{EditFrom, EditTo})
        w->installEventFilter(new PanelKeys(w, guarded(&TReaderForm::Dict_Toggle_Click), nullptr));
}

void TReaderForm::NameControls(const platform::IniFile *ini, const QString &section)
{
    for (QWidget *w : findChildren<QWidget *>()) {
        // A piece without a name of its own (a panel's close button) is
        // named by the key of the control it belongs to.
        const QString key = w->property("nameKey").toString().isEmpty() ? w->objectName()
                                                                          : w->property("nameKey").toString();
        const QString nameKey = key + QStringLiteral(".Name");
        if (ini && !key.isEmpty() && ini->HasKey(section, nameKey)) {
            w->setAccessibleName(ini->ReadString(section, nameKey, w->accessibleName()));
            w->setProperty("ownName", true);
            continue;
        }
        if (w->property("ownName").toBool() || !NamedByHint(w))
            continue;
        const auto *label = qobject_cast<const QWidget *>(w->property("nameLabel").value<QObject *>());
        w->setAccessibleName(NameFromHint((label ? label : w)->toolTip()));
    }
}

bool TReaderForm::PageCaretKey(const QKeyEvent *event)
{
    const int key = event->key();
    // The context menu from the keyboard, at the caret.
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        view::PageControl *page = Layout.ActivePage == 2 ? RichEdit2 : RichEdit1;
        const QRect at = page->CharacterRect(page->SelStart());
        SetupPopup->popup(page->mapToGlobal(at.isNull() ? QPoint(0, 0) : at.bottomLeft()));
        return true;
    }
    if (PadMode || Book.BookFile().isEmpty() || InAutoScroll())
        return false;
    view::PageControl *page = Layout.ActivePage == 2 ? RichEdit2 : RichEdit1;
    const view::PageControl::CaretKey moved = page->MoveCaretByKey(key, event->modifiers());
    if (moved == view::PageControl::CaretKey::NotCaretKey)
        return false;
    // Moving the caret chooses where reading starts, as a click does.
    if (Reading->Speaking && Reading->SpeechAvailable)
        StopClick();
    const bool lineKey = key == Qt::Key_Up || key == Qt::Key_Down;
    if (moved == view::PageControl::CaretKey::PastEnd && page == RichEdit1 && RichEdit2->TextLength() > 0) {
        // On to the right page's first line.
        Layout.ActivePage = 2;
        RichEdit2->SetSelStart(0);
    } else if (moved == view::PageControl::CaretKey::PastEnd && page == RichEdit2 && lineKey) {
        NextPage_Click();
        Layout.ActivePage = 1;
        RichEdit1->SetSelStart(0);
    } else if (moved == view::PageControl::CaretKey::PastStart && page == RichEdit2) {
        // Back to the left page's last line.
        Layout.ActivePage = 1;
        RichEdit1->SetSelStart(RichEdit1->LineIndex(qMax(0, RichEdit1->LineCount() - 1)));
    }
    SyncCaretFocus();
    return true;
}

void TReaderForm::SyncCaretFocus()
{
    if (!RichEdit1)
        return;
    const bool hidden = TempElem->hasFocus() && !PadMode;
    view::PageControl *active = Layout.ActivePage == 2 ? RichEdit2 : RichEdit1;
    view::PageControl *other = active == RichEdit1 ? RichEdit2 : RichEdit1;
    other->SetCaretFocus(false);
    active->SetCaretFocus(hidden);
    ShowCaret();
}

void TReaderForm::RefreshAnnouncements()
{
    SyncCaretFocus();
    // The reading voice moves the caret; a screen reader hears of it when
    // the voice is done (the loop runs before the voice first speaks).
    HoldCaretNotices(Reading->Speaking || Reading->Recording || Reading->SpeechTimer->isActive());
    const bool reading = Speak->isChecked();
    if (reading != AnnouncedReading) {
        AnnouncedReading = reading;
        Announce(Msg(reading ? QStringLiteral("Msg_ReadingStarted") : QStringLiteral("Msg_ReadingStopped")));
    }
}

void TReaderForm::HoldCaretNotices(bool held)
{
    for (view::PageControl *page : {RichEdit1, RichEdit2})
        page->SetCaretNoticesHeld(held);
}

void TReaderForm::Announce(const QString &text)
{
    if (Announcements)
        Announcements->Say(text);
}

void TReaderForm::AnnouncePosition()
{
    Announce(Msg(QStringLiteral("Msg_PositionOf"))
                 .replace(QLatin1String("%1"), PosEdit->text())
                 .replace(QLatin1String("%2"), QString::number(PadMode ? PadTextLength() : Book.LastLine())));
}

void TReaderForm::AnnounceSleepEnd()
{
    // Said in place of "reading stopped".
    AnnouncedReading = false;
    Announce(Msg(QStringLiteral("Msg_SleepEnded")));
}

} // namespace app

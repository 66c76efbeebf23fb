/*
 * Places child widgets by cutting strips off a free rectangle, which shrinks with each piece until
 * the client piece takes the rest. setGeometry does this work; Realign calls it with the parent's
 * contents rectangle, and is itself run by SetAlign and by the event filter that Add installs on
 * each widget. The Arranging flag keeps the resizes made during a pass from starting another one.
 */
#include "platform/AlignLayout.h"

#include <QEvent>
#include <QWidget>
#include <QWidgetItem>

namespace platform {

AlignLayout::AlignLayout(QWidget *parent)
    : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(0);
    setSizeConstraint(QLayout::SetNoConstraint);
}

AlignLayout::~AlignLayout()
{
    // Only the items belong to the layout; the widgets stay with their parent.
    for (auto &e : Entries)
        delete e.Item;
}

void AlignLayout::Add(QWidget *w, Align align)
{
    addChildWidget(w);
    Entries.append({new QWidgetItem(w), align});
    w->installEventFilter(this);
    invalidate();
}

void AlignLayout::SetAlign(QWidget *w, Align align)
{
    for (auto &e : Entries)
        if (e.Item->widget() == w)
            e.How = align;
    invalidate();
    Realign();
}

Align AlignLayout::AlignOf(const QWidget *w) const
{
    for (const auto &e : Entries)
        if (e.Item->widget() == w)
            return e.How;
    return Align::None;
}

void AlignLayout::addItem(QLayoutItem *item)
{
    // Items added through Qt's general interface start unaligned, so a pass leaves their geometry
    // alone.
    Entries.append({item, Align::None});
}

QLayoutItem *AlignLayout::itemAt(int index) const
{
    return index >= 0 && index < Entries.size() ? Entries[index].Item : nullptr;
}

QLayoutItem *AlignLayout::takeAt(int index)
{
    if (index < 0 || index >= Entries.size())
        return nullptr;
    // The caller now owns the item. Without the filter, later resizes of the widget no longer
    // disturb this layout.
    QLayoutItem *item = Entries.takeAt(index).Item;
    if (item->widget())
        item->widget()->removeEventFilter(this);
    return item;
}

int AlignLayout::count() const
{
    return int(Entries.size());
}

QSize AlignLayout::sizeHint() const
{
    return parentWidget() ? parentWidget()->size() : QSize();
}

QSize AlignLayout::minimumSize() const
{
    return QSize(0, 0);
}

void AlignLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    if (Arranging)
        return;
    Arranging = true;
    QRect free = rect;
    // Top and bottom first, then left and right, then the client piece.
    for (Align pass : {Align::Top, Align::Bottom, Align::Left, Align::Right, Align::Client}) {
        for (const auto &e : Entries) {
            QWidget *w = e.Item->widget();
            // isHidden rather than isVisible: pieces of a window not yet shown must get their
            // places too.
            if (!w || e.How != pass || w->isHidden())
                continue;
            switch (pass) {
            case Align::Top:
                w->setGeometry(free.left(), free.top(), free.width(), w->height());
                free.setTop(free.top() + w->height());
                break;
            case Align::Bottom:
                // QRect::bottom() is the last row inside, hence the + 1. With rows 0 to 99 free, a
                // piece 20 high starts at 80 and leaves 79 as the new bottom.
                w->setGeometry(free.left(), free.bottom() + 1 - w->height(), free.width(), w->height());
                free.setBottom(free.bottom() - w->height());
                break;
            case Align::Left:
                // Top and bottom pieces taller than the window make the free height negative: 20 +
                // 20 in 30 rows leaves -10, which becomes 0.
                w->setGeometry(free.left(), free.top(), w->width(), qMax(0, free.height()));
                free.setLeft(free.left() + w->width());
                break;
            case Align::Right:
                w->setGeometry(free.right() + 1 - w->width(), free.top(), w->width(), qMax(0, free.height()));
                free.setRight(free.right() - w->width());
                break;
            case Align::Client:
                w->setGeometry(free.left(), free.top(), qMax(0, free.width()), qMax(0, free.height()));
                break;
            case Align::None:
                break;
            }
        }
    }
    Arranging = false;
}

void AlignLayout::Realign()
{
    // Inside the frame, as Qt's own layout pass does.
    if (parentWidget())
        setGeometry(parentWidget()->contentsRect());
}

bool AlignLayout::eventFilter(QObject *watched, QEvent *event)
{
    const auto type = event->type();
    if (!Arranging && (type == QEvent::Resize || type == QEvent::Show || type == QEvent::Hide)) {
        auto *w = qobject_cast<QWidget *>(watched);
        // A client piece takes no space from its siblings, so its resize changes nothing for them;
        // showing or hiding it still runs a pass.
        if (w && AlignOf(w) != Align::None && (type != QEvent::Resize || AlignOf(w) != Align::Client))
            Realign();
    }
    return QLayout::eventFilter(watched, event);
}

AlignLayout *AlignOfParent(QWidget *w)
{
    // AlignLayout does not declare Q_OBJECT, so qobject_cast is no option here.
    return w ? dynamic_cast<AlignLayout *>(w->layout()) : nullptr;
}

void Realign(QWidget *parent)
{
    if (auto *l = AlignOfParent(parent))
        l->Realign();
}

} // namespace platform

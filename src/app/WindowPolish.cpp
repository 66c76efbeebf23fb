/*
 * Two event filters take over tool-tip events and the painting of combo boxes. Both rely on
 * MiddleElider::ShownText, which asks the style for the room the text has, so a hint gains the
 * full text by the same measure that shortens the painted one.
 */
#include "app/WindowPolish.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

namespace app {

namespace {
// Long enough to outlast any reading of a hint; leaving the control still
// hides it at once.
constexpr int HintStayMs = 24 * 60 * 60 * 1000;

// Fills `opt` as well as returning the text field's rectangle; the paint filter calls it for the
// filled option alone. initFrom sets just the state common to all widgets, and the style needs the
// combo box fields before it can place the text.
QRect TextRect(const QComboBox *box, QStyleOptionComboBox *opt)
{
    opt->initFrom(box);
    opt->editable = box->isEditable();
    opt->currentText = box->currentText();
    opt->currentIcon = box->itemIcon(box->currentIndex());
    opt->iconSize = box->iconSize();
    opt->frame = box->hasFrame();
    return box->style()->subControlRect(QStyle::CC_ComboBox, opt, QStyle::SC_ComboBoxEditField, box);
}
} // namespace

HintKeeper::HintKeeper(QWidget *window)
    : QObject(window)
    , Window(window)
{
}

bool HintKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // An application-wide filter sees the events of other windows too; their hints keep the
    // default handling.
    if (w->window() != Window)
        return false;
    QString tip = w->toolTip();
    if (auto *box = qobject_cast<QComboBox *>(w)) {
        const QString shown = MiddleElider::ShownText(box);
        if (shown != box->currentText())
            tip = tip.isEmpty() ? box->currentText() : tip + QLatin1Char('\n') + box->currentText();
    }
    if (tip.isEmpty())
        return false; // the parent's hint, if any
    // The hint is tied to the control's rectangle, so moving out of it ends the hint long before
    // the time runs out. Returning true then keeps the control from showing its own hint over this
    // one.
    QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, w, w->rect(), HintStayMs);
    return true;
}

MiddleElider::MiddleElider(QComboBox *box)
    : QObject(box)
{
    box->installEventFilter(this);
}

QString MiddleElider::ShownText(const QComboBox *box)
{
    QStyleOptionComboBox opt;
    const QRect r = TextRect(box, &opt);
    int width = r.width();
    // The icon and a gap of 4 pixels share the field with the text: 120 pixels with a 16-pixel
    // icon leave 100. A very narrow box could go below zero, hence the qMax.
    if (!opt.currentIcon.isNull())
        width -= opt.iconSize.width() + 4;
    return box->fontMetrics().elidedText(box->currentText(), Qt::ElideMiddle, qMax(0, width));
}

bool MiddleElider::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint)
        return false;
    auto *box = qobject_cast<QComboBox *>(watched);
    if (!box || box->isEditable())
        return false;
    // Frame and arrow come first, then the label over them. Returning true suppresses the box's
    // own painting, which would put the unshortened text back.
    QStylePainter p(box);
    QStyleOptionComboBox opt;
    TextRect(box, &opt);
    opt.currentText = ShownText(box);
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
    return true;
}

} // namespace app

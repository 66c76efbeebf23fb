#include "app/Announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace app {

namespace {
class AnnouncerAccessible : public QAccessibleWidget {
public:
    explicit AnnouncerAccessible(Announcer *a)
        : QAccessibleWidget(a, QAccessible::Notification)
    {
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return static_cast<const Announcer *>(object())->Text();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *AnnouncerFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("app::Announcer") && object && object->isWidgetType())
        return new AnnouncerAccessible(static_cast<Announcer *>(object));
    return nullptr;
}
} // namespace

Announcer::Announcer(QWidget *parent)
    : QWidget(parent)
{
    static const bool factory = [] {
        QAccessible::installFactory(&AnnouncerFactory);
        return true;
    }();
    Q_UNUSED(factory);
    setObjectName(QStringLiteral("Announcer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // One pixel in the corner: a screen reader takes a notice of no size
    // for one that is not there.
    setGeometry(0, 0, 1, 1);
    hide();
}

void Announcer::Say(const QString &text)
{
    if (text.isEmpty())
        return;
    Current = text;
    // The name first, then the notice appears: the reader reads it with
    // its new text.
    if (QAccessible::isActive()) {
        QAccessibleEvent renamed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
    hide();
    show();
    raise();
}

} // namespace app

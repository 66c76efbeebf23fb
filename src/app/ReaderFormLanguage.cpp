// Interface languages: the window's captions and hints from the language
// file, one section per language, keys named after the components.
#include "app/ReaderForm.h"

#include "app/ImageBox.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

namespace app {

namespace {
enum class Texts { CaptionAndHint, HintOnly, None };

// Only these exact kinds take texts from the language file; a kind derived
// from one of them (the page control is a QWidget, the lists are item views)
// is left alone.
Texts TextsOf(const QObject *o)
{
    // The tool bar itself is no panel, and unnamed pieces (panel titles,
    // close buttons) belong to their named owners; the language entries are
    // the only unnamed items the file may name.
    if (o->property("notTranslated").toBool())
        return Texts::None;
    if (o->objectName().isEmpty() && !qobject_cast<const QAction *>(o))
        return Texts::None;
    const QMetaObject *m = o->metaObject();
    if (m == &QFrame::staticMetaObject || m == &QLabel::staticMetaObject || m == &QToolButton::staticMetaObject
        || m == &QAction::staticMetaObject || m == &QCheckBox::staticMetaObject)
        return Texts::CaptionAndHint;
    if (m == &QLineEdit::staticMetaObject || m == &QComboBox::staticMetaObject
        || m == &ImageBox::staticMetaObject)
        return Texts::HintOnly;
    return Texts::None;
}

// A panel shows its caption in its unnamed title label, when it has one.
QString PanelCaption(const QFrame *panel)
{
    return panel->property("caption").toString();
}

void SetPanelCaption(QFrame *panel, const QString &caption)
{
    panel->setProperty("caption", caption);
    for (QLabel *l : panel->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (l->objectName().isEmpty()) {
            l->setText(caption);
            l->adjustSize();
            break;
        }
}

QString CaptionOf(const QObject *o)
{
    if (auto *a = qobject_cast<const QAction *>(o))
        return a->isSeparator() ? QStringLiteral("-") : a->text();
    if (auto *l = qobject_cast<const QLabel *>(o))
        return l->text();
    if (auto *b = qobject_cast<const QToolButton *>(o))
        return b->text();
    if (auto *c = qobject_cast<const QCheckBox *>(o))
        return c->text();
    if (auto *f = qobject_cast<const QFrame *>(o))
        return PanelCaption(f);
    return QString();
}

void SetCaption(QObject *o, const QString &text)
{
    if (auto *a = qobject_cast<QAction *>(o)) {
        // A separator given a caption becomes an ordinary entry.
        if (text == QLatin1String("-")) {
            a->setSeparator(true);
            a->setText(QString());
        } else {
            a->setSeparator(false);
            a->setText(text);
        }
    } else if (auto *l = qobject_cast<QLabel *>(o)) {
        l->setText(text);
    } else if (auto *b = qobject_cast<QToolButton *>(o)) {
        if (!b->property("divider").toBool())
            b->setText(text);
    } else if (auto *c = qobject_cast<QCheckBox *>(o)) {
        c->setText(text);
    } else if (auto *f = qobject_cast<QFrame *>(o)) {
        SetPanelCaption(f, text);
    }
}

QString HintOf(const QObject *o)
{
    if (auto *a = qobject_cast<const QAction *>(o))
        return a->toolTip() == a->text() ? QString() : a->toolTip();
    if (auto *w = qobject_cast<const QWidget *>(o))
        return w->toolTip();
    return QString();
}

void SetHint(QObject *o, const QString &hint)
{
    if (auto *a = qobject_cast<QAction *>(o))
        a->setToolTip(hint);
    else if (auto *w = qobject_cast<QWidget *>(o))
        w->setToolTip(hint);
}
} // namespace

void TReaderForm::BuildLanguageMenu()
{
    QStringList sections;
    if (QFileInfo::exists(LangPath)) {
        platform::IniFile ini;
        ini.Load(LangPath);
        sections = ini.SectionNames();
    }
    if (sections.isEmpty()) {
        LangPopupDef->setVisible(true);
        return;
    }
    QActionGroup *group = LangPopupDef->actionGroup();
    for (const QString &name : sections) {
        auto *a = new QAction(name, this);
        a->setCheckable(true);
        group->addAction(a);
        LangPopup->addAction(a);
    }
}

void TReaderForm::LngChangeClick(QAction *item)
{
    QString name = item->text();
    name.remove(QLatin1Char('&'));
    ApplyLanguage(name);
}

void TReaderForm::ApplyLanguage(const QString &name)
{
    UiLanguage = name;
    if (!QFileInfo::exists(LangPath))
        return;
    // Radio entries of one group: checking one unchecks the others.
    for (QAction *a : LangPopup->actions())
        if (a->isVisible() && a->text() == name)
            a->setChecked(true);
    platform::IniFile ini;
    ini.Load(LangPath);
    if (!ini.HasSection(name))
        return;
    QList<QObject *> components = findChildren<QObject *>();
    for (QObject *o : components) {
        const Texts kind = TextsOf(o);
        if (kind == Texts::None)
            continue;
        const QString key = o->objectName();
        if (kind == Texts::CaptionAndHint && ini.HasKey(name, key))
            SetCaption(o, ini.ReadString(name, key, CaptionOf(o)));
        const QString hintKey = key + QStringLiteral(".Hint");
        if (ini.HasKey(name, hintKey))
            SetHint(o, ini.ReadString(name, hintKey, HintOf(o)));
    }
    ArrangeToolBar();
    ArrangeDictionaryButtons();
    // The bars' hints are made from their labels' hints.
    RefreshTrackBarHints();
}

QString TReaderForm::LanguageText(const QString &key, const QString &english) const
{
    // Read when the message is shown: messages are rare, and the file may
    // have been edited since the language was chosen.
    if (UiLanguage.isEmpty() || LangPath.isEmpty() || !QFileInfo::exists(LangPath))
        return english;
    platform::IniFile ini;
    ini.Load(LangPath);
    return ini.HasKey(UiLanguage, key) ? ini.ReadString(UiLanguage, key, english) : english;
}

} // namespace app

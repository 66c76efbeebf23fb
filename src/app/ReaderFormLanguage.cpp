// Interface languages: the window's captions and hints from the language
// file, one section per language, keys named after the components.
#include "app/ReaderForm.h"

#include "app/ImageBox.h"
#include "app/Messages.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QToolButton>
#include <QTranslator>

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

// The language a section names ("Russian"), by the toolkit's English name
// of the language; AnyLanguage when the name is none of them.
QLocale::Language LanguageNamed(const QString &name)
{
    for (int l = QLocale::AnyLanguage + 1; l <= int(QLocale::LastLanguage); ++l)
        if (QLocale::languageToString(QLocale::Language(l)).compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return QLocale::Language(l);
    return QLocale::AnyLanguage;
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
    // The messages: a key the section lacks keeps the text it had.
    for (const QString &key : MessageKeys())
        if (ini.HasKey(name, key))
            MessageTexts.insert(key, ini.ReadString(name, key));
    ApplyQtTranslations(LanguageNamed(name));
    if (OtherVoiceBox)
        OtherVoiceBox->setItemText(0, Words(core::Message::Keyed("Msg_EachLanguagesVoice")));
    ArrangeToolBar();
    ArrangeDictionaryButtons();
    // The bars' hints are made from their labels' hints.
    RefreshTrackBarHints();
    NameControls(&ini, name);
}

void TReaderForm::ApplyQtTranslations(int language)
{
    // English is the toolkit's own language; for another one its dialogs
    // (buttons, file, font and colour dialogs) take the translations Qt
    // ships, when they are installed.
    if (QtTranslator) {
        QCoreApplication::removeTranslator(QtTranslator);
        delete QtTranslator;
        QtTranslator = nullptr;
    }
    const auto lang = QLocale::Language(language);
    if (lang == QLocale::AnyLanguage || lang == QLocale::English || lang == QLocale::C)
        return;
    auto *translator = new QTranslator(this);
    if (!translator->load(QLocale(lang), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
    QtTranslator = translator;
}

QString TReaderForm::Msg(const QString &key) const
{
    QString text = MessageTexts.contains(key) ? MessageTexts.value(key) : DesignMessage(key);
    // A line of the language file cannot hold a line break: "\r" stands for one.
    text.replace(QLatin1String("\\r"), QLatin1String("\r"));
    return text;
}

QString TReaderForm::Words(const core::Message &message) const
{
    return message.Words([this](const QString &key) { return Msg(key); });
}

} // namespace app

// Interface languages through the real window: the language menu built from
// the language file, texts applied at start-up and from the menu, which kinds
// of components take which texts, and the language file that ships with the
// program.
#include "../TestMain.h"
#include "../TestFiles.h"
#include "FormFixture.h"

#include "app/ImageBox.h"
#include "app/Messages.h"
#include "platform/IniFile.h"
#include "view/PageControl.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QSlider>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

using platform::IniFile;

namespace {

// Every text of every named component, keyed "Name" (caption) and
// "Name.Hint" (tool tip), whatever its kind: a key that must not touch a
// component shows up here as a difference all the same.
using Texts = QMap<QString, QString>;

// The title label is recognised by being a direct child without an object name. Named labels
// inside a panel are components with texts of their own and are passed over; a panel without such
// a label gives a null string.
QString TitleOf(const QFrame *panel)
{
    for (QLabel *l : panel->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        if (l->objectName().isEmpty())
            return l->text();
    return QString();
}

// Walks all descendants of the window and stores two entries for each named action or widget, even
// when both texts are empty. The window title goes in under a key of its own. If two objects
// shared a name, the later one would replace the earlier in the map.
Texts Snapshot(const app::TReaderForm *form)
{
    Texts t;
    t.insert(QStringLiteral("<window>"), form->windowTitle());
    for (QObject *o : form->findChildren<QObject *>()) {
        const QString name = o->objectName();
        if (name.isEmpty())
            continue;
        QString caption;
        QString hint;
        if (auto *a = qobject_cast<QAction *>(o)) {
            // A separator gets a marker instead of its text, so an entry that turns into a
            // separator, or back, counts as a changed caption.
            caption = a->isSeparator() ? QStringLiteral("<separator>") : a->text();
            // An action without a tool tip of its own shows its caption.
            if (a->toolTip() != QString(a->text()).remove(QLatin1Char('&')))
                hint = a->toolTip();
        } else if (auto *w = qobject_cast<QWidget *>(o)) {
            hint = w->toolTip();
            // The order of these casts matters: QLabel derives from QFrame, so a label tested as a
            // frame first would be recorded as a panel and its own text lost. For a panel both the
            // caption property and the visible title are kept, joined by a bar, so a change to
            // just one of them still shows.
            if (auto *l = qobject_cast<QLabel *>(w))
                caption = l->text();
            else if (auto *b = qobject_cast<QAbstractButton *>(w))
                caption = b->text();
            else if (auto *e = qobject_cast<QLineEdit *>(w))
                caption = e->text();
            else if (auto *c = qobject_cast<QComboBox *>(w))
                caption = c->currentText();
            else if (auto *f = qobject_cast<QFrame *>(w))
                caption = f->property("caption").toString() + QLatin1Char('|') + TitleOf(f);
        } else {
            // Objects that are neither actions nor widgets, such as layouts or action groups, have
            // no caption or tool tip to compare.
            continue;
        }
        t.insert(name, caption);
        t.insert(name + QStringLiteral(".Hint"), hint);
    }
    return t;
}

// The keys whose texts differ between two snapshots.
QStringList Differences(const Texts &a, const Texts &b)
{
    // Two passes are needed. The first finds changed texts; a key that b lacks reads as an empty
    // string there, so it is listed if its text in a was not empty. The second adds the keys that
    // only b has, whatever their text.
    QStringList keys;
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (b.value(it.key()) != it.value())
            keys.append(it.key());
    for (auto it = b.cbegin(); it != b.cend(); ++it)
        if (!a.contains(it.key()))
            keys.append(it.key());
    // Sorted so that tests can compare with a literal list; such a list must itself be in this
    // order, for instance Panel14 before SetupPopup_15 before Speak.Hint.
    keys.sort();
    return keys;
}

// Hidden actions are left out because the default entry stays in the menu, merely invisible, when
// the language file supplies entries.
QList<QAction *> ShownLanguageEntries(const app::TReaderForm *form)
{
    QList<QAction *> shown;
    for (QAction *a : form->LangPopup->actions())
        if (a->isVisible())
            shown.append(a);
    return shown;
}

QStringList Captions(const QList<QAction *> &entries)
{
    QStringList captions;
    for (const QAction *a : entries)
        captions.append(a->text());
    return captions;
}

// Looks for the exact caption, accelerator marks included, and also finds hidden entries. Gives a
// null pointer if no entry matches.
QAction *Entry(const app::TReaderForm *form, const QString &caption)
{
    for (QAction *a : form->LangPopup->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

// Returns a list instead of one caption, so that no check at all and several checks at once can
// both be told from the normal single one. Hidden entries count too.
QStringList CheckedEntries(const app::TReaderForm *form)
{
    QStringList checked;
    for (const QAction *a : form->LangPopup->actions())
        if (a->isChecked())
            checked.append(a->text());
    return checked;
}

// The kinds that take texts from a language file: caption and hint, or the
// hint only. Everything else is left alone.
enum class Kind { CaptionAndHint, HintOnly, None };
// Compares the exact class, not the inheritance: a qobject_cast to QFrame would also accept labels
// and the scroll areas derived from it. A subclass of a listed class therefore falls through to
// None unless it is listed itself, as ImageBox is.
Kind KindOf(const QObject *o)
{
    const QMetaObject *m = o->metaObject();
    if (m == &QFrame::staticMetaObject || m == &QLabel::staticMetaObject || m == &QToolButton::staticMetaObject
        || m == &QAction::staticMetaObject || m == &QCheckBox::staticMetaObject)
        return Kind::CaptionAndHint;
    if (m == &QLineEdit::staticMetaObject || m == &QComboBox::staticMetaObject
        || m == &app::ImageBox::staticMetaObject)
        return Kind::HintOnly;
    return Kind::None;
}

// Design caption and hint of a translatable component, as a language file
// holds them: a separator's caption is "-", a panel's is its header title,
// an action without its own tool tip has no hint.
QString DesignCaption(const QObject *o)
{
    // Here a separator is written the way a language file spells it, unlike in Snapshot, because
    // the result is compared with values read from the file.
    if (auto *a = qobject_cast<const QAction *>(o))
        return a->isSeparator() ? QStringLiteral("-") : a->text();
    // Labels must be handled before frames, since a QLabel is also a QFrame and its caption
    // property would be read instead of its text.
    if (auto *l = qobject_cast<const QLabel *>(o))
        return l->text();
    if (auto *b = qobject_cast<const QAbstractButton *>(o))
        return b->text();
    if (auto *f = qobject_cast<const QFrame *>(o))
        return f->property("caption").toString();
    return QString();
}

QString DesignHint(const QObject *o)
{
    // Qt derives a tool tip from the caption when none was set, so a tool tip equal to the caption
    // without its ampersands counts as no hint: "&Open" with the tool tip "Open" gives an empty
    // string.
    if (auto *a = qobject_cast<const QAction *>(o))
        return a->toolTip() == QString(a->text()).remove(QLatin1Char('&')) ? QString() : a->toolTip();
    if (auto *w = qobject_cast<const QWidget *>(o))
        return w->toolTip();
    return QString();
}

// Captions the program writes while it runs (the book's length), which a
// language must not overwrite.
const QStringList RuntimeCaptions = {QStringLiteral("Label6"), QStringLiteral("Page1Label"),
                                     QStringLiteral("Page2Label")};

// The path is put together at compile time from the test data folder, so the tests read the
// language file in the source tree, not a copy beside the program.
QString ShippedLanguageFile()
{
    return QStringLiteral(TEST_DATA_DIR "/../../resources/tessavon-readerLng.ini");
}

// Small fixture with known differences: the English SetupPopup_15 equals the design text, and
// SetupPopup_16 appears only under Russian. The Cyrillic caption is spelled as UTF-8 bytes; the
// lines end in CR LF.
const QByteArray TwoLanguages = "[English]\r\n"
                                "SetupPopup_15=Open file\r\n"
                                "Speak.Hint=Start / Stop speaking  [ Enter / Esc ]\r\n"
                                "Panel14=Table of Contents\r\n"
                                "Label1=volume\r\n"
                                "[Russian]\r\n"
                                "SetupPopup_15=\xD0\x9E\xD1\x82\xD0\xBA\xD1\x80\xD1\x8B\xD1\x82\xD1\x8C "
                                "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\r\n" // "Открыть файл"
                                "Speak.Hint=RU speak hint\r\n"
                                "Panel14=RU contents\r\n"
                                "Label1=RU volume\r\n"
                                "SetupPopup_16=RU exit\r\n";

} // namespace

// Each test builds its own FormFixture, writes the language and settings files it needs, and only
// then calls Start, because both are read at start-up. Most results are judged by comparing a
// Snapshot with Design or with an earlier one, which also exposes texts that changed by mistake.
class TestLanguage : public QObject {
    Q_OBJECT
private:
    // Texts of a window started without a language file. Filled once in initTestCase, which QtTest
    // runs before the other tests, and only read afterwards.
    Texts Design;

private slots:
    void initTestCase()
    {
        FormFixture fx;
        // Started without speech, since with speech the engine box shows an engine and its text
        // would differ. Tests that compare with Design must start the window with the same
        // argument.
        Design = Snapshot(fx.Start({QStringLiteral("/notts")}));
        // A missing key would give an empty string, so this also proves that the snapshot really
        // reached the menu actions before other tests rely on it.
        QCOMPARE(Design.value(QStringLiteral("SetupPopup_15")), QStringLiteral("Open file"));
    }

    void menuListsSectionsInFileOrder()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), TwoLanguages);
        auto *form = fx.Start({QStringLiteral("/notts")});
        QCOMPARE(Captions(ShownLanguageEntries(form)), (QStringList{"English", "Russian"}));
        // The built-in default entry gives way as soon as the file has sections; otherwise the
        // menu would offer a third choice here.
        QVERIFY(!form->LangPopupDef->isVisible());
        // The entries are radio items of the default entry's group.
        for (QAction *a : ShownLanguageEntries(form)) {
            QVERIFY(a->isCheckable());
            // Sharing one action group is what lets a click on one entry take the check away from
            // another, the default entry included.
            QCOMPARE(a->actionGroup(), form->LangPopupDef->actionGroup());
        }
    }

    void startWithRussianShowsRussianTexts()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), TwoLanguages);
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=Russian\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        QCOMPARE(form->UiLanguage, QStringLiteral("Russian"));
        QCOMPARE(CheckedEntries(form), QStringList{"Russian"});
        QCOMPARE(form->SetupPopup_15->text(), QStringLiteral("Открыть файл"));
        QCOMPARE(form->Speak->toolTip(), QStringLiteral("RU speak hint"));
        QCOMPARE(TitleOf(form->Panel14), QStringLiteral("RU contents"));
        QCOMPARE(form->Label1->text(), QStringLiteral("RU volume"));
        // The five keys of the Russian section and no others. SetupPopup_15 to Label1 have Russian
        // texts in place of the design's, and SetupPopup_16 has one too although the English
        // section does not mention it.
        QCOMPARE(Differences(Design, Snapshot(form)),
                 (QStringList{"Label1", "Panel14", "SetupPopup_15", "SetupPopup_16", "Speak.Hint"}));
    }

    // Sections are found whatever the letter case, as in any INI file, but
    // the menu checks only the entry spelled exactly so.
    void otherLetterCaseAppliesTextsWithoutCheck()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), TwoLanguages);
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=russian\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        // The name is kept as the settings spelled it. The menu entry is spelled "Russian", so the
        // exact comparison finds nothing to check, although the section itself was found.
        QCOMPARE(form->UiLanguage, QStringLiteral("russian"));
        QCOMPARE(form->Label1->text(), QStringLiteral("RU volume"));
        QCOMPARE(CheckedEntries(form), QStringList{});
    }

    void sectionWithOneKeyChangesOnlyThatText()
    {
        FormFixture fx;
        // Cuts the fixture at its Russian heading and puts a one-key English section in front, so
        // that Russian sets five texts and English can set back just one of them.
        fx.WriteFile(QStringLiteral("Lng.ini"), "[English]\r\nSetupPopup_15=Open file\r\n" + TwoLanguages.mid(
                                                    TwoLanguages.indexOf("[Russian]")));
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=Russian\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        const Texts russian = Snapshot(form);
        QAction *english = Entry(form, QStringLiteral("English"));
        QVERIFY(english);
        english->trigger();
        QCOMPARE(form->UiLanguage, QStringLiteral("English"));
        QCOMPARE(CheckedEntries(form), QStringList{"English"});
        // Applying a language writes only the keys its section holds and does not first return to
        // the design texts. After Russian, English changes SetupPopup_15 alone and the other four
        // texts stay Russian, as SetupPopup_16 shows below.
        QCOMPARE(Differences(russian, Snapshot(form)), QStringList{"SetupPopup_15"});
        QCOMPARE(form->SetupPopup_15->text(), QStringLiteral("Open file"));
        QCOMPARE(form->SetupPopup_16->text(), QStringLiteral("RU exit"));
    }

    // One key in a section, and the texts it must change (none where the
    // kind of the component does not take that text).
    void keyTouchesOnlyItsKind_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("tool button hint") << "Speak.Hint" << QStringList{"Speak.Hint"};
        // An empty list means that the key must leave the whole snapshot unchanged, not merely the
        // named component.
        QTest::newRow("track bar hint") << "TrackBar1.Hint" << QStringList{};
        // The snapshot records the content of an edit box as its caption, so a language text that
        // landed in the box would be noticed here.
        QTest::newRow("edit box caption") << "PosEdit" << QStringList{};
        QTest::newRow("edit box hint") << "PosEdit.Hint" << QStringList{"PosEdit.Hint"};
        QTest::newRow("combo box caption") << "TTSBox" << QStringList{};
        QTest::newRow("combo box hint") << "TTSBox.Hint" << QStringList{"TTSBox.Hint"};
        QTest::newRow("image caption") << "Image5" << QStringList{};
        QTest::newRow("image hint") << "Image5.Hint" << QStringList{"Image5.Hint"};
        QTest::newRow("check box caption") << "CB_UseDic" << QStringList{"CB_UseDic"};
        QTest::newRow("label caption") << "Label5" << QStringList{"Label5"};
        QTest::newRow("panel hint") << "Panel13.Hint" << QStringList{"Panel13.Hint"};
        QTest::newRow("panel header caption") << "Panel32" << QStringList{"Panel32"};
        QTest::newRow("speed button caption") << "SpeedButton12" << QStringList{"SpeedButton12"};
        QTest::newRow("menu item") << "SetupPopup_21" << QStringList{"SetupPopup_21"};
        QTest::newRow("submenu") << "SetupPopup_08" << QStringList{"SetupPopup_08"};
        QTest::newRow("menu item hint") << "SetupPopup_21.Hint" << QStringList{"SetupPopup_21.Hint"};
        QTest::newRow("rich edit") << "RichEdit1.Hint" << QStringList{};
        QTest::newRow("list view") << "Lib_List.Hint" << QStringList{};
        QTest::newRow("list box") << "DictList.Hint" << QStringList{};
        QTest::newRow("status bar") << "ReStatusBar.Hint" << QStringList{};
        QTest::newRow("progress bar") << "ProgressBar.Hint" << QStringList{};
        QTest::newRow("pad") << "ReText.Hint" << QStringList{};
        QTest::newRow("window caption") << "ReaderForm" << QStringList{};
        QTest::newRow("unknown name") << "NoSuchThing" << QStringList{};
    }
    void keyTouchesOnlyItsKind()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, changed);
        FormFixture fx;
        // The section holds a single key and is applied from the menu, so whatever differs from
        // Design afterwards comes from that key.
        fx.WriteFile(QStringLiteral("Lng.ini"), "[Test]\r\n" + key.toUtf8() + "=Changed text\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        QAction *entry = Entry(form, QStringLiteral("Test"));
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(form->UiLanguage, QStringLiteral("Test"));
        const Texts after = Snapshot(form);
        QCOMPARE(Differences(Design, after), changed);
        // A panel's entry is its caption property and its title joined by a bar, so the new text
        // is only part of the value; a test for equality would fail for Panel32.
        for (const QString &k : changed)
            QVERIFY2(after.value(k).contains(QStringLiteral("Changed text")), qPrintable(k));
    }

    // Accessible names: a ".Name" key names a control of any kind (those
    // showing no text need it); a control named by its hint follows the
    // hint, without its keys or explanation.
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("page") << "RichEdit1.Name=Changed text" << "RichEdit1" << "Changed text";
        QTest::newRow("track bar") << "TrackBar2.Name=Changed text" << "TrackBar2" << "Changed text";
        QTest::newRow("list view") << "Lib_List.Name=Changed text" << "Lib_List" << "Changed text";
        // The part in square brackets names keys and must not reach the accessible name; the next
        // row does the same for an explanation in round brackets.
        QTest::newRow("tool button by its hint") << "Speak.Hint=Changed text  [ Enter ]" << "Speak" << "Changed text";
        QTest::newRow("edit box by its hint") << "PosEdit.Hint=Changed text (and how)" << "PosEdit" << "Changed text";
        // The key belongs to a label, yet the name of the slider beside it must follow: a control
        // can take its name from another component's hint.
        QTest::newRow("track bar by its label's hint") << "Label3.Hint=Changed text" << "TrackBar3" << "Changed text";
        QTest::newRow("close button by its panel") << "Panel33.Name=Changed text" << "<close of Panel33>"
                                                   << "Changed text";
    }
    void accessibleNames()
    {
        QFETCH(QString, line);
        QFETCH(QString, control);
        QFETCH(QString, name);
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), "[Test]\r\n" + line.toUtf8() + "\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        // The close button is looked up as a tool button within its panel, so the row uses a
        // marker in angle brackets instead of an object name.
        QWidget *w = control.startsWith(u'<') ? form->Panel33->findChild<QToolButton *>()
                                              : form->findChild<QWidget *>(control);
        QVERIFY(w);
        const QString before = w->accessibleName();
        // The name must exist and differ before the language is applied, or the final comparison
        // could pass without the key having had any effect.
        QVERIFY(!before.isEmpty());
        QVERIFY(before != name);
        QAction *entry = Entry(form, QStringLiteral("Test"));
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(w->accessibleName(), name);
    }

    void separatorBecomesEntryAndBack()
    {
        FormFixture fx;
        // SetupPopup_14 is a separator by design and SetupPopup_15 an ordinary entry, so the two
        // sections cover both directions of the change.
        fx.WriteFile(QStringLiteral("Lng.ini"), "[Entry]\r\nSetupPopup_14=Plain entry\r\n"
                                                "[Line]\r\nSetupPopup_14=-\r\nSetupPopup_15=-\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        QVERIFY(form->SetupPopup_14->isSeparator());
        // Called directly, without the menu, so this checks the change of texts alone and not the
        // checked entry.
        form->ApplyLanguage(QStringLiteral("Entry"));
        QVERIFY(!form->SetupPopup_14->isSeparator());
        QCOMPARE(form->SetupPopup_14->text(), QStringLiteral("Plain entry"));
        form->ApplyLanguage(QStringLiteral("Line"));
        QVERIFY(form->SetupPopup_14->isSeparator());
        QVERIFY(form->SetupPopup_15->isSeparator()); // "-" makes any entry a separator
    }

    void acceleratorMarkIsRemoved()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), TwoLanguages);
        auto *form = fx.Start({QStringLiteral("/notts")});
        QAction *russian = Entry(form, QStringLiteral("Russian"));
        QVERIFY(russian);
        // Menus on some desktops add accelerator marks to the captions.
        russian->setText(QStringLiteral("&Rus&sian"));
        // The section name is taken from the caption of the clicked entry, so the marks have to go
        // first: "&Rus&sian" must lead to the section "Russian", or no text would change.
        russian->trigger();
        QCOMPARE(form->UiLanguage, QStringLiteral("Russian"));
        QCOMPARE(form->Label1->text(), QStringLiteral("RU volume"));
        // The clicked entry keeps the check its own click gave it.
        QCOMPARE(CheckedEntries(form), QStringList{"&Rus&sian"});
    }

    // A Word document inside a ZIP that no converter reads: the text shown
    // in its place is the chosen language's, as for one opened directly.
    void zippedDocumentFailsInTheChosenLanguage()
    {
        FormFixture fx;
        // The expected message comes from the shipped file; the small fixture holds only captions
        // and hints.
        fx.WriteFile(QStringLiteral("Lng.ini"), testfiles::ReadAll(ShippedLanguageFile()));
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=Russian\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        QCOMPARE(form->UiLanguage, QStringLiteral("Russian"));
        QTemporaryDir noConverters;
        // An empty folder as the only search path makes the outcome independent of the converters
        // installed on the machine. The folder object must live until the book has been loaded.
        form->ConverterOptions.SearchPath = {noConverters.path()};
        form->resize(900, 600);
        form->show();
        const QString zipPath = fx.Dir.filePath(QStringLiteral("letter.zip"));
        {
            int error = 0;
            zip_t *zip = zip_open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
            QVERIFY(zip);
            static const char text[] = "just some text, not a document";
            // The last argument 0 tells libzip not to free the buffer. It is not copied either and
            // is read only in zip_close, so it must stay valid until then, which the static array
            // guarantees. The size leaves out the terminating zero.
            zip_source_t *source = zip_source_buffer(zip, text, sizeof text - 1, 0);
            QVERIFY(source);
            QVERIFY(zip_file_add(zip, "letter.doc", source, ZIP_FL_ENC_UTF_8) >= 0);
            // libzip writes the archive on closing; before this call there is no finished file for
            // LoadBook to open.
            QCOMPARE(zip_close(zip), 0);
        }
        form->LoadBook(zipPath, true);
        // The failed conversion still leaves the archive as the current book, with the message
        // standing in for its text.
        QCOMPARE(form->Book.BookFile(), zipPath);
        // Both page views are joined, so the check does not depend on which of them shows the
        // message.
        const QString shown = form->RichEdit1->Text() + form->RichEdit2->Text();
        QVERIFY2(shown.contains(QString::fromUtf8("При преобразовании этого файла произошла ошибка")), qPrintable(shown));
    }

    void withoutLanguageFile()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=Russian\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        QCOMPARE(Captions(ShownLanguageEntries(form)), QStringList{"English (Default)"});
        // The saved name survives even though there is no file to take it from, and the texts
        // remain those of the design.
        QCOMPARE(form->UiLanguage, QStringLiteral("Russian"));
        QCOMPARE(Differences(Design, Snapshot(form)), QStringList{});
        // Choosing the default entry stores its caption as the language name. No section carries
        // that name here, so again no text changes.
        form->LangPopupDef->trigger();
        QCOMPARE(form->UiLanguage, QStringLiteral("English (Default)"));
        QCOMPARE(Differences(Design, Snapshot(form)), QStringList{});
    }

    void languageFileWithoutSections()
    {
        FormFixture fx;
        // A key above the first section heading belongs to no language: it must neither create a
        // menu entry nor change the text of SetupPopup_15.
        fx.WriteFile(QStringLiteral("Lng.ini"), "; nothing here\r\nSetupPopup_15=outside any section\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        QCOMPARE(Captions(ShownLanguageEntries(form)), QStringList{"English (Default)"});
        QCOMPARE(Differences(Design, Snapshot(form)), QStringList{});
    }

    void missingSectionChangesNothingAndIsKept()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), TwoLanguages);
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=German\r\n");
        auto *form = fx.Start();
        QCOMPARE(form->UiLanguage, QStringLiteral("German"));
        QCOMPARE(CheckedEntries(form), QStringList{});
        // With speech the engine box shows an engine: compare with a window
        // started the same way without a language file.
        FormFixture plain;
        // The second window has its own fixture and thus its own folder, without language or
        // settings files; any difference could only come from the missing German section.
        QCOMPARE(Differences(Snapshot(plain.Start()), Snapshot(form)), QStringList{});
        // Saving must write back the name from the settings, not replace it by a language that the
        // file does hold.
        form->WriteCfgFile();
        QCOMPARE(IniFile::FromBytes(fx.ReadFile(QStringLiteral(".ini")))
                     .ReadString(QStringLiteral("Settings"), QStringLiteral("UI_Lang")),
                 QStringLiteral("German"));
    }

    void chosenLanguageIsSaved()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), TwoLanguages);
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=English\r\n");
        auto *form = fx.Start();
        Entry(form, QStringLiteral("Russian"))->trigger();
        form->WriteCfgFile();
        // Read back from the written file, so the test covers the saving as well as the value held
        // in the window.
        QCOMPARE(IniFile::FromBytes(fx.ReadFile(QStringLiteral(".ini")))
                     .ReadString(QStringLiteral("Settings"), QStringLiteral("UI_Lang")),
                 QStringLiteral("Russian"));
    }

    // The shipped file holds, in both languages, every caption and hint the
    // window's translatable components have, and nothing else.
    void shippedFileCoversEveryText()
    {
        const QByteArray bytes = testfiles::ReadAll(ShippedLanguageFile());
        QVERIFY2(!bytes.isEmpty(), qPrintable(ShippedLanguageFile()));
        const IniFile ini = IniFile::FromBytes(bytes);
        QCOMPARE(ini.SectionNames(), (QStringList{"English", "Russian"}));

        FormFixture fx;
        // No language file is written for this window, so its components show the design texts
        // that the English section has to repeat word for word.
        auto *form = fx.Start({QStringLiteral("/notts")});
        // Each expected key must be present with a text in both sections; a key outside the
        // allowed list is reported as stray. Expected keys are always added to both lists.
        QStringList expected; // keys the file must hold
        QStringList allowed;  // keys that may be there
        int components = 0;
        for (QObject *o : form->findChildren<QObject *>()) {
            const Kind kind = KindOf(o);
            const QString name = o->objectName();
            if (kind == Kind::None || name.isEmpty())
                continue;
            ++components;
            const QString hintKey = name + QStringLiteral(".Hint");
            allowed << hintKey;
            const QString hint = DesignHint(o);
            if (!hint.isEmpty()) {
                expected << hintKey;
                // The fallback text tells a missing key from an empty one and appears in the
                // failure message.
                QCOMPARE(ini.ReadString(QStringLiteral("English"), hintKey, QStringLiteral("<none>")), hint);
            }
            // Captions written at run time go into neither list, so a key such as Label6 in the
            // file is reported as stray, while Label6.Hint stays allowed.
            if (kind != Kind::CaptionAndHint || RuntimeCaptions.contains(name))
                continue;
            allowed << name;
            const QString caption = DesignCaption(o);
            if (!caption.isEmpty()) {
                expected << name;
                QCOMPARE(ini.ReadString(QStringLiteral("English"), name, QStringLiteral("<none>")), caption);
            }
        }
        // A lower bound, so that the test cannot pass merely because the loop found few components
        // or none.
        QVERIFY2(components >= 165, qPrintable(QString::number(components)));
        // The accessible names of the controls that show no text: the
        // design's name is the English text.
        for (QWidget *w : form->findChildren<QWidget *>()) {
            const QString nameKey = w->property("nameKey").toString();
            if (nameKey.isEmpty() && !w->property("ownName").toBool())
                continue;
            // A control can borrow the key of another component: with the nameKey Panel33 the key
            // is Panel33.Name. Without one, its own object name is used.
            const QString key = (nameKey.isEmpty() ? w->objectName() : nameKey) + QStringLiteral(".Name");
            expected << key;
            allowed << key;
            QCOMPARE(ini.ReadString(QStringLiteral("English"), key, QStringLiteral("<none>")), w->accessibleName());
        }
        // The program's messages (their texts are checked with the messages).
        expected << app::MessageKeys();
        allowed << app::MessageKeys();
        for (const QString &section : {QStringLiteral("English"), QStringLiteral("Russian")}) {
            const QStringList keys = ini.KeyNames(section);
            for (const QString &key : expected) {
                QVERIFY2(keys.contains(key), qPrintable(section + QLatin1Char('/') + key));
                // A key with nothing but spaces after the equals sign counts as missing. The "-"
                // of a separator passes.
                QVERIFY2(!ini.ReadString(section, key).trimmed().isEmpty(),
                         qPrintable(section + QLatin1Char('/') + key));
            }
            for (const QString &key : keys)
                QVERIFY2(allowed.contains(key), qPrintable(section + QLatin1String(": stray key ") + key));
            // Since each expected key was found above, an equal count leaves no room for a further
            // key, even an allowed one such as the hint key of a component without a hint. This
            // relies on no key being entered twice in the expected list.
            QCOMPARE(keys.size(), expected.size());
        }
        // A separator stays a separator in every language.
        for (const QString &key : expected)
            if (ini.ReadString(QStringLiteral("English"), key) == QLatin1String("-"))
                QCOMPARE(ini.ReadString(QStringLiteral("Russian"), key), QStringLiteral("-"));
    }

    void shippedRussianAndBackRestoresEveryText()
    {
        FormFixture fx;
        fx.WriteFile(QStringLiteral("Lng.ini"), testfiles::ReadAll(ShippedLanguageFile()));
        fx.WriteFile(QStringLiteral(".ini"), "[Settings]\r\nUI_Lang=Russian\r\n");
        auto *form = fx.Start({QStringLiteral("/notts")});
        QCOMPARE(Captions(ShownLanguageEntries(form)), (QStringList{"English", "Russian"}));
        QCOMPARE(CheckedEntries(form), QStringList{"Russian"});
        const Texts russian = Snapshot(form);
        QCOMPARE(russian.value(QStringLiteral("SetupPopup_15")), QStringLiteral("Открыть файл"));
        QCOMPARE(russian.value(QStringLiteral("SetupPopup_27")), QStringLiteral("Оглавление"));
        QCOMPARE(russian.value(QStringLiteral("Speak.Hint")),
                 QStringLiteral("Начать / остановить чтение  [ Enter / Esc ]"));
        QCOMPARE(TitleOf(form->Panel14), QStringLiteral("Оглавление"));
        QCOMPARE(TitleOf(form->Panel32), QStringLiteral("Библиотека"));
        QCOMPARE(TitleOf(form->Panel27), QStringLiteral("Словарь"));
        QVERIFY(form->SetupPopup_14->isSeparator());
        // Most texts are different in Russian; the few that stay are names
        // of code pages and arrows.
        const QStringList changed = Differences(Design, russian);
        // Captions and hints count separately here. The bound catches a Russian section that is
        // largely still in English.
        QVERIFY2(changed.size() >= 90, qPrintable(QString::number(changed.size())));

        // The way back works because the English section holds all the texts that Russian
        // replaced; a text missing there would stay Russian and show up in the last comparison.
        Entry(form, QStringLiteral("English"))->trigger();
        QCOMPARE(CheckedEntries(form), QStringList{"English"});
        QCOMPARE(Differences(Design, Snapshot(form)), QStringList{});
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it; without that its meta-object code would be missing when linking.
READER_TEST_MAIN(TestLanguage)
#include "tst_language.moc"

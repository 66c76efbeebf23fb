// Start-up, the settings file and shutdown, in their fixed orders.
#include "app/ReaderForm.h"
#include "session/ReadingSession.h"
#include "session/Recorder.h"

#include "platform/HotKey.h"
#include "app/ImageBox.h"
#include "platform/IniFile.h"
#include "app/StartOptions.h"
#include "core/Rounding.h"
#include "core/StateFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <QLoggingCategory>

#include <unistd.h>

// Where the state and shared files were looked for (reader.paths.debug=true).
Q_LOGGING_CATEGORY(lcPaths, "reader.paths", QtWarningMsg)

namespace app {

namespace {
const QString Section = QStringLiteral("Settings");
// Each book's place and the dialogs' folder: a section of their own, which
// readers of the settings section pass over.
const QString PlacesSection = QStringLiteral("Places");

bool UserLanguageIsRussian()
{
    return QLocale::system().language() == QLocale::Russian;
}

// Hints show after 300 ms and stay while the mouse stays.
class HintTimingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 300;
        if (hint == SH_ToolTip_FallAsleepDelay)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};
} // namespace

QColor TReaderForm::ColorFromValue(int value)
{
    const auto v = quint32(value);
    if (v & 0x80000000u) {
        const QPalette pal = QApplication::palette();
        switch (v & 0xFF) {
        case 5: return pal.color(QPalette::Base);        // window background
        case 8: return pal.color(QPalette::Text);        // window text
        case 15: return pal.color(QPalette::Button);     // button face
        case 18: return pal.color(QPalette::ButtonText); // button text
        case 13: return pal.color(QPalette::Highlight);
        case 14: return pal.color(QPalette::HighlightedText);
        default: return pal.color(QPalette::Window);
        }
    }
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

TReaderForm::TReaderForm(const StartOptions &options, QWidget *parent)
    : QWidget(parent)
    , StartOpts(std::make_unique<StartOptions>(options))
    , HotKeyGrab(std::make_unique<platform::HotKey>())
{
    TerminateProcess = [] { ::_exit(1); };
    CreateComponents();
    connect(HotKeyGrab.get(), &platform::HotKey::Pressed, this, Guard([this] { SpeakDblClick(); }));
}

TReaderForm::~TReaderForm()
{
    // The widgets are taken down after this body, and hiding them is input
    // to the program's event filter: the filter that refreshes this window
    // must be gone before the window is no longer whole.
    if (QObject *watch = findChild<QObject *>(QStringLiteral("InputWatch"), Qt::FindDirectChildrenOnly)) {
        qApp->removeEventFilter(watch);
        delete watch;
    }
    // Taking down the sound output runs events (Qt's sound sink does), and
    // a timer of this window firing then would work on a window whose fields
    // are half gone (the player's state was written into a destroyed
    // member): no timer of the window runs from here on.
    for (QTimer *timer : findChildren<QTimer *>())
        timer->stop();
    // The sessions go while the window is still whole, and tell it nothing
    // on their way out: their engines' sound output runs events as it goes.
    // A handler of the window (a command put off with a single-shot timer,
    // say) that comes due then runs no more.
    Closing = true;
    TakenDown = true;
    if (Reading)
        Reading->RunHandler = nullptr;
    for (QObject *owner : { static_cast<QObject *>(std::exchange(Recorder, nullptr)),
             static_cast<QObject *>(Reading) }) {
        if (owner) {
            owner->disconnect(this);
            delete owner;
        }
    }
    Reading = nullptr;
}

void TReaderForm::FormPaths()
{
    // "/notts" writes nothing, so it makes no state folder either.
    const StatePaths paths = FormStatePaths(StartOpts->ProgramPath, !StartOpts->NoTts);
    ConfigPath = paths.ConfigPath;
    DictPath = paths.DictPath;
    LibPath = paths.LibPath;
    LangPath = paths.LangPath;
    TempPath = paths.TempPath;
    HelpPath = paths.HelpPath;
    for (const QString &p : {ConfigPath, LibPath, DictPath, LangPath, HelpPath})
        qCDebug(lcPaths).noquote() << (QFileInfo::exists(p) ? "found" : "missing") << p;
}

void TReaderForm::FormCreate()
{
    // 1-2: the error policy is installed by the application object; the
    // process keeps its normal priority.
    if (!qobject_cast<QProxyStyle *>(QApplication::style()))
        QApplication::setStyle(new HintTimingStyle(QApplication::style()->name()));
    // 3: the dictionary check box is flat.
    CB_UseDic->setStyleSheet(QStringLiteral("QCheckBox::indicator{width:11px;height:11px;}"));
    // 4-5: the hot key and dropped files.
    HotKeyGrab->Register();
    setAcceptDrops(true);
    // 6-8: empty book, state reset.
    LowMemory = false;
    Layout.ActivePage = 1;
    LastRePos = 0;
    Reading->Speaking = Reading->EngineReady = Reading->Recording = false;
    LayoutEnabled = false;
    UiLanguage.clear();
    WinMaximized = false;
    PadMode = false;
    PointerPhase = 0;
    Page1Label->clear();
    Page2Label->clear();
    ResetBookState();
    // 9-10.
    SetAppTitle(QStringLiteral("Tessavon Reader"));
    // 11: state paths.
    FormPaths();
    // 12-13: speech engines.
    if (!StartOpts->NoTts)
        ListEngines();
    Reading->SpeechAvailable = TTSBox->count() > 0;
    Speak->setEnabled(Reading->SpeechAvailable);
    SpeedButton11->setEnabled(Reading->SpeechAvailable);
    SpeedButton12->setEnabled(Reading->SpeechAvailable);
    // 14: the language menu.
    BuildLanguageMenu();
    // 15: settings.
    ReadSettings();
    // 16.
    if (StartOpts->LowMem)
        LowMemory = true;
    // 17: the library.
    if (QFileInfo::exists(LibPath))
        Books.ReadLibraryFile(LibPath);
    RefreshLibraryList();
    // 18: the dictionary, only with speech.
    if (Reading->SpeechAvailable && QFileInfo::exists(DictPath))
        Dict.Load(DictPath);
    RefreshDictionaryList();
    // 19-20: the last book, or the command-line book.
    const QString arg = StartOpts->FirstArgument();
    const bool argIsBook = !arg.isEmpty() && QFileInfo(arg).isFile();
    if (LastDoOpenSetting && QFileInfo(LastFileSetting).isFile() && !argIsBook) {
        LoadBook(LastFileSetting, false);
        Layout.SpreadLine = LastPosSetting;
    }
    if (argIsBook) {
        const QString book = QFileInfo(arg).absoluteFilePath();
        const bool sameAsLast = LastDoOpenSetting && book == LastFileSetting;
        LoadBook(book, false);
        // A book read before resumes where it was left.
        const int place = Places.PlaceOf(book);
        Layout.SpreadLine = sameAsLast ? LastPosSetting : qBound(0, place, qMax(0, Book.LastLine() - 1));
        if (!sameAsLast)
            LastRePos = 0;
    }
    // 21-23.
    LayoutEnabled = true;
    BookPanel->update();
    CfgWriteTimer->start();
    // The pointer timer runs only while speech runs; otherwise the controls
    // are refreshed after each event that may change them.
    WatchInput();
    FormReady = true;
    ScheduleRefresh();
}

void TReaderForm::FitIntoWorkArea()
{
    const QRect area = WorkArea();
    QRect g = geometry();
    int left = g.x(), top = g.y();
    if (left < area.left())
        left = area.left();
    else if (left + g.width() > area.x() + area.width())
        left = area.x() + area.width() - g.width();
    if (top < area.top())
        top = area.top();
    else if (top + g.height() > area.y() + area.height())
        top = area.y() + area.height() - g.height();
    move(left, top);
}

void TReaderForm::ReadSettings()
{
    platform::IniFile ini;
    ini.Load(ConfigPath); // a missing file yields every default
    const bool russian = UserLanguageIsRussian();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize(800, 600);

    // 1. interface language
    ApplyLanguage(ini.ReadString(Section, QStringLiteral("UI_Lang"),
                                 russian ? QStringLiteral("Russian") : QStringLiteral("English")));
    // 2. tray icon
    CB_UseTrayIcon->setChecked(ini.ReadBool(Section, QStringLiteral("UseTrayIcon"), false));
    if (CB_UseTrayIcon->isChecked())
        TrayAdd();
    // 3. size and place, fitted into the work area (the size is kept)
    const int w = ini.ReadInteger(Section, QStringLiteral("Win_Width"),
                                  int(core::RoundHalfEven(screenSize.width() * 0.8)));
    const int h = ini.ReadInteger(Section, QStringLiteral("Win_Height"),
                                  int(core::RoundHalfEven(screenSize.height() * 0.6)));
    const int x = ini.ReadInteger(Section, QStringLiteral("Win_Left"),
                                  int(core::RoundHalfEven(screenSize.width() * 0.1)));
    const int y = ini.ReadInteger(Section, QStringLiteral("Win_Top"),
                                  int(core::RoundHalfEven(screenSize.height() * 0.15)));
    resize(qMax(w, 550), qMax(h, 400));
    move(x, y);
    FitIntoWorkArea();
    // 4. maximised
    if (ini.ReadBool(Section, QStringLiteral("Win_Max"), false))
        setWindowState(windowState() | Qt::WindowMaximized);
    // 5. colours
    BackgroundColorValue = ini.ReadInteger(Section, QStringLiteral("Background"), int(0x80000005u));
    WinColorValue = ini.ReadInteger(Section, QStringLiteral("Win_Color"), int(0x8000000Fu));
    ApplyColors();
    // 6. book cover
    if (!ini.ReadBool(Section, QStringLiteral("BookStyle"), true))
        BookStyleToggle();
    CB_BookStyle->setChecked(Image1->isVisibleTo(Panel2));
    // 7. page labels
    CB_PageLabels->setChecked(ini.ReadBool(Section, QStringLiteral("PageLabels"), false));
    // 8. page font
    FontColorValue = ini.ReadInteger(Section, QStringLiteral("Font_Color"), int(0x80000008u));
    QFont font(ini.ReadString(Section, QStringLiteral("Font_Name"), QStringLiteral("Arial")));
    font.setPointSize(qMax(1, ini.ReadInteger(Section, QStringLiteral("Font_Size"), 9)));
    PageFontCharset = ini.ReadInteger(Section, QStringLiteral("Font_Charset"), russian ? 204 : 1) & 0xFF;
    font.setBold(ini.ReadBool(Section, QStringLiteral("Font_Bold"), false));
    font.setItalic(ini.ReadBool(Section, QStringLiteral("Font_Italic"), false));
    PageFont = font;
    ApplyPageFont();
    // 9. line options
    CB_LineBr->setChecked(ini.ReadBool(Section, QStringLiteral("CB_LineBr"), true));
    CB_NoIndent->setChecked(ini.ReadBool(Section, QStringLiteral("CB_NoIndent"), true));
    CB_NoPunct->setChecked(ini.ReadBool(Section, QStringLiteral("CB_NoPunct"), false));
    CB_NoIndent->setEnabled(CB_LineBr->isChecked());
    CB_NoPunct->setEnabled(CB_LineBr->isChecked());
    // 11. engine entry (opens nothing), taken first: the bars get the
    // ranges of its kind before the saved positions, which were saved in
    // those units, so that neither the positions nor the thumbs move when
    // the engine opens later.
    const int savedVolume = ini.ReadInteger(Section, QStringLiteral("TTS_Vol"), 65535);
    const int savedSpeed = ini.ReadInteger(Section, QStringLiteral("TTS_Speed"), 170);
    Reading->RestoreEntry(ini.ReadInteger(Section, QStringLiteral("TTS_Eng"), 0), savedVolume, savedSpeed);
    // 10. voice parameters; the bars pull values into their ranges
    TrackBar1->setValue(savedVolume);
    TrackBar2->setValue(ini.ReadInteger(Section, QStringLiteral("TTS_Pitch"), 100));
    TrackBar3->setValue(savedSpeed);
    // 12. reading buffer and the last book
    Reading->SpeechBufSize = ini.ReadInteger(Section, QStringLiteral("TTS_Buff"), 185);
    LastPosSetting = ini.ReadInteger(Section, QStringLiteral("Last_Pos"), 0);
    LastDoOpenSetting = ini.ReadBool(Section, QStringLiteral("Last_DoOpen"), true);
    LastFileSetting = ini.ReadString(Section, QStringLiteral("Last_File"), QStringLiteral("no-file"));
    LastRePos = ini.ReadInteger(Section, QStringLiteral("Last_RePos"), 0);
    // 13. dictionary use
    CB_UseDic->setChecked(ini.ReadBool(Section, QStringLiteral("TTS_UseDic"), true));
    // Following the voice, and the sleep timer (a value naming no choice: never).
    CB_MarkWord->setChecked(ini.ReadBool(Section, QStringLiteral("TTS_MarkWord"), true));
    // The voice of other languages, and what of the text is read.
    OtherVoiceSetting = ini.ReadString(Section, QStringLiteral("TTS_OtherVoice"), QString());
    FillOtherVoices();
    CB_ReadNotes->setChecked(ini.ReadBool(Section, QStringLiteral("TTS_ReadNotes"), false));
    CB_LinkHosts->setChecked(ini.ReadBool(Section, QStringLiteral("TTS_LinkHosts"), true));
    const int sleep = ini.ReadInteger(Section, QStringLiteral("TTS_Sleep"), 0);
    SleepItem_Click(sleep == -1 || sleep == 15 || sleep == 30 || sleep == 45 || sleep == 60 ? sleep : 0);
    RecordSubtitles = ini.ReadBool(Section, QStringLiteral("Rec_Subtitles"), false);
    // 14. encoding: a value naming no item leaves all unchecked
    Book.SetEncoding(session::BookEncoding(ini.ReadInteger(Section, QStringLiteral("CB_cp"), 1)));
    ShowEncoding();
    // 15. speech panel
    if (ini.ReadBool(Section, QStringLiteral("TTS_ShowPanel"), true) || !Reading->SpeechAvailable)
        SpPanel->resize(8, SpPanel->height());
    else
        SpPanel->resize(SpPanelOpenWidth, SpPanel->height());
    ArrangeToolBar();
    // 16. justification and low-memory mode
    CB_Justify->setChecked(ini.ReadBool(Section, QStringLiteral("CB_Justify"), false));
    LowMemory = ini.ReadBool(Section, QStringLiteral("LowMem"), false);
    // Books' places and the dialogs' folder.
    LastFolder = ini.ReadString(PlacesSection, QStringLiteral("Folder"));
    // Values under numbered keys (Book1, Book2, ...) up to the first missing one.
    const auto numbered = [&](const QString &name) {
        QStringList values;
        for (int i = 1; i <= library::BookPlaces::MaxBooks; ++i) {
            const QString key = name + QString::number(i);
            if (!ini.HasKey(PlacesSection, key))
                break;
            values << ini.ReadString(PlacesSection, key);
        }
        return values;
    };
    Places.FromValues(numbered(QStringLiteral("Book")));
    Carets.FromValues(numbered(QStringLiteral("Caret")));
}

void TReaderForm::WriteCfgFile()
{
    if (StartOpts->NoTts)
        return;
    // Dictionary: only into an existing file, and an empty list never
    // overwrites it (the dictionary's own rules).
    Dict.Save(DictPath);
    // Library: rewritten whole (the library itself leaves a file alone that
    // it could not read, until the user changes it).
    Books.WriteLibraryFile(LibPath);
    // Settings.
    if (!core::CanOpenExistingForWriting(ConfigPath))
        return;
    platform::IniFile ini;
    ini.Load(ConfigPath);
    auto put = [&ini](const char *key, int value) { ini.WriteInteger(Section, QLatin1String(key), value); };
    ini.WriteString(Section, QStringLiteral("UI_Lang"), UiLanguage);
    put("UseTrayIcon", CB_UseTrayIcon->isChecked());
    put("Win_Max", WinMaximized);
    if (!WinMaximized) {
        const QRect g = NormalBounds();
        put("Win_Width", g.width());
        put("Win_Height", g.height());
        put("Win_Top", g.y());
        put("Win_Left", g.x());
    }
    put("Background", BackgroundColorValue);
    put("Win_Color", WinColorValue);
    put("BookStyle", Image1->isVisibleTo(Panel2));
    put("PageLabels", CB_PageLabels->isChecked());
    put("Font_Color", FontColorValue);
    ini.WriteString(Section, QStringLiteral("Font_Name"), PageFont.family());
    put("Font_Size", PageFont.pointSize());
    put("Font_Bold", PageFont.bold());
    put("Font_Italic", PageFont.italic());
    put("Font_Charset", PageFontCharset);
    put("CB_LineBr", CB_LineBr->isChecked());
    put("CB_NoIndent", CB_NoIndent->isChecked());
    put("CB_NoPunct", CB_NoPunct->isChecked());
    put("TTS_Eng", Reading->EntryToSave());
    put("TTS_Vol", TrackBar1->value());
    put("TTS_Pitch", TrackBar2->value());
    put("TTS_Speed", TrackBar3->value());
    put("TTS_Buff", Reading->SpeechBufSize);
    put("TTS_UseDic", CB_UseDic->isChecked());
    put("TTS_MarkWord", CB_MarkWord->isChecked());
    ini.WriteString(Section, QStringLiteral("TTS_OtherVoice"), OtherVoiceSetting);
    put("TTS_ReadNotes", CB_ReadNotes->isChecked());
    put("TTS_LinkHosts", CB_LinkHosts->isChecked());
    put("TTS_Sleep", Reading->SleepSetting);
    put("TTS_ShowPanel", SpPanel->width() == 8);
    put("Rec_Subtitles", RecordSubtitles);
    // A stored value that names no item stays as it was.
    const int cp = int(Book.Encoding());
    if (cp >= int(session::BookEncoding::Font) && cp <= int(session::BookEncoding::Utf8))
        put("CB_cp", cp);
    put("CB_Justify", CB_Justify->isChecked());
    put("Last_DoOpen", 1);
    if (!PadMode) {
        ini.WriteString(Section, QStringLiteral("Last_File"), Book.BookFile());
        // A position box holding no integer keeps the stored position, and
        // the write (and a shutdown around it) goes on.
        bool ok = false;
        const int pos = PosEdit->text().trimmed().toInt(&ok);
        if (ok) {
            put("Last_Pos", pos);
            LastRePos = CaretForSettings();
            put("Last_RePos", LastRePos);
        }
        RememberPlace();
    }
    ini.WriteString(PlacesSection, QStringLiteral("Folder"), LastFolder);
    const QStringList places = Places.ToValues();
    for (int i = 0; i < places.size(); ++i)
        ini.WriteString(PlacesSection, QStringLiteral("Book%1").arg(i + 1), places.at(i));
    const QStringList carets = Carets.ToValues();
    for (int i = 0; i < carets.size(); ++i)
        ini.WriteString(PlacesSection, QStringLiteral("Caret%1").arg(i + 1), carets.at(i));
    ini.SaveToExisting(ConfigPath);
}

void TReaderForm::closeEvent(QCloseEvent *event)
{
    Closing = true;
    RunGuarded([this] { FormClose(); }); // runs once
    event->accept();
    QCoreApplication::quit();
}

void TReaderForm::FormClose()
{
    if (Closed)
        return;
    Closed = true;
    // Reading and recording end first: a recording's file is completed, a
    // track not spoken to its end is removed; reading is kept at its sentence.
    StopAtSentence();
    // 1-2: the book lists go, no timer runs any more.
    for (QTimer *t : {Reading->SpeechTimer, PointerTimer, CfgWriteTimer, ScrollTimer, Sapi5StatusTimer})
        t->stop();
    // 3.
    HotKeyGrab->Unregister();
    // 4-5: the book reader closes and the working file goes.
    ReleaseBook();
    if (!TempPath.isEmpty())
        QFile::remove(TempPath);
    // 6.
    LayoutEnabled = false;
    // 7: back from the notification area.
    if (!isVisible())
        ShowHideClick();
    // 8-9: the normal bounds are the ones saved.
    WinMaximized = isMaximized() && !IsFullScreen();
    const QRect normal = NormalBounds();
    if (isMaximized() || IsFullScreen()) {
        LeaveFullScreenAndMaximized();
        // Leaving full screen does not give the window its old bounds back
        // by itself (there may be no window manager to do it).
        if (!WinMaximized && normal.isValid() && QRect(pos(), size()) != normal) {
            resize(normal.size());
            move(normal.topLeft());
        }
    }
    // 10-11.
    WriteCfgFile();
    // 12.
    TrayRemove();
}

} // namespace app

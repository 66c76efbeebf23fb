#pragma once
// The reader's one window. Its components carry the names the language file
// and outside tools know them by; its handlers stay thin and call the logic
// in the subsystem folders. The implementation is split by area:
// ReaderFormDesign.cpp (component tree), ReaderFormStartup.cpp (start-up,
// shutdown, settings), ReaderFormShell.cpp (outside commands, tray, hot key,
// drops, errors), and one file per later area.
#include <QByteArrayList>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointer>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "book/WordConverter.h"
#include "book/ZipArchive.h"
#include "library/Library.h"
#include "library/BookPlaces.h"
#include "speech/SoundFileWriter.h"
#include "view/SpreadLayout.h"
#include "core/ReaderError.h"
#include "platform/MediaState.h"
#include "speech/Dictionary.h"
#include "speech/TextSteps.h"
#include "session/BookSession.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QSlider;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QToolButton;
class QTranslator;
class QTreeWidget;
class QKeyEvent;
class QMouseEvent;
class QPlainTextEdit;
class QDialog;
class QProgressDialog;

namespace view {
class PageControl;
}

namespace session {
class ReadingSession;
class Recorder;
} // namespace session

namespace platform {
class AlignLayout;
class MprisPlayer;
class CommandChannel;
class HotKey;
class IniFile;
} // namespace platform

namespace app {

class Announcer;
class ImageBox;
struct StartOptions;

// "v1.0 (13.12.2026)": the version and its release date.
QString VersionText();

class TReaderForm : public QWidget {
    Q_OBJECT
public:
    explicit TReaderForm(const StartOptions &options, QWidget *parent = nullptr);
    ~TReaderForm() override;

    // Start-up sequence: builds the state, reads settings, library and
    // dictionary, reopens the last book. Called once, before the first show.
    void FormCreate();

    // ---- application shell ---------------------------------------------
    void SetAppTitle(const QString &title);
    void OnCommand(int id);            // an outside command (40000, 40001, ...)
    // 40001, the player's Quit, SIGTERM and SIGHUP: open boxes and dialogs
    // are cancelled, reading and recording end, the settings are saved.
    void CloseFromOutside();
    // The window has closed (its settings saved); the program ends.
    bool HasClosed() const { return Closed; }
    // A book handed over by a second start: opened as a dropped file is
    // (into the pad in pad mode), then the window comes forward.
    void OpenHandedFile(const QString &path);
    // What the desktop's player controls show: reading or not, the book.
    platform::MediaState MediaState() const;
    // The desktop's player controls: their commands come here, and they
    // follow MediaStateChanged.
    void ConnectPlayer(platform::MprisPlayer *player);
    void OnPlayerCommand(int id);
    void OnExcept(const QString &message); // error policy for escaping errors
    // Runs a handler; an error escaping it goes to OnExcept here, in our
    // own frame. Qt's widget and GUI libraries are built without exception
    // support, so an error unwinding through their frames on its way to
    // QApplication::notify() would skip their clean-ups.
    template <class F> void RunGuarded(F &&handler) noexcept;
    // The same for a handler connected to a signal: Guard([this] {...}).
    template <class F> auto Guard(F handler);
    void WriteCfgFile();
    void FormResize();

    // Commands reachable from menus, buttons and outside.
    void ShowHideClick();
    void MinimizeClick();
    void Exit_Click();
    void ToggleUseTrayIcon_Click();
    void OpenBookFile_Click();
    void OpenOpenBufferClick();
    void CloseBook_Click();
    void Lib_Toggle_Click();
    void TOC_Toggle_Click();
    void Dict_Toggle_Click();
    void FirstPage_Click();
    void PrevPage_Click();
    void NextPage_Click();
    void LastPage_Click();
    void GoToPos_Click();
    void SpeakClick();
    void SpeakDblClick();
    void StopClick();
    void StopAtSentence();
    void SaveToWav_Click();
    void RecordBook_Click();
    void FontSetDialog();
    void FontColorDialog();
    void BGColorDialog();
    void UIColor_Click();
    void BookStyleToggle();
    void SpPanelToggle_Click();
    void GoFullScreen();
    void ToolBarToggle();
    void ScrollMode_Toggle();
    void CB_LineBrClick();
    void FindDialogFind_Click();
    void HelpClick();
    void AboutClick();
    void UseReText_Click();
    void TTSEngChange();
    void TTSBoxDropDown();
    void TrackBarsChange();
    void PointerTimerExec();
    // Refreshes the controls once, soon, unless the pointer timer runs; and
    // runs the pointer timer while speech runs. Cheap to call often.
    void ScheduleRefresh() noexcept;
    void WatchInput();
    void LngChangeClick(QAction *item);
    void ApplyLanguage(const QString &name);
    void LoadBook(const QString &fileName, bool layOut);
    // The page font and the panel colours from their stored values.
    void ApplyColors();
    void ApplyPageFont();
    void ProgressBarMouseDown(Qt::MouseButton button, int x);
    void ProgressBarMouseMove(int x);
    void Page1PanelMouseDown(QMouseEvent *event);
    void Page2PanelMouseDown(QMouseEvent *event);
    void FormMouseWheel(int delta);

    // Dropped files (already checked to exist by the caller or not).
    void DropFiles(const QStringList &paths);
    // Snapping of a proposed window rectangle to the work area.
    static QRect SnapToWorkArea(const QRect &proposed, const QRect &workArea);
    static QString TrayTipText(const QString &title);

    // ---- state (names as the design knows them) ---------------------------
    bool FormReady = false;
    bool LayoutEnabled = false;
    bool WinMaximized = false;
    bool LowMemory = false;
    bool PadMode = false;
    // A spread turned by a step of reading aloud: the jump does not stop it.
    bool TurningForSpeech = false;
    // The page (1, 2) and offset the page menu was opened over; 0: none.
    int MenuPage = 0, MenuOffset = 0;
    int PointerPhase = 0;
    int LastRePos = 0;
    // The open book: its file, its lines (memory mode) or its reader
    // (low-memory mode), its contents entries and length, its encoding.
    session::BookSession Book;
    bool Loading = false; // a load runs (it lets events through)
    // The layout state of the spread.
    view::SpreadLayout Layout;
    QString UiLanguage;
    // A message of the program in the chosen language (keys in Messages.h).
    QString Msg(const QString &key) const;
    // A lower layer's message in the chosen language.
    QString Words(const core::Message &message) const;
    QHash<QString, QString> MessageTexts; // the chosen language's messages
    QFont RunFontDialog(bool *ok); // the font dialog; sets PageFontCharset
    bool FitPositionPanel(); // widens the position panel to its numbers; true when it changed
    QTranslator *QtTranslator = nullptr; // Qt's own texts, when installed
    void ApplyQtTranslations(int language); // a QLocale::Language
    QString ConfigPath, DictPath, LibPath, LangPath, TempPath;
    QString HelpPath; // the help page, beside the program or in its share folder
    // Colours as stored: RGB 0x00BBGGRR, or a system colour 0x80000000 + index.
    int BackgroundColorValue = int(0x80000005u);
    int WinColorValue = int(0x8000000Fu);
    int FontColorValue = int(0x80000008u);
    QFont PageFont;
    int PageFontCharset = 1;
    library::Library Books;
    // Each book's last position, and the folder the file dialogs start in;
    // both kept in a section of the settings file of their own.
    library::BookPlaces Places;
    // Each book's caret on its place's spread (the sentence reading stopped
    // at), as CaretPlaceValue encodes it.
    library::BookPlaces Carets;
    QString LastFolder;
    speech::Dictionary Dict;
    static QColor ColorFromValue(int value);
    // Held between reading the settings and reopening the last book.
    int LastPosSetting = 0;
    bool LastDoOpenSetting = true;
    QString LastFileSetting;

    // ---- components -------------------------------------------------------
    QFrame *ToolBarPanel = nullptr, *ToolBar = nullptr, *SpPanel = nullptr, *PosPanel = nullptr,
           *Panel20 = nullptr, *BookPanel = nullptr, *Panel4 = nullptr, *Panel8 = nullptr, *Panel9 = nullptr,
           *Panel10 = nullptr, *Panel5 = nullptr, *Panel11 = nullptr, *Panel12 = nullptr, *Panel13 = nullptr,
           *Panel6 = nullptr, *Panel7 = nullptr, *Panel15 = nullptr, *RePanel1 = nullptr, *RePanel2 = nullptr,
           *TOC_Panel = nullptr, *Panel14 = nullptr, *Panel25 = nullptr, *Panel24 = nullptr,
           *DictPanel = nullptr, *Panel27 = nullptr, *Panel28 = nullptr, *Panel26 = nullptr,
           *Lib_Panel = nullptr, *Panel31 = nullptr, *Panel32 = nullptr, *Panel33 = nullptr, *Panel2 = nullptr,
           *Panel18 = nullptr, *Panel3 = nullptr, *Panel19 = nullptr, *RePanel = nullptr, *Panel16 = nullptr,
           *Panel1 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label5 = nullptr, *Label6 = nullptr,
           *Page1Label = nullptr, *Page2Label = nullptr, *Label7 = nullptr, *Label8 = nullptr;
    QToolButton *ToolButton1 = nullptr, *ToolButton13 = nullptr, *ToolButton20 = nullptr,
                *ToolButton14 = nullptr, *ToolButton4 = nullptr, *Speak = nullptr, *RecSpeak = nullptr,
                *ToolButton9 = nullptr, *ToolButton18 = nullptr, *ToolButton15 = nullptr,
                *ToolButton16 = nullptr, *ToolButton19 = nullptr, *ToolButton2 = nullptr,
                *ToolButton3 = nullptr, *ToolButton6 = nullptr, *ToolButton17 = nullptr,
                *ToolButton5 = nullptr, *ToolButton22 = nullptr, *ToolButton7 = nullptr,
                *ToolButton10 = nullptr, *ToolButton11 = nullptr, *ToolButton12 = nullptr;
    QToolButton *SpeedButton11 = nullptr, *SpeedButton12 = nullptr, *SpeedButton2 = nullptr,
                *SpeedButton3 = nullptr;
    QCheckBox *CB_UseDic = nullptr;
    QComboBox *TTSBox = nullptr;
    // The voice for the languages other than the chosen voice's, and the
    // open speech panel's width, which holds it.
    QComboBox *OtherVoiceBox = nullptr;
    static constexpr int SpPanelOpenWidth = 450;
    QSlider *TrackBar1 = nullptr, *TrackBar2 = nullptr, *TrackBar3 = nullptr;
    QLineEdit *PosEdit = nullptr, *EditFrom = nullptr, *EditTo = nullptr;
    QProgressBar *ProgressBar = nullptr;
    ImageBox *Image1 = nullptr, *Image2 = nullptr, *Image3 = nullptr, *Image4 = nullptr, *Image5 = nullptr,
             *Image6 = nullptr, *Image7 = nullptr, *Image8 = nullptr, *Image9 = nullptr, *Image10 = nullptr,
             *Image11 = nullptr, *Image12 = nullptr, *Image13 = nullptr, *PointerImg1 = nullptr,
             *PointerImg2 = nullptr, *ReImage1 = nullptr, *ReImage2 = nullptr;
    view::PageControl *RichEdit1 = nullptr, *RichEdit2 = nullptr;
    QWidget *TempElem = nullptr;
    QTreeWidget *TOC_List = nullptr, *Lib_List = nullptr;
    QListWidget *DictList = nullptr;
    QPlainTextEdit *ReText = nullptr;
    QStatusBar *ReStatusBar = nullptr;
    QTimer *PointerTimer = nullptr, *CfgWriteTimer = nullptr, *ScrollTimer = nullptr,
           *Sapi5StatusTimer = nullptr;
    QMenu *SetupPopup = nullptr, *TrayPopup = nullptr, *LibPopup = nullptr, *RePopupMenu = nullptr,
          *LangPopup = nullptr;
    QAction *StopByEscape = nullptr; // Escape while reading
    QAction *SetupPopup_15 = nullptr, *SetupPopup_29 = nullptr, *SetupPopup_30 = nullptr,
            *SetupPopup_14 = nullptr, *SetupPopup_27 = nullptr, *SetupPopup_25 = nullptr,
            *SetupPopup_19 = nullptr, *SetupPopup_20 = nullptr, *SetupPopup_26 = nullptr,
            *SetupPopup_24 = nullptr, *SetupPopup_23 = nullptr, *SetupPopup_33 = nullptr,
            *SetupPopup_18 = nullptr, *SetupPopup_08 = nullptr, *SetupPopup_03 = nullptr,
            *SetupPopup_04 = nullptr, *SetupPopup_05 = nullptr, *SetupPopup_06 = nullptr,
            *SetupPopup_07 = nullptr, *CB_BookStyle = nullptr, *CB_PageLabels = nullptr, *CB_FullScr = nullptr,
            *CB_ToolStrip = nullptr,
            *CB_UseTrayIcon = nullptr, *SetupPopup_28 = nullptr, *SetupPopup_32 = nullptr,
            *LangPopupAction = nullptr, *LangPopupDef = nullptr, *SetupPopup_09 = nullptr,
            *CB_Justify = nullptr, *SetupPopup_01 = nullptr, *CB_LineBr = nullptr, *SetupPopup_10 = nullptr,
            *CB_NoIndent = nullptr, *CB_NoPunct = nullptr, *SetupPopup_11 = nullptr, *CB_cpWin = nullptr,
            *SetupPopup_02 = nullptr, *CB_cpOem = nullptr, *CB_cpKoi = nullptr, *CB_cpUtf8 = nullptr,
            *SetupPopup_17 = nullptr, *SetupPopup_12 = nullptr, *SetupPopup_31 = nullptr,
            *SetupPopup_21 = nullptr, *SetupPopup_22 = nullptr, *SetupPopup_34 = nullptr,
            *SetupPopup_35 = nullptr, *SetupPopup_13 = nullptr, *SetupPopup_16 = nullptr;
    QAction *TrayPopup_01 = nullptr, *TrayPopup_02 = nullptr, *TrayPopup_03 = nullptr, *TrayPopup_04 = nullptr;
    QAction *Lib_Open = nullptr, *LibPopup02 = nullptr, *Lib_Edit = nullptr, *Lib_Remove = nullptr,
            *LibPopup00 = nullptr, *Lib_AddFile = nullptr, *Lib_AddFolder = nullptr, *LibPopup01 = nullptr,
            *Lib_Refresh = nullptr;
    QAction *RePopup_01 = nullptr, *RePopup_02 = nullptr, *RePopup_03 = nullptr, *RePopup_04 = nullptr,
            *RePopup_05 = nullptr, *RePopup_06 = nullptr, *RePopup_07 = nullptr, *RePopup_08 = nullptr,
            *RePopup_09 = nullptr, *tbWrap = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr;

    // The error box: asks whether to go on after an error (Yes) or end (No).
    bool AskContinue(const QString &text);
    // Ends the process at once (the error policy's "No"); replaceable in tests.
    std::function<void()> TerminateProcess;
    // Shows an information box with OK.
    void ShowMessage(const QString &text);
    QString HelpPagePath() const;
    book::WordConverterOptions ConverterOptions;
    book::ArchiveLimits ArchiveLimits; // books in archives: caps against archive bombs
    // Reading aloud and recording: the sessions that own them (children of
    // the window), and what they read from and with.
    session::ReadingSession *Reading = nullptr;
    session::Recorder *Recorder = nullptr;
    bool RecordSubtitles = false; // an .srt beside each recording (Rec_Subtitles)
    QAction *SetupPopup_RecordBook = nullptr;
    // The spoken sentence and word marked on the pages and the pad.
    QAction *CB_MarkWord = nullptr;
    // The prose only: note references read or not, addresses as their host.
    QAction *CB_ReadNotes = nullptr, *CB_LinkHosts = nullptr;
    // The saved voice for other languages (TTS_OtherVoice), kept while an
    // engine of another kind, which lacks it, is in use.
    QString OtherVoiceSetting;
    void CreateVoiceChoices();
    void CreateOtherVoiceBox();
    void FillOtherVoices();
    QAction *SetupPopup_ReadHere = nullptr;
    // "Stop reading after...": 0 never, 15..60 minutes, -1 the chapter's end.
    QAction *SetupPopup_36 = nullptr;
    QList<QAction *> SleepItems;
    void SleepItem_Click(int setting);
    // The pages' and the pad's spoken marks go.
    void ClearSpokenMarks();
    static QString RecordedSizeMessage(const QString &file,
                                       const QString &written = QStringLiteral(" Kb written to file!"));
    // The two page controls (none before the pages exist).
    QList<QWidget *> PageWidgets() const;

    const StartOptions &Options() const { return *StartOpts; }
    bool IsFullScreen() const;

signals:
    void CommandHandled(int id);
    // What MediaState() answers has changed.
    void MediaStateChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool FilterEvent(QObject *watched, QEvent *event);
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    // Design, one function per area.
    void CreateComponents();
    void CreateToolBar();
    void CreateSpeechPanel();
    void CreatePositionPanel();
    void CreateBookPanel();
    void CreatePages();
    void CreateSidePanels();
    void CreatePad();
    void CreateMenus();
    void CreateTimers();
    void ApplyArtwork();
    QAction *MenuItem(QMenu *menu, const char *name, const QString &caption, const QKeySequence &shortcut,
                      void (TReaderForm::*handler)());
    QAction *MenuSeparator(QMenu *menu, const char *name);
    QToolButton *ToolButtonItem(const char *name, int image, const QString &hint,
                                void (TReaderForm::*handler)());
    QToolButton *Divider(const char *name);
    void MarkDrags(QWidget *w);

    // Start-up and shutdown pieces.
    void FormPaths();
    void ReadSettings();
    void FitIntoWorkArea();
    void FormClose();
    QRect WorkArea() const;
    void MoveFormMouseDown(QMouseEvent *event);

    void ConnectPad();
    void ConnectLibraryPanel();
    void ConnectDictionaryPanel();

    // Tray.
    void TrayAdd();
    void TrayRemove();

    // Appearance and language helpers.
    QColor PickColor(const QColor &initial, bool *ok);
    void ArrangeToolBar();
    void ArrangeDictionaryButtons();
    QRect NormalBounds() const;
    void LeaveFullScreenAndMaximized();
    void BuildLanguageMenu();

    // Book, pages, speech and side panels (filled by their areas).
    QString AskOpenFileName();
    void LoadPadFile(const QString &file);
    QString DecodePadText(const QByteArray &bytes) const;
    void ClearPages();
    // What the window shows while a book opens.
    class BookLoadView;
    // The book's encoding judged from the spread; the menu follows.
    void CodePageCheck();
    // The encoding menu shows the book's encoding.
    void ShowEncoding();
    void LayOutSpreadNow();
    void SyncLayoutOptions();
    // The page size, font and line options the spreads were laid out with:
    // the spreads passed by Page Down are kept only while it stays the same.
    QString SpreadKey() const;
    void GoToLine(int n);
    void FocusActiveRichEdit();
    bool InAutoScroll() const;
    void DrawPagePicture(int page);
    void RichEditMouseDown(int page, Qt::MouseButton button, const QPoint &pos);
    int PadCaretOffset() const;
    int PadTextLength() const;
    int PadOffsetToPosition(int offset) const;
    void ReTextSelectionChange();
    QLabel *StatusPanel(int i);
    void FindDialogFind();
    void ScrollTimerTimer();
    void TOC_ListDblClick();
    void Lib_ListDblClick();
    void DictListDblClick();
    void Lib_EditClick();
    void Lib_RemoveClick();
    void Lib_AddFileClick();
    QString AskRecordFile(speech::SoundFormat *format);
    bool AskBookFolder(QString *folder, speech::SoundFormat *format);
    void SayText(const QString &text);
    void CreateReadingSession();
    void CreateStepKeys();
    void StepKey(speech::StepUnit unit, int direction);
    void ReadFromHere_Click();
    void ConnectRecorder();
    QPointer<QProgressDialog> RecordProgress; // while a whole book is recorded
    void RefreshSpeechControls();
    void RefreshTrackBarHints();

    // For screen readers and the keyboard (ReaderFormAccess.cpp).
    void CreateAccessibility();
    // Accessible names: a "<name>.Name" key of the language section, else
    // the design's name, else the control's hint.
    void NameControls(const platform::IniFile *ini, const QString &section);
    // A caret key pressed while the hidden focus control has the focus
    // moves the active page's caret, on across the spine and the spread.
    bool PageCaretKey(const QKeyEvent *event);
    void SyncCaretFocus();
    void HoldCaretNotices(bool held);
    // The caret drawn on the active page's picture while the pages hold the
    // focus and nothing reads aloud (the spoken mark shows the place then).
    void ShowCaret();
    bool CaretShowPending = false;
    // Run with every refresh: announces reading started or stopped.
    void RefreshAnnouncements();
    void Announce(const QString &text);
    void AnnouncePosition();
    void AnnounceSleepEnd();
    Announcer *Announcements = nullptr;
    bool AnnouncedReading = false;
    static QPixmap PointerPicture(int width);
    void ResetBookState();
    void ReleaseBook();
    // Adds a book to the library; an EPUB is named there by its own title.
    int AddBookToLibrary(const QString &path);
    // Keeps the open book's position among the books' places.
    void RememberPlace();
    // The folder a file dialog starts in, and noting the one a choice came from.
    QString DialogFolder() const;
    void NoteDialogChoice(const QString &file);
    int CaretForSettings() const;
    int CaretPlaceValue() const;
    void RestoreCaretPlace(int value);
    void ListEngines();
    void RefreshLibraryList();
    void RefreshDictionaryList();
    void CreateFollowMenu();
    void ShowSpokenMark(int page, int sentenceStart, int sentenceLength, int wordStart, int wordLength);

    class PagesHost;
    std::shared_ptr<PagesHost> Host; // shared: its type is complete only where pages are built
    class SpeechHost;
    std::shared_ptr<SpeechHost> Speech; // the same, where reading aloud is wired
    QList<QLabel *> StatusPanels;
    QDialog *FindDialog = nullptr;
    QLineEdit *FindEdit = nullptr;
    bool FoundOnRightPage = false; // Find Next goes on from the right page's match
    std::unique_ptr<StartOptions> StartOpts;
    std::unique_ptr<platform::HotKey> HotKeyGrab;
    QSet<QObject *> DragWidgets;
    QList<int> ToolBarOrder;
    bool Closing = false;
    bool Closed = false; // FormClose has run
    bool TakenDown = false; // the window is being destroyed: no handler runs
    platform::MediaState ShownMedia; // as MediaStateChanged last told it
    bool ManualMove = false;
    QPoint ManualMoveOffset;
    bool TrayShown = false;
    bool RefreshPending = false;
    bool InRefresh = false;
    QRect NormalBeforeFullScreen;
    // Spreads passed by Page Down, as (from, to) positions, so that Page Up
    // comes back through exactly the same spreads.
    QList<QPair<int, int>> PagedSpreads;
    QString PagedSpreadsKey;
    QRect BoundsBeforeFullScreen; // as saved: the frame's place and the size
    // Outside commands that came while the window was starting or loading.
    QList<int> PendingCommands;
};

template <class F> void TReaderForm::RunGuarded(F &&handler) noexcept
{
    if (TakenDown)
        return;
    try {
        handler();
    } catch (...) {
        OnExcept(Words(core::ErrorMessage(std::current_exception())));
    }
    // Whatever a handler changed shows in the controls that the pointer
    // timer keeps (that timer runs only while speech runs).
    ScheduleRefresh();
}

// A callable that keeps the handler's parameter list (Qt matches a signal's
// arguments against it) and runs it through RunGuarded.
template <class F> struct GuardedHandler {
    TReaderForm *Form;
    F Handler;
    template <class... A>
    auto operator()(A &&...args) -> decltype(void(std::declval<F &>()(std::forward<A>(args)...)))
    {
        Form->RunGuarded([&] { Handler(std::forward<A>(args)...); });
    }
};

template <class F> auto TReaderForm::Guard(F handler)
{
    return GuardedHandler<F> {this, std::move(handler)};
}

} // namespace app

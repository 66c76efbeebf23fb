// Speech: the window's side of reading aloud. The reading session owns the
// engines, the reading loop, the marks and the sleep timer; the window
// serves it the page or pad text and the voice bars, shows what it says,
// and hands it the user's commands (recording into files:
// ReaderFormRecord.cpp).
#include "app/ReaderForm.h"

#include "app/Artwork.h"
#include "core/Rounding.h"
#include "session/ReadingSession.h"
#include "session/Recorder.h"
#include "view/PageControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

namespace app {

namespace {
int Round(double v)
{
    return int(core::RoundHalfEven(v));
}

int Percent(const QSlider *bar)
{
    const int span = bar->maximum() - bar->minimum();
    // A range without width shows as full.
    return span == 0 ? 100 : Round((bar->value() - bar->minimum()) * 100.0 / span);
}
} // namespace

// What reading aloud reads from and with: the active page of the spread or
// the pad, and the voice bars and engine box.
class TReaderForm::SpeechHost : public session::ReadingText, public session::VoiceControls {
public:
    explicit SpeechHost(TReaderForm *form)
        : Form(form)
    {
    }

    int ActivePage() const override
    {
        if (Form->PadMode)
            return 0;
        return Form->Layout.ActivePage == 1 ? 1 : 2;
    }
    QString Text(int page) const override
    {
        if (page == 0)
            return Form->ReText->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return Page(page)->Text();
    }
    int Caret(int page) const override { return page == 0 ? Form->PadCaretOffset() : Page(page)->SelStart(); }
    void MoveCaret(int page, int caret, int ahead) override
    {
        if (page == 0) {
            // The next piece shows highlighted.
            QTextCursor c = Form->ReText->textCursor();
            c.setPosition(Form->PadOffsetToPosition(caret));
            c.setPosition(Form->PadOffsetToPosition(qMin(Form->PadTextLength(), caret + ahead)),
                QTextCursor::KeepAnchor);
            Form->ReText->setTextCursor(c);
            return;
        }
        Page(page)->SetSelStart(caret);
    }
    void TurnToRightPage() override
    {
        Form->Layout.ActivePage = 2;
        Form->FocusActiveRichEdit();
        Form->RichEdit2->SetSelStart(0);
    }
    void TurnToLeftPage() override
    {
        Form->Layout.ActivePage = 1;
        Form->FocusActiveRichEdit();
    }
    bool TurnSpreadBack() override
    {
        const int before = Form->Layout.SpreadLine;
        if (before <= 0)
            return false;
        // The way back Page Up takes, without the stop a jump makes.
        Form->TurningForSpeech = true;
        Form->PrevPage_Click();
        Form->TurningForSpeech = false;
        if (Form->Layout.SpreadLine == before)
            return false;
        Form->Layout.ActivePage = 1;
        Form->FocusActiveRichEdit();
        Form->RichEdit1->SetSelStart(0);
        return true;
    }
    bool TurnSpread() override
    {
        const bool last = Form->Layout.CurLine == Form->Book.LastLine() - 1 && !Form->Layout.EndCarried;
        if (!last)
            Form->LayOutSpreadNow();
        Form->RichEdit1->SetSelStart(0);
        return !last;
    }
    int Revision(int page) const override { return page == 0 ? Form->ReText->document()->revision() : -1; }
    int SpreadLine() const override { return Form->Layout.SpreadLine; }
    int CurLine() const override { return Form->Layout.CurLine; }
    bool LineStart(int line, int *page, int *offset) const override
    {
        return Form->Layout.LineStart(line, page, offset);
    }
    core::TextMarks Marks(int page) const override
    {
        // Only a book with markup carries marks: a plain text's lines are not walked for them.
        if ((page != 1 && page != 2) || !Form->Book.BookHasMarkup())
            return {};
        return Form->Layout.Marks(page);
    }
    QString BookLanguage() const override { return Form->Book.BookLanguage(); }

    session::VoiceBars Bars() const override
    {
        session::VoiceBars bars;
        bars.Volume = { Form->TrackBar1->minimum(), Form->TrackBar1->maximum() };
        bars.Pitch = { Form->TrackBar2->minimum(), Form->TrackBar2->maximum() };
        bars.Rate = { Form->TrackBar3->minimum(), Form->TrackBar3->maximum() };
        bars.VolumeValue = Form->TrackBar1->value();
        bars.PitchValue = Form->TrackBar2->value();
        bars.RateValue = Form->TrackBar3->value();
        return bars;
    }
    void ShowBars(const session::VoiceBars &bars) override
    {
        // Each bar's range before its position, so that nothing is clipped;
        // each change reaches the engine through TrackBarsChange.
        Form->TrackBar1->setRange(bars.Volume.Min, bars.Volume.Max);
        Form->TrackBar1->setValue(bars.VolumeValue);
        Form->TrackBar2->setRange(bars.Pitch.Min, bars.Pitch.Max);
        Form->TrackBar2->setValue(bars.PitchValue);
        Form->TrackBar3->setRange(bars.Rate.Min, bars.Rate.Max);
        Form->TrackBar3->setValue(bars.RateValue);
    }
    int Entry() const override { return Form->TTSBox->currentIndex(); }
    void ShowEntry(int index) override { Form->TTSBox->setCurrentIndex(index); }
    void AddEntries(const QStringList &entries) override { Form->TTSBox->addItems(entries); }
    int EntryCount() const override { return Form->TTSBox->count(); }

private:
    view::PageControl *Page(int page) const { return page == 1 ? Form->RichEdit1 : Form->RichEdit2; }
    TReaderForm *Form;
};

QPixmap TReaderForm::PointerPicture(int width)
{
    return PointerImage(width);
}

void TReaderForm::CreateReadingSession()
{
    Speech = std::make_shared<SpeechHost>(this);
    Reading = new session::ReadingSession(Speech.get(), Speech.get(), this);
    Reading->setObjectName(QStringLiteral("ReadingSession"));
    Reading->RunHandler = [this](const std::function<void()> &handler) { RunGuarded(handler); };
    Reading->Dict = &Dict;
    Reading->UseDictionary = CB_UseDic->isChecked();
    connect(CB_UseDic, &QCheckBox::toggled, this, [this](bool on) { Reading->UseDictionary = on; });
    Reading->ContentsLines = [this] {
        QList<int> lines;
        for (const QByteArray &entry : std::as_const(Book.TocLines())) {
            bool ok = false;
            const int n = entry.left(qMax<qsizetype>(0, entry.indexOf('|'))).toInt(&ok);
            if (ok)
                lines << n;
        }
        return lines;
    };
    Recorder = new session::Recorder(Reading, this);
    Recorder->setObjectName(QStringLiteral("Recorder"));
    connect(Reading, &session::ReadingSession::Failed, this,
        [this](const core::Message &message) { ShowMessage(Words(message)); });
    connect(Reading, &session::ReadingSession::Ended, this, Guard([this] { StopClick(); }));
    connect(Reading, &session::ReadingSession::SleepEnded, this, Guard([this] {
        StopAtSentence();
        AnnounceSleepEnd();
    }));
    connect(Reading, &session::ReadingSession::MarkChanged, this,
        Guard([this](int page, int sentenceStart, int sentenceLength, int wordStart, int wordLength) {
            ShowSpokenMark(page, sentenceStart, sentenceLength, wordStart, wordLength);
        }));
    connect(Reading, &session::ReadingSession::MarksCleared, this, Guard([this] { ClearSpokenMarks(); }));
    connect(Reading, &session::ReadingSession::SpeechBecameAvailable, this, Guard([this] {
        Speak->setEnabled(true);
        SpeedButton11->setEnabled(true);
        SpeedButton12->setEnabled(true);
        if (QFileInfo::exists(DictPath))
            Dict.Load(DictPath);
        RefreshDictionaryList();
    }));
    // The voice box for other languages offers the voices of the engine
    // chosen, as soon as it is chosen or its voices are listed.
    connect(Reading, &session::ReadingSession::VoicesListed, this, Guard([this] { FillOtherVoices(); }));
    connect(TTSBox, &QComboBox::currentIndexChanged, this, Guard([this] { FillOtherVoices(); }));
    Reading->ReadNoteMarkers = CB_ReadNotes->isChecked();
    Reading->LinksAsHosts = CB_LinkHosts->isChecked();
    // The desktop's player follows what the session does; it never asks.
    connect(Reading, &session::ReadingSession::StateChanged, this, [this] { ScheduleRefresh(); });
    ConnectRecorder();
    CreateStepKeys();
}

void TReaderForm::CreateStepKeys()
{
    // Alt and the arrows step by sentence (left, right) and by paragraph
    // (up, down), on the pages and in the pad.
    const struct {
        const char *Name;
        int Key;
        speech::StepUnit Unit;
        int Direction;
    } keys[] = {
        { "StepSentenceBack", Qt::Key_Left, speech::StepUnit::Sentence, -1 },
        { "StepSentenceOn", Qt::Key_Right, speech::StepUnit::Sentence, 1 },
        { "StepParagraphBack", Qt::Key_Up, speech::StepUnit::Paragraph, -1 },
        { "StepParagraphOn", Qt::Key_Down, speech::StepUnit::Paragraph, 1 },
    };
    for (const auto &key : keys) {
        auto *a = new QAction(this);
        a->setObjectName(QLatin1String(key.Name));
        a->setProperty("notTranslated", true);
        a->setShortcut(QKeySequence(Qt::ALT | key.Key));
        a->setShortcutContext(Qt::WidgetShortcut);
        const speech::StepUnit unit = key.Unit;
        const int direction = key.Direction;
        connect(a, &QAction::triggered, this, Guard([this, unit, direction] { StepKey(unit, direction); }));
        for (QWidget *w : { TempElem, static_cast<QWidget *>(RichEdit1), static_cast<QWidget *>(RichEdit2),
                 static_cast<QWidget *>(ReText) })
            w->addAction(a);
    }

    // "Read from here": at the word under the pointer where the page menu
    // was opened, else at the caret.
    SetupPopup_ReadHere = new QAction(QStringLiteral("Read from here"), this);
    SetupPopup_ReadHere->setObjectName(QStringLiteral("SetupPopup_ReadHere"));
    SetupPopup->insertAction(SetupPopup_23, SetupPopup_ReadHere);
    connect(SetupPopup_ReadHere, &QAction::triggered, this, Guard([this] { ReadFromHere_Click(); }));
    // The place is forgotten once the menu's choice has been acted on.
    connect(SetupPopup, &QMenu::aboutToHide, this,
        [this] { QTimer::singleShot(0, this, [this] { MenuPage = 0; }); });
}

void TReaderForm::StepKey(speech::StepUnit unit, int direction)
{
    if (!PadMode && (Book.BookFile().isEmpty() || InAutoScroll()))
        return;
    if (Recorder->IsRecordingBook() || Reading->Recording)
        return;
    Reading->StepBy(unit, direction);
    if (!Reading->IsReading())
        SyncCaretFocus();
}

void TReaderForm::ReadFromHere_Click()
{
    // A recording holds the engine.
    if (PadMode || Book.BookFile().isEmpty() || Reading->Recording || Recorder->IsRecordingBook())
        return;
    const int page = MenuPage ? MenuPage : (Layout.ActivePage == 2 ? 2 : 1);
    const int offset = MenuPage ? MenuOffset : (page == 2 ? RichEdit2 : RichEdit1)->SelStart();
    MenuPage = 0;
    if (Reading->IsReading() || Reading->Speaking)
        StopClick();
    Reading->PlaceAtWord(page, offset);
    SyncCaretFocus();
    Speak->setChecked(true);
    SpeakClick();
}

void TReaderForm::ListEngines()
{
    Reading->ListEngines();
    connect(TTSBox, &QComboBox::activated, this, Guard([this] {
        Reading->EntryChosen();
        TTSEngChange();
    }));
}

void TReaderForm::TTSEngChange()
{
    if (Reading->EngineChange())
        TrackBarsChange();
}

void TReaderForm::TTSBoxDropDown()
{
    // The open list shows whole entries: the box reaches across the panel,
    // and the dictionary check box moves up level with it.
    TTSBox->resize(SpPanel->width() - TTSBox->x() - 1, TTSBox->height());
    CB_UseDic->move(CB_UseDic->x(), TTSBox->y());
}

void TReaderForm::TrackBarsChange()
{
    Reading->ParametersChanged();
    RefreshTrackBarHints();
    // The value follows a drag at the pointer.
    for (QSlider *bar : { TrackBar1, TrackBar2, TrackBar3 })
        if (bar->isSliderDown())
            QToolTip::showText(QCursor::pos(), bar->toolTip(), bar);
    const int interval = Round((TrackBar1->maximum() - TrackBar1->minimum() - TrackBar1->value()) / 600.0);
    ScrollTimer->setInterval(interval);
    if (interval == 0)
        ScrollTimer->stop(); // an interval of 0 leaves auto-scroll idle
    else if (InAutoScroll() && !ScrollTimer->isActive())
        ScrollTimer->start();
    FocusActiveRichEdit();
}

void TReaderForm::RefreshTrackBarHints()
{
    const int p2 = TrackBar2->value(), p3 = TrackBar3->value();
    TrackBar1->setToolTip(
        Label1->toolTip() + QLatin1Char(' ') + QString::number(Percent(TrackBar1)) + QLatin1Char('%'));
    TrackBar2->setToolTip(Label2->toolTip() + QLatin1Char(' ') + QString::number(Percent(TrackBar2))
        + QStringLiteral("% [") + QString::number(p2) + QLatin1Char(']'));
    TrackBar3->setToolTip(Label3->toolTip() + QLatin1Char(' ') + QString::number(Percent(TrackBar3))
        + QStringLiteral("% [") + QString::number(p3) + QLatin1Char(']'));
}

void TReaderForm::SpeakClick()
{
    if (Book.BookFile().isEmpty() && !PadMode)
        return;
    // A book being recorded chapter by chapter holds the engine.
    if (Recorder->IsRecordingBook())
        return;
    // Reading starts with the saved voice once the service has listed it.
    if (Reading->WaitForVoices([this] { SpeakClick(); }))
        return;
    if (!Reading->EngineReady)
        TTSEngChange();
    // The focus comes back to the pages here (from the Speak button): the
    // pages keep their notices from the screen reader before it moves, or
    // it would read their line over the voice that starts.
    HoldCaretNotices(true);
    TrackBarsChange();
    Reading->Start();
    StopByEscape->setEnabled(Reading->SpeechTimer->isActive() || Reading->Recording);
    FocusActiveRichEdit();
}

void TReaderForm::StopClick()
{
    Reading->Stop();
    StopByEscape->setEnabled(false);
    FocusActiveRichEdit();
    if (Reading->Recording)
        Recorder->Stop();
}

// Reading stops to be taken up again: the next Speak, after a restart too,
// begins at the sentence that was sounding.
void TReaderForm::StopAtSentence()
{
    if (Reading->IsReading() && !Reading->Recording)
        Reading->KeepHeardSentence();
    StopClick();
}

void TReaderForm::SpeakDblClick()
{
    if (Reading->Speaking || Reading->IsWaitingForVoices()) {
        StopAtSentence();
    } else {
        Speak->setChecked(true);
        SpeakClick();
    }
}

void TReaderForm::SayText(const QString &text)
{
    if (!Reading->SpeechAvailable)
        return;
    if (Reading->WaitForVoices([this, text] { SayText(text); }))
        return;
    if (!Reading->EngineReady)
        TTSEngChange();
    if (!Reading->Engine())
        return;
    StopClick();
    Reading->Say(text);
}

void TReaderForm::RefreshSpeechControls()
{
    const bool speaking = Reading->Speaking;
    // A start waiting for the service's voices shows as taken.
    const bool pressed = (speaking || Reading->IsWaitingForVoices()) && !Reading->Recording;
    if (Speak->isChecked() != pressed)
        Speak->setChecked(pressed);
    TTSBox->setEnabled(!speaking);
    OtherVoiceBox->setEnabled(!speaking);
    RecSpeak->setChecked(Reading->Recording);
    RecSpeak->setEnabled(Reading->SpeechAvailable && Reading->EntryCanRecord(TTSBox->currentIndex()));
    StopByEscape->setEnabled(
        speaking || Reading->IsWaitingForVoices() || Reading->Recording || Reading->SpeechTimer->isActive());
}

} // namespace app

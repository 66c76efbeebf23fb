// Speech: the engine list, opening the selected engine, voice parameters
// and the reading loop (recording into files: ReaderFormRecord.cpp).
#include "app/ReaderForm.h"

#include "app/Artwork.h"
#include "core/Rounding.h"
#include "speech/ChunkCutter.h"
#include "speech/EngineList.h"
#include "speech/EspeakEngine.h"
#include "speech/ReadingQueue.h"
#include "speech/SpeechdVoice.h"
#include "view/PageControl.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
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

QPixmap TReaderForm::PointerPicture(int width)
{
    return PointerImage(width);
}

void TReaderForm::ListEngines()
{
    // eSpeak NG's voices first, then the speech service's voices. The
    // service takes seconds to list thousands of voices: they are read in the
    // background and join the box when they come (VoicesListed).
    const speech::EngineListing listing = speech::ListEngines(nullptr);
    TTSBox->addItems(listing.Entries);
    Sapi4EngineCount = listing.Sapi4EngineCount;
    ModeList = speech::EspeakEngine::Modes();
    SpVoice = std::make_unique<speech::SpeechdVoice>(this);
    VoicesPending = true;
    connect(SpVoice.get(), &speech::SpeechdVoice::Ready, this, Guard([this](bool open) { VoicesListed(open); }));
    // A daemon that answers is waited for while it lists, however slowly
    // (thousands of voices on a busy machine); one that does not answer is
    // given up after 3 s.
    SpVoice->OpenInBackground(3000, 60000);
    connect(TTSBox, &QComboBox::activated, this, Guard([this] {
        PendingEngIndex = -1; // the user's choice wins over the saved one
        TTSEngChange();
    }));
}

void TReaderForm::VoicesListed(bool open)
{
    VoicesPending = false;
    if (!open) {
        // No service: only the modes stay listed.
        SpVoice.release()->deleteLater();
    } else {
        QStringList entries;
        for (const speech::SpeechdVoice::VoiceInfo &voice : SpVoice->GetVoices())
            entries << speech::VoiceEntryText(voice.Description);
        TTSBox->addItems(entries);
        // The voice reports its state changes: no need to poll it.
        connect(SpVoice.get(), &speech::SpeechdVoice::RunningStateChanged, this, Guard([this](int state) {
            if (SapiVersion != 5)
                return;
            if (state == speech::SpeechdVoice::StateSpeaking)
                Speaking = true;
            else if (state == speech::SpeechdVoice::StateDone)
                SetSpeaking(false);
        }));
        connect(SpVoice.get(), &speech::SpeechEngine::TextDataDone, this, Guard([this](quint64 id) {
            if (SapiVersion == 5 && PassQueue->Done(id) && SpeechTimer->isActive())
                QTimer::singleShot(0, this, Guard([this] { SpeechTimerExec(); }));
        }));
        connect(
            SpVoice.get(), &speech::SpeechEngine::Failed, this, Guard([this](const core::Message &message) {
                SpeechTimer->stop();
                SetSpeaking(false);
                ShowMessage(Words(message));
            }));
        ConnectFollowEngine(SpVoice.get(), 5);
    }
    // The saved entry names a voice: it is selected now, as the settings
    // would have done had the list been there (this opens nothing).
    if (PendingEngIndex >= 0 && PendingEngIndex < TTSBox->count()) {
        TTSBox->setCurrentIndex(PendingEngIndex);
        // Its volume and speed were saved in the voice's units (0..100,
        // -10..10): the bars take them in those ranges, unless the user has
        // moved them meanwhile.
        if (SapiVersion == 0 && TrackBar1->value() == SavedVolume && TrackBar3->value() == SavedSpeed
            && SavedVolume >= 0 && SavedVolume <= 100 && SavedSpeed >= -10 && SavedSpeed <= 10) {
            TrackBar1->setRange(0, 100);
            TrackBar1->setValue(SavedVolume);
            TrackBar3->setRange(-10, 10);
            TrackBar3->setValue(SavedSpeed);
        }
    }
    PendingEngIndex = -1;
    if (!SpeechAvailable && TTSBox->count() > 0) {
        SpeechAvailable = true;
        Speak->setEnabled(true);
        SpeedButton11->setEnabled(true);
        SpeedButton12->setEnabled(true);
        if (QFileInfo::exists(DictPath))
            Dict.Load(DictPath);
        RefreshDictionaryList();
    }
    if (AfterVoiceList) {
        const std::function<void()> action = std::move(AfterVoiceList);
        AfterVoiceList = nullptr;
        action();
    }
}

bool TReaderForm::WaitForVoices(std::function<void()> action)
{
    // Only a saved voice that is not listed yet is worth waiting for; the
    // modes are there from the start.
    if (!VoicesPending || PendingEngIndex < 0)
        return false;
    AfterVoiceList = std::move(action);
    return true;
}

void TReaderForm::SetSpeaking(bool speaking)
{
    Speaking = speaking;
    // The reading loop takes the next chunk as soon as the engine is free.
    if (!speaking && SpeechTimer->isActive())
        QTimer::singleShot(0, this, Guard([this] { SpeechTimerExec(); }));
}

void TReaderForm::TTSEngChange()
{
    if (TTSBox->count() == 0 || !SpeechAvailable)
        return;
    // The kind whose units the bars hold (the saved engine's kind from
    // start-up on); a conversion happens only when the kind changes.
    const int prev = BarRangesKind;
    const int prevVersion = SapiVersion;
    const int i = TTSBox->currentIndex();
    SapiVersion = i < Sapi4EngineCount ? 4 : 5;
    if (SapiVersion == 5) {
        if (!SpVoice || !SpVoice->Voice(i - Sapi4EngineCount)) {
            // The service refused the voice: the box goes back to the entry
            // that is still in effect, so that what it shows is what speaks.
            const QString why
                = SpVoice ? Words(SpVoice->ErrorMessage()) : Msg(QStringLiteral("Msg_SpeechdNotConnected"));
            SapiVersion = prevVersion;
            TTSBox->setCurrentIndex(prevVersion == 0 ? -1 : OpenedEngIndex);
            ShowMessage(why);
            return;
        }
        // Volume and speed in the voice's units, computed in the old ranges;
        // the position is set after the new range, so nothing is clipped.
        const int vol = Round((TrackBar1->value() - TrackBar1->minimum()) * 100.0
            / qMax(1, TrackBar1->maximum() - TrackBar1->minimum()));
        const int rate = Round((TrackBar3->value() - TrackBar3->minimum()) * 20.0
                             / qMax(1, TrackBar3->maximum() - TrackBar3->minimum()))
            - 10;
        SetTrackBarRanges(5);
        TrackBar1->setValue(vol);
        TrackBar3->setValue(rate);
    } else {
        if (!TtsCentral) {
            TtsCentral = std::make_unique<speech::EspeakEngine>(this);
            connect(TtsCentral.get(), &speech::SpeechEngine::TextDataStarted, this, Guard([this] {
                if (SapiVersion == 4)
                    Speaking = true;
            }));
            connect(TtsCentral.get(), &speech::SpeechEngine::TextDataDone, this, Guard([this](quint64 id) {
                if (SapiVersion != 4)
                    return;
                // The chunk queued behind this one sounds now: the reading
                // point follows it at the loop's next step.
                const bool due = PassQueue->Done(id);
                if (!TtsCentral->Speaking())
                    SetSpeaking(false);
                else if (due && SpeechTimer->isActive())
                    QTimer::singleShot(0, this, Guard([this] { SpeechTimerExec(); }));
            }));
            connect(TtsCentral.get(), &speech::SpeechEngine::Failed, this,
                Guard([this](const core::Message &message) {
                    SpeechTimer->stop();
                    SetSpeaking(false);
                    if (Recording)
                        AbortRecording(Words(message)); // a file that cannot be written ends the recording
                    else
                        ShowMessage(Words(message));
                }));
            ConnectFollowEngine(TtsCentral.get(), 4);
        }
        const auto dest
            = Recording ? speech::EspeakEngine::Destination::File : speech::EspeakEngine::Destination::Sound;
        // An index of -1 (nothing selected) opens the first mode.
        if (!TtsCentral->Select(i, dest)) {
            EngineUsable = false;
            SpeechTimer->stop();
            SetSpeaking(false);
            ShowMessage(Words(TtsCentral->ErrorMessage()));
            return;
        }
        EngineUsable = true;
        if (Recording && !TtsCentral->Set(RecordFile, RecordFormat, RecordTags, RecordSubtitles)) {
            // The file cannot be made: say so now, not at the first text.
            AbortRecording(Words(TtsCentral->ErrorMessage()));
            return;
        }
        // Volume: back to the engine's range. A voice silenced to 0 comes
        // back at full volume; a mode's own 0 stays what the user set.
        if (prev == 5) {
            const int volume = Round(TrackBar1->value() * 65535.0 / 100.0);
            TrackBar1->setRange(0, 65535);
            TrackBar1->setValue(volume == 0 ? 65535 : volume);
        } else {
            TrackBar1->setRange(0, 65535);
        }
        // Pitch and speed ranges, probed from the engine.
        TtsCentral->PitchSet(0);
        const int pitchMin = TtsCentral->PitchGet();
        TtsCentral->PitchSet(65535);
        TrackBar2->setRange(pitchMin, TtsCentral->PitchGet());
        TtsCentral->SpeedSet(0);
        const int speedMin = int(TtsCentral->SpeedGet());
        TtsCentral->SpeedSet(0xFFFFFFFFu);
        TrackBar3->setRange(speedMin, int(TtsCentral->SpeedGet()));
    }
    EngineReady = true;
    OpenedEngIndex = i;
    BarRangesKind = SapiVersion;
    TrackBarsChange();
}

void TReaderForm::TTSBoxDropDown()
{
    // The open list shows whole entries: the box reaches across the panel,
    // and the dictionary check box moves up level with it.
    TTSBox->resize(SpPanel->width() - TTSBox->x() - 1, TTSBox->height());
    CB_UseDic->move(CB_UseDic->x(), TTSBox->y());
}

void TReaderForm::SetTrackBarRanges(int kind)
{
    if (kind == 4) {
        // What probing a mode gives: the engine clamps to these.
        TrackBar1->setRange(0, 65535);
        TrackBar2->setRange(speech::EspeakEngine::PitchMin, speech::EspeakEngine::PitchMax);
        TrackBar3->setRange(int(speech::EspeakEngine::SpeedMin), int(speech::EspeakEngine::SpeedMax));
    } else {
        TrackBar1->setRange(0, 100); // the pitch keeps its range: a voice has none
        TrackBar3->setRange(-10, 10);
    }
    BarRangesKind = kind;
}

void TReaderForm::TrackBarsChange()
{
    const int p1 = TrackBar1->value(), p2 = TrackBar2->value(), p3 = TrackBar3->value();
    if (SapiVersion == 4 && TtsCentral && EngineUsable) {
        const quint32 v = quint32(p1) * 65537u;
        if (Speaking)
            TtsCentral->WaveOutVolumeSet(v);
        else
            TtsCentral->VolumeSet(v);
        TtsCentral->PitchSet(quint16(p2));
        TtsCentral->SpeedSet(quint32(qMax(0, p3)));
    } else if (SapiVersion == 5 && SpVoice) {
        SpVoice->Volume(p1);
        SpVoice->Rate(p3);
    }
    RefreshTrackBarHints();
    // The value follows a drag at the pointer.
    for (QSlider *bar : { TrackBar1, TrackBar2, TrackBar3 })
        if (bar->isSliderDown())
            QToolTip::showText(QCursor::pos(), bar->toolTip(), bar);
    const int interval = Round((TrackBar1->maximum() - TrackBar1->minimum() - p1) / 600.0);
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
    if (BookRec)
        return;
    // Reading starts with the saved voice once the service has listed it.
    if (WaitForVoices([this] { SpeakClick(); }))
        return;
    if (!EngineReady)
        TTSEngChange();
    TrackBarsChange();
    PassQueue->Clear();
    SpokenChunks.clear();
    ClearSpokenMarks();
    if (SapiVersion == 4 && TtsCentral && EngineUsable) {
        SpeechTimer->stop();
        TtsCentral->AudioReset();
        SpeechTimer->start();
    } else if (SapiVersion == 5) {
        SpeechTimer->stop();
        // The voice forgets the chunk waiting behind the sounding one, as
        // the in-process engine does: the loop hands it over again.
        if (SpVoice)
            SpVoice->Purge();
        SpeechTimer->start();
    }
    if (SpeechTimer->isActive())
        SleepArm();
    StopByEscape->setEnabled(SpeechTimer->isActive() || Recording);
    FocusActiveRichEdit();
}

void TReaderForm::StopClick()
{
    AfterVoiceList = nullptr; // a start still waiting for the voices is called off
    SpeechTimer->stop();
    // Forgotten before the engine is silenced, so that its last notices
    // move nothing.
    PassQueue->Clear();
    SpokenChunks.clear();
    ClearSpokenMarks();
    Speaking = false;
    StopByEscape->setEnabled(false);
    FocusActiveRichEdit();
    SleepDisarm();
    if (!EngineReady)
        return;
    if (SapiVersion == 4 && TtsCentral)
        TtsCentral->AudioReset();
    else if (SapiVersion == 5 && SpVoice)
        SpVoice->Purge();
    Speaking = false;
    if (Recording)
        EndRecording();
}

void TReaderForm::SpeakDblClick()
{
    if (Speaking || AfterVoiceList) {
        StopClick();
    } else {
        Speak->setChecked(true);
        SpeakClick();
    }
}

// One step of the reading loop. Beyond handing the next chunk over when the
// engine is free, the step hands one chunk ahead while the current one
// sounds, so that the engine never waits for the window between two chunks
// (a wait there is heard as a gap, from the sound output's buffer and the
// notice's way back to the window). The reading point still moves as the
// chunks sound, one after the other.
void TReaderForm::SpeechTimerExec()
{
    if (!SpeechAvailable || (SapiVersion == 4 && (!TtsCentral || !EngineUsable)))
        return;
    if (!SpeechTimer->isActive())
        return;
    speech::ReadingQueue *queue = PassQueue;
    const int window = qMax(speech::MinSpeechBufSize, SpeechBufSize);
    // Puts the reading point past a chunk that sounds now, and goes on to
    // the next page or spread where this one is used up.
    auto apply = [&](const speech::ReadingQueue::Move &move) {
        if (move.Page == 0) {
            if (!PadMode)
                return;
            // The next piece shows highlighted.
            const QString text = ReText->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
            const int next = qMin(PadTextLength(), move.Caret);
            QTextCursor c = ReText->textCursor();
            c.setPosition(PadOffsetToPosition(next));
            const int ahead = speech::NextChunkLength(text, next, window);
            c.setPosition(PadOffsetToPosition(qMin(PadTextLength(), next + ahead)), QTextCursor::KeepAnchor);
            ReText->setTextCursor(c);
            return;
        }
        view::PageControl *page = move.Page == 1 ? RichEdit1 : RichEdit2;
        page->SetSelStart(qMin(page->TextLength(), move.Caret));
        if (page->SelStart() < page->TextLength())
            return;
        if (move.Page == 1) {
            Layout.ActivePage = 2;
            FocusActiveRichEdit();
            RichEdit2->SetSelStart(0);
        } else {
            // At the end of the book the pass ends once the last chunk has
            // been spoken, not while it is still sounding.
            if (Layout.CurLine == Book.LastLine() - 1 && !Layout.EndCarried)
                queue->Finish();
            else
                LayOutSpreadNow();
            RichEdit1->SetSelStart(0);
        }
    };
    if (const auto due = queue->TakeDue())
        apply(*due);
    if (queue->IsFinishing()) {
        if (!Speaking)
            StopClick();
        return;
    }
    // While a chunk sounds, one more may wait behind it; otherwise the loop
    // waits for the engine as before.
    const bool ahead = Speaking;
    if (ahead && !queue->CanQueue())
        return;
    QString text;
    int caret = 0;
    int pageNumber = 0;
    if (PadMode) {
        if (PadCaretOffset() >= PadTextLength()) {
            if (ahead)
                queue->Finish();
            else
                StopClick();
            return;
        }
        text = ReText->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        caret = PadCaretOffset();
    } else {
        pageNumber = Layout.ActivePage == 1 ? 1 : 2;
        view::PageControl *page = pageNumber == 1 ? RichEdit1 : RichEdit2;
        text = page->Text();
        caret = page->SelStart();
    }
    int k = speech::NextChunkLength(text, caret, window);
    // The sleep timer's chapter end: nothing of the next chapter is read.
    if (const int end = PadMode ? -1 : ChapterEndOffset(pageNumber); end >= 0) {
        const int from = qMax(caret - 1, 0);
        if (QStringView(text).mid(from, qMax(0, end - from)).trimmed().isEmpty()) {
            if (ahead)
                queue->Finish();
            else
                StopClick();
            return;
        }
        if (end < from + k)
            k = end - from;
    }
    const speech::SpokenText spoken = CB_UseDic->isChecked()
        ? Dict.ApplyDictionaryMapped(text.mid(qMax(caret - 1, 0), k))
        : speech::SpokenText::Identity(text.mid(qMax(caret - 1, 0), k));
    const QString chunk = spoken.Text;
    // An empty chunk is never queued ahead: a voice reports nothing for it.
    // It waits until the engine is free.
    if (ahead && chunk.isEmpty())
        return;
    if (!ahead)
        Speaking = true;
    queue->LastHanded = 0;
    SpeakText(chunk);
    if (!SpeechTimer->isActive())
        return; // the engine refused the text and the pass has ended
    if (queue->LastHanded) {
        SpokenChunk &held = SpokenChunks[queue->LastHanded];
        held.Page = pageNumber;
        held.Start = qMax(caret - 1, 0);
        held.Source = text;
        held.Revision = PadMode ? ReText->document()->revision() : -1;
        held.Spoken = spoken;
    }
    const speech::ReadingQueue::Move move { pageNumber, int(qMin<qsizetype>(text.size(), caret + k)) };
    if (ahead) {
        queue->Queued(queue->LastHanded, move);
        return;
    }
    queue->Sounding(queue->LastHanded);
    apply(move);
}

void TReaderForm::SpeakText(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (SpeakTap)
        SpeakTap(text);
    speech::ReadingQueue *queue = PassQueue;
    if (SapiVersion == 4 && TtsCentral) {
        queue->LastHanded = TtsCentral->TextData(text);
        if (!queue->LastHanded) {
            // The engine took nothing: end the pass instead of waiting for a
            // notice that will never come. A recording ends with it, once:
            // the reset drops the engine's own late notice of the failure.
            const QString why = Words(TtsCentral->ErrorMessage());
            if (Recording) {
                AbortRecording(why);
                return;
            }
            SpeechTimer->stop();
            Speaking = false;
            ShowMessage(why);
        }
    } else if (SapiVersion == 5 && SpVoice && !text.isEmpty()) {
        // A voice takes its volume with each text: a fade goes on lowering it.
        SpVoice->Volume(Fading ? int(TrackBar1->value() * FadeLevel) : TrackBar1->value());
        SpVoice->Rate(TrackBar3->value());
        queue->LastHanded = SpVoice->Speak(text);
        if (!queue->LastHanded) {
            SpeechTimer->stop();
            Speaking = false;
            ShowMessage(Words(SpVoice->ErrorMessage()));
        }
    } else if (SapiVersion == 5) {
        Speaking = false; // nothing to say: the voice reports nothing either
    }
}

void TReaderForm::SayText(const QString &text)
{
    if (!SpeechAvailable)
        return;
    if (WaitForVoices([this, text] { SayText(text); }))
        return;
    if (!EngineReady)
        TTSEngChange();
    if (SapiVersion == 4 && (!TtsCentral || !EngineUsable))
        return;
    StopClick();
    SpeakText(text);
}

void TReaderForm::RefreshSpeechControls()
{
    if (SapiVersion == 5 && Speaking && SpVoice)
        SpVoice->Rate(TrackBar3->value());
    // A start waiting for the service's voices shows as taken.
    const bool pressed = (Speaking || AfterVoiceList) && !Recording;
    if (Speak->isChecked() != pressed)
        Speak->setChecked(pressed);
    TTSBox->setEnabled(!Speaking);
    RecSpeak->setChecked(Recording);
    RecSpeak->setEnabled(SpeechAvailable && TTSBox->currentIndex() < Sapi4EngineCount);
    StopByEscape->setEnabled(Speaking || AfterVoiceList || Recording || SpeechTimer->isActive());
}

} // namespace app

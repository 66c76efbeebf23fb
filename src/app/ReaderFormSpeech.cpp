// Speech: the engine list, opening the selected engine, voice parameters,
// the reading loop and recording to a wave file.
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
    // eSpeak NG's voices first, then the speech service's voices.
    auto voice = std::make_unique<speech::SpeechdVoice>(this);
    const speech::EngineListing listing = speech::ListEngines(voice.get(), QString(), 3000);
    TTSBox->addItems(listing.Entries);
    Sapi4EngineCount = listing.Sapi4EngineCount;
    ModeList = speech::EspeakEngine::Modes();
    if (voice->IsOpen()) {
        SpVoice = std::move(voice);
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
        connect(SpVoice.get(), &speech::SpeechEngine::Failed, this, Guard([this](const QString &message) {
            SpeechTimer->stop();
            SetSpeaking(false);
            ShowMessage(message);
        }));
    }
    connect(TTSBox, &QComboBox::activated, this, Guard([this] { TTSEngChange(); }));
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
    const int i = TTSBox->currentIndex();
    SapiVersion = i < Sapi4EngineCount ? 4 : 5;
    if (SapiVersion == 5) {
        if (SpVoice)
            SpVoice->Voice(i - Sapi4EngineCount);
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
            connect(TtsCentral.get(), &speech::SpeechEngine::Failed, this, Guard([this](const QString &message) {
                SpeechTimer->stop();
                SetSpeaking(false);
                ShowMessage(message);
            }));
        }
        const auto dest
            = Recording ? speech::EspeakEngine::Destination::File : speech::EspeakEngine::Destination::Sound;
        // An index of -1 (nothing selected) opens the first mode.
        if (!TtsCentral->Select(i, dest)) {
            EngineUsable = false;
            SpeechTimer->stop();
            SetSpeaking(false);
            ShowMessage(TtsCentral->ErrorString());
            return;
        }
        EngineUsable = true;
        if (Recording)
            TtsCentral->Set(RecordFile);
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
    BarRangesKind = SapiVersion;
    TrackBarsChange();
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
    if (BookFile.isEmpty() && !PadMode)
        return;
    if (!EngineReady)
        TTSEngChange();
    TrackBarsChange();
    PassQueue->Clear();
    if (SapiVersion == 4 && TtsCentral && EngineUsable) {
        SpeechTimer->stop();
        TtsCentral->AudioReset();
        SpeechTimer->start();
    } else if (SapiVersion == 5) {
        SpeechTimer->stop();
        SpeechTimer->start();
    }
    FocusActiveRichEdit();
}

void TReaderForm::StopClick()
{
    SpeechTimer->stop();
    // Forgotten before the engine is silenced, so that its last notices
    // move nothing.
    PassQueue->Clear();
    Speaking = false;
    FocusActiveRichEdit();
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
    if (Speaking) {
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
            if (Layout.CurLine == LastLine - 1)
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
    const int k = speech::NextChunkLength(text, caret, window);
    QString chunk = text.mid(qMax(caret - 1, 0), k);
    if (CB_UseDic->isChecked())
        chunk = Dict.ApplyDictionary(chunk);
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
            // notice that will never come.
            SpeechTimer->stop();
            Speaking = false;
            ShowMessage(TtsCentral->ErrorString());
        }
    } else if (SapiVersion == 5 && SpVoice && !text.isEmpty()) {
        SpVoice->Volume(TrackBar1->value());
        SpVoice->Rate(TrackBar3->value());
        queue->LastHanded = SpVoice->Speak(text);
        if (!queue->LastHanded) {
            SpeechTimer->stop();
            Speaking = false;
            ShowMessage(SpVoice->ErrorString());
        }
    } else if (SapiVersion == 5) {
        Speaking = false; // nothing to say: the voice reports nothing either
    }
}

void TReaderForm::SayText(const QString &text)
{
    if (!SpeechAvailable)
        return;
    if (!EngineReady)
        TTSEngChange();
    if (SapiVersion == 4 && (!TtsCentral || !EngineUsable))
        return;
    StopClick();
    SpeakText(text);
}

void TReaderForm::SaveToWav_Click()
{
    if (BookFile.isEmpty() && !PadMode)
        return;
    if (!EngineReady)
        TTSEngChange();
    TrackBarsChange();
    const bool modeSelected = TTSBox->currentIndex() < Sapi4EngineCount;
    if (modeSelected) {
        if (Recording) {
            StopClick();
            return;
        }
        const QString file = ChooseSaveFile
            ? ChooseSaveFile()
            : QFileDialog::getSaveFileName(this, QString(), QString(), QStringLiteral("Wave (*.wav)"));
        if (file.isEmpty())
            return;
        RecordFile = file.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive) ? file : file + ".wav";
        Recording = true;
        TTSEngChange();
        SpeakClick();
    } else {
        ShowMessage(Msg(QStringLiteral("Msg_RecordApi4Only")) + QLatin1Char('\r'));
    }
}

QString TReaderForm::RecordedSizeMessage(const QString &file, const QString &written)
{
    return QString::number(library::FileSizeBytes(file) / 1024) + written;
}

void TReaderForm::EndRecording()
{
    if (TtsCentral)
        TtsCentral->Flush();
    Recording = false;
    ShowMessage(RecordedSizeMessage(RecordFile, Msg(QStringLiteral("Msg_KbWritten"))));
    TTSEngChange();
}

void TReaderForm::RefreshSpeechControls()
{
    if (SapiVersion == 5 && Speaking && SpVoice)
        SpVoice->Rate(TrackBar3->value());
    const bool pressed = Speaking && !Recording;
    if (Speak->isChecked() != pressed)
        Speak->setChecked(pressed);
    TTSBox->setEnabled(!Speaking);
    RecSpeak->setChecked(Recording);
    RecSpeak->setEnabled(SpeechAvailable && TTSBox->currentIndex() < Sapi4EngineCount);
}

} // namespace app

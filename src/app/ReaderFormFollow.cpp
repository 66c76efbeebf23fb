// Following the voice: the sentence and the word being heard marked on the
// page or the pad, and the sleep timer that ends reading after a while or
// at the end of the chapter.
#include "app/ReaderForm.h"

#include "view/PageControl.h"

#include <QAction>
#include <QActionGroup>
#include <QDateTime>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTextBlock>
#include <QTimer>

namespace app {

namespace {
// The fade before the sleep timer stops reading.
constexpr int FadeMs = 2000;
constexpr int FadeStepMs = 50;

// The length of the sleep timer's minute. TESSAVON_SLEEP_MINUTE_MS shortens
// it, so that the tests can let "15 minutes" run out in seconds; the fade
// keeps its two real seconds. Unset (as for every reader), a minute is 60 s.
qint64 SleepMinuteMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSAVON_SLEEP_MINUTE_MS", &ok);
    return ok && ms > 0 ? ms : 60000;
}
} // namespace

void TReaderForm::CreateFollowMenu()
{
    CB_MarkWord = new QAction(QStringLiteral("Mark the spoken word"), this);
    CB_MarkWord->setObjectName(QStringLiteral("CB_MarkWord"));
    CB_MarkWord->setCheckable(true);
    CB_MarkWord->setChecked(true);
    connect(CB_MarkWord, &QAction::triggered, this, Guard([this](bool on) {
        if (!on)
            ClearSpokenMarks();
    }));
    SetupPopup->insertAction(SetupPopup_18, CB_MarkWord);

    auto *sleepMenu = new QMenu(QStringLiteral("Stop reading after\u2026"), this);
    SetupPopup_36 = SetupPopup->insertMenu(SetupPopup_18, sleepMenu);
    SetupPopup_36->setParent(this);
    SetupPopup_36->setObjectName(QStringLiteral("SetupPopup_36"));
    auto *group = new QActionGroup(this);
    group->setObjectName(QStringLiteral("SleepGroup"));
    const struct {
        const char *Name;
        const char *Caption;
        int Setting;
    } items[] = {
        { "SleepPopup_00", "Never", 0 },
        { "SleepPopup_15", "15 minutes", 15 },
        { "SleepPopup_30", "30 minutes", 30 },
        { "SleepPopup_45", "45 minutes", 45 },
        { "SleepPopup_60", "60 minutes", 60 },
        { "SleepPopup_Ch", "At the end of this chapter", -1 },
    };
    for (const auto &item : items) {
        auto *a = new QAction(QString::fromLatin1(item.Caption), this);
        a->setObjectName(QLatin1String(item.Name));
        a->setCheckable(true);
        a->setData(item.Setting);
        group->addAction(a);
        sleepMenu->addAction(a);
        SleepItems.append(a);
        const int setting = item.Setting;
        connect(a, &QAction::triggered, this, Guard([this, setting] { SleepItem_Click(setting); }));
    }
    SleepItems.first()->setChecked(true);

    SleepTimer = new QTimer(this);
    SleepTimer->setObjectName(QStringLiteral("SleepTimer"));
    SleepTimer->setSingleShot(true);
    connect(SleepTimer, &QTimer::timeout, this, Guard([this] { SleepTimerTick(); }));
}

void TReaderForm::ConnectFollowEngine(speech::SpeechEngine *engine, int kind)
{
    connect(engine, &speech::SpeechEngine::TextDataStarted, this, Guard([this, kind](quint64 id) {
        if (SapiVersion == kind)
            OnChunkStarted(id);
    }));
    connect(engine, &speech::SpeechEngine::WordSpoken, this,
        Guard([this, kind](quint64 id, int offset, int length) {
            if (SapiVersion == kind)
                OnWordSpoken(id, offset, length);
        }));
    connect(engine, &speech::SpeechEngine::TextDataDone, this, Guard([this](quint64 id) {
        SpokenChunks.remove(id);
    }));
}

void TReaderForm::OnChunkStarted(quint64 id)
{
    const auto it = SpokenChunks.constFind(id);
    if (it == SpokenChunks.constEnd() || !CB_MarkWord->isChecked())
        return;
    // Until the voice names a word (and for voices that never do), the
    // chunk itself is the sentence heard.
    const QString &spoken = it->Spoken.Text;
    int first = 0, last = int(spoken.size());
    while (first < last && spoken.at(first).isSpace())
        ++first;
    while (last > first && spoken.at(last - 1).isSpace())
        --last;
    if (first < last)
        ShowSpokenMark(*it, first, last - first, false);
}

void TReaderForm::OnWordSpoken(quint64 id, int offset, int length)
{
    const auto it = SpokenChunks.constFind(id);
    if (it == SpokenChunks.constEnd() || !CB_MarkWord->isChecked())
        return;
    ShowSpokenMark(*it, offset, length, true);
}

void TReaderForm::ShowSpokenMark(const SpokenChunk &chunk, int start, int length, bool word)
{
    const QPair<int, int> range = chunk.Spoken.SourceRange(start, length);
    if (range.first < 0)
        return;
    const int from = chunk.Start + range.first;
    QPair<int, int> sentence { from, range.second };
    if (word)
        sentence = speech::SentenceAround(chunk.Source, from, from + range.second);
    if (chunk.Page == 0) {
        if (!PadMode || ReText->document()->revision() != chunk.Revision)
            return;
        auto selection = [this](int at, int n, const QTextCharFormat &format) {
            QTextEdit::ExtraSelection s;
            s.cursor = QTextCursor(ReText->document());
            s.cursor.setPosition(PadOffsetToPosition(at));
            s.cursor.setPosition(PadOffsetToPosition(at + n), QTextCursor::KeepAnchor);
            s.format = format;
            return s;
        };
        const QPalette pal = ReText->palette();
        QColor shade = pal.color(QPalette::Highlight);
        shade.setAlphaF(0.22f);
        QTextCharFormat sentenceFormat;
        sentenceFormat.setBackground(shade);
        QList<QTextEdit::ExtraSelection> marks { selection(sentence.first, sentence.second, sentenceFormat) };
        if (word) {
            QTextCharFormat wordFormat;
            wordFormat.setBackground(pal.color(QPalette::Highlight));
            wordFormat.setForeground(pal.color(QPalette::HighlightedText));
            marks.append(selection(from, range.second, wordFormat));
        }
        ReText->setExtraSelections(marks);
        return;
    }
    view::PageControl *page = chunk.Page == 1 ? RichEdit1 : RichEdit2;
    // A chunk of a spread that has been turned away: its words are not shown.
    if (page->Text() != chunk.Source)
        return;
    page->SetSpokenMark(sentence.first, sentence.second, word ? from : 0, word ? range.second : 0);
    // The reader sees the pages' pictures: they follow the mark.
    DrawPagePicture(chunk.Page);
    view::PageControl *other = chunk.Page == 1 ? RichEdit2 : RichEdit1;
    if (other->HasSpokenMark()) {
        other->ClearSpokenMark();
        DrawPagePicture(chunk.Page == 1 ? 2 : 1);
    }
}

void TReaderForm::ClearSpokenMarks()
{
    for (int page : { 1, 2 }) {
        view::PageControl *control = page == 1 ? RichEdit1 : RichEdit2;
        if (control && control->HasSpokenMark()) {
            control->ClearSpokenMark();
            DrawPagePicture(page);
        }
    }
    if (ReText && !ReText->extraSelections().isEmpty())
        ReText->setExtraSelections({});
}

void TReaderForm::SleepItem_Click(int setting)
{
    SleepSetting = setting;
    for (QAction *a : std::as_const(SleepItems))
        if (a->data().toInt() == setting)
            a->setChecked(true);
    // A choice made while reading counts from now.
    if (SpeechTimer && SpeechTimer->isActive())
        SleepArm();
    else
        SleepDisarm();
}

void TReaderForm::SleepArm()
{
    SleepDisarm();
    // Minutes are listening time: a recording runs faster than it sounds,
    // and is written whole.
    if (SleepSetting > 0 && Recording)
        return;
    if (SleepSetting > 0) {
        const qint64 span = qint64(SleepSetting) * SleepMinuteMs();
        SleepDeadline = QDateTime::currentMSecsSinceEpoch() + span;
        SleepTimer->start(int(qMax<qint64>(0, span - FadeMs)));
        return;
    }
    if (SleepSetting != -1 || PadMode || Book.BookFile().isEmpty())
        return;
    // The chapter ends at the first contents entry after the reading point:
    // one on this spread counts when its heading lies ahead of the caret.
    const int page = Layout.ActivePage == 1 ? 1 : 2;
    const int caret = (page == 1 ? RichEdit1 : RichEdit2)->SelStart();
    for (const QByteArray &entry : std::as_const(Book.TocLines())) {
        bool ok = false;
        const int n = entry.left(qMax<qsizetype>(0, entry.indexOf('|'))).toInt(&ok);
        if (!ok || n <= Layout.SpreadLine + 1)
            continue;
        if (n > Layout.CurLine) {
            ChapterEndLine = n;
            return;
        }
        ChapterEndLine = n;
        // Ahead means text to read before the heading: standing at a
        // heading (where the last chapter's end stopped) reads that chapter.
        const int from = qMax(caret - 1, 0);
        const int at = ChapterEndOffset(page);
        const QString text = (page == 1 ? RichEdit1 : RichEdit2)->Text();
        if (at > from && !QStringView(text).mid(from, at - from).trimmed().isEmpty())
            return;
        if (page == 1 && ChapterEndOffset(2) >= 0)
            return;
        ChapterEndLine = 0;
    }
}

void TReaderForm::SleepDisarm()
{
    if (SleepTimer)
        SleepTimer->stop();
    SleepDeadline = 0;
    ChapterEndLine = 0;
    if (Fading) {
        Fading = false;
        FadeLevel = 1.0;
        if (TtsCentral)
            TtsCentral->WaveOutVolumeSet(FadeVolume);
        if (SpVoice)
            SpVoice->Volume(TrackBar1->value());
    }
}

void TReaderForm::SleepTimerTick()
{
    if (!SpeechTimer->isActive()) {
        SleepDisarm();
        return;
    }
    const qint64 left = SleepDeadline - QDateTime::currentMSecsSinceEpoch();
    if (!Fading) {
        Fading = true;
        FadeVolume = TtsCentral ? TtsCentral->WaveOutVolumeGet() : 0xFFFFFFFFu;
    }
    if (left <= 0) {
        StopClick(); // puts the volume back
        AnnounceSleepEnd();
        return;
    }
    // The volume falls with the time left, so the voice dies away instead
    // of breaking off.
    const double f = qBound(0.0, double(left) / FadeMs, 1.0);
    FadeLevel = f;
    if (SapiVersion == 4 && TtsCentral) {
        const quint32 l = quint32((FadeVolume & 0xFFFF) * f), r = quint32((FadeVolume >> 16) * f);
        TtsCentral->WaveOutVolumeSet(l | (r << 16));
    } else if (SapiVersion == 5 && SpVoice) {
        SpVoice->Volume(int(TrackBar1->value() * f));
    }
    SleepTimer->start(int(qMin<qint64>(FadeStepMs, left)));
}

int TReaderForm::ChapterEndOffset(int page) const
{
    if (ChapterEndLine <= 0)
        return -1;
    // Read past it without finding its heading: stop where we are.
    if (ChapterEndLine <= Layout.SpreadLine)
        return 0;
    if (ChapterEndLine > Layout.CurLine)
        return -1;
    // By the entry's line, not its text: a heading such as "2" or "II" is
    // found in the middle of sentences too.
    int on = 0, at = 0;
    if (!Layout.LineStart(ChapterEndLine, &on, &at))
        return -1; // nothing of it shows on this spread: the next one stops
    return on == page ? at : -1;
}

} // namespace app

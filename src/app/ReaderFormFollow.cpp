// Following the voice: the sentence and the word being heard, as the
// reading session names them, marked on the page or the pad; the menus of
// the marks and of the sleep timer.
#include "app/ReaderForm.h"

#include "session/ReadingSession.h"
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

// Builds the entries in order ahead of SetupPopup_18: the word-mark switch, then the sleep
// submenu. SetupPopup and SetupPopup_18 must exist before this runs.
void TReaderForm::CreateFollowMenu()
{
    CB_MarkWord = new QAction(QStringLiteral("Mark the spoken word"), this);
    CB_MarkWord->setObjectName(QStringLiteral("CB_MarkWord"));
    CB_MarkWord->setCheckable(true);
    // Checked before the connection below is made, so this first state does not call
    // Reading->SetMarkWords; only later changes do.
    CB_MarkWord->setChecked(true);
    connect(CB_MarkWord, &QAction::toggled, this, Guard([this](bool on) { Reading->SetMarkWords(on); }));
    SetupPopup->insertAction(SetupPopup_18, CB_MarkWord);

    auto *sleepMenu = new QMenu(QStringLiteral("Stop reading after\u2026"), this);
    SetupPopup_36 = SetupPopup->insertMenu(SetupPopup_18, sleepMenu);
    SetupPopup_36->setParent(this);
    SetupPopup_36->setObjectName(QStringLiteral("SetupPopup_36"));
    // An action group is exclusive by default, so checking one sleep entry unchecks the one before
    // it.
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
        // The handler captures this copy by value, because items is a local array that is gone by
        // the time an entry is clicked.
        const int setting = item.Setting;
        connect(a, &QAction::triggered, this, Guard([this, setting] { SleepItem_Click(setting); }));
    }
    // setChecked emits toggled but not triggered, so "Never" is shown as chosen without running
    // SleepItem_Click.
    SleepItems.first()->setChecked(true);
    CreateVoiceChoices();

}

// Page 0 is the pad, 1 is RichEdit1 and any other value RichEdit2. On the pad a wordLength of 0 or
// less marks the sentence alone; the page controls get the numbers as they come.
void TReaderForm::ShowSpokenMark(int page, int sentenceStart, int sentenceLength, int wordStart, int wordLength)
{
    const bool word = wordLength > 0;
    if (page == 0) {
        // Both ends go through PadOffsetToPosition separately: for at = 10 and n = 5 it converts
        // 10 and 15, rather than adding 5 to a converted start.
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
        QList<QTextEdit::ExtraSelection> marks { selection(sentenceStart, sentenceLength, sentenceFormat) };
        if (word) {
            QTextCharFormat wordFormat;
            wordFormat.setBackground(pal.color(QPalette::Highlight));
            wordFormat.setForeground(pal.color(QPalette::HighlightedText));
            // Appended after the sentence so that the word's solid colour is painted over the pale
            // shade.
            marks.append(selection(wordStart, wordLength, wordFormat));
        }
        // This replaces the whole list, so the previous mark disappears without a separate
        // clearing step.
        ReText->setExtraSelections(marks);
        return;
    }
    view::PageControl *control = page == 1 ? RichEdit1 : RichEdit2;
    control->SetSpokenMark(sentenceStart, sentenceLength, wordStart, wordLength);
    // The reader sees the pages' pictures: they follow the mark.
    DrawPagePicture(page);
    // Moving from one page to the other must remove the old mark; the picture is redrawn only if
    // there was one.
    view::PageControl *other = page == 1 ? RichEdit2 : RichEdit1;
    if (other->HasSpokenMark()) {
        other->ClearSpokenMark();
        DrawPagePicture(page == 1 ? 2 : 1);
    }
}

// Controls that are still null are skipped, and only pages that carried a mark are redrawn.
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

// Checking the entry here does not emit triggered, so the handler cannot call itself. A setting
// with no matching entry leaves the check marks alone but still reaches Reading.
void TReaderForm::SleepItem_Click(int setting)
{
    for (QAction *a : std::as_const(SleepItems))
        if (a->data().toInt() == setting)
            a->setChecked(true);
    Reading->SetSleep(setting);
}

} // namespace app

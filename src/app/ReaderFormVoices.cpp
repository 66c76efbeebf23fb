// The voice of each language: the speech panel's box of the voice for the
// languages other than the chosen voice's, and the menu's choices of what
// of the text is read (note references, addresses). The reading session
// cuts the text into runs and picks the voices; the window offers the
// choices and keeps them in the settings.
#include "app/ReaderForm.h"

#include "app/WindowPolish.h"
#include "session/ReadingSession.h"
#include "speech/SpeechEngine.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QMenu>

namespace app {

void TReaderForm::CreateOtherVoiceBox()
{
    OtherVoiceBox = new QComboBox(SpPanel);
    OtherVoiceBox->setObjectName(QStringLiteral("OtherVoiceBox"));
    OtherVoiceBox->setGeometry(314, 1, 134, 20);
    OtherVoiceBox->setEditable(false);
    OtherVoiceBox->setMaxVisibleItems(20);
    OtherVoiceBox->setToolTip(QStringLiteral("for other languages"));
    OtherVoiceBox->setFocusPolicy(Qt::NoFocus);
    OtherVoiceBox->view()->setTextElideMode(Qt::ElideMiddle);
    // The list shows whole names, however narrow a small window made the box.
    OtherVoiceBox->view()->setMinimumWidth(260);
    new MiddleElider(OtherVoiceBox);
    OtherVoiceBox->addItem(Words(core::Message::Keyed("Msg_EachLanguagesVoice")), QString());
    connect(OtherVoiceBox, &QComboBox::activated, this, Guard([this](int index) {
        OtherVoiceSetting = OtherVoiceBox->itemData(index).toString();
        Reading->SetOtherVoice(OtherVoiceSetting);
    }));
}

void TReaderForm::CreateVoiceChoices()
{
    CB_ReadNotes = new QAction(QStringLiteral("Read note markers"), this);
    CB_ReadNotes->setObjectName(QStringLiteral("CB_ReadNotes"));
    CB_ReadNotes->setCheckable(true);
    connect(CB_ReadNotes, &QAction::toggled, this, Guard([this](bool on) { Reading->ReadNoteMarkers = on; }));
    SetupPopup->insertAction(SetupPopup_18, CB_ReadNotes);
    CB_LinkHosts = new QAction(QStringLiteral("Read addresses as their site name"), this);
    CB_LinkHosts->setObjectName(QStringLiteral("CB_LinkHosts"));
    CB_LinkHosts->setCheckable(true);
    CB_LinkHosts->setChecked(true);
    connect(CB_LinkHosts, &QAction::toggled, this, Guard([this](bool on) { Reading->LinksAsHosts = on; }));
    SetupPopup->insertAction(SetupPopup_18, CB_LinkHosts);
}

void TReaderForm::FillOtherVoices()
{
    // The voices of the engine of the entry chosen now, opened or not: the
    // box offers them before reading first starts.
    const QList<speech::SpeechEngine::VoiceChoice> voices = Reading->VoiceChoicesOf(TTSBox->currentIndex());
    const QSignalBlocker quiet(OtherVoiceBox);
    while (OtherVoiceBox->count() > 1)
        OtherVoiceBox->removeItem(1);
    for (const speech::SpeechEngine::VoiceChoice &v : voices)
        OtherVoiceBox->addItem(
            v.Languages.isEmpty() ? v.Name : v.Name + QStringLiteral(" (") + v.Languages.first() + u')', v.Id);
    // A voice saved for an engine of another kind is not this engine's: its
    // languages get their own voices until that engine is back.
    const int saved = OtherVoiceSetting.isEmpty() ? 0 : OtherVoiceBox->findData(OtherVoiceSetting);
    OtherVoiceBox->setCurrentIndex(qMax(0, saved));
    Reading->SetOtherVoice(saved > 0 ? OtherVoiceSetting : QString());
}

} // namespace app

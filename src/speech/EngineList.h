#pragma once

#include "speech/EspeakEngine.h"
#include "speech/SpeechdVoice.h"

#include <QStringList>

namespace speech {

// The entries of the engine box, in its order: the eSpeak NG modes, then the
// Speech Dispatcher voices. An index below Sapi4EngineCount is a mode (and is
// the mode's number for EspeakEngine::Select); from there on index minus
// Sapi4EngineCount is the voice's number for SpeechdVoice::Voice.
struct EngineListing {
    QStringList Entries;
    int Sapi4EngineCount = 0;
    QString VoiceError; // why no voice is listed, when none is
};

// " " + name + "   <4.0>" for a mode, " " + description + "   <5.1>" for a voice.
QString ModeEntryText(const QString &name);
QString VoiceEntryText(const QString &description);

// Lists the modes and, when spVoice is given and its daemon answers within
// timeoutMs, the voices (spVoice stays open for later use). With no daemon
// the list holds the modes only, without waiting for anything.
EngineListing ListEngines(SpeechdVoice *spVoice, const QString &localeName = QString(), int timeoutMs = 3000);

} // namespace speech

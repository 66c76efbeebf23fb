#include "speech/SpeechEngine.h"

namespace speech {

bool SpeechEngine::RecordTo(const QString &, SoundFormat, const SoundTags &, bool)
{
    LastError = core::Message::Keyed("Msg_RecordApi4Only");
    return false;
}

bool SpeechEngine::FinishFile()
{
    LastError = core::Message::Keyed("Msg_NoFileForSpeech");
    return false;
}

} // namespace speech

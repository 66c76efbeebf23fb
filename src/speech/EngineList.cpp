/*
 * Builds the engine box's list with the modes first and the voices after them, so one count is
 * enough to tell which kind an index names.
 */
#include "speech/EngineList.h"

namespace speech {

QString ModeEntryText(const QString &name)
{
    return QLatin1Char(' ') + name + QLatin1String("   <4.0>");
}

QString VoiceEntryText(const QString &description)
{
    return QLatin1Char(' ') + description + QLatin1String("   <5.1>");
}

EngineListing ListEngines(SpeechdVoice *spVoice, const QString &localeName, int timeoutMs)
{
    EngineListing listing;
    for (const EspeakEngine::ModeInfo &mode : EspeakEngine::Modes(localeName))
        listing.Entries.append(ModeEntryText(mode.Name));
    // Must be taken before any voice is added: with 3 modes, index 4 is voice 1.
    listing.Sapi4EngineCount = int(listing.Entries.size());
    if (!spVoice)
        return listing;
    if (!spVoice->Open(timeoutMs)) {
        listing.VoiceError = spVoice->ErrorString();
        return listing;
    }
    for (const SpeechdVoice::VoiceInfo &voice : spVoice->GetVoices())
        listing.Entries.append(VoiceEntryText(voice.Description));
    return listing;
}

} // namespace speech

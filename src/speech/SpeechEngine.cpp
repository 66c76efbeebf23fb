/*
 * Refuses recording for engines that do not override it, leaving the reason in LastError, and
 * picks a voice by language from whatever list the caller passes.
 */
#include "speech/SpeechEngine.h"

#include "speech/LanguageRuns.h"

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

QString SpeechEngine::VoiceForLanguage(const QString &languageTag) const
{
    return FirstVoiceFor(VoiceChoices(), languageTag);
}

QString SpeechEngine::FirstVoiceFor(const QList<VoiceChoice> &voices, const QString &languageTag)
{
    const QString tag = QString(languageTag).replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
    const QString primary = PrimaryLanguage(tag);
    // Otherwise an empty tag could match a voice whose own language is empty.
    if (primary.isEmpty())
        return {};
    // Voices form the outer loop, so the earliest matching voice wins, wherever the language
    // stands in its list.
    auto first = [&](auto matches) -> QString {
        for (const VoiceChoice &v : voices)
            for (const QString &l : v.Languages)
                if (matches(QString(l).replace(QLatin1Char('_'), QLatin1Char('-')).toLower()))
                    return v.Id;
        return {};
    };
    QString id = first([&](const QString &l) { return l == tag; });
    if (id.isEmpty())
        id = first([&](const QString &l) { return l == primary; });
    // With only "fr" and "en-us" voices, "en_GB" fails both passes above and gets "en-us" here.
    if (id.isEmpty())
        id = first([&](const QString &l) { return PrimaryLanguage(l) == primary; });
    return id;
}

} // namespace speech

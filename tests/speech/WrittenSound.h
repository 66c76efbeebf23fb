#pragma once
// eSpeak NG's own rendering of a text as a file: the length that a sound
// heard from the sound server is measured against.
#include "SoundCapture.h"
#include "speech/EspeakEngine.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace speechtest {

// The engine mode of an eSpeak NG voice ("gmw/en"); -1 when there is none.
inline int ModeIndex(const QString &identifier)
{
    const auto modes = speech::EspeakEngine::Modes();
    for (int i = 0; i < modes.size(); ++i)
        if (modes[i].Identifier == identifier)
            return i;
    return -1;
}

// What the engine writes into a file of `texts`, one after the other, each
// by its voice (empty: the mode's own), at `speed` and `pitch` (unset: the
// engine's own); empty when it could not be written.
inline QVector<qint16> WrittenSamples(int mode, const QList<QPair<QString, QString>> &texts,
    std::optional<quint32> speed = {}, std::optional<quint16> pitch = {})
{
    QTemporaryDir dir;
    speech::EspeakEngine f;
    if (!f.Select(mode, speech::EspeakEngine::Destination::File) || !f.Set(dir.filePath("w.wav")))
        return {};
    if (speed)
        f.SpeedSet(*speed);
    if (pitch)
        f.PitchSet(*pitch);
    QSignalSpy done(&f, &speech::EspeakEngine::TextDataDone);
    for (const auto &[text, voice] : texts)
        f.TextData(text, voice);
    if (!QTest::qWaitFor([&] { return done.size() == texts.size(); }, 60000) || !f.Flush())
        return {};
    return ReadWav(dir.filePath("w.wav"));
}

// The length of the sound of a text, from the same engine writing a file:
// from its first to its last sound, or (whole) the file with the silence the
// voice leaves before and after; -1 when it could not be written.
inline double WrittenSeconds(int mode, const QString &text, bool whole = false)
{
    const QVector<qint16> samples = WrittenSamples(mode, { { text, QString() } });
    if (samples.isEmpty())
        return -1;
    return whole ? double(samples.size()) / Rate : Analyse(samples).Seconds();
}

} // namespace speechtest

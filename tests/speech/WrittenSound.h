#pragma once
// eSpeak NG's own rendering of a text as a file: the length that a sound
// heard from the sound server is measured against.
#include "SoundCapture.h"
#include "speech/EspeakEngine.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

// The length of the sound of a text, from the same engine writing a file:
// from its first to its last sound, or (whole) the file with the silence the
// voice leaves before and after; -1 when it could not be written.
inline double WrittenSeconds(int mode, const QString &text, bool whole = false)
{
    QTemporaryDir dir;
    speech::EspeakEngine f;
    if (!f.Select(mode, speech::EspeakEngine::Destination::File) || !f.Set(dir.filePath("w.wav")))
        return -1;
    QSignalSpy done(&f, &speech::EspeakEngine::TextDataDone);
    f.TextData(text);
    if (!QTest::qWaitFor([&] { return done.size() == 1; }, 10000) || !f.Flush())
        return -1;
    const QVector<qint16> samples = ReadWav(dir.filePath("w.wav"));
    return whole ? double(samples.size()) / Rate : Analyse(samples).Seconds();
}

} // namespace speechtest

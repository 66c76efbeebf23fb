#pragma once
// A text handed to the engine the way the window hands it over when it
// records: in the reading loop's chunks (185 characters), two ahead of the
// file. Answers false when the engine refused a chunk.
#include "speech/ChunkCutter.h"
#include "speech/EspeakEngine.h"

#include <QEventLoop>
#include <QString>

#include <algorithm>

inline bool SpeakInChunks(speech::EspeakEngine &engine, const QString &text)
{
    int caret = 0, outstanding = 0;
    bool failed = false;
    QEventLoop loop;
    auto feed = [&] {
        while (outstanding < 2 && caret < text.size()) {
            const int k = speech::NextChunkLength(text, caret, 185);
            if (k <= 0) {
                caret = int(text.size());
                break;
            }
            QString chunk = text.mid(std::max(caret - 1, 0), k);
            caret += k;
            chunk.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (!engine.TextData(chunk)) {
                failed = true;
                loop.quit();
                return;
            }
            ++outstanding;
        }
        if (caret >= text.size() && outstanding == 0)
            loop.quit();
    };
    auto c = QObject::connect(&engine, &speech::SpeechEngine::TextDataDone, [&] {
        --outstanding;
        feed();
    });
    feed();
    if (!failed && (caret < text.size() || outstanding > 0))
        loop.exec();
    QObject::disconnect(c);
    return !failed;
}

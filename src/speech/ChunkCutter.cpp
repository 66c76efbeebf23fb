/*
 * Scans one window of text, remembers the last place of each kind of mark, and returns the length
 * up to the strongest kind found.
 */
#include "speech/ChunkCutter.h"

#include <algorithm>
#include <climits>

namespace speech {

int NextChunkLength(QStringView text, int caret, int speechBufSize)
{
    // The upper clamp keeps "cut + 1" inside int.
    const int n = std::clamp(speechBufSize, MinSpeechBufSize, INT_MAX - 1);
    const int p = std::max(caret, 0);
    const qsizetype start = std::max(p - 1, 0);
    const QStringView window
        = start < text.size() ? text.mid(start, std::min<qsizetype>(n, text.size() - start)) : QStringView();
    // Positions count from 1; 0 means "not in the window".
    qsizetype fullStop = 0, question = 0, phrase = 0, blank = 0;
    for (qsizetype i = 0; i < window.size(); ++i) {
        switch (window[i].unicode()) {
        case u'.':
            fullStop = i + 1;
            break;
        case u'?':
        case u'!':
            question = i + 1;
            break;
        case u',':
        case u';':
        case u':':
        case u'-':
            phrase = i + 1;
            break;
        case u' ':
            blank = i + 1;
            break;
        default:
            break;
        }
    }
    int cut = n;
    // Strongest kind first. In "a. b, c" the full stop at 2 is too early, so the comma at 5 makes
    // the cut.
    for (const qsizetype position : { fullStop, question, phrase, blank }) {
        if (position > 2) {
            cut = int(position);
            break;
        }
    }
    // "Hi, you. Bye" with a window of 10 cuts at 8, and gives 9 from caret 0.
    return p == 0 ? cut + 1 : cut;
}

} // namespace speech

#pragma once
// Where the reading loop cuts the next chunk: at the last sentence or phrase
// mark within a window of SpeechBufSize characters.
#include <QStringView>

namespace speech {

// A window below one character would never move the reading point; smaller
// settings are read as this.
inline constexpr int MinSpeechBufSize = 1;

// Number of characters of the next chunk of `text` with the caret at
// `caret` and a window of `speechBufSize` characters. The window (and the
// chunk) starts at the character before the caret (index 0 at caret 0).
// The cut is at the window's last ".", else its last "?" or "!", else its
// last ",", ";", ":" or "-", else its last blank, counting only marks past
// the window's second character; without one the whole window size is
// taken, even where the text ends sooner. From caret 0 the chunk takes one
// character more, since it begins at the caret itself.
int NextChunkLength(QStringView text, int caret, int speechBufSize);

} // namespace speech

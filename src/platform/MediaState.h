#pragma once
#include <QString>

namespace platform {

// What the player shows of the window.
struct MediaState {
    bool Reading = false;  // a reading pass runs (a recording is no playback)
    bool HasText = false;  // a book or the pad is open
    QString Title;         // the book's title
    QString File;          // the book's file, empty for the pad or none
    bool operator==(const MediaState &) const = default;
};

} // namespace platform

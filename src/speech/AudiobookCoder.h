#pragma once
// An audiobook file: AAC in MP4 (".m4b"), through FFmpeg's libraries, with
// chapter marks, title and author, and a cover picture. Used by
// SoundFileWriter, which owns the file and runs Encode on its encoder
// thread.
#include "core/Message.h"
#include "speech/SoundFileWriter.h"

#include <memory>
#include <vector>

namespace speech {

class AudiobookCoder {
public:
    AudiobookCoder();
    ~AudiobookCoder();
    AudiobookCoder(const AudiobookCoder &) = delete;
    AudiobookCoder &operator=(const AudiobookCoder &) = delete;

    // Starts the file on `io` (an open, seekable file), mono at `rate`.
    bool Open(SoundFileWriter::Io *io, int rate, const SoundTags &tags, core::Message *why);
    bool Encode(const qint16 *samples, int count, core::Message *why);
    // Codes what is left, gives the chapters their places (the sample each
    // begins at, in order; chapters never reached are left out) and
    // completes the file.
    bool Finish(const std::vector<qint64> &chapterStarts, qint64 totalSamples, core::Message *why);

private:
    struct State;
    std::unique_ptr<State> D;
};

} // namespace speech

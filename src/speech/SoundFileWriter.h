#pragma once

#include "core/Message.h"

#include <QString>

#include <memory>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace speech {

// The kinds of file a recording can be: plain wave (RF64 once it passes what
// a RIFF header can count), MP3, Ogg Opus and FLAC.
enum class SoundFormat { Wav, Mp3, Opus, Flac };

// The format a file name asks for by its extension (".wav", ".mp3", ".opus"
// or ".ogg", ".flac", in any case); false when the extension is none of them.
bool FormatFromFileName(const QString &fileName, SoundFormat *format);
// The extension a new file of the format gets, with its dot.
QString FormatExtension(SoundFormat format);
// The name that is really written when the user typed `typed` and chose
// `chosen`: a known extension decides the format; otherwise the chosen
// format's extension is added.
QString RecordingFileName(const QString &typed, SoundFormat chosen, SoundFormat *format);

// What a file says about itself where its format holds tags.
struct SoundTags {
    QString Title;
    QString Album;
    int Track = 0; // 0: none
};

// Writes 16-bit mono speech into a sound file, encoding while it goes: MP3
// through LAME on a thread of its own, Opus and FLAC through libsndfile.
// Compressed formats use settings that suit speech: MP3 at 64 kbit/s, Opus
// at 24 kbit/s on 24 kHz (the engine's rate is resampled, since Opus takes
// only a few rates), FLAC at its middle level.
class SoundFileWriter {
public:
    SoundFileWriter();
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter &) = delete;
    SoundFileWriter &operator=(const SoundFileWriter &) = delete;

    // Creates (or empties) the file; false with ErrorString when it cannot.
    bool Open(const QString &fileName, SoundFormat format, int sampleRate, const SoundTags &tags = {});
    bool IsOpen() const { return File != nullptr || PlainOpen || Mp3 != nullptr; }
    // Appends samples at the rate given to Open; false when the disk is full
    // or the encoder fails. An MP3 is written behind: a failure there is
    // answered by the next Write or by Finish.
    bool Write(const qint16 *samples, qint64 count);
    // Completes and closes the file; false when its last part could not be
    // written.
    bool Finish();
    // Closes and removes the file unless it was finished whole.
    void Discard();
    // Samples taken so far, at the rate given to Open.
    qint64 SamplesWritten() const { return Taken; }
    QString FileName() const { return Name; }
    SoundFormat Format() const { return Kind; }
    QString ErrorString() const { return Error.English(); }
    const core::Message &ErrorMessage() const { return Error; }

    // The file itself, written through our own calls.
    struct Io {
        int Fd = -1;
        int Errno = 0; // the first failed write
    };

private:
    struct Mp3Encoder;

    bool CloseFd();
    bool OpenMp3(int sampleRate, const SoundTags &tags);
    bool Put(const qint16 *samples, qint64 count);
    bool FinishPlainWave();
    bool FinishMp3();
    // Puts the file on the disk and closes it, after the last of it was
    // written (`ok`: so far without failure).
    bool CloseWritten(bool ok);
    bool Fail(const core::Message &why);

    SNDFILE *File = nullptr;
    // A wave file is written by hand: a plain 44-byte header that players
    // and tools expect, turned into RF64 on closing only past 4 GiB.
    bool PlainOpen = false;
    int PlainRate = 0;
    SoundTags PlainTags;
    std::unique_ptr<Mp3Encoder> Mp3;
    Io FileIo_;
    QString Name;
    bool Unfinished = false; // opened and not yet finished whole
    SoundFormat Kind = SoundFormat::Wav;
    qint64 Taken = 0;
    core::Message Error;
    // Resampling for Opus: the step between output samples in input
    // samples, where the next output sample lies in Pending, and the input
    // samples not yet used up (one before the next output's, two after).
    bool Resample = false;
    double Step = 1.0;
    double Phase = 0.0;
    std::vector<qint16> Pending;
    std::vector<qint16> Scratch;
};

} // namespace speech

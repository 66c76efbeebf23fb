#pragma once

#include "core/Message.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

typedef struct sf_private_tag SNDFILE;

namespace speech {

class AudiobookCoder;

// The kinds of file a recording can be: plain wave (RF64 once it passes what
// a RIFF header can count), MP3, Ogg Opus, FLAC, and an audiobook (AAC in
// MP4, with chapters).
enum class SoundFormat { Wav, Mp3, Opus, Flac, M4b };

// The format a file name asks for by its extension (".wav", ".mp3", ".opus"
// or ".ogg", ".flac", ".m4b", in any case); false when the extension is none
// of them.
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
    int TrackCount = 0; // 0: not said
    QString Artist;
    QByteArray Cover; // a JPEG or PNG image; empty: none
    // An audiobook's chapters, in order: the first begins with the sound,
    // each next one where NextChapter is called.
    QStringList Chapters;
};

// Writes 16-bit mono speech into a sound file, encoding while it goes. The
// compressed formats are coded on a thread of their own, beside the
// synthesis: MP3 through LAME, Opus through libopus into Ogg, FLAC through
// libsndfile, the audiobook through FFmpeg. Their settings suit speech: MP3
// at 64 kbit/s, Opus at 24 kbit/s on 24 kHz (the engine's rate is resampled,
// since Opus takes only a few rates), FLAC at its middle level, AAC at
// 48 kbit/s.
class SoundFileWriter {
public:
    SoundFileWriter();
    ~SoundFileWriter();
    SoundFileWriter(const SoundFileWriter &) = delete;
    SoundFileWriter &operator=(const SoundFileWriter &) = delete;

    // Creates (or empties) the file; false with ErrorString when it cannot.
    bool Open(const QString &fileName, SoundFormat format, int sampleRate, const SoundTags &tags = {});
    bool IsOpen() const { return PlainOpen || Coder != nullptr; }
    // Appends samples at the rate given to Open; false when the disk is full
    // or the encoder fails. A compressed file is written behind: a failure
    // there is answered by the next Write or by Finish.
    bool Write(const qint16 *samples, qint64 count);
    // Completes and closes the file; false when its last part could not be
    // written.
    bool Finish();
    // Closes and removes the file unless it was finished whole.
    void Discard();
    // The next of the tags' chapters begins here (after the samples written
    // so far); formats without chapters ignore it.
    void NextChapter();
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
    struct Behind;
    struct Mp3Encoder;
    struct OpusCoder;

    bool CloseFd();
    core::Message OpenMp3(int sampleRate, const SoundTags &tags);
    core::Message OpenFlac(int sampleRate, const SoundTags &tags);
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
    std::unique_ptr<OpusCoder> Opus;
    std::unique_ptr<AudiobookCoder> Book;
    std::vector<qint64> ChapterStarts; // samples, of the audiobook's chapters
    // The file on the disk while it is written: an audiobook is written
    // beside its name and renamed once whole, so that no half book is left.
    QString OnDisk;
    std::unique_ptr<Behind> Coder; // the encoder thread of a compressed file
    Io FileIo_;
    QString Name;
    bool Unfinished = false; // opened and not yet finished whole
    SoundFormat Kind = SoundFormat::Wav;
    qint64 Taken = 0;
    core::Message Error;
};

} // namespace speech

#include "speech/SoundFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <lame/lame.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace speech {

namespace {
// Opus takes 8, 12, 16, 24 or 48 kHz; 24 kHz keeps all of the engine's band.
constexpr int OpusRate = 24000;
// MP3 at constant 64 kbit/s: every MPEG version has it, so any engine rate
// is kept as it is. LAME's algorithm quality 7 is its "fast, ok quality"
// setting: speech at this bitrate gains nothing audible from the slower
// near-best ones (its default 3 takes more than twice as long, and 9 is no
// faster here).
constexpr int Mp3Kbps = 64;
constexpr int Mp3Quality = 7;
// Long blocks only: at quality 7 LAME's psychoacoustics serve only to switch
// to short blocks before sharp onsets, against pre-echo. On the engine's
// voice it switched in half of all granules, and coding without them takes
// a fifth less time, which is what an MP3 recording waits for. At 64 kbit/s
// for one channel the noise a long block spreads ahead of an onset stays
// over 45 dB below the onset, and the speech band comes out a little cleaner.
constexpr bool Mp3LongBlocksOnly = true;
// The encoder thread takes the samples in blocks (a fifth of a second at the
// engine's 22 kHz), and at most a few seconds of speech wait for it.
constexpr size_t Mp3BlockSamples = 4096;
constexpr size_t Mp3MostBlocks = 16;
// libsndfile maps its compression level linearly onto the encoder's bitrate:
// for Opus from 256 down to 6 kbit/s.
constexpr double OpusLevel = 1.0 - (24.0 - 6.0) / (256.0 - 6.0); // 24 kbit/s
constexpr double FlacLevel = 0.5;

QString LibraryError(SNDFILE *file)
{
    return QString::fromLocal8Bit(sf_strerror(file));
}

// The file goes through our own calls, not libsndfile's: some of its writers
// (Ogg) drop the result of a write, and a full disk would pass unnoticed.
// The first failure is kept and reported by Write and Finish.
struct FileIo {
    static SoundFileWriter::Io *Of(void *user) { return static_cast<SoundFileWriter::Io *>(user); }
    static sf_count_t Length(void *user)
    {
        const off_t here = lseek(Of(user)->Fd, 0, SEEK_CUR);
        const off_t end = lseek(Of(user)->Fd, 0, SEEK_END);
        lseek(Of(user)->Fd, here, SEEK_SET);
        return end;
    }
    static sf_count_t Seek(sf_count_t offset, int whence, void *user)
    {
        return lseek(Of(user)->Fd, off_t(offset), whence);
    }
    static sf_count_t Read(void *ptr, sf_count_t count, void *user)
    {
        const ssize_t n = ::read(Of(user)->Fd, ptr, size_t(count));
        return n < 0 ? 0 : n;
    }
    static sf_count_t Write(const void *ptr, sf_count_t count, void *user)
    {
        SoundFileWriter::Io *io = Of(user);
        const char *p = static_cast<const char *>(ptr);
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(io->Fd, p + done, size_t(count - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (io->Errno == 0)
                    io->Errno = n < 0 ? errno : ENOSPC;
                break;
            }
            done += n;
        }
        return done;
    }
    static sf_count_t Tell(void *user)
    {
        return lseek(Of(user)->Fd, 0, SEEK_CUR);
    }
};

core::Message LameFailure(int code)
{
    return core::Message::Keyed("Msg_EncoderFailed", { QString::number(code) });
}

// LAME's tag texts are UTF-16 with a byte order mark, ended by a zero.
std::vector<unsigned short> LameText(const QString &text)
{
    std::vector<unsigned short> t { 0xFEFF };
    t.insert(t.end(), text.utf16(), text.utf16() + text.size());
    t.push_back(0);
    return t;
}
} // namespace

// LAME, with the file written by the encoder thread until Drain or Stop.
struct SoundFileWriter::Mp3Encoder {
    lame_t Lame = nullptr;
    Io *File = nullptr;
    // Where the first frame lies (after the ID3v2 tag): LAME leaves it empty
    // for the length and gap figures it can give only at the end.
    off_t TagFrameAt = 0;
    std::vector<qint16> Gathered; // the writer's side: the block being filled
    std::vector<unsigned char> Out;

    std::thread Thread;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::vector<qint16>> Blocks;
    bool Closing = false;
    bool Failed = false;
    core::Message Why; // the reason of the first failure

    ~Mp3Encoder()
    {
        Stop(false);
        if (Lame)
            lame_close(Lame);
    }

    // Encodes and writes; on failure `why` says what went wrong.
    bool Encode(const qint16 *samples, int count, core::Message *why)
    {
        // LAME's own bound for what a call can give: 1.25 times the samples
        // and 7200 bytes.
        Out.resize(size_t(count) * 5 / 4 + 7200);
        const int n = count > 0 ? lame_encode_buffer(Lame, samples, samples, count, Out.data(), int(Out.size()))
                                : lame_encode_flush(Lame, Out.data(), int(Out.size()));
        if (n < 0) {
            *why = LameFailure(n);
            return false;
        }
        if (FileIo::Write(Out.data(), n, File) != n) {
            *why = core::SystemReason(File->Errno ? File->Errno : ENOSPC);
            return false;
        }
        return true;
    }

    void Run()
    {
        for (;;) {
            std::vector<qint16> block;
            {
                std::unique_lock l(Lock);
                Changed.wait(l, [this] { return !Blocks.empty() || Closing; });
                if (Blocks.empty())
                    return;
                block = std::move(Blocks.front());
                Blocks.pop_front();
            }
            Changed.notify_all();
            core::Message why;
            if (!Encode(block.data(), int(block.size()), &why)) {
                std::lock_guard g(Lock);
                Failed = true;
                Why = why;
                Blocks.clear();
                Changed.notify_all();
                return;
            }
        }
    }

    void Start()
    {
        Gathered.reserve(Mp3BlockSamples);
        Thread = std::thread([this] { Run(); });
    }

    // Hands the gathered block to the encoder thread, waiting while it is
    // behind; false (with the reason in Why) once the encoder has failed.
    bool HandOver()
    {
        {
            std::unique_lock l(Lock);
            Changed.wait(l, [this] { return Blocks.size() < Mp3MostBlocks || Failed; });
            if (Failed)
                return false;
            Blocks.push_back(std::move(Gathered));
        }
        Changed.notify_all();
        Gathered = {};
        Gathered.reserve(Mp3BlockSamples);
        return true;
    }

    bool Put(const qint16 *samples, qint64 count)
    {
        while (count > 0) {
            const auto n = std::min<qint64>(count, qint64(Mp3BlockSamples - Gathered.size()));
            Gathered.insert(Gathered.end(), samples, samples + n);
            samples += n;
            count -= n;
            if (Gathered.size() == Mp3BlockSamples && !HandOver())
                return false;
        }
        std::lock_guard g(Lock);
        return !Failed;
    }

    // Encodes what is left and ends the thread; false when it has failed.
    bool Drain()
    {
        const bool ok = Gathered.empty() || HandOver();
        Stop(true);
        return ok && !Failed;
    }

    // Ends the thread, after it has encoded what it was given or at once.
    void Stop(bool encodeAll)
    {
        if (!Thread.joinable())
            return;
        {
            std::lock_guard g(Lock);
            Closing = true;
            if (!encodeAll)
                Blocks.clear();
        }
        Changed.notify_all();
        Thread.join();
    }
};

bool FormatFromFileName(const QString &fileName, SoundFormat *format)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    SoundFormat f;
    if (ext == QLatin1String("wav"))
        f = SoundFormat::Wav;
    else if (ext == QLatin1String("mp3"))
        f = SoundFormat::Mp3;
    else if (ext == QLatin1String("opus") || ext == QLatin1String("ogg"))
        f = SoundFormat::Opus;
    else if (ext == QLatin1String("flac"))
        f = SoundFormat::Flac;
    else
        return false;
    if (format)
        *format = f;
    return true;
}

QString FormatExtension(SoundFormat format)
{
    switch (format) {
    case SoundFormat::Mp3:
        return QStringLiteral(".mp3");
    case SoundFormat::Opus:
        return QStringLiteral(".opus");
    case SoundFormat::Flac:
        return QStringLiteral(".flac");
    case SoundFormat::Wav:
        break;
    }
    return QStringLiteral(".wav");
}

QString RecordingFileName(const QString &typed, SoundFormat chosen, SoundFormat *format)
{
    SoundFormat f;
    if (FormatFromFileName(typed, &f)) {
        if (format)
            *format = f;
        return typed;
    }
    if (format)
        *format = chosen;
    // "name." gets no second dot.
    return (typed.endsWith(QLatin1Char('.')) ? typed.chopped(1) : typed) + FormatExtension(chosen);
}

namespace {
void PutLe(QByteArray &b, int at, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

QByteArray WaveHeader(int rate, quint32 riffSize, quint32 dataSize)
{
    QByteArray h(44, '\0');
    h.replace(0, 4, "RIFF");
    PutLe(h, 4, riffSize, 4);
    h.replace(8, 8, "WAVEfmt ");
    PutLe(h, 16, 16, 4);
    PutLe(h, 20, 1, 2); // PCM
    PutLe(h, 22, 1, 2); // mono
    PutLe(h, 24, quint64(rate), 4);
    PutLe(h, 28, quint64(rate) * 2, 4);
    PutLe(h, 32, 2, 2);
    PutLe(h, 34, 16, 2);
    h.replace(36, 4, "data");
    PutLe(h, 40, dataSize, 4);
    return h;
}

// A LIST/INFO chunk with the title, album and track, put after the samples.
QByteArray InfoChunk(const SoundTags &tags)
{
    QByteArray body("INFO");
    const auto add = [&body](const char *id, const QString &text) {
        if (text.isEmpty())
            return;
        QByteArray v = text.toUtf8() + '\0';
        QByteArray c(8, '\0');
        c.replace(0, 4, id);
        PutLe(c, 4, quint64(v.size()), 4);
        if (v.size() % 2)
            v += '\0';
        body += c + v;
    };
    add("INAM", tags.Title);
    add("IPRD", tags.Album);
    add("ITRK", tags.Track > 0 ? QString::number(tags.Track) : QString());
    if (body.size() == 4)
        return {};
    QByteArray c(8, '\0');
    c.replace(0, 4, "LIST");
    PutLe(c, 4, quint64(body.size()), 4);
    return c + body;
}

bool WriteAt(int fd, const char *p, qint64 size, off_t at)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size_t(size), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= n;
        at += n;
    }
    return true;
}
} // namespace

SoundFileWriter::SoundFileWriter() = default;

SoundFileWriter::~SoundFileWriter()
{
    if (IsOpen())
        Finish();
}

bool SoundFileWriter::Fail(const core::Message &why)
{
    Error = core::Message::Keyed("Msg_CannotWriteFile", { Name, why });
    return false;
}

bool SoundFileWriter::Open(const QString &fileName, SoundFormat format, int sampleRate, const SoundTags &tags)
{
    if (IsOpen())
        Finish();
    Error = core::Message();
    Name = fileName;
    Unfinished = false;
    Kind = format;
    Taken = 0;
    Resample = false;
    Phase = 0.0;
    Pending.clear();
    if (sampleRate <= 0)
        return Fail(core::Message::Keyed("Msg_NoSampleRate"));
    FileIo_.Errno = 0;
    FileIo_.Fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FileIo_.Fd < 0)
        return Fail(core::SystemReason(errno));
    if (format == SoundFormat::Mp3)
        return OpenMp3(sampleRate, tags);
    if (format == SoundFormat::Wav) {
        const QByteArray h = WaveHeader(sampleRate, 36, 0);
        if (FileIo::Write(h.constData(), h.size(), &FileIo_) != h.size()) {
            Fail(core::SystemReason(FileIo_.Errno));
            CloseFd();
            QFile::remove(fileName);
            return false;
        }
        PlainOpen = true;
        PlainRate = sampleRate;
        PlainTags = tags;
        Unfinished = true;
        return true;
    }
    SF_INFO info {};
    info.channels = 1;
    info.samplerate = sampleRate;
    switch (format) {
    case SoundFormat::Wav:
    case SoundFormat::Mp3:
        break;
    case SoundFormat::Opus:
        info.format = SF_FORMAT_OGG | SF_FORMAT_OPUS;
        if (sampleRate != OpusRate) {
            Resample = true;
            Step = double(sampleRate) / OpusRate;
            info.samplerate = OpusRate;
            Pending.push_back(0); // the sample before the first one
        }
        break;
    case SoundFormat::Flac:
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        break;
    }
    static SF_VIRTUAL_IO calls { FileIo::Length, FileIo::Seek, FileIo::Read, FileIo::Write, FileIo::Tell };
    File = sf_open_virtual(&calls, SFM_WRITE, &info, &FileIo_);
    if (!File) {
        Fail(LibraryError(nullptr));
        CloseFd();
        QFile::remove(fileName);
        return false;
    }
    double level = format == SoundFormat::Opus ? OpusLevel : FlacLevel;
    bool ok = sf_command(File, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
    if (ok && !tags.Title.isEmpty())
        ok = sf_set_string(File, SF_STR_TITLE, tags.Title.toUtf8().constData()) == 0;
    if (ok && !tags.Album.isEmpty())
        ok = sf_set_string(File, SF_STR_ALBUM, tags.Album.toUtf8().constData()) == 0;
    if (ok && tags.Track > 0)
        ok = sf_set_string(File, SF_STR_TRACKNUMBER, QByteArray::number(tags.Track).constData()) == 0;
    if (!ok) {
        Fail(LibraryError(File));
        sf_close(File);
        File = nullptr;
        CloseFd();
        QFile::remove(fileName);
        return false;
    }
    Unfinished = true;
    return true;
}

bool SoundFileWriter::OpenMp3(int sampleRate, const SoundTags &tags)
{
    auto mp3 = std::make_unique<Mp3Encoder>();
    mp3->File = &FileIo_;
    mp3->Lame = lame_init();
    int code = -2; // LAME's "out of memory"
    if (mp3->Lame) {
        lame_t l = mp3->Lame;
        lame_set_num_channels(l, 1);
        lame_set_mode(l, MONO);
        lame_set_in_samplerate(l, sampleRate);
        lame_set_out_samplerate(l, sampleRate);
        lame_set_VBR(l, vbr_off);
        lame_set_brate(l, Mp3Kbps);
        lame_set_quality(l, Mp3Quality);
        lame_set_no_short_blocks(l, Mp3LongBlocksOnly);
        // The tag frame gives players the length and the encoder's gaps.
        lame_set_bWriteVbrTag(l, 1);
        // The ID3v2 tag is written here, where a failure can still refuse
        // the file; no ID3v1 tag, whose 30 Latin-1 bytes a title outgrows.
        lame_set_write_id3tag_automatic(l, 0);
        id3tag_init(l);
        id3tag_v2_only(l);
        code = 0;
        if (!tags.Title.isEmpty())
            code = id3tag_set_textinfo_utf16(l, "TIT2", LameText(tags.Title).data());
        if (code == 0 && !tags.Album.isEmpty())
            code = id3tag_set_textinfo_utf16(l, "TALB", LameText(tags.Album).data());
        if (code == 0 && tags.Track > 0)
            code = id3tag_set_textinfo_latin1(l, "TRCK", QByteArray::number(tags.Track).constData());
        if (code == 0)
            code = std::min(lame_init_params(l), 0);
    }
    core::Message why = code == 0 ? core::Message() : LameFailure(code);
    if (why.IsEmpty()) {
        std::vector<unsigned char> tag(lame_get_id3v2_tag(mp3->Lame, nullptr, 0));
        lame_get_id3v2_tag(mp3->Lame, tag.data(), tag.size());
        if (FileIo::Write(tag.data(), sf_count_t(tag.size()), &FileIo_) != sf_count_t(tag.size()))
            why = core::SystemReason(FileIo_.Errno);
        mp3->TagFrameAt = off_t(tag.size());
    }
    if (!why.IsEmpty()) {
        Fail(why);
        mp3.reset();
        CloseFd();
        QFile::remove(Name);
        return false;
    }
    Mp3 = std::move(mp3);
    Mp3->Start();
    Unfinished = true;
    return true;
}

bool SoundFileWriter::Put(const qint16 *samples, qint64 count)
{
    if (Mp3)
        return Mp3->Put(samples, count) || Fail(Mp3->Why);
    if (PlainOpen) {
        const qint64 bytes = count * 2;
        if (FileIo::Write(samples, bytes, &FileIo_) != bytes)
            return Fail(core::SystemReason(FileIo_.Errno ? FileIo_.Errno : ENOSPC));
        return true;
    }
    while (count > 0) {
        const sf_count_t n = sf_write_short(File, samples, sf_count_t(count));
        if (FileIo_.Errno != 0)
            return Fail(core::SystemReason(FileIo_.Errno));
        if (n <= 0) {
            const int code = sf_error(File);
            return Fail(
                code ? core::Message(LibraryError(File)) : core::Message::Keyed("Msg_EncoderTookNothing"));
        }
        samples += n;
        count -= n;
    }
    return true;
}

bool SoundFileWriter::Write(const qint16 *samples, qint64 count)
{
    if (!IsOpen())
        return false;
    if (count <= 0)
        return true;
    Taken += count;
    if (!Resample)
        return Put(samples, count);
    // Cubic (Catmull-Rom) interpolation between the two inputs around each
    // output point: plenty for speech, and no filter state beyond 3 samples.
    Pending.insert(Pending.end(), samples, samples + count);
    Scratch.clear();
    for (;;) {
        const auto i = size_t(Phase);
        if (i + 3 >= Pending.size())
            break;
        const double t = Phase - double(i);
        const double p0 = Pending[i], p1 = Pending[i + 1], p2 = Pending[i + 2], p3 = Pending[i + 3];
        const double v = p1
            + 0.5 * t * (p2 - p0 + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
        Scratch.push_back(qint16(std::clamp(std::lround(v), -32768L, 32767L)));
        Phase += Step;
    }
    const auto used = size_t(Phase);
    Pending.erase(Pending.begin(), Pending.begin() + qint64(used));
    Phase -= double(used);
    return Scratch.empty() || Put(Scratch.data(), qint64(Scratch.size()));
}

bool SoundFileWriter::FinishPlainWave()
{
    PlainOpen = false;
    const quint64 data = quint64(Taken) * 2;
    bool ok = FileIo_.Errno == 0 || Fail(core::SystemReason(FileIo_.Errno));
    if (ok && data + 36 <= 0xFFFFFFFFull - 1024) {
        const QByteArray info = InfoChunk(PlainTags);
        const QByteArray h = WaveHeader(PlainRate, quint32(36 + data + quint64(info.size())), quint32(data));
        if (!WriteAt(FileIo_.Fd, info.constData(), info.size(), off_t(44 + data))
            || !WriteAt(FileIo_.Fd, h.constData(), h.size(), 0))
            ok = Fail(core::SystemReason(errno ? errno : ENOSPC));
    } else if (ok) {
        // Past what a RIFF size can hold: RF64, whose header is 36 bytes
        // longer (a ds64 chunk with the true sizes). The samples move up,
        // from the end, so that nothing is overwritten before it is read.
        constexpr qint64 Shift = 36;
        std::vector<char> block(1 << 20);
        qint64 left = qint64(data);
        while (ok && left > 0) {
            const qint64 n = std::min<qint64>(left, qint64(block.size()));
            const off_t from = off_t(44 + left - n);
            if (::pread(FileIo_.Fd, block.data(), size_t(n), from) != n
                || !WriteAt(FileIo_.Fd, block.data(), n, from + Shift))
                ok = Fail(core::SystemReason(errno ? errno : ENOSPC));
            left -= n;
        }
        if (ok) {
            QByteArray h(80, '\0');
            h.replace(0, 4, "RF64");
            PutLe(h, 4, 0xFFFFFFFFu, 4);
            h.replace(8, 8, "WAVEds64");
            PutLe(h, 16, 28, 4);
            PutLe(h, 20, 72 + data, 8); // RIFF size
            PutLe(h, 28, data, 8); // data size
            PutLe(h, 36, quint64(Taken), 8); // sample count
            PutLe(h, 44, 0, 4); // no table
            h.replace(48, 36 - 4, WaveHeader(PlainRate, 0, 0).mid(12, 32));
            PutLe(h, 76, 0xFFFFFFFFu, 4);
            if (!WriteAt(FileIo_.Fd, h.constData(), h.size(), 0))
                ok = Fail(core::SystemReason(errno ? errno : ENOSPC));
        }
    }
    return CloseWritten(ok);
}

bool SoundFileWriter::FinishMp3()
{
    const std::unique_ptr<Mp3Encoder> mp3 = std::move(Mp3);
    core::Message why;
    bool ok = (mp3->Drain() || Fail(mp3->Why)) && (mp3->Encode(nullptr, 0, &why) || Fail(why));
    if (ok) {
        unsigned char frame[2880]; // the largest MPEG-1 Layer III frame
        const size_t n = lame_get_lametag_frame(mp3->Lame, frame, sizeof frame);
        if (n > sizeof frame)
            ok = Fail(LameFailure(-1));
        else if (!WriteAt(FileIo_.Fd, reinterpret_cast<const char *>(frame), qint64(n), mp3->TagFrameAt))
            ok = Fail(core::SystemReason(errno ? errno : ENOSPC));
    }
    return CloseWritten(ok);
}

bool SoundFileWriter::Finish()
{
    if (PlainOpen)
        return FinishPlainWave();
    if (Mp3)
        return FinishMp3();
    if (!File)
        return false;
    bool ok = true;
    if (Resample) {
        // The last inputs still owe their outputs.
        const qint16 tail[3] = {};
        const qint64 before = Taken;
        ok = Write(tail, 3);
        Taken = before;
    }
    const int code = sf_close(File);
    File = nullptr;
    if (ok && FileIo_.Errno != 0)
        ok = Fail(core::SystemReason(FileIo_.Errno));
    if (ok && code != 0)
        ok = Fail(QString::fromLocal8Bit(sf_error_number(code)));
    return CloseWritten(ok);
}

bool SoundFileWriter::CloseWritten(bool ok)
{
    // What the disk has not taken yet could still fail.
    if (ok && ::fsync(FileIo_.Fd) != 0 && errno != EINVAL)
        ok = Fail(core::SystemReason(errno));
    if (!CloseFd() && ok)
        ok = Fail(core::SystemReason(errno));
    Unfinished = !ok;
    return ok;
}

bool SoundFileWriter::CloseFd()
{
    if (FileIo_.Fd < 0)
        return true;
    const bool ok = ::close(FileIo_.Fd) == 0;
    FileIo_.Fd = -1;
    return ok;
}

void SoundFileWriter::Discard()
{
    PlainOpen = false;
    Mp3.reset();
    if (File) {
        sf_close(File);
        File = nullptr;
    }
    CloseFd();
    if (Unfinished)
        QFile::remove(Name);
    Unfinished = false;
}

} // namespace speech

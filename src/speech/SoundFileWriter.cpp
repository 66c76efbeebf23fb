#include "speech/SoundFileWriter.h"

#include "speech/AudiobookCoder.h"

#include <QFile>
#include <QFileInfo>

#include <QRandomGenerator>

#include <lame/lame.h>
#include <ogg/ogg.h>
#include <opus/opus.h>
#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace speech {

namespace {
// Opus takes 8, 12, 16, 24 or 48 kHz; 24 kHz keeps all of the engine's band.
// 24 kbit/s, a third of the MP3's size. The signal hint keeps the encoder in
// its transform layer (CELT) alone, at its middle complexity: on the
// engine's voice its speech layers (SILK, alone or beside CELT) took five
// times longer, and gave back a worse copy (9 dB signal to noise against
// 14 dB, a little more noise ahead of onsets). Complexity above 5 gains
// nothing measurable here.
constexpr int OpusRate = 24000;
constexpr int OpusKbps = 24;
constexpr int OpusApplication = OPUS_APPLICATION_AUDIO;
constexpr int OpusSignal = OPUS_SIGNAL_MUSIC;
constexpr int OpusComplexity = 5;
constexpr int OpusFrame = OpusRate / 50; // 20 ms, what Opus is tuned for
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
constexpr size_t BlockSamples = 4096;
constexpr size_t MostBlocks = 16;
// libsndfile maps its compression level linearly onto FLAC's levels 0..8.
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

// Takes the samples in blocks and codes them on a thread of its own, beside
// the synthesis, until Drain or Stop. Whatever codes them (LAME, Opus,
// FLAC) runs only on that thread.
struct SoundFileWriter::Behind {
    using Work = std::function<bool(const qint16 *samples, int count, core::Message *why)>;
    Work Encode;
    std::vector<qint16> Gathered; // the writer's side: the block being filled

    std::thread Thread;
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<std::vector<qint16>> Blocks;
    bool Closing = false;
    bool Failed = false;
    core::Message Why; // the reason of the first failure

    ~Behind() { Stop(false); }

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

    void Start(Work encode)
    {
        Encode = std::move(encode);
        Gathered.reserve(BlockSamples);
        Thread = std::thread([this] { Run(); });
    }

    // Hands the gathered block to the encoder thread, waiting while it is
    // behind; false (with the reason in Why) once the encoder has failed.
    bool HandOver()
    {
        {
            std::unique_lock l(Lock);
            Changed.wait(l, [this] { return Blocks.size() < MostBlocks || Failed; });
            if (Failed)
                return false;
            Blocks.push_back(std::move(Gathered));
        }
        Changed.notify_all();
        Gathered = {};
        Gathered.reserve(BlockSamples);
        return true;
    }

    bool Put(const qint16 *samples, qint64 count)
    {
        while (count > 0) {
            const auto n = std::min<qint64>(count, qint64(BlockSamples - Gathered.size()));
            Gathered.insert(Gathered.end(), samples, samples + n);
            samples += n;
            count -= n;
            if (Gathered.size() == BlockSamples && !HandOver())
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

// LAME, writing each frame as it comes.
struct SoundFileWriter::Mp3Encoder {
    lame_t Lame = nullptr;
    Io *File = nullptr;
    // Where the first frame lies (after the ID3v2 tag): LAME leaves it empty
    // for the length and gap figures it can give only at the end.
    off_t TagFrameAt = 0;
    std::vector<unsigned char> Out;

    ~Mp3Encoder()
    {
        if (Lame)
            lame_close(Lame);
    }

    // Encodes and writes (a count of 0 flushes the encoder); on failure
    // `why` says what went wrong.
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
};

// Opus in Ogg, coded by libopus directly (libsndfile leaves the encoder at
// its slowest complexity, for music), at 24 kHz: the engine's rate is
// resampled first.
struct SoundFileWriter::OpusCoder {
    OpusEncoder *Encoder = nullptr;
    ogg_stream_state Stream {};
    bool StreamReady = false;
    Io *File = nullptr;
    int PreSkip = 0; // samples at 48 kHz the decoder drops at the start
    int Lookahead = 0; // the same at the coding rate
    qint64 Coded = 0; // samples at the coding rate taken so far
    qint64 Frames = 0; // packets written
    ogg_int64_t PacketNo = 0;
    std::vector<qint16> Frame; // the samples of the packet being filled
    std::vector<unsigned char> Packet;
    // Resampling: the step between output samples in input samples, where
    // the next output sample lies in Pending, and the input samples not yet
    // used up (one before the next output's, two after).
    bool Resample = false;
    double Step = 1.0;
    double Phase = 0.0;
    std::vector<qint16> Pending;
    std::vector<qint16> Scratch;

    ~OpusCoder()
    {
        if (Encoder)
            opus_encoder_destroy(Encoder);
        if (StreamReady)
            ogg_stream_clear(&Stream);
    }

    bool WritePages(bool flush, core::Message *why)
    {
        ogg_page page;
        while (flush ? ogg_stream_flush(&Stream, &page) : ogg_stream_pageout(&Stream, &page)) {
            if (FileIo::Write(page.header, page.header_len, File) != page.header_len
                || FileIo::Write(page.body, page.body_len, File) != page.body_len) {
                *why = core::SystemReason(File->Errno ? File->Errno : ENOSPC);
                return false;
            }
        }
        return true;
    }

    bool Submit(unsigned char *data, long bytes, ogg_int64_t granule, bool last, core::Message *why, bool flush)
    {
        ogg_packet p {};
        p.packet = data;
        p.bytes = bytes;
        p.b_o_s = PacketNo == 0;
        p.e_o_s = last;
        p.granulepos = granule;
        p.packetno = PacketNo++;
        ogg_stream_packetin(&Stream, &p);
        return WritePages(flush, why);
    }

    bool Open(int inputRate, const SoundTags &tags, core::Message *why)
    {
        int error = OPUS_OK;
        Encoder = opus_encoder_create(OpusRate, 1, OpusApplication, &error);
        if (!Encoder) {
            *why = QString::fromUtf8(opus_strerror(error));
            return false;
        }
        opus_encoder_ctl(Encoder, OPUS_SET_BITRATE(OpusKbps * 1000));
        opus_encoder_ctl(Encoder, OPUS_SET_COMPLEXITY(OpusComplexity));
        opus_encoder_ctl(Encoder, OPUS_SET_SIGNAL(OpusSignal));
        opus_int32 lookahead = 0;
        opus_encoder_ctl(Encoder, OPUS_GET_LOOKAHEAD(&lookahead));
        Lookahead = int(lookahead);
        PreSkip = Lookahead * (48000 / OpusRate);
        if (inputRate != OpusRate) {
            Resample = true;
            Step = double(inputRate) / OpusRate;
            Pending.push_back(0); // the sample before the first one
        }
        ogg_stream_init(&Stream, int(QRandomGenerator::global()->bounded(0x7FFFFFFF)));
        StreamReady = true;
        // The identification header, then the comments, each on a page of
        // its own as players expect.
        QByteArray head("OpusHead");
        head += char(1); // version
        head += char(1); // channels
        head += char(PreSkip & 0xFF);
        head += char(PreSkip >> 8);
        for (int i = 0; i < 4; ++i)
            head += char((quint32(inputRate) >> (8 * i)) & 0xFF);
        head += QByteArray(3, '\0'); // output gain, channel mapping family
        QByteArray comments("OpusTags");
        const auto addString = [&comments](const QByteArray &text) {
            for (int i = 0; i < 4; ++i)
                comments += char((quint32(text.size()) >> (8 * i)) & 0xFF);
            comments += text;
        };
        QList<QByteArray> fields;
        if (!tags.Title.isEmpty())
            fields << "TITLE=" + tags.Title.toUtf8();
        if (!tags.Album.isEmpty())
            fields << "ALBUM=" + tags.Album.toUtf8();
        if (tags.Track > 0)
            fields << "TRACKNUMBER=" + QByteArray::number(tags.Track);
        addString(QByteArray(opus_get_version_string()));
        for (int i = 0; i < 4; ++i)
            comments += char((quint32(fields.size()) >> (8 * i)) & 0xFF);
        for (const QByteArray &f : fields)
            addString(f);
        Frame.reserve(OpusFrame);
        Packet.resize(4000);
        return Submit(reinterpret_cast<unsigned char *>(head.data()), head.size(), 0, false, why, true)
            && Submit(reinterpret_cast<unsigned char *>(comments.data()), comments.size(), 0, false, why, true);
    }

    bool CodeFrame(bool last, core::Message *why)
    {
        Frame.resize(OpusFrame, 0);
        const opus_int32 n = opus_encode(Encoder, Frame.data(), OpusFrame, Packet.data(), opus_int32(Packet.size()));
        Frame.clear();
        if (n < 0) {
            *why = QString::fromUtf8(opus_strerror(n));
            return false;
        }
        ++Frames;
        constexpr int Scale = 48000 / OpusRate;
        // The last packet's position is the true end, which trims the
        // padding of its frame.
        const ogg_int64_t granule = last ? PreSkip + (Coded - Lookahead) * Scale : Frames * OpusFrame * Scale;
        return Submit(Packet.data(), n, granule, last, why, last);
    }

    // Codes samples already at the coding rate.
    bool Code(const qint16 *samples, qint64 count, core::Message *why)
    {
        Coded += count;
        while (count > 0) {
            const auto n = std::min<qint64>(count, qint64(OpusFrame) - qint64(Frame.size()));
            Frame.insert(Frame.end(), samples, samples + n);
            samples += n;
            count -= n;
            if (int(Frame.size()) == OpusFrame && !CodeFrame(false, why))
                return false;
        }
        return true;
    }

    bool Encode(const qint16 *samples, int count, core::Message *why)
    {
        if (!Resample)
            return Code(samples, count, why);
        // Cubic (Catmull-Rom) interpolation between the two inputs around
        // each output point: plenty for speech, and no filter state beyond
        // 3 samples.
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
        return Code(Scratch.data(), qint64(Scratch.size()), why);
    }

    // Codes the last samples and the encoder's lookahead, and ends the
    // stream.
    bool Finish(core::Message *why)
    {
        if (Resample) {
            // The last inputs still owe their outputs.
            const qint16 tail[3] = {};
            if (!Encode(tail, 3, why))
                return false;
        }
        std::vector<qint16> silence(size_t(Lookahead), 0);
        if (!Code(silence.data(), qint64(silence.size()), why))
            return false;
        return CodeFrame(true, why);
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
    else if (ext == QLatin1String("m4b"))
        f = SoundFormat::M4b;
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
    case SoundFormat::M4b:
        return QStringLiteral(".m4b");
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
    ChapterStarts.clear();
    OnDisk = format == SoundFormat::M4b ? fileName + QStringLiteral(".part") : fileName;
    if (sampleRate <= 0)
        return Fail(core::Message::Keyed("Msg_NoSampleRate"));
    FileIo_.Errno = 0;
    FileIo_.Fd = ::open(QFile::encodeName(OnDisk).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FileIo_.Fd < 0)
        return Fail(core::SystemReason(errno));
    core::Message why;
    switch (format) {
    case SoundFormat::Wav: {
        const QByteArray h = WaveHeader(sampleRate, 36, 0);
        if (FileIo::Write(h.constData(), h.size(), &FileIo_) != h.size())
            why = core::SystemReason(FileIo_.Errno);
        PlainOpen = why.IsEmpty();
        PlainRate = sampleRate;
        PlainTags = tags;
        break;
    }
    case SoundFormat::Mp3:
        why = OpenMp3(sampleRate, tags);
        break;
    case SoundFormat::Opus: {
        auto opus = std::make_unique<OpusCoder>();
        opus->File = &FileIo_;
        if (opus->Open(sampleRate, tags, &why)) {
            Opus = std::move(opus);
            Coder = std::make_unique<Behind>();
            Coder->Start([o = Opus.get()](const qint16 *s, int n, core::Message *w) { return o->Encode(s, n, w); });
        }
        break;
    }
    case SoundFormat::Flac:
        why = OpenFlac(sampleRate, tags);
        break;
    case SoundFormat::M4b: {
        auto book = std::make_unique<AudiobookCoder>();
        if (book->Open(&FileIo_, sampleRate, tags, &why)) {
            Book = std::move(book);
            ChapterStarts.push_back(0);
            Coder = std::make_unique<Behind>();
            Coder->Start([b = Book.get()](const qint16 *s, int n, core::Message *w) { return b->Encode(s, n, w); });
        }
        break;
    }
    }
    if (!why.IsEmpty()) {
        Fail(why);
        Discard();
        CloseFd();
        QFile::remove(OnDisk);
        return false;
    }
    Unfinished = true;
    return true;
}

core::Message SoundFileWriter::OpenFlac(int sampleRate, const SoundTags &tags)
{
    SF_INFO info {};
    info.channels = 1;
    info.samplerate = sampleRate;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    static SF_VIRTUAL_IO calls { FileIo::Length, FileIo::Seek, FileIo::Read, FileIo::Write, FileIo::Tell };
    File = sf_open_virtual(&calls, SFM_WRITE, &info, &FileIo_);
    if (!File)
        return LibraryError(nullptr);
    double level = FlacLevel;
    bool ok = sf_command(File, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
    if (ok && !tags.Title.isEmpty())
        ok = sf_set_string(File, SF_STR_TITLE, tags.Title.toUtf8().constData()) == 0;
    if (ok && !tags.Album.isEmpty())
        ok = sf_set_string(File, SF_STR_ALBUM, tags.Album.toUtf8().constData()) == 0;
    if (ok && tags.Track > 0)
        ok = sf_set_string(File, SF_STR_TRACKNUMBER, QByteArray::number(tags.Track).constData()) == 0;
    if (!ok)
        return LibraryError(File);
    Coder = std::make_unique<Behind>();
    Coder->Start([this](const qint16 *samples, int count, core::Message *why) {
        while (count > 0) {
            const sf_count_t n = sf_write_short(File, samples, sf_count_t(count));
            if (FileIo_.Errno != 0) {
                *why = core::SystemReason(FileIo_.Errno);
                return false;
            }
            if (n <= 0) {
                *why = sf_error(File) ? core::Message(LibraryError(File))
                                      : core::Message::Keyed("Msg_EncoderTookNothing");
                return false;
            }
            samples += n;
            count -= int(n);
        }
        return true;
    });
    return {};
}

core::Message SoundFileWriter::OpenMp3(int sampleRate, const SoundTags &tags)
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
        if (code == 0 && tags.Track > 0) {
            QByteArray track = QByteArray::number(tags.Track);
            if (tags.TrackCount > 0)
                track += '/' + QByteArray::number(tags.TrackCount);
            code = id3tag_set_textinfo_latin1(l, "TRCK", track.constData());
        }
        // The cover as an attached picture (APIC, front cover).
        if (code == 0 && !tags.Cover.isEmpty())
            code = id3tag_set_albumart(l, tags.Cover.constData(), size_t(tags.Cover.size()));
        if (code == 0)
            code = std::min(lame_init_params(l), 0);
    }
    if (code != 0)
        return LameFailure(code);
    std::vector<unsigned char> tag(lame_get_id3v2_tag(mp3->Lame, nullptr, 0));
    lame_get_id3v2_tag(mp3->Lame, tag.data(), tag.size());
    if (FileIo::Write(tag.data(), sf_count_t(tag.size()), &FileIo_) != sf_count_t(tag.size()))
        return core::SystemReason(FileIo_.Errno);
    mp3->TagFrameAt = off_t(tag.size());
    Mp3 = std::move(mp3);
    Coder = std::make_unique<Behind>();
    Coder->Start([m = Mp3.get()](const qint16 *s, int n, core::Message *w) { return m->Encode(s, n, w); });
    return {};
}

bool SoundFileWriter::Write(const qint16 *samples, qint64 count)
{
    if (!IsOpen())
        return false;
    if (count <= 0)
        return true;
    Taken += count;
    if (Coder)
        return Coder->Put(samples, count) || Fail(Coder->Why);
    const qint64 bytes = count * 2;
    if (FileIo::Write(samples, bytes, &FileIo_) != bytes)
        return Fail(core::SystemReason(FileIo_.Errno ? FileIo_.Errno : ENOSPC));
    return true;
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
    core::Message why;
    bool ok = Mp3->Encode(nullptr, 0, &why) || Fail(why);
    if (ok) {
        unsigned char frame[2880]; // the largest MPEG-1 Layer III frame
        const size_t n = lame_get_lametag_frame(Mp3->Lame, frame, sizeof frame);
        if (n > sizeof frame)
            ok = Fail(LameFailure(-1));
        else if (!WriteAt(FileIo_.Fd, reinterpret_cast<const char *>(frame), qint64(n), Mp3->TagFrameAt))
            ok = Fail(core::SystemReason(errno ? errno : ENOSPC));
    }
    return ok;
}

bool SoundFileWriter::Finish()
{
    if (PlainOpen)
        return FinishPlainWave();
    if (!Coder)
        return false;
    // What the encoder thread still holds is coded first; the format's own
    // end follows here.
    bool ok = Coder->Drain() || Fail(Coder->Why);
    Coder.reset();
    if (Mp3) {
        ok = ok && FinishMp3();
        Mp3.reset();
    } else if (Opus) {
        core::Message why;
        ok = ok && (Opus->Finish(&why) || Fail(why));
        Opus.reset();
    } else if (Book) {
        core::Message why;
        ok = ok && (Book->Finish(ChapterStarts, Taken, &why) || Fail(why));
        Book.reset();
    } else if (File) {
        const int code = sf_close(File);
        File = nullptr;
        if (ok && FileIo_.Errno != 0)
            ok = Fail(core::SystemReason(FileIo_.Errno));
        if (ok && code != 0)
            ok = Fail(QString::fromLocal8Bit(sf_error_number(code)));
    }
    return CloseWritten(ok);
}

bool SoundFileWriter::CloseWritten(bool ok)
{
    // What the disk has not taken yet could still fail.
    if (ok && ::fsync(FileIo_.Fd) != 0 && errno != EINVAL)
        ok = Fail(core::SystemReason(errno));
    if (!CloseFd() && ok)
        ok = Fail(core::SystemReason(errno));
    // Whole: under its own name (replacing an older file of that name).
    if (ok && OnDisk != Name && ::rename(QFile::encodeName(OnDisk).constData(), QFile::encodeName(Name).constData()) != 0)
        ok = Fail(core::SystemReason(errno));
    if (ok)
        OnDisk = Name;
    else if (OnDisk != Name)
        QFile::remove(OnDisk); // half a book is of no use
    Unfinished = !ok;
    return ok;
}

void SoundFileWriter::NextChapter()
{
    if (Book)
        ChapterStarts.push_back(Taken);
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
    // The thread first: it works on what the others hold.
    Coder.reset();
    Mp3.reset();
    Opus.reset();
    Book.reset();
    if (File) {
        sf_close(File);
        File = nullptr;
    }
    CloseFd();
    if (Unfinished || OnDisk != Name)
        QFile::remove(OnDisk);
    Unfinished = false;
}

} // namespace speech

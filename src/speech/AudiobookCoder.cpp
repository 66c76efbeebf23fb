/*
 * Turns 16-bit mono samples into an AAC stream inside an MP4 container, written through the
 * caller's file descriptor. Open builds the muxer and encoder and writes the header, Encode cuts
 * the incoming samples into encoder frames, and Finish flushes the rest, adds the chapters and
 * writes the trailer; they must run in that order. All three share one State. FFmpeg results
 * travel as negative codes and become a message only at the public methods, where a recorded file
 * error takes precedence.
 */
#include "speech/AudiobookCoder.h"

#include <QImageReader>
#include <QBuffer>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace speech {

namespace {
// AAC-LC for one channel of speech: 48 kbit/s keeps the voice clear at the
// engine's rate. FFmpeg's own encoder with its fast coder: the default
// search for the best quantisation takes several times longer and a voice
// gains nothing audible from it at this rate.
constexpr int AacBitRate = 48000;
constexpr int IoBufferSize = 1 << 16;

core::Message FfmpegFailure(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// FFmpeg calls this when its buffer needs emptying. A write may take only part of the bytes, so it
// loops until all are out. The first errno is kept in Io, because the code that comes back through
// the muxer may no longer tell the cause.
int WriteOut(void *opaque, uint8_t *buf, int size)
{
    auto *io = static_cast<SoundFileWriter::Io *>(opaque);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(io->Fd, buf + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            if (io->Errno == 0)
                io->Errno = n < 0 ? errno : ENOSPC;
            return AVERROR(io->Errno);
        }
        done += int(n);
    }
    return size;
}

int64_t SeekOut(void *opaque, int64_t offset, int whence)
{
    auto *io = static_cast<SoundFileWriter::Io *>(opaque);
    // FFmpeg asks for the file size through the seek callback. The position is put back
    // afterwards, or the next write would land at the end of the file.
    if (whence == AVSEEK_SIZE) {
        const off_t here = lseek(io->Fd, 0, SEEK_CUR);
        const off_t end = lseek(io->Fd, 0, SEEK_END);
        lseek(io->Fd, here, SEEK_SET);
        return end;
    }
    // AVSEEK_FORCE is FFmpeg's own flag and means nothing to lseek, so it is masked out.
    const off_t at = lseek(io->Fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}
} // namespace

// Owns every FFmpeg object of one file, but not Io, which belongs to the caller. Any pointer may
// still be null when Open gave up early, and the destructor copes with that.
struct AudiobookCoder::State {
    SoundFileWriter::Io *Io = nullptr;
    AVFormatContext *Format = nullptr;
    AVCodecContext *Codec = nullptr;
    AVIOContext *Out = nullptr;
    AVFrame *Frame = nullptr;
    AVPacket *Packet = nullptr;
    int Rate = 0;
    int FrameSize = 1024;
    // Samples sent so far, which is also the next frame's timestamp, since the encoder's time base
    // is 1/rate.
    qint64 Pts = 0;
    std::vector<float> Gathered;
    bool HeaderWritten = false;
    QStringList ChapterTitles;

    ~State()
    {
        av_packet_free(&Packet);
        av_frame_free(&Frame);
        avcodec_free_context(&Codec);
        if (Format)
            avformat_free_context(Format);
        if (Out) {
            // FFmpeg may have replaced the buffer handed over in Open, so it is freed through the
            // context and not through the first pointer.
            av_freep(&Out->buffer);
            avio_context_free(&Out);
        }
    }

    // A failure's reason: the file's own error where writing failed.
    core::Message Reason(int code) const
    {
        return Io->Errno ? core::SystemReason(Io->Errno) : FfmpegFailure(code);
    }

    // Writes every packet the encoder has ready.
    int Drain()
    {
        for (;;) {
            int r = avcodec_receive_packet(Codec, Packet);
            // EAGAIN means the encoder wants more input, AVERROR_EOF that it is flushed; both are
            // a normal end here.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return 0;
            if (r < 0)
                return r;
            // The muxer may change the stream's time base when it writes the header, so encoder
            // times must be converted or the sound would run at the wrong pace.
            av_packet_rescale_ts(Packet, Codec->time_base, Format->streams[0]->time_base);
            Packet->stream_index = 0;
            // This call takes over the packet's data and leaves Packet blank, ready for the next
            // round.
            r = av_interleaved_write_frame(Format, Packet);
            if (r < 0)
                return r;
        }
    }

    // Codes the first `count` gathered samples as one frame. The count may not exceed FrameSize,
    // the size of the frame's buffer, and falls below it just for the last frame.
    int Send(int count)
    {
        // The encoder may still hold a reference to the previous frame's data; this gives Frame a
        // buffer of its own before it is overwritten.
        int r = av_frame_make_writable(Frame);
        if (r < 0)
            return r;
        Frame->nb_samples = count;
        std::copy(Gathered.begin(), Gathered.begin() + count, reinterpret_cast<float *>(Frame->data[0]));
        // With frames of 1024 samples the timestamps run 0, 1024, 2048.
        Frame->pts = Pts;
        Pts += count;
        r = avcodec_send_frame(Codec, Frame);
        return r < 0 ? r : Drain();
    }
};

// Defined here and not in the header because unique_ptr needs the complete State to destroy it.
AudiobookCoder::AudiobookCoder() = default;
AudiobookCoder::~AudiobookCoder() = default;

// On failure D keeps what was built so far, and State's destructor frees it.
bool AudiobookCoder::Open(SoundFileWriter::Io *io, int rate, const SoundTags &tags, core::Message *why)
{
    // The libraries' notices would go to the terminal; their failures come
    // back as results.
    av_log_set_level(AV_LOG_ERROR);
    D = std::make_unique<State>();
    D->Io = io;
    D->Rate = rate;
    int r = avformat_alloc_output_context2(&D->Format, nullptr, "ipod", nullptr);
    const AVCodec *aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (r < 0 || !aac) {
        *why = r < 0 ? FfmpegFailure(r) : core::Message(QStringLiteral("no AAC encoder"));
        return false;
    }
    // Must come from av_malloc, since FFmpeg may free or reallocate the buffer itself.
    auto *buffer = static_cast<unsigned char *>(av_malloc(IoBufferSize));
    D->Out = avio_alloc_context(buffer, IoBufferSize, 1, io, nullptr, WriteOut, SeekOut);
    D->Format->pb = D->Out;
    D->Format->flags |= AVFMT_FLAG_CUSTOM_IO;

    D->Codec = avcodec_alloc_context3(aac);
    D->Codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    D->Codec->sample_rate = rate;
    av_channel_layout_default(&D->Codec->ch_layout, 1);
    D->Codec->bit_rate = AacBitRate;
    D->Codec->time_base = AVRational { 1, rate };
    // MP4 stores the codec's setup data once in the header instead of in the stream. The encoder
    // has to know this before it is opened.
    if (D->Format->oformat->flags & AVFMT_GLOBALHEADER)
        D->Codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(D->Codec->priv_data, "aac_coder", "fast", 0);
    // Temporal noise shaping costs about a tenth of the coding time and, on
    // this voice, measured no better: noise before onsets and the signal to
    // noise ratio came out slightly better without it (bench_recording).
    av_opt_set_int(D->Codec->priv_data, "aac_tns", 0, 0);
    r = avcodec_open2(D->Codec, aac, nullptr);
    if (r < 0) {
        *why = FfmpegFailure(r);
        return false;
    }
    D->FrameSize = D->Codec->frame_size > 0 ? D->Codec->frame_size : 1024;
    AVStream *sound = avformat_new_stream(D->Format, nullptr);
    // Copied after avcodec_open2, which produces the setup data that the header needs.
    avcodec_parameters_from_context(sound->codecpar, D->Codec);
    sound->time_base = D->Codec->time_base;

    // The cover: a picture stream the muxer keeps as the file's artwork.
    AVStream *cover = nullptr;
    if (!tags.Cover.isEmpty()) {
        // Format and size are read from the picture's own data. Anything but a JPEG or PNG with a
        // known size is left out, and the book is written without a cover.
        QBuffer data;
        data.setData(tags.Cover);
        QImageReader reader(&data);
        const QByteArray kind = reader.format();
        const QSize size = reader.size();
        if ((kind == "jpeg" || kind == "png") && size.isValid()) {
            cover = avformat_new_stream(D->Format, nullptr);
            cover->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
            cover->codecpar->codec_id = kind == "png" ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
            cover->codecpar->width = size.width();
            cover->codecpar->height = size.height();
            cover->disposition = AV_DISPOSITION_ATTACHED_PIC;
        }
    }

    const auto setTag = [this](const char *key, const QString &value) {
        if (!value.isEmpty())
            av_dict_set(&D->Format->metadata, key, value.toUtf8().constData(), 0);
    };
    setTag("title", tags.Title);
    setTag("album", tags.Album.isEmpty() ? tags.Title : tags.Album);
    setTag("artist", tags.Artist);
    setTag("album_artist", tags.Artist);
    setTag("genre", QStringLiteral("Audiobook"));
    if (tags.Track > 0)
        setTag("track", QString::number(tags.Track));
    // The chapters are handed to the muxer only when their places are known,
    // at the end: chapters present at the header give the QuickTime chapter
    // track (what Apple's players read) the places they had then, all zero.
    D->ChapterTitles = tags.Chapters;
    AVDictionary *options = nullptr;
    // The brand is a four-character code, hence the trailing blank.
    av_dict_set(&options, "brand", "M4B ", 0);
    r = avformat_write_header(D->Format, &options);
    av_dict_free(&options);
    if (r < 0) {
        *why = D->Reason(r);
        return false;
    }
    D->HeaderWritten = true;
    if (cover) {
        // The whole picture goes out as a single packet, possible only once the header is written.
        AVPacket *p = av_packet_alloc();
        av_new_packet(p, int(tags.Cover.size()));
        std::copy(tags.Cover.begin(), tags.Cover.end(), p->data);
        p->stream_index = cover->index;
        p->flags |= AV_PKT_FLAG_KEY;
        p->pts = p->dts = 0;
        r = av_interleaved_write_frame(D->Format, p);
        av_packet_free(&p);
        if (r < 0) {
            *why = D->Reason(r);
            return false;
        }
    }
    D->Frame = av_frame_alloc();
    D->Packet = av_packet_alloc();
    D->Frame->format = AV_SAMPLE_FMT_FLTP;
    D->Frame->sample_rate = rate;
    av_channel_layout_default(&D->Frame->ch_layout, 1);
    D->Frame->nb_samples = D->FrameSize;
    // Allocates by the format, layout and nb_samples set above, so those must come first.
    r = av_frame_get_buffer(D->Frame, 0);
    if (r < 0) {
        *why = FfmpegFailure(r);
        return false;
    }
    D->Gathered.reserve(size_t(D->FrameSize));
    return true;
}

// Samples that do not fill a frame wait in Gathered for the next call. With frames of 1024, two
// calls of 1500 samples send one frame each and leave 476, then 952.
bool AudiobookCoder::Encode(const qint16 *samples, int count, core::Message *why)
{
    for (int i = 0; i < count; ++i) {
        // Maps -32768 to -1.0 and 32767 to just under 1.0, the range of the float format.
        D->Gathered.push_back(float(samples[i]) / 32768.0f);
        if (int(D->Gathered.size()) == D->FrameSize) {
            const int r = D->Send(D->FrameSize);
            D->Gathered.clear();
            if (r < 0) {
                *why = D->Reason(r);
                return false;
            }
        }
    }
    return true;
}

// Each step runs only while r is not negative, so the first failure skips the rest and is the one
// reported.
bool AudiobookCoder::Finish(const std::vector<qint64> &chapterStarts, qint64 totalSamples, core::Message *why)
{
    int r = D->Gathered.empty() ? 0 : D->Send(int(D->Gathered.size()));
    D->Gathered.clear();
    // A null frame tells the encoder that the input has ended; it then releases the packets it
    // held back and takes no more samples.
    if (r >= 0)
        r = avcodec_send_frame(D->Codec, nullptr);
    if (r >= 0)
        r = D->Drain();
    if (r >= 0) {
        AVFormatContext *f = D->Format;
        const int reached = std::min(int(D->ChapterTitles.size()), int(chapterStarts.size()));
        for (int i = 0; i < reached; ++i) {
            auto *c = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
            // The nofree variant leaves the array intact when it cannot grow, so chapters already
            // added stay with the format context, which frees them. Only the new one is freed
            // here.
            if (!c || av_dynarray_add_nofree(&f->chapters, reinterpret_cast<int *>(&f->nb_chapters), c) < 0) {
                av_free(c);
                r = AVERROR(ENOMEM);
                break;
            }
            c->id = i + 1;
            c->time_base = AVRational { 1, D->Rate };
            c->start = chapterStarts[size_t(i)];
            // Each chapter ends where the next begins. Starts of 0 and 48000 with 120000 samples
            // in total give 0 to 48000 and 48000 to 120000.
            c->end = i + 1 < reached ? chapterStarts[size_t(i) + 1] : totalSamples;
            av_dict_set(&c->metadata, "title", D->ChapterTitles.at(i).toUtf8().constData(), 0);
        }
    }
    if (r >= 0) {
        AVFormatContext *f = D->Format;
        r = av_write_trailer(f);
    }
    if (r >= 0) {
        // avio_flush returns nothing; a failed last write shows only in the context's error field.
        avio_flush(D->Out);
        r = D->Out->error;
    }
    if (r < 0) {
        *why = D->Reason(r);
        return false;
    }
    return true;
}

} // namespace speech

#include "speech/SoundFileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace speech {

namespace {
// Opus takes 8, 12, 16, 24 or 48 kHz; 24 kHz keeps all of the engine's band.
constexpr int OpusRate = 24000;
// libsndfile maps its compression level linearly onto the encoder's bitrate:
// for MP3 at the engine's 22.05 kHz (MPEG-2) from 160 down to 8 kbit/s, for
// Opus from 256 down to 6 kbit/s.
double Mp3Level(int sampleRate, double kbps)
{
    const double top = sampleRate >= 32000 ? 320.0 : sampleRate >= 16000 ? 160.0 : 64.0;
    const double bottom = sampleRate >= 32000 ? 32.0 : 8.0;
    return std::clamp((top - kbps) / (top - bottom), 0.0, 1.0);
}
constexpr double Mp3Kbps = 64.0;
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
} // namespace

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
    if (format == SoundFormat::Wav) {
        FileIo_.Errno = 0;
        FileIo_.Fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (FileIo_.Fd < 0)
            return Fail(core::SystemReason(errno));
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
        info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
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
    FileIo_.Errno = 0;
    FileIo_.Fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FileIo_.Fd < 0)
        return Fail(core::SystemReason(errno));
    static SF_VIRTUAL_IO calls { FileIo::Length, FileIo::Seek, FileIo::Read, FileIo::Write, FileIo::Tell };
    File = sf_open_virtual(&calls, SFM_WRITE, &info, &FileIo_);
    if (!File) {
        Fail(LibraryError(nullptr));
        CloseFd();
        QFile::remove(fileName);
        return false;
    }
    bool ok = true;
    if (format == SoundFormat::Mp3) {
        int mode = SF_BITRATE_MODE_CONSTANT;
        double level = Mp3Level(sampleRate, Mp3Kbps);
        // This libsndfile answers the bitrate mode with 0 even when it takes it.
        sf_command(File, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        ok = sf_command(File, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
    } else if (format == SoundFormat::Opus) {
        double level = OpusLevel;
        ok = sf_command(File, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
    } else {
        double level = FlacLevel;
        ok = sf_command(File, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
    }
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

bool SoundFileWriter::Put(const qint16 *samples, qint64 count)
{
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
    if (ok && ::fsync(FileIo_.Fd) != 0 && errno != EINVAL)
        ok = Fail(core::SystemReason(errno));
    if (!CloseFd() && ok)
        ok = Fail(core::SystemReason(errno));
    Unfinished = !ok;
    return ok;
}

bool SoundFileWriter::Finish()
{
    if (PlainOpen)
        return FinishPlainWave();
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

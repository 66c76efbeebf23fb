/*
 * Streams 16-bit samples to disk as a wave file whose length is not known until the end. Open sets
 * the format and DataSize before it calls WriteHeader, Write appends behind the data counted so
 * far, and Finish runs the same WriteHeader again over the start of the file. DataSize decides
 * both the sizes in the header and the place of the next write. A file still open is finished by
 * the destructor or by the next Open.
 */
#include "speech/WavWriter.h"

#include <QtEndian>

namespace speech {

namespace {
constexpr qint64 HeaderSize = 44;
// The RIFF size field counts the file minus 8 bytes in 32 bits.
constexpr qint64 MaxDataSize = 0xFFFFFFFFLL - (HeaderSize - 8);

void PutU32(char *p, quint32 v)
{
    qToLittleEndian<quint32>(v, p);
}
void PutU16(char *p, quint16 v)
{
    qToLittleEndian<quint16>(v, p);
}
} // namespace

WavWriter::~WavWriter()
{
    if (File.isOpen())
        Finish();
}

bool WavWriter::Open(const QString &fileName, int sampleRate, int channels)
{
    if (File.isOpen())
        Finish();
    Error.clear();
    DataSize = 0;
    SampleRate = sampleRate;
    Channels = channels;
    File.setFileName(fileName);
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Error = QStringLiteral("Cannot write the file \"%1\": %2").arg(fileName, File.errorString());
        return false;
    }
    if (!WriteHeader()) {
        File.close();
        return false;
    }
    return true;
}

bool WavWriter::WriteHeader()
{
    char h[HeaderSize];
    // One sample for every channel: two channels give 4 bytes, and at 44100 Hz a byte rate of
    // 176400.
    const int blockAlign = Channels * 2;
    memcpy(h, "RIFF", 4);
    PutU32(h + 4, quint32(DataSize + HeaderSize - 8));
    memcpy(h + 8, "WAVEfmt ", 8);
    PutU32(h + 16, 16);
    PutU16(h + 20, 1); // PCM
    PutU16(h + 22, quint16(Channels));
    PutU32(h + 24, quint32(SampleRate));
    PutU32(h + 28, quint32(SampleRate * blockAlign));
    PutU16(h + 32, quint16(blockAlign));
    PutU16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    PutU32(h + 40, quint32(DataSize));
    if (!File.seek(0) || File.write(h, HeaderSize) != HeaderSize) {
        Error = QStringLiteral("Cannot write the file \"%1\": %2").arg(File.fileName(), File.errorString());
        return false;
    }
    return true;
}

bool WavWriter::Write(const qint16 *samples, qint64 count)
{
    if (!File.isOpen())
        return false;
    const qint64 bytes = count * 2;
    // Checked before anything is written, so a refused block leaves the file and DataSize as they
    // were and Finish can still close it.
    if (DataSize + bytes > MaxDataSize) {
        Error = QStringLiteral("The file \"%1\" has reached the largest size a wave file can have.")
                    .arg(File.fileName());
        return false;
    }
    // DataSize grows only after a full write, so this seek makes the next block overwrite what a
    // failed one left behind.
    if (!File.seek(HeaderSize + DataSize))
        return false;
    QByteArray le(reinterpret_cast<const char *>(samples), bytes);
    if constexpr (Q_BYTE_ORDER == Q_BIG_ENDIAN) {
        for (qint64 i = 0; i < count; ++i)
            qToLittleEndian<qint16>(samples[i], le.data() + 2 * i);
    }
    if (File.write(le) != bytes) {
        Error = QStringLiteral("Cannot write the file \"%1\": %2").arg(File.fileName(), File.errorString());
        return false;
    }
    DataSize += bytes;
    return true;
}

bool WavWriter::Finish()
{
    if (!File.isOpen())
        return false;
    // Flushing before the close lets a late write failure show in the result.
    const bool ok = WriteHeader() && File.flush();
    File.close();
    return ok && File.error() == QFileDevice::NoError;
}

} // namespace speech

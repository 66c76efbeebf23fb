#pragma once

#include <QFile>
#include <QString>

namespace speech {

// Writes 16-bit PCM into a RIFF wave file. The header is written first with
// sizes of zero and corrected by Finish, so a file is valid once finished.
class WavWriter {
public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter &) = delete;
    WavWriter &operator=(const WavWriter &) = delete;

    // Creates (or empties) the file and writes the header.
    bool Open(const QString &fileName, int sampleRate, int channels = 1);
    bool IsOpen() const { return File.isOpen(); }
    // Appends whole samples; fails when the disk is full or the file would
    // pass the 4 GiB that a RIFF size field can hold.
    bool Write(const qint16 *samples, qint64 count);
    // Puts the right sizes into the header and closes the file.
    bool Finish();
    qint64 DataBytes() const { return DataSize; }
    QString FileName() const { return File.fileName(); }
    QString ErrorString() const { return Error; }

private:
    bool WriteHeader();

    QFile File;
    qint64 DataSize = 0;
    int SampleRate = 0;
    int Channels = 1;
    QString Error;
};

} // namespace speech

#pragma once

#include <QByteArray>
#include <QList>

#include <deque>
#include <mutex>

namespace speech {

// Samples of the texts on their way to the sound output, with a mark where
// each text begins and ends. The synthesis thread fills it, the audio thread
// drains it; both sides may run at once.
class PcmQueue {
public:
    struct Mark {
        quint64 Id = 0;
        quint64 Generation = 0;
        bool End = false;
    };
    // A mark met by Read, at this many bytes from the start of that read.
    struct MarkAt {
        qint64 Offset = 0;
        Mark What;
    };

    // Each text belongs to a generation; Reset empties the queue and from
    // then on refuses whatever an older generation still delivers, so that
    // a synthesis that is being cut off cannot slip samples in after it.
    void Reset(quint64 generation);
    void BeginText(quint64 id, quint64 generation);
    void Append(quint64 generation, const char *pcm, qint64 bytes);
    void EndText(quint64 id, quint64 generation);
    // A mark of the caller's own between samples (a word that begins here);
    // reported like the others once played.
    void AddMark(quint64 id, quint64 generation);
    bool IsEmpty() const;

    // Copies at most maxBytes of queued samples and reports the marks passed.
    // It stops before the mark of a text whose first samples are not there
    // yet, so that the text's start is not reported ahead of its sound.
    qint64 Read(char *data, qint64 maxBytes, QList<MarkAt> &marks);

private:
    struct Item {
        bool IsMark = false;
        Mark M;
        QByteArray Pcm;
        qint64 Used = 0;
    };
    mutable std::mutex Lock;
    std::deque<Item> Items;
    quint64 Generation = 0;
};

} // namespace speech

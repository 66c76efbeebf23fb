#pragma once
// Subtitles beside a recording: one SubRip (.srt) cue per sentence, timed by
// the sample at which the engine began to speak it.
#include "core/Message.h"

#include <QList>
#include <QString>

namespace speech {

// The subtitle file that goes beside `soundFile`: its name with ".srt" in
// place of the sound's extension.
QString SubtitleFileName(const QString &soundFile);

class SubtitleWriter {
public:
    // Begins a new list of cues, for sound at `sampleRate`.
    void Start(int sampleRate);
    bool IsStarted() const { return Rate > 0; }
    // A text handed to the engine begins at `sample` of the sound.
    void TextBegins(const QString &text, qint64 sample);
    // The engine begins the sentence at `offset` (UTF-16 units) of the
    // current text at `sample` of the sound.
    void SentenceAt(int offset, qint64 sample);
    // The current text has been spoken. A text that stops inside a sentence
    // (a long sentence is handed over in pieces) leaves the sentence open,
    // and the next text's first words complete that cue.
    void TextEnds();
    // A new chapter begins: a sentence left open (a heading has no full
    // stop) ends here instead of taking in the chapter's first words.
    void CloseSentence() { Open = false; }
    // Writes the cues, the last one ending at `endSample`, into `fileName`
    // (through a temporary file, so that a failure leaves no half file).
    bool Save(const QString &fileName, qint64 endSample, core::Message *why);
    // Drops every cue; nothing is written until the next Start.
    void Clear();

    struct Cue {
        qint64 Start = 0; // sample
        QString Text;
    };
    const QList<Cue> &Cues() const { return List; }
    // The SubRip text of the cues (the file's content).
    QString Text(qint64 endSample) const;

private:
    int Rate = 0;
    QList<Cue> List;
    bool Open = false; // the last cue's sentence goes on in the next text
    QString Current; // the text being spoken
    qint64 CurrentStart = 0;
    QList<QPair<int, qint64>> Starts; // sentences of the current text
};

} // namespace speech

#pragma once
// Recording speech into files: from the reading point into one file (the
// reading loop speaks into it), or a whole book into one file per track or
// one audiobook with a chapter per track. It owns where the sound goes,
// the tracks, how far it got, stopping, and that a file not finished is
// removed. The window asks for the file or the folder and shows progress
// and the outcome.
#include "session/ReadingSession.h"
#include "speech/RecordingPlan.h"

#include <QObject>

#include <functional>
#include <memory>

namespace session {

// How a recording ended, for the window to say.
struct RecordingResult {
    enum class Kind {
        FileWritten, // the Ctrl+R file is complete
        FilesWritten, // a whole book: every file is written
        Stopped, // a whole book, stopped: the finished files stay
        Failed, // Error says why; an unfinished file is gone
    };
    Kind What = Kind::FileWritten;
    QString File; // the one file (Ctrl+R)
    QString Folder; // the book's folder
    int Finished = 0; // files finished
    int Files = 0; // files planned
    qint64 Bytes = 0; // of the finished files
    core::Message Error;
};

// A whole book to record.
struct BookPlan {
    QList<speech::BookTrack> Tracks;
    QString Folder;
    QString OneFile; // the audiobook holding every track; empty: a file per track
    speech::SoundFormat Format = speech::SoundFormat::Wav;
    speech::SoundTags BookTags; // the audiobook's own tags (chapters named)
    bool Subtitles = false;
    int TotalLines = 1;
    // A book line as the pages show it.
    std::function<QString(int line)> ShownLine;
    // The same with the marks the book carries over it (when set, used
    // instead), and the language the book declares.
    std::function<QString(int line, core::TextMarks *marks)> MarkedLine;
    QString BookLanguage;
};

class Recorder : public QObject {
    Q_OBJECT
public:
    explicit Recorder(ReadingSession *reading, QObject *parent = nullptr);
    ~Recorder() override;

    // From the reading point into one file: the engine speaks into it from
    // now on, and reading aloud (started by the window) fills it. False
    // when the file could not be made (Finished has said why).
    bool StartFile(const FileTarget &target);
    // The whole book, track by track. False when the first file could not
    // be made (Finished has said why).
    bool StartBook(const BookPlan &plan);
    // Ends what runs: the Ctrl+R file is completed; a book keeps the files
    // finished and removes the track not spoken to its end.
    void Stop();
    // Ends what runs with a failure: the unfinished file is removed.
    void Abort(const core::Message &message);

    bool IsRecording() const { return Reading->Recording; }
    bool IsRecordingBook() const { return bool(Book); }

signals:
    // A track of a book begins (number from 1, of count; its file's name or
    // its chapter's title).
    void TrackStarted(int number, int count, const QString &name);
    // How far the book is, in thousandths.
    void Progress(int permille);
    void Finished(const session::RecordingResult &result);

private:
    struct BookRecording;
    bool OpenBookTrack(bool openFile);
    void BookStep();
    void EndBook(const core::Message &error, bool stopped);

    ReadingSession *Reading;
    std::shared_ptr<BookRecording> Book;
};

} // namespace session

Q_DECLARE_METATYPE(session::RecordingResult)

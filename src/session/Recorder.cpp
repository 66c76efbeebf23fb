#include "session/Recorder.h"

#include "speech/ChunkCutter.h"
#include "speech/Dictionary.h"

#include <QFileInfo>
#include <QTimer>

namespace session {

struct Recorder::BookRecording {
    BookPlan Plan;
    int Current = 0;
    QString Text; // the current track's text
    core::TextMarks Marks; // the book's over Text
    int Caret = 1; // in Text, counted from 1: the next chunk begins at Caret - 1
    int Outstanding = 0; // texts handed to the engine and not yet written
    qint64 LinesDone = 0; // lines of the tracks before the current one
    FileTarget Target;
    QMetaObject::Connection Done;
};

Recorder::Recorder(ReadingSession *reading, QObject *parent)
    : QObject(parent)
    , Reading(reading)
{
    // A file that cannot be written, or an engine that refuses a text, ends
    // the recording with its reason.
    connect(Reading, &ReadingSession::RecordingFailed, this,
        [this](const core::Message &message) { Reading->RunGuarded([&] { Abort(message); }); });
    // Reading into the file reached its end: the file is complete.
    connect(Reading, &ReadingSession::Ended, this, [this] {
        Reading->RunGuarded([this] {
            if (Reading->Recording && !Book)
                Stop();
        });
    });
}

Recorder::~Recorder()
{
    if (Book)
        disconnect(Book->Done);
}

bool Recorder::StartFile(const FileTarget &target)
{
    return Reading->BeginRecording(target);
}

void Recorder::Stop()
{
    if (Book) {
        EndBook({}, true);
        return;
    }
    speech::SpeechEngine *engine = Reading->Engine();
    const bool finished = engine && engine->FinishFile();
    RecordingResult result;
    result.File = Reading->Target.File;
    // A file whose end could not be written is no success.
    if (finished) {
        result.What = RecordingResult::Kind::FileWritten;
    } else {
        result.What = RecordingResult::Kind::Failed;
        result.Error = engine ? engine->ErrorMessage() : core::Message();
    }
    Reading->EndRecording();
    emit Finished(result);
    Reading->EngineChange();
}

void Recorder::Abort(const core::Message &message)
{
    if (Book) {
        EndBook(message, false);
        return;
    }
    Reading->Stop();
    Reading->EndRecording();
    RecordingResult result;
    result.What = RecordingResult::Kind::Failed;
    result.Error = message;
    emit Finished(result);
    Reading->EngineChange();
}

bool Recorder::StartBook(const BookPlan &plan)
{
    if (plan.Tracks.isEmpty())
        return false;
    auto rec = std::make_shared<BookRecording>();
    rec->Plan = plan;
    Book = rec;
    const speech::BookTrack &first = plan.Tracks.first();
    FileTarget target;
    target.File = plan.OneFile.isEmpty() ? first.FileName : plan.OneFile;
    target.Format = plan.Format;
    target.Tags = plan.OneFile.isEmpty() ? first.Tags : plan.BookTags;
    target.Subtitles = plan.Subtitles;
    rec->Target = target;
    if (!Reading->BeginRecording(target)) {
        // The file could not be made: the failure has ended the book.
        Book.reset();
        return false;
    }
    Reading->Speaking = true;
    speech::SpeechEngine *engine = Reading->Engine();
    rec->Done = connect(engine, &speech::SpeechEngine::TextDataDone, this, [this] {
        Reading->RunGuarded([this] {
            if (!Book)
                return;
            --Book->Outstanding;
            QTimer::singleShot(0, this, [this] { Reading->RunGuarded([this] { BookStep(); }); });
        });
    });
    if (OpenBookTrack(false))
        BookStep();
    return true;
}

bool Recorder::OpenBookTrack(bool openFile)
{
    BookRecording *rec = Book.get();
    const speech::BookTrack &t = rec->Plan.Tracks.at(rec->Current);
    if (!rec->Plan.OneFile.isEmpty()) {
        // One audiobook: the track is its next chapter.
        if (openFile)
            Reading->Engine()->NextChapter();
    } else {
        rec->Target.File = t.FileName;
        rec->Target.Tags = t.Tags;
        if (openFile && !Reading->NextRecordingFile(rec->Target)) {
            EndBook(Reading->Engine() ? Reading->Engine()->ErrorMessage() : core::Message(), false);
            return false;
        }
    }
    rec->Text.clear();
    rec->Marks = {};
    for (int n = t.FirstLine; n < t.EndLine; ++n) {
        if (n > t.FirstLine)
            rec->Text += QStringLiteral("\r\n");
        if (rec->Plan.MarkedLine) {
            core::TextMarks marks;
            const QString line = rec->Plan.MarkedLine(n, &marks);
            rec->Marks.Append(marks, int(rec->Text.size()));
            rec->Text += line;
        } else {
            rec->Text += rec->Plan.ShownLine(n);
        }
    }
    rec->Caret = 1;
    emit TrackStarted(t.Number, int(rec->Plan.Tracks.size()),
        rec->Plan.OneFile.isEmpty() ? QFileInfo(t.FileName).fileName()
                                    : rec->Plan.BookTags.Chapters.value(rec->Current));
    return true;
}

// Hands the engine the track's next chunks, two at most ahead of the file,
// cut and put through the dictionary as when reading aloud; at a track's
// end completes its file and opens the next one.
void Recorder::BookStep()
{
    // Held, not borrowed: the progress shown below lets events through, and
    // a stop among them ends the recording.
    const std::shared_ptr<BookRecording> rec = Book;
    speech::SpeechEngine *engine = Reading->Engine();
    if (!rec || !engine)
        return;
    const int window = qMax(speech::MinSpeechBufSize, Reading->SpeechBufSize);
    // The caret counts from 1, as on the pages: the chunk begins at the
    // character before it. (From 0 the first chunk would take one character
    // more, which the second chunk would speak again.)
    while (rec->Outstanding < 2 && rec->Caret <= rec->Text.size()) {
        const int k = speech::NextChunkLength(rec->Text, rec->Caret, window);
        if (k <= 0) {
            rec->Caret = int(rec->Text.size()) + 1;
            break;
        }
        const int start = rec->Caret - 1;
        rec->Caret += k;
        // Cut, put through the dictionary and into runs by language as when
        // reading aloud.
        const QList<ReadingSession::SpeechPiece> pieces
            = Reading->PiecesOf(rec->Text.mid(start, k), rec->Marks.Mid(start, k), rec->Plan.BookLanguage);
        for (const ReadingSession::SpeechPiece &piece : pieces) {
            QString chunk = piece.Spoken.Text;
            chunk.replace(QLatin1Char('\r'), QLatin1Char(' '));
            chunk.replace(QLatin1Char('\n'), QLatin1Char(' '));
            if (chunk.trimmed().isEmpty())
                continue;
            if (Reading->SpeakTap)
                Reading->SpeakTap(chunk);
            if (Reading->VoiceTap)
                Reading->VoiceTap(chunk, piece.Voice);
            if (!(piece.Voice.isEmpty() ? engine->SpeakQueued(chunk)
                                        : engine->SpeakQueuedAs(chunk, piece.Voice))) {
                EndBook(engine->ErrorMessage(), false);
                return;
            }
            ++rec->Outstanding;
        }
    }
    const speech::BookTrack &t = rec->Plan.Tracks.at(rec->Current);
    const qint64 span = t.EndLine - t.FirstLine;
    const qint64 inTrack = rec->Text.isEmpty() ? span : span * (rec->Caret - 1) / rec->Text.size();
    emit Progress(int(qMin<qint64>(1000, (rec->LinesDone + inTrack) * 1000 / qMax(1, rec->Plan.TotalLines))));
    if (Book != rec)
        return; // stopped meanwhile
    if (rec->Caret <= rec->Text.size() || rec->Outstanding > 0)
        return;
    // The track is spoken into its file; an audiobook is completed after its
    // last track.
    const bool fileEnds = rec->Plan.OneFile.isEmpty() || rec->Current + 1 == rec->Plan.Tracks.size();
    if (fileEnds && !engine->FinishFile()) {
        EndBook(engine->ErrorMessage(), false);
        return;
    }
    rec->LinesDone += span;
    if (++rec->Current == rec->Plan.Tracks.size()) {
        EndBook({}, false);
        return;
    }
    if (OpenBookTrack(true))
        QTimer::singleShot(0, this, [this] { Reading->RunGuarded([this] { BookStep(); }); });
}

void Recorder::EndBook(const core::Message &error, bool stopped)
{
    const std::shared_ptr<BookRecording> rec = Book;
    if (!rec)
        return;
    Book.reset();
    disconnect(rec->Done);
    Reading->Speaking = false;
    // The file of a track not spoken to its end is removed; finished ones stay.
    if (speech::SpeechEngine *engine = Reading->Engine())
        engine->DiscardFile();
    Reading->EndRecording();
    RecordingResult result;
    result.Folder = rec->Plan.Folder;
    result.Finished = rec->Current;
    result.Files = int(rec->Plan.Tracks.size());
    if (!rec->Plan.OneFile.isEmpty()) {
        result.Files = 1;
        result.Finished = result.Finished == rec->Plan.Tracks.size() ? 1 : 0;
        result.Bytes = result.Finished ? QFileInfo(rec->Plan.OneFile).size() : 0;
    }
    for (int i = 0; rec->Plan.OneFile.isEmpty() && i < result.Finished && i < rec->Plan.Tracks.size(); ++i)
        result.Bytes += QFileInfo(rec->Plan.Tracks.at(i).FileName).size();
    if (!error.IsEmpty()) {
        result.What = RecordingResult::Kind::Failed;
        result.Error = error;
    } else {
        result.What = stopped ? RecordingResult::Kind::Stopped : RecordingResult::Kind::FilesWritten;
    }
    emit Finished(result);
    Reading->EngineChange();
}

} // namespace session

// Reading a book aloud without gaps between the chunks. A 2,000-word text is
// read by the real window with eSpeak NG (engine entry 0), once into a wave
// file (recording) and once through the sound server, captured from its
// null sink with parec; the espeak-ng program reads the same text in one go
// as the reference. For each run: total duration against the reference and
// the longest silence against the reference's longest.
//
// Needs the private sound server of scripts/services.sh (PULSE_SERVER).
// Usage: bench_gaps [--rate WPM] [--words N] [--threshold AMPLITUDE]
//                   [--no-wav] [--no-sound] [--keep DIR]
#include "MessageBoxes.h"
#include "app/ReaderForm.h"
#include "session/ReadingSession.h"
#include "app/StartOptions.h"
#include "view/PageControl.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// With the defaults both runs are made and the files go to a temporary directory.
struct Options {
    int Rate = 170;
    int Words = 2000;
    int Threshold = 200; // of 32767: below this a sample counts as silent
    bool Wav = true;
    bool Sound = true;
    // Directory for the book, the recordings and the capture; empty selects the temporary one.
    QString Keep;
};

// A deterministic text: sentences of varied length, some with commas, a
// few long enough that the reading loop has to cut them at a comma or a
// blank; paragraphs of a few sentences, one per line.
QByteArray MakeText(int words)
{
    static const char *const vocabulary[] = { "the", "river", "evening", "old", "ferryman", "sat", "on",
        "wooden", "steps", "and", "watched", "fog", "rise", "over", "water", "while", "lanterns", "flickered",
        "along", "harbour", "wall", "a", "small", "boat", "drifted", "towards", "village", "where",
        "children", "laughed", "near", "market", "square", "bread", "smelled", "warm", "bells", "rang",
        "twice", "before", "night", "fell", "quietly", "across", "hills", "travellers", "spoke", "of",
        "distant", "cities", "roads", "winter", "storms", "autumn", "leaves", "gathered", "in", "corners",
        "gardens", "stone", "bridges" };
    const int vocabularySize = int(sizeof vocabulary / sizeof *vocabulary);
    // The fixed seed makes the text a function of the word count alone, so figures from different
    // runs stay comparable.
    quint32 seed = 20240611u;
    auto next = [&seed](int n) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The low eight bits
        // are dropped below because they repeat with short periods; the result lies in 0 to n - 1,
        // so n must be positive.
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % quint32(n));
    };
    QByteArray text;
    int written = 0;
    int sentenceInParagraph = 0;
    int paragraphLength = 3 + next(5);
    // A count of zero or less, which also results from an argument that is not a number, leaves
    // the text empty.
    while (written < words) {
        // Mostly ordinary sentences; now and then one of 35 to 45 words
        // (longer than a chunk window), with or without commas.
        const bool longOne = next(9) == 0;
        // Long sentences get 35 to 45 words, the others 5 to 20.
        int length = longOne ? 35 + next(11) : 5 + next(16);
        // The last sentence is shortened to hit the count exactly: with 1,990 of 2,000 words
        // written it gets at most 10.
        length = std::min(length, words - written);
        // The second draw happens for long sentences alone. Adding, removing or reordering calls
        // of next changes all the text that follows.
        const bool commas = !longOne || next(2) == 0;
        QByteArray sentence;
        for (int w = 0; w < length; ++w) {
            QByteArray word = vocabulary[next(vocabularySize)];
            if (w == 0)
                word[0] = char(word[0] - 'a' + 'A');
            sentence += word;
            if (w + 1 < length) {
                // Keeps at least three words on either side of a comma within the sentence. In a
                // sentence of 7 words, w may be 2 or 3, so the comma can follow the third or
                // fourth word; a sentence of 5 words gets none.
                if (commas && w >= 2 && w + 3 < length && next(7) == 0)
                    sentence += ',';
                sentence += ' ';
            }
        }
        sentence += '.';
        written += length;
        text += sentence;
        // The second condition closes the paragraph at the end of the text, so the book ends with
        // a line break and not with a blank.
        if (++sentenceInParagraph >= paragraphLength || written >= words) {
            text += "\r\n";
            sentenceInParagraph = 0;
            paragraphLength = 3 + next(5);
        } else {
            text += ' ';
        }
    }
    return text;
}

// Mono samples in the byte order of the host; both readers below fill it.
struct Pcm {
    int SampleRate = 0;
    std::vector<qint16> Samples;
};

// 16-bit mono PCM from a RIFF wave file. A data size that runs past the
// end of the file (as a writer that never finished leaves it) is cut to it.
bool ReadWav(const QString &path, Pcm &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    if (all.size() < 12 || !all.startsWith("RIFF") || all.mid(8, 4) != "WAVE")
        return false;
    // Little-endian fields are put together byte by byte. The cast to quint8 comes first because
    // char may be signed, and a byte such as 0x80 would otherwise spread its sign over the higher
    // bits. Neither helper checks bounds; the caller does.
    auto u32 = [&all](qsizetype at) {
        return quint32(quint8(all[at])) | quint32(quint8(all[at + 1])) << 8
            | quint32(quint8(all[at + 2])) << 16 | quint32(quint8(all[at + 3])) << 24;
    };
    auto u16 = [&all](qsizetype at) { return quint16(quint8(all[at]) | quint8(all[at + 1]) << 8); };
    // The chunks follow the 12 bytes of RIFF, size and WAVE.
    qsizetype at = 12;
    int channels = 0, bits = 0;
    while (at + 8 <= all.size()) {
        const QByteArray id = all.mid(at, 4);
        // Held in 64 bits so that a size field of 0xFFFFFFFF stays positive and the sum that finds
        // the next chunk does not wrap.
        qint64 size = u32(at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt " && body + 16 <= all.size()) {
            channels = u16(body + 2);
            out.SampleRate = int(u32(body + 4));
            bits = u16(body + 14);
        } else if (id == "data") {
            // Both values are still 0 if no format chunk came first, so such a file is refused
            // here too.
            if (channels != 1 || bits != 16)
                return false;
            // Clearing the lowest bit drops half a sample: with 1,001 bytes left, 1,000 are taken,
            // giving 500 samples.
            size = std::min<qint64>(size, all.size() - body) & ~qint64(1);
            out.Samples.resize(size_t(size / 2));
            // Copied without swapping bytes, which relies on a little-endian host.
            memcpy(out.Samples.data(), all.constData() + body, size_t(size));
            return true;
        }
        // RIFF pads chunks of odd size with one byte: a body at 20 with size 5 puts the next
        // header at 26.
        at = body + size + (size & 1);
    }
    return false;
}

// Headerless samples carry no rate, so the caller must pass the one the capture was made with. An
// odd last byte is dropped by the division.
bool ReadRaw(const QString &path, int sampleRate, Pcm &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    out.SampleRate = sampleRate;
    out.Samples.resize(size_t(all.size() / 2));
    memcpy(out.Samples.data(), all.constData(), out.Samples.size() * 2);
    return true;
}

// If no sample reaches the threshold, everything but TotalSec stays 0 or empty.
struct Figures {
    double TotalSec = 0; // the whole recording
    double SpokenSec = 0; // first to last sound
    double LongestSilenceMs = 0;
    double LongestAtSec = 0; // where it begins, from the first sound
    std::vector<double> TopSilencesMs; // the five longest
    // Strictly longer, so a silence equal to the reference's longest is not counted.
    int SilencesOver(double ms) const
    {
        return int(std::count_if(All.begin(), All.end(), [ms](double s) { return s > ms; }));
    }
    // Silences of at least MinSilenceMs, in order of occurrence.
    std::vector<double> All;
};

// Silences are runs of samples below the threshold; the runs before the
// first sound and after the last do not count, nor (in the counts) the
// short runs around every zero crossing.
constexpr double MinSilenceMs = 20;
// Works in two passes: the first finds the outermost loud samples, the second measures the quiet
// runs between them.
Figures Analyse(const Pcm &pcm, int threshold)
{
    Figures f;
    const double rate = pcm.SampleRate;
    const size_t n = pcm.Samples.size();
    f.TotalSec = n / rate;
    // A first equal to n means that no sound was found, which also covers an empty recording.
    size_t first = n, last = 0;
    for (size_t i = 0; i < n; ++i)
        if (std::abs(int(pcm.Samples[i])) >= threshold) {
            first = std::min(first, i);
            last = i;
        }
    if (first >= n)
        return f;
    // Both end samples belong to the sound, hence the added one.
    f.SpokenSec = (last - first + 1) / rate;
    size_t runStart = 0;
    bool inRun = false;
    // The sample at last is loud, so a run still open is closed inside the loop and needs no
    // handling after it.
    for (size_t i = first; i <= last; ++i) {
        const bool silent = std::abs(int(pcm.Samples[i])) < threshold;
        if (silent && !inRun) {
            inRun = true;
            runStart = i;
        } else if (!silent && inRun) {
            inRun = false;
            // At 22,050 samples per second a run of 441 samples is 20 ms and just enters the list.
            const double ms = (i - runStart) * 1000.0 / rate;
            if (ms >= MinSilenceMs)
                f.All.push_back(ms);
            // Tested apart from the minimum, so the longest silence can be above 0 while the list
            // is empty.
            if (ms > f.LongestSilenceMs) {
                f.LongestSilenceMs = ms;
                f.LongestAtSec = (runStart - first) / rate;
            }
        }
    }
    // Sorting a copy keeps All in order of occurrence.
    f.TopSilencesMs = f.All;
    std::sort(f.TopSilencesMs.begin(), f.TopSilencesMs.end(), std::greater<double>());
    if (f.TopSilencesMs.size() > 5)
        f.TopSilencesMs.resize(5);
    return f;
}

QString Top(const Figures &f)
{
    QStringList parts;
    for (double ms : f.TopSilencesMs)
        parts << QString::number(ms, 'f', 0);
    return parts.join(QLatin1String(", "));
}

// Runs the event loop until done() or the time runs out.
bool WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    // The condition is tested before the clock, so one that already holds succeeds whatever the
    // timeout.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Each 5 ms turn of a nested loop lets timers, signals and window events run. A plain
        // sleep would stall the very reading that is being waited for.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Prints the verdicts but does not decide the exit code: main repeats the limits of 1.10 and 50
// ms, so change them in both places. spokenOnly leaves out the quiet lead-in and tail that a live
// capture has.
void Compare(const char *what, const Figures &ours, const Figures &ref, bool spokenOnly)
{
    const double ratio = spokenOnly ? ours.SpokenSec / ref.SpokenSec : ours.TotalSec / ref.TotalSec;
    // A longest reference silence of 400 ms allows 450 ms.
    const double allowed = ref.LongestSilenceMs + 50;
    std::printf("%s\n", what);
    std::printf("  duration: ours %.2f s, reference %.2f s (%s), ratio %.3f (target <= 1.10) %s\n",
        spokenOnly ? ours.SpokenSec : ours.TotalSec, spokenOnly ? ref.SpokenSec : ref.TotalSec,
        spokenOnly ? "first to last sound" : "whole files", ratio, ratio <= 1.10 ? "PASS" : "FAIL");
    std::printf("  longest silence: ours %.0f ms (at %.1f s), reference %.0f ms; target <= %.0f ms %s\n",
        ours.LongestSilenceMs, ours.LongestAtSec, ref.LongestSilenceMs, allowed,
        ours.LongestSilenceMs <= allowed ? "PASS" : "FAIL");
    std::printf(
        "  five longest silences (ms): ours %s; reference %s\n", qPrintable(Top(ours)), qPrintable(Top(ref)));
    std::printf("  silences longer than the reference's longest: %d (of %zu in ours, %zu in the reference)\n",
        ours.SilencesOver(ref.LongestSilenceMs), ours.All.size(), ref.All.size());
}

} // namespace

// Returns 0 when the chosen runs meet their targets, 1 when one misses them or no engine entry is
// listed, and 2 for a wrong option or a missing sound server setting.
int main(int argc, char **argv)
{
    // Has to precede the QApplication, whose constructor picks the platform plugin. A platform set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    Options opt;
    const QStringList args = application.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // Empty when the option is the last argument; toInt then gives 0. Options that take a
        // value skip it with the extra increment.
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--rate"))
            opt.Rate = value.toInt(), ++i;
        else if (a == QLatin1String("--words"))
            opt.Words = value.toInt(), ++i;
        else if (a == QLatin1String("--threshold"))
            opt.Threshold = value.toInt(), ++i;
        else if (a == QLatin1String("--keep"))
            opt.Keep = value, ++i;
        else if (a == QLatin1String("--no-wav"))
            opt.Wav = false;
        else if (a == QLatin1String("--no-sound"))
            opt.Sound = false;
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
            return 2;
        }
    }
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "PULSE_SERVER is not set: start the private sound server first\n");
        return 2;
    }

    // Removed with its contents when main returns; files under --keep stay.
    QTemporaryDir tmp;
    const QString dir = opt.Keep.isEmpty() ? tmp.path() : opt.Keep;
    QDir().mkpath(dir);
    const QString bookPath = dir + QStringLiteral("/book.txt");
    {
        // The inner block closes the file, so the whole text is on disk before the form loads it.
        QFile f(bookPath);
        if (!f.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(bookPath));
        f.write(MakeText(opt.Words));
    }

    MessageBoxes boxes;
    // A reference, so messages added later show up in the prints further down.
    const QStringList &messages = boxes.Texts;
    app::TReaderForm form(app::StartOptions::FromArguments(dir + QStringLiteral("/tessavon-reader"), {}));
    form.FormCreate();
    form.resize(700, 450);
    form.show();
    // A condition that is never met makes this a plain pause of 300 ms with events still handled.
    WaitFor([] { return false; }, 300);
    if (!form.Reading->SpeechAvailable || form.Reading->Sapi4EngineCount == 0) {
        std::fprintf(stderr, "no eSpeak NG mode is listed\n");
        return 1;
    }
    // Called before each part, so both runs begin with the same book, page, engine entry and rate.
    auto start = [&] {
        form.LoadBook(bookPath, true);
        form.FirstPage_Click(); // the book reopens where the last run ended
        form.TTSBox->setCurrentIndex(0);
        form.TrackBar3->setValue(opt.Rate);
    };
    start();
    int chunks = 0, spreads = 0, lastSpread = -1;
    form.Reading->SpeakTap = [&](const QString &) {
        ++chunks;
        if (form.Layout.SpreadLine != lastSpread) {
            lastSpread = form.Layout.SpreadLine;
            ++spreads;
        }
    };

    // The engine opens at the first use; afterwards its settings are known.
    const QString voice = form.Reading->ModeList.value(0).Identifier;
    QString rate, pitch;
    // Takes the values from the engine instead of the options, so the reference is spoken with
    // what the engine really uses. Must run once the engine is open and before reference().
    auto readSettings = [&] {
        rate = QString::number(form.Reading->TtsCentral->SpeedGet());
        pitch = QString::number(form.Reading->TtsCentral->PitchGet());
    };

    // Reference: the same text read by the espeak-ng program in one go.
    auto reference = [&](const QString &wav) {
        QProcess p;
        p.start(QStringLiteral("espeak-ng"),
            { QStringLiteral("-v"), voice, QStringLiteral("-s"), rate, QStringLiteral("-p"), pitch,
                QStringLiteral("-w"), wav, QStringLiteral("-f"), bookPath });
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            qFatal("espeak-ng failed: %s", p.readAllStandardError().constData());
    };

    std::printf("Text: %d words, %lld bytes; window %d characters per chunk; silence below amplitude %d\n",
        opt.Words, QFileInfo(bookPath).size(), form.Reading->SpeechBufSize, opt.Threshold);
    int failures = 0;

    if (opt.Wav) {
        const QString ours = dir + QStringLiteral("/ours.wav");
        // The recording's save dialog, answered with the file as soon as it shows.
        QTimer answer;
        // Looks through the top-level windows at each tick until a visible file dialog turns up,
        // then stops itself.
        QObject::connect(&answer, &QTimer::timeout, [&answer, ours] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible()) {
                    answer.stop();
                    d->selectFile(ours);
                    // QFileDialog declares accept as protected, hence the call through QDialog;
                    // being virtual, it still runs the file dialog's version.
                    static_cast<QDialog *>(d)->accept(); // the file dialog's own accept, as its button does
                    return;
                }
        });
        // Started ahead of the click, because the dialog has to be answered while SaveToWav_Click
        // is still running.
        answer.start(10);
        chunks = spreads = 0;
        lastSpread = -1;
        QElapsedTimer clock;
        clock.start();
        form.SaveToWav_Click();
        answer.stop();
        if (!form.Reading->Recording)
            qFatal("recording did not start: %s", qPrintable(messages.join(QLatin1Char('|'))));
        // The recording has started, so the engine is open and can report its settings.
        readSettings();
        std::printf("Engine entry 0: voice %s (\"%s\"), %s words per minute, pitch %s\n", qPrintable(voice),
            qPrintable(form.TTSBox->itemText(0).trimmed()), qPrintable(rate), qPrintable(pitch));
        if (!WaitFor([&] { return !form.Reading->Recording; }, 1800000))
            qFatal("the recording did not end");
        const double oursSec = clock.elapsed() / 1000.0;
        const QString refWav = dir + QStringLiteral("/ref.wav");
        clock.restart();
        reference(refWav);
        const double refSec = clock.elapsed() / 1000.0;
        Pcm a, b;
        if (!ReadWav(ours, a) || !ReadWav(refWav, b))
            qFatal("cannot read the wave files");
        const Figures fa = Analyse(a, opt.Threshold), fb = Analyse(b, opt.Threshold);
        std::printf(
            "\nRecording to a wave file (%d chunks over %d spreads; made in %.1f s, reference in %.1f s):\n",
            chunks, spreads, oursSec, refSec);
        Compare("", fa, fb, false);
        // The condition adds 0 or 1, so missing both targets still counts as one failure.
        failures += fa.TotalSec / fb.TotalSec > 1.10 || fa.LongestSilenceMs > fb.LongestSilenceMs + 50;
    }

    if (opt.Sound) {
        start();
        // Without the wave run the engine may not be open yet, and readSettings needs it.
        if (!form.Reading->EngineReady)
            form.TTSEngChange();
        readSettings();
        const QString refWav = dir + QStringLiteral("/ref-sound.wav");
        reference(refWav);
        const QString raw = dir + QStringLiteral("/capture.raw");
        QProcess parec;
        // The redirection has to be set before the process starts.
        parec.setStandardOutputFile(raw);
        // Captured at the engine's own rate as 16-bit mono, the layout ReadRaw expects.
        parec.start(QStringLiteral("parec"),
            { QStringLiteral("-d"), QStringLiteral("nullsink.monitor"), QStringLiteral("--format=s16le"),
                QStringLiteral("--rate=%1").arg(form.Reading->TtsCentral->SampleRate()),
                QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=20") });
        if (!parec.waitForStarted(5000))
            qFatal("parec did not start");
        // Gives parec time to connect, so the first words are not lost; Analyse leaves this
        // lead-in out of the spoken time.
        WaitFor([] { return false; }, 500);
        chunks = spreads = 0;
        lastSpread = -1;
        form.RichEdit1->SetSelStart(0);
        form.SpeakDblClick();
        QElapsedTimer clock;
        clock.start();
        // Waits until the timer is idle and nothing is being spoken, for at most an hour.
        if (!WaitFor([&] { return !form.Reading->SpeechTimer->isActive() && !form.Reading->Speaking; }, 3600000))
            qFatal("reading aloud did not end");
        const double readSec = clock.elapsed() / 1000.0;
        // Lets the last sound still on its way reach the capture.
        WaitFor([] { return false; }, 500);
        parec.terminate();
        // The file is read next, so parec has to finish writing first.
        parec.waitForFinished(5000);
        Pcm a, b;
        if (!ReadRaw(raw, form.Reading->TtsCentral->SampleRate(), a) || !ReadWav(refWav, b))
            qFatal("cannot read the capture or the reference");
        const Figures fa = Analyse(a, opt.Threshold), fb = Analyse(b, opt.Threshold);
        std::printf("\nThrough the sound server, captured from nullsink.monitor (%d chunks over %d spreads; "
                    "read in %.1f s):\n",
            chunks, spreads, readSec);
        Compare("", fa, fb, true);
        // Judged by spoken time, matching the comparison printed above.
        failures += fa.SpokenSec / fb.SpokenSec > 1.10 || fa.LongestSilenceMs > fb.LongestSilenceMs + 50;
    }
    // Messages are shown for information and do not change the exit code.
    if (!messages.isEmpty())
        std::printf("\nMessages: %s\n", qPrintable(messages.join(QLatin1String(" | "))));
    std::fflush(stdout);
    form.StopClick();
    return failures == 0 ? 0 : 1;
}

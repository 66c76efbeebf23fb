// From Alt+Right to the first sound of the next sentence, at the sound
// server's null sink. The real window reads a book with eSpeak NG (entry 0,
// 175 words a minute); just after a word has begun to sound, Alt+Right goes
// to the page. The sink's samples are captured with parec. The text the
// window hands over after the key is written to a wave file by a second
// engine with the same voice, speed and pitch; where the start of its sound
// lines up best with the capture (normalised correlation over 300 ms,
// searched within a second of the key) is the new sentence's first sound at
// the sink. The key's sample is the recorder's count when the key is sent,
// which lags a little and so only makes the figure stricter. Min, median and
// max over ROUNDS (default 15); the goal is a median of 150 ms.
//
// Needs PULSE_SERVER from scripts/services.sh. Usage: bench_steps [ROUNDS]
#include "../tests/speech/SoundCapture.h"
#include "MessageBoxes.h"
#include "app/ReaderForm.h"
#include "app/StartOptions.h"
#include "session/ReadingSession.h"
#include "speech/EspeakEngine.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace speechtest;

namespace {
QByteArray Book(int paragraphs)
{
    QByteArray text;
    for (int i = 1; i <= paragraphs; ++i)
        text += "  The harbour slept under a grey sky, and boats rocked slowly while gulls called. "
                "Nobody spoke of the storm that came later. It was quiet, and the tide turned.\r\n";
    return text;
}

// The text as the engine says it alone, written to a file.
QVector<qint16> Reference(speech::EspeakEngine &engine, const QString &text, const QString &file)
{
    if (!engine.Set(file))
        return {};
    QEventLoop loop;
    auto c = QObject::connect(&engine, &speech::SpeechEngine::TextDataDone, [&] { loop.quit(); });
    if (!engine.TextData(text))
        return {};
    loop.exec();
    QObject::disconnect(c);
    if (!engine.Flush())
        return {};
    return ReadWav(file);
}

// Where in `s` (from `from`, within `reach` samples) the template lines up
// best; -1 when nothing does.
qint64 BestMatch(const QVector<qint16> &s, qint64 from, qint64 reach, const QVector<qint16> &t)
{
    double tt = 0;
    for (qint16 v : t)
        tt += double(v) * v;
    double best = 0.5; // a weaker likeness is no match
    qint64 at = -1;
    for (qint64 i = from; i <= from + reach && i + t.size() <= s.size(); ++i) {
        double st = 0, ss = 0;
        for (qsizetype j = 0; j < t.size(); ++j) {
            st += double(s[i + j]) * t[j];
            ss += double(s[i + j]) * s[i + j];
        }
        const double r = ss > 0 ? st / std::sqrt(ss * tt) : 0;
        if (r > best) {
            best = r;
            at = i;
        }
    }
    return at;
}
} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "PULSE_SERVER is not set: start the private sound server first\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString bookPath = dir.filePath(QStringLiteral("book.txt"));
    {
        QFile f(bookPath);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(Book(200));
    }
    MessageBoxes boxes;
    app::TReaderForm form(
        app::StartOptions::FromArguments(dir.filePath(QStringLiteral("tessavon-reader")), {}));
    form.FormCreate();
    form.resize(700, 450);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    QTest::qWait(300);
    if (!form.Reading->SpeechAvailable || form.Reading->Sapi4EngineCount == 0) {
        std::fprintf(stderr, "no eSpeak NG mode is listed\n");
        return 1;
    }
    form.LoadBook(bookPath, true);
    form.TTSBox->setCurrentIndex(0);
    form.TrackBar3->setValue(175);
    speech::EspeakEngine writer;
    if (!writer.Select(0, speech::EspeakEngine::Destination::File))
        return 1;
    SoundCapture capture;
    QString why;
    if (!capture.Start(&why)) {
        std::fprintf(stderr, "parec: %s\n", qPrintable(why));
        return 1;
    }
    int words = 0;
    QObject::connect(form.Reading, &session::ReadingSession::MarkChanged, &form,
        [&](int, int, int, int, int length) { words += length > 0 ? 1 : 0; });
    QStringList handed;
    form.Reading->SpeakTap = [&](const QString &t) { handed << t; };
    std::vector<double> ms;
    for (int round = 0; round < rounds; ++round) {
        form.activateWindow();
        form.TempElem->setFocus();
        QTest::keyClick(form.TempElem, Qt::Key_Return);
        // A second into the reading, just as a word begins.
        if (!QTest::qWaitFor([&] { return words > 0; }, 10000))
            break;
        QTest::qWait(1000);
        const int before = words;
        if (!QTest::qWaitFor([&] { return words > before; }, 5000))
            break;
        handed.clear();
        const qint64 key = capture.SamplesNow();
        QTest::keyClick(form.TempElem, Qt::Key_Right, Qt::AltModifier);
        capture.WaitForSamples(key + 2 * Rate, 10000);
        QTest::keyClick(form.TempElem, Qt::Key_Escape);
        if (handed.isEmpty())
            continue;
        writer.SpeedSet(form.Reading->TtsCentral->SpeedGet());
        writer.PitchSet(quint16(form.Reading->TtsCentral->PitchGet()));
        const QVector<qint16> ref
            = Reference(writer, handed.first(), dir.filePath(QStringLiteral("ref.wav")));
        qsizetype first = 0;
        while (first < ref.size() && qAbs(int(ref[first])) < Threshold)
            ++first;
        if (first + Rate * 3 / 10 > ref.size())
            continue;
        const QVector<qint16> tmpl = ref.mid(first, Rate * 3 / 10);
        const qint64 at = BestMatch(capture.Samples(), key, Rate, tmpl);
        if (at >= 0)
            ms.push_back(double(at - key) * 1000 / Rate);
        capture.WaitForSamples(capture.SamplesNow() + Rate / 2, 10000); // the stop has been heard
        words = 0;
    }
    capture.Stop();
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
        std::printf("step to sound: could not be measured\n");
        return 1;
    }
    std::printf(
        "Alt+Right to the next sentence's first sound at the sink, %zu of %d rounds: min %.0f ms, median "
        "%.0f ms, max %.0f ms (goal: median <= 150 ms)\n",
        ms.size(), rounds, ms.front(), ms[ms.size() / 2], ms.back());
    return 0;
}

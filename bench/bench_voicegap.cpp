// The silence at a change of voice, against the reader's other joins. Each
// of twenty English sentences quotes a Russian phrase in its middle; the
// reading session cuts them into runs and hands each run to eSpeak NG with
// its own voice, written into a wave file as a recording is. The silence
// where one run's sound ends and the next one's begins is measured, and set
// against two references from the same voice: the silence at an ordinary
// cut between two texts of one voice (the join between any two chunks) and
// the silences between the words of one text.
//
// Usage: bench_voicegap [--rate WPM]
#include "../tests/speech/WrittenSound.h"
#include "speech/EspeakEngine.h"
#include "speech/LanguageRuns.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

using namespace speechtest;

namespace {

// The silence around sample `at`: from the last sound before it to the
// first sound after it, in ms.
double SilenceAround(const QVector<qint16> &s, qsizetype at)
{
    qsizetype a = qBound<qsizetype>(0, at, s.size() - 1), b = a;
    while (a > 0 && qAbs(int(s[a])) < Threshold)
        --a;
    while (b + 1 < s.size() && qAbs(int(s[b])) < Threshold)
        ++b;
    return (b - a - 1) * 1000.0 / Rate;
}

// The silences of at least 10 ms between the first and the last sound.
QList<double> Silences(const QVector<qint16> &s)
{
    QList<double> out;
    const Span span = Analyse(s);
    qsizetype quiet = 0;
    for (qsizetype i = span.First; i <= span.Last; ++i) {
        if (qAbs(int(s[i])) < Threshold) {
            ++quiet;
            continue;
        }
        if (quiet * 1000.0 / Rate >= 10)
            out.append(quiet * 1000.0 / Rate);
        quiet = 0;
    }
    return out;
}

double Median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

double Quantile(QList<double> v, double q)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(qMin(v.size() - 1, qsizetype(q * v.size())));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rate = 175;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--rate")
            rate = QByteArray(argv[i + 1]).toInt();
    const int english = ModeIndex(QStringLiteral("gmw/en")), russian = ModeIndex(QStringLiteral("zle/ru"));
    if (english < 0 || russian < 0) {
        std::fprintf(stderr, "bench_voicegap: eSpeak NG has no English or Russian voice\n");
        return 1;
    }
    auto write = [english, rate](const QList<QPair<QString, QString>> &texts) {
        return WrittenSamples(english, texts, quint32(rate));
    };
    const QStringList quoted { QStringLiteral("спасибо большое"), QStringLiteral("доброе утро"),
        QStringLiteral("до свидания"), QStringLiteral("очень хорошо"), QStringLiteral("старый город") };
    const QStringList plain { QStringLiteral("thank you kindly"), QStringLiteral("good morning"),
        QStringLiteral("see you later"), QStringLiteral("very good indeed"), QStringLiteral("the old town") };
    QList<double> voiceJoins, sameJoins, wordGaps;
    for (int n = 0; n < 20; ++n) {
        const QString head = QStringLiteral("The traveller turned and said ");
        const QString tail = QStringLiteral(" before he walked on.");
        const QString mixed = head + quoted.at(n % quoted.size()) + tail;
        // The runs as the session cuts them, each with its voice.
        QList<QPair<QString, QString>> runs;
        for (const speech::LanguageRun &r :
            speech::SplitByLanguage(mixed, {}, QString(), QStringLiteral("en")))
            runs.append({ mixed.mid(r.Start, r.Length),
                speech::SameLanguage(r.Language, QStringLiteral("en")) ? QString()
                                                                       : QStringLiteral("zle/ru") });
        if (runs.size() != 3) {
            std::fprintf(stderr, "bench_voicegap: %d runs in \"%s\"\n", int(runs.size()), qPrintable(mixed));
            return 1;
        }
        const QVector<qint16> whole = write(runs);
        const QVector<qint16> firstAlone = write({ runs.at(0) });
        const QVector<qint16> secondAlone = write({ runs.at(1) });
        voiceJoins << SilenceAround(whole, firstAlone.size())
                   << SilenceAround(whole, firstAlone.size() + secondAlone.size());
        // The same sentence in one voice, cut in the same two places.
        const QString english1 = head, english2 = plain.at(n % plain.size()) + QLatin1Char(' '),
                      english3 = tail.mid(1);
        const QVector<qint16> one = write({ { english1, {} }, { english2, {} }, { english3, {} } });
        const QVector<qint16> oneFirst = write({ { english1, {} } });
        const QVector<qint16> oneSecond = write({ { english2, {} } });
        sameJoins << SilenceAround(one, oneFirst.size())
                  << SilenceAround(one, oneFirst.size() + oneSecond.size());
        // Between the words of one text.
        wordGaps << Silences(write({ { english1 + english2 + english3, {} } }));
    }
    if (voiceJoins.isEmpty() || sameJoins.isEmpty()) {
        std::fprintf(stderr, "bench_voicegap: nothing was written\n");
        return 1;
    }
    auto mean = [](const QList<double> &v) {
        double sum = 0;
        for (double x : v)
            sum += x;
        return v.isEmpty() ? 0.0 : sum / v.size();
    };
    std::printf("rate %d words a minute, %d joins of each kind\n", rate, int(voiceJoins.size()));
    std::printf("silence at a change of voice:        mean %6.1f ms  median %6.1f  max %6.1f\n",
        mean(voiceJoins), Median(voiceJoins), Quantile(voiceJoins, 1.0));
    std::printf("silence at a cut within one voice:   mean %6.1f ms  median %6.1f  max %6.1f\n",
        mean(sameJoins), Median(sameJoins), Quantile(sameJoins, 1.0));
    std::printf("silences between words of one text:  median %6.1f ms  p90 %6.1f  max %6.1f (%d)\n",
        Median(wordGaps), Quantile(wordGaps, 0.9), Quantile(wordGaps, 1.0), int(wordGaps.size()));
    std::printf("ratio change of voice / cut within one voice (means): %.2f\n",
        mean(sameJoins) > 0 ? mean(voiceJoins) / mean(sameJoins) : 0.0);
    std::printf("ratio change of voice (max) / word gap (p90): %.2f\n",
        Quantile(wordGaps, 0.9) > 0 ? Quantile(voiceJoins, 1.0) / Quantile(wordGaps, 0.9) : 0.0);
    return 0;
}

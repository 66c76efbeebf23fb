/*
 * Turns a text into what is said aloud and records, for each spoken character, the source range it
 * stands for. SpokenProse marks the unread note references, then walks the text once, copying
 * prose unchanged and asking LinkHost about the words it meets. An address gives way to the link
 * words and its host. LinkHost and SpokenProse both trim a word through Core, so they agree on
 * which part of it is the address.
 */
#include "speech/SpokenProse.h"

#include <QRegularExpression>

#include <vector>

namespace speech {

namespace {

bool Wraps(QChar c)
{
    static const QString around
        = QStringLiteral("\"'()[]{}<>.,;:!?\u00AB\u00BB\u201C\u201D\u2018\u2019\u201E");
    return around.contains(c);
}

// The word without the brackets, quotes and punctuation around it.
QPair<int, int> Core(QStringView word)
{
    int a = 0, b = int(word.size());
    while (a < b && Wraps(word.at(a)))
        ++a;
    while (b > a && Wraps(word.at(b - 1)))
        --b;
    return { a, b - a };
}

} // namespace

QString LinkHost(QStringView word)
{
    const auto [a, n] = Core(word);
    const QString w = word.mid(a, n).toString();
    static const QRegularExpression web(
        QStringLiteral("^(?:(?:https?|ftp)://(?:[^/"
                       "@\\s]*@)?|(?=www\\.))((?:[\\w-]+\\.)+[\\w-]+|[\\w-]+)(?::\\d+)?(?:[/?#].*)?$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression mail(
        QStringLiteral("^(?:mailto:)?[\\w.+%-]+@((?:[\\w-]+\\.)+[\\w-]{2,})$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString host;
    if (const QRegularExpressionMatch m = mail.match(w); m.hasMatch())
        host = m.captured(1);
    else if (const QRegularExpressionMatch m = web.match(w); m.hasMatch())
        host = m.captured(1);
    else
        return {};
    if (host.startsWith(QLatin1String("www."), Qt::CaseInsensitive))
        host = host.mid(4);
    return host.toLower();
}

SpokenText SpokenProse(
    const QString &text, const QList<core::TextMarks::Note> &notes, const ProseChoices &choices)
{
    const int n = int(text.size());
    std::vector<bool> dropped(size_t(n), false);
    if (!choices.ReadNoteMarkers)
        for (const core::TextMarks::Note &note : notes)
            for (int i = qMax(0, note.Start); i < qMin(n, note.Start + note.Length); ++i)
                dropped[size_t(i)] = true;
    SpokenText s;
    s.Text.reserve(n);
    s.From.reserve(n);
    s.To.reserve(n);
    auto keep = [&](int i) {
        s.Text.append(text.at(i));
        s.From.append(i);
        s.To.append(i + 1);
    };
    for (int i = 0; i < n;) {
        if (dropped[size_t(i)]) {
            ++i;
            continue;
        }
        if (text.at(i).isSpace() || !choices.LinksAsHosts) {
            keep(i++);
            continue;
        }
        // A dropped reference ends the word just as a blank does, so an address with a note number
        // attached is still recognised.
        int end = i;
        while (end < n && !text.at(end).isSpace() && !dropped[size_t(end)])
            ++end;
        const QStringView word = QStringView(text).mid(i, end - i);
        const QString host = LinkHost(word);
        if (host.isEmpty()) {
            // Copies the whole word at once; resuming at its second character would test the tail
            // as a word of its own.
            for (; i < end; ++i)
                keep(i);
            continue;
        }
        const auto [a, length] = Core(word);
        for (int k = i; k < i + a; ++k)
            keep(k);
        // The words and the host all stand for the whole address.
        const QString said = choices.LinkWords + QLatin1Char(' ') + host;
        for (const QChar c : said) {
            s.Text.append(c);
            s.From.append(i + a);
            s.To.append(i + a + length);
        }
        for (int k = i + a + length; k < end; ++k)
            keep(k);
        i = end;
    }
    return s;
}

} // namespace speech

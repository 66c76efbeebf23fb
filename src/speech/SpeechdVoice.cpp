#include "speech/SpeechdVoice.h"

#include "speech/DaemonSoundWatch.h"

#include <QHash>
#include <QPointer>

#include <libspeechd.h>

#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

namespace speech {

// Notices arrive on libspeechd's thread with only the client id: this table
// finds the voice they belong to, and the hand-over happens under its lock so
// that a voice being destroyed is never reached.
struct SpeechdNotices {
    static std::mutex &Lock()
    {
        static std::mutex m;
        return m;
    }
    static QHash<size_t, SpeechdVoice *> &Table()
    {
        static QHash<size_t, SpeechdVoice *> t;
        return t;
    }
    static void Notice(size_t msgId, size_t clientId, SPDNotificationType type)
    {
        std::lock_guard g(Lock());
        SpeechdVoice *voice = Table().value(clientId);
        if (!voice)
            return;
        QMetaObject::invokeMethod(
            voice, [voice, msgId, type] { voice->OnNotice(msgId, int(type)); }, Qt::QueuedConnection);
    }
    static void IndexMark(size_t msgId, size_t clientId, SPDNotificationType, char *name)
    {
        const QByteArray mark(name ? name : "");
        std::lock_guard g(Lock());
        SpeechdVoice *voice = Table().value(clientId);
        if (!voice)
            return;
        QMetaObject::invokeMethod(
            voice, [voice, msgId, mark] { voice->OnIndexMark(msgId, mark); }, Qt::QueuedConnection);
    }
};

namespace {

// An attempt to connect, run on a thread of its own; whoever waits for it may
// give up, and the thread then closes what it got by itself.
struct OpenAttempt {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    bool Abandoned = false;
    SPDConnection *Conn = nullptr;
    QString Error;
};

SPDConnection *C(void *conn)
{
    return static_cast<SPDConnection *>(conn);
}

} // namespace

// Shared by OpenInBackground and its thread; whoever comes second cleans up.
struct BackgroundOpen {
    std::mutex Lock;
    bool Connected = false;
    bool Finished = false;
    bool Abandoned = false;
    SPDConnection *Conn = nullptr;
    QList<SpeechdVoice::VoiceInfo> Voices;
    QString Error;
};

SpeechdVoice::SpeechdVoice(QObject *parent)
    : SpeechEngine(parent)
{
    StallTimer.setInterval(250);
    connect(&StallTimer, &QTimer::timeout, this, &SpeechdVoice::CheckStall);
    // Longer than the daemon ever runs ahead of its sound (300-450 ms).
    HoldLimit.setInterval(1000);
    HoldLimit.setSingleShot(true);
    connect(&HoldLimit, &QTimer::timeout, this, [this] {
        // A meter that has heard nothing of the daemon for a while (its
        // stream not found, or not metered) would hold every word: this
        // reading marks the words as they are named. A daemon that was
        // merely slow to play keeps its words waiting.
        HoldGaveUp = !Sound || !Sound->HeardWithin(3000);
        ReleaseHeld();
    });
    ReleaseTimer.setSingleShot(true);
    connect(&ReleaseTimer, &QTimer::timeout, this, &SpeechdVoice::ReleaseHeld);
}

SpeechdVoice::~SpeechdVoice()
{
    if (Opening) {
        std::lock_guard g(Opening->Lock);
        Opening->Abandoned = true;
        if (Opening->Conn) {
            spd_close(Opening->Conn);
            Opening->Conn = nullptr;
        }
    }
    if (!Conn)
        return;
    {
        std::lock_guard g(SpeechdNotices::Lock());
        SpeechdNotices::Table().remove(ClientId);
    }
    spd_close(C(Conn));
}

namespace {

SPDConnection *Connect(bool autospawn, QString *error)
{
    char *why = nullptr;
    SPDConnection *conn = nullptr;
    SPDConnectionAddress *address = spd_get_default_address(&why);
    if (address) {
        conn = spd_open2("tessavon-reader", "main", nullptr, SPD_MODE_THREADED, address, autospawn, &why);
        SPDConnectionAddress__free(address);
    }
    if (!conn)
        *error = why ? QString::fromUtf8(why) : QStringLiteral("no answer");
    free(why);
    return conn;
}

// The daemon starts itself only at its usual address.
bool MayAutospawn()
{
    return qEnvironmentVariableIsEmpty("SPEECHD_ADDRESS");
}

} // namespace

bool SpeechdVoice::Open(int timeoutMs)
{
    LastError = {};
    if (Conn)
        return true;
    // A daemon that went away has closed its socket: the next text written
    // to it would end the whole program with SIGPIPE instead of failing
    // (seen when its speech module died).
    static const bool pipeSignalIgnored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
    Q_UNUSED(pipeSignalIgnored);
    const bool autospawn = MayAutospawn();
    auto attempt = std::make_shared<OpenAttempt>();
    std::thread([attempt, autospawn] {
        QString error;
        SPDConnection *conn = Connect(autospawn, &error);
        std::lock_guard g(attempt->Lock);
        if (attempt->Abandoned) {
            if (conn)
                spd_close(conn);
        } else {
            attempt->Conn = conn;
            attempt->Error = error;
        }
        attempt->Finished = true;
        attempt->Done.notify_all();
    }).detach();

    std::unique_lock g(attempt->Lock);
    if (!attempt->Done.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return attempt->Finished; })) {
        attempt->Abandoned = true;
        LastError = core::Message::Keyed("Msg_SpeechdTimeout", { QString::number(timeoutMs) });
        return false;
    }
    if (!attempt->Conn) {
        LastError = core::Message::Keyed("Msg_SpeechdUnavailable", { attempt->Error.trimmed() });
        return false;
    }
    SPDConnection *conn = attempt->Conn;
    g.unlock();
    Adopt(conn);
    return true;
}

void SpeechdVoice::OpenInBackground(int connectMs, int listMs)
{
    LastError = {};
    if (Conn || Opening) {
        if (Conn)
            QMetaObject::invokeMethod(
                this, [this] { emit Ready(true); }, Qt::QueuedConnection);
        return;
    }
    auto attempt = std::make_shared<BackgroundOpen>();
    Opening = attempt;
    const bool autospawn = MayAutospawn();
    std::thread([attempt, autospawn, self = this] {
        QString error;
        SPDConnection *conn = Connect(autospawn, &error);
        {
            std::lock_guard g(attempt->Lock);
            attempt->Connected = conn != nullptr;
            if (attempt->Abandoned) {
                if (conn)
                    spd_close(conn);
                return;
            }
        }
        // Listing thousands of voices takes the daemon seconds: it happens
        // here, not on the window's thread.
        const QList<VoiceInfo> voices = conn ? ReadVoices(conn) : QList<VoiceInfo>();
        std::lock_guard g(attempt->Lock);
        if (attempt->Abandoned) {
            if (conn)
                spd_close(conn);
            return;
        }
        attempt->Conn = conn;
        attempt->Voices = voices;
        attempt->Error = error;
        attempt->Finished = true;
        // Under the lock: the voice abandons the attempt under it before it
        // goes away, so it is still there to take the call.
        QMetaObject::invokeMethod(self, &SpeechdVoice::BackgroundDone, Qt::QueuedConnection);
    }).detach();

    // A daemon that never answers is given up without holding anyone.
    QTimer::singleShot(connectMs, this, [this, attempt, connectMs] {
        std::lock_guard g(attempt->Lock);
        if (Opening != attempt || attempt->Finished || attempt->Connected)
            return;
        attempt->Abandoned = true;
        LastError = core::Message::Keyed("Msg_SpeechdTimeout", { QString::number(connectMs) });
        QMetaObject::invokeMethod(this, &SpeechdVoice::BackgroundDone, Qt::QueuedConnection);
    });
    QTimer::singleShot(listMs, this, [this, attempt] {
        std::lock_guard g(attempt->Lock);
        if (Opening != attempt || attempt->Finished)
            return;
        attempt->Abandoned = true;
        QMetaObject::invokeMethod(this, &SpeechdVoice::BackgroundDone, Qt::QueuedConnection);
    });
}

void SpeechdVoice::BackgroundDone()
{
    if (!Opening)
        return;
    const std::shared_ptr<BackgroundOpen> attempt = std::move(Opening);
    Opening.reset();
    SPDConnection *conn = nullptr;
    {
        std::lock_guard g(attempt->Lock);
        if (attempt->Abandoned) {
            if (LastError.IsEmpty())
                LastError = attempt->Connected ? core::Message::Keyed("Msg_SpeechdSlowList")
                                               : core::Message::Keyed("Msg_SpeechdNoAnswer");
        } else if (!attempt->Conn) {
            LastError = core::Message::Keyed("Msg_SpeechdUnavailable", { attempt->Error.trimmed() });
        } else {
            conn = attempt->Conn;
            attempt->Conn = nullptr;
            Voices = attempt->Voices;
            VoicesRead = true;
        }
    }
    if (conn)
        Adopt(conn);
    emit Ready(conn != nullptr);
}

void SpeechdVoice::Adopt(void *conn)
{
    Conn = conn;
    const int id = spd_get_client_id(C(Conn));
    ClientId = id > 0 ? size_t(id) : 0;
    {
        std::lock_guard lock(SpeechdNotices::Lock());
        SpeechdNotices::Table().insert(ClientId, this);
    }
    C(Conn)->callback_begin = SpeechdNotices::Notice;
    C(Conn)->callback_end = SpeechdNotices::Notice;
    C(Conn)->callback_cancel = SpeechdNotices::Notice;
    spd_set_notification_on(C(Conn), SPD_BEGIN);
    spd_set_notification_on(C(Conn), SPD_END);
    spd_set_notification_on(C(Conn), SPD_CANCEL);
    // Texts go as SSML with a mark before each word; the daemon reports each
    // mark as the voice reaches it.
    C(Conn)->callback_im = SpeechdNotices::IndexMark;
    spd_set_notification_on(C(Conn), SPD_INDEX_MARKS);
    Ssml = spd_set_data_mode(C(Conn), SPD_DATA_SSML) == 0;
    if (Ssml && !Sound) {
        Sound = new DaemonSoundWatch(this);
        connect(Sound, &DaemonSoundWatch::Heard, this, [this](quint64 arm, int delayMs) {
            if (!Held || Held->Arm != arm)
                return;
            if (delayMs > 0)
                ReleaseTimer.start(delayMs);
            else
                ReleaseHeld();
        });
        Sound->Start();
    }
}

QList<SpeechdVoice::VoiceInfo> SpeechdVoice::GetVoices()
{
    if (VoicesRead || !Conn)
        return Voices;
    VoicesRead = true;
    Voices = ReadVoices(Conn);
    return Voices;
}

QList<SpeechdVoice::VoiceInfo> SpeechdVoice::ReadVoices(void *conn)
{
    QList<VoiceInfo> voices;
    char **modules = spd_list_modules(C(conn));
    int moduleCount = 0;
    for (char **m = modules; m && *m; ++m)
        ++moduleCount;
    for (char **m = modules; m && *m; ++m) {
        if (spd_set_output_module(C(conn), *m) != 0)
            continue;
        SPDVoice **list = spd_list_synthesis_voices(C(conn));
        for (SPDVoice **v = list; v && *v; ++v) {
            const QString name = QString::fromUtf8((*v)->name);
            if (name.contains(QLatin1Char('+')))
                continue; // a voice combined with a variant: thousands of them
            VoiceInfo info;
            info.Module = QString::fromUtf8(*m);
            info.Name = name;
            info.Language = QString::fromUtf8((*v)->language);
            info.Description = moduleCount > 1 ? QStringLiteral("%1 (%2)").arg(name, info.Module) : name;
            voices.append(info);
        }
        if (list)
            free_spd_voices(list);
    }
    if (modules)
        free_spd_modules(modules);
    return voices;
}

bool SpeechdVoice::Voice(int index)
{
    LastError = {};
    const QList<VoiceInfo> voices = GetVoices();
    if (!Conn || index < 0 || index >= voices.size()) {
        LastError = core::Message::Keyed("Msg_VoiceMissing", { QString::number(index) });
        return false;
    }
    const VoiceInfo &v = voices.at(index);
    if (spd_set_output_module(C(Conn), v.Module.toUtf8().constData()) != 0
        || spd_set_synthesis_voice(C(Conn), v.Name.toUtf8().constData()) != 0) {
        LastError = core::Message::Keyed("Msg_VoiceRefused", { v.Description });
        return false;
    }
    Selected = index;
    SentVoice = SelectedVoiceId();
    return true;
}

QString SpeechdVoice::IdOf(const VoiceInfo &voice)
{
    return voice.Module + QLatin1Char('/') + voice.Name;
}

QList<SpeechEngine::VoiceChoice> SpeechdVoice::VoiceChoices() const
{
    QList<VoiceChoice> choices;
    choices.reserve(Voices.size());
    for (const VoiceInfo &v : Voices)
        choices.append({ IdOf(v), v.Description, { v.Language } });
    return choices;
}

QList<SpeechEngine::VoiceChoice> SpeechdVoice::ModuleVoices(int index) const
{
    QList<VoiceChoice> choices;
    if (index < 0 || index >= Voices.size())
        return choices;
    const QString &module = Voices.at(index).Module;
    for (const VoiceInfo &v : Voices)
        if (v.Module == module)
            choices.append({ IdOf(v), v.Description, { v.Language } });
    return choices;
}

QString SpeechdVoice::SelectedVoiceId() const
{
    return Selected < 0 || Selected >= Voices.size() ? QString() : IdOf(Voices.at(Selected));
}

QString SpeechdVoice::SelectedLanguage() const
{
    return Selected < 0 || Selected >= Voices.size() ? QString() : Voices.at(Selected).Language;
}

QString SpeechdVoice::VoiceForLanguage(const QString &languageTag) const
{
    if (const QString id = FirstVoiceFor(ModuleVoices(Selected), languageTag); !id.isEmpty())
        return id;
    return FirstVoiceFor(VoiceChoices(), languageTag);
}

bool SpeechdVoice::SendVoice(const QString &voiceId)
{
    // The daemon keeps a voice for the texts given after it: only a change
    // is sent, and the next text without a voice of its own gets the
    // selected one back.
    if (!Conn || voiceId == SentVoice)
        return true;
    const qsizetype cut = voiceId.indexOf(QLatin1Char('/'));
    if (cut <= 0)
        return false;
    const QString module = voiceId.left(cut), name = voiceId.mid(cut + 1);
    const QString sentModule = SentVoice.section(QLatin1Char('/'), 0, 0);
    if ((module != sentModule && spd_set_output_module(C(Conn), module.toUtf8().constData()) != 0)
        || spd_set_synthesis_voice(C(Conn), name.toUtf8().constData()) != 0) {
        SentVoice.clear(); // unknown now: the next text sends its own again
        return false;
    }
    SentVoice = voiceId;
    return true;
}

void SpeechdVoice::Volume(int volume)
{
    CurrentVolume = qBound(0, volume, 100);
    SendVolume();
}

void SpeechdVoice::SetHeardShare(double share)
{
    HeardShare = qBound(0.0, share, 1.0);
    SendVolume();
}

void SpeechdVoice::SendVolume()
{
    // The daemon applies a volume to the texts it is given after it: a fade
    // reaches the next chunk, which is all a voice allows.
    const int value = int(CurrentVolume * HeardShare) * 2 - 100;
    // The window repeats unchanged values often while speaking; each one
    // would be a round trip to the daemon.
    if (Conn && value != SentVolume && spd_set_volume(C(Conn), value) == 0)
        SentVolume = value;
}

void SpeechdVoice::Rate(int rate)
{
    CurrentRate = qBound(-10, rate, 10);
    const int value = CurrentRate * 10;
    if (Conn && value != SentRate && spd_set_voice_rate(C(Conn), value) == 0)
        SentRate = value;
}

int SpeechdVoice::DaemonVolume() const
{
    return Conn ? spd_get_volume(C(Conn)) : 0;
}

int SpeechdVoice::DaemonRate() const
{
    return Conn ? spd_get_voice_rate(C(Conn)) : 0;
}

void SpeechdVoice::SetStallLimits(int beginMs, int perCharMs, int slackMs)
{
    BeginLimitMs = beginMs;
    PerCharMs = perCharMs;
    SlackMs = slackMs;
}

quint64 SpeechdVoice::Speak(const QString &text, const QString &voiceId)
{
    LastError = {};
    if (!Conn) {
        LastError = core::Message::Keyed("Msg_SpeechdNotConnected");
        return 0;
    }
    const QString selected = SelectedVoiceId();
    bool known = false;
    if (!voiceId.isEmpty() && voiceId != selected)
        for (const VoiceInfo &v : std::as_const(Voices))
            known = known || IdOf(v) == voiceId;
    // A voice the daemon refuses leaves the text to the selected one.
    if (!(known && SendVoice(voiceId)) && !selected.isEmpty())
        SendVoice(selected);
    const int id = spd_say(C(Conn), SPD_MESSAGE, (Ssml ? WithWordMarks(text) : text).toUtf8().constData());
    if (id <= 0) {
        LastError = core::Message::Keyed("Msg_SpeechdNoText");
        return 0;
    }
    Message m;
    m.Id = quint64(id);
    m.Chars = int(text.size());
    m.Since.start();
    const bool wasIdle = Pending.isEmpty();
    Pending.append(m);
    if (wasIdle) {
        if (Sound)
            Sound->SetListening(true);
        StallTimer.start();
        emit AudioStart();
        emit RunningStateChanged(StateSpeaking);
    }
    return quint64(id);
}

QString SpeechdVoice::WithWordMarks(const QString &text)
{
    // The espeak-ng module drops a mark that opens a new sentence after a
    // full stop; a break in front of it keeps the mark. The break replaces
    // the pause the full stop would make, so it is a "strong" one: eSpeak NG
    // makes that as long as its own pause after a sentence, at every rate
    // (a break of a millisecond ran the sentences together). Sentence
    // elements would keep the marks too, but with them the module may never
    // end the text.
    QString out = QStringLiteral("<speak>");
    out.reserve(text.size() * 3 + 16);
    auto isWordChar = [](QChar c) { return c.isLetterOrNumber() || c.isMark(); };
    auto isEnd = [](QChar c) { return c == u'.' || c == u'?' || c == u'!' || c == QChar(0x2026); };
    static const QString closing = QStringLiteral("\"')]}\u00BB\u201D\u2019");
    bool sentenceEnded = false;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text.at(i);
        if (isWordChar(c)) {
            qsizetype end = i + 1;
            // Apostrophes and hyphens inside a word keep it one word.
            while (end < text.size()
                && (isWordChar(text.at(end))
                    || ((text.at(end) == u'\'' || text.at(end) == u'-' || text.at(end) == QChar(0x2019))
                        && end + 1 < text.size() && isWordChar(text.at(end + 1)))))
                ++end;
            if (sentenceEnded)
                out += QStringLiteral("<break strength=\"strong\"/>");
            sentenceEnded = false;
            out += QStringLiteral("<mark name=\"w%1_%2\"/>").arg(i).arg(end - i);
            out += text.mid(i, end - i).toHtmlEscaped();
            i = end;
            continue;
        }
        out += QString(c).toHtmlEscaped();
        ++i;
        if (isEnd(c)) {
            while (i < text.size() && (isEnd(text.at(i)) || closing.contains(text.at(i))))
                out += QString(text.at(i++)).toHtmlEscaped();
            sentenceEnded = i >= text.size() || text.at(i).isSpace();
        }
    }
    out += QStringLiteral("</speak>");
    return out;
}

void SpeechdVoice::OnIndexMark(quint64 id, const QByteArray &name)
{
    const Message *message = nullptr;
    for (const Message &m : std::as_const(Pending))
        if (m.Id == id)
            message = &m;
    if (!message || !name.startsWith('w'))
        return;
    const QList<QByteArray> parts = name.mid(1).split('_');
    bool okOffset = false, okLength = false;
    const int offset = parts.value(0).toInt(&okOffset);
    const int length = parts.value(1).toInt(&okLength);
    if (!okOffset || !okLength)
        return;
    // A later word is named: the one waiting is being heard by now.
    ReleaseHeld();
    // The daemon names a word when its module hands the word's sound on,
    // which for the first word of a text and after a pause is well before
    // the sound server plays it: such a word waits for the daemon's sound.
    if (WaitForSound && Sound && Sound->IsWatching() && !HoldGaveUp && !Sound->SoundingNow()) {
        Held = HeldWord { id, offset, length, Sound->Arm() };
        HoldLimit.start();
        emit WordWaiting(id, offset, length);
        return;
    }
    emit WordSpoken(id, offset, length);
}

void SpeechdVoice::ReleaseHeld()
{
    if (!Held)
        return;
    const HeldWord word = *Held;
    DropHeld();
    for (const Message &m : std::as_const(Pending))
        if (m.Id == word.Id) {
            emit WordSpoken(word.Id, word.Offset, word.Length);
            return;
        }
}

void SpeechdVoice::DropHeld()
{
    Held.reset();
    HoldLimit.stop();
    ReleaseTimer.stop();
    if (Sound)
        Sound->Disarm();
}

void SpeechdVoice::Purge()
{
    if (Conn)
        spd_cancel(C(Conn));
    // The cancel notices come later; the texts count as ended now, so that
    // a poll of RunningState right after the purge does not see speech.
    EndAll();
}

void SpeechdVoice::EndAll()
{
    // A word still waiting for its sound will not be heard now.
    DropHeld();
    HoldGaveUp = false;
    const QList<Message> ended = Pending;
    Pending.clear();
    StallTimer.stop();
    if (Sound)
        Sound->SetListening(false);
    for (const Message &m : ended)
        emit TextDataDone(m.Id);
    if (!ended.isEmpty()) {
        emit AudioStop();
        emit RunningStateChanged(StateDone);
    }
}

void SpeechdVoice::OnNotice(quint64 id, int type)
{
    int index = -1;
    for (int i = 0; i < Pending.size(); ++i)
        if (Pending.at(i).Id == id)
            index = i;
    if (index < 0)
        return; // purged already, or another connection's text
    if (type == SPD_EVENT_BEGIN) {
        Pending[index].Begun = true;
        Pending[index].Since.start();
        FailureReported = false;
        emit TextDataStarted(id);
        return;
    }
    if (type != SPD_EVENT_END && type != SPD_EVENT_CANCEL)
        return;
    Pending.removeAt(index);
    if (Held && Held->Id == id)
        DropHeld();
    if (index == 0 && !Pending.isEmpty() && !Pending.first().Begun)
        Pending.first().Since.start(); // its wait for a start begins now
    emit TextDataDone(id);
    if (Pending.isEmpty()) {
        if (Sound)
            Sound->SetListening(false);
        HoldGaveUp = false;
        StallTimer.stop();
        emit AudioStop();
        emit RunningStateChanged(StateDone);
    }
}

void SpeechdVoice::CheckStall()
{
    if (Pending.isEmpty()) {
        StallTimer.stop();
        return;
    }
    const Message &m = Pending.first();
    if (!m.Begun && m.Since.elapsed() > BeginLimitMs)
        Fail(core::Message::Keyed("Msg_SpeechdNotStarted"));
    else if (m.Begun && m.Since.elapsed() > SlackMs + qint64(m.Chars) * PerCharMs)
        Fail(core::Message::Keyed("Msg_SpeechdStopped"));
}

void SpeechdVoice::Fail(const core::Message &message)
{
    LastError = message;
    if (Conn)
        spd_cancel(C(Conn));
    EndAll();
    if (!FailureReported) {
        FailureReported = true;
        emit Failed(message);
    }
}

} // namespace speech

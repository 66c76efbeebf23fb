#pragma once
// What a lower layer has to tell the reader, said as a key of the language
// file and the texts it names (a file name, a number, or a further message:
// the reason inside "cannot write"). The window words it in the chosen
// language; English() gives the design text, which logs, the exceptions'
// what() and the lower layers' own tests see. A message without a key is a
// text from outside (a system or library error) and stays as it came.
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <functional>

namespace core {

class Message {
public:
    Message() = default;
    // A text from outside, shown as it is.
    Message(const QString &text) // NOLINT: implicit, so that plain texts go in as arguments
        : Plain(text)
    {
    }
    static Message Keyed(const char *key, QList<Message> args = {});

    QString Key;
    QString Plain;
    QList<Message> Args;

    bool IsEmpty() const { return Key.isEmpty() && Plain.isEmpty(); }
    // The message in words: `wording` gives the text of a key, "%1", "%2"
    // ... standing for the arguments in their own words.
    QString Words(const std::function<QString(const QString &key)> &wording) const;
    QString English() const;
};

// The English text of a key the lower layers use; empty for another key.
QString DesignText(const QString &key);
// Every key the lower layers use, in the order the language file lists them.
QStringList MessageKeys();

// The reason of a failed system call, in words the language file holds for
// the usual ones (no space, no access, no such file ...), else the system's.
Message SystemReason(int errorNumber);
// The same for a system's text already in words (QFile::errorString()).
Message SystemReason(const QString &systemText);

} // namespace core

Q_DECLARE_METATYPE(core::Message)

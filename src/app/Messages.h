#pragma once
// The program's own messages (boxes, titles, the find dialog), each under a
// key of the language file. The design texts here are English; a language
// section replaces them with keys of the same names, so a text missing from
// the file stays English. TReaderForm::Msg(key) gives the text in the
// chosen language. The lower layers' own messages (core/Message.h) are
// looked up the same way.
#include <QString>
#include <QStringList>

namespace app {

// The English design text of a message key; empty for an unknown key.
QString DesignMessage(const QString &key);

// Every message key, in the order the language file lists them.
QStringList MessageKeys();

} // namespace app

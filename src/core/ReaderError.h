#pragma once
// An error that ends the command that raised it and reaches the window's
// error policy with its message. A keyed message is worded by the window in
// the chosen language; what() and Text() hold its English words.
#include "core/Message.h"

#include <QString>

#include <exception>
#include <stdexcept>

namespace core {

class ReaderError : public std::runtime_error {
public:
    explicit ReaderError(const QString &message)
        : ReaderError(core::Message(message))
    {
    }
    explicit ReaderError(const core::Message &reason)
        : ReaderError(reason, reason.English())
    {
    }
    const QString &Text() const { return English; }
    const core::Message &Reason() const { return Said; }

private:
    ReaderError(const core::Message &reason, const QString &english)
        : std::runtime_error(english.toStdString())
        , English(english)
        , Said(reason)
    {
    }
    QString English;
    core::Message Said;
};

// The conversion error of a text that is not a 32-bit integer.
inline ReaderError NotAnInteger(const QString &text)
{
    return ReaderError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

// Converts decimal text with an optional sign to a 32-bit integer, or throws
// the conversion error.
inline int StrToInt(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw NotAnInteger(text);
    return v;
}

// The message of a caught error as the error policy shows it.
inline Message ErrorMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ReaderError &e) {
        return e.Reason();
    } catch (const std::exception &e) {
        return Message(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return Message(QStringLiteral("Unknown error"));
    }
}

// The same in English words.
inline QString ErrorText(const std::exception_ptr &error)
{
    return ErrorMessage(error).English();
}

} // namespace core

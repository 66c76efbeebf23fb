#pragma once
// An error that ends the command that raised it and reaches the window's
// error policy with its message.
#include <QString>

#include <exception>
#include <stdexcept>

namespace core {

class ReaderError : public std::runtime_error {
public:
    explicit ReaderError(const QString &message)
        : std::runtime_error(message.toStdString())
        , Message(message)
    {
    }
    const QString &Text() const { return Message; }

private:
    QString Message;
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
inline QString ErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ReaderError &e) {
        return e.Text();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace core

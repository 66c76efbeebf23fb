#pragma once
// Failures of the book's input (a file that cannot be opened, vanishes,
// shrinks or fails to read while a book is loaded or read) end the operation
// where it stands; the window lets them reach the application's error report,
// worded in the chosen language (Reason()); Message holds the English words.
#include "core/ReaderError.h"

#include <QString>

namespace book {

class BookError : public core::ReaderError {
public:
    explicit BookError(const QString &message)
        : core::ReaderError(message)
        , Message(message)
    {
    }
    explicit BookError(const core::Message &reason)
        : core::ReaderError(reason)
        , Message(Text())
    {
    }
    QString Message;
};

} // namespace book

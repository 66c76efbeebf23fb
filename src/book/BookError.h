#pragma once
// Failures of the book's input (a file that cannot be opened, vanishes,
// shrinks or fails to read while a book is loaded or read) end the operation
// where it stands; the window lets them reach the application's error report.
#include <QString>

#include <stdexcept>

namespace book {

class BookError : public std::runtime_error {
public:
    explicit BookError(const QString &message)
        : std::runtime_error(message.toStdString()), Message(message) {}
    QString Message;
};

} // namespace book

#pragma once
// A book inside an archive that cannot be opened: a damaged archive, a
// broken or missing part of an EPUB, protected content, too much text. The
// message says what is wrong in words for the reader; the window shows it and
// keeps the book that was open before.
#include "book/BookError.h"

namespace book {

class ArchiveError : public BookError {
public:
    using BookError::BookError;
};

} // namespace book

#include "speech/ProgramEnd.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define READER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define READER_SANITIZED 1
#endif
#endif

namespace speech {

void EndProgram(int status)
{
#ifdef READER_SANITIZED
    // The sanitizer build ends the ordinary way: its leak check runs after
    // the libraries' destructors, which free what they hold.
    std::exit(status);
#else
    std::fflush(nullptr);
    ::_exit(status);
#endif
}

} // namespace speech

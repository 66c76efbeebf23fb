#include "speech/ProgramEnd.h"

#include <cstdio>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define READER_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define READER_LEAK_CHECK 1
#endif
#endif

namespace speech {

void EndProgram(int status)
{
    std::fflush(nullptr);
#ifdef READER_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    ::_exit(status);
}

} // namespace speech

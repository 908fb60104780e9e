#include "common/internal_error.hpp"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace orvane {

void internal_error() {
    std::fflush(stdout);
    std::fflush(stderr);
    // A plain write keeps the message whole even if another thread is using the stdio streams.
    const char* text = INTERNAL_ERROR_MESSAGE;
    std::size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t written = ::write(STDERR_FILENO, text, left);
        if (written <= 0) break;
        text += written;
        left -= static_cast<std::size_t>(written);
    }
#ifdef ORVANE_INTERNAL_ERROR_THROWS
    throw InternalErrorExit{};
#else
    ::_exit(1);
#endif
}

} // namespace orvane

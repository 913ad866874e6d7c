/*
 * Both functions print to standard output and flush it so the text is out before PlatformExit(1)
 * ends the program.
 */
#include "engine/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

void FatalError(const char* format, ...) {
    std::printf("\nError: ");
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
    PlatformExit(1);
}

void AssertionFailed(const char* expression, const char* file, int line) {
    // Only the part of the path after its last slash is printed.
    const char* slash = std::strrchr(file, '/');
    std::printf("Assertion failed: %s, file %s, line %d\n", expression, slash ? slash + 1 : file, line);
    std::fflush(stdout);
    PlatformExit(1);
}

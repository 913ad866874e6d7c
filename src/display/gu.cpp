/*
 * Prints a formatted fatal message after switching back to text mode, then ends the program.
 */
#include "display/gu.h"

#include <cstdarg>
#include <cstdio>

#include "display/vga.h"

void GUError(const char* format, ...) {
    SetVideoMode(3);
    std::printf("GUError: ");
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::printf("\n");
    PlatformExit(1);
}

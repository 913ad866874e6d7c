// The graphics utilities' fatal error: back to text mode, "GUError: " and the
// message on standard output, exit code 1.
#pragma once

[[noreturn]] void GUError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The engine's fatal errors: one line on standard output, exit code 1. The
// graphics mode is left as it is, so the last frame stays visible.
#pragma once

// Prints "\nError: " and the formatted message, then ends the program.
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints "Assertion failed: EXPRESSION, file FILE, line LINE" and ends the
// program. Active in every build type.
[[noreturn]] void AssertionFailed(const char* expression, const char* file, int line);

#define ENGINE_ASSERT(expression) \
    ((expression) ? static_cast<void>(0) : AssertionFailed(#expression, __FILE__, __LINE__))

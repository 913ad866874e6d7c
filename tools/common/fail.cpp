/*
 * Prints a halcyone-tool error line to standard error and returns the code.
 */
#include "common/fail.h"

#include <cstdio>

int Fail(const char* command, const std::string& message, int exitCode) {
    std::fprintf(stderr, "halcyone-tool %s: %s\n", command, message.c_str());
    return exitCode;
}

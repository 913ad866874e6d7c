// How a halcyone-tool command gives up: one line on standard error, "halcyone-tool
// COMMAND: MESSAGE", and the exit code the command returns.
#pragma once

#include <string>

// The work could not be done (a file missing or refused, a write failed).
constexpr int kExitFailed = 1;
// The command line asks for what the command cannot take.
constexpr int kExitBadArguments = 2;

// Prints the line and returns the exit code, so that a command ends with
// `return Fail("data", error);`.
int Fail(const char* command, const std::string& message, int exitCode = kExitFailed);

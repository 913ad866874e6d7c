// Running a program from a test: its standard output (and whatever the
// command line sends there) and its exit code.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct CommandResult {
    int exitCode = -1;  // -1 when the command could not run or was killed
    std::string output;
};

inline CommandResult RunCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, got);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// halcyone-tool of this build with the given arguments, standard error included.
inline CommandResult RunTool(const std::string& arguments) {
    return RunCommand(std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool " + arguments + " 2>&1");
}

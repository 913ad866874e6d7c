// The command line's settings.
#pragma once

#include <cstdint>

struct ShowOptions {
    int32_t startPosition = 0;
    int32_t stopPosition = 99;
    bool introOnly = false;
    bool useLoaderFile = true;
    int32_t soundSetupWanted = 0;
    int32_t recordingSelector = 0;
    int32_t shadowRecordingSelector = 0;
    bool mirrorRecordingFlag = false;
};

// The value of the characters after an option letter, each taken as a digit.
int32_t ParseNumber(const char* text);
void PrintHelp();

// Reads the arguments after the program name into options, changing the sync
// tables and the memory-sweep flag as the options say. Returns the number of
// arguments it did not understand (the help was printed once for each).
int ParseCommandLine(int argc, char** argv, ShowOptions& options);

// Running the show headless inside a tool, with every event it produces:
// frames, sound, sync points reached, positions started and ended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "show/sync.h"

// Frames count from the first frame of the show: frame f is what the display
// shows during the (f + 1)th tick of the clock.
struct ShowEvents {
    std::function<void(uint32_t frame, const uint8_t* video, const uint8_t* colours)> frame;
    std::function<void(const int16_t* samples, int count)> sound;  // 630 stereo frames per frame
    std::function<void(bool mainTable, uint32_t index, const SyncPoint& point, uint32_t frame)> sync;
    std::function<void(int position, bool ended, uint32_t frame)> position;
    // Runs once when the show is over, whether it returned or ended the program.
    std::function<void(int exitCode)> finish;
};

// The tool's own standard output. The show prints its messages ("Using no
// sound", errors) to standard output; inside a tool they go to standard error
// from the first call on, so that what a tool promises on its standard output
// (hashes, a timeline, JSON) can be piped to a parser as it is.
std::FILE* ToolOutput();

// The program file next to this tool ("halcyone"), whose archive holds the data.
std::string DefaultDataFile();

// Runs the show with its own command-line arguments and returns its exit code.
// If the show ends the program (Esc, a fatal error), finish runs first.
int RunShowHeadless(const std::vector<std::string>& arguments, const std::string& dataFile, ShowEvents events);

// What --hash prints for a frame: FNV-1a 64 of the pixels and the colour table.
uint64_t FrameHash(const uint8_t* video, const uint8_t* colours);

// Ends a headless run early from inside an event, with exit code 0.
[[noreturn]] void StopShowHeadless();

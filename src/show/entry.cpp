/*
 * Turns the command line into a ShowOptions, printing the help for each argument it cannot use,
 * then opens the data archive, builds the shared tables, runs the show and closes the loader.
 * ParseCommandLine also writes the global sync tables, SyncIndex and the memory-sweep flag
 * directly, so those edits are in place before ShowRun is called. A path given through
 * ShowSetDataFile counts only if it is set before ShowMain reaches StartUp.
 */
#include "show/entry.h"

#include <cstdio>
#include <string>

#include "data/loader.h"
#include "data/memlib.h"
#include "display/vga.h"
#include "platform/platform.h"
#include "show/clock.h"
#include "show/driver.h"
#include "show/numeric.h"
#include "show/options.h"

// Each character adds its value minus '0' after the running value is multiplied by ten, in
// unsigned arithmetic so that a long string wraps instead of overflowing: "12" gives 12, and ""
// gives 0.
int32_t ParseNumber(const char* text) {
    uint32_t value = 0;
    for (const char* c = text; *c; c++) value = value * 10u + uint32_t(*c - '0');
    return int32_t(value);
}

void PrintHelp() {
    std::printf("usage: halcyone [option]...\n");
    std::printf("/sn   start at position n, 0..13\n");
    std::printf("      (run entire demo for proper synchronization)\n");
    std::printf("/m\t\tMidas sound configuration\n");
    std::printf("/i\t\trun only intro\n");
    std::printf("/d\t\trun only demo\n");
    std::printf("/qn\t\tstop after position n, 0..13\n");
    std::printf("/h\t\tthis help\n");
}

int ParseCommandLine(int argc, char** argv, ShowOptions& options) {
    // The intro table is selected before any option is read; /d and /s then set SyncIndex from
    // PositionStartIndex.
    SyncTable = IntroSyncTable;
    int unknown = 0;
    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        // The text after the option letter, so "/s5" gives "5"; a one-character argument gives an
        // empty string, and ParseNumber then returns 0 instead of reading past the end.
        const char* number = argument[0] && argument[1] ? argument + 2 : "";
        bool known = argument[0] == '/' || argument[0] == '-';
        if (known) {
            switch (argument[1]) {
                case 'a': break;
                case 'c': memorySweep = false; break;
                case 'd':
                    // /d starts at position 7 and its sync point, just as /s7 would.
                    options.startPosition = 7;
                    SyncIndex = uint32_t(PositionStartIndex[7]);
                    break;
                case 'i': options.introOnly = true; break;
                case 'l': options.useLoaderFile = false; break;
                case 'm': {
                    // n + 1 in unsigned 32-bit arithmetic (no signed overflow),
                    // and never 0: any /m asks for the set-up.
                    const uint32_t wanted = uint32_t(ParseNumber(number)) + 1u;
                    options.soundSetupWanted = wanted != 0 ? int32_t(wanted) : 1;
                    break;
                }
                case 'p':
                    options.shadowRecordingSelector = ParseNumber(number);
                    IntroSyncTable[11].row = 54;
                    IntroSyncTable[16].row = 63;
                    break;
                case 'q': options.stopPosition = ParseNumber(number); break;
                case 'r':
                    options.recordingSelector = ParseNumber(number);
                    // Selector 6 sets the mirror flag and one main-table row; every other value,
                    // including 0 when /r has no number, patches a different set of rows.
                    if (options.recordingSelector == 6) {
                        options.mirrorRecordingFlag = true;
                        MainSyncTable[11].row = 16;
                    } else {
                        IntroSyncTable[3].order = 3;
                        IntroSyncTable[3].row = 0;
                        MainSyncTable[13].row = 7;
                        MainSyncTable[22].row = 29;
                        MainSyncTable[31].row = 31;
                    }
                    break;
                case 's': {
                    // Only positions 0..15 have a start sync point.
                    const int32_t position = ParseNumber(number);
                    // A rejected value counts as unknown and prints the help, and start and
                    // SyncIndex keep their values; the check also keeps PositionStartIndex from
                    // being read out of range.
                    if (position < 0 || position > 15) {
                        known = false;
                        break;
                    }
                    options.startPosition = position;
                    SyncIndex = uint32_t(PositionStartIndex[position]);
                    break;
                }
                default: known = false; break;
            }
        }
        // An argument that does not start with / or -, an unknown letter or a bad /s position each
        // adds one to the count.
        if (!known) {
            PrintHelp();
            unknown++;
        }
    }
    return unknown;
}

namespace {

// Stays empty unless ShowSetDataFile was called; StartUp then fills it with the program's own
// path.
std::string g_dataFile;

void StartUp(bool useLoaderFile) {
    MemTrackOff();
    if (g_dataFile.empty()) g_dataFile = LoaderProgramPath();
    // With /l the archive is never opened; otherwise a failure ends the process with code 1 before
    // any table is built.
    if (useLoaderFile && !LoaderOpen(g_dataFile.c_str())) {
        std::printf("loader error\n");
        PlatformExit(1);
    }
    BuildSineTable();
    BuildRowOffsetTable();
}

}  // namespace

void ShowSetDataFile(const char* path) { g_dataFile = path; }

int ShowMain(int argc, char** argv) {
    ShowOptions options;
    // The exit code after the help is the argument count, capped at 255: the
    // process keeps only its low 8 bits, and 256 would report success.
    if (ParseCommandLine(argc, argv, options) > 0) return argc < 255 ? argc : 255;
    // Reached only when every argument was understood.
    StartUp(options.useLoaderFile);
    ShowRun(options.startPosition, options.recordingSelector, options.shadowRecordingSelector,
            options.mirrorRecordingFlag, options.soundSetupWanted, options.introOnly, options.stopPosition);
    LoaderClose();
    return 0;
}

// halcyone-tool: making, inspecting, rendering and measuring the show.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

// run receives only the arguments that follow the command name.
struct Command {
    const char* name;
    const char* summary;
    int (*run)(int argc, char** argv);
};

// The order of this table is the order of the help listing. The lookup in main compares exact
// names and takes the first match.
const Command kCommands[] = {
    {"render", "the show headless: video, sound, PNG frames, hashes, timeline", CommandRender},
    {"bench", "how fast the show runs headless, per position", CommandBench},
    {"testcard", "draw a test card in the window or to a PNG", CommandTestCard},
    {"data", "pack, append, list and extract loader data files", CommandData},
    {"music", "write the two music modules (and WAV renderings)", CommandMusic},
    {"forge", "make every data entry of the show into a folder", CommandForge},
    {"picture", "draw a data entry, a contact sheet or the loading screen as a PNG", CommandPicture},
    {"object", "print an object file's tree (counts, flags, bounds, materials, keyframes) or draw it", CommandObject},
    {"recording", "a motion recording's samples, ranges and steps, or its path as a picture", CommandRecording},
};

void Usage(FILE* out) {
    std::fprintf(out, "usage: halcyone-tool COMMAND [ARGS...]\n\ncommands:\n");
    for (const Command& command : kCommands) std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
    std::fprintf(out, "\n'halcyone-tool COMMAND --help' describes a command.\n");
}

}  // namespace

int main(int argc, char** argv) {
    // With no command at all, usage goes to stderr and the exit code is 2. An explicit `--help` or
    // `-h` prints it to stdout and exits with 0.
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        Usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    for (const Command& command : kCommands)
        if (!std::strcmp(argv[1], command.name)) return command.run(argc - 2, argv + 2);
    // An unknown command prints an error and then usage to stderr, and returns 2, the same code as
    // a missing command.
    std::fprintf(stderr, "halcyone-tool: unknown command '%s'\n", argv[1]);
    Usage(stderr);
    return 2;
}

// halcyone-tool forge: writes every data entry of the show into a folder.
#include "forge/forge.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "common/fail.h"

// Takes the arguments that follow the subcommand name. "--help" on its own prints the usage and
// returns 0 before any other check is made.
int CommandForge(int argc, char** argv) {
    if (argc == 1 && !std::strcmp(argv[0], "--help")) {
        std::printf(
            "usage: halcyone-tool forge DIR\n"
            "Makes every data entry of the show from code and writes each as a plain\n"
            "file named as the show names it into DIR (created if missing). Every entry\n"
            "is checked against the manifest first; the output is the same on every run.\n");
        return 0;
    }
    // A lone argument beginning with '-' is rejected as an option, not taken as a folder name.
    if (argc != 1 || argv[0][0] == '-') {
        return Fail("forge", "expected one folder (see --help)", kExitBadArguments);
    }
    std::string error;
    // ForgeWriteAll sets error when it fails, and Fail reports it with its default exit code.
    if (!ForgeWriteAll(argv[0], error)) {
        return Fail("forge", error);
    }
    return 0;
}

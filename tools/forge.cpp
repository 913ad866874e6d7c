// halcyone-tool forge: writes every data entry of the show into a folder.
#include "forge/forge.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"

int CommandForge(int argc, char** argv) {
    if (argc == 1 && !std::strcmp(argv[0], "--help")) {
        std::printf(
            "usage: halcyone-tool forge DIR\n"
            "Makes every data entry of the show from code and writes each as a plain\n"
            "file named as the show names it into DIR (created if missing). Every entry\n"
            "is checked against the manifest first; the output is the same on every run.\n");
        return 0;
    }
    if (argc != 1 || argv[0][0] == '-') {
        std::fprintf(stderr, "halcyone-tool forge: expected one folder (see --help)\n");
        return 2;
    }
    std::string error;
    if (!ForgeWriteAll(argv[0], error)) {
        std::fprintf(stderr, "halcyone-tool forge: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

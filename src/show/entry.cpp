#include "show/entry.h"

#include <cstdio>

#include "platform/platform.h"

int ShowMain(int, char**) {
    // The command line and the show driver come next; until then the program
    // says so rather than pretending to run.
    std::printf("halcyone: the show driver is not built yet\n");
    return 1;
}

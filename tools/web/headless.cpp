// halcyone-headless: the show headless in WebAssembly under node, printing the
// same 'FRAME HASH' lines as halcyone-tool render --hash, so that the program
// in the page is shown to be the same show as the desktop's.
// usage: halcyone-headless DATAFILE FIRST LAST [SHOW OPTIONS...]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/headless_show.h"

namespace {
uint32_t g_first = 0, g_last = 0;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: halcyone-headless DATAFILE FIRST LAST [SHOW OPTIONS...]\n");
        return 2;
    }
    g_first = uint32_t(std::strtoul(argv[2], nullptr, 10));
    g_last = uint32_t(std::strtoul(argv[3], nullptr, 10));
    ShowEvents events;
    events.frame = [](uint32_t frame, const uint8_t* video, const uint8_t* colours) {
        if (frame >= g_first) std::printf("%u %016" PRIx64 "\n", frame, FrameHash(video, colours));
        if (frame >= g_last) StopShowHeadless();
    };
    events.finish = [](int) { std::fflush(stdout); };
    return RunShowHeadless(std::vector<std::string>(argv + 4, argv + argc), argv[1], events);
}

// halcyone-tool testcard: shows the test card in the window (until Esc, the
// window is closed, or the given number of frames has passed), or writes the
// headless frame as a PNG of a given size.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "common/fail.h"
#include "common/png_io.h"
#include "common/testcard.h"
#include "display/palette.h"
#include "display/vga.h"

namespace {

// Draws the display test card in mode 0x13, then either saves the frame as a scaled PNG through
// the headless backend, or shows it in a window and waits on retraces. The wait lasts until Escape
// arrives through the key handler or until a given frame count runs out. The handler and the wait
// loop share the two atomic flags.
std::atomic<bool> g_escape{false};
std::atomic<bool> g_printKeys{false};
// Records Escape for the wait loop and, with --print-keys, prints and flushes every scan code it
// receives, releases included.
void KeyHandler(uint8_t code) {
    if (code == ScanCode::Escape) g_escape = true;
    if (g_printKeys) {
        std::printf("key %02x\n", code);
        std::fflush(stdout);
    }
}

}  // namespace

int CommandTestCard(int argc, char** argv) {
    std::string png;
    // A frame count of -1 means wait for Escape without limit.
    int width = 320, height = 200, frames = -1;
    for (int i = 0; i < argc; i++) {
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help")) {
            std::printf(
                "usage: halcyone-tool testcard [--frames N] [--print-keys] [--png FILE [--size WxH]]\n"
                "Shows the display test card in the window until Esc (or for N frames),\n"
                "with --print-keys printing the scan code of every key event it receives;\n"
                "with --png, writes the headless frame scaled to WxH (default 320x200).\n");
            return 0;
        } else if (!std::strcmp(argv[i], "--png") && hasValue) {
            png = argv[++i];
        } else if (!std::strcmp(argv[i], "--print-keys")) {
            g_printKeys = true;
        } else if (!std::strcmp(argv[i], "--frames") && hasValue) {
            frames = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--size") && hasValue &&
                   std::sscanf(argv[++i], "%dx%d", &width, &height) == 2 && width > 0 && height > 0 && width <= 8192 &&
                   height <= 8192) {
        } else {
            return Fail("testcard", std::string("bad argument '") + argv[i] + "' (see --help)", kExitBadArguments);
        }
    }
    PlatformInit(png.empty() ? PlatformBackend::Window : PlatformBackend::Headless);
    PlatformSetWindowTitle("halcyone test card");
    SetVideoMode(0x13);
    uint8_t colours[768];
    DrawTestCard(VideoMemory(), colours);
    SetPalette(colours);
    if (!png.empty()) {
        std::string error;
        // The PNG is made from the platform's colour table, which has been set from the card's
        // colours by SetPalette.
        if (!WritePng(png, RenderScreen(VideoMemory(), PlatformColourTable(), width, height), error)) {
            return Fail("testcard", error);
        }
        return 0;
    }
    PlatformSetKeyHandler(KeyHandler);
    // Each pass waits for one retrace, so N frames means N retraces unless Escape comes first.
    for (int frame = 0; !g_escape && (frames < 0 || frame < frames); frame++) WaitRetrace();
    // Switching back to mode 3 when the wait ends leaves the display in text mode.
    SetVideoMode(3);
    return 0;
}

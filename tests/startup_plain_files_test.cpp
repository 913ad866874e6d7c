// Start-up and loading with /l: the font, the logo's palette and a music
// module read from plain files in the current folder, which may be missing,
// of any size, or more than memory holds.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/loader.h"
#include "display/font.h"
#include "display/palette.h"
#include "engine_fixture.h"
#include "positions/intro/logo_scene.h"
#include "show/sound/kit.h"
#include "xm_fixture.h"

namespace fs = std::filesystem;

namespace {

// An empty folder made the current one, without the loader data file.
class PlainFiles : public testing::Test {
protected:
    void SetUp() override {
        LoaderClose();
        folder = fs::path(testing::TempDir()) / ("plain-files-" + std::to_string(getpid()));
        fs::create_directories(folder);
        previous = fs::current_path();
        fs::current_path(folder);
    }
    void TearDown() override {
        fs::current_path(previous);
        fs::remove_all(folder);
    }
    static void Write(const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    fs::path folder, previous;
};

// Only where no address sanitizer reserves its shadow memory (see below).
#if !defined(__SANITIZE_ADDRESS__)
// An XM module of a few kilobytes whose 256 empty patterns of 256 rows and
// 64 channels take the player some 25 MB.
std::vector<uint8_t> RoomyModule() {
    std::vector<uint8_t> xm(336, 0);
    const std::string id = "Extended Module: ";
    std::copy(id.begin(), id.end(), xm.begin());
    xm[37] = 0x1A;
    auto word = [&](size_t at, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++) xm[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    word(58, 0x0104, 2);  // version
    word(60, 276, 4);     // header size
    word(64, 256, 2);     // song length
    word(68, 64, 2);      // channels
    word(70, 256, 2);     // patterns
    word(76, 6, 2);       // tempo
    word(78, 125, 2);     // beats per minute
    for (int i = 0; i < 256; i++) xm[80 + size_t(i)] = uint8_t(i);
    for (int p = 0; p < 256; p++) {
        const size_t at = xm.size();
        xm.resize(at + 9, 0);
        word(at, 9, 4);        // pattern header size
        word(at + 5, 256, 2);  // rows; no packed data: every row empty
    }
    return xm;
}

// Lets the process map only `margin` bytes beyond what it maps now.
void LimitAddressSpace(size_t margin) {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + margin;
    const rlimit bounds = {limit, limit};
    setrlimit(RLIMIT_AS, &bounds);
}
#endif

}  // namespace

TEST_F(PlainFiles, FontOfAnotherSizeIsAnError) {
    for (size_t size : {size_t(0), size_t(5000), size_t(kFontBytes - 1), size_t(kFontBytes + 1)}) {
        Write("font.raw", std::vector<uint8_t>(size, 3));
        EXPECT_ENGINE_EXIT(FontLoad("font.raw", 0, 0),
                           "GUError: font.raw has " + std::to_string(size) + " bytes; a font has 12100\n")
            << size;
    }
    Write("font.raw", std::vector<uint8_t>(kFontBytes, 3));
    FontLoad("font.raw", 1, 2);
    EXPECT_EQ(FontBig[kFontBytes - 1], 13);
    EXPECT_EQ(FontSmall[kSmallFontBytes - 1], 13);
    FontFree();
}

TEST_F(PlainFiles, LogoStartUpRefusesAMissingOrShortPicture) {
    // No "presents.raw" at all ends the start-up with a line naming it; one
    // shorter than the picture is refused before anything is read.
    EXPECT_ENGINE_EXIT(LogoStartUp(), "GUError: Can't open file presents.raw\n");
    Write("presents.raw", std::vector<uint8_t>(300, 7));
    EXPECT_ENGINE_EXIT(LogoStartUp(), "GUError: presents.raw has 300 bytes instead of 64768\n");
}

// A module whose speed or tempo lies outside the XM format's range (1..31
// ticks per row, 32..255 BPM) is refused with the kit's error line: a speed
// in the thousands would hold the music, and the show, on one row.
TEST_F(PlainFiles, ModuleOfImpossibleSpeedOrTempoIsTheKitsError) {
    const struct {
        int speed, bpm;
        const char* fault;  // null: the module loads
    } cases[] = {
        {1, 32, nullptr},
        {31, 255, nullptr},
        {0, 125, "speed 0 outside 1..31"},
        {32, 125, "speed 32 outside 1..31"},
        {65535, 125, "speed 65535 outside 1..31"},
        {7, 31, "tempo 31 outside 32..255"},
        {7, 256, "tempo 256 outside 32..255"},
        {7, 65535, "tempo 65535 outside 32..255"},
    };
    for (const auto& c : cases) {
        XmModule module = SilentModule(16);
        module.speed = c.speed;
        module.bpm = c.bpm;
        Write("timing.xm", WriteXm(module));
        if (!c.fault) {
            SoundLoadModule("timing.xm");
            SoundFreeModule();
            continue;
        }
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                SoundLoadModule("timing.xm");
            },
            testing::ExitedWithCode(255), std::string("MIDAS Error: Unable to load module 'timing.xm': ") + c.fault)
            << c.speed << " " << c.bpm;
    }
}

// Out of memory while the player reads a module is the sound kit's error
// (the address-space limit that provokes it does not mix with the address
// sanitizer's shadow memory).
#if !defined(__SANITIZE_ADDRESS__)
TEST_F(PlainFiles, ModuleBeyondMemoryIsTheKitsError) {
    // Each child a new process: one forked from a process that has run other
    // threads (a headless show mixes on one) inherits their idle heap arenas,
    // which malloc falls back on when the address space runs out.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    Write("roomy.xm", RoomyModule());
    // Each load in a process of its own: memory the player freed stays mapped.
    EXPECT_EXIT(
        {
            SoundLoadModule("roomy.xm");  // a module the player reads, given the memory
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            LimitAddressSpace(4 << 20);
            SoundLoadModule("roomy.xm");
        },
        testing::ExitedWithCode(255), "MIDAS Error: Unable to load module 'roomy.xm': out of memory\n");
}
#endif

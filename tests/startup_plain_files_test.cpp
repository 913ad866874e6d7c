// Start-up and loading with /l: the font and the logo's palette read from
// plain files in the current folder, which may be missing or of any size.
#include <gtest/gtest.h>
#include <unistd.h>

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
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    fs::path folder, previous;
};

// Leaves garbage on the stack where the next call's locals will lie.
[[gnu::noinline]] void DirtyStack() {
    volatile uint8_t garbage[16384];
    for (uint8_t& b : const_cast<uint8_t(&)[16384]>(garbage)) b = 0x2A;
}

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

TEST_F(PlainFiles, LogoTablesStartFromAClearedPalette) {
    // No "presents.raw" at all, or one shorter than its palette: what the
    // file does not hold reads as black.
    for (size_t size : {size_t(0), size_t(300)}) {
        std::vector<uint8_t> palette(768, 0);
        if (size) {
            for (size_t i = 0; i < size; i++) palette[i] = uint8_t(i % 64);
            Write("presents.raw", std::vector<uint8_t>(palette.begin(), palette.begin() + long(size)));
        }
        uint8_t expected[32 * 256];
        BuildBrightenTables(32, palette.data(), expected);
        DirtyStack();
        LogoStartUp();
        EXPECT_EQ(0, std::memcmp(LogoTables, expected, sizeof expected)) << size;
    }
}

/*
 * Gives the engine tests a place for their pictures: TestOutputPath creates the engine folder
 * under the build tree on each call and returns the joined path, which WriteTargetPng uses to save
 * the drawing target as a PNG.
 */
#include "engine_fixture.h"

#include <filesystem>

#include "common/png_io.h"
#include "display/vga.h"

std::string TestOutputPath(const std::string& name) {
    const std::filesystem::path folder = std::filesystem::path(HALCYONE_BINARY_DIR) / "test-output" / "engine";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

void WriteTargetPng(const std::string& name, const uint8_t* colours) {
    uint8_t table[768];
    if (!colours) {
        // Index i: a grey of brightness i / 4 with a hue per block of 64.
        for (int i = 0; i < 256; i++) {
            // For example, i = 200 gives hue 3 and level 8, so the entry is (8, 8, 2).
            const int level = i & 63, hue = i >> 6;
            table[3 * i + 0] = uint8_t(hue == 1 || hue == 3 ? level : level / 2);
            table[3 * i + 1] = uint8_t(hue == 2 || hue == 3 ? level : level / 2);
            table[3 * i + 2] = uint8_t(hue == 0 ? level : level / 3);
        }
        colours = table;
    }
    std::string error;
    const RgbImage image = RenderScreen(DrawingTarget, colours, 320, 200);
    ASSERT_TRUE(WritePng(TestOutputPath(name), image, error)) << error;
}

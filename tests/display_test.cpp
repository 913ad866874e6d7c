// Row offsets, block moves, the drawing target, palettes and pictures.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>
#include <vector>

#include "data/memlib.h"
#include "display/palette.h"
#include "display/picture.h"
#include "display/vga.h"

TEST(RowOffsetTable, RowsPastThePictureLandAfterIt) {
    BuildRowOffsetTable();
    EXPECT_EQ(RowOffsetTable[0], 0);
    EXPECT_EQ(RowOffsetTable[1], 320);
    EXPECT_EQ(RowOffsetTable[199], 63680);
    EXPECT_EQ(RowOffsetTable[200], 64000);
    EXPECT_EQ(RowOffsetTable[255], 64000);
}

TEST(BlockMoves, CountsAreExact) {
    std::array<uint8_t, 64> buffer;
    buffer.fill(0x55);
    ClearBytes(buffer.data(), 0);
    EXPECT_EQ(buffer[0], 0x55);
    ClearBytes(buffer.data() + 4, 8);
    EXPECT_EQ(buffer[3], 0x55);
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(buffer[11], 0);
    EXPECT_EQ(buffer[12], 0x55);

    std::array<uint8_t, 48> source;
    std::iota(source.begin(), source.end(), 1);
    std::array<uint8_t, 48> target{};
    CopyBlocks16(source.data(), target.data(), 16);
    EXPECT_EQ(0, std::memcmp(target.data(), source.data(), 16));
    EXPECT_EQ(target[16], 0);
}

TEST(BlockMoves, OverlappingCopyRunsForwardInBlocks) {
    // Moving a picture 16 bytes up the buffer repeats the first block, as the
    // 16-byte forward copy always did.
    std::array<uint8_t, 48> buffer;
    std::iota(buffer.begin(), buffer.end(), 0);
    CopyBlocks16(buffer.data(), buffer.data() + 16, 32);
    for (int i = 0; i < 48; i++) EXPECT_EQ(buffer[i], i % 16) << i;
}

TEST(DrawingTarget, DrawToScreenFreesOnlyPrivateBuffers) {
    PlatformInit(PlatformBackend::Headless);
    UseOffscreenBuffer();
    EXPECT_EQ(DrawingTarget, OffscreenBuffer);
    DrawToScreen();
    EXPECT_EQ(DrawingTarget, VideoMemory());
    DrawToScreen();  // already the screen: nothing changes, nothing is freed
    EXPECT_EQ(DrawingTarget, VideoMemory());
    DrawingTarget = static_cast<uint8_t*>(MemAllocUntracked(64000));
    DrawToScreen();  // the private buffer is freed (the sanitizer build sees a leak or double free)
    EXPECT_EQ(DrawingTarget, VideoMemory());
    UseOffscreenBuffer();
}

TEST(VideoMode, GraphicsModeClearsMemoryAndLoadsDefaultColours) {
    PlatformInit(PlatformBackend::Headless);
    std::memset(VideoMemory(), 7, kScreenBytes);
    PlatformColourTable()[0] = 33;
    SetVideoMode(0x13);
    EXPECT_EQ(PlatformCurrentMode(), 0x13);
    for (int i = 0; i < kVideoMemoryBytes; i++) ASSERT_EQ(VideoMemory()[i], 0) << i;
    const uint8_t* c = PlatformColourTable();
    // Black, the text colours' white, the grey ramp's ends, full blue, the last black.
    const int entries[][4] = {{0, 0, 0, 0},   {15, 63, 63, 63}, {16, 0, 0, 0},   {31, 63, 63, 63},  {32, 0, 0, 63},
                              {40, 63, 0, 0}, {104, 0, 0, 28},  {176, 0, 0, 16}, {247, 11, 12, 16}, {255, 0, 0, 0}};
    for (const auto& e : entries)
        for (int k = 0; k < 3; k++) EXPECT_EQ(c[3 * e[0] + k], e[1 + k]) << "entry " << e[0];
    SetVideoMode(3);
    EXPECT_EQ(PlatformCurrentMode(), 3);
}

namespace {
std::vector<uint8_t> GreyPalette() {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; i++) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i / 4);
    return palette;
}
}  // namespace

TEST(Palette, SetPaletteKeepsSixBits) {
    PlatformInit(PlatformBackend::Headless);
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 768; i++) palette[i] = uint8_t(i);
    SetPalette(palette.data());
    for (int i = 0; i < 768; i++) ASSERT_EQ(PlatformColourTable()[i], i & 63) << i;
    const uint8_t grey[6] = {10, 20, 30, 40, 50, 60};
    SetPaletteEntries(grey, 255, 2);  // the index wraps like the DAC's
    EXPECT_EQ(PlatformColourTable()[765], 10);
    EXPECT_EQ(PlatformColourTable()[0], 40);
}

TEST(Palette, NearestColourWeightsAndTies) {
    std::vector<uint8_t> palette(768, 63);
    auto set = [&](int i, int r, int g, int b) {
        palette[3 * i] = uint8_t(r);
        palette[3 * i + 1] = uint8_t(g);
        palette[3 * i + 2] = uint8_t(b);
    };
    set(3, 10, 20, 30);
    set(9, 10, 20, 30);
    EXPECT_EQ(NearestColour(palette.data(), 10, 20, 30), 3);  // the lower of two equal entries
    set(3, 0, 0, 0);
    set(9, 0, 0, 0);
    set(5, 13, 20, 30);  // three off in red: distance 6
    set(6, 10, 21, 30);  // one off in green: distance 7
    EXPECT_EQ(NearestColour(palette.data(), 10, 20, 30), 5);
    set(4, 10, 20, 36);  // six off in blue: distance 6, lower index wins the tie
    EXPECT_EQ(NearestColour(palette.data(), 10, 20, 30), 4);
}

TEST(Palette, BrightenTables) {
    // A black palette: every table maps every colour to entry 0.
    std::vector<uint8_t> black(768, 0);
    std::vector<uint8_t> tables(32 * 256);
    BuildBrightenTables(32, black.data(), tables.data());
    for (int k = 0; k < 256; k++) EXPECT_EQ(tables[k], k);
    for (int i = 256; i < 32 * 256; i++) ASSERT_EQ(tables[i], 0) << i;

    // N = 2: table 1 adds 64, so everything saturates to white.
    std::vector<uint8_t> grey = GreyPalette();
    std::vector<uint8_t> two(2 * 256);
    BuildBrightenTables(2, grey.data(), two.data());
    for (int k = 0; k < 256; k++) EXPECT_EQ(two[256 + k], 252) << k;  // first entry of (63, 63, 63)

    // N = 32 adds 0, 2, 4, ..., 30, 33, 35, ..., 63: table i lifts grey g to g + d_i.
    BuildBrightenTables(32, grey.data(), tables.data());
    const int added[] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
                         33, 35, 37, 39, 41, 43, 45, 47, 49, 51, 53, 55, 57, 59, 61, 63};
    for (int i = 0; i < 32; i++) {
        const int level = std::min(0 + added[i], 63);
        EXPECT_EQ(tables[256 * i + 0], i == 0 ? 0 : 4 * level) << "table " << i;
    }
}

TEST(Picture, LayoutsBySize) {
    struct Case {
        size_t size;
        PictureLayout layout;
        int width, height;
        size_t offset;
    };
    const Case cases[] = {
        {64000, PictureLayout::Screen, 320, 200, 0},
        {64768, PictureLayout::ScreenWithPalette, 320, 200, 768},
        {65536, PictureLayout::Texture, 256, 256, 0},
        {768 + 256 * 96, PictureLayout::TextureWithPalette, 256, 96, 768},
        {768 + 256 * 256, PictureLayout::TextureWithPalette, 256, 256, 768},
        {4096, PictureLayout::Stamp, 64, 64, 0},
        {768, PictureLayout::Unknown, 0, 0, 0},
        {1000, PictureLayout::Unknown, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const PictureShape shape = PictureShapeForSize(c.size);
        EXPECT_EQ(shape.layout, c.layout) << c.size;
        EXPECT_EQ(shape.width, c.width) << c.size;
        EXPECT_EQ(shape.height, c.height) << c.size;
        EXPECT_EQ(shape.pixelOffset, c.offset) << c.size;
    }
}

TEST(Picture, MirrorRows) {
    std::vector<uint8_t> picture(5 * 3);
    std::iota(picture.begin(), picture.end(), 0);
    const std::vector<uint8_t> original = picture;
    MirrorRows(picture.data(), 5, 0);
    MirrorRows(picture.data(), 5, -2);
    EXPECT_EQ(picture, original);
    MirrorRows(picture.data(), 5, 2);  // only the first two rows
    EXPECT_EQ(picture[0], 4);
    EXPECT_EQ(picture[2], 2);  // the middle byte of an odd row stays
    EXPECT_EQ(picture[5], 9);
    EXPECT_EQ(picture[10], 10);
    MirrorRows(picture.data(), 5, 2);
    EXPECT_EQ(picture, original);

    std::vector<uint8_t> screen(64000);
    for (size_t i = 0; i < screen.size(); i++) screen[i] = uint8_t(i * 7 + i / 320);
    std::vector<uint8_t> copy = screen;
    MirrorRows(screen.data(), 320, 200);
    EXPECT_EQ(screen[0], copy[319]);
    EXPECT_EQ(screen[199 * 320 + 5], copy[199 * 320 + 314]);
    MirrorRows(screen.data(), 320, 200);
    EXPECT_EQ(screen, copy);
}

// The IFF brush reader against netpbm's ppmtoilbm and against ILBM and PBM
// files written here, and the brush tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "command.h"
#include "common/png_io.h"
#include "iff_fixture.h"
#include "import/brush.h"
#include "import/iff.h"
#include "reader_fixtures.h"

namespace {

namespace fs = std::filesystem;

// A PBM: chunky rows, each padded to an even length.
Bytes MakePbm(int width, int height, const Bytes& pixels, bool compressed) {
    // Each row is taken from the chunky pixels, given a pad byte when the width is odd, and packed
    // on its own, so no run crosses rows.
    Bytes body;
    for (int y = 0; y < height; y++) {
        Bytes row(pixels.begin() + long(y) * width, pixels.begin() + long(y + 1) * width);
        if (width & 1) row.push_back(0xEE);
        const Bytes stored = compressed ? PackByteRun1(row) : row;
        body.insert(body.end(), stored.begin(), stored.end());
    }
    // Eight planes mark the bytes as chunky indices, one per pixel.
    return Form("PBM ", {BitmapHeaderChunk(width, height, 8, compressed), Chunk("BODY", body)});
}

struct NetpbmCase {
    int width, height, planes;
    bool compressed;
};

class BrushAgainstNetpbm : public testing::TestWithParam<NetpbmCase> {};

// A picture of at most 2^planes colours, each colour told apart by all three
// components, converted by ppmtoilbm: whatever indices it gives, every pixel's
// palette entry must be the colour it had.
TEST_P(BrushAgainstNetpbm, EveryPixelKeepsItsColour) {
    const NetpbmCase c = GetParam();
    const fs::path dir = TempFolder("netpbm");
    // The index k is mixed from x, y and x / 7 so that neighbouring pixels differ; 255 - k alone
    // is different for every k below 256, so no two indices share a colour; k = 2 gives (74, 253,
    // 25).
    const int colours = 1 << c.planes;
    Bytes rgb;
    for (int y = 0; y < c.height; y++)
        for (int x = 0; x < c.width; x++) {
            const int k = (x * 3 + y * 5 + x / 7) % colours;
            rgb.insert(rgb.end(), {uint8_t(k * 37), uint8_t(255 - k), uint8_t(k * 11 + 3)});
        }
    Bytes ppm;
    // A binary PPM (P6) with a maximum value of 255, one byte for each component.
    const std::string head = "P6 " + std::to_string(c.width) + " " + std::to_string(c.height) + " 255\n";
    ppm.insert(ppm.end(), head.begin(), head.end());
    ppm.insert(ppm.end(), rgb.begin(), rgb.end());
    WriteBytes(dir / "in.ppm", ppm);
    const std::string planes = std::to_string(c.planes);
    // Giving -maxplanes and -fixplanes the same value asks for exactly that many planes; "2>&1 >
    // file" sends stderr to the captured output and the picture to the file.
    const CommandResult made = RunCommand("ppmtoilbm -maxplanes " + planes + " -fixplanes " + planes +
                                          (c.compressed ? " -compress" : " -nocompress") + " " +
                                          (dir / "in.ppm").string() + " 2>&1 > " + (dir / "in.ilbm").string());
    ASSERT_EQ(made.exitCode, 0) << "ppmtoilbm (package netpbm) failed: " << made.output;

    Bytes file;
    ASSERT_TRUE(ReadWholeFile((dir / "in.ilbm").c_str(), file));
    ASSERT_GT(file.size(), 31u);
    // Offset 30 is the compression byte only while the BMHD comes first: 12 bytes of FORM header
    // and type, 8 of chunk header, then 10 into the BMHD body.
    EXPECT_EQ(file[30], c.compressed ? 1 : 0) << "the BMHD's compression byte";
    BrushHeader brush;
    std::string error;
    ASSERT_TRUE(ParseBrush(file, brush, error)) << error;
    EXPECT_EQ(brush.width, c.width);
    EXPECT_EQ(brush.height, c.height);
    EXPECT_EQ(brush.planes, c.planes);
    ASSERT_EQ(brush.pixels.size(), size_t(c.width) * c.height);
    // ppmtoilbm chooses its own palette, so the indices need not match k; each pixel's colour is
    // compared through the palette instead.
    for (size_t i = 0; i < brush.pixels.size(); i++) {
        const size_t entry = brush.pixels[i];
        ASSERT_LT(entry, size_t(brush.colours)) << "pixel " << i;
        ASSERT_EQ(Bytes(brush.palette.begin() + long(3 * entry), brush.palette.begin() + long(3 * entry + 3)),
                  Bytes(rgb.begin() + long(3 * i), rgb.begin() + long(3 * i + 3)))
            << "pixel " << i;
    }
    fs::remove_all(dir);
}

// The widths 37, 100, 255 and 257 are not multiples of 16 and so leave padding bits in each plane
// row; the cases cover one to eight planes and both compressions.
INSTANTIATE_TEST_SUITE_P(Sizes, BrushAgainstNetpbm,
                         testing::Values(NetpbmCase{16, 3, 1, false}, NetpbmCase{37, 5, 2, true},
                                         NetpbmCase{37, 5, 3, false}, NetpbmCase{100, 9, 5, true},
                                         NetpbmCase{255, 4, 8, false}, NetpbmCase{257, 6, 8, true},
                                         NetpbmCase{256, 32, 7, true}));

TEST(BrushReader, AssemblesEightPlanesWithPlaneZeroLowest) {
    Bytes pixels(256 * 256);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) pixels[size_t(y) * 256 + x] = uint8_t(x ^ (y * 3));
    for (bool compressed : {false, true}) {
        BrushHeader brush;
        std::string error;
        ASSERT_TRUE(ParseBrush(MakeIlbm(256, 256, 8, pixels, compressed), brush, error)) << error;
        EXPECT_EQ(brush.pixels.size(), 65536u);
        EXPECT_EQ(brush.pixels, pixels) << (compressed ? "compressed" : "plain");
    }
    // Plane 0 alone set in every pixel reads as 1, plane 7 alone as 128.
    for (int plane : {0, 7}) {
        BrushHeader brush;
        std::string error;
        // With a single bit set, a reader that put the planes in the wrong order would read 128
        // for plane 0.
        ASSERT_TRUE(ParseBrush(MakeIlbm(16, 1, 8, Bytes(16, uint8_t(1 << plane)), false), brush, error));
        EXPECT_EQ(brush.pixels, Bytes(16, uint8_t(1 << plane)));
    }
}

TEST(BrushReader, ReadsPbmRowsPaddedToEvenLength) {
    for (int width : {5, 6}) {
        Bytes pixels;
        // The first row is all 9, which packs as a run; the other rows hold i * 17 truncated to a
        // byte, which mostly pack as literals.
        for (int i = 0; i < width * 3; i++) pixels.push_back(uint8_t(i < width ? 9 : i * 17));
        for (bool compressed : {false, true}) {
            BrushHeader brush;
            std::string error;
            ASSERT_TRUE(ParseBrush(MakePbm(width, 3, pixels, compressed), brush, error)) << error;
            EXPECT_EQ(brush.pixels, pixels) << width << (compressed ? " compressed" : " plain");
        }
    }
}

// A PBM body is one ByteRun1 stream over width x height bytes: a 1 x 1
// picture, odd widths without row padding, runs that cross rows. Bodies
// whose rows are padded to even widths read as well (the unpacked length
// tells them apart); and a picture of no planes is all 0.
TEST(BrushReader, ReadsUnpaddedPbmStreamsAndPicturesWithoutPlanes) {
    // The body is written by hand here, so its padding and packing are exactly as the case needs.
    auto pbm = [](int width, int height, bool compressed, const Bytes& body) {
        return Form("PBM ", {BitmapHeaderChunk(width, height, 8, compressed), Chunk("BODY", body)});
    };
    // Worked bodies: control 5 is a literal of 6 bytes covering both rows of 3 without pads; -4
    // repeats 9 five times and 0 adds one 7, six bytes in all; control 7 takes 8 bytes, the two
    // rows of 3 each with a pad, which the reader drops; with no planes, 16 x 2 gives 32 zeros.
    const struct {
        const char* what;
        Bytes file;
        Bytes pixels;
    } cases[] = {
        {"1 x 1", pbm(1, 1, true, {0, 42}), {42}},
        {"1 x 1 stored", pbm(1, 1, false, {42}), {42}},
        {"odd width, one literal", pbm(3, 2, true, {5, 1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}},
        {"a run across the rows", pbm(3, 2, true, {uint8_t(-4), 9, 0, 7}), {9, 9, 9, 9, 9, 7}},
        {"odd width, stored", pbm(3, 2, false, {1, 2, 3, 4, 5, 6}), {1, 2, 3, 4, 5, 6}},
        {"odd width, padded rows in one stream", pbm(3, 2, true, {7, 1, 2, 3, 0, 4, 5, 6, 0}), {1, 2, 3, 4, 5, 6}},
        {"no planes", Form("ILBM", {BitmapHeaderChunk(16, 2, 0, 0), Chunk("BODY", {})}), Bytes(32, 0)},
        {"no planes, compressed", Form("ILBM", {BitmapHeaderChunk(5, 1, 0, 1), Chunk("BODY", {})}), Bytes(5, 0)},
    };
    for (const auto& c : cases) {
        BrushHeader brush;
        std::string error;
        ASSERT_TRUE(ParseBrush(c.file, brush, error)) << c.what << ": " << error;
        EXPECT_EQ(brush.pixels, c.pixels) << c.what;
    }
    // Neither length: the stream ran out inside the picture.
    BrushHeader brush;
    std::string error;
    // Control 3 gives the four bytes 1 2 3 4 and then the stream ends; 4 is neither 6 (unpadded)
    // nor 8 (padded).
    EXPECT_FALSE(ParseBrush(pbm(3, 2, true, {3, 1, 2, 3, 4}), brush, error));
    EXPECT_NE(error.find("unpackrow exit"), std::string::npos) << error;
}

// A chunk the reader does not use that runs past the end of the file ends
// the reading: the picture before it is read. Such a chunk of a kind it
// reads is an error (with the malformed files below).
TEST(BrushReader, AnUnknownChunkCutShortAtTheEndEndsTheReading) {
    // The ANNO chunk claims 1000 bytes but only three follow, after a complete picture.
    Bytes file = MakeIlbm(16, 1, 1, Bytes(16, 1), false);
    PutId(file, "ANNO");
    PutU32(file, 1000);
    file.insert(file.end(), {'c', 'u', 't'});
    BrushHeader brush;
    std::string error;
    ASSERT_TRUE(ParseBrush(file, brush, error)) << error;
    EXPECT_EQ(brush.pixels, Bytes(16, 1));
}

// An odd CMAP (three colours, nine bytes) and an odd chunk of another kind are
// each followed by a pad byte, which is not taken for the next chunk.
TEST(BrushReader, SkipsThePadByteAfterOddChunks) {
    // GRAB holds x then y as big-endian 16-bit words; the odd ANNO and CMAP each get a pad byte
    // from Chunk.
    Bytes grab;
    PutU16(grab, 7);
    PutU16(grab, 300);
    const Bytes file =
        MakeIlbm(16, 2, 2, Bytes(32, 3), false,
                 {Chunk("ANNO", {'h', 'i', '!'}), Chunk("CMAP", {1, 2, 3, 4, 5, 6, 7, 8, 9}), Chunk("GRAB", grab)});
    BrushHeader brush;
    std::string error;
    ASSERT_TRUE(ParseBrush(file, brush, error)) << error;
    // Nine CMAP bytes give three colours of three components each.
    EXPECT_EQ(brush.colours, 3);
    EXPECT_EQ(brush.palette, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(brush.grabX, 7);
    EXPECT_EQ(brush.grabY, 300);
    EXPECT_EQ(brush.pixels, Bytes(32, 3));
}

TEST(BrushReader, ARunOverflowingItsRowFailsWithTheUnpackrowLine) {
    // A 16-pixel row of one plane holds two bytes; the run repeats 21.
    const Bytes file = Form("ILBM", {BitmapHeaderChunk(16, 1, 1, 1), Chunk("BODY", {uint8_t(-20), 0xFF})});
    const fs::path dir = TempFolder("overflow");
    WriteBytes(dir / "run.ilbm", file);
    BrushHeader brush;
    brush.width = 99;
    testing::internal::CaptureStdout();
    // ReadBrush reports failure as 0, for the malformed file here and for a missing file below,
    // and prints the unpack line on stdout.
    const int result = ReadBrush((dir / "run.ilbm").c_str(), &brush);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(printed, "unpackrow exit: srcBytes=2->1 dstBytes=2->2 n=-20 error=2\n");
    EXPECT_TRUE(brush.pixels.empty());
    EXPECT_EQ(ReadBrush((dir / "missing.ilbm").c_str(), &brush), 0);
    fs::remove_all(dir);
}

struct Malformed {
    const char* what;
    Bytes file;
    const char* reason;  // a part of the message
};

std::vector<Malformed> MalformedBrushes() {
    // Dropping the last byte leaves the BODY one byte short of its size.
    Bytes cut = Form("ILBM", {BitmapHeaderChunk(16, 1, 1, 0), Chunk("BODY", {1, 2})});
    cut.resize(cut.size() - 1);
    Bytes shortHeader = Form("ILBM", {BitmapHeaderChunk(16, 1, 1, 0), Chunk("BODY", {1, 2})});
    // Three bytes after the FORM are too few for an eight-byte chunk header.
    shortHeader.insert(shortHeader.end(), {'C', 'M', 'A'});
    Bytes bigCount = Form("ILBM", {BitmapHeaderChunk(16, 1, 1, 0)});
    PutId(bigCount, "BODY");
    // The BODY claims 0xFFFFFFF0 bytes, and none follow.
    PutU32(bigCount, 0xFFFFFFF0u);
    // The order matters: the brush tool test picks entries 0, 3, 8 and the third from last by
    // position.
    return {
        {"not IFF", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'I', 'L', 'B', 'M'}, "not an IFF ILBM or PBM"},
        {"another form", Form("ACBM", {}), "not an IFF ILBM or PBM"},
        {"empty file", {}, "not an IFF ILBM or PBM"},
        {"a chunk past the end", cut, "runs past the end of the file"},
        {"a size beyond the file", bigCount, "runs past the end of the file"},
        {"a cut chunk header", shortHeader, "chunk header is cut short"},
        {"a header larger than the body could fill",
         Form("ILBM", {BitmapHeaderChunk(4096, 4096, 8, 1), Chunk("BODY", Bytes(10, 0x81))}), "too small"},
        {"an uncompressed body too short", Form("ILBM", {BitmapHeaderChunk(16, 2, 1, 0), Chunk("BODY", {1, 2, 3})}),
         "too small"},
        {"the source running out", Form("ILBM", {BitmapHeaderChunk(32, 1, 1, 1), Chunk("BODY", {3, 1, 2})}),
         "unpackrow exit: srcBytes=3->2 dstBytes=4->4 n=3 error=1"},
        {"a body before its header", Form("ILBM", {Chunk("BODY", {1, 2}), BitmapHeaderChunk(16, 1, 1, 0)}),
         "before the BMHD"},
        {"nine planes", Form("ILBM", {BitmapHeaderChunk(16, 1, 9, 0), Chunk("BODY", Bytes(18))}), "9 planes"},
        {"an empty picture", Form("PBM ", {BitmapHeaderChunk(0, 5, 8, 0), Chunk("BODY", {})}), "empty"},
        {"an unknown compression", Form("ILBM", {BitmapHeaderChunk(16, 1, 1, 2), Chunk("BODY", {1, 2})}),
         "unknown compression 2"},
        {"a short BMHD", Form("ILBM", {Chunk("BMHD", {0, 16, 0, 1}), Chunk("BODY", {1, 2})}), "BMHD"},
        {"a second header",
         Form("ILBM", {BitmapHeaderChunk(16, 1, 1, 0), Chunk("BODY", {1, 2}), BitmapHeaderChunk(32, 1, 1, 0)}),
         "a second BMHD"},
        {"no body", Form("ILBM", {BitmapHeaderChunk(16, 1, 1, 0)}), "no BODY"},
        // Sizes that a small body could claim: refused before anything is allocated.
        {"a picture of 65535 x 65535", HugeBrush(),
         "a 65535x65535 picture is larger than a brush may be (16777216 pixels)"},
        {"a picture one row over the limit", Form("PBM ", {BitmapHeaderChunk(4096, 4097, 8, 1), Chunk("BODY", {})}),
         "a 4096x4097 picture is larger"},
        {"a picture 65535 wide", Form("ILBM", {BitmapHeaderChunk(65535, 257, 1, 1), Chunk("BODY", {})}),
         "a 65535x257 picture is larger"},
    };
}

TEST(BrushReader, TakesAPictureOfTheLargestSize) {
    // 4096 x 4096 at one plane: each row of 512 bytes is four runs of 128.
    Bytes body;
    // Each pair 0x81 0xFF is a run of 128 bytes of 0xFF; four make a 512-byte row of 4096 set
    // bits, and 4096 rows need 16384 pairs, so every pixel is 1.
    for (int i = 0; i < 4096 * 4; i++) body.insert(body.end(), {0x81, 0xFF});
    BrushHeader brush;
    std::string error;
    ASSERT_TRUE(ParseBrush(Form("ILBM", {BitmapHeaderChunk(4096, 4096, 1, 1), Chunk("BODY", body)}), brush, error))
        << error;
    EXPECT_EQ(brush.pixels.size(), size_t(4096) * 4096);
    EXPECT_EQ(brush.pixels.back(), 1);
}

// A failed parse must leave no pixels behind, as well as give a message containing the reason.
TEST(BrushReader, RefusesMalformedFilesWithAReason) {
    for (const Malformed& m : MalformedBrushes()) {
        BrushHeader brush;
        std::string error;
        EXPECT_FALSE(ParseBrush(m.file, brush, error)) << m.what;
        EXPECT_NE(error.find(m.reason), std::string::npos) << m.what << ": " << error;
        EXPECT_TRUE(brush.pixels.empty()) << m.what;
    }
}

TEST(BrushTool, WritesTheIndexedPictureAndRefusesBadFilesInOneLine) {
    const fs::path dir = TempFolder("brushtool");
    Bytes pixels(37 * 4);
    // The indices i % 7 go no higher than 6, so three planes hold them.
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i % 7);
    Bytes grab;
    PutU16(grab, 5);
    PutU16(grab, 2);
    WriteBytes(dir / "b.ilbm", MakeIlbm(37, 4, 3, pixels, true,
                                        {Chunk("CMAP", {10, 20, 30, 40, 50, 60, 70, 80, 90}), Chunk("GRAB", grab)}));
    const CommandResult ok = RunTool("brush " + (dir / "b.ilbm").string() + " -o " + (dir / "b.png").string());
    EXPECT_EQ(ok.exitCode, 0) << ok.output;
    // The tool's one line reports size, planes, colours counted from the nine-byte CMAP, and the
    // grab point.
    EXPECT_EQ(ok.output, "37x4, 3 planes, 3 colours, grab 5,2\n");
    int width = 0, height = 0;
    Bytes read, palette;
    std::string error;
    ASSERT_TRUE(ReadIndexedPng((dir / "b.png").string(), width, height, read, palette, error)) << error;
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 4);
    EXPECT_EQ(read, pixels);
    // The PNG palette reads back as 256 entries of 768 bytes: the three CMAP colours, then zeros.
    Bytes expected(768, 0);
    for (int i = 0; i < 9; i++) expected[size_t(i)] = uint8_t(10 * (i + 1));
    EXPECT_EQ(palette, expected) << "the CMAP, then black";

    const std::vector<Malformed> bad = MalformedBrushes();
    // These entries are "not IFF", "a chunk past the end", "the source running out" and "a picture
    // of 65535 x 65535".
    for (const Malformed& m : {bad[0], bad[3], bad[8], bad[bad.size() - 3]}) {
        WriteBytes(dir / "bad.ilbm", m.file);
        const std::string path = (dir / "bad.ilbm").string();
        // stdout goes to /dev/null and stderr to the captured output, so the refusal must be one
        // line on stderr that names the file and gives the reason.
        const CommandResult refused = RunCommand(std::string(HALCYONE_BINARY_DIR) + "/halcyone-tool brush " + path +
                                                 " -o " + (dir / "bad.png").string() + " 2>&1 >/dev/null");
        EXPECT_EQ(refused.exitCode, 1) << m.what;
        EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
        EXPECT_NE(refused.output.find(path), std::string::npos) << refused.output;
        EXPECT_NE(refused.output.find(m.reason), std::string::npos) << refused.output;
    }
    fs::remove_all(dir);
}

}  // namespace

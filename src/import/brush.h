// IFF ILBM and PBM brushes: the texture pictures the modeller's objects name,
// read into a chunky picture (one byte per pixel), its palette and its grab
// point.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct BrushHeader {
    int32_t width = 0;
    int32_t height = 0;
    int32_t planes = 0;
    int32_t colours = 0;           // CMAP size / 3
    std::vector<uint8_t> pixels;   // width * height bytes, row after row
    std::vector<uint8_t> palette;  // colours entries of red, green, blue
    int32_t grabX = 0, grabY = 0;
};

// The reader without messages: true and the picture, or false and a reason
// (one line, no newline). Every size in the file is checked against what
// the file holds before anything is allocated: a BODY could never fill a
// picture larger than 64 times its own size (ByteRun1's best ratio), so
// such a header is refused without allocating, and so is a picture of more
// than 4096 x 4096 pixels.
bool ParseBrush(std::span<const uint8_t> file, BrushHeader& header, std::string& error);

// Reads the named file into the header (reset first). 1 when the picture was
// read; 0 for a missing file, a wrong form type, a short or malformed file
// or an unpacking error (which prints the "unpackrow exit" line).
int ReadBrush(const char* name, BrushHeader* header);

// PNG files of 8-bit RGB and 8-bit indexed pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xFFRRGGBB, row-major
};

// False and a reason when the file cannot be written or read.
bool WritePng(const std::string& path, const RgbImage& image, std::string& error);
bool ReadPng(const std::string& path, RgbImage& image, std::string& error);

// An 8-bit indexed PNG: pixels are palette indices, palette holds up to 256
// red, green, blue triples (entries beyond it are black).
bool WriteIndexedPng(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                     const std::vector<uint8_t>& palette, std::string& error);
// Reads an 8-bit indexed PNG's indices and its 256-entry palette (missing
// entries black); false for any other kind of PNG.
bool ReadIndexedPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels,
                    std::vector<uint8_t>& palette, std::string& error);

// Video memory and a colour table as a picture of the given size (4:3 rule of
// the window; 320 x 200 gives the pixels one for one).
RgbImage RenderScreen(const uint8_t* video, const uint8_t* colours, int width, int height);

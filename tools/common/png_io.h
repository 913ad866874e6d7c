// PNG files of 8-bit RGB pictures.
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

// Video memory and a colour table as a picture of the given size (4:3 rule of
// the window; 320 x 200 gives the pixels one for one).
RgbImage RenderScreen(const uint8_t* video, const uint8_t* colours, int width, int height);

// Writing what the headless show produces: WAV sound, video through the
// system's FFmpeg, and text labels on pictures.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/png_io.h"

// 44,100 Hz, 16-bit stereo WAV; the header's sizes are filled in at Close.
class WavWriter {
public:
    bool Open(const std::string& path, std::string& error);
    void Write(const int16_t* samples, int frames);
    bool Close(std::string& error);
    ~WavWriter();

private:
    std::FILE* file_ = nullptr;
    uint64_t frames_ = 0;
};

// Encodes pictures at 70 frames per second with FFmpeg, then muxes the sound.
// The container follows the output's extension: ".mp4" (H.264 and AAC) or
// ".mkv" (FFV1 and FLAC, lossless).
class VideoWriter {
public:
    bool Open(const std::string& path, int width, int height, std::string& error);
    void WriteFrame(const RgbImage& frame);
    void WriteSound(const int16_t* samples, int frames);
    bool Close(std::string& error);
    ~VideoWriter();

private:
    std::string path_, videoPath_, soundPath_;
    bool lossless_ = false;
    int width_ = 0, height_ = 0;
    int pipe_ = -1;
    int pid_ = -1;
    WavWriter sound_;
};

// Runs a program with arguments (no shell); its exit code, or -1.
int RunProgram(const std::vector<std::string>& arguments);

// Draws text with DejaVu Sans at the given pixel size; false when the font
// cannot be loaded.
bool DrawLabel(RgbImage& image, int x, int y, int size, const std::string& text, uint32_t colour);

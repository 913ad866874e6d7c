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

// The video formats, chosen by the output's extension.
enum class VideoFormat {
    Mp4,   // H.264 and AAC
    Mkv,   // FFV1 and FLAC, lossless
    Webm,  // VP9 and Opus
    Gif,   // animated, 35 frames per second, each frame with its own colours; no sound
};

// The constant rate factor of H.264 (MP4) and VP9 (WebM) when none is asked
// for: lower is larger and closer to the picture.
constexpr int kDefaultH264Quality = 21, kDefaultVp9Quality = 28;
// The largest constant rate factor a format takes; 0 when it takes none.
int VideoLargestQuality(VideoFormat format);

// Encodes the show's 320 x 200 frames at 70 frames per second with FFmpeg,
// scaled nearest-neighbour to the given size and marked for display at 4:3.
// Picture and sound are encoded at once by two FFmpeg processes and joined
// into the output at Close. quality: the constant rate factor, or -1 for the
// format's default.
class VideoWriter {
public:
    bool Open(const std::string& path, VideoFormat format, int width, int height, int quality, std::string& error);
    // A frame as the show holds it: 64,000 pixels and the colour table of
    // 6-bit components. It is piped with its palette, as FFmpeg's indexed
    // format, a quarter of the bytes of the expanded picture.
    void WriteFrame(const uint8_t* video, const uint8_t* colours);
    void WriteSound(const int16_t* samples, int frames);
    bool Close(std::string& error);
    ~VideoWriter();

private:
    std::string path_, videoPath_, soundPath_;
    VideoFormat format_ = VideoFormat::Mp4;
    int videoPipe_ = -1, videoPid_ = -1;
    int soundPipe_ = -1, soundPid_ = -1;
};

// Runs a program with arguments (no shell); its exit code, or -1.
int RunProgram(const std::vector<std::string>& arguments);

// Draws text with DejaVu Sans at the given pixel size; false when the font
// cannot be loaded.
bool DrawLabel(RgbImage& image, int x, int y, int size, const std::string& text, uint32_t colour);

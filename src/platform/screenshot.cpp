/*
 * Saves the screen as two PNG files: one at 320 x 200, and a copy at another size (320 x 240
 * unless one is given). Both go through ScaleFrame and libpng's simplified writer.
 * NextScreenshotName picks the first numbered name for which neither file exists yet, and
 * ScreenshotCopyName derives the copy's name from it.
 */
#include "platform/screenshot.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/platform.h"
#include "platform/present.h"

namespace fs = std::filesystem;

namespace {

bool WritePicture(const fs::path& path, const uint8_t* video, const uint32_t rgb[256], int width, int height,
                  std::string& error) {
    // The pitch equals the width, so rows are packed; the alpha byte is dropped when the pixels
    // become RGB bytes.
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    ScaleFrame(video, rgb, pixels.data(), width, height, width);
    std::vector<uint8_t> bytes(pixels.size() * 3);
    for (size_t i = 0; i < pixels.size(); i++) {
        bytes[3 * i] = uint8_t(pixels[i] >> 16);
        bytes[3 * i + 1] = uint8_t(pixels[i] >> 8);
        bytes[3 * i + 2] = uint8_t(pixels[i]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 lets libpng derive it from the width and format. On failure, image.message
    // holds the reason, and the image is freed.
    if (png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr)) return true;
    error = path.string() + ": " + image.message;
    png_image_free(&image);
    return false;
}

}  // namespace

std::string NextScreenshotName(const std::string& folder) {
    for (int n = 1; n <= 9999; n++) {
        char name[32];
        std::snprintf(name, sizeof name, "halcyone-%04d.png", n);
        std::error_code code;
        // With an error code, a path whose existence cannot be checked counts as absent, so that
        // name is taken.
        if (!fs::exists(fs::path(folder) / name, code) &&
            !fs::exists(fs::path(folder) / ScreenshotCopyName(name), code))
            return name;
    }
    // An empty name means all 9,999 numbers are in use.
    return "";
}

std::string ScreenshotCopyName(const std::string& name) {
    // Drops the last four characters, so "halcyone-0001.png" becomes "halcyone-0001-4x3.png". A
    // name of four characters or fewer is kept whole.
    const std::string stem = name.size() > 4 ? name.substr(0, name.size() - 4) : name;
    return stem + "-4x3.png";
}

bool WriteScreenshot(const std::string& folder, const std::string& name, const uint8_t* video, const uint8_t* colours,
                     bool text, int copyWidth, int copyHeight, std::string& error) {
    // In text mode the picture is all entry 0, forced to opaque black, so both files come out
    // black whatever the colour table holds.
    static const uint8_t kBlack[kScreenBytes] = {};
    uint32_t rgb[256];
    ExpandColourTable(colours, rgb);
    const uint8_t* picture = text ? kBlack : video;
    if (text) rgb[0] = 0xFF000000u;
    // The copy is written only after the first file succeeds; error then holds the first failure.
    return WritePicture(fs::path(folder) / name, picture, rgb, kScreenWidth, kScreenHeight, error) &&
           WritePicture(fs::path(folder) / ScreenshotCopyName(name), picture, rgb, copyWidth > 0 ? copyWidth : 320,
                        copyHeight > 0 ? copyHeight : 240, error);
}

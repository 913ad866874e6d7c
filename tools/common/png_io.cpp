/*
 * Reads and writes PNG files through libpng. Both writers go through WritePngRows, which owns the
 * file and the write structures and calls two callbacks: one for the header and one per row. The
 * RGB writer converts each row into a buffer it reuses, while the indexed writer hands out rows of
 * its pixel vector as they stand. ReadIndexedPng accepts only 8-bit palette pictures, while
 * ReadPng lets libpng's simplified reader convert any PNG. RenderScreen expands the show's colour
 * table and scales a frame into an RgbImage.
 */
#include "common/png_io.h"

#include <png.h>

#include <cstdio>
#include <memory>

#include "platform/present.h"

namespace {
struct FileCloser {
    // unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;
}  // namespace

// Writes an 8-bit PNG: header(png, info) sets its header (and palette), and
// row(y) gives the bytes of row y.
template <typename Header, typename Row>
bool WritePngRows(const std::string& path, int height, Header header, Row row, std::string& error) {
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    // `info` is made only when `png` was, so testing `!info` covers both failures.
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // setjmp returns nonzero when a later libpng error jumps back here. The structures are then
    // freed and the write reported as failed, and `file` still closes as the function returns.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "cannot write " + path;
        return false;
    }
    png_init_io(png, file.get());
    // The header callback must set IHDR (and PLTE) before png_write_info writes them out.
    header(png, info);
    png_write_info(png, info);
    for (int y = 0; y < height; y++) png_write_row(png, row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool WritePng(const std::string& path, const RgbImage& image, std::string& error) {
    // One row buffer serves every row. The pointer the row callback returns is valid only until
    // the next call, which is enough because png_write_row copies it out at once.
    std::vector<uint8_t> bytes(size_t(image.width) * 3);
    return WritePngRows(
        path, image.height,
        [&](png_structp png, png_infop info) {
            png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        },
        [&](int y) {
            for (int x = 0; x < image.width; x++) {
                // 0xFF336699 becomes the bytes 0x33, 0x66, 0x99. The alpha byte is dropped.
                const uint32_t c = image.pixels[size_t(y) * image.width + x];
                bytes[3 * x] = uint8_t(c >> 16);
                bytes[3 * x + 1] = uint8_t(c >> 8);
                bytes[3 * x + 2] = uint8_t(c);
            }
            return bytes.data();
        },
        error);
}

bool WriteIndexedPng(const std::string& path, int width, int height, const std::vector<uint8_t>& pixels,
                     const std::vector<uint8_t>& palette, std::string& error) {
    return WritePngRows(
        path, height,
        [&](png_structp png, png_infop info) {
            png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_color colours[256]{};
            // A palette of 300 bytes fills entries 0..99 and leaves the rest black. The PLTE chunk
            // always has 256 entries.
            for (size_t i = 0; i < 256 && 3 * i + 2 < palette.size(); i++)
                colours[i] = {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
            png_set_PLTE(png, info, colours, 256);
        },
        [&](int y) { return pixels.data() + size_t(y) * width; }, error);
}

bool ReadIndexedPng(const std::string& path, int& width, int& height, std::vector<uint8_t>& pixels,
                    std::vector<uint8_t>& palette, std::string& error) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open " + path;
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // As in the writer, a later libpng error jumps back to this setjmp and ends in "cannot read".
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = "cannot read " + path;
        return false;
    }
    png_init_io(png, file.get());
    png_read_info(png, info);
    // Any other colour type or depth is refused before a single row is read, so the bytes read
    // below are palette indices.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
        png_destroy_read_struct(&png, &info, nullptr);
        error = path + " is not an 8-bit indexed PNG";
        return false;
    }
    width = int(png_get_image_width(png, info));
    height = int(png_get_image_height(png, info));
    png_colorp colours = nullptr;
    int count = 0;
    // A palette can hold fewer than 256 entries. Those past `count` stay black, from the assign
    // below.
    png_get_PLTE(png, info, &colours, &count);
    palette.assign(768, 0);
    for (int i = 0; i < count && i < 256; i++) {
        palette[3 * i] = colours[i].red;
        palette[3 * i + 1] = colours[i].green;
        palette[3 * i + 2] = colours[i].blue;
    }
    pixels.assign(size_t(width) * height, 0);
    // Rows are read one by one, straight into their place in `pixels`, with no transforms set.
    for (int y = 0; y < height; y++) png_read_row(png, pixels.data() + size_t(y) * width, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

bool ReadPng(const std::string& path, RgbImage& image, std::string& error) {
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&reader, path.c_str())) {
        error = path + ": " + reader.message;
        return false;
    }
    // BGRA stores each pixel as the bytes B, G, R, A. Read as a uint32_t on a little-endian
    // machine, that is 0xAARRGGBB.
    reader.format = PNG_FORMAT_BGRA;
    image.width = int(reader.width);
    image.height = int(reader.height);
    image.pixels.assign(size_t(image.width) * image.height, 0);
    // A row stride of 0 lets libpng derive it from the width, and a null background keeps any
    // alpha.
    if (!png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr)) {
        error = path + ": " + reader.message;
        png_image_free(&reader);
        return false;
    }
    // Alpha is forced to 0xFF, so a transparent PNG still matches RgbImage's 0xFFRRGGBB.
    for (uint32_t& p : image.pixels) p |= 0xFF000000u;
    return true;
}

RgbImage RenderScreen(const uint8_t* video, const uint8_t* colours, int width, int height) {
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * height);
    uint32_t rgb[256];
    ExpandColourTable(colours, rgb);
    // The last argument is the row pitch of the output, here its own width.
    ScaleFrame(video, rgb, image.pixels.data(), width, height, width);
    return image;
}

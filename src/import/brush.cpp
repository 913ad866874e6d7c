#include "import/brush.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "import/iff.h"

namespace {

// ByteRun1's best case: two bytes (a control byte of -127 and its value)
// give 128 bytes.
constexpr uint64_t kBestRunRatio = 64;
// The largest picture read: 4096 x 4096 pixels (16 MB), far beyond the
// modeller's brushes, so that a small file cannot demand gigabytes.
constexpr uint64_t kMaxBrushPixels = 4096 * 4096;

struct BitmapHeader {
    uint16_t width = 0, height = 0;
    uint8_t planes = 0, masking = 0, compression = 0;
};

constexpr uint8_t kMaskHasMask = 1;
constexpr uint8_t kCompressionNone = 0;
constexpr uint8_t kCompressionByteRun1 = 1;

// Unpacks ByteRun1 from the source into row. The reason on failure is the
// "unpackrow exit" line: source bytes before and after, destination bytes
// before and still unfilled, the last control byte and the error (1: the
// source ran out, 2: a run overflows the row). With `shortLength` given, a
// source that runs out exactly there ends a shorter row without an error;
// `shortLength` then tells the length unpacked (it or the row's).
bool UnpackRow(IffSource& source, std::span<uint8_t> row, std::string& error, size_t* shortLength = nullptr) {
    const size_t sourceBefore = source.Left();
    size_t filled = 0;
    int n = 0;
    int code = 0;
    while (filled < row.size()) {
        uint8_t control;
        if (!source.U8(control)) {
            code = 1;
            break;
        }
        n = int8_t(control);
        if (n == -128) continue;
        if (n >= 0) {
            const size_t count = size_t(n) + 1;
            if (count > row.size() - filled) {
                code = 2;
                break;
            }
            if (!source.Has(count)) {
                code = 1;
                break;
            }
            for (size_t i = 0; i < count; i++) source.U8(row[filled++]);
        } else {
            const size_t count = size_t(1 - n);
            uint8_t value;
            if (count > row.size() - filled) {
                code = 2;
                break;
            }
            if (!source.U8(value)) {
                code = 1;
                break;
            }
            for (size_t i = 0; i < count; i++) row[filled++] = value;
        }
    }
    if (shortLength && (code == 0 || (code == 1 && filled == *shortLength))) {
        *shortLength = filled;
        return true;
    }
    if (code == 0) return true;
    char line[160];
    std::snprintf(line, sizeof line, "unpackrow exit: srcBytes=%d->%d dstBytes=%d->%d n=%d error=%d", int(sourceBefore),
                  int(source.Left()), int(row.size()), int(row.size() - filled), n, code);
    error = line;
    return false;
}

// One row of the picture as it is stored: unpacked, or copied.
bool ReadRow(IffSource& source, bool compressed, std::span<uint8_t> row, std::string& error) {
    if (compressed) return UnpackRow(source, row, error);
    if (!source.Has(row.size())) {
        error = "the BODY ends inside the picture";
        return false;
    }
    for (uint8_t& b : row) source.U8(b);
    return true;
}

// A PBM body: the chunky picture, one ByteRun1 stream over all of it when
// compressed. Paint programs pad each row to an even width; the length the
// body unpacks to (or holds) tells the two layouts apart.
bool ReadChunkyBody(IffSource& body, bool compressed, const BitmapHeader& bmhd, BrushHeader& header,
                    std::string& error) {
    const size_t width = bmhd.width, padded = width + (width & 1);
    const size_t tight = width * bmhd.height, loose = padded * bmhd.height;
    std::vector<uint8_t> stored(loose);
    size_t length = tight;
    if (compressed) {
        if (!UnpackRow(body, stored, error, &length)) return false;
    } else {
        // The body holds at least the tight picture (checked before).
        length = body.Left() >= loose ? loose : tight;
        std::copy_n(body.bytes.begin() + long(body.position), length, stored.begin());
    }
    const size_t rowBytes = length == loose ? padded : width;
    for (size_t y = 0; y < bmhd.height; y++)
        std::copy_n(stored.begin() + long(y * rowBytes), width, header.pixels.begin() + long(y * width));
    return true;
}

bool ReadBody(IffSource body, bool pbm, const BitmapHeader& bmhd, BrushHeader& header, std::string& error) {
    const bool compressed = bmhd.compression == kCompressionByteRun1;
    if (bmhd.compression != kCompressionNone && !compressed) {
        error = "unknown compression " + std::to_string(bmhd.compression);
        return false;
    }
    if (bmhd.width == 0 || bmhd.height == 0) {
        error = "the picture is empty (" + std::to_string(bmhd.width) + "x" + std::to_string(bmhd.height) + ")";
        return false;
    }
    // Stored rows: a PBM holds at least the chunky picture; an ILBM row is one
    // row of whole 16-bit words per plane, and one more for a mask. A picture
    // of no planes reads as all 0.
    const size_t planeRowBytes = pbm ? size_t(bmhd.width) : size_t((bmhd.width + 15) >> 4) * 2;
    size_t rowsPerLine = 1;
    if (!pbm) {
        if (bmhd.planes > 8) {
            error = std::to_string(bmhd.planes) + " planes (0 to 8 can be read)";
            return false;
        }
        rowsPerLine = bmhd.planes + (bmhd.masking == kMaskHasMask ? 1 : 0);
    }
    const uint64_t stored = uint64_t(planeRowBytes) * rowsPerLine * bmhd.height;
    const uint64_t bodyBytes = body.Left();
    if (stored > bodyBytes * (compressed ? kBestRunRatio : 1)) {
        error = "the BODY (" + std::to_string(bodyBytes) + " bytes) is too small for a " + std::to_string(bmhd.width) +
                "x" + std::to_string(bmhd.height) + " picture";
        return false;
    }
    header.pixels.assign(size_t(bmhd.width) * bmhd.height, 0);
    if (pbm) return ReadChunkyBody(body, compressed, bmhd, header, error);
    std::vector<uint8_t> row(planeRowBytes);
    for (size_t y = 0; y < bmhd.height; y++) {
        uint8_t* out = header.pixels.data() + y * bmhd.width;
        for (size_t plane = 0; plane < rowsPerLine; plane++) {
            if (!ReadRow(body, compressed, row, error)) return false;
            if (plane >= bmhd.planes) continue;  // the mask
            for (size_t x = 0; x < bmhd.width; x++)
                if (row[x >> 3] & (0x80 >> (x & 7))) out[x] |= uint8_t(1 << plane);
        }
    }
    return true;
}

}  // namespace

namespace {

bool ParseBrushChunks(std::span<const uint8_t> file, BrushHeader& header, std::string& error) {
    IffSource source{file};
    std::string id, type;
    uint32_t formSize;
    if (!source.Id(id) || id != "FORM" || !source.U32(formSize) || !source.Id(type) ||
        (type != "ILBM" && type != "PBM ")) {
        error = "not an IFF ILBM or PBM picture";
        return false;
    }
    const bool pbm = type == "PBM ";
    bool haveHeader = false, haveBody = false;
    BitmapHeader bmhd;
    while (source.Left() > 0) {
        uint32_t size;
        if (!source.Id(id) || !source.U32(size)) {
            error = "a chunk header is cut short at byte " + std::to_string(source.position);
            return false;
        }
        if (!source.Has(size)) {
            // A chunk the reader does not use may be cut short at the end of
            // the file: what came before it is the picture.
            if (id != "BMHD" && id != "CMAP" && id != "GRAB" && id != "BODY") break;
            error =
                "the " + PrintableId(id) + " chunk (" + std::to_string(size) + " bytes) runs past the end of the file";
            return false;
        }
        IffSource chunk{source.bytes.subspan(source.position, size)};
        source.position += size;
        if (size & 1) source.Skip(1);  // the pad byte; a file may end without it
        if (id == "BMHD") {
            if (haveHeader) {
                error = "a second BMHD";
                return false;
            }
            uint16_t x, y;
            if (!chunk.U16(bmhd.width) || !chunk.U16(bmhd.height) || !chunk.U16(x) || !chunk.U16(y) ||
                !chunk.U8(bmhd.planes) || !chunk.U8(bmhd.masking) || !chunk.U8(bmhd.compression)) {
                error = "the BMHD chunk is cut short";
                return false;
            }
            if (uint64_t(bmhd.width) * bmhd.height > kMaxBrushPixels) {
                error = "a " + std::to_string(bmhd.width) + "x" + std::to_string(bmhd.height) +
                        " picture is larger than a brush may be (" + std::to_string(kMaxBrushPixels) + " pixels)";
                return false;
            }
            header.width = bmhd.width;
            header.height = bmhd.height;
            header.planes = bmhd.planes;
            haveHeader = true;
        } else if (id == "CMAP") {
            header.colours = int32_t(size / 3);
            header.palette.assign(chunk.bytes.begin(), chunk.bytes.begin() + size_t(header.colours) * 3);
        } else if (id == "GRAB") {
            uint16_t x, y;
            if (!chunk.U16(x) || !chunk.U16(y)) {
                error = "the GRAB chunk is cut short";
                return false;
            }
            header.grabX = x;
            header.grabY = y;
        } else if (id == "BODY") {
            if (!haveHeader) {
                error = "the BODY comes before the BMHD";
                return false;
            }
            if (!ReadBody(chunk, pbm, bmhd, header, error)) return false;
            haveBody = true;
        }
    }
    if (!haveBody) {
        error = "no BODY";
        return false;
    }
    return true;
}

}  // namespace

bool ParseBrush(std::span<const uint8_t> file, BrushHeader& header, std::string& error) {
    header = BrushHeader{};
    try {
        if (ParseBrushChunks(file, header, error)) return true;
    } catch (const std::bad_alloc&) {
        error =
            "out of memory for a " + std::to_string(header.width) + "x" + std::to_string(header.height) + " picture";
    }
    header = BrushHeader{};
    return false;
}

int ReadBrush(const char* name, BrushHeader* header) {
    *header = BrushHeader{};
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(name, bytes)) return 0;
    std::string error;
    if (ParseBrush(bytes, *header, error)) return 1;
    if (error.starts_with("unpackrow exit")) std::printf("%s\n", error.c_str());
    return 0;
}

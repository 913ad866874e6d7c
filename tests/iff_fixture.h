// Writing IFF files in tests: chunks with their pad byte, FORMs, ByteRun1.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits of v big-endian, high byte first; 0x1234 gives 0x12 then 0x34, and any
// bits above 16 are dropped.
inline void PutU16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}

// High half first, so the 32 bits come out big-endian as IFF sizes are stored.
inline void PutU32(Bytes& b, uint32_t v) {
    PutU16(b, v >> 16);
    PutU16(b, v);
}

// Copies exactly four characters and no terminator, so the id must have four, padded with a space
// where needed, as in "PBM ".
inline void PutId(Bytes& b, const char* id) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(id[i]));
}

// A chunk: identifier, size, body and the pad byte after an odd body.
inline Bytes Chunk(const char* id, const Bytes& body) {
    Bytes b;
    PutId(b, id);
    // The size field holds the body length without the pad byte added below.
    PutU32(b, uint32_t(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
    return b;
}

// The FORM size counts the four-byte type and all chunks, but not the "FORM" id and the size field
// itself; the chunks are joined as given, so each must already carry its own pad.
inline Bytes Form(const char* type, const std::vector<Bytes>& chunks) {
    Bytes inner;
    PutId(inner, type);
    for (const Bytes& c : chunks) inner.insert(inner.end(), c.begin(), c.end());
    Bytes b;
    PutId(b, "FORM");
    PutU32(b, uint32_t(inner.size()));
    b.insert(b.end(), inner.begin(), inner.end());
    return b;
}

// ByteRun1: repeats of three or more as runs, the rest as literals.
inline Bytes PackByteRun1(const Bytes& row) {
    Bytes out;
    size_t i = 0;
    while (i < row.size()) {
        size_t run = 1;
        while (i + run < row.size() && run < 128 && row[i + run] == row[i]) run++;
        if (run >= 3) {
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        // A literal starts only where fewer than three equal bytes begin, so the loop below always
        // takes at least one byte and n - 1 stays in 0..127.
        size_t start = i, n = 0;
        while (i < row.size() && n < 128) {
            // Stops just before a run of three, so {1, 1, 2} becomes one literal (control 2, bytes
            // 1 1 2), while {1, 2, 2, 2} becomes a literal of 1 and then a run.
            if (i + 2 < row.size() && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
            i++, n++;
        }
        out.push_back(uint8_t(n - 1));
        out.insert(out.end(), row.begin() + long(start), row.begin() + long(i));
    }
    return out;
}

// The BMHD body is 20 bytes, so it needs no pad: width, height, two zero words, planes, masking,
// compression, a zero byte, a zero transparent colour, aspect 10:11, then the page size set equal
// to the picture. Compression sits 10 bytes into the body.
inline Bytes BitmapHeaderChunk(int width, int height, int planes, int compression, int masking = 0) {
    Bytes b;
    PutU16(b, width);
    PutU16(b, height);
    PutU16(b, 0);
    PutU16(b, 0);
    b.push_back(uint8_t(planes));
    b.push_back(uint8_t(masking));
    b.push_back(uint8_t(compression));
    b.push_back(0);
    PutU16(b, 0);
    b.push_back(10);
    b.push_back(11);
    PutU16(b, width);
    PutU16(b, height);
    return Chunk("BMHD", b);
}

// An ILBM of the chunky pixels, planes stored plane 0 first in every row.
inline Bytes MakeIlbm(int width, int height, int planes, const Bytes& pixels, bool compressed,
                      const std::vector<Bytes>& extra = {}) {
    // Each plane row is a whole number of 16-bit words, so the width is rounded up to a multiple
    // of 16 bits; for example, width 37 gives ((37 + 15) >> 4) * 2 = 3 * 2 = 6 bytes.
    const size_t rowBytes = size_t((width + 15) >> 4) * 2;
    Bytes body;
    for (int y = 0; y < height; y++)
        for (int plane = 0; plane < planes; plane++) {
            Bytes row(rowBytes);
            for (int x = 0; x < width; x++)
                if (pixels[size_t(y) * width + x] >> plane & 1) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
            // Each plane row is packed on its own, so runs never cross from one plane row into the
            // next.
            const Bytes stored = compressed ? PackByteRun1(row) : row;
            body.insert(body.end(), stored.begin(), stored.end());
        }
    // The bool becomes compression byte 1 or 0, and extra chunks go between the BMHD and the BODY.
    std::vector<Bytes> chunks{BitmapHeaderChunk(width, height, planes, compressed)};
    chunks.insert(chunks.end(), extra.begin(), extra.end());
    chunks.push_back(Chunk("BODY", body));
    return Form("ILBM", chunks);
}

// A folder of this process's own under the system's temporary folder.
inline std::filesystem::path TempFolder(const char* name) {
    // The process id keeps test processes running at once apart, and the name keeps the tests
    // within one process apart; create_directories does not fail when the folder already exists.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("halcyone-" + std::to_string(getpid()) + "-" + name);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete on return;
    // a failed open or write is not reported.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

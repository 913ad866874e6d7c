/*
 * Reads big-endian integers and four-character identifiers from a byte span. Each reader calls Has
 * before touching the bytes, so a short buffer makes the read fail without moving the position.
 * ReadWholeFile loads a whole file in 64 KB blocks so that it can be parsed from memory.
 */
#include "import/iff.h"

#include <cstdio>

bool IffSource::U8(uint8_t& out) {
    if (!Has(1)) return false;
    out = bytes[position++];
    return true;
}

bool IffSource::U16(uint16_t& out) {
    if (!Has(2)) return false;
    // The first byte is the high byte: 0x12 then 0x34 gives 0x1234.
    out = uint16_t(bytes[position] << 8 | bytes[position + 1]);
    position += 2;
    return true;
}

bool IffSource::U32(uint32_t& out) {
    if (!Has(4)) return false;
    out = uint32_t(bytes[position]) << 24 | uint32_t(bytes[position + 1]) << 16 | uint32_t(bytes[position + 2]) << 8 |
          bytes[position + 3];
    position += 4;
    return true;
}

bool IffSource::S32(int32_t& out) {
    uint32_t u;
    if (!U32(u)) return false;
    // The bits are reinterpreted unchanged, so 0xFFFFFFFF reads as -1.
    out = int32_t(u);
    return true;
}

bool IffSource::Id(std::string& out) {
    if (!Has(4)) return false;
    out.assign(reinterpret_cast<const char*>(bytes.data() + position), 4);
    position += 4;
    return true;
}

bool IffSource::Skip(size_t n) {
    if (!Has(n)) return false;
    position += n;
    return true;
}

std::string PrintableId(const std::string& id) {
    std::string out;
    // Any byte outside 0x20..0x7E becomes '?', including bytes above 0x7F when char is signed.
    for (char c : id) out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

bool ReadWholeFile(const char* name, std::vector<uint8_t>& bytes) {
    bytes.clear();
    std::FILE* file = std::fopen(name, "rb");
    if (!file) return false;
    uint8_t block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) bytes.insert(bytes.end(), block, block + n);
    // The error flag has to be read before fclose, because the stream cannot be queried once it is
    // closed; a failed read returns false even when some bytes arrived.
    const bool readError = std::ferror(file);
    return std::fclose(file) == 0 && !readError;
}

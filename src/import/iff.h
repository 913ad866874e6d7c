// Reading the big-endian fields of IFF files from a byte buffer, every read
// checked against the buffer's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct IffSource {
    std::span<const uint8_t> bytes;
    size_t position = 0;

    size_t Left() const { return position < bytes.size() ? bytes.size() - position : 0; }
    bool Has(size_t n) const { return n <= Left(); }
    // Each read fails (and leaves the position) when the bytes run out.
    bool U8(uint8_t& out);
    bool U16(uint16_t& out);
    bool U32(uint32_t& out);
    bool S32(int32_t& out);
    bool Id(std::string& out);  // four characters
    bool Skip(size_t n);
};

// The four characters of an identifier, printable for messages.
std::string PrintableId(const std::string& id);

// The whole file; false when it cannot be opened, read or closed.
bool ReadWholeFile(const char* name, std::vector<uint8_t>& bytes);

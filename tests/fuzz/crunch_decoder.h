// Shared by the decoder fuzz targets: decodes the input (after a 3-byte amount
// and a 1-byte window size) once from one memory window and once in pieces,
// and requires both to produce and read the same.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/crunch.h"

// Where the second pass's input comes from: `at` is the offset of the next unread byte, and
// `piece` caps how many bytes each refill hands out.
struct FuzzPieces {
    const uint8_t* data;
    size_t size;
    size_t at;
    size_t piece;
};

// Points the window at the next `piece` bytes at most and returns false once all are handed out;
// size 10 with piece 4 gives 4, 4, 2, then false.
inline bool FuzzRefill(CrunchInput& input) {
    auto* pieces = static_cast<FuzzPieces*>(input.source);
    if (pieces->at >= pieces->size) return false;
    const size_t n = std::min(pieces->piece, pieces->size - pieces->at);
    input.cursor = pieces->data + pieces->at;
    input.end = input.cursor + n;
    pieces->at += n;
    return true;
}

inline int FuzzDecoder(int method, const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // Only the low nibble of the third byte is used, so the amount stays at or below 0xFFFFF.
    const uint32_t amount = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2] & 0x0F) << 16;
    // Pieces are 1 to 256 bytes long.
    const size_t piece = size_t(data[3]) + 1;
    data += 4;
    size -= 4;
    std::vector<uint8_t> whole(amount), pieces(amount);
    uint32_t produced[2], consumed[2];
    for (int pass = 0; pass < 2; pass++) {
        CrunchDecoder* decoder = CrunchCreate(method);
        uint8_t* output = pass == 0 ? whole.data() : pieces.data();
        // A method whose setup fails ends the run with nothing compared.
        if (CrunchSetup(decoder, output, output, amount) != 0) {
            CrunchDestroy(decoder);
            return 0;
        }
        FuzzPieces source{data, size, 0, pass == 0 ? size : piece};
        CrunchInput input;
        if (pass == 0) {
            input.cursor = data;
            input.end = data + size;
        } else {
            input.refill = FuzzRefill;
            input.source = &source;
        }
        produced[pass] = CrunchDecodeStream(decoder, input);
        consumed[pass] = decoder->consumed;
        CrunchDestroy(decoder);
    }
    // The produced count is checked against the amount, so memcmp never reads beyond either
    // buffer.
    if (produced[0] != produced[1] || consumed[0] != consumed[1] || produced[0] > amount ||
        std::memcmp(whole.data(), pieces.data(), produced[0]) != 0)
        std::abort();
    return 0;
}

// The crunch decoders: the two compression methods of the loader data file.
//
// Method 1 is a byte-oriented LZ77 with a 4096-byte window: a flag byte
// announces eight items (bit 0 first); a clear bit is a literal byte, a set bit
// a two-byte match W = hi * 256 + lo of length (W >> 12) + 2 at distance
// (W & 0x0FFF) + 1. Method 5 is a static Huffman code whose tree is stored in
// front of the data. Neither has a header or an end marker: a decoder produces
// exactly the amount it is given, reading packed bytes one at a time in order.
#pragma once

#include <cstdint>

constexpr int kCrunchPoolNodes = 514;

// Byte reader of the callback form: the next byte (0..255), or a negative
// value at the end of input.
using CrunchByteReader = int (*)(void* source);

// A source of packed bytes: the window [cursor, end) of a buffer, and a refill
// that fetches the next piece (false at the end of input; null when there is
// nothing beyond the window). Decoders take bytes from the window inline and
// call the refill only when the window runs dry.
struct CrunchInput {
    const uint8_t* cursor = nullptr;
    const uint8_t* end = nullptr;
    bool (*refill)(CrunchInput& input) = nullptr;
    void* source = nullptr;
};

struct CrunchNode {
    CrunchNode* left;
    CrunchNode* right;
    uint8_t value;
    uint8_t leaf;
};

enum : uint8_t {
    CRF_InputOwned = 1 << 0,
    CRF_OutputOwned = 1 << 1,
    CRF_TreeNotRead = 1 << 3,
};

struct CrunchDecoder {
    int32_t method;
    uint32_t amount;    // bytes to produce
    uint32_t consumed;  // packed bytes read so far
    uint32_t produced;  // output bytes written so far
    uint8_t* input;     // not read by the stream decoder
    uint8_t* output;
    uint8_t flags;
    // method 5: the tree
    CrunchNode pool[kCrunchPoolNodes];
    CrunchNode* nextFree;
    CrunchNode* root;
};

// A decoder for method 1 or 5; null for any other method or without memory.
CrunchDecoder* CrunchCreate(int method);

// Prepares a decode of `amount` bytes into `output`. A null input or output
// buffer is allocated (and owned) here. Returns 0 on success, 3 for a null
// decoder or an amount of 0, 1 or 2 when allocating the input or output
// buffer fails, 8 for a method without a set-up.
int CrunchSetup(CrunchDecoder* decoder, uint8_t* input, uint8_t* output, uint32_t amount);

// Decodes the stream once per set-up; returns the number of bytes produced.
// Fewer than the amount means the input was malformed: it ended early, a
// method-1 match reached before the start of the output, or a method-5 tree
// outgrew its pool of nodes. The output is never written past the amount and
// nothing is read past what the input delivers.
uint32_t CrunchDecodeStream(CrunchDecoder* decoder, CrunchInput& input);
uint32_t CrunchDecodeStream(CrunchDecoder* decoder, CrunchByteReader reader, void* source);

// Frees the owned buffers and the decoder.
void CrunchDestroy(CrunchDecoder* decoder);

// The most bytes `packedBytes` bytes of a stream can produce. For method 5 the
// first packed byte tells whether the tree is a single leaf (bit 0 set), which
// produces any amount from two bytes: then the result is UINT64_MAX.
uint64_t CrunchOutputLimit(int method, uint64_t packedBytes, int firstByte);

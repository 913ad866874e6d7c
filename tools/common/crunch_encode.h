// The crunch encoders: what the loader's decoders read back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Method 1 with an optimal parse: the shortest stream the format allows for
// the input (literals, and matches of 2..17 bytes at distances 1..4096, eight
// items to a flag byte).
std::vector<uint8_t> CrunchEncodeLz(std::span<const uint8_t> input);

// Method 5: a static Huffman code, its tree (pre-order, tree bits least
// significant first, each leaf's value right after its bit) in front of the
// data bits (most significant first). An input of one distinct byte value is a
// tree of one leaf and no data bits.
std::vector<uint8_t> CrunchEncodeHuffman(std::span<const uint8_t> input);

#include "data/crunch.h"

#include <cstring>
#include <new>

#include "data/memlib.h"

namespace {

// The input window in local variables, so that the per-byte path stays in
// registers; the refill runs out of line once per window.
struct Reader {
    CrunchInput& input;
    const uint8_t* cursor;
    const uint8_t* end;
    const uint8_t* windowStart;
    uint64_t before = 0;  // bytes taken from earlier windows

    explicit Reader(CrunchInput& in) : input(in), cursor(in.cursor), end(in.end), windowStart(in.cursor) {}

    int Next() {
        if (cursor == end && !Refill()) return -1;
        return *cursor++;
    }

    bool Refill() {
        before += uint64_t(cursor - windowStart);
        input.cursor = cursor;
        // A refill that delivers an empty window ends the input, so a faulty
        // source cannot make the decoder spin.
        if (!input.refill || !input.refill(input) || input.cursor == input.end) {
            windowStart = cursor = end = input.cursor;
            return false;
        }
        windowStart = cursor = input.cursor;
        end = input.end;
        return true;
    }

    // Hands the window back to the caller's input; returns the bytes taken.
    uint32_t Finish() {
        input.cursor = cursor;
        return uint32_t(before + uint64_t(cursor - windowStart));
    }
};

uint32_t DecodeLz(CrunchDecoder* decoder, CrunchInput& input) {
    uint8_t* const start = decoder->output;
    uint8_t* const limit = start + decoder->amount;
    uint8_t* out = start;
    Reader reader(input);
    constexpr int kGroupInput = 17;       // flag byte and eight matches
    constexpr int kGroupOutput = 8 * 17;  // eight longest matches
    while (out < limit) {
        if (reader.end - reader.cursor >= kGroupInput && limit - out >= kGroupOutput) {
            // A whole group fits in both buffers: no checks per byte. Each
            // match has at least 17 bytes of room, so the copies may write a
            // fixed 17 bytes; what lies beyond the match is overwritten by the
            // items that follow.
            const uint8_t* p = reader.cursor;
            unsigned flags = *p++;
            for (int item = 0; item < 8; item++, flags >>= 1) {
                if (!(flags & 1)) {
                    *out++ = *p++;
                    continue;
                }
                const unsigned word = unsigned(p[0]) << 8 | p[1];
                p += 2;
                const size_t length = (word >> 12) + 2, distance = (word & 0x0FFF) + 1;
                if (distance > size_t(out - start)) {
                    reader.cursor = p;
                    goto malformed;
                }
                const uint8_t* from = out - distance;
                if (distance >= 16) {
                    std::memcpy(out, from, 16);
                    out[16] = from[16];
                } else if (distance == 1) {
                    std::memset(out, *from, 17);
                } else {
                    for (size_t i = 0; i < length; i++) out[i] = from[i];
                }
                out += length;
            }
            reader.cursor = p;
            continue;
        }
        // Near the end of the input window or of the output: byte by byte.
        const int flagByte = reader.Next();
        if (flagByte < 0) break;
        for (int item = 0; item < 8 && out < limit; item++) {
            if (flagByte >> item & 1) {
                const int hi = reader.Next(), lo = reader.Next();
                if (lo < 0) goto malformed;
                const unsigned word = unsigned(hi) << 8 | unsigned(lo);
                size_t length = (word >> 12) + 2;
                const size_t distance = (word & 0x0FFF) + 1;
                if (distance > size_t(out - start)) goto malformed;
                if (length > size_t(limit - out)) length = size_t(limit - out);  // cut at the amount
                const uint8_t* from = out - distance;
                for (size_t i = 0; i < length; i++) out[i] = from[i];
                out += length;
            } else {
                const int literal = reader.Next();
                if (literal < 0) goto malformed;
                *out++ = uint8_t(literal);
            }
        }
    }
malformed:
    decoder->consumed = reader.Finish();
    decoder->produced = uint32_t(out - start);
    return decoder->produced;
}

// Reads the tree in pre-order: tree bits least significant first, each leaf's
// value byte read before its bit is passed.
struct TreeReader {
    CrunchDecoder* decoder;
    Reader& reader;
    int treeByte = 0;
    int treeBit = 0;

    bool Advance() {
        if (++treeBit < 8) return true;
        treeByte = reader.Next();
        treeBit = 0;
        return treeByte >= 0;
    }

    // Null when the input ends or the pool runs out of nodes.
    CrunchNode* Node() {
        if (decoder->nextFree == decoder->pool + kCrunchPoolNodes) return nullptr;
        CrunchNode* node = decoder->nextFree++;
        node->left = node->right = nullptr;
        node->leaf = uint8_t(treeByte >> treeBit & 1);
        if (node->leaf) {
            const int value = reader.Next();
            if (value < 0) return nullptr;
            node->value = uint8_t(value);
            return Advance() ? node : nullptr;
        }
        node->value = 0;
        if (!Advance() || !(node->left = Node()) || !(node->right = Node())) return nullptr;
        return node;
    }
};

uint32_t DecodeHuffman(CrunchDecoder* decoder, CrunchInput& input) {
    Reader reader(input);
    decoder->produced = 0;
    if (decoder->flags & CRF_TreeNotRead) {
        decoder->flags &= uint8_t(~CRF_TreeNotRead);
        decoder->nextFree = decoder->pool;
        TreeReader tree{decoder, reader};
        tree.treeByte = reader.Next();
        decoder->root = tree.treeByte < 0 ? nullptr : tree.Node();
    }
    uint8_t* out = decoder->output;
    uint8_t* const limit = out + decoder->amount;
    const CrunchNode* const root = decoder->root;
    if (root && root->leaf) {
        std::memset(out, root->value, decoder->amount);
        out = limit;
    } else if (root) {
        // Where the first eight data bits lead from the root: a leaf and the
        // bits its code takes, or the inner node reached after all eight.
        struct Jump {
            const CrunchNode* node;
            int bits;
        } jumps[256];
        for (int byte = 0; byte < 256; byte++) {
            const CrunchNode* node = root;
            int bits = 0;
            while (bits < 8 && !node->leaf) node = (byte >> (7 - bits++) & 1) ? node->right : node->left;
            jumps[byte] = {node, bits};
        }
        // The data byte being used: its low `count` bits are still to come,
        // the highest of them first. A byte is read only when one of its bits
        // is needed.
        unsigned current = 0;
        int count = 0;
        while (out < limit) {
            const CrunchNode* node = root;
            if (reader.cursor != reader.end) {
                // Eight bits in sight: the rest of this byte, then the next.
                const Jump jump = jumps[((current << 8 | *reader.cursor) >> count) & 0xFF];
                if (jump.bits <= count) {
                    count -= jump.bits;
                } else {
                    count = 8 - (jump.bits - count);
                    current = *reader.cursor++;
                }
                node = jump.node;
            }
            while (!node->leaf) {  // codes longer than eight bits, and the end of a window
                if (count == 0) {
                    const int next = reader.Next();
                    if (next < 0) goto ended;
                    current = unsigned(next);
                    count = 8;
                }
                node = (current >> --count & 1) ? node->right : node->left;
            }
            *out++ = node->value;
        }
    }
ended:
    decoder->consumed = reader.Finish();
    decoder->produced = uint32_t(out - decoder->output);
    return decoder->produced;
}

// Adapts a byte reader to an input: one byte per refill.
struct ReaderSource {
    CrunchByteReader reader;
    void* source;
    uint8_t byte;
};

bool RefillFromReader(CrunchInput& input) {
    auto* from = static_cast<ReaderSource*>(input.source);
    const int value = from->reader(from->source);
    if (value < 0) return false;
    from->byte = uint8_t(value);
    input.cursor = &from->byte;
    input.end = &from->byte + 1;
    return true;
}

}  // namespace

CrunchDecoder* CrunchCreate(int method) {
    if (method != 1 && method != 5) return nullptr;
    void* block = MemAlloc(sizeof(CrunchDecoder));
    if (!block) return nullptr;
    auto* decoder = new (block) CrunchDecoder{};
    decoder->method = method;
    return decoder;
}

int CrunchSetup(CrunchDecoder* decoder, uint8_t* input, uint8_t* output, uint32_t amount) {
    if (!decoder || amount == 0) return 3;
    if (decoder->method != 1 && decoder->method != 5) return 8;
    decoder->flags = 0;
    if (!input) {
        if (!(input = static_cast<uint8_t*>(MemAlloc(1)))) return 1;
        decoder->flags |= CRF_InputOwned;
    }
    decoder->input = input;
    if (!output) {
        if (!(output = static_cast<uint8_t*>(MemAlloc(amount)))) return 2;
        decoder->flags |= CRF_OutputOwned;
    }
    decoder->output = output;
    decoder->amount = amount;
    decoder->consumed = decoder->produced = 0;
    if (decoder->method == 5) {
        decoder->nextFree = decoder->pool;
        decoder->root = nullptr;
        decoder->flags |= CRF_TreeNotRead;
    }
    return 0;
}

uint32_t CrunchDecodeStream(CrunchDecoder* decoder, CrunchInput& input) {
    if (!decoder || !decoder->output) return 0;
    return decoder->method == 1 ? DecodeLz(decoder, input) : DecodeHuffman(decoder, input);
}

uint32_t CrunchDecodeStream(CrunchDecoder* decoder, CrunchByteReader reader, void* source) {
    ReaderSource from{reader, source, 0};
    CrunchInput input;
    input.refill = RefillFromReader;
    input.source = &from;
    return CrunchDecodeStream(decoder, input);
}

void CrunchDestroy(CrunchDecoder* decoder) {
    if (!decoder) return;
    if (decoder->flags & CRF_InputOwned) MemFree(decoder->input);
    if (decoder->flags & CRF_OutputOwned) MemFree(decoder->output);
    decoder->~CrunchDecoder();
    MemFree(decoder);
}

uint64_t CrunchOutputLimit(int method, uint64_t packedBytes, int firstByte) {
    if (method == 1) return packedBytes / 2 * 17 + 1;  // at best a match per two bytes
    if (method == 5) {
        if (firstByte >= 0 && (firstByte & 1)) return UINT64_MAX;
        return packedBytes * 8;  // at least one data bit per byte produced
    }
    return 0;
}

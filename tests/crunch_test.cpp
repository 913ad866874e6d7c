// The crunch decoders on hand-made streams (well-formed and malformed), and
// both encoders in round trips; the method-1 parse is checked against an
// exhaustive search on short inputs.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/crunch_encode.h"
#include "data/crunch.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes of the string without a terminating zero, so "abc" gives three bytes.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// What one decode leaves behind: the output cut to the produced count, and the decoder's own count
// of packed bytes read.
struct Decoded {
    Bytes output;  // the bytes produced
    uint32_t consumed;
};

// Decodes from one memory window (the fast path) or one byte per refill
// through the byte-reader form (the checked path).
Decoded Decode(int method, const Bytes& packed, uint32_t amount, bool byteByByte) {
    CrunchDecoder* decoder = CrunchCreate(method);
    EXPECT_NE(decoder, nullptr);
    // Room past the amount shows any write beyond it.
    Bytes output(size_t(amount) + 64, 0xEE);
    // With null pointers setup allocates its own buffers (see the setup test); here the output
    // goes to the caller's vector, so any write past the amount lands in the 0xEE margin.
    uint8_t dummy = 0;
    EXPECT_EQ(CrunchSetup(decoder, &dummy, output.data(), amount), 0);
    uint32_t produced;
    // The reader returns the next byte, or -1 once the vector is spent, so the decoder refills
    // after every single byte and each group or match crosses refills.
    if (byteByByte) {
        struct Source {
            const Bytes* bytes;
            size_t at;
        } source{&packed, 0};
        auto reader = [](void* s) -> int {
            auto* from = static_cast<Source*>(s);
            return from->at < from->bytes->size() ? (*from->bytes)[from->at++] : -1;
        };
        produced = CrunchDecodeStream(decoder, reader, &source);
    } else {
        // The whole packed vector as one window; afterwards the cursor must have moved exactly as
        // far as the decoder says it consumed.
        CrunchInput input;
        input.cursor = packed.data();
        input.end = packed.data() + packed.size();
        produced = CrunchDecodeStream(decoder, input);
        EXPECT_EQ(input.cursor - packed.data(), std::ptrdiff_t(decoder->consumed));
    }
    for (size_t i = amount; i < output.size(); i++) EXPECT_EQ(output[i], 0xEE) << "written past the amount at " << i;
    const uint32_t consumed = decoder->consumed;
    // The return value and the decoder's produced field must agree.
    EXPECT_EQ(decoder->produced, produced);
    CrunchDestroy(decoder);
    // Dropping the margin and any unwritten tail, so a malformed stream is compared by the shorter
    // output it did produce.
    output.resize(produced);
    return {output, consumed};
}

// A test name from a case's description.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    // gtest parameter names take only letters, digits and underscores, so every other character
    // becomes '_': "final match cut at the amount" gives final_match_cut_at_the_amount.
    for (const char* c = Describe(info.param); *c; c++) name += std::isalnum(uint8_t(*c)) ? *c : '_';
    return name;
}

struct StreamCase {
    const char* what;
    int method;
    Bytes packed;
    uint32_t amount;
    Bytes expected;     // what is produced (shorter than the amount when malformed)
    uint32_t consumed;  // packed bytes read
};

const char* Describe(const StreamCase& c) { return c.what; }
// Lets gtest print a case by its description rather than dumping the struct's bytes.
void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.what; }

class CrunchStreams : public testing::TestWithParam<StreamCase> {};

// Each case must give the same output and the same consumed count from the memory window and from
// the byte reader.
TEST_P(CrunchStreams, DecodeAsExpectedFromEitherInput) {
    const StreamCase& c = GetParam();
    for (bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte reader" : "memory window");
        const Decoded d = Decode(c.method, c.packed, c.amount, byteByByte);
        EXPECT_EQ(d.output, c.expected);
        EXPECT_EQ(d.consumed, c.consumed);
    }
}

// In the first case the flag byte 0x02 makes item one a literal and item two a match; the match
// 0xF0 0x00 copies 15+2 = 17 bytes from distance 1, so 4 packed bytes give 1+17 = 18. Cut at 10,
// the match is still read whole, so 4 bytes are consumed.
INSTANTIATE_TEST_SUITE_P(
    Method1, CrunchStreams,
    testing::Values(
        StreamCase{"literal then a run of seventeen", 1, {0x02, 0x41, 0xF0, 0x00}, 18, Bytes(18, 0x41), 4},
        StreamCase{"final match cut at the amount", 1, {0x02, 0x41, 0xF0, 0x00}, 10, Bytes(10, 0x41), 4},
        StreamCase{"literals only", 1, {0x00, 'a', 'b', 'c'}, 3, Text("abc"), 4},
        StreamCase{"overlapping match repeats the last bytes", 1, {0x04, 'a', 'b', 0x20, 0x01}, 6, Text("ababab"), 5},
        StreamCase{"ninth item takes a new flag byte",
                   1,
                   {0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, 0x00, 0x07},
                   10,
                   Text("1234567812"),
                   12},
        StreamCase{"distance before the start in a whole group", 1,
                   [] {
                       Bytes b{0x00, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, 0x0F, 0xFF};
                       b.resize(40, 0);
                       return b;
                   }(),
                   200, Text("12345678"), 12},
        StreamCase{"first item a match", 1, {0x01, 0x00, 0x00}, 5, Bytes{}, 3},
        StreamCase{"distance before the start", 1, {0x02, 'x', 0x00, 0x01}, 4, Text("x"), 4},
        StreamCase{"input ends early", 1, {0x00, 'a', 'b'}, 5, Text("ab"), 3},
        StreamCase{"input ends inside a match", 1, {0x02, 'a', 0x00}, 5, Text("a"), 3}),
    CaseName<StreamCase>);

// In "input ends in the data" the low four bits of 0x60 decode to four more 'a', giving 8 of the
// 12 bytes asked for before the input runs out.
INSTANTIATE_TEST_SUITE_P(Method5, CrunchStreams,
                         testing::Values(
                             // One leaf: every byte is its value, no data bits are read.
                             StreamCase{"single leaf", 5, {0x01, 'z', 0xFF}, 5, Text("zzzzz"), 2},
                             // Root internal (bit 0 clear), leaves 'a' (left) and 'b' (right);
                             // data 0110 0000 read from the top bit.
                             StreamCase{"two leaves", 5, {0x06, 'a', 'b', 0x60}, 4, Text("abba"), 4},
                             StreamCase{"input ends in the data", 5, {0x06, 'a', 'b', 0x60}, 12, Text("abbaaaaa"), 4},
                             StreamCase{"input ends in the tree", 5, {0x06, 'a'}, 4, Bytes{}, 2},
                             StreamCase{"input ends in the first tree byte", 5, {}, 4, Bytes{}, 0},
                             // All tree bits clear: internal nodes without end outgrow the pool.
                             StreamCase{"tree outgrows the pool", 5, Bytes(100, 0x00), 4, Bytes{}, 65}),
                         CaseName<StreamCase>);

TEST(CrunchDecoder, CreatesOnlyMethodsOneAndFive) {
    // Every method number other than 1 and 5, including negatives, yields no decoder.
    for (int method : {-1, 0, 2, 3, 4, 6, 13, 14}) EXPECT_EQ(CrunchCreate(method), nullptr) << method;
    for (int method : {1, 5}) {
        CrunchDecoder* decoder = CrunchCreate(method);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->method, method);
        CrunchDestroy(decoder);
    }
}

// A null decoder or a zero amount returns 3; null buffers make setup allocate both and mark them
// owned, so destroy must free each exactly once.
TEST(CrunchDecoder, SetupRefusesNothingToDoAndOwnsWhatItAllocates) {
    uint8_t buffer[4];
    EXPECT_EQ(CrunchSetup(nullptr, buffer, buffer, 4), 3);
    CrunchDecoder* decoder = CrunchCreate(1);
    EXPECT_EQ(CrunchSetup(decoder, buffer, buffer, 0), 3);
    ASSERT_EQ(CrunchSetup(decoder, nullptr, nullptr, 3), 0);
    EXPECT_EQ(decoder->flags & (CRF_InputOwned | CRF_OutputOwned), CRF_InputOwned | CRF_OutputOwned);
    const Bytes packed{0x00, 'x', 'y', 'z'};
    CrunchInput input{packed.data(), packed.data() + packed.size()};
    EXPECT_EQ(CrunchDecodeStream(decoder, input), 3u);
    EXPECT_EQ(std::memcmp(decoder->output, "xyz", 3), 0);
    CrunchDestroy(decoder);  // the sanitizer build reports a leak or a double free here
}

// A refill that hands out the packed bytes in pieces of a given size, so that
// groups and matches straddle the windows.
struct PieceSource {
    const Bytes* bytes;
    size_t at;
    size_t piece;
};

// Hands out the next window of at most piece bytes and returns false once all are given: 12 bytes
// in pieces of 5 become windows of 5, 5 and 2, then false.
bool RefillPiece(CrunchInput& input) {
    auto* source = static_cast<PieceSource*>(input.source);
    if (source->at >= source->bytes->size()) return false;
    const size_t n = std::min(source->piece, source->bytes->size() - source->at);
    input.cursor = source->bytes->data() + source->at;
    input.end = input.cursor + n;
    source->at += n;
    return true;
}

Bytes DecodeInPieces(int method, const Bytes& packed, size_t amount, size_t piece) {
    CrunchDecoder* decoder = CrunchCreate(method);
    Bytes output(amount);
    uint8_t dummy;
    // Setup refuses a zero amount, so an empty input decodes to an empty result without running
    // the decoder.
    if (amount == 0 || CrunchSetup(decoder, &dummy, output.data(), uint32_t(amount)) != 0) {
        CrunchDestroy(decoder);
        return {};
    }
    PieceSource source{&packed, 0, piece};
    CrunchInput input;
    input.refill = RefillPiece;
    input.source = &source;
    const uint32_t produced = CrunchDecodeStream(decoder, input);
    EXPECT_EQ(decoder->consumed, packed.size()) << "every packed byte is read, and no more";
    CrunchDestroy(decoder);
    output.resize(produced);
    return output;
}

struct Sample {
    const char* name;
    std::function<Bytes()> make;
};

Bytes RandomBytes(size_t n, unsigned alphabet, unsigned seed) {
    // Seeded, so each call with the same arguments gives the same bytes, each below alphabet.
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = uint8_t(random() % alphabet);
    return bytes;
}

Bytes Periodic(size_t n, size_t period) {
    // The base is seeded by the period, so the bytes repeat exactly every period: with 4096 a
    // match at the farthest distance always fits, with 4097 it never does.
    Bytes base = RandomBytes(period, 256, unsigned(period));
    Bytes bytes(n);
    for (size_t i = 0; i < n; i++) bytes[i] = base[i % period];
    return bytes;
}

// Repeating rows with small changes, then a delta-coded wave: what music
// modules and pictures look like to the coder.
Bytes ModuleLike(size_t n) {
    std::mt19937 random(7);
    Bytes bytes;
    while (bytes.size() < n / 2) {
        // Three rows in four carry 0 in the second byte, the rest a value from 49 to 60; each row
        // is then repeated four times.
        const uint8_t row[8] = {0x80, uint8_t(random() % 4 ? 0 : 49 + random() % 12), 1, 0x40, 0, 0, 0x80, 0};
        for (int r = 0; r < 4; r++) bytes.insert(bytes.end(), row, row + 8);
    }
    int previous = 0;
    for (size_t i = 0; bytes.size() < n; i++) {
        // The wave plus a little noise, stored as the change from the previous value so the bytes
        // stay small.
        const int value = int(60 * std::sin(double(i) * 0.07) + double(random() % 9));
        bytes.push_back(uint8_t(value - previous));
        previous = value;
    }
    return bytes;
}

const Sample kSamples[] = {
    {"one byte", [] { return Bytes{0x5A}; }},
    {"two equal bytes",
     [] {
         return Bytes{7, 7};
     }},
    {"run of 5000", [] { return Bytes(5000, 0); }},
    {"every byte value", [] { return Periodic(3 * 256, 256); }},
    {"random", [] { return RandomBytes(20000, 256, 1); }},
    {"four letters", [] { return RandomBytes(20000, 4, 2); }},
    {"period 4096 (farthest distance)", [] { return Periodic(12000, 4096); }},
    {"period 4097 (just out of reach)", [] { return Periodic(12000, 4097); }},
    {"module-like", [] { return ModuleLike(100000); }},
    {"text",
     [] {
         std::string s;
         for (int i = 0; i < 400; i++)
             s += "the show reads every entry from its own file " + std::to_string(i * 7919) + "\n";
         return Text(s);
     }},
    {"skewed to one value",
     [] {
         Bytes b = RandomBytes(30000, 256, 3);
         for (size_t i = 0; i < b.size(); i++)
             if (i % 97) b[i] = 0x20;
         return b;
     }},
};

const char* Describe(const Sample& s) { return s.name; }
void PrintTo(const Sample& s, std::ostream* out) { *out << s.name; }

class CrunchRoundTrip : public testing::TestWithParam<Sample> {};

TEST_P(CrunchRoundTrip, BothEncodersDecodeToTheInput) {
    // Each input goes through both encoders and back, in pieces of 1, of 5, and of 1 << 20, which
    // holds every sample in a single window.
    const Bytes input = GetParam().make();
    const Bytes lz = CrunchEncodeLz(input), huffman = CrunchEncodeHuffman(input);
    for (size_t piece : {size_t(1), size_t(5), size_t(1) << 20}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        EXPECT_EQ(DecodeInPieces(1, lz, input.size(), piece), input);
        EXPECT_EQ(DecodeInPieces(5, huffman, input.size(), piece), input);
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, CrunchRoundTrip, testing::ValuesIn(kSamples), CaseName<Sample>);

TEST(CrunchEncode, KnownStreams) {
    EXPECT_EQ(CrunchEncodeLz(Bytes(18, 0x41)), (Bytes{0x02, 0x41, 0xF0, 0x00}));
    EXPECT_EQ(CrunchEncodeLz(Bytes{}), Bytes{});
    // A thousand equal bytes need just the one-leaf tree, since a single leaf reads no data bits.
    EXPECT_EQ(CrunchEncodeHuffman(Bytes(1000, 'z')), (Bytes{0x01, 'z'}));
    EXPECT_EQ(CrunchEncodeHuffman(Bytes{}), Bytes{});
    // 'a' twice, 'b' and 'c' once: tree bits 0 1 0 1 1 (root, a, inner, b,
    // c), the leaf values in pre-order, then the codes 0 10 0 11.
    EXPECT_EQ(CrunchEncodeHuffman(Text("abac")), (Bytes{0x1A, 'a', 'b', 'c', 0x4C}));
}

// Every parse of the input into literals and matches (any length the window
// allows), priced as the format stores it; the least of them.
size_t ShortestParse(const Bytes& in) {
    const size_t n = in.size();
    // Longest copy at i from any distance up to 4096 and at most 17 bytes; k may pass i - d, so
    // overlapping copies count as they do in the decoder.
    auto longestAt = [&](size_t i) {
        size_t best = 0;
        for (size_t d = 1; d <= std::min<size_t>(i, 4096); d++) {
            size_t k = 0;
            while (k < 17 && i + k < n && in[i + k] == in[i + k - d]) k++;
            best = std::max(best, k);
        }
        return best;
    };
    size_t best = SIZE_MAX;
    // At each position a literal costs one byte and each match length from 2 to the longest costs
    // two; at the end one flag byte per eight items, rounded up, is added. For "aaa", three
    // literals and a literal plus a two-byte match both cost 3 + 1 = 4.
    std::function<void(size_t, size_t, size_t)> walk = [&](size_t at, size_t items, size_t bytes) {
        if (at == n) {
            // The search is exponential in the length, so it is only called on inputs of at most
            // 20 bytes.
            best = std::min(best, bytes + (items + 7) / 8);
            return;
        }
        walk(at + 1, items + 1, bytes + 1);
        const size_t longest = longestAt(at);
        for (size_t len = 2; len <= longest; len++) walk(at + len, items + 1, bytes + 2);
    };
    walk(0, 0, 0);
    return best;
}

TEST(CrunchEncode, LzParseIsTheShortestPossible) {
    std::vector<Bytes> inputs;
    for (unsigned bits = 0; bits < 1024; bits++) {  // every string of ten over two letters
        Bytes b(10);
        // Bit i of the counter chooses 'a' or 'b' at position i, giving all 1024 strings of ten.
        for (int i = 0; i < 10; i++) b[size_t(i)] = uint8_t('a' + (bits >> i & 1));
        inputs.push_back(b);
    }
    // Forty more inputs of 17 to 20 bytes over three values, long enough to reach the 17-byte
    // match cap.
    for (unsigned seed = 0; seed < 40; seed++) inputs.push_back(RandomBytes(17 + seed % 4, 3, seed));
    for (const Bytes& input : inputs) {
        const Bytes packed = CrunchEncodeLz(input);
        // The encoder's output must be as short as the search's best and still decode to the
        // input; ASSERT stops at the first input that fails.
        ASSERT_EQ(packed.size(), ShortestParse(input)) << std::string(input.begin(), input.end());
        ASSERT_EQ(DecodeInPieces(1, packed, input.size(), 1 << 20), input);
    }
}

}  // namespace

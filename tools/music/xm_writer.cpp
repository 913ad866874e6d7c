/*
 * Serializes a module built in code into the bytes of an XM (Extended Module) file. WriteXm checks
 * module-wide limits, then writes the fixed header and 256-entry order table. After that come the
 * patterns in packed form and the instruments, each with one 16-bit sample. ByteWriter collects
 * little-endian bytes, and the helpers append to it in file order. A breach of any checked limit
 * aborts through Require rather than returning an error.
 */
#include "music/xm_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The composer builds modules in code, so a module outside the format's limits
// is a programming error: say what is wrong and stop.
void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "WriteXm: %s\n", what);
    std::abort();
}

// Multi-byte values are built from U8, which keeps only the low byte, so they come out
// little-endian: U16(0x0104) appends 0x04 then 0x01.
struct ByteWriter {
    std::vector<uint8_t> bytes;
    void U8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void U16(uint32_t v) {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v) {
        U16(v);
        U16(v >> 16);
    }
    // Truncates text longer than width and zero-pads shorter text, so a name that fills the width
    // has no terminating zero.
    void Text(const std::string& text, size_t width) {
        for (size_t i = 0; i < width; i++) U8(i < text.size() ? uint8_t(text[i]) : 0);
    }
    void Zeros(size_t count) { bytes.insert(bytes.end(), count, 0); }
    // Overwrites two bytes already written, so at + 1 must be inside the buffer.
    void PatchU16(size_t at, uint32_t v) {
        bytes[at] = uint8_t(v);
        bytes[at + 1] = uint8_t(v >> 8);
    }
};

// A cell in the packed form: a flag byte naming the fields present, then those
// fields; an empty cell is the single byte 0x80.
void PackCell(ByteWriter& out, const XmCell& cell) {
    // Bit 0x80 marks the packed form, and bits 1 to 16 mark note, instrument, volume, effect and
    // param. A zero field counts as absent and is skipped, so a cell holding only note 49 becomes
    // 0x81, 49.
    uint8_t flags = 0x80;
    if (cell.note) flags |= 1;
    if (cell.instrument) flags |= 2;
    if (cell.volume) flags |= 4;
    if (cell.effect) flags |= 8;
    if (cell.param) flags |= 16;
    if (flags == 0x9F) {
        // All five present: the plain form is one byte shorter.
        out.U8(cell.note);
        out.U8(cell.instrument);
        out.U8(cell.volume);
        out.U8(cell.effect);
        out.U8(cell.param);
        return;
    }
    out.U8(flags);
    if (cell.note) out.U8(cell.note);
    if (cell.instrument) out.U8(cell.instrument);
    if (cell.volume) out.U8(cell.volume);
    if (cell.effect) out.U8(cell.effect);
    if (cell.param) out.U8(cell.param);
}

void WritePattern(ByteWriter& out, const XmPattern& pattern, int channels) {
    Require(pattern.channels == channels, "pattern channel count differs from the module's");
    Require(pattern.rows >= 1 && pattern.rows <= 256, "pattern rows outside 1..256");
    Require(pattern.cells.size() == size_t(pattern.rows * channels), "pattern cell count");
    for (const XmCell& cell : pattern.cells) {
        Require(cell.note <= kXmKeyOff, "cell note outside 0..97");
        Require(cell.effect <= kXmLastEffect, "cell effect outside 0..35");
    }
    // The pattern header is 9 bytes: this length (4), packing (1), rows (2) and packed size (2).
    out.U32(9);  // header length
    out.U8(0);   // packing type
    out.U16(pattern.rows);
    // The packed size is unknown until every cell is packed, so a zero is reserved here and
    // patched afterwards.
    const size_t sizeAt = out.bytes.size();
    out.U16(0);
    const size_t start = out.bytes.size();
    for (const XmCell& cell : pattern.cells) PackCell(out, cell);
    const size_t size = out.bytes.size() - start;
    Require(size <= 0xFFFF, "packed pattern larger than 65535 bytes");
    out.PatchU16(sizeAt, uint32_t(size));
}

void WriteEnvelopePoints(ByteWriter& out, const XmEnvelope& envelope) {
    Require(envelope.points.size() <= 12, "envelope with more than 12 points");
    for (size_t i = 0; i < envelope.points.size(); i++) {
        Require(envelope.points[i].value <= 64, "envelope value above 64");
        // The first point must sit at tick 0, and each later tick must be strictly greater than
        // the one before it.
        Require(i == 0 ? envelope.points[i].tick == 0 : envelope.points[i].tick > envelope.points[i - 1].tick,
                "envelope ticks must start at 0 and rise");
        out.U16(envelope.points[i].tick);
        out.U16(envelope.points[i].value);
    }
    // The file always holds 12 points of 4 bytes each. A 3-point envelope writes 12 bytes of
    // points and 36 zero bytes, 48 in all.
    out.Zeros(4 * (12 - envelope.points.size()));
}

void WriteInstrument(ByteWriter& out, const XmInstrument& instrument) {
    const XmSample& sample = instrument.sample;
    const XmEnvelope& envelope = instrument.volumeEnvelope;
    Require(!sample.data.empty(), "instrument without sample data");
    Require(sample.loopLength == 0 || sample.loopStart + sample.loopLength <= sample.data.size(),
            "sample loop outside the sample");
    // A negative sustain means none, so only the upper bound is checked.
    Require(envelope.sustain < int(envelope.points.size()), "envelope sustain point outside the envelope");

    // Instrument header: 263 bytes including the size field itself.
    const size_t headerStart = out.bytes.size();
    out.U32(263);
    out.Text(instrument.name, 22);
    out.U8(0);      // type
    out.U16(1);     // samples
    out.U32(40);    // sample header size
    out.Zeros(96);  // every note plays sample 0
    WriteEnvelopePoints(out, envelope);
    out.Zeros(48);  // panning envelope
    out.U8(uint32_t(envelope.points.size()));
    out.U8(0);
    out.U8(envelope.sustain < 0 ? 0 : envelope.sustain);
    out.U8(0);     // volume loop start
    out.U8(0);     // volume loop end
    out.Zeros(3);  // panning sustain and loop
    uint8_t type = 0;
    // Bit 1 turns the volume envelope on, and bit 2 holds at the sustain point until key off.
    if (!envelope.points.empty()) type |= 1;
    if (envelope.sustain >= 0) type |= 2;
    out.U8(type);
    out.U8(0);  // panning envelope type
    out.U8(instrument.vibratoType);
    out.U8(instrument.vibratoSweep);
    out.U8(instrument.vibratoDepth);
    out.U8(instrument.vibratoRate);
    out.U16(instrument.fadeout);
    // The fields above total 241 bytes (33 + 96 + 48 + 48 + 16), so 22 zero bytes pad the header
    // to 263.
    out.Zeros(263 - (out.bytes.size() - headerStart));

    // Sample header; lengths in bytes.
    out.U32(uint32_t(sample.data.size() * 2));
    out.U32(sample.loopLength ? sample.loopStart * 2 : 0);
    out.U32(sample.loopLength * 2);
    out.U8(std::min<int>(sample.volume, 64));
    out.U8(uint8_t(sample.finetune));
    // Bit 0x10 marks 16-bit data, and bit 1 a forward loop.
    out.U8(0x10 | (sample.loopLength ? 1 : 0));  // 16-bit, forward loop
    out.U8(sample.panning);
    out.U8(uint8_t(sample.relativeNote));
    out.U8(0);
    out.Text(sample.name, 22);

    // Sample data as differences from the previous value, wrapping in 16 bits.
    int16_t previous = 0;
    for (int16_t value : sample.data) {
        out.U16(uint16_t(value - previous));
        previous = value;
    }
}

}  // namespace

XmPattern MakeXmPattern(int channels, int rows) {
    XmPattern pattern;
    pattern.rows = rows;
    pattern.channels = channels;
    // Value-initialized cells are all zero, so each one packs to the single byte 0x80.
    pattern.cells.assign(size_t(rows * channels), XmCell{});
    return pattern;
}

std::vector<uint8_t> WriteXm(const XmModule& module) {
    // The channel count must be even and lie between 2 and 32.
    Require(module.channels >= 2 && module.channels <= 32 && module.channels % 2 == 0, "channel count");
    Require(!module.orders.empty() && module.orders.size() <= 256, "order count outside 1..256");
    Require(module.patterns.size() <= 256, "more than 256 patterns");
    Require(module.instruments.size() <= 128, "more than 128 instruments");
    Require(module.restart >= 0 && size_t(module.restart) < module.orders.size(), "restart order");
    for (uint8_t order : module.orders) Require(order < module.patterns.size(), "order names a missing pattern");

    ByteWriter out;
    out.Text("Extended Module: ", 17);
    out.Text(module.name, 20);
    out.U8(0x1A);
    out.Text("halcyone-tool", 20);
    out.U16(0x0104);
    // 276 counts the 20 bytes of fields from here through bpm plus the 256-byte order table.
    out.U32(276);  // header size from this field on
    out.U16(uint32_t(module.orders.size()));
    out.U16(module.restart);
    out.U16(module.channels);
    out.U16(uint32_t(module.patterns.size()));
    out.U16(uint32_t(module.instruments.size()));
    out.U16(1);  // linear frequency table
    out.U16(module.speed);
    out.U16(module.bpm);
    // Order slots past the song length are filled with zero.
    for (int i = 0; i < 256; i++) out.U8(size_t(i) < module.orders.size() ? module.orders[i] : 0);
    for (const XmPattern& pattern : module.patterns) WritePattern(out, pattern, module.channels);
    for (const XmInstrument& instrument : module.instruments) WriteInstrument(out, instrument);
    return std::move(out.bytes);
}

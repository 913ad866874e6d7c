#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>
#include <sstream>

#include "music/xm_writer.h"

namespace {

uint32_t Le(const std::vector<uint8_t>& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; i--) value = value << 8 | bytes.at(at + size_t(i));
    return value;
}

// A small module: four channels, two patterns of different lengths, two
// instruments, one of them looped with a sustained envelope.
XmModule SmallModule() {
    XmModule module;
    module.name = "small";
    module.channels = 4;
    module.speed = 7;
    module.bpm = 125;
    module.orders = {1, 0, 1};
    module.patterns.push_back(MakeXmPattern(4, 3));
    module.patterns.push_back(MakeXmPattern(4, 64));
    for (int i = 0; i < 2; i++) {
        XmInstrument instrument;
        instrument.name = i ? "second" : "first";
        instrument.sample.name = i ? "looped" : "plain";
        instrument.sample.data = {0, 1000, -1000, 32767, -32768, 32767, 0, -1};
        module.instruments.push_back(instrument);
    }
    XmSample& looped = module.instruments[1].sample;
    looped.loopStart = 2;
    looped.loopLength = 5;
    looped.relativeNote = 24;
    looped.finetune = -9;
    module.instruments[1].volumeEnvelope = {{{0, 0}, {10, 64}, {30, 40}}, 1};
    module.instruments[1].fadeout = 500;
    return module;
}

}  // namespace

// Cells in every packed form: all five fields (written unpacked), single
// fields, key off, and an empty cell; read back through libopenmpt (which
// counts notes an octave higher than the file and shows key off as 255).
TEST(XmWriter, PatternsReadBackThroughLibopenmpt) {
    struct Case {
        int row, channel;
        XmCell cell;
        int note, instrument, volume;
    };
    const Case cases[] = {
        {0, 0, {49, 1, 0x30, 0x0F, 0x07}, 61, 1, 32},  // all five fields
        {0, 1, {1, 0, 0, 0, 0}, 13, 0, 0},             // note only: C-0
        {5, 2, {96, 2, 0, 0, 0}, 108, 2, 0},           // B-7 with instrument
        {6, 3, {kXmKeyOff, 0, 0, 0, 0}, 255, 0, 0},    // key off
        {63, 0, {0, 0, 0x50, 0, 0}, 0, 0, 64},         // volume only, last row
        {63, 3, {0, 0, 0, 0x08, 0x80}, 0, 0, 0},       // effect and parameter only
    };
    XmModule module = SmallModule();
    for (const Case& c : cases) module.patterns[1].At(c.row, c.channel) = c.cell;
    const std::vector<uint8_t> bytes = WriteXm(module);

    std::ostringstream log;
    openmpt::module player(bytes, log);
    EXPECT_EQ(log.str(), "");
    EXPECT_EQ(player.get_num_orders(), 3);
    EXPECT_EQ(player.get_num_patterns(), 2);
    EXPECT_EQ(player.get_num_channels(), 4);
    EXPECT_EQ(player.get_pattern_num_rows(0), 3);
    EXPECT_EQ(player.get_pattern_num_rows(1), 64);
    EXPECT_EQ(player.get_order_pattern(0), 1);
    EXPECT_EQ(player.get_order_pattern(1), 0);
    EXPECT_EQ(player.get_current_speed(), 7);
    EXPECT_EQ(player.get_current_tempo(), 125);
    EXPECT_EQ(player.get_instrument_names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(player.get_sample_names(), (std::vector<std::string>{"plain", "looped"}));
    // Duration: (64 + 3 + 64) rows of 7 ticks at 50 ticks per second.
    EXPECT_NEAR(player.get_duration_seconds(), 131 * 0.14, 0.001);

    using openmpt::module;
    int notes = 0;
    for (int row = 0; row < 64; row++)
        for (int channel = 0; channel < 4; channel++) {
            const Case* expected = nullptr;
            for (const Case& c : cases)
                if (c.row == row && c.channel == channel) expected = &c;
            const int note = player.get_pattern_row_channel_command(1, row, channel, module::command_note);
            const int instrument = player.get_pattern_row_channel_command(1, row, channel, module::command_instrument);
            const int volume = player.get_pattern_row_channel_command(1, row, channel, module::command_volume);
            EXPECT_EQ(note, expected ? expected->note : 0) << row << "," << channel;
            EXPECT_EQ(instrument, expected ? expected->instrument : 0) << row << "," << channel;
            EXPECT_EQ(volume, expected ? expected->volume : 0) << row << "," << channel;
            notes += note != 0;
        }
    EXPECT_EQ(notes, 4);
    // The effect-only cell keeps its effect and parameter (panning 0x80).
    EXPECT_NE(player.get_pattern_row_channel_command(1, 63, 3, module::command_effect), 0);
    EXPECT_EQ(player.get_pattern_row_channel_command(1, 63, 3, module::command_parameter), 0x80);
    // The first pattern is untouched: empty.
    for (int row = 0; row < 3; row++)
        for (int channel = 0; channel < 4; channel++)
            EXPECT_EQ(player.get_pattern_row_channel_command(0, row, channel, module::command_note), 0);
}

// The header, the packing, the instrument and sample headers and the delta
// coding at their byte offsets.
TEST(XmWriter, Layout) {
    XmModule module = SmallModule();
    module.patterns[0].At(1, 2) = {49, 1, 0x40, 0, 0};
    const std::vector<uint8_t> bytes = WriteXm(module);

    ASSERT_GT(bytes.size(), 336u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "Extended Module: ");
    EXPECT_EQ(bytes[37], 0x1A);
    EXPECT_EQ(Le(bytes, 58, 2), 0x0104u);
    EXPECT_EQ(Le(bytes, 60, 4), 276u);
    EXPECT_EQ(Le(bytes, 64, 2), 3u);   // orders
    EXPECT_EQ(Le(bytes, 68, 2), 4u);   // channels
    EXPECT_EQ(Le(bytes, 70, 2), 2u);   // patterns
    EXPECT_EQ(Le(bytes, 72, 2), 2u);   // instruments
    EXPECT_EQ(Le(bytes, 74, 2), 1u);   // linear frequencies
    EXPECT_EQ(Le(bytes, 76, 2), 7u);
    EXPECT_EQ(Le(bytes, 78, 2), 125u);
    EXPECT_EQ(bytes[80], 1);
    EXPECT_EQ(bytes[81], 0);
    EXPECT_EQ(bytes[82], 1);

    // Pattern 0: 3 rows x 4 channels, all empty (one byte each) but one cell
    // of note, instrument and volume (four bytes).
    size_t at = 336;
    EXPECT_EQ(Le(bytes, at, 4), 9u);
    EXPECT_EQ(Le(bytes, at + 5, 2), 3u);
    ASSERT_EQ(Le(bytes, at + 7, 2), 11u + 4u);
    const std::vector<uint8_t> packed(bytes.begin() + std::ptrdiff_t(at + 9), bytes.begin() + std::ptrdiff_t(at + 24));
    const std::vector<uint8_t> expectedPacked = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x87, 49,
                                                 1,    0x40, 0x80, 0x80, 0x80, 0x80, 0x80};
    EXPECT_EQ(packed, expectedPacked);
    at += 9 + 15;
    at += 9 + Le(bytes, at + 7, 2);  // pattern 1: 256 empty cells
    EXPECT_EQ(at, 336u + 24u + 9u + 256u);

    // Instruments: 263-byte header, 40-byte sample header, 16-bit deltas.
    for (int i = 0; i < 2; i++) {
        const XmInstrument& instrument = module.instruments[size_t(i)];
        EXPECT_EQ(Le(bytes, at, 4), 263u);
        EXPECT_EQ(Le(bytes, at + 27, 2), 1u);
        EXPECT_EQ(Le(bytes, at + 29, 4), 40u);
        const size_t points = instrument.volumeEnvelope.points.size();
        EXPECT_EQ(bytes[at + 225], points);
        if (points) {
            EXPECT_EQ(Le(bytes, at + 129 + 4, 2), 10u);  // second point's tick
            EXPECT_EQ(Le(bytes, at + 129 + 6, 2), 64u);  // and value
            EXPECT_EQ(bytes[at + 227], 1);               // sustain point
            EXPECT_EQ(bytes[at + 233], 3);               // on, with sustain
            EXPECT_EQ(Le(bytes, at + 239, 2), 500u);
        } else {
            EXPECT_EQ(bytes[at + 233], 0);
        }
        at += 263;
        const XmSample& sample = instrument.sample;
        EXPECT_EQ(Le(bytes, at, 4), sample.data.size() * 2);
        EXPECT_EQ(Le(bytes, at + 4, 4), sample.loopStart * 2);
        EXPECT_EQ(Le(bytes, at + 8, 4), sample.loopLength * 2);
        EXPECT_EQ(bytes[at + 13], uint8_t(sample.finetune));
        EXPECT_EQ(bytes[at + 14], sample.loopLength ? 0x11 : 0x10);
        EXPECT_EQ(bytes[at + 16], uint8_t(sample.relativeNote));
        at += 40;
        int16_t value = 0;
        for (size_t n = 0; n < sample.data.size(); n++) {
            value = int16_t(value + int16_t(Le(bytes, at + 2 * n, 2)));
            EXPECT_EQ(value, sample.data[n]) << i << ":" << n;
        }
        at += sample.data.size() * 2;
    }
    EXPECT_EQ(at, bytes.size());
}

TEST(XmWriter, OutsideTheFormatStops) {
    XmModule module = SmallModule();
    module.orders = {2};  // no such pattern
    EXPECT_DEATH(WriteXm(module), "missing pattern");
    module = SmallModule();
    module.instruments[1].sample.loopLength = 7;  // past the end
    EXPECT_DEATH(WriteXm(module), "loop outside");
    module = SmallModule();
    module.patterns[1].At(0, 0).note = 98;
    EXPECT_DEATH(WriteXm(module), "note outside");
}

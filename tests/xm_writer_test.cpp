#include <gtest/gtest.h>

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>
#include <set>
#include <sstream>

#include "music/xm_writer.h"
#include "xm_fixture.h"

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
    EXPECT_EQ(Le(bytes, 64, 2), 3u);  // orders
    EXPECT_EQ(Le(bytes, 68, 2), 4u);  // channels
    EXPECT_EQ(Le(bytes, 70, 2), 2u);  // patterns
    EXPECT_EQ(Le(bytes, 72, 2), 2u);  // instruments
    EXPECT_EQ(Le(bytes, 74, 2), 1u);  // linear frequencies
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
    module = SmallModule();
    module.patterns[1].At(0, 0).effect = 36;
    EXPECT_DEATH(WriteXm(module), "effect outside");
}

namespace {

constexpr int kRate = 44100;
constexpr double kTick = 0.02;  // seconds per tick at 125 BPM
constexpr double kRow = 7 * kTick;

// One voice on a sine of 128 samples a period (C-4 at 261.34 Hz), looped and
// without envelope, or a one-shot `sample` when given; `cells` placed on
// channel 0 of one 16-row pattern.
XmModule ToneModule(const std::vector<std::pair<int, XmCell>>& cells, std::vector<int16_t> sample = {}) {
    XmInstrument instrument;
    instrument.name = "tone";
    instrument.sample.relativeNote = 24;
    if (sample.empty()) {
        for (int n = 0; n < 128 * 16; n++) sample.push_back(int16_t(std::lrint(20000 * std::sin(2 * M_PI * n / 128))));
        instrument.sample.loopLength = uint32_t(sample.size());
    }
    instrument.sample.data = sample;
    return OneVoiceModule(instrument, cells, 16);
}

std::vector<float> Render(const XmModule& module) { return RenderModule(module, 3); }

size_t At(double seconds) { return size_t(seconds * kRate); }

// Frequency from the rising zero crossings in [from, from + length) seconds.
double Frequency(const std::vector<float>& wave, double from, double length) {
    int crossings = 0;
    double first = -1, last = -1;
    for (size_t i = At(from) + 1; i < At(from + length); i++)
        if (wave[i - 1] < 0 && wave[i] >= 0) {
            const double at = double(i - 1) + wave[i - 1] / (wave[i - 1] - wave[i]);
            if (first < 0) first = at;
            last = at;
            crossings++;
        }
    return crossings > 1 ? (crossings - 1) * kRate / (last - first) : 0;
}

double Level(const std::vector<float>& wave, double from, double length) {
    double sum = 0;
    for (size_t i = At(from); i < At(from + length); i++) sum += double(wave[i]) * wave[i];
    return std::sqrt(sum / double(At(from + length) - At(from)));
}

// Seconds until the wave first rises above -40 dBFS after `from`.
double Onset(const std::vector<float>& wave, double from) {
    for (size_t i = At(from); i < wave.size(); i++)
        if (std::fabs(wave[i]) > 0.01f) return double(i) / kRate;
    return -1;
}

double Semitones(double hz, double reference) { return 12 * std::log2(hz / reference); }

constexpr double kC4 = 261.34;
constexpr uint8_t kC4Note = 49;

XmCell Note(uint8_t note, uint8_t effect = 0, uint8_t param = 0) { return {note, 1, 0x50, effect, param}; }
XmCell Command(uint8_t effect, uint8_t param) { return {0, 0, 0, effect, param}; }

}  // namespace

// Every effect the composer writes reads back through libopenmpt as written,
// in its own column, with its parameter.
TEST(XmWriterEffects, ReadBackThroughLibopenmpt) {
    const struct {
        XmCell cell;
        const char* effect;  // as libopenmpt spells it for an XM
        int param;
    } cases[] = {
        {Note(kC4Note, kXmArpeggio, 0x47), "0", 0x47},
        {Command(kXmPortaUp, 0x08), "1", 0x08},
        {Command(kXmPortaDown, 0x0C), "2", 0x0C},
        {Note(kC4Note, kXmTonePorta, 0x20), "3", 0x20},
        {Command(kXmVibrato, 0x53), "4", 0x53},
        {Note(kC4Note, kXmPanning, 0x40), "8", 0x40},
        {Note(kC4Note, kXmSampleOffset, 0x10), "9", 0x10},
        {Command(kXmVolumeSlide, 0x10), "A", 0x10},
        {Note(kC4Note, kXmExtended, kXmExtendedRetrigger | 3), "E", 0x93},
        {Command(kXmExtended, kXmExtendedFineVolumeDown | 2), "E", 0xB2},
        {Note(kC4Note, kXmExtended, kXmExtendedNoteDelay | 4), "E", 0xD4},
    };
    std::vector<std::pair<int, XmCell>> cells;
    for (size_t i = 0; i < std::size(cases); i++) cells.push_back({int(i), cases[i].cell});
    openmpt::module player(WriteXm(ToneModule(cells)));
    for (size_t i = 0; i < std::size(cases); i++) {
        const int row = int(i);
        EXPECT_EQ(player.format_pattern_row_channel_command(0, row, 0, openmpt::module::command_effect),
                  cases[i].effect)
            << row;
        EXPECT_EQ(player.get_pattern_row_channel_command(0, row, 0, openmpt::module::command_parameter), cases[i].param)
            << row;
    }
}

// The pitch effects, played: a tone portamento reaches its note and stays; a
// portamento up or down moves by its speed; vibrato swings around the note;
// an arpeggio sounds the chord's three tones in turn.
TEST(XmWriterEffects, PitchEffectsPlay) {
    // C-4 held; on row 2 a slide to G-4 at 2 semitones a tick: there after
    // four of the row's six sliding ticks.
    std::vector<float> wave = Render(
        ToneModule({{0, Note(kC4Note)}, {2, Note(kC4Note + 7, kXmTonePorta, 0x20)}, {3, Command(kXmTonePorta, 0)}}));
    EXPECT_NEAR(Semitones(Frequency(wave, 1 * kRow, kRow), kC4), 0, 0.05);
    EXPECT_NEAR(Semitones(Frequency(wave, 2 * kRow + 0.001, kTick - 0.002), kC4), 0, 0.2);  // not before its first tick
    EXPECT_NEAR(Semitones(Frequency(wave, 3 * kRow, 3 * kRow), kC4), 7, 0.05);

    // Half a semitone a tick for two rows of six sliding ticks: six semitones.
    wave = Render(ToneModule({{0, Note(kC4Note)}, {1, Command(kXmPortaUp, 0x08)}, {2, Command(kXmPortaUp, 0x08)}}));
    EXPECT_NEAR(Semitones(Frequency(wave, 3 * kRow, kRow), kC4), 6, 0.1);
    wave = Render(ToneModule({{0, Note(kC4Note)}, {1, Command(kXmPortaDown, 0x08)}, {2, Command(kXmPortaDown, 0x08)}}));
    EXPECT_NEAR(Semitones(Frequency(wave, 3 * kRow, kRow), kC4), -6, 0.1);

    // Vibrato: tick by tick the pitch moves both ways around C-4; the plain
    // note does not.
    auto swing = [](const std::vector<float>& w) {
        double low = 1e9, high = -1e9;
        for (double t = kRow; t < 5 * kRow; t += kTick) {
            const double s = Semitones(Frequency(w, t, kTick), kC4);
            low = std::min(low, s), high = std::max(high, s);
        }
        return std::pair{low, high};
    };
    std::vector<std::pair<int, XmCell>> vibrato = {{0, Note(kC4Note)}};
    for (int row = 1; row < 6; row++) vibrato.push_back({row, Command(kXmVibrato, 0x8F)});
    const auto [low, high] = swing(Render(ToneModule(vibrato)));
    EXPECT_LT(low, -0.3);
    EXPECT_GT(high, 0.3);
    const auto [plainLow, plainHigh] = swing(Render(ToneModule({{0, Note(kC4Note)}})));
    EXPECT_NEAR(plainLow, 0, 0.1);
    EXPECT_NEAR(plainHigh, 0, 0.1);

    // Arpeggio 0 4 7: C-4, E-4 and G-4, a tick each.
    std::vector<std::pair<int, XmCell>> arpeggio = {{0, Note(kC4Note, kXmArpeggio, 0x47)}};
    for (int row = 1; row < 4; row++) arpeggio.push_back({row, Command(kXmArpeggio, 0x47)});
    wave = Render(ToneModule(arpeggio));
    std::set<long> heard;
    for (double t = kRow; t < 3 * kRow; t += kTick)
        heard.insert(std::lround(Semitones(Frequency(wave, t + 0.002, kTick - 0.004), kC4)));
    EXPECT_EQ(heard, (std::set<long>{0, 4, 7}));
}

// The level and timing effects, played: volume slides move the level of the
// rendered sound, a note delay moves the onset by its ticks, a retrigger
// strikes a one-shot again within the row, a sample offset skips into the
// sample.
TEST(XmWriterEffects, LevelAndTimingEffectsPlay) {
    // Down 4 a tick for two rows (48 of 64), and up again.
    std::vector<float> wave = Render(ToneModule({{0, Note(kC4Note)},
                                                 {1, Command(kXmVolumeSlide, 0x04)},
                                                 {2, Command(kXmVolumeSlide, 0x04)},
                                                 {4, Command(kXmVolumeSlide, 0x40)},
                                                 {5, Command(kXmVolumeSlide, 0x40)}}));
    const double full = Level(wave, 0.01, kRow - 0.02);
    EXPECT_NEAR(Level(wave, 3 * kRow, kRow) / full, 16.0 / 64, 0.03);
    EXPECT_NEAR(Level(wave, 6 * kRow, kRow) / full, 1.0, 0.03);
    // Fine slides: 8 down once a row, for four rows.
    std::vector<std::pair<int, XmCell>> fine = {{0, Note(kC4Note)}};
    for (int row = 1; row <= 4; row++) fine.push_back({row, Command(kXmExtended, kXmExtendedFineVolumeDown | 8)});
    wave = Render(ToneModule(fine));
    EXPECT_NEAR(Level(wave, 5 * kRow, kRow) / Level(wave, 0.01, kRow - 0.02), 32.0 / 64, 0.03);

    // A note on row 1, plain and delayed by 3 ticks.
    const double plain = Onset(Render(ToneModule({{1, Note(kC4Note)}})), 0);
    const double delayed = Onset(Render(ToneModule({{1, Note(kC4Note, kXmExtended, kXmExtendedNoteDelay | 3)}})), 0);
    EXPECT_NEAR(plain, kRow, 0.003);
    EXPECT_NEAR(delayed - plain, 3 * kTick, 0.003);

    // A click of 2 ms then silence: struck on ticks 0, 3 and 6 of the row.
    std::vector<int16_t> click(size_t(33452 * 0.1), 0);
    for (size_t n = 0; n < 67; n++) click[n] = int16_t(20000 * std::sin(2 * M_PI * double(n) / 16));
    auto strokes = [](const std::vector<float>& w) {
        int count = 0;
        for (size_t i = 0, quiet = 1000; i < At(kRow); i++) {
            if (std::fabs(w[i]) > 0.05f && quiet >= 200) count++;
            quiet = std::fabs(w[i]) > 0.05f ? 0 : quiet + 1;
        }
        return count;
    };
    EXPECT_EQ(strokes(Render(ToneModule({{0, Note(kC4Note)}}, click))), 1);
    EXPECT_EQ(strokes(Render(ToneModule({{0, Note(kC4Note, kXmExtended, kXmExtendedRetrigger | 3)}}, click))), 3);

    // 1,024 silent samples before a tone: the offset 4 (x 256) starts on the tone.
    std::vector<int16_t> late(1024, 0);
    for (int n = 0; n < 8192; n++) late.push_back(int16_t(20000 * std::sin(2 * M_PI * n / 128)));
    const double fromStart = Onset(Render(ToneModule({{0, Note(kC4Note)}}, late)), 0);
    const double skipped = Onset(Render(ToneModule({{0, Note(kC4Note, kXmSampleOffset, 4)}}, late)), 0);
    EXPECT_NEAR(fromStart - skipped, 1024.0 / 33452, 0.002);
}

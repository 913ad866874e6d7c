#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <libopenmpt/libopenmpt.hpp>

#include "music/synth.h"
#include "xm_fixture.h"

namespace {

struct Voice {
    const char* name;
    XmInstrument (*make)();
};

const Voice kTonal[] = {
    {"bass", SynthBass},
    {"sub bass", SynthSubBass},
    {"dark pad", [] { return SynthPad(false); }},
    {"bright pad", [] { return SynthPad(true); }},
    {"lead", SynthLead},
    {"pluck", SynthPluck},
    {"square lead", SynthSquareLead},
    {"flute", SynthFlute},
    {"choir pad", SynthChoirPad},
};

const Voice kAll[] = {
    {"kick", SynthKick},   {"snare", SynthSnare},        {"clap", SynthClap},     {"closed hat", SynthClosedHat},
    {"open hat", SynthOpenHat}, {"crash", SynthCrash},   {"reverse", SynthReverseCymbal}, {"tom", SynthTom},
    {"boom", SynthBoom},   {"bass", SynthBass},          {"sub bass", SynthSubBass},
    {"dark pad", [] { return SynthPad(false); }},        {"bright pad", [] { return SynthPad(true); }},
    {"lead", SynthLead},   {"bell", SynthBell},          {"pluck", SynthPluck},   {"wind", SynthWind},
    {"high tom", SynthHighTom}, {"low tom", SynthLowTom}, {"ride", SynthRide},     {"rim", SynthRim},
    {"square lead", SynthSquareLead}, {"flute", SynthFlute}, {"choir pad", SynthChoirPad},
};

// The instrument alone, holding one note for a second, rendered at 44,100 Hz.
std::vector<float> RenderNote(const XmInstrument& instrument, uint8_t note) {
    return RenderModule(OneVoiceModule(instrument, {{0, {note, 1, 0x50, 0, 0}}}, 8), 1);
}

// The fundamental by autocorrelation over lags 40..800 (55 to 1100 Hz), with
// a parabola through the best lag.
double Pitch(const std::vector<float>& wave, size_t from, size_t length) {
    auto correlation = [&](size_t lag) {
        double sum = 0;
        for (size_t i = from; i < from + length; i++) sum += double(wave[i]) * wave[i + lag];
        return sum;
    };
    std::vector<double> c(802);
    for (size_t lag = 1; lag < c.size(); lag++) c[lag] = correlation(lag);
    // The first clear maximum: the highest peak, then the shortest lag whose
    // peak comes within 90% of it (so that octave errors do not creep in).
    double best = 0;
    for (size_t lag = 40; lag < 801; lag++) best = std::max(best, c[lag]);
    size_t lag = 40;
    while (lag < 801 && !(c[lag] >= 0.9 * best && c[lag] >= c[lag - 1] && c[lag] >= c[lag + 1])) lag++;
    const double a = c[lag - 1], b = c[lag], d = c[lag + 1];
    const double shift = 0.5 * (a - d) / (a - 2 * b + d);
    return 44100.0 / (double(lag) + shift);
}

}  // namespace

// Every pitched voice sounds the note it is given: A-4 near 440 Hz and A-2
// near 110 Hz (C-4 is 261.34 Hz, two cents under concert pitch), within eight
// cents, so that the voices are in tune with each other.
TEST(Synth, PitchedVoicesAreInTune) {
    struct Note {
        uint8_t note;
        double hz;
    };
    const Note notes[] = {{58, 440.0 * 261.34 / 261.626}, {34, 110.0 * 261.34 / 261.626}};
    for (const Voice& voice : kTonal) {
        const XmInstrument instrument = voice.make();
        for (const Note& n : notes) {
            const std::vector<float> wave = RenderNote(instrument, n.note);
            ASSERT_GE(wave.size(), 44100u * 3 / 4) << voice.name;
            const double hz = Pitch(wave, 44100 / 4, 4096);
            EXPECT_NEAR(1200 * std::log2(hz / n.hz), 0.0, 8.0) << voice.name << " note " << int(n.note) << ": " << hz;
        }
    }
}

// Loops join without a click: the step across the seam is no larger than the
// largest step inside the loop. One-shot voices end near zero, and every
// voice starts near zero unless its envelope fades it in.
TEST(Synth, LoopsAreSeamlessAndOneShotsEndQuietly) {
    for (const Voice& voice : kAll) {
        const XmInstrument instrument = voice.make();
        const XmSample& sample = instrument.sample;
        ASSERT_FALSE(sample.data.empty()) << voice.name;
        if (sample.loopLength) {
            const size_t start = sample.loopStart, end = start + sample.loopLength;
            ASSERT_LE(end, sample.data.size()) << voice.name;
            int largest = 0;
            for (size_t i = start + 1; i < end; i++) largest = std::max(largest, std::abs(sample.data[i] - sample.data[i - 1]));
            EXPECT_LE(std::abs(sample.data[start] - sample.data[end - 1]), largest) << voice.name;
        } else {
            EXPECT_LE(std::abs(sample.data.back()), 64) << voice.name;
        }
        const bool fadesIn = !instrument.volumeEnvelope.points.empty() && instrument.volumeEnvelope.points[0].value == 0;
        if (!fadesIn) {
            EXPECT_LE(std::abs(sample.data.front()), 2048) << voice.name;
        }
        int peak = 0;
        for (int16_t v : sample.data) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 16000) << voice.name;  // uses the sample's resolution
    }
}

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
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
// clang-format off

const Voice kAll[] = {
    {"kick", SynthKick},   {"snare", SynthSnare},        {"clap", SynthClap},     {"closed hat", SynthClosedHat},
    {"open hat", SynthOpenHat}, {"crash", SynthCrash},   {"reverse", SynthReverseCymbal}, {"tom", SynthTom},
    {"boom", SynthBoom},   {"bass", SynthBass},          {"sub bass", SynthSubBass},
    {"dark pad", [] { return SynthPad(false); }},        {"bright pad", [] { return SynthPad(true); }},
    {"lead", SynthLead},   {"bell", SynthBell},          {"pluck", SynthPluck},   {"wind", SynthWind},
    {"high tom", SynthHighTom}, {"low tom", SynthLowTom}, {"ride", SynthRide},     {"rim", SynthRim},
    {"square lead", SynthSquareLead}, {"flute", SynthFlute}, {"choir pad", SynthChoirPad},
    // clang-format on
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
            for (size_t i = start + 1; i < end; i++)
                largest = std::max(largest, std::abs(sample.data[i] - sample.data[i - 1]));
            EXPECT_LE(std::abs(sample.data[start] - sample.data[end - 1]), largest) << voice.name;
        } else {
            EXPECT_LE(std::abs(sample.data.back()), 64) << voice.name;
        }
        const bool fadesIn =
            !instrument.volumeEnvelope.points.empty() && instrument.volumeEnvelope.points[0].value == 0;
        if (!fadesIn) {
            EXPECT_LE(std::abs(sample.data.front()), 2048) << voice.name;
        }
        int peak = 0;
        for (int16_t v : sample.data) peak = std::max(peak, std::abs(int(v)));
        EXPECT_GT(peak, 16000) << voice.name;  // uses the sample's resolution
    }
}

namespace {

// Energy (dB, relative to the whole spectrum) of the sample between two
// times in the bands [low, high) Hz, from one FFT of the stretch zero-padded
// to a power of two.
struct Spectrum {
    std::vector<double> power;
    double binHz = 0, total = 0;
    Spectrum(const std::vector<int16_t>& data, double from, double to) {
        const size_t begin = size_t(from * kSynthRate), end = std::min(data.size(), size_t(to * kSynthRate));
        size_t size = 1;
        while (size < end - begin) size *= 2;
        std::vector<std::complex<double>> x(size);
        for (size_t i = begin; i < end; i++) x[i - begin] = data[i];
        for (size_t i = 1, j = 0; i < size; i++) {  // bit-reversed order, then butterflies
            size_t bit = size >> 1;
            for (; j & bit; bit >>= 1) j ^= bit;
            j ^= bit;
            if (i < j) std::swap(x[i], x[j]);
        }
        for (size_t length = 2; length <= size; length *= 2) {
            const std::complex<double> step = std::polar(1.0, -2 * M_PI / double(length));
            for (size_t i = 0; i < size; i += length) {
                std::complex<double> w = 1;
                for (size_t k = 0; k < length / 2; k++, w *= step) {
                    const std::complex<double> a = x[i + k], b = x[i + k + length / 2] * w;
                    x[i + k] = a + b;
                    x[i + k + length / 2] = a - b;
                }
            }
        }
        power.resize(size / 2);
        for (size_t k = 0; k < size / 2; k++) total += power[k] = std::norm(x[k]);
        binHz = double(kSynthRate) / double(size);
    }
    double Band(double low, double high) const {
        double sum = 1e-30;
        for (size_t k = size_t(low / binHz); k < power.size() && double(k) * binHz < high; k++) sum += power[k];
        return 10 * std::log10(sum / total);
    }
};

}  // namespace

// The drums and the bass have the parts that make them heard in a mix: the
// kick's click, both modes of a tom's head and its noise, the sub bass's
// harmonics, the crash's body under its wash. Each row: one band against a
// reference band of the same stretch of the sample.
TEST(Synth, DrumsAndBassHaveTheirParts) {
    constexpr double kSub = kSynthRate / 512.0;  // the sub bass's fundamental as recorded
    struct Part {
        const char* what;
        XmInstrument (*make)();
        double from, to;         // seconds of the sample
        double low, high;        // the band
        double refLow, refHigh;  // the reference band
        double atLeast, atMost;  // dB of the band against the reference
    } const parts[] = {
        {"kick click", SynthKick, 0, 0.5, 2000, 5000, 20, 250, -26, -14},
        {"tom second mode", SynthTom, 0.08, 0.3, 1.45 * 130, 1.95 * 130, 0.9 * 130, 1.25 * 130, -18, -3},
        {"tom noise", SynthTom, 0, 0.3, 1000, 8000, 0.9 * 130, 1.25 * 130, -30, -6},
        {"low tom second mode", SynthLowTom, 0.08, 0.4, 1.45 * 82, 1.95 * 82, 0.9 * 82, 1.25 * 82, -18, -3},
        {"sub bass harmonic 2", SynthSubBass, 0, 0.12, 1.9 * kSub, 2.1 * kSub, 0.9 * kSub, 1.1 * kSub, -12.5, -5.5},
        {"sub bass harmonic 3", SynthSubBass, 0, 0.12, 2.9 * kSub, 3.1 * kSub, 0.9 * kSub, 1.1 * kSub, -12.5, -5.5},
        {"sub bass harmonic 5", SynthSubBass, 0, 0.12, 4.9 * kSub, 5.1 * kSub, 0.9 * kSub, 1.1 * kSub, -12.5, -5.5},
        {"crash body", SynthCrash, 0, 0.5, 300, 2500, 0, 20000, -12, 0},
    };
    for (const Part& part : parts) {
        const Spectrum spectrum(part.make().sample.data, part.from, part.to);
        const double level = spectrum.Band(part.low, part.high) - spectrum.Band(part.refLow, part.refHigh);
        EXPECT_GE(level, part.atLeast) << part.what;
        EXPECT_LE(level, part.atMost) << part.what;
    }
}

// The kick's stroke is limited as a whole, so that its first 100 ms are loud
// against the sample's peak: a click or slap peaking far above the body would
// leave the normalised kick weak in the mix however hard it is played.
TEST(Synth, KickIsLoudForItsPeak) {
    const std::vector<int16_t> data = SynthKick().sample.data;
    const size_t stroke = size_t(0.1 * kSynthRate);
    ASSERT_GT(data.size(), stroke);
    double sum = 0, peak = 0;
    for (size_t i = 0; i < stroke; i++) sum += double(data[i]) * data[i];
    for (int16_t v : data) peak = std::max(peak, std::fabs(double(v)));
    EXPECT_GE(10 * std::log10(sum / double(stroke) / (peak * peak)), -7.0);
}

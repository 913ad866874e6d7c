#include "music/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = kSynthRate;
constexpr int kTickHz = 50;  // ticks per second at 125 BPM

using Buffer = std::vector<float>;

// Deterministic white noise in -1..1.
struct Noise {
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    float Next() {
        state = state * 1664525u + 1013904223u;
        return float(int32_t(state)) / 2147483648.0f;
    }
};

// Second-order filter with the usual audio-cookbook coefficients.
struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    enum Kind { LowPass, HighPass, BandPass };
    static Biquad Make(Kind kind, double hz, double q) {
        const double w = 2 * kPi * hz / kRate, cw = std::cos(w), alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        Biquad f;
        switch (kind) {
            case LowPass: f.b0 = (1 - cw) / 2, f.b1 = 1 - cw, f.b2 = (1 - cw) / 2; break;
            case HighPass: f.b0 = (1 + cw) / 2, f.b1 = -(1 + cw), f.b2 = (1 + cw) / 2; break;
            case BandPass: f.b0 = alpha, f.b1 = 0, f.b2 = -alpha; break;
        }
        f.b0 /= a0, f.b1 /= a0, f.b2 /= a0;
        f.a1 = -2 * cw / a0;
        f.a2 = (1 - alpha) / a0;
        return f;
    }
    float Run(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return float(y);
    }
    void Run(Buffer& buffer) {
        for (float& v : buffer) v = Run(v);
    }
};

size_t Samples(double seconds) { return size_t(seconds * kRate + 0.5); }
double Time(size_t n) { return double(n) / kRate; }

// Adds a band-limited periodic wave to the buffer: `cycles` periods every
// `loop` samples, harmonic k with amplitude amplitude(k, n). Phases are taken
// from exact integer positions, so any stretch of `loop` samples (with constant
// amplitudes) repeats seamlessly.
template <typename Amplitude>
void AddHarmonics(Buffer& out, int64_t cycles, int64_t loop, double phase, Amplitude amplitude) {
    const double nyquistHarmonic = double(loop) / double(cycles) / 2;
    for (int64_t k = 1; k < nyquistHarmonic; k++) {
        const int64_t step = (k * cycles) % loop;
        int64_t position = 0;
        for (size_t n = 0; n < out.size(); n++) {
            const double a = amplitude(int(k), n);
            if (a != 0) out[n] += float(a * std::sin(2 * kPi * double(position) / double(loop) + phase * double(k)));
            position += step;
            if (position >= loop) position -= loop;
        }
    }
}

// Gentle low-pass response of harmonic frequency hz for a cutoff (fourth-order
// roll-off, no resonance).
double LowPassGain(double hz, double cutoff) {
    const double r = hz / cutoff;
    return 1 / std::sqrt(1 + r * r * r * r);
}

// Scales to a peak of 0.95 of full scale.
std::vector<int16_t> ToPcm(const Buffer& buffer) {
    float peak = 1e-9f;
    for (float v : buffer) peak = std::max(peak, std::fabs(v));
    std::vector<int16_t> pcm(buffer.size());
    for (size_t i = 0; i < buffer.size(); i++) pcm[i] = int16_t(std::lrint(buffer[i] / peak * 31128.0f));
    return pcm;
}

// Short linear fades against clicks at the ends of one-shot samples.
void FadeEdges(Buffer& buffer, double inSeconds, double outSeconds) {
    const size_t in = std::min(buffer.size(), Samples(inSeconds)), out = std::min(buffer.size(), Samples(outSeconds));
    for (size_t i = 0; i < in; i++) buffer[i] *= float(i) / float(in);
    for (size_t i = 0; i < out; i++) buffer[buffer.size() - 1 - i] *= float(i) / float(out);
}

XmInstrument Instrument(const char* name, const Buffer& buffer, int8_t relativeNote = 24) {
    XmInstrument instrument;
    instrument.name = name;
    instrument.sample.name = name;
    instrument.sample.data = ToPcm(buffer);
    instrument.sample.relativeNote = relativeNote;
    return instrument;
}

// The relative note for a wave whose C sounds in `octave` when played as C-4:
// a wave of period 128 << (4 - octave) samples.
int8_t RelativeNoteForOctave(int octave) { return int8_t(24 + 12 * (4 - octave)); }

// Envelope ticks from seconds.
uint16_t Ticks(double seconds) { return uint16_t(seconds * kTickHz + 0.5); }

// Six square waves at inharmonic frequencies: the metal of hats and cymbals.
Buffer MetalCluster(size_t length, double scale) {
    static const double kRatios[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
    Buffer out(length, 0.0f);
    for (double ratio : kRatios) {
        const double hz = ratio * scale;
        for (size_t n = 0; n < length; n++) out[n] += std::fmod(Time(n) * hz, 1.0) < 0.5 ? 1.0f : -1.0f;
    }
    return out;
}

// The cymbal body shared by the crash and the reverse cymbal: the metal's
// clang from about 300 Hz (the bell of the cymbal, dying first), the bright
// wash of noise above 3 kHz ringing on.
Buffer CymbalBody(double seconds, uint32_t seed) {
    const size_t length = Samples(seconds);
    Buffer metal = MetalCluster(length, 2.7), clang = MetalCluster(length, 1.3);
    Noise noise(seed);
    Biquad high = Biquad::Make(Biquad::HighPass, 3200, 0.6), band = Biquad::Make(Biquad::BandPass, 6500, 0.5);
    Biquad bodyLow = Biquad::Make(Biquad::HighPass, 300, 0.7), bodyHigh = Biquad::Make(Biquad::LowPass, 2400, 0.7);
    Buffer out(length);
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double x = 0.35 * metal[n] / 6 + noise.Next();
        const double wash = (0.6 * high.Run(x) + 0.5 * band.Run(x)) * std::exp(-t / (seconds * 0.33));
        const double body =
            bodyHigh.Run(bodyLow.Run(clang[n] / 6 + 0.5 * noise.Next())) * std::exp(-t / (seconds * 0.12));
        out[n] = float(wash + 0.45 * body);
    }
    return out;
}

}  // namespace

XmInstrument SynthKick() {
    // A sine falling from 250 to 50 Hz, driven into soft clipping over its
    // attack so that overtones carry the punch up to a few hundred hertz and
    // the tail dies as quickly as a clean one, a knock an octave over the
    // body in its first 70 ms, the beater's slap of noise around 1.2 kHz, and
    // its click: a few milliseconds of noise and a 3.2 kHz ping, 15 to 20 dB
    // under the body, so that the kick is heard on small speakers too. The
    // whole stroke then goes through a second soft clip, as a sampled kick is
    // limited before it is normalised: the slap and the click no longer peak
    // far above the body, which keeps its full level in the sample instead of
    // a third of it.
    const size_t length = Samples(0.5);
    Buffer out(length);
    Noise noise(11);
    Biquad click = Biquad::Make(Biquad::BandPass, 3400, 0.8), snap = Biquad::Make(Biquad::BandPass, 1200, 1.0);
    double phase = 0;
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double hz = 50 + 200 * std::exp(-t / 0.05);
        phase += hz / kRate;
        const double body = std::sin(2 * kPi * phase) * std::exp(-t / 0.22);
        const double drive = 1.2 + 2.4 * std::exp(-t / 0.06);
        const double knock = std::sin(4 * kPi * phase) * std::exp(-t / 0.07);
        const double tick = (3.5 * click.Run(noise.Next()) + 0.4 * std::sin(2 * kPi * 3200 * t)) * std::exp(-t / 0.008);
        const double beater = 3.5 * snap.Run(noise.Next()) * std::exp(-t / 0.03);
        out[n] = float(std::tanh(std::tanh(drive * body + knock) + tick + beater));
    }
    FadeEdges(out, 0.0005, 0.02);
    return Instrument("kick", out);
}

XmInstrument SynthSnare() {
    const size_t length = Samples(0.38);
    Buffer out(length);
    Noise noise(23);
    Biquad high = Biquad::Make(Biquad::HighPass, 1400, 0.7), low = Biquad::Make(Biquad::LowPass, 9000, 0.7);
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double tone = (std::sin(2 * kPi * 186 * t) + 0.5 * std::sin(2 * kPi * 334 * t)) * std::exp(-t / 0.05);
        const double rattle = low.Run(high.Run(noise.Next())) * std::exp(-t / 0.11);
        out[n] = float(0.55 * tone + rattle);
    }
    FadeEdges(out, 0.0005, 0.03);
    return Instrument("snare", out);
}

XmInstrument SynthClap() {
    const size_t length = Samples(0.4);
    Buffer out(length);
    Noise noise(37);
    Biquad band = Biquad::Make(Biquad::BandPass, 1150, 1.1), high = Biquad::Make(Biquad::HighPass, 500, 0.7);
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        // Three quick slaps, then the room.
        double envelope = 0;
        for (double start : {0.0, 0.011, 0.022})
            if (t >= start) envelope = std::max(envelope, std::exp(-(t - start) / 0.005));
        if (t >= 0.03) envelope = std::max(envelope, 0.7 * std::exp(-(t - 0.03) / 0.1));
        out[n] = float(high.Run(band.Run(noise.Next())) * envelope);
    }
    FadeEdges(out, 0.0003, 0.03);
    return Instrument("clap", out);
}

namespace {

XmInstrument Hat(const char* name, double seconds, double decay, uint32_t seed) {
    const size_t length = Samples(seconds);
    Buffer metal = MetalCluster(length, 3.3);
    Noise noise(seed);
    Biquad high = Biquad::Make(Biquad::HighPass, 7000, 0.7), high2 = Biquad::Make(Biquad::HighPass, 6000, 0.7);
    Buffer out(length);
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double x = 0.5 * metal[n] / 6 + 0.8 * noise.Next();
        out[n] = float(high2.Run(high.Run(x)) * std::exp(-t / decay));
    }
    FadeEdges(out, 0.0003, seconds * 0.2);
    return Instrument(name, out);
}

}  // namespace

XmInstrument SynthClosedHat() { return Hat("closed hat", 0.09, 0.018, 41); }
XmInstrument SynthOpenHat() { return Hat("open hat", 0.5, 0.16, 43); }

XmInstrument SynthCrash() {
    Buffer out = CymbalBody(2.4, 53);
    FadeEdges(out, 0.0005, 0.3);
    return Instrument("crash", out);
}

XmInstrument SynthReverseCymbal() {
    // 16 rows of 7 ticks at 50 ticks per second.
    const double seconds = 16 * 7.0 / kTickHz;
    Buffer out = CymbalBody(seconds, 59);
    std::reverse(out.begin(), out.end());
    // Rise in level and in brightness toward the end.
    for (size_t n = 0; n < out.size(); n++) out[n] *= float(std::pow(double(n) / double(out.size()), 1.5));
    FadeEdges(out, 0.05, 0.004);
    return Instrument("reverse cymbal", out);
}

namespace {

// A drum head: its first two modes (the second at 1.59 times the first, dying
// sooner), both falling from 1.6 times their pitch, the skin's noise around
// the pitch, and the stick's crack.
XmInstrument Tom(const char* name, double hz, double decay, uint32_t seed) {
    const size_t length = Samples(decay * 3);
    Buffer out(length);
    Noise noise(seed);
    Biquad stick = Biquad::Make(Biquad::BandPass, 2600, 0.9), skin = Biquad::Make(Biquad::BandPass, hz * 2.2, 1.2);
    double phase = 0, overtone = 0;
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double f = hz * (1 + 0.6 * std::exp(-t / 0.04));
        phase += f / kRate;
        overtone += 1.59 * f / kRate;
        const double head = std::sin(2 * kPi * phase) * std::exp(-t / decay) +
                            0.45 * std::sin(2 * kPi * overtone) * std::exp(-t / (decay * 0.45));
        const double noiseOfSkin = 0.8 * skin.Run(noise.Next()) * std::exp(-t / (decay * 0.5));
        const double crack = 0.9 * stick.Run(noise.Next()) * std::exp(-t / 0.008);
        out[n] = float(std::tanh(1.2 * head) + noiseOfSkin + crack);
    }
    FadeEdges(out, 0.0005, 0.05);
    return Instrument(name, out);
}

}  // namespace

XmInstrument SynthTom() { return Tom("tom", 130, 0.18, 61); }
XmInstrument SynthHighTom() { return Tom("high tom", 196, 0.14, 62); }
XmInstrument SynthLowTom() { return Tom("low tom", 82, 0.26, 63); }

XmInstrument SynthRide() {
    // A bright ping on the metal, then a long hiss that keeps its shimmer.
    const size_t length = Samples(1.6);
    Buffer metal = MetalCluster(length, 4.1);
    Noise noise(89);
    Biquad high = Biquad::Make(Biquad::HighPass, 5000, 0.7), band = Biquad::Make(Biquad::BandPass, 8200, 1.2);
    Buffer out(length);
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double ping = std::sin(2 * kPi * 2950 * t) * std::exp(-t / 0.25) +
                            0.5 * std::sin(2 * kPi * 4630 * t) * std::exp(-t / 0.12);
        const double wash = high.Run(0.4 * metal[n] / 6 + 0.5 * noise.Next()) + 0.6 * band.Run(noise.Next());
        out[n] = float(0.45 * ping * (0.3 + 0.7 * std::exp(-t / 0.02)) + wash * std::exp(-t / 0.5));
    }
    FadeEdges(out, 0.0003, 0.2);
    return Instrument("ride", out);
}

XmInstrument SynthRim() {
    // A stick on the rim: a short wooden knock in two partials and a click.
    const size_t length = Samples(0.12);
    Buffer out(length);
    Noise noise(97);
    Biquad band = Biquad::Make(Biquad::BandPass, 2400, 2.0);
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double knock = (std::sin(2 * kPi * 820 * t) + 0.6 * std::sin(2 * kPi * 1690 * t)) * std::exp(-t / 0.012);
        out[n] = float(knock + 1.5 * band.Run(noise.Next()) * std::exp(-t / 0.004));
    }
    FadeEdges(out, 0.0002, 0.02);
    return Instrument("rim", out);
}

XmInstrument SynthBoom() {
    // A sine falling from 118 to 48 Hz (above the lowest octave, which small
    // speakers and the mix cannot carry), a rumble of low noise, and the
    // thud of the impact around 300 Hz.
    const size_t length = Samples(3.0);
    Buffer out(length);
    Noise noise(67);
    Biquad rumble = Biquad::Make(Biquad::LowPass, 220, 0.9), rumble2 = Biquad::Make(Biquad::LowPass, 400, 0.7);
    Biquad thud = Biquad::Make(Biquad::BandPass, 300, 0.8);
    double phase = 0;
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double hz = 48 + 70 * std::exp(-t / 0.12);
        phase += hz / kRate;
        const double body = std::sin(2 * kPi * phase) * std::exp(-t / 0.7);
        const double dust = rumble2.Run(rumble.Run(noise.Next())) * 3.0 * std::exp(-t / 0.6);
        const double hit = 1.6 * thud.Run(noise.Next()) * std::exp(-t / 0.05);
        out[n] = float(std::tanh(1.3 * (body + dust)) + hit);
    }
    FadeEdges(out, 0.001, 0.4);
    return Instrument("boom", out);
}

XmInstrument SynthBass() {
    // Base octave 2: period 512. A cutoff sweep over the first 0.3 s, then a
    // steady loop of eight periods.
    constexpr int64_t kPeriod = 512;
    const size_t attack = size_t(Samples(0.3) / kPeriod + 1) * kPeriod;
    const size_t length = attack + 8 * kPeriod;
    const double f0 = kRate / double(kPeriod);
    Buffer out(length, 0.0f);
    auto cutoff = [&](size_t n) {
        const double x = std::max(0.0, 1.0 - double(n) / double(attack));
        return 420 + 2600 * x * x * x;
    };
    AddHarmonics(out, 1, kPeriod, 0, [&](int k, size_t n) {
        // Saw with a hint of square (odd harmonics stronger), but for the
        // octave, which carries the line on small speakers.
        const double shape = (k % 2 || k == 2 ? 1.0 : 0.7) / k;
        return shape * LowPassGain(k * f0, cutoff(n));
    });
    for (size_t i = 0; i < 64; i++) out[i] *= float(i) / 64;
    XmInstrument instrument = Instrument("bass", out, RelativeNoteForOctave(2));
    instrument.sample.loopStart = uint32_t(attack);
    instrument.sample.loopLength = uint32_t(8 * kPeriod);
    instrument.volumeEnvelope = {{{0, 64}, {Ticks(0.25), 50}, {Ticks(0.3), 50}}, 2};
    instrument.fadeout = 4095;  // the quickest release: off-beat notes stay short
    return instrument;
}

XmInstrument SynthSubBass() {
    constexpr int64_t kPeriod = 512;
    Buffer out(8 * kPeriod, 0.0f);
    AddHarmonics(out, 1, kPeriod, 0, [](int k, size_t) {
        // Harmonics 2 to 5 at -6 to -12 dB: the bass line is heard where the
        // fundamental is not.
        static const double kHarmonics[6] = {0, 1.0, 0.5, 0.36, 0.3, 0.25};
        return k < 6 ? kHarmonics[k] : 0.0;
    });
    XmInstrument instrument = Instrument("sub bass", out, RelativeNoteForOctave(2));
    instrument.sample.loopStart = 0;
    instrument.sample.loopLength = uint32_t(out.size());
    instrument.volumeEnvelope = {{{0, 0}, {Ticks(0.03), 64}, {Ticks(0.6), 52}}, 2};
    instrument.fadeout = 900;
    return instrument;
}

// The opening of a pad's filter over its attack: from a quarter of the
// cutoff, rising slowly, then held for the loop.
double OpeningCutoff(double cutoff, size_t n, size_t attack) {
    const double x = std::min(1.0, double(n) / double(attack));
    return cutoff * (0.25 + 0.75 * x * x * (3 - 2 * x));
}

XmInstrument SynthPad(bool bright) {
    // Base octave 3: period 256. Three saws of 199, 200 and 201 periods in a
    // loop of 200 x 256 samples beat slowly against each other. Before the
    // loop, the filter opens over the attack: the chord blooms as it swells.
    constexpr int64_t kLoop = 200 * 256;
    const double cutoff = bright ? 2600 : 900;
    const size_t attack = Samples(bright ? 0.7 : 1.4);
    Buffer out(attack + kLoop, 0.0f);
    const double phases[3] = {0.0, 2.1, 4.4};
    const int64_t cycles[3] = {200, 199, 201};
    for (int v = 0; v < 3; v++) {
        const double f0 = kRate * double(cycles[v]) / double(kLoop);
        AddHarmonics(out, cycles[v], kLoop, phases[v],
                     [&](int k, size_t n) { return LowPassGain(k * f0, OpeningCutoff(cutoff, n, attack)) / k; });
    }
    XmInstrument instrument = Instrument(bright ? "bright pad" : "dark pad", out, RelativeNoteForOctave(3));
    instrument.sample.loopStart = uint32_t(attack);
    instrument.sample.loopLength = uint32_t(kLoop);
    if (bright)
        instrument.volumeEnvelope = {{{0, 0}, {Ticks(0.12), 64}, {Ticks(0.6), 50}}, 2};
    else
        instrument.volumeEnvelope = {{{0, 0}, {Ticks(1.2), 56}, {Ticks(2.4), 64}}, 2};
    instrument.fadeout = bright ? 500 : 220;
    instrument.vibratoDepth = 1;
    instrument.vibratoRate = 6;
    return instrument;
}

XmInstrument SynthLead() {
    // Base octave 4: period 128. The brightness evolves over the first half
    // second: it opens within 60 ms, then settles; a loop holds the rest.
    constexpr int64_t kPeriod = 128;
    const size_t attack = size_t(Samples(0.5) / kPeriod + 1) * kPeriod, open = Samples(0.06);
    const size_t length = attack + 16 * kPeriod;
    const double f0 = kRate / double(kPeriod);
    Buffer out(length, 0.0f);
    AddHarmonics(out, 1, kPeriod, 0, [&](int k, size_t n) {
        const double x = n < open ? 0.4 + 0.6 * double(n) / double(open)
                                  : std::max(0.0, 1.0 - double(n - open) / double(attack - open));
        const double shape = (k % 2 ? 1.0 : 0.55) / k;
        return shape * LowPassGain(k * f0, 3000 + 5000 * x * x);
    });
    for (size_t i = 0; i < 32; i++) out[i] *= float(i) / 32;
    XmInstrument instrument = Instrument("lead", out, RelativeNoteForOctave(4));
    instrument.sample.loopStart = uint32_t(attack);
    instrument.sample.loopLength = uint32_t(16 * kPeriod);
    instrument.volumeEnvelope = {{{0, 64}, {Ticks(0.4), 46}, {Ticks(0.5), 46}}, 2};
    instrument.fadeout = 1400;
    instrument.vibratoSweep = 40;
    instrument.vibratoDepth = 4;
    instrument.vibratoRate = 22;
    return instrument;
}

XmInstrument SynthBell() {
    // Carrier at C-5 (523 Hz when played as C-4 after the relative note),
    // modulator at 3.5 times: the inharmonic partials of a struck bar.
    const double carrier = kRate / 64.0;
    const size_t length = Samples(2.6);
    Buffer out(length);
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double index = 2.6 * std::exp(-t / 0.25) + 0.4;
        const double modulator = std::sin(2 * kPi * 3.5 * carrier * t);
        const double tone = std::sin(2 * kPi * carrier * t + index * modulator);
        const double shimmer = 0.3 * std::sin(2 * kPi * 2.76 * carrier * t) * std::exp(-t / 0.35);
        out[n] = float((tone + shimmer) * std::exp(-t / 0.9));
    }
    FadeEdges(out, 0.0005, 0.2);
    return Instrument("bell", out, RelativeNoteForOctave(5));
}

XmInstrument SynthPluck() {
    // A delay line of 128 samples, each value replaced by the average of itself
    // and the value read next: the period is 127.5 samples, 6.8 cents sharp of
    // period 128, which the finetune corrects.
    constexpr size_t kDelay = 128;
    const size_t length = Samples(1.4);
    Noise noise(71);
    Biquad soften = Biquad::Make(Biquad::LowPass, 5000, 0.7);
    std::vector<double> line(kDelay);
    for (double& v : line) v = soften.Run(noise.Next());
    Buffer out(length);
    for (size_t n = 0, i = 0; n < length; n++) {
        const size_t j = (i + 1) % kDelay;
        out[n] = float(line[i]);
        line[i] = 0.4985 * (line[i] + line[j]);
        i = j;
    }
    Biquad body = Biquad::Make(Biquad::HighPass, 90, 0.7);
    body.Run(out);
    FadeEdges(out, 0.0003, 0.2);
    XmInstrument instrument = Instrument("pluck", out, RelativeNoteForOctave(4));
    instrument.sample.finetune = -9;
    return instrument;
}

XmInstrument SynthWind() {
    // Four seconds of noise through a band-pass whose centre sways, looped with
    // a half-second cross-fade from the end into the start.
    const size_t loop = Samples(4.0), fade = Samples(0.5);
    const size_t length = loop + fade;
    Noise noise(83);
    Buffer raw(length);
    Biquad low = Biquad::Make(Biquad::LowPass, 2400, 0.7), state;
    for (size_t n = 0; n < length; n++) {
        const double t = Time(n);
        const double centre = 700 + 450 * std::sin(2 * kPi * t / 4.0) + 200 * std::sin(2 * kPi * t / 1.333);
        Biquad band = Biquad::Make(Biquad::BandPass, centre, 4.0);
        // The band moves slowly, so taking the moving coefficients into a
        // filter that keeps its state is enough.
        state.b0 = band.b0, state.b1 = band.b1, state.b2 = band.b2, state.a1 = band.a1, state.a2 = band.a2;
        raw[n] = state.Run(low.Run(noise.Next()));
    }
    Buffer out(loop);
    for (size_t n = 0; n < loop; n++) out[n] = raw[n + fade];
    // The loop's end runs into its start: blend the segment before the loop
    // start into the loop's last samples.
    for (size_t n = 0; n < fade; n++) {
        const float w = float(n) / float(fade);
        out[loop - fade + n] = out[loop - fade + n] * (1 - w) + raw[n] * w;
    }
    XmInstrument instrument = Instrument("wind", out, 24);
    instrument.sample.loopStart = 0;
    instrument.sample.loopLength = uint32_t(loop);
    instrument.volumeEnvelope = {{{0, 0}, {Ticks(2.0), 64}, {Ticks(2.1), 64}}, 2};
    instrument.fadeout = 300;
    return instrument;
}

XmInstrument SynthSquareLead() {
    // Base octave 4: a pulse wave of 30% duty (all harmonics, the third
    // softened), gently low-passed; a plain loop, so arpeggios stay crisp.
    constexpr int64_t kPeriod = 128;
    const double f0 = kRate / double(kPeriod);
    Buffer out(16 * kPeriod, 0.0f);
    AddHarmonics(out, 1, kPeriod, 0,
                 [&](int k, size_t) { return std::sin(kPi * k * 0.3) / k * LowPassGain(k * f0, 4200); });
    XmInstrument instrument = Instrument("square lead", out, RelativeNoteForOctave(4));
    instrument.sample.loopStart = 0;
    instrument.sample.loopLength = uint32_t(out.size());
    instrument.volumeEnvelope = {{{0, 64}, {Ticks(0.3), 44}, {Ticks(0.4), 44}}, 2};
    instrument.fadeout = 2000;
    return instrument;
}

XmInstrument SynthFlute() {
    // Base octave 4: a nearly pure tone with a breath of noise at the start;
    // the breath fades out before the loop, which holds the tone alone.
    constexpr int64_t kPeriod = 128;
    const size_t attack = size_t(Samples(0.15) / kPeriod + 1) * kPeriod;
    Buffer out(attack + 16 * kPeriod, 0.0f);
    AddHarmonics(out, 1, kPeriod, 0, [](int k, size_t) { return k == 1 ? 1.0 : k == 2 ? 0.22 : k == 3 ? 0.08 : 0.0; });
    Noise noise(101);
    Biquad band = Biquad::Make(Biquad::BandPass, 2200, 1.0);
    for (size_t n = 0; n < attack; n++) {
        const double x = 1.0 - double(n) / double(attack);
        out[n] = float(out[n] * (1 - x * x) + 0.5 * band.Run(noise.Next()) * x * x);
    }
    XmInstrument instrument = Instrument("flute", out, RelativeNoteForOctave(4));
    instrument.sample.loopStart = uint32_t(attack);
    instrument.sample.loopLength = uint32_t(16 * kPeriod);
    instrument.volumeEnvelope = {{{0, 20}, {Ticks(0.12), 64}, {Ticks(0.5), 54}}, 2};
    instrument.fadeout = 900;
    return instrument;
}

XmInstrument SynthChoirPad() {
    // Base octave 3: four slightly detuned voices whose harmonics follow the
    // two formants of a sung "ah" (about 700 and 1150 Hz).
    constexpr int64_t kLoop = 200 * 256;
    Buffer out(kLoop, 0.0f);
    const double phases[4] = {0.0, 1.3, 2.9, 4.1};
    const int64_t cycles[4] = {200, 199, 201, 202};
    for (int v = 0; v < 4; v++) {
        const double f0 = kRate * double(cycles[v]) / double(kLoop);
        AddHarmonics(out, cycles[v], kLoop, phases[v], [&](int k, size_t) {
            const double hz = k * f0;
            auto peak = [&](double centre, double width) { return std::exp(-std::pow((hz - centre) / width, 2)); };
            return (0.25 / k + peak(700, 220) + 0.6 * peak(1150, 260)) * LowPassGain(hz, 3000);
        });
    }
    XmInstrument instrument = Instrument("choir pad", out, RelativeNoteForOctave(3));
    instrument.sample.loopStart = 0;
    instrument.sample.loopLength = uint32_t(out.size());
    instrument.volumeEnvelope = {{{0, 0}, {Ticks(0.3), 60}, {Ticks(1.2), 64}}, 2};
    instrument.fadeout = 300;
    instrument.vibratoDepth = 2;
    instrument.vibratoRate = 8;
    return instrument;
}

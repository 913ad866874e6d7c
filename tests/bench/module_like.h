// A deterministic megabyte that looks like a tracker module to a compressor:
// a header, pattern data built from a few riffs with variations (packed
// cells, many empty), then 8-bit and 16-bit samples stored as deltas.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> ModuleLikeData(size_t size = size_t(1) << 20) {
    // The fixed seed makes every call with the same size return the same bytes.
    uint32_t seed = 20261212;
    auto random = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        // Each call advances the shared state and returns its upper bits reduced to 0..range-1, so
        // range must not be zero.
        return (seed >> 16) % range;
    };
    // A 336-byte zeroed header: the title is copied without its terminating zero, and bytes
    // 80..335 get values 0..39.
    std::vector<uint8_t> out(336, 0);
    const char title[] = "Extended Module: halcyone benchmark      ";
    std::memcpy(out.data(), title, sizeof title - 1);
    for (size_t i = 80; i < 336; i++) out[i] = uint8_t(random(40));  // order table

    // Riffs: 16 rows of 8 channels, cells of note, instrument, volume, effect.
    struct Cell {
        uint8_t note, instrument, volume, effect, parameter;
    };
    Cell riffs[12][16][8];
    for (auto& riff : riffs)
        for (int row = 0; row < 16; row++)
            for (int channel = 0; channel < 8; channel++) {
                Cell& c = riff[row][channel];
                // Channels 0 and 1 strike on every fourth row; the others strike on about one row
                // in three.
                const bool hit = channel < 2 ? row % 4 == 0 : random(3) == 0;
                c = {uint8_t(hit ? 37 + random(24) : 0), uint8_t(hit ? 1 + channel : 0),
                     uint8_t(random(4) == 0 ? 0x10 + random(0x40) : 0), uint8_t(random(6) == 0 ? random(16) : 0),
                     uint8_t(random(256))};
                // Without an effect the parameter is zeroed, so the packing below leaves it out.
                if (!c.effect) c.parameter = 0;
            }
    for (int pattern = 0; pattern < 96; pattern++) {
        const uint8_t header[9] = {9, 0, 0, 0, 0, 64, 0, 0, 0};
        out.insert(out.end(), header, header + 9);
        for (int row = 0; row < 64; row++)
            for (int channel = 0; channel < 8; channel++) {
                // Each block of four patterns starts one riff later, and the riff changes every 16
                // rows: pattern 9, row 40 gives riff (2 + 2) % 12 = 4, at its row 8.
                Cell c = riffs[(pattern / 4 + row / 16) % 12][row % 16][channel];
                if (random(20) == 0) c.volume = uint8_t(0x10 + random(0x40));  // a variation
                const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
                // Bit f marks a nonzero field; only those fields follow the 0x80 | mask byte, so
                // an empty cell takes one byte.
                uint8_t mask = 0;
                for (int f = 0; f < 5; f++)
                    if (fields[f]) mask |= uint8_t(1 << f);
                out.push_back(uint8_t(0x80 | mask));
                for (int f = 0; f < 5; f++)
                    if (fields[f]) out.push_back(fields[f]);
            }
    }

    // Samples until the size is reached, alternating 8 and 16 bits.
    for (int sample = 0; out.size() < size; sample++) {
        const bool wide = sample % 2;
        const double pitch = 0.01 + 0.002 * random(40), decay = 1.0 / (2000 + random(20000));
        const size_t length = 4000 + random(30000);
        int previous = 0;
        for (size_t i = 0; i < length && out.size() < size; i++) {
            const double t = double(i);
            const double wave =
                std::sin(pitch * t) + 0.4 * std::sin(2.01 * pitch * t) + 0.05 * (random(200) / 100.0 - 1);
            // Two decaying sines plus a little noise, scaled by 12000 for 16-bit samples and by 50
            // for 8-bit ones.
            const int value = int(wave * std::exp(-decay * t) * (wide ? 12000 : 50));
            // Samples are stored as deltas: the low byte, then the high byte for 16-bit samples,
            // unless the size is reached between the two.
            const int delta = value - previous;
            previous = value;
            out.push_back(uint8_t(delta));
            if (wide && out.size() < size) out.push_back(uint8_t(delta >> 8));
        }
    }
    // This trims the output when the header and patterns alone already pass the requested size.
    out.resize(size);
    return out;
}

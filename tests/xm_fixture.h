// Small modules for the music tests: one instrument, one pattern, played
// through libopenmpt at 44,100 Hz mono; and where a module's orders begin.
#pragma once

#include <libopenmpt/libopenmpt.hpp>
#include <utility>
#include <vector>

#include "music/xm_writer.h"

// Speed 7 at 125 BPM as in the show's modules; `cells` placed on channel 0
// of one pattern of `rows` rows (of two channels).
inline XmModule OneVoiceModule(const XmInstrument& instrument, const std::vector<std::pair<int, XmCell>>& cells,
                               int rows) {
    XmModule module;
    module.name = "voice";
    module.channels = 2;
    module.speed = 7;
    module.bpm = 125;
    module.orders = {0};
    module.patterns.push_back(MakeXmPattern(2, rows));
    for (const auto& [row, cell] : cells) module.patterns[0].At(row, 0) = cell;
    module.instruments.push_back(instrument);
    return module;
}

// Speed 7 at 125 BPM: one pattern of `rows` empty rows, one silent instrument.
inline XmModule SilentModule(int rows) {
    XmInstrument silence;
    silence.sample.data.assign(64, 0);
    return OneVoiceModule(silence, {}, rows);
}

// Up to `seconds` of the module.
inline std::vector<float> RenderModule(const XmModule& module, double seconds) {
    openmpt::module player(WriteXm(module));
    std::vector<float> out(size_t(44100 * seconds));
    out.resize(player.read(44100, out.size(), out.data()));
    return out;
}

// The absolute row (counted from the module's start) at which each order
// begins, then the module's end: patterns differ in length.
inline std::vector<int> OrderStarts(openmpt::module& player) {
    std::vector<int> starts{0};
    for (int order = 0; order < player.get_num_orders(); order++)
        starts.push_back(starts.back() + player.get_pattern_num_rows(player.get_order_pattern(order)));
    return starts;
}

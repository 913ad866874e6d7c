// The composer's voices followed through the effect column as a player reads
// it: pads that sway come back to their place, a pad that draws back before
// a hit sounds again on it, and a varied theme ends on the written pitch.
#include <gtest/gtest.h>

#include <algorithm>

#include "music/compose_parts.h"

namespace {

// Ticks of a row that slide (speed 7: all but the first).
constexpr int kSlidingTicks = 6;

const Chord kOne{N(A, 1), {N(Cs, 4), N(E, 4), N(A, 4)}, {N(A, 4), N(Cs, 5), N(E, 5), N(A, 5)}};
const Chord kTwo{N(D, 2), {N(D, 4), N(Fs, 4), N(A, 4)}, {N(Fs, 4), N(A, 4), N(D, 5), N(Fs, 5)}};
const Progression kStill{kOne};
const Progression kMoving{kOne, kTwo};

}  // namespace

// The outer pad voices sway out and back within a bar: at every bar start
// they are where their chord put them, whether the section starts on a bar
// or inside one, and the sway never runs into the edge of the field.
TEST(Compose, PadsSwayBackToTheirPlace) {
    struct Case {
        int from;
        bool sways;  // a whole bar lies in the section
    } const cases[] = {{0, true}, {8, true}, {52, false}};
    for (const Case& c : cases) {
        Song song = MakeSong(1);
        Lay(song, {.from = c.from, .to = 64, .anchor = 0, .groove = {&kStill, Drums::Drive, Bass::None, kBrightPad}});
        for (const auto& [channel, home] : {std::pair{kChannelPad0, 40}, std::pair{kChannelPad2, 216}}) {
            int pan = -1, widest = 0;
            for (int at = c.from; at < 64; at++) {
                const XmCell& cell = song.Cell(at, channel);
                if (at % kBarRows == 0 && pan >= 0) {
                    EXPECT_EQ(pan, home) << "from " << c.from << " row " << at;
                }
                if (cell.effect == kXmPanning) pan = cell.param;
                if (cell.effect == kXmPanningSlide) pan += kSlidingTicks * ((cell.param >> 4) - (cell.param & 15));
                EXPECT_GE(pan, -1) << "from " << c.from << " row " << at;
                EXPECT_LE(pan, 255) << "from " << c.from << " row " << at;
                widest = std::max(widest, std::abs(pan - home));
            }
            EXPECT_EQ(pan, home) << "from " << c.from;
            EXPECT_EQ(widest >= 30, c.sways) << "from " << c.from << " channel " << channel;
        }
    }
}

// In the gap before a hit the pad draws back; on the hit it sounds at its
// level again, a held chord and a new chord alike.
TEST(Compose, PadDrawsBackBeforeAHitAndReturnsOnIt) {
    struct Case {
        const Progression* chords;
        int hit;
    } const cases[] = {{&kStill, 24}, {&kMoving, 16}, {&kStill, 40}};
    for (const Case& c : cases) {
        Song song = MakeSong(1);
        Lay(song, {.from = 0, .to = 64, .groove = {c.chords, Drums::Drive, Bass::Rolling, kBrightPad}});
        Place(song, {.at = c.hit, .crash = 46, .gap = 2});
        for (int channel = kChannelPad0; channel <= kChannelPad2; channel++) {
            int volume = 0, before = 0, lowest = 64;
            for (int at = 0; at <= c.hit; at++) {
                const XmCell& cell = song.Cell(at, channel);
                if (at == c.hit - 2) before = volume;
                if (cell.volume >= 0x10 && cell.volume <= 0x50) volume = cell.volume - 0x10;
                if ((cell.volume & 0xF0) == kXmVolumeColumnSlideDown)
                    volume = std::max(0, volume - kSlidingTicks * (cell.volume & 15));
                if (at < c.hit) lowest = std::min(lowest, volume);
            }
            EXPECT_GT(before, 0) << "hit " << c.hit;
            EXPECT_LE(lowest, before / 2) << "hit " << c.hit << " channel " << channel;
            EXPECT_EQ(volume, before) << "hit " << c.hit << " channel " << channel;
        }
    }
}

// A theme that returns an octave up, or scooped from a semitone under, is
// held at the written pitch (plus the octave) once the scoop is done.
TEST(Compose, VariedThemeEndsOnTheWrittenPitch) {
    const Phrase line{{0, N(E, 5), 8}, {8, N(Cs, 5), 2}, {10, N(A, 4), 6}};
    struct Case {
        Variation variation;
        int octave;
    } const cases[] = {{Variation::None, 0}, {Variation::Octave, 12}, {Variation::Scoop, 0}};
    for (const Case& c : cases) {
        Song song = MakeSong(1);
        Lay(song, {.from = 0, .to = 32, .lead = {line}, .variation = c.variation});
        int pitch = 0;  // in 1/16 semitone
        std::vector<int> held;
        for (int at = 0; at < 32; at++) {
            const XmCell& cell = song.Cell(at, kChannelLead);
            if (cell.note && cell.note != kXmKeyOff) pitch = cell.note * 16;
            if (cell.effect == kXmPortaUp) pitch += kSlidingTicks * cell.param;
            if (cell.effect == kXmExtended && (cell.param & 0xF0) == kXmExtendedFinePortaUp) pitch += cell.param & 15;
            if (at == 4 || at == 14) held.push_back(pitch);
        }
        EXPECT_EQ(held, (std::vector<int>{(N(E, 5) + c.octave) * 16, (N(A, 4) + c.octave) * 16}))
            << "variation " << int(c.variation);
    }
}

// A pushed theme plays its notes on a bar's downbeat an eighth early and holds
// them to their written end (no key off on the bar line); a note too close
// behind its neighbour stays put, and the phrase's first note never moves.
TEST(Compose, PushedThemeAnticipatesTheBar) {
    const Phrase line{{0, N(E, 5), 12}, {12, N(Fs, 5), 4}, {16, N(E, 5), 8},
                      {24, N(B, 4), 7}, {31, N(A, 4), 1},  {32, N(Cs, 5), 8}};
    struct Case {
        Variation variation;
        std::vector<int> onsets;
    } const cases[] = {{Variation::None, {0, 12, 16, 24, 31, 32}}, {Variation::Push, {0, 12, 14, 24, 31, 32}}};
    for (const Case& c : cases) {
        Song song = MakeSong(1);
        Lay(song, {.from = 0, .to = 48, .lead = {line}, .variation = c.variation});
        std::vector<int> onsets, offs;
        for (int at = 0; at < 48; at++) {
            const uint8_t note = song.Cell(at, kChannelLead).note;
            if (note == kXmKeyOff)
                offs.push_back(at);
            else if (note)
                onsets.push_back(at);
        }
        EXPECT_EQ(onsets, c.onsets) << "variation " << int(c.variation);
        EXPECT_EQ(offs, (std::vector<int>{40})) << "variation " << int(c.variation);
    }
}

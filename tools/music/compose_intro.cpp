// "quarzen.xm", the intro: D minor, dark and atmospheric, growing from wind
// and a drone through a heartbeat into a pulse. Sixteen orders; every change
// of picture in the intro gets its hit, swell, fill end or entering voice.
#include "music/compose.h"
#include "music/compose_parts.h"

namespace {

const Chord kDm{N(D, 2), {N(A, 3), N(D, 4), N(F, 4)}, {N(D, 4), N(F, 4), N(A, 4), N(D, 5)}};
const Chord kBb{N(As, 1), {N(As, 3), N(D, 4), N(F, 4)}, {N(As, 3), N(D, 4), N(F, 4), N(As, 4)}};
const Chord kGm{N(G, 1), {N(G, 3), N(As, 3), N(D, 4)}, {N(G, 3), N(As, 3), N(D, 4), N(G, 4)}};
const Chord kA{N(A, 1), {N(A, 3), N(Cs, 4), N(E, 4)}, {N(A, 3), N(Cs, 4), N(E, 4), N(A, 4)}};
const Chord kF{N(F, 1), {N(A, 3), N(C, 4), N(F, 4)}, {N(F, 4), N(A, 4), N(C, 5), N(F, 5)}};
const Chord kC{N(C, 2), {N(G, 3), N(C, 4), N(E, 4)}, {N(C, 4), N(E, 4), N(G, 4), N(C, 5)}};
const Chord kEb{N(Ds, 2), {N(G, 3), N(As, 3), N(Ds, 4)}, {N(Ds, 4), N(G, 4), N(As, 4), N(Ds, 5)}};

const Progression kDrone{kDm};
const Progression kSlow{kDm, kDm, kBb, kBb, kGm, kGm, kA, kA};
const Progression kDark{kDm, kBb, kGm, kA};
const Progression kGlow{kF, kC, kDm, kBb};
// The pulse: the flat second leading to the dominant, then the relative
// major and the subdominant on the way back to it.
const Progression kPulse{kDm, kBb, kEb, kA, kF, kBb, kGm, kA};

// The lead over the pulse.
const Phrase kPulseTheme{{0, N(A, 4), 12},  {12, N(F, 4), 4},  {16, N(D, 5), 8}, {24, N(C, 5), 4}, {28, N(As, 4), 4},
                         {32, N(G, 4), 10}, {42, N(As, 4), 6}, {48, N(A, 4), 8}, {56, N(Cs, 5), 8}};
const Phrase kPulseAnswer{{0, N(D, 5), 6},   {6, N(E, 5), 2},   {8, N(F, 5), 8},   {16, N(F, 5), 6},
                          {22, N(D, 5), 2},  {24, N(As, 4), 8}, {32, N(G, 5), 6},  {38, N(F, 5), 2},
                          {40, N(Ds, 5), 8}, {48, N(E, 5), 6},  {54, N(Cs, 5), 2}, {56, N(A, 4), 8}};
// The lead's first entrance, as the logo glides in: a pickup into bar 3.
const Phrase kLogoLine{{30, N(A, 4), 2}, {32, N(D, 5), 8}, {40, N(C, 5), 4}, {44, N(As, 4), 4}};

// The flute over the second glow credits.
const Phrase kGlowFlute{{0, N(A, 4), 12}, {12, N(C, 5), 4},  {16, N(G, 4), 8}, {24, N(E, 4), 4},
                        {28, N(G, 4), 4}, {32, N(F, 4), 12}, {44, N(A, 4), 4}, {48, N(D, 5), 16}};

// Bells over the slow opening (Dm Dm Bb Bb, then Gm Gm A A).
const Phrase kOpeningBellsA{{0, N(D, 6), 16}, {20, N(A, 5), 16}, {40, N(F, 5), 16}, {58, N(D, 5), 6}};
const Phrase kOpeningBellsB{{0, N(G, 5), 16}, {20, N(As, 5), 16}, {40, N(E, 5), 16}, {56, N(Cs, 5), 8}};
// Bells over the glow progression (F C Dm Bb).
const Phrase kGlowBellsA{{0, N(A, 5), 16}, {16, N(G, 5), 16}, {32, N(F, 5), 12}, {44, N(A, 5), 4}, {48, N(D, 5), 16}};
const Phrase kGlowBellsB{{0, N(C, 6), 8},  {8, N(A, 5), 8},  {16, N(E, 5), 16},
                         {32, N(D, 5), 8}, {40, N(F, 5), 8}, {48, N(As, 5), 16}};
const Phrase kLastBells{{0, N(D, 6), 24}, {24, N(A, 5), 16}, {40, N(F, 5), 24}};

// The grooves of the arrangement.
constexpr uint8_t kPad = kDarkPad;
const Groove kDroneBed{&kDrone, Drums::None, Bass::Sub, kPad};
const Groove kGlowFigure{&kGlow, Drums::None, Bass::Sub, kPad, Arpeggio::Eighths};
const Groove kPulseDrive{&kPulse, Drums::Pulse, Bass::Pulse, kPad, Arpeggio::Sixteenths};
const Groove kPulseRide{&kPulse, Drums::PulseRide, Bass::Pulse, kPad, Arpeggio::Sixteenths};
const Groove kGlowChip{&kGlow, Drums::None, Bass::Sub, kPad, Arpeggio::Chip};
const Groove kGlowChoir{&kGlow, Drums::None, Bass::Sub, kChoirPad, Arpeggio::Eighths};
const Groove kHeartbeat{nullptr, Drums::Heartbeat};

}  // namespace

std::vector<uint8_t> ComposeIntroModule() {
    // Orders 2, 7 and 11 end soon after their last change of picture, so that
    // the next scene follows without a wait.
    Song song = MakeSong(16, {{2, 60}, {7, 60}, {11, 54}});
    const auto At = [&song](int order, int row) { return song.At(order, row); };

    const Section sections[] = {
        // Wind under the first half and again under the glow credits and the end.
        {.from = At(0, 0), .to = At(3, 0), .wind = true, .gain = 45},
        {.from = At(8, 0), .to = At(9, 0), .wind = true},
        {.from = At(12, 8), .to = At(13, 0), .wind = true},
        {.from = At(13, 56), .to = At(15, 16), .wind = true},

        // The dim room: a quiet drone, then the spider's heartbeat; the music
        // rises from here into the pulse.
        {.from = At(0, 0), .to = At(1, 0), .groove = kDroneBed, .gain = 36},
        {.from = At(0, 32), .to = At(1, 0), .groove = kHeartbeat, .gain = 60},
        {.from = At(1, 0), .to = At(2, 28), .groove = kHeartbeat, .gain = 85},
        // The light: a plucked figure and bells over the slow progression.
        {.from = At(1, 0),
         .to = At(3, 0),
         .groove = {&kSlow, Drums::None, Bass::Sub, kPad, Arpeggio::Eighths},
         .bell = {kOpeningBellsA, kOpeningBellsB},
         .gain = 75},

        // The presents picture and the logo.
        {.from = At(3, 0), .to = At(3, 52), .groove = {&kDark, Drums::None, Bass::Sub, kPad}, .gain = 85},
        {.from = At(3, 30), .to = At(3, 48), .anchor = At(3, 0), .lead = {kLogoLine}, .gain = 85},

        // First glow credits: the glow progression with arpeggio and bells;
        // after the flash the heartbeat returns.
        {.from = At(3, 52),
         .to = At(5, 52),
         .anchor = At(4, 0),
         .groove = kGlowFigure,
         .bell = {kGlowBellsA, kGlowBellsB}},
        {.from = At(4, 32), .to = At(5, 36), .groove = kHeartbeat},

        // Shadow scene, part 1: the pulse.
        {.from = At(5, 52),
         .to = At(7, 48),
         .anchor = At(6, 0),
         .groove = {&kPulse, Drums::Pulse, Bass::Pulse},
         .lead = {kPulseTheme, kPulseAnswer}},
        {.from = At(5, 52), .to = At(8, 0), .anchor = At(6, 0), .groove = PadOnly(kPulse, kPad)},

        // Second glow credits, then the pulse gathering again after the flash.
        {.from = At(8, 0),
         .to = At(10, 0),
         .groove = kGlowChip,
         .lead = {kGlowFlute},
         .leadVoice = kFlute,
         .bell = {kGlowBellsB, kGlowBellsA}},
        {.from = At(9, 0), .to = At(9, 48), .groove = {nullptr, Drums::Build}, .gain = 70},

        // Shadow scene, part 2: the full pulse.
        {.from = At(10, 0),
         .to = At(11, 52),
         .groove = kPulseDrive,
         .lead = {kPulseAnswer, kPulseTheme},
         .fillEachPhrase = true},
        {.from = At(11, 52), .to = At(12, 9), .anchor = At(11, 0), .groove = PadOnly(kDrone, kPad)},

        // Third glow credits, then the last rise.
        {.from = At(12, 9), .to = At(13, 0), .anchor = At(12, 0), .groove = kGlowChoir, .bell = {kGlowBellsA}},
        {.from = At(13, 0), .to = At(13, 56), .groove = kPulseRide, .lead = {kPulseTheme}},

        // The intro ends: the drone and the last bells die away.
        {.from = At(13, 56),
         .to = At(15, 0),
         .anchor = At(14, 0),
         .groove = {&kDrone, Drums::None, Bass::Sub, kChoirPad}},
        {.from = At(14, 0), .to = At(16, 0), .bell = {kLastBells}, .gain = 70, .fadeOut = true},
    };

    const Hit hits[] = {
        // Title scene: the spider appears, the light switches on, the box
        // falls, the picture flies away as a card.
        {.at = At(0, 32), .boom = 36, .bell = N(D, 5), .bellVolume = 34},
        {.at = At(1, 0), .crash = 26},
        {.at = At(2, 28), .crash = 46, .boom = 54},
        {.at = At(2, 46), .crash = 36},
        {.at = At(2, 56), .toms = 46, .tomRows = 8},
        // Logo scene: the picture grows, the logo glides in and out.
        {.at = At(3, 0), .crash = 36, .boom = 50},
        {.at = At(3, 30), .crash = 30, .boom = 34},
        {.at = At(3, 48), .crash = 42, .boom = 30},
        {.at = At(3, 52), .crash = 40, .boom = 46, .toms = 44, .gap = 1},
        // First glow credits and their flash.
        {.at = At(4, 32), .crash = 44, .boom = 52},
        // Shadow scene, part 1: in with a roll and a swell, out as a card.
        {.at = At(5, 52), .crash = 50, .boom = 54, .swell = Swell::Effect, .roll = 8},
        {.at = At(7, 48), .crash = 46, .boom = 54},
        {.at = At(7, 56), .toms = 40, .tomRows = 6, .bell = N(E, 5), .bellVolume = 38},
        // Second glow credits and their flash.
        {.at = At(8, 0), .boom = 42},
        {.at = At(9, 0), .crash = 44},
        // Shadow scene, part 2, ending in the shatter.
        {.at = At(10, 0), .crash = 52, .boom = 54, .swell = Swell::Effect, .roll = 8},
        {.at = At(11, 52), .crash = 50, .boom = 54, .swell = Swell::Atmosphere, .gap = 2},
        // The shards are gone: a stroke; the third glow credits begin with a
        // bell over the crash.
        {.at = At(12, 8), .toms = 44},
        {.at = At(12, 9), .crash = 44, .boom = 40, .bell = N(A, 5), .bellVolume = 40},
        // The last flash and the end of the intro.
        {.at = At(13, 0), .crash = 54, .boom = 54, .swell = Swell::Effect},
        {.at = At(13, 56), .crash = 54, .boom = 54, .roll = 8},
    };
    Arrange(song, sections, hits);
    Echo(song, kChannelLead, kChannelLeadEcho, 6, 45, 216);
    Echo(song, kChannelBell, kChannelBellEcho, 4, 40, 40);
    return FinishModule(song, "quarzen");
}

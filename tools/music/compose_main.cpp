// "felsgrat.xm", the main part: A major, driving and bright, with breaks.
// Fifty-five orders: an opening that builds to the drop at the lens, a long
// groove under the sunset and the mirror, a lift of a whole tone in the hall,
// calm stretches under the relief plane and the water, and a closing theme
// under the end scene and the end logo, ringing out after the last picture.
#include "music/compose.h"
#include "music/compose_parts.h"

namespace {

const Chord kA{N(A, 1), {N(Cs, 4), N(E, 4), N(A, 4)}, {N(A, 4), N(Cs, 5), N(E, 5), N(A, 5)}};
const Chord kE{N(E, 2), {N(B, 3), N(E, 4), N(Gs, 4)}, {N(Gs, 4), N(B, 4), N(E, 5), N(Gs, 5)}};
const Chord kFsm{N(Fs, 1), {N(Cs, 4), N(Fs, 4), N(A, 4)}, {N(Fs, 4), N(A, 4), N(Cs, 5), N(Fs, 5)}};
const Chord kD{N(D, 2), {N(D, 4), N(Fs, 4), N(A, 4)}, {N(Fs, 4), N(A, 4), N(D, 5), N(Fs, 5)}};
const Chord kCsm{N(Cs, 2), {N(Cs, 4), N(E, 4), N(Gs, 4)}, {N(Gs, 4), N(Cs, 5), N(E, 5), N(Gs, 5)}};
// Borrowed from A minor: the flat sixth and seventh, rising home.
const Chord kF{N(F, 1), {N(C, 4), N(F, 4), N(A, 4)}, {N(F, 4), N(A, 4), N(C, 5), N(F, 5)}};
const Chord kG{N(G, 1), {N(D, 4), N(G, 4), N(B, 4)}, {N(G, 4), N(B, 4), N(D, 5), N(G, 5)}};

// The verse goes round eight chords: its second half answers the first and
// turns back home on the dominant.
const Progression kVerse{kA, kE, kFsm, kD, kA, kCsm, kFsm, kE};
const Progression kChorus{kD, kE, kCsm, kFsm};
const Progression kCalm{kFsm, kD, kA, kE};
const Progression kHome{kA};
const Progression kBridge{kF, kG, kA, kA};

// The main theme over the verse, its answer, and the chorus lines.
const Phrase kThemeA{{0, N(E, 5), 6},  {6, N(Cs, 5), 2},  {8, N(E, 5), 4},   {12, N(Fs, 5), 4}, {16, N(E, 5), 6},
                     {22, N(B, 4), 2}, {24, N(Gs, 4), 8}, {32, N(A, 4), 4},  {36, N(Cs, 5), 4}, {40, N(Fs, 5), 6},
                     {46, N(E, 5), 2}, {48, N(D, 5), 8},  {56, N(Cs, 5), 4}, {60, N(B, 4), 4}};
const Phrase kThemeAnswer{{0, N(E, 5), 4},   {4, N(A, 5), 4},    {8, N(Gs, 5), 2},  {10, N(E, 5), 6}, {16, N(B, 5), 6},
                          {22, N(Gs, 5), 2}, {24, N(E, 5), 8},   {32, N(Fs, 5), 4}, {36, N(E, 5), 4}, {40, N(Cs, 5), 4},
                          {44, N(E, 5), 4},  {48, N(Fs, 5), 10}, {58, N(E, 5), 6}};
const Phrase kChorusA{{0, N(Fs, 5), 4},  {4, N(A, 5), 4},   {8, N(Fs, 5), 2},  {10, N(E, 5), 2},  {12, N(D, 5), 4},
                      {16, N(E, 5), 8},  {24, N(Gs, 5), 4}, {28, N(B, 5), 4},  {32, N(Cs, 6), 6}, {38, N(B, 5), 2},
                      {40, N(Gs, 5), 8}, {48, N(A, 5), 6},  {54, N(Gs, 5), 2}, {56, N(Fs, 5), 8}};
const Phrase kChorusB{{0, N(A, 5), 6},   {6, N(Fs, 5), 2}, {8, N(A, 5), 4},  {12, N(B, 5), 4},  {16, N(B, 5), 6},
                      {22, N(Gs, 5), 2}, {24, N(E, 5), 8}, {32, N(E, 5), 4}, {36, N(Gs, 5), 4}, {40, N(Cs, 6), 4},
                      {44, N(B, 5), 4},  {48, N(A, 5), 8}, {56, N(Cs, 6), 8}};
// Bells over the calm progression, and a rising counter-line over the verse.
const Phrase kWaterA{{0, N(Cs, 6), 8},  {8, N(A, 5), 8},   {16, N(Fs, 5), 12}, {28, N(A, 5), 4},
                     {32, N(E, 5), 16}, {48, N(Gs, 5), 8}, {56, N(B, 5), 8}};
const Phrase kWaterB{{0, N(A, 5), 6},  {6, N(B, 5), 2},    {8, N(Cs, 6), 8}, {16, N(D, 6), 8}, {24, N(Cs, 6), 4},
                     {28, N(A, 5), 4}, {32, N(Cs, 6), 12}, {44, N(B, 5), 4}, {48, N(B, 5), 16}};
// The flute over the water.
const Phrase kWaterFlute{{0, N(Fs, 4), 12},  {12, N(A, 4), 4}, {16, N(Fs, 4), 8}, {24, N(D, 5), 8},
                         {32, N(Cs, 5), 12}, {44, N(E, 5), 4}, {48, N(B, 4), 16}};
const Phrase kRising{{0, N(A, 5), 16}, {16, N(B, 5), 16}, {32, N(Cs, 6), 16}, {48, N(D, 6), 16}};
const Phrase kRisingChorus{{0, N(A, 5), 16}, {16, N(B, 5), 16}, {32, N(E, 6), 16}, {48, N(Cs, 6), 16}};
// Over the borrowed chords before the last chorus.
const Phrase kBridgeLine{{0, N(A, 5), 6},    {6, N(G, 5), 2},  {8, N(A, 5), 4},  {12, N(C, 6), 4},
                         {16, N(B, 5), 6},   {22, N(A, 5), 2}, {24, N(G, 5), 4}, {28, N(D, 6), 4},
                         {32, N(Cs, 6), 12}, {44, N(E, 6), 4}, {48, N(A, 5), 16}};
const Phrase kFarewell{{0, N(A, 5), 20}, {20, N(E, 5), 12}, {32, N(Cs, 6), 32}};

// The grooves of the arrangement.
constexpr uint8_t kPad = kBrightPad;
const Groove kVerseDrive{&kVerse, Drums::Drive, Bass::Rolling, kPad, Arpeggio::Sixteenths};
const Groove kVerseSway{&kVerse, Drums::Drive, Bass::Rolling, kPad, Arpeggio::Eighths, 1};
const Groove kVerseWide{&kVerse, Drums::Drive, Bass::Rolling, kPad, Arpeggio::Wide};
const Groove kVerseBuild{&kVerse, Drums::Build, Bass::Rolling, kPad, Arpeggio::Sixteenths};
const Groove kHallDrive{&kVerse, Drums::Drive, Bass::Offbeat, kPad, Arpeggio::Sixteenths};
const Groove kChorusDrive{&kChorus, Drums::Ride, Bass::Offbeat, kPad, Arpeggio::Wide};
const Groove kChorusBuild{&kChorus, Drums::Build, Bass::Rolling, kPad, Arpeggio::Sixteenths};
// The calm grooves leave out the bass: the low end comes back with the drive.
const Groove kCalmSway{&kCalm, Drums::Calm, Bass::None, kChoirPad, Arpeggio::Eighths, 2};
const Groove kCalmRipple{&kCalm, Drums::Calm, Bass::None, kPad, Arpeggio::Sixteenths};
const Groove kBridgeDrive{&kBridge, Drums::Drive, Bass::Rolling, kPad, Arpeggio::Wide};
const Groove kBreath{&kCalm, Drums::None, Bass::Sub, kChoirPad};

}  // namespace

std::vector<uint8_t> ComposeMainModule() {
    // The scenes that replay a camera recording (one sample a frame from
    // their first sync point on) end about when their recording does: the
    // mirror's 2761 samples over orders 7 to 15, the cloth's 1823 over 17 to
    // 20, the hall's 5604 from (25, 30) to (38, 16), the end scene's 2646 from
    // (43, 16) to (49, 24). A row lasts 9.8 frames; their patterns are shorter
    // so that each runs a little under its recording. The sections keep to
    // whole phrases where they can, so that chords and melodies still cadence
    // into the next part.
    // clang-format off
    Song song = MakeSong(55, {
                                 // The sunset's last picture gives way to the mirror soon.
                                 {6, 56},
                                 // Mirror: 280 rows.
                                 {7, 32}, {8, 32}, {9, 32}, {10, 32}, {11, 24}, {12, 24}, {13, 32}, {14, 32},
                                 {15, 40},
                                 // The cloth's title turns in over a short breath.
                                 {16, 32},
                                 // Cloth: 184 rows.
                                 {17, 32}, {18, 32}, {19, 64}, {20, 56},
                                 // Hall: 2 + 544 + 16 rows.
                                 {25, 32}, {26, 48}, {27, 48}, {28, 48}, {29, 48}, {30, 64}, {31, 64}, {32, 48},
                                 {33, 32}, {34, 32}, {35, 32}, {36, 32}, {37, 48},
                                 // From the hall's last picture into the water, and
                                 // from the shatter on the water into the end scene.
                                 {38, 36}, {42, 28},
                                 // End scene: 16 + 224 + 24 rows.
                                 {43, 32}, {44, 48}, {45, 48}, {46, 48}, {47, 48}, {48, 32}, {49, 28},
                                 // End logo: the words turn in (310 frames from (50, 16),
                                 // before (51, 0)) and the shatter follows.
                                 {50, 50}, {51, 16},
                             });
    // clang-format on
    const auto At = [&song](int order, int row) { return song.At(order, row); };

    // clang-format off
    const Section sections[] = {
        // Lens: a plucked figure alone, the pad as the ball appears, bass and
        // hats as it turns, then the drop when the particles go out.
        {.from = At(0, 0), .to = At(3, 0), .groove = {&kVerse, Drums::None, Bass::None, 0, Arpeggio::Sixteenths}},
        {.from = At(0, 16), .to = At(3, 0), .groove = PadOnly(kVerse, kPad)},
        {.from = At(1, 0), .to = At(3, 0), .groove = {&kVerse, Drums::Hats, Bass::Offbeat}},
        {.from = At(3, 0), .to = At(3, 24), .groove = {&kVerse, Drums::Drive, Bass::Rolling, 0, Arpeggio::Sixteenths}},
        {.from = At(3, 0), .to = At(3, 32), .groove = PadOnly(kVerse, kPad)},

        // Sunset: the theme enters; the sun pulses twice; the zoom is a swell.
        {.from = At(3, 32), .to = At(6, 48), .anchor = At(3, 32), .groove = kVerseSway, .lead = {kThemeA, kThemeAnswer},
         .fillEachPhrase = true},
        {.from = At(6, 48), .to = At(7, 0), .anchor = At(6, 0), .groove = PadOnly(kHome, kPad)},

        // Mirror: theme, chorus, a breakdown, a build, the theme again, and a
        // stop before the blocks slide together.
        {.from = At(7, 0), .to = At(9, 0), .groove = kVerseDrive, .lead = {kThemeA, kThemeAnswer}},
        {.from = At(9, 0), .to = At(11, 0), .groove = kChorusDrive, .lead = {kChorusA, kChorusB},
         .fillEachPhrase = true},
        {.from = At(11, 0), .to = At(12, 0), .groove = {&kCalm, Drums::None, Bass::Sub, kPad, Arpeggio::Wide},
         .bell = {kWaterA}},
        {.from = At(12, 0), .to = At(13, 0), .groove = kVerseBuild},
        {.from = At(13, 0), .to = At(15, 0), .groove = kVerseSway, .lead = {kThemeAnswer, kThemeA},
         .variation = Variation::Scoop, .bell = {kRising},
         .fillEachPhrase = true},
        {.from = At(15, 0), .to = At(15, 17), .groove = {&kChorus, Drums::None, Bass::None, kPad, Arpeggio::Chip},
         .gain = 80},
        {.from = At(15, 17), .to = At(16, 0), .anchor = At(15, 0), .groove = kChorusDrive, .lead = {kChorusA}},

        // Between mirror and cloth: a breath.
        {.from = At(16, 0), .to = At(17, 0), .groove = kBreath, .bell = {kWaterB}},

        // Cloth: chorus, then the theme with the counter-line.
        {.from = At(17, 0), .to = At(19, 0), .groove = kChorusDrive, .lead = {kChorusB, kChorusA},
         .leadVoice = kSquareLead,
         .fillEachPhrase = true},
        {.from = At(19, 0), .to = At(21, 0), .groove = kVerseDrive, .lead = {kThemeA, kThemeAnswer},
         .variation = Variation::Push, .bell = {kRising}},

        // The card flies; the relief plane glides in calm, its words one per
        // eight rows; flash; a bell as it fades.
        {.from = At(21, 0), .to = At(21, 12), .groove = PadOnly(kCalm, kPad)},
        {.from = At(21, 12), .to = At(25, 8), .anchor = At(21, 0), .groove = kCalmSway, .bell = {kWaterA, kWaterB},
         .gain = 85},
        {.from = At(25, 8), .to = At(25, 30), .anchor = At(25, 0), .groove = PadOnly(kHome, kPad)},

        // Hall: the groove without a lead while the ring is seen; the lead
        // enters with the door; a stop, then the iris; the lift into B major
        // with the far iris.
        {.from = At(25, 30), .to = At(27, 16), .anchor = At(26, 0), .groove = kHallDrive, .fillEachPhrase = true},
        {.from = At(27, 16), .to = At(30, 0), .anchor = At(27, 16), .groove = kVerseSway,
         .lead = {kThemeA, kThemeAnswer}},
        {.from = At(30, 0), .to = At(32, 0), .groove = kChorusDrive, .lead = {kChorusA, kChorusB},
         .variation = Variation::Push},
        {.from = At(32, 0), .to = At(32, 4), .groove = PadOnly(kVerse, kPad)},
        {.from = At(32, 4), .to = At(33, 0), .anchor = At(32, 0), .groove = kVerseWide, .bell = {kRising}},
        {.from = At(33, 0), .to = At(35, 0), .groove = kVerseDrive, .transpose = 2, .lead = {kThemeA, kThemeAnswer},
         .variation = Variation::Scoop},
        {.from = At(35, 0), .to = At(37, 0), .groove = kChorusDrive, .transpose = 2, .lead = {kChorusA, kChorusB},
         .leadVoice = kSquareLead,
         .fillEachPhrase = true},
        {.from = At(37, 0), .to = At(38, 16), .groove = kVerseSway, .transpose = 2, .lead = {kThemeAnswer},
         .bell = {kRising}},
        {.from = At(38, 16), .to = At(39, 0), .anchor = At(38, 0), .groove = PadOnly(kHome, kPad), .transpose = 2},

        // Water: calm drums, liquid sixteenths and bells; the shatter; a bell
        // as the shards are gone.
        {.from = At(39, 0), .to = At(42, 24), .groove = kCalmRipple, .lead = {kWaterFlute},
         .leadVoice = kFlute, .bell = {kWaterB, kWaterA}, .gain = 72},
        {.from = At(42, 24), .to = At(43, 16), .anchor = At(42, 0), .groove = PadOnly(kCalm, kPad)},

        // End scene: a build, then the theme; each glowing word is a hit.
        {.from = At(43, 16), .to = At(44, 0), .anchor = At(43, 0), .groove = kChorusBuild},
        {.from = At(44, 0), .to = At(46, 0), .groove = kVerseDrive, .lead = {kThemeA, kThemeAnswer},
         .variation = Variation::Octave},
        {.from = At(46, 0), .to = At(48, 0), .groove = kChorusDrive, .lead = {kChorusA, kChorusB},
         .leadVoice = kSquareLead},
        {.from = At(48, 0), .to = At(49, 24), .groove = kVerseSway, .lead = {kThemeA, kThemeAnswer},
         .variation = Variation::Scoop, .bell = {kRising}},
        {.from = At(49, 24), .to = At(50, 0), .anchor = At(49, 0), .groove = PadOnly(kVerse, kPad)},

        // End logo: a bridge on borrowed chords, bells as the words fly, the
        // last chorus, the shatter, and the last chord with the end of the show.
        {.from = At(50, 0), .to = At(51, 0), .groove = kBridgeDrive, .lead = {kBridgeLine}},
        {.from = At(50, 16), .to = At(51, 0), .anchor = At(50, 0), .bell = {kRising}},
        {.from = At(51, 0), .to = At(52, 0), .groove = kChorusDrive, .lead = {kChorusB}, .bell = {kRisingChorus}},
        {.from = At(52, 0), .to = At(52, 50), .groove = {&kHome, Drums::None, Bass::None, kPad, Arpeggio::Eighths},
         .gain = 70},
        {.from = At(52, 50), .to = At(54, 46), .anchor = At(52, 48), .groove = {&kHome, Drums::None, Bass::Sub, kPad}},
        {.from = At(53, 0), .to = At(55, 0), .bell = {kFarewell}, .gain = 60, .fadeOut = true},
    };
    // clang-format on

    const Hit hits[] = {
        // Lens.
        {.at = At(0, 16), .bell = N(A, 5), .bellVolume = 38},
        {.at = At(1, 0), .crash = 30},
        {.at = At(3, 0), .crash = 46, .boom = 40, .swell = Swell::Effect, .roll = 16, .gap = 2},
        {.at = At(3, 24), .crash = 50, .boom = 54, .roll = 8, .gap = 2},
        {.at = At(3, 30), .boom = 34, .toms = 60, .gap = 1},
        // Sunset.
        {.at = At(3, 32), .crash = 46},
        {.at = At(6, 0), .crash = 50, .boom = 50, .gap = 1},
        {.at = At(6, 32), .crash = 46, .boom = 37},
        {.at = At(6, 48), .crash = 40, .boom = 48, .toms = 58, .gap = 2},  // the zoom
        {.at = At(7, 0), .crash = 46, .swell = Swell::Atmosphere, .roll = 6},
        // Mirror.
        {.at = At(9, 0), .crash = 46},
        {.at = At(11, 0), .crash = 34},
        {.at = At(13, 0), .crash = 46, .boom = 37, .swell = Swell::Effect, .roll = 16},
        {.at = At(15, 17), .crash = 46, .boom = 42, .swell = Swell::Atmosphere, .roll = 8},
        {.at = At(16, 0), .crash = 52, .boom = 46, .gap = 2},
        // Cloth.
        {.at = At(17, 0), .crash = 48, .boom = 46, .swell = Swell::Atmosphere, .roll = 8, .gap = 2},
        {.at = At(21, 0), .crash = 46, .boom = 40, .swell = Swell::Atmosphere, .gap = 2},
        // Relief plane.
        {.at = At(21, 8), .toms = 56, .bell = N(Cs, 6), .bellVolume = 40, .gap = 1},
        {.at = At(21, 12), .crash = 36},
        {.at = At(25, 8), .crash = 46, .boom = 42, .roll = 8, .gap = 2},
        {.at = At(25, 18), .crash = 44, .bell = N(A, 5), .bellVolume = 44},
        // Hall.
        {.at = At(25, 30), .crash = 46, .swell = Swell::Atmosphere},
        {.at = At(27, 16), .crash = 46, .boom = 34, .gap = 2},
        {.at = At(32, 4), .crash = 46, .boom = 42, .swell = Swell::Effect},
        {.at = At(33, 0), .crash = 46, .swell = Swell::Atmosphere, .roll = 8},
        {.at = At(38, 16), .crash = 56, .boom = 54, .gap = 2},
        {.at = At(38, 30), .toms = 42, .tomRows = 4, .bell = N(B, 5), .bellVolume = 38},
        // Water.
        {.at = At(39, 0), .crash = 44, .swell = Swell::Atmosphere},
        {.at = At(42, 24), .crash = 50, .boom = 56, .roll = 8, .gap = 2},
        {.at = At(43, 8), .bell = N(Cs, 6), .bellVolume = 40},
        // End scene.
        {.at = At(43, 16), .crash = 46, .swell = Swell::Atmosphere},
        {.at = At(44, 0), .crash = 46, .roll = 16},
        {.at = At(45, 30), .crash = 46, .boom = 34, .bell = N(B, 5), .bellVolume = 42, .gap = 2},
        {.at = At(46, 30), .crash = 46, .boom = 36, .bell = N(E, 6), .bellVolume = 42, .gap = 2},
        {.at = At(47, 30), .crash = 46, .boom = 40, .bell = N(Gs, 6), .bellVolume = 44, .gap = 2},
        {.at = At(49, 24), .crash = 50, .boom = 56, .roll = 8, .gap = 2},
        // End logo.
        {.at = At(50, 0), .crash = 46, .boom = 37, .swell = Swell::Atmosphere},
        {.at = At(50, 16), .crash = 46, .boom = 34, .gap = 1},
        {.at = At(51, 0), .crash = 50, .boom = 46, .gap = 2},
        {.at = At(52, 0), .crash = 50, .boom = 56, .roll = 16, .gap = 2},
        {.at = At(52, 16), .bell = N(E, 6), .bellVolume = 40},
        {.at = At(52, 50), .crash = 46, .boom = 45, .toms = 46, .tomRows = 6, .bell = N(A, 5), .bellVolume = 42},
    };
    Arrange(song, sections, hits);
    Echo(song, kChannelLead, kChannelLeadEcho, 3, 40, 200);
    Echo(song, kChannelBell, kChannelBellEcho, 6, 40, 56);
    return FinishModule(song, "felsgrat");
}

// The building blocks of the two modules' composers: a song as one pattern
// per order (each of its own length), sections that lay down drums, bass,
// pads, arpeggios and melodies over a chord progression, and hits (crash,
// impact, reverse swell, rolls) at exact rows.
#pragma once

#include <cstdint>
#include <vector>

#include "music/compose.h"
#include "music/xm_writer.h"

// Instrument numbers, shared by both modules (1-based as in the patterns).
enum MusicInstrument : uint8_t {
    kKick = 1,
    kSnare,
    kClap,
    kClosedHat,
    kOpenHat,
    kCrash,
    kReverseCymbal,
    kTom,
    kBoom,
    kBass,
    kSubBass,
    kDarkPad,
    kBrightPad,
    kLead,
    kBell,
    kPluck,
    kWind,
    kHighTom,
    kLowTom,
    kRide,
    kRim,
    kSquareLead,
    kFlute,
    kChoirPad,
};

constexpr int kPatternRows = 64;  // an order's length unless the song says otherwise
constexpr int kBarRows = 16;
constexpr int kPhraseRows = 64;  // four bars: a melody phrase, whatever the patterns' lengths

// Pitch classes and note numbers (C-4 = 49).
enum Pitch { C, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };
constexpr int N(int pitch, int octave) { return octave * 12 + pitch + 1; }

struct Chord {
    int bass;         // root for the bass, octave 1 or 2
    int pad[3];       // voicing for the pad
    int arpeggio[4];  // rising chord tones for the arpeggio
};
using Progression = std::vector<Chord>;  // one chord per bar, cycled

struct MelodyNote {
    int row;  // within the phrase
    int note;
    int length;  // rows until key off (unless the next note starts there)
};
using Phrase = std::vector<MelodyNote>;

enum class Drums {
    None,
    Heartbeat,  // a soft double beat per bar
    Hats,       // sixteenth and open hats only
    Pulse,      // kick on the beat, half-time snare, soft off-beat hats
    Build,      // kick on the beat and eighth hats, no snare
    Calm,       // half-time kick and clap, eighth hats
    Drive,      // four on the floor, clap backbeat, sixteenth and open hats
    Ride,       // four on the floor, clap backbeat, eighths on the ride, open hat on the last off-beat
    PulseRide,  // the pulse with quarters on the ride instead of the hats
};
enum class Bass { None, Sub, Pulse, Rolling, Offbeat };
// Eighths, Sixteenths and Wide pick the chord tones on the pluck; Chip holds
// the chord's root on the square lead for a beat, the arpeggio command
// running through the chord each tick.
enum class Arpeggio { None, Eighths, Sixteenths, Wide, Chip };

// What a stretch of a song plays besides its melodies: the harmony, and the
// drums, bass, pad and arpeggio over it.
struct Groove {
    const Progression* chords = nullptr;
    Drums drums = Drums::None;
    Bass bass = Bass::None;
    uint8_t pad = 0;  // pad instrument, 0 for none
    Arpeggio arpeggio = Arpeggio::None;
    int swing = 0;  // ticks by which the drums on each bar's off-beat eighths come late
};

// A pad alone on a progression.
constexpr Groove PadOnly(const Progression& chords, uint8_t pad) { return {&chords, Drums::None, Bass::None, pad}; }

// How a theme changes when it returns: an octave higher, its held notes
// begun a semitone under and bent up to their pitch by portamento, or pushed:
// the notes written on a bar's downbeat (but the phrase's first) come an
// eighth early and hold to their written end, over the bar line.
enum class Variation { None, Octave, Scoop, Push };

// One line of a song's arrangement: a groove with melodies over [from, to).
struct Section {
    int from = 0, to = 0;  // absolute rows [from, to)
    int anchor = -1;  // absolute row where bar 0 of the progression and phrase 0 begin; -1: the start of from's order
    Groove groove = {};
    int transpose = 0;              // semitones added to every note
    std::vector<Phrase> lead = {};  // cycled one per phrase
    uint8_t leadVoice = kLead;
    Variation variation = Variation::None;  // of the lead
    std::vector<Phrase> bell = {};          // melodies on the bell, cycled one per phrase
    bool wind = false;
    bool fillEachPhrase =
        false;             // a snare fill in the last half bar of every other phrase and of one ending the section
    int gain = 100;        // percent for every volume of the section
    bool fadeOut = false;  // melodies fade to silence across the section by volume slides
};

// Where a swell sounds: on the effect channel, or on the atmosphere channel so
// that an impact on the effect channel rings on.
enum class Swell { None, Effect, Atmosphere };

// What marks one moment of the music (a change of picture): any of a crash, a
// deep impact, a reverse cymbal swelling for 16 rows up to the row before the moment, a snare
// roll rising over `roll` rows and ending a row before it, toms falling every
// second row over `tomRows` rows onto it (the last stroke doubled by the
// kick), a bell note. Volumes 0..64; 0 leaves a piece out. A gap of one or two
// rows before the moment stops the drums, the bass and the arpeggio and chokes
// a ringing cymbal, so that the hit lands in space.
struct Hit {
    int at;
    int crash = 0;
    int boom = 0;
    Swell swell = Swell::None;
    int roll = 0;
    int toms = 0, tomRows = 0;
    int bell = 0, bellVolume = 0;  // note and volume
    int gap = 0;
};

// Rows are counted from the song's start across all orders (absolute rows),
// so that bars, phrases and chords run on across patterns of any length.
struct Song {
    std::vector<XmPattern> patterns;  // one per order, before deduplication
    std::vector<int> orderStart;      // absolute row of each order's row 0, then the song's end
    std::vector<bool> hitRows;        // rows that mark a moment: nothing there is delayed
    int Rows() const { return orderStart.back(); }
    int Orders() const { return int(patterns.size()); }
    // Absolute row of (order, row), (Orders(), 0) for the song's end; a row
    // past the order's pattern is a mistake of the arrangement and stops the
    // composer.
    int At(int order, int row) const;
    // The order that plays the absolute row.
    int OrderOf(int at) const;
    // Writes a note; volume 0..64; pan 0..255, or -1 for the sample's.
    void Put(int at, int channel, int note, int instrument, int volume, int pan = -1);
    // Key off, unless a note already sits in the cell.
    void Off(int at, int channel);
    void Clear(int from, int to, int channel);
    // Sets the effect column, unless it already holds a command; false then.
    bool Effect(int at, int channel, uint8_t effect, uint8_t param);
    // A note that the channel's sounding note slides to (tone portamento)
    // over about `rows` rows, from `from`; later rows continue the slide.
    void Glide(int at, int channel, int from, int note, int volume, int rows);
    XmCell& Cell(int at, int channel);
};

// A song of `orders` patterns of 64 rows, but for the lengths given as
// {order, rows} pairs.
struct OrderLength {
    int order, rows;
};
Song MakeSong(int orders, const std::vector<OrderLength>& lengths = {});
void Lay(Song& song, const Section& section);
void Place(Song& song, const Hit& hit);
// The sections in order (later ones write over earlier ones), then the hits.
template <size_t Sections, size_t Hits>
void Arrange(Song& song, const Section (&sections)[Sections], const Hit (&hits)[Hits]) {
    for (const Hit& hit : hits)
        if (hit.at >= 0 && hit.at < song.Rows()) song.hitRows[size_t(hit.at)] = true;
    for (const Section& section : sections) Lay(song, section);
    for (const Hit& hit : hits) Place(song, hit);
}
// A tape echo: every note and key off of the source channel again `delay`
// rows later on the target channel, at `percent` of the volume, at `pan`.
void Echo(Song& song, int source, int target, int delay, int percent, int pan);
// The module with both modules' instruments, identical patterns shared.
std::vector<uint8_t> FinishModule(const Song& song, const char* name);

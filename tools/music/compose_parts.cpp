#include "music/compose_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "music/synth.h"

namespace {

constexpr int kCue = N(C, 4);  // drums and hits sound as recorded at C-4
constexpr int kSwellVolume = 24;
constexpr int kRollVolume = 30;  // the last stroke
// The sections' voices against the hits: the mix's fader, which keeps the
// loud stretches loud now that the calm ones and the opening are quiet.
constexpr int kMixPercent = 112;

int FloorMod(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }
int FloorDiv(int value, int divisor) { return (value - FloorMod(value, divisor)) / divisor; }

bool SameChord(const Chord& a, const Chord& b) { return a.bass == b.bass && std::equal(a.pad, a.pad + 3, b.pad); }

// Expression of the voices, in the effect column.
constexpr uint8_t kLeadVibrato = 0x53;  // on held notes, from their fifth row
constexpr int kVibratoFrom = 4, kVibratoLength = 8;
constexpr uint8_t kLeadFall = 0x0C;  // a fall off the last note of a line (3/4 semitone a tick)
constexpr uint8_t kBassDive = 0x08;  // the bass dives into the next part
constexpr uint8_t kSoftHat = 0x02;   // ghost hats start past their click
constexpr uint8_t kSoftBass = 0x10;  // octave bass notes start past the bright attack
constexpr int kSwellRows = 3;        // a pad chord swells in by 6 a row
constexpr uint8_t kRetriggerThird = kXmExtendedRetrigger | 3;  // three strokes a row at speed 7
constexpr uint8_t kChoke = 0x0F;                               // a cymbal silenced within a row (volume slide down)
constexpr uint8_t kPadDuck = 4;                                // a pad down by 24 a row (volume slide down)

// The arpeggio command for a chord: its second and third tones over the first.
uint8_t ChordArpeggio(const Chord& chord) {
    const int x = std::clamp(chord.arpeggio[1] - chord.arpeggio[0], 0, 15);
    const int y = std::clamp(chord.arpeggio[2] - chord.arpeggio[0], 0, 15);
    return uint8_t(x << 4 | y);
}

}  // namespace

int Song::At(int order, int row) const {
    if (order == Orders() && row == 0) return Rows();  // the song's end
    if (order < 0 || order >= Orders() || row < 0 || row >= patterns[size_t(order)].rows) {
        std::fprintf(stderr, "Song: no row %d in order %d\n", row, order);
        std::abort();
    }
    return orderStart[size_t(order)] + row;
}

int Song::OrderOf(int at) const {
    return int(std::upper_bound(orderStart.begin(), orderStart.end(), at) - orderStart.begin()) - 1;
}

XmCell& Song::Cell(int at, int channel) {
    const int order = OrderOf(at);
    return patterns[size_t(order)].At(at - orderStart[size_t(order)], channel);
}

void Song::Put(int at, int channel, int note, int instrument, int volume, int pan) {
    if (at < 0 || at >= Rows()) return;
    XmCell& cell = Cell(at, channel);
    cell = XmCell{};
    cell.note = uint8_t(note);
    cell.instrument = uint8_t(instrument);
    cell.volume = uint8_t(0x10 + std::clamp(volume, 0, 64));
    if (pan >= 0) {
        cell.effect = kXmPanning;
        cell.param = uint8_t(pan);
    }
}

void Song::Off(int at, int channel) {
    if (at < 0 || at >= Rows()) return;
    XmCell& cell = Cell(at, channel);
    if (cell.note == 0) cell = XmCell{kXmKeyOff};
}

bool Song::Effect(int at, int channel, uint8_t effect, uint8_t param) {
    if (at < 0 || at >= Rows()) return false;
    XmCell& cell = Cell(at, channel);
    if (cell.effect || cell.param) return false;
    cell.effect = effect;
    cell.param = param;
    return true;
}

void Song::Glide(int at, int channel, int from, int note, int volume, int rows) {
    if (at < 0 || at >= Rows()) return;
    // Six of the seven ticks of a row slide; a speed in 1/16 semitone a tick.
    const int speed = std::clamp((std::abs(note - from) * 16 + rows * 6 - 1) / (rows * 6), 1, 255);
    XmCell& cell = Cell(at, channel);
    cell = XmCell{uint8_t(note), 0, uint8_t(0x10 + std::clamp(volume, 0, 64)), kXmTonePorta, uint8_t(speed)};
    for (int row = 1; row < rows; row++)
        if (at + row < Rows() && Cell(at + row, channel) == XmCell{}) Cell(at + row, channel).effect = kXmTonePorta;
}

void Song::Clear(int from, int to, int channel) {
    for (int at = std::max(from, 0); at < std::min(to, Rows()); at++) Cell(at, channel) = XmCell{};
}

Song MakeSong(int orders, const std::vector<OrderLength>& lengths) {
    Song song;
    song.patterns.assign(size_t(orders), MakeXmPattern(kMusicChannels, kPatternRows));
    for (const OrderLength& length : lengths) {
        if (length.order < 0 || length.order >= orders || length.rows < 1 || length.rows > 256) {
            std::fprintf(stderr, "MakeSong: no pattern of %d rows for order %d\n", length.rows, length.order);
            std::abort();
        }
        song.patterns[size_t(length.order)] = MakeXmPattern(kMusicChannels, length.rows);
    }
    song.orderStart.assign(1, 0);
    for (const XmPattern& pattern : song.patterns) song.orderStart.push_back(song.orderStart.back() + pattern.rows);
    song.hitRows.assign(size_t(song.Rows()), false);
    return song;
}

namespace {

// What every voice of a section shares: the rows it covers, where its bars
// and phrases are counted from, its chords and its level.
struct SectionRows {
    Song& song;
    const Section& s;
    int anchor, end;

    SectionRows(Song& song, const Section& s)
        : song(song),
          s(s),
          anchor(s.anchor >= 0 ? s.anchor : song.orderStart[size_t(song.OrderOf(s.from))]),
          end(std::min(s.to, song.Rows())) {}
    int Level(int volume) const { return volume * s.gain * kMixPercent / 10000; }
    int Beat(int at) const { return FloorMod(at - anchor, kBarRows); }
    int Bar(int at) const { return FloorDiv(at - anchor, kBarRows); }
    Chord ChordAt(int at) const {
        const Progression* chords = s.groove.chords;
        if (!chords) return Chord{};
        Chord chord = (*chords)[size_t(FloorMod(Bar(at), int(chords->size())))];
        chord.bass += s.transpose;
        for (int& note : chord.pad) note += s.transpose;
        for (int& note : chord.arpeggio) note += s.transpose;
        return chord;
    }
    bool NewChord(int at) const { return at == s.from || (Beat(at) == 0 && !SameChord(ChordAt(at), ChordAt(at - 1))); }
};

// One drum of a groove over the sixteen rows of a bar: its volume on each
// row (0: silent), and an effect with a parameter on the rows that give one.
struct DrumLane {
    int channel;
    uint8_t instrument;
    int volume[kBarRows];
    uint8_t effect = 0;
    uint8_t param[kBarRows] = {};
};

// The drum patterns, by Drums.
const std::vector<DrumLane>& DrumPattern(Drums drums) {
    static const std::vector<DrumLane> kPatterns[] = {
        // None
        {},
        // Heartbeat: a soft double beat.
        {{kChannelKick, kKick, {28, 0, 0, 18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
        // Hats
        {{kChannelPercussion, kOpenHat, {0, 0, 26, 0, 0, 0, 26, 0, 0, 0, 26, 0, 0, 0, 26, 0}},
         {kChannelHat, kClosedHat, {24, 14, 0, 14, 24, 14, 0, 14, 24, 14, 0, 14, 24, 14, 0, 14}}},
        // Pulse
        {{kChannelKick, kKick, {58, 0, 0, 0, 58, 0, 0, 0, 58, 0, 0, 0, 58, 0, 0, 0}},
         {kChannelSnare, kSnare, {0, 0, 0, 0, 0, 0, 0, 0, 46, 0, 0, 0, 0, 0, 0, 0}},
         {kChannelHat, kClosedHat, {0, 0, 26, 0, 0, 0, 26, 0, 0, 0, 26, 0, 0, 0, 26, 0}}},
        // Build
        {{kChannelKick, kKick, {56, 0, 0, 0, 56, 0, 0, 0, 56, 0, 0, 0, 56, 0, 0, 0}},
         {kChannelHat, kClosedHat, {16, 0, 28, 0, 16, 0, 28, 0, 16, 0, 28, 0, 16, 0, 28, 0}}},
        // Calm
        {{kChannelKick, kKick, {50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 38, 0, 0, 0, 0, 0}},
         {kChannelSnare, kClap, {0, 0, 0, 0, 0, 0, 0, 0, 38, 0, 0, 0, 0, 0, 0, 0}},
         {kChannelSnare, kRim, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 22, 0}},
         {kChannelHat, kClosedHat, {12, 0, 24, 0, 12, 0, 24, 0, 12, 0, 24, 0, 12, 0, 24, 0}}},
        // Drive: the off-beat sixteenths start past their click.
        {{kChannelKick, kKick, {54, 0, 0, 0, 54, 0, 0, 0, 54, 0, 0, 0, 54, 0, 0, 0}},
         {kChannelSnare, kClap, {0, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0, 44, 0, 0, 0}},
         {kChannelPercussion, kOpenHat, {0, 0, 36, 0, 0, 0, 36, 0, 0, 0, 36, 0, 0, 0, 36, 0}},
         {kChannelHat,
          kClosedHat,
          {32, 20, 0, 20, 32, 20, 0, 20, 32, 20, 0, 20, 32, 20, 0, 20},
          kXmSampleOffset,
          {0, kSoftHat / 2, 0, kSoftHat, 0, kSoftHat / 2, 0, kSoftHat, 0, kSoftHat / 2, 0, kSoftHat, 0, kSoftHat / 2, 0,
           kSoftHat}}},
        // Ride
        {{kChannelKick, kKick, {54, 0, 0, 0, 54, 0, 0, 0, 54, 0, 0, 0, 54, 0, 0, 0}},
         {kChannelSnare, kClap, {0, 0, 0, 0, 44, 0, 0, 0, 0, 0, 0, 0, 44, 0, 0, 0}},
         {kChannelHat, kRide, {32, 0, 22, 0, 32, 0, 22, 0, 32, 0, 22, 0, 32, 0, 22, 0}},
         {kChannelPercussion, kOpenHat, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 0}}},
        // PulseRide: the pulse with quarters on the ride.
        {{kChannelKick, kKick, {58, 0, 0, 0, 58, 0, 0, 0, 58, 0, 0, 0, 58, 0, 0, 0}},
         {kChannelSnare, kSnare, {0, 0, 0, 0, 0, 0, 0, 0, 46, 0, 0, 0, 0, 0, 0, 0}},
         {kChannelHat, kRide, {32, 0, 0, 0, 26, 0, 0, 0, 26, 0, 0, 0, 26, 0, 0, 0}},
         {kChannelSnare, kRim, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0}},
         {kChannelPercussion, kOpenHat, {0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 0, 0, 0, 0, 0, 0}}},
    };
    return kPatterns[size_t(drums)];
}

// A drummer's hand: the bar's downbeat accented, the other strokes a little
// louder or softer by a fixed pattern that differs from bar to bar (the same
// on every run). The kick moves half as much.
int Touch(const SectionRows& rows, int at, int channel) {
    const int beat = rows.Beat(at);
    const int touch = beat == 0 ? 4 : FloorMod(rows.Bar(at) * 7 + beat * 5 + (beat * beat) % 3, 7) - 3;
    return channel == kChannelKick ? touch / 2 : touch;
}

// Snare, then toms falling from high to low, each second stroke late in its
// row, and a snare struck three times to close: the last half bar of a phrase.
void LayFill(const SectionRows& rows, int at, int step) {
    static const struct {
        int channel, instrument, volume, delay;
    } kFill[8] = {
        {kChannelSnare, kSnare, 30, 0},        {kChannelSnare, kSnare, 22, 4},    {kChannelPercussion, kHighTom, 40, 0},
        {kChannelPercussion, kHighTom, 34, 4}, {kChannelPercussion, kTom, 42, 0}, {kChannelPercussion, kTom, 36, 3},
        {kChannelPercussion, kLowTom, 46, 0},  {kChannelSnare, kSnare, 40, 0},
    };
    Song& song = rows.song;
    const auto& stroke = kFill[step];
    song.Put(at, stroke.channel, kCue, stroke.instrument, rows.Level(stroke.volume + Touch(rows, at, stroke.channel)));
    if (stroke.delay && !song.hitRows[size_t(at)])
        song.Effect(at, stroke.channel, kXmExtended, uint8_t(kXmExtendedNoteDelay | stroke.delay));
    if (step == 7) song.Effect(at, stroke.channel, kXmExtended, kRetriggerThird);
}

// A swung groove: the off-beat eighth comes late (never on a row that marks a
// moment).
void Swing(const SectionRows& rows, int at, int channel) {
    if (rows.s.groove.swing && rows.Beat(at) % 4 == 2 && !rows.song.hitRows[size_t(at)])
        rows.song.Effect(at, channel, kXmExtended, uint8_t(kXmExtendedNoteDelay | rows.s.groove.swing));
}

void LayDrums(const SectionRows& rows) {
    const Section& s = rows.s;
    const Drums drums = s.groove.drums;
    const bool fills = s.fillEachPhrase && drums != Drums::None && drums != Drums::Heartbeat && drums != Drums::Hats;
    for (int at = s.from; at < rows.end; at++) {
        const int beat = rows.Beat(at);
        for (const DrumLane& lane : DrumPattern(drums)) {
            if (!lane.volume[beat]) continue;
            rows.song.Put(at, lane.channel, kCue, lane.instrument,
                          rows.Level(lane.volume[beat] + Touch(rows, at, lane.channel)));
            if (lane.param[beat]) rows.song.Effect(at, lane.channel, lane.effect, lane.param[beat]);
            Swing(rows, at, lane.channel);
        }
        // The fill closes every other phrase, and a phrase that closes the
        // section (a short section still ends with a fill).
        const int inPhrase = FloorMod(at - rows.anchor, kPhraseRows);
        const int phraseEnd = at - inPhrase + kPhraseRows;
        if (fills && inPhrase >= kPhraseRows - 8 &&
            (FloorMod(FloorDiv(at - rows.anchor, kPhraseRows), 2) == 1 || phraseEnd == s.to))
            LayFill(rows, at, inPhrase - (kPhraseRows - 8));
    }
}

void LayBass(const SectionRows& rows) {
    const Section& s = rows.s;
    Song& song = rows.song;
    const Bass bass = s.groove.bass;
    if (bass == Bass::None) return;
    // A driving bass holds its last note and dives into the next part.
    const bool diving = bass != Bass::Sub && s.to - s.from >= 2 * kBarRows;
    int bassNote = 0;
    for (int at = s.from; at < rows.end; at++) {
        const int beat = rows.Beat(at);
        const Chord chord = rows.ChordAt(at);
        switch (diving && at == s.to - 1 ? Bass::None : bass) {
            case Bass::None: break;
            case Bass::Sub:
                // The sub glides from root to root within a section.
                if (rows.NewChord(at) && at != s.from && bassNote && bassNote != chord.bass)
                    song.Glide(at, kChannelBass, bassNote, chord.bass, rows.Level(62), 2);
                else if (rows.NewChord(at))
                    song.Put(at, kChannelBass, chord.bass, kSubBass, rows.Level(62));
                break;
            case Bass::Pulse:
                // Eighths, the off-beat an octave up: the line is heard on
                // small speakers where the root alone is felt more than heard.
                if (beat % 2 == 0)
                    song.Put(at, kChannelBass, chord.bass + (beat % 4 ? 12 : 0), kBass, rows.Level(beat % 4 ? 48 : 52));
                if (beat % 4 == 2) song.Effect(at, kChannelBass, kXmSampleOffset, kSoftBass);
                break;
            case Bass::Rolling:
                if (beat % 2 == 0) song.Put(at, kChannelBass, chord.bass, kBass, rows.Level(beat % 4 ? 42 : 50));
                if (beat % 4 == 3) {
                    song.Put(at, kChannelBass, chord.bass + 12, kBass, rows.Level(44));
                    song.Effect(at, kChannelBass, kXmSampleOffset, kSoftBass);
                }
                break;
            case Bass::Offbeat:
                if (beat % 4 == 2) song.Put(at, kChannelBass, chord.bass, kBass, rows.Level(54));
                if (beat % 4 == 3) {
                    song.Put(at, kChannelBass, chord.bass + 12, kBass, rows.Level(44));
                    song.Effect(at, kChannelBass, kXmSampleOffset, kSoftBass);
                }
                if (beat % 4 == 0) song.Off(at, kChannelBass);
                break;
        }
        if (diving && at >= s.to - 2) song.Effect(at, kChannelBass, kXmPortaDown, kBassDive);
        bassNote = chord.bass;
    }
    song.Off(s.to, kChannelBass);
}

void LayPad(const SectionRows& rows) {
    const Section& s = rows.s;
    Song& song = rows.song;
    const uint8_t pad = s.groove.pad;
    if (!pad) return;
    static const int kPans[3] = {40, 128, 216};
    for (int at = s.from; at < rows.end; at++) {
        // The outer voices of a held chord sway out to the edges and back
        // within each bar that starts in the section.
        const int beat = rows.Beat(at);
        if (beat >= 4 && at - beat >= s.from) {
            const uint8_t left = beat < 10 ? 0x01 : 0x10;
            song.Effect(at, kChannelPad0, kXmPanningSlide, left);
            song.Effect(at, kChannelPad2, kXmPanningSlide, uint8_t(0x11 - left));
        }
        if (!rows.NewChord(at)) continue;
        const Chord chord = rows.ChordAt(at);
        // Without drums, a new chord swells in by volume slides.
        const int volume = rows.Level(pad == kDarkPad ? 36 : 32);
        const bool swell = s.groove.drums == Drums::None && at != s.from && !song.hitRows[size_t(at)];
        for (int v = 0; v < 3; v++) {
            song.Put(at, kChannelPad0 + v, chord.pad[v], pad, swell ? volume - 6 * kSwellRows : volume, kPans[v]);
            for (int row = 1; swell && row <= kSwellRows && at + row < rows.end; row++)
                song.Effect(at + row, kChannelPad0 + v, kXmVolumeSlide, 0x10);
        }
    }
    for (int v = 0; v < 3; v++) song.Off(s.to, kChannelPad0 + v);
}

void LayArpeggio(const SectionRows& rows) {
    const Section& s = rows.s;
    if (s.groove.arpeggio == Arpeggio::None) return;
    Song& song = rows.song;
    for (int at = s.from; at < rows.end; at++) {
        const int beat = rows.Beat(at), step = at - rows.anchor;
        const Chord chord = rows.ChordAt(at);
        // The plucked figures leap from side to side, their spread opening
        // and closing again over two bars.
        const int spread = 56 + 3 * std::abs(FloorMod(step, 32) - 16);
        const int pan = FloorMod(FloorDiv(step, 2), 2) ? 128 + spread : 128 - spread;
        switch (s.groove.arpeggio) {
            case Arpeggio::None: break;
            case Arpeggio::Eighths:
                if (beat % 2 == 0) {
                    static const int kOrder[6] = {0, 1, 2, 3, 1, 2};
                    song.Put(at, kChannelArpeggio, chord.arpeggio[kOrder[FloorMod(FloorDiv(step, 2), 6)]], kPluck,
                             rows.Level(beat % 4 ? 34 : 40), pan);
                }
                break;
            case Arpeggio::Sixteenths: {
                static const int kOrder[8] = {0, 1, 2, 3, 2, 1, 2, 3};
                song.Put(at, kChannelArpeggio, chord.arpeggio[kOrder[FloorMod(step, 8)]] + (beat >= 8 ? 12 : 0), kPluck,
                         rows.Level(beat % 4 ? 28 : 36), pan);
                break;
            }
            case Arpeggio::Wide:
                if (beat % 2 == 0) {
                    static const int kOrder[4] = {0, 2, 3, 1};
                    const int k = FloorMod(FloorDiv(step, 2), 8);
                    song.Put(at, kChannelArpeggio, chord.arpeggio[kOrder[k % 4]] + (k >= 4 ? 12 : 0), kPluck,
                             rows.Level(beat % 4 ? 32 : 38), pan);
                }
                break;
            case Arpeggio::Chip:
                if (beat % 4 == 0)
                    song.Put(at, kChannelArpeggio, chord.arpeggio[0], kSquareLead, rows.Level(beat ? 22 : 26));
                song.Effect(at, kChannelArpeggio, kXmArpeggio, ChordArpeggio(chord));
                break;
        }
    }
    if (s.groove.arpeggio == Arpeggio::Chip) song.Off(s.to, kChannelArpeggio);
}

// The phrases with the notes on a bar's downbeat (but the first) an eighth
// early, the note before them shortened to make room; a note that follows
// its neighbour too closely to leave it a row stays where it is.
std::vector<Phrase> Pushed(std::vector<Phrase> phrases) {
    constexpr int kPush = 2;
    for (Phrase& phrase : phrases)
        for (size_t i = 1; i < phrase.size(); i++) {
            MelodyNote& note = phrase[i];
            MelodyNote& before = phrase[i - 1];
            if (note.row % kBarRows || before.row >= note.row - kPush) continue;
            note.row -= kPush, note.length += kPush;
            before.length = std::min(before.length, note.row - before.row);
        }
    return phrases;
}

// A melody line on one channel. A leap of a fourth or more onto a joined note
// slides into it; held notes get vibrato after their onset; a held note that
// ends the line or is followed by a rest falls off (all only where the line
// releases its notes itself). In a fading section the notes sound at the
// section's level and fine volume slides take every row after them down
// toward silence at the section's end.
void LayMelody(const SectionRows& rows, const std::vector<Phrase>& written, int channel, int instrument, int volume,
               bool release, Variation variation = Variation::None) {
    if (written.empty()) return;
    const std::vector<Phrase> phrases = variation == Variation::Push ? Pushed(written) : written;
    const Section& s = rows.s;
    Song& song = rows.song;
    int sounding = 0;  // note now sounding, 0 none
    int level = 0;
    int releaseAt = -1, vibratoFrom = -1;
    bool fall = false;
    for (int at = s.from; at < rows.end; at++) {
        const int inPhrase = FloorMod(at - rows.anchor, kPhraseRows);
        const Phrase& phrase = phrases[size_t(FloorMod(FloorDiv(at - rows.anchor, kPhraseRows), int(phrases.size())))];
        bool started = false;
        for (size_t i = 0; i < phrase.size(); i++) {
            const MelodyNote& note = phrase[i];
            if (note.row != inPhrase) continue;
            const int pitch = note.note + s.transpose + (variation == Variation::Octave ? 12 : 0);
            const bool joined = i > 0 && phrase[i - 1].row + phrase[i - 1].length >= note.row && sounding;
            if (release && joined && pitch - sounding >= 5) {
                song.Glide(at, channel, sounding, pitch, rows.Level(volume), 1);
            } else if (variation == Variation::Scoop && note.length >= 6) {
                // A semitone under for a row, then up: 12/16 over the next
                // row's six sliding ticks, the last 4/16 at the start of the
                // row after.
                song.Put(at, channel, pitch - 1, instrument, rows.Level(volume));
                song.Effect(at + 1, channel, kXmPortaUp, 2);
                song.Effect(at + 2, channel, kXmExtended, kXmExtendedFinePortaUp | 4);
            } else {
                song.Put(at, channel, pitch, instrument, rows.Level(volume));
            }
            sounding = pitch, level = rows.Level(volume), releaseAt = -1, vibratoFrom = -1, fall = false;
            if (release) {
                releaseAt = std::min(at + note.length, s.to);
                song.Off(releaseAt, channel);
                const bool rest =
                    i + 1 == phrase.size() ? releaseAt == s.to : phrase[i + 1].row > note.row + note.length;
                fall = note.length >= 4 && rest;
                if (note.length >= kVibratoLength) vibratoFrom = at + kVibratoFrom;
            }
            started = true;
        }
        if (started || !sounding) continue;
        if (release && at >= releaseAt) {
            sounding = 0;
            continue;
        }
        if (fall && at == releaseAt - 1)
            song.Effect(at, channel, kXmPortaDown, kLeadFall);
        else if (vibratoFrom >= 0 && at >= vibratoFrom)
            song.Effect(at, channel, kXmVibrato, kLeadVibrato);
        else if (s.fadeOut && level > 0) {
            const int step = std::clamp((level + (s.to - at) / 2) / std::max(1, s.to - at), 1, 15);
            if (song.Effect(at, channel, kXmExtended, uint8_t(kXmExtendedFineVolumeDown | step)))
                level = std::max(0, level - step);
        }
    }
}

}  // namespace

void Lay(Song& song, const Section& s) {
    const Groove& g = s.groove;
    if (!g.chords && (g.bass != Bass::None || g.pad || g.arpeggio != Arpeggio::None)) {
        std::fprintf(stderr, "Lay: a section with harmony needs a chord progression\n");
        std::abort();
    }
    // Every voice keeps to its own channels, so each can lay its whole part
    // in turn.
    const SectionRows rows(song, s);
    LayDrums(rows);
    LayBass(rows);
    LayPad(rows);
    LayArpeggio(rows);
    // The flute's near-pure tone carries further than the saw and square leads.
    LayMelody(rows, s.lead, kChannelLead, s.leadVoice, s.leadVoice == kFlute ? 40 : 50, true, s.variation);
    if (!s.lead.empty()) song.Off(s.to, kChannelLead);
    LayMelody(rows, s.bell, kChannelBell, kBell, 36, false);
    if (s.wind) {
        song.Put(s.from, kChannelAtmosphere, kCue, kWind, rows.Level(44));
        song.Off(s.to, kChannelAtmosphere);
    }
}

void Place(Song& song, const Hit& hit) {
    // The swell dies a row before the hit: a breath of air before it lands.
    if (hit.swell != Swell::None)
        song.Put(hit.at - 17, hit.swell == Swell::Atmosphere ? kChannelAtmosphere : kChannelEffect, kCue,
                 kReverseCymbal, kSwellVolume);
    if (hit.gap > 0) {
        for (int channel :
             {kChannelKick, kChannelSnare, kChannelHat, kChannelPercussion, kChannelArpeggio, kChannelBass})
            song.Clear(hit.at - hit.gap, hit.at, channel);
        song.Off(hit.at - hit.gap, kChannelBass);
        song.Effect(hit.at - 1, kChannelCymbal, kXmVolumeSlide, kChoke);
        // The pad draws back over the gap and swells back on the hit: a held
        // chord gets its volume again there, a new one brings its own.
        for (int channel = kChannelPad0; channel <= kChannelPad2 && hit.at < song.Rows() && hit.at >= hit.gap;
             channel++) {
            int volume = 0;
            for (int at = hit.at - 1; at >= 0 && !volume; at--)
                if (song.Cell(at, channel).note) volume = song.Cell(at, channel).volume;
            if (!volume || song.Cell(hit.at - hit.gap, channel).note == kXmKeyOff) continue;
            // In the volume column: the effect column may hold the pad's sway.
            for (int at = hit.at - hit.gap; at < hit.at; at++) {
                XmCell& cell = song.Cell(at, channel);
                if (!cell.note && !cell.volume) cell.volume = kXmVolumeColumnSlideDown | kPadDuck;
            }
            XmCell& landing = song.Cell(hit.at, channel);
            if (!landing.note && !landing.volume) landing.volume = uint8_t(volume);
        }
    }
    // The roll ends a row before the hit; its last quarter tightens to three
    // strokes a row.
    for (int i = 0; i < hit.roll; i++) {
        const int at = hit.at - 1 - hit.roll + i;
        song.Put(at, kChannelSnare, kCue, kSnare, 14 + (kRollVolume - 14) * (i + 1) / hit.roll);
        if (4 * i >= 3 * hit.roll) song.Effect(at, kChannelSnare, kXmExtended, kRetriggerThird);
    }
    if (hit.crash) song.Put(hit.at, kChannelCymbal, kCue, kCrash, hit.crash);
    if (hit.boom) song.Put(hit.at, kChannelEffect, kCue, kBoom, hit.boom);
    // The kick lands with the crash and the impact, its volume following
    // theirs: three quarters of the louder, as its body carries further than
    // their wash.
    if (hit.crash >= 40 || hit.boom) song.Put(hit.at, kChannelKick, kCue, kKick, std::max(hit.crash, hit.boom) * 3 / 4);
    if (hit.toms) {
        // Every second row, falling by a few semitones from the high tom over
        // the middle one to the low one, the last on the row with the kick;
        // between them a softer stroke, late in its row, but for a breath
        // before the last.
        const int strokes = hit.tomRows / 2 + 1;
        for (int i = 0; i < strokes; i++) {
            const int at = hit.at - hit.tomRows + 2 * i;
            const int tom = strokes < 3 ? kTom : 3 * i < strokes ? kHighTom : 3 * i < 2 * strokes ? kTom : kLowTom;
            song.Put(at, kChannelPercussion, N(A, 4) - 3 * i, tom, hit.toms);
            if (i + 2 < strokes && !song.hitRows[size_t(at + 1)]) {
                song.Put(at + 1, kChannelPercussion, N(A, 4) - 3 * i - 1, tom, hit.toms * 2 / 3);
                song.Effect(at + 1, kChannelPercussion, kXmExtended, kXmExtendedNoteDelay | 3);
            }
        }
        song.Put(hit.at, kChannelKick, kCue, kKick, std::min(64, hit.toms + 8));
    }
    if (hit.bell) song.Put(hit.at, kChannelBell, hit.bell, kBell, hit.bellVolume);
}

void Echo(Song& song, int source, int target, int delay, int percent, int pan) {
    int instrument = 0;
    for (int at = 0; at + delay < song.Rows(); at++) {
        const XmCell cell = song.Cell(at, source);
        if (cell.instrument) instrument = cell.instrument;
        if (cell.note == kXmKeyOff)
            song.Off(at + delay, target);
        else if (cell.note)
            song.Put(at + delay, target, cell.note, instrument, (cell.volume - 0x10) * percent / 100, pan);
        else if (cell.effect || cell.param)
            song.Effect(at + delay, target, cell.effect, cell.param);  // vibrato, falls, fades
    }
}

std::vector<uint8_t> FinishModule(const Song& song, const char* name) {
    XmModule module;
    module.name = name;
    module.channels = kMusicChannels;
    module.speed = 7;
    module.bpm = 125;
    for (const XmPattern& pattern : song.patterns) {
        const auto same = std::find(module.patterns.begin(), module.patterns.end(), pattern);
        module.orders.push_back(uint8_t(same - module.patterns.begin()));
        if (same == module.patterns.end()) module.patterns.push_back(pattern);
    }
    // In the order of MusicInstrument, with a place in the stereo field.
    // clang-format off
    const struct {
        XmInstrument (*make)();
        uint8_t pan;
    } kInstruments[] = {
        {SynthKick, 128},       {SynthSnare, 120},        {SynthClap, 136},     {SynthClosedHat, 196},
        {SynthOpenHat, 72},     {SynthCrash, 160},        {SynthReverseCymbal, 100}, {SynthTom, 116},
        {SynthBoom, 128},       {SynthBass, 128},         {SynthSubBass, 128},  {[] { return SynthPad(false); }, 128},
        {[] { return SynthPad(true); }, 128}, {SynthLead, 124}, {SynthBell, 176},     {SynthPluck, 60},
        {SynthWind, 128},       {SynthHighTom, 164},      {SynthLowTom, 84},    {SynthRide, 200},
        {SynthRim, 120},        {SynthSquareLead, 136},   {SynthFlute, 116},    {SynthChoirPad, 128},
    };
    // clang-format on
    for (const auto& entry : kInstruments) {
        module.instruments.push_back(entry.make());
        module.instruments.back().sample.panning = entry.pan;
    }
    return WriteXm(module);
}

#include "music/compose_parts.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "music/synth.h"

namespace {

constexpr int kCue = N(C, 4);  // drums and hits sound as recorded at C-4
constexpr uint8_t kEffectPanning = 0x08;
constexpr int kSwellVolume = 24;
constexpr int kRollVolume = 40;  // the last stroke

int FloorMod(int value, int modulus) { return ((value % modulus) + modulus) % modulus; }
int FloorDiv(int value, int divisor) { return (value - FloorMod(value, divisor)) / divisor; }

bool SameChord(const Chord& a, const Chord& b) {
    return a.bass == b.bass && std::equal(a.pad, a.pad + 3, b.pad);
}

}  // namespace

XmCell& Song::Cell(int at, int channel) { return patterns[at / kPatternRows].At(at % kPatternRows, channel); }

void Song::Put(int at, int channel, int note, int instrument, int volume, int pan) {
    if (at < 0 || at >= Rows()) return;
    XmCell& cell = Cell(at, channel);
    cell = XmCell{};
    cell.note = uint8_t(note);
    cell.instrument = uint8_t(instrument);
    cell.volume = uint8_t(0x10 + std::clamp(volume, 0, 64));
    if (pan >= 0) {
        cell.effect = kEffectPanning;
        cell.param = uint8_t(pan);
    }
}

void Song::Off(int at, int channel) {
    if (at < 0 || at >= Rows()) return;
    XmCell& cell = Cell(at, channel);
    if (cell.note == 0) cell = XmCell{kXmKeyOff};
}

void Song::Clear(int from, int to, int channel) {
    for (int at = std::max(from, 0); at < std::min(to, Rows()); at++) Cell(at, channel) = XmCell{};
}

Song MakeSong(int orders) {
    Song song;
    song.patterns.assign(size_t(orders), MakeXmPattern(kMusicChannels, kPatternRows));
    return song;
}

void Lay(Song& song, const Section& s) {
    const Groove& g = s.groove;
    if (!g.chords && (g.bass != Bass::None || g.pad || g.arpeggio != Arpeggio::None)) {
        std::fprintf(stderr, "Lay: a section with harmony needs a chord progression\n");
        std::abort();
    }
    const int anchor = s.anchor >= 0 ? s.anchor : s.from / kPatternRows * kPatternRows;
    auto level = [&](int at, int volume) {
        int gain = s.gain;
        if (s.fadeOut) gain = gain * (s.to - at) / (s.to - s.from);
        return volume * gain / 100;
    };
    auto chordAt = [&](int at) {
        if (!g.chords) return Chord{};
        Chord chord = (*g.chords)[size_t(FloorMod(FloorDiv(at - anchor, kBarRows), int(g.chords->size())))];
        chord.bass += s.transpose;
        for (int& note : chord.pad) note += s.transpose;
        for (int& note : chord.arpeggio) note += s.transpose;
        return chord;
    };
    auto melody = [&](const std::vector<Phrase>& phrases, int at, int channel, int instrument, int volume,
                      bool release) {
        if (phrases.empty()) return;
        const int inPattern = FloorMod(at - anchor, kPatternRows);
        const Phrase& phrase = phrases[size_t(FloorMod(FloorDiv(at - anchor, kPatternRows), int(phrases.size())))];
        for (const MelodyNote& note : phrase) {
            if (note.row != inPattern) continue;
            song.Put(at, channel, note.note + s.transpose, instrument, level(at, volume));
            if (release) song.Off(std::min(at + note.length, s.to), channel);
        }
    };

    for (int at = s.from; at < s.to && at < song.Rows(); at++) {
        const int beat = FloorMod(at - anchor, kBarRows);
        const int inPattern = FloorMod(at - anchor, kPatternRows);
        const bool fill = s.fillEachPhrase && FloorMod(FloorDiv(at - anchor, kPatternRows), 2) == 1 && inPattern >= 56;
        const Chord chord = chordAt(at);
        const bool newChord = at == s.from || (beat == 0 && !SameChord(chord, chordAt(at - 1)));

        switch (g.drums) {
            case Drums::None: break;
            case Drums::Heartbeat:
                if (beat == 0) song.Put(at, kChannelKick, kCue, kKick, level(at, 46));
                if (beat == 3) song.Put(at, kChannelKick, kCue, kKick, level(at, 30));
                break;
            case Drums::Hats:
                if (beat % 4 == 2)
                    song.Put(at, kChannelPercussion, kCue, kOpenHat, level(at, 26));
                else
                    song.Put(at, kChannelHat, kCue, kClosedHat, level(at, beat % 2 ? 14 : 24));
                break;
            case Drums::Pulse:
                if (beat % 4 == 0) song.Put(at, kChannelKick, kCue, kKick, level(at, 58));
                if (beat == 8) song.Put(at, kChannelSnare, kCue, kSnare, level(at, 46));
                if (beat % 4 == 2) song.Put(at, kChannelHat, kCue, kClosedHat, level(at, 26));
                break;
            case Drums::Build:
                if (beat % 4 == 0) song.Put(at, kChannelKick, kCue, kKick, level(at, 56));
                if (beat % 2 == 0) song.Put(at, kChannelHat, kCue, kClosedHat, level(at, beat % 4 == 2 ? 28 : 16));
                break;
            case Drums::Calm:
                if (beat == 0 || beat == 10) song.Put(at, kChannelKick, kCue, kKick, level(at, beat ? 38 : 50));
                if (beat == 8) song.Put(at, kChannelSnare, kCue, kClap, level(at, 38));
                if (beat % 2 == 0) song.Put(at, kChannelHat, kCue, kClosedHat, level(at, beat % 4 == 2 ? 24 : 12));
                break;
            case Drums::Drive:
                if (beat % 4 == 0) song.Put(at, kChannelKick, kCue, kKick, level(at, 54));
                if (beat == 4 || beat == 12) song.Put(at, kChannelSnare, kCue, kClap, level(at, 44));
                if (beat % 4 == 2)
                    song.Put(at, kChannelPercussion, kCue, kOpenHat, level(at, 36));
                else
                    song.Put(at, kChannelHat, kCue, kClosedHat, level(at, beat % 2 ? 20 : 32));
                break;
        }
        if (fill && g.drums != Drums::None && g.drums != Drums::Heartbeat && g.drums != Drums::Hats)
            song.Put(at, kChannelSnare, kCue, kSnare, level(at, 18 + (inPattern - 56) * 4));

        switch (g.bass) {
            case Bass::None: break;
            case Bass::Sub:
                if (newChord) song.Put(at, kChannelBass, chord.bass, kSubBass, level(at, 62));
                break;
            case Bass::Pulse:
                if (beat % 2 == 0) song.Put(at, kChannelBass, chord.bass, kBass, level(at, beat % 4 ? 42 : 52));
                break;
            case Bass::Rolling:
                if (beat % 2 == 0) song.Put(at, kChannelBass, chord.bass, kBass, level(at, beat % 4 ? 42 : 50));
                if (beat % 4 == 3) song.Put(at, kChannelBass, chord.bass + 12, kBass, level(at, 36));
                break;
            case Bass::Offbeat:
                if (beat % 4 == 2) song.Put(at, kChannelBass, chord.bass, kBass, level(at, 54));
                if (beat % 4 == 3) song.Put(at, kChannelBass, chord.bass + 12, kBass, level(at, 38));
                if (beat % 4 == 0) song.Off(at, kChannelBass);
                break;
        }

        if (g.pad && newChord) {
            static const int kPans[3] = {72, 128, 184};
            for (int v = 0; v < 3; v++)
                song.Put(at, kChannelPad0 + v, chord.pad[v], g.pad, level(at, g.pad == kDarkPad ? 36 : 32), kPans[v]);
        }

        const int step = at - anchor;
        switch (g.arpeggio) {
            case Arpeggio::None: break;
            case Arpeggio::Eighths:
                if (beat % 2 == 0) {
                    static const int kOrder[6] = {0, 1, 2, 3, 1, 2};
                    song.Put(at, kChannelArpeggio, chord.arpeggio[kOrder[FloorMod(FloorDiv(step, 2), 6)]], kPluck,
                             level(at, beat % 4 ? 34 : 40));
                }
                break;
            case Arpeggio::Sixteenths: {
                static const int kOrder[8] = {0, 1, 2, 3, 2, 1, 2, 3};
                song.Put(at, kChannelArpeggio, chord.arpeggio[kOrder[FloorMod(step, 8)]] + (beat >= 8 ? 12 : 0),
                         kPluck, level(at, beat % 4 ? 28 : 36));
                break;
            }
            case Arpeggio::Wide:
                if (beat % 2 == 0) {
                    static const int kOrder[4] = {0, 2, 3, 1};
                    const int k = FloorMod(FloorDiv(step, 2), 8);
                    song.Put(at, kChannelArpeggio, chord.arpeggio[kOrder[k % 4]] + (k >= 4 ? 12 : 0), kPluck,
                             level(at, beat % 4 ? 32 : 38));
                }
                break;
        }

        melody(s.lead, at, kChannelLead, kLead, 50, true);
        melody(s.bell, at, kChannelBell, kBell, 36, false);
        if (s.wind && at == s.from) song.Put(at, kChannelAtmosphere, kCue, kWind, level(at, 44));
    }

    // Sustained voices let go where the section ends.
    if (g.bass != Bass::None) song.Off(s.to, kChannelBass);
    if (g.pad)
        for (int v = 0; v < 3; v++) song.Off(s.to, kChannelPad0 + v);
    if (!s.lead.empty()) song.Off(s.to, kChannelLead);
    if (s.wind) song.Off(s.to, kChannelAtmosphere);
}

void Place(Song& song, const Hit& hit) {
    if (hit.swell != Swell::None)
        song.Put(hit.at - 16, hit.swell == Swell::Atmosphere ? kChannelAtmosphere : kChannelEffect, kCue,
                 kReverseCymbal, kSwellVolume);
    for (int i = 0; i < hit.roll; i++)
        song.Put(hit.at - hit.roll + i, kChannelSnare, kCue, kSnare, 14 + (kRollVolume - 14) * (i + 1) / hit.roll);
    if (hit.crash) song.Put(hit.at, kChannelCymbal, kCue, kCrash, hit.crash);
    if (hit.boom) song.Put(hit.at, kChannelEffect, kCue, kBoom, hit.boom);
    if (hit.toms) {
        // Every second row, falling by a few semitones, the last on the row.
        for (int i = 0; i <= hit.tomRows / 2; i++)
            song.Put(hit.at - hit.tomRows + 2 * i, kChannelPercussion, N(A, 4) - 3 * i, kTom, hit.toms);
    }
    if (hit.bell) song.Put(hit.at, kChannelBell, hit.bell, kBell, hit.bellVolume);
}

void Echo(Song& song, int source, int target, int delay, int percent, int pan) {
    for (int at = 0; at + delay < song.Rows(); at++) {
        const XmCell cell = song.Cell(at, source);
        if (cell.note == kXmKeyOff)
            song.Off(at + delay, target);
        else if (cell.note)
            song.Put(at + delay, target, cell.note, cell.instrument, (cell.volume - 0x10) * percent / 100, pan);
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
    const struct {
        XmInstrument (*make)();
        uint8_t pan;
    } kInstruments[] = {
        {SynthKick, 128},       {SynthSnare, 120},        {SynthClap, 136},     {SynthClosedHat, 160},
        {SynthOpenHat, 104},    {SynthCrash, 150},        {SynthReverseCymbal, 110}, {SynthTom, 116},
        {SynthBoom, 128},       {SynthBass, 128},         {SynthSubBass, 128},  {[] { return SynthPad(false); }, 128},
        {[] { return SynthPad(true); }, 128}, {SynthLead, 124}, {SynthBell, 168},     {SynthPluck, 92},
        {SynthWind, 128},
    };
    for (const auto& entry : kInstruments) {
        module.instruments.push_back(entry.make());
        module.instruments.back().sample.panning = entry.pan;
    }
    return WriteXm(module);
}

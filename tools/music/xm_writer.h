// Writes FastTracker 2 Extended Modules (XM, version 1.04): header, order
// list, packed patterns, instruments with volume envelopes and one 16-bit
// delta-coded sample each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One cell of a pattern. note 0 is empty, 1..96 are C-0..B-7, 97 is key off;
// instrument 0 is none; volume is the volume-column byte (0 empty, 0x10..0x50
// sets volume 0..64); effect and param as in the effect column.
struct XmCell {
    uint8_t note = 0;
    uint8_t instrument = 0;
    uint8_t volume = 0;
    uint8_t effect = 0;
    uint8_t param = 0;
    bool operator==(const XmCell&) const = default;
};

constexpr uint8_t kXmKeyOff = 97;
// A volume-column byte 0x6y slides the volume down by y per tick, leaving the
// effect column free.
constexpr uint8_t kXmVolumeColumnSlideDown = 0x60;

// Effect-column commands (the effect byte; FastTracker 2 shows 0..9, A..Z for
// 0..35). The parameter's meaning is the command's.
enum XmEffect : uint8_t {
    kXmArpeggio = 0x00,      // xy: the note, +x and +y semitones in turn each tick
    kXmPortaUp = 0x01,       // xx: pitch up by xx/16 semitone per tick
    kXmPortaDown = 0x02,     // xx: pitch down likewise
    kXmTonePorta = 0x03,     // xx: slide toward the cell's note at xx/16 semitone per tick; 00 continues
    kXmVibrato = 0x04,       // xy: speed x, depth y
    kXmPanning = 0x08,       // xx: 0 left .. 255 right
    kXmSampleOffset = 0x09,  // xx: start the sample xx * 256 samples in
    kXmVolumeSlide = 0x0A,   // x0: up x per tick; 0y: down y per tick
    kXmExtended = 0x0E,      // the parameter's high nibble names a kXmExtended... command
    kXmPanningSlide = 0x19,  // x0: right by x per tick; 0y: left by y per tick
};
constexpr uint8_t kXmLastEffect = 35;
// Extended commands: the high nibble of the parameter of kXmExtended.
enum XmExtended : uint8_t {
    kXmExtendedFinePortaUp = 0x10,     // pitch up by y/16 semitone once per row
    kXmExtendedFineVolumeDown = 0xB0,  // volume down by y once per row
    kXmExtendedRetrigger = 0x90,       // play the note again every y ticks
    kXmExtendedNoteDelay = 0xD0,       // start the note y ticks into the row
};

struct XmPattern {
    int rows = 64;
    int channels = 0;
    std::vector<XmCell> cells;  // rows x channels, row-major
    XmCell& At(int row, int channel) { return cells[row * channels + channel]; }
    const XmCell& At(int row, int channel) const { return cells[row * channels + channel]; }
    bool operator==(const XmPattern&) const = default;
};

XmPattern MakeXmPattern(int channels, int rows = 64);

struct XmEnvelopePoint {
    uint16_t tick;   // ticks from the note start
    uint16_t value;  // 0..64
};

struct XmEnvelope {
    std::vector<XmEnvelopePoint> points;  // up to 12, ticks rising; empty = off
    int sustain = -1;                     // point index held until key off, or -1
};

struct XmSample {
    std::string name;
    std::vector<int16_t> data;
    uint32_t loopStart = 0;   // in samples
    uint32_t loopLength = 0;  // in samples; 0 = no loop
    uint8_t volume = 64;
    int8_t finetune = 0;  // 1/128 semitone
    uint8_t panning = 128;
    int8_t relativeNote = 0;  // semitones added to the played note
};

struct XmInstrument {
    std::string name;
    XmSample sample;
    XmEnvelope volumeEnvelope;
    uint16_t fadeout = 0;  // volume fade per tick after key off (0..0xFFF)
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
};

struct XmModule {
    std::string name;
    int channels = 8;  // even, 2..32
    int speed = 6;     // ticks per row
    int bpm = 125;
    int restart = 0;
    std::vector<uint8_t> orders;  // pattern numbers, 1..256 entries
    std::vector<XmPattern> patterns;
    std::vector<XmInstrument> instruments;
};

// The module as an XM file, with the linear frequency table. The caller keeps
// the limits of the format (checked by assertions): even channel count up to
// 32, 1..256 orders, up to 256 patterns and 128 instruments, envelopes of up
// to 12 points.
std::vector<uint8_t> WriteXm(const XmModule& module);

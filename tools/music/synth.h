// Instruments for the show's music, synthesized in code: drums from swept
// sines, noise and metallic square clusters; tonal voices from band-limited
// additive waves (seamless loops of whole periods), FM and a plucked string.
//
// Tuning: every sample carries a relative note so that the pattern note names
// the pitch heard: C-4 sounds at 261.34 Hz (the rate 33,452 Hz over 128
// samples). Drums sound as recorded at C-4. Every result is the same on every
// run (fixed noise seeds, no clock).
#pragma once

#include "music/xm_writer.h"

constexpr int kSynthRate = 33452;  // 8363 x 4: the rate at which C-4 plays a sample of relative note 24

XmInstrument SynthKick();
XmInstrument SynthSnare();
XmInstrument SynthClap();
XmInstrument SynthClosedHat();
XmInstrument SynthOpenHat();
XmInstrument SynthCrash();
// A cymbal played backwards: it swells for exactly 16 rows at speed 7 and 125
// BPM, so started 16 rows before a hit it peaks on the hit.
XmInstrument SynthReverseCymbal();
XmInstrument SynthTom();  // the middle one
XmInstrument SynthHighTom();
XmInstrument SynthLowTom();
// Ride cymbal: a bright ping over a long shimmer.
XmInstrument SynthRide();
// A stick on the rim of the snare.
XmInstrument SynthRim();
// A deep impact: falling sine with a rumble of low noise.
XmInstrument SynthBoom();
// Filtered saw bass with a bright attack; sustains until key off.
XmInstrument SynthBass();
// Sub bass: a sine with harmonics 2 to 5 at -6 to -12 dB.
XmInstrument SynthSubBass();
// Three detuned saws through a fixed low-pass; slow attack, long release.
// bright selects an open filter and a quicker attack.
XmInstrument SynthPad(bool bright);
// Saw lead with a brightness attack and automatic vibrato.
XmInstrument SynthLead();
// Inharmonic FM bell, ringing out.
XmInstrument SynthBell();
// Plucked string (Karplus-Strong).
XmInstrument SynthPluck();
// Wind: band-passed noise whose band drifts, looped with a cross-fade.
XmInstrument SynthWind();
// Pulse-wave lead without vibrato, crisp under fast arpeggios.
XmInstrument SynthSquareLead();
// Nearly pure tone with a breathy attack.
XmInstrument SynthFlute();
// Four detuned voices shaped by the formants of a sung vowel.
XmInstrument SynthChoirPad();

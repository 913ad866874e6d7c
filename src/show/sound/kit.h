// The sound kit: XM modules played through libopenmpt, heard through the
// platform's sound output, and the frame timer that runs once per 1/70 s of
// music (630 frames at 44,100 Hz).
//
// Device numbers as the show knows them: 0 Gravis UltraSound, 1 Gravis
// UltraSound software mixing, 2 Pro Audio Spectrum, 3 Windows Sound System,
// 4 a sound output of this machine, 5 no sound, -1 none found.
#pragma once

#include <cstdint>
#include <string>

constexpr int kSoundDeviceOutput = 4;
constexpr int kSoundDeviceNone = 5;

struct SoundPlayInfo {
    uint32_t order;
    uint32_t pattern;
    uint32_t row;
    bool ended;  // the module has played to its end
};

// Sets the kit's defaults and finds a sound output: 4 if one opens, else 5.
int SoundDetect();
// The set-up dialogue on the terminal; 0 when the user leaves it without
// confirming. Without a terminal it confirms the detected device at once.
int SoundSetupDialogue();
// Measures the display refresh (mode 0x13 is set): the refresh value, in
// 1/1000 Hz; locked reports whether the measurement locked on.
int SoundMeasureRefresh(bool& locked);
// Starts the chosen output; a kit error when it fails.
void SoundInit();
const char* SoundDeviceName();
const char* SoundCardName();
int SoundPort();
int SoundIrq();
int SoundDma();

// Loads an XM module from the loader data file by name (kit error when the
// module cannot be read), plays it from its start, stops and frees it.
void SoundLoadModule(const char* name);
void SoundPlayModule();
void SoundStopModule();
void SoundFreeModule();

// Runs callback once per display frame of music until SoundStopTimerSync.
void SoundSyncTimer(int refresh, void (*callback)());
void SoundStopTimerSync();

// Where the music heard now is.
SoundPlayInfo SoundGetPlayInfo();
// Continues playing at row 0 of the order; returns once the jump is heard.
void SoundSetPosition(uint32_t order);

void SoundClose();

// "MIDAS Error: " and the message, exit code 255.
[[noreturn]] void SoundError(const std::string& message);

// Headless and without a sound output the music is mixed in step with the
// frame clock (headless on a thread of its own, running ahead of the clock:
// the show still sees each tick's music, and its rows, as the tick comes);
// the observer receives every frame of it (the render tool writes it to a
// file), on the show's thread.
void SoundSetMixObserver(void (*observer)(const int16_t* frames, int count));
// Seconds spent mixing in step with the clock so far, on whichever thread.
double SoundMixSeconds();
// Seconds the show's own thread spent on the music so far: mixing it, or
// waiting for the mixing thread.
double SoundMixWaitSeconds();

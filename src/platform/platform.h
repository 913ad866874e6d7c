// The platform layer: everything the show needs from the machine it runs on.
//
// The show was written against a VGA card in mode 13h, a PC keyboard, a mouse
// driver and a sound kit that ticks once per display frame. This interface
// gives it exactly those things and nothing more: a 64,000-byte video memory
// and a 256-entry colour table of 6-bit components, mode changes, a frame
// clock of 70 ticks per second, waits on that clock, PC scan codes delivered to
// a handler, a mouse position, and the end of the program.
//
// Two backends sit behind it. The window backend shows video memory in an
// SDL2 window and ticks in real time. The headless backend has no window and
// a virtual clock: time passes only when the show reaches a frame point, so a
// run is identical on every machine (see the frame points below).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// ---- start-up and shut-down ----------------------------------------------

enum class PlatformBackend { Window, Headless };

// Chooses the backend. Without a call, the backend comes from the environment
// (HALCYONE_HEADLESS=1 selects the headless backend, otherwise the window).
// The window itself opens at the first switch to mode 0x13.
void PlatformInit(PlatformBackend backend);
PlatformBackend PlatformCurrentBackend();

// Ends the program with the given exit code after running the exit hooks
// (latest first, each told the code) and closing the window. Every exit of
// the show goes here; a normal return from main runs the hooks with code 0.
[[noreturn]] void PlatformExit(int code);

// The exit code when the window's display goes away while the show runs
// (after the one line "halcyone: the connection to the display was lost").
constexpr int kExitDisplayLost = 1;
void PlatformAddExitHook(std::function<void(int code)> hook);

// ---- video ----------------------------------------------------------------

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = kScreenWidth * kScreenHeight;
// Video memory is one block of 65,536 bytes; the first 64,000 are shown.
// Reads a filler makes through row offsets of 200 and above land in the rest.
constexpr int kVideoMemoryBytes = 65536;

uint8_t* PlatformVideoMemory();
// The colour table: 256 entries of red, green, blue, 6 bits each (0..63).
uint8_t* PlatformColourTable();

// 0x13: graphics mode (clears video memory, loads the VGA default colours,
// opens the window on first use); 3: text mode (text goes to the terminal,
// the window shows black).
void PlatformSetMode(int mode);
int PlatformCurrentMode();

// The window's title ("halcyone" unless set before the window opens).
void PlatformSetWindowTitle(const char* title);

// The standard colour table the VGA loads when mode 0x13 is set.
std::span<const uint8_t, 768> PlatformDefaultColours();

// ---- the frame clock --------------------------------------------------------

// The per-frame callback runs once per tick of the clock (70 per second):
// in real time on the clock's own thread, in headless mode on the show's
// thread at the moment virtual time advances.
void PlatformSetFrameCallback(void (*callback)());

// Ticks that have passed since start-up.
uint32_t PlatformTicks();

// Returns at the start of the next tick (the vertical retrace of a display).
// Sleeps in real time; advances one tick in virtual time.
void PlatformWaitTick();

// Frame point of a loop that checks once per pass (the abort check): if no
// tick passed since the previous frame point, wait for the next tick.
void PlatformFramePoint();

// Poll point of a loop that only asks the clock or the music where it is:
// the second poll without a tick in between waits for the next tick.
void PlatformPollPoint();

// ---- sound output ------------------------------------------------------------

// 44,100 frames per second, two 16-bit channels; one tick per 630 frames.
constexpr int kAudioRate = 44100;
constexpr int kAudioFramesPerTick = 630;

// Called on the audio thread for the next count frames (left, right interleaved).
using AudioFill = void (*)(int16_t* frames, int count);

// The names of the sound outputs of the machine (empty in headless mode).
std::vector<std::string> PlatformAudioOutputs();
// Opens an output (an empty name: the default one) and starts the stream.
// While it plays, the real-time clock ticks once per 630 frames heard, so
// that what is seen matches what is heard. False and a reason on failure.
bool PlatformAudioOpen(const std::string& output, AudioFill fill, std::string& error);
void PlatformAudioClose();
bool PlatformAudioIsOpen();
// Frames of the open output heard so far (corrected for its buffering).
uint64_t PlatformAudioFramesHeard();

// ---- headless ----------------------------------------------------------------

// Called for every tick of virtual time, after the per-frame callback, with
// what a display would show at that moment.
using FrameObserver = std::function<void(uint32_t tick, const uint8_t* video, const uint8_t* colours)>;
void PlatformSetFrameObserver(FrameObserver observer);

// ---- keyboard and mouse -------------------------------------------------------

// PC scan codes, set 1; a release carries bit 7 (0x80).
namespace ScanCode {
constexpr uint8_t Escape = 0x01, P = 0x19, Enter = 0x1C, Semicolon = 0x27, Comma = 0x33, Period = 0x34, Slash = 0x35,
                  RightShift = 0x36, Space = 0x39, Up = 0x48, Left = 0x4B, Right = 0x4D, Down = 0x50;
constexpr uint8_t Release = 0x80;
}  // namespace ScanCode

// The handler receives every key event, like the keyboard interrupt did.
// In the window backend it runs on the window's thread.
void PlatformSetKeyHandler(void (*handler)(uint8_t scanCode));
// Delivers a scan code as if a key had been pressed or released.
void PlatformDeliverKey(uint8_t scanCode);

// The mouse driver: present in the window, absent in headless mode unless set.
// Positions are screen pixels, 0..319 and 0..199.
bool PlatformMousePresent();
void PlatformSetMousePresent(bool present);
void PlatformMousePosition(int& x, int& y);
void PlatformSetMousePosition(int x, int y);

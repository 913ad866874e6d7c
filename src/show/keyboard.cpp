/*
 * Turns raw scan codes from the platform's key hook into shared atomic state that the show's loops
 * poll, and gives those loops the per-frame exit and pause checks. On abort, CheckAbort stops the
 * timer callback and unhooks the keyboard before it restores text mode and closes the sound.
 */
#include "show/keyboard.h"

#include <cstdio>

#include "display/vga.h"
#include "platform/platform.h"
#include "show/sound/kit.h"

std::atomic<uint32_t> AbortRequested{0};
std::atomic<uint32_t> LastScanCode{0};
std::atomic<uint32_t> KeyDown{0};
std::atomic<uint32_t> KeyAxes{0};
std::atomic<uint32_t> SpaceState{0};
std::atomic<uint32_t> RightShiftState{0};

namespace {
void SetAxis(int axis, int value) {
    // Replaces one byte of the word: axis 1 with -1 gives shift 8 and byte 0xFF, which KeyAxis
    // reads back as -1 through its int8_t cast.
    const uint32_t shift = 8u * uint32_t(axis);
    uint32_t word = KeyAxes.load();
    word = (word & ~(0xFFu << shift)) | (uint32_t(uint8_t(int8_t(value))) << shift);
    KeyAxes.store(word);
}
}  // namespace

int KeyAxis(int axis) { return int8_t(uint8_t(KeyAxes.load() >> (8 * axis))); }

void KeyboardHandler(uint8_t scanCode) {
    if (scanCode == ScanCode::Escape) AbortRequested = 1;
    // A release makes pressed 0, so each axis and state goes back to 0 (for Down, -0).
    const int pressed = scanCode & ScanCode::Release ? 0 : 1;
    const uint8_t code = scanCode & 0x7F;
    KeyDown = uint32_t(pressed);
    LastScanCode = code;
    switch (code) {
        case ScanCode::Up: SetAxis(0, pressed); break;
        case ScanCode::Down: SetAxis(0, -pressed); break;
        case ScanCode::Left: SetAxis(1, pressed); break;
        case ScanCode::Right: SetAxis(1, -pressed); break;
        case ScanCode::Semicolon: SetAxis(2, pressed); break;
        case ScanCode::Period: SetAxis(2, -pressed); break;
        case ScanCode::Comma: SetAxis(3, pressed); break;
        case ScanCode::Slash: SetAxis(3, -pressed); break;
        case ScanCode::Space: SpaceState = uint32_t(pressed); break;
        case ScanCode::RightShift: RightShiftState = uint32_t(pressed); break;
        default: break;
    }
}

void KeyboardInstall() { PlatformSetKeyHandler(KeyboardHandler); }
void KeyboardRemove() { PlatformSetKeyHandler(nullptr); }

void CheckAbort() {
    PlatformFramePoint();
    if (!AbortRequested.load()) return;
    SoundStopTimerSync();
    KeyboardRemove();
    SetVideoMode(3);
    SoundClose();
    std::printf("killed.\n");
    PlatformExit(0);
}

void CheckAbortAndPause(const char*) {
    CheckAbort();
    // Releasing P also records P, so the pause lasts until some other key sends an event.
    while (LastScanCode.load() == ScanCode::P) {
        PlatformWaitTick();
        CheckAbort();
    }
}

// The keyboard while the show runs: the handler records key events, raises
// the abort request on Esc and keeps the states the recording modes steer by.
#pragma once

#include <atomic>
#include <cstdint>

// Set when Esc is pressed; never cleared.
extern std::atomic<uint32_t> AbortRequested;
// Scan code of the last key event, release bit removed.
extern std::atomic<uint32_t> LastScanCode;
// 1 after a key press, 0 after a key release (of any key).
extern std::atomic<uint32_t> KeyDown;
// Four signed bytes read as one word: axis 0 up +1 / down -1, axis 1 left +1 /
// right -1, axis 2 ";" +1 / "." -1, axis 3 "," +1 / "/" -1.
extern std::atomic<uint32_t> KeyAxes;
extern std::atomic<uint32_t> SpaceState;
extern std::atomic<uint32_t> RightShiftState;

// One axis of KeyAxes as a signed value.
int KeyAxis(int axis);

void KeyboardHandler(uint8_t scanCode);
void KeyboardInstall();
void KeyboardRemove();

// Ends the program ("killed.", exit 0) when Esc was pressed; otherwise
// returns. Once per frame in every position's loop.
void CheckAbort();
// CheckAbort, then waits while the show is paused (P was the last key).
void CheckAbortAndPause(const char* label);

// The show's frame clock: words advanced once per display frame by the
// frame-timer callback and read everywhere.
#pragma once

#include <atomic>
#include <cstdint>

// Display frames; +1 per callback.
extern std::atomic<uint32_t> FrameCounter;
// Music rows elapsed: FrameCounter x 5 / 49 (9.8 frames per row).
extern std::atomic<uint32_t> RowClock;
// +17039 per callback; tells that a frame passed, and seeds the random bits.
extern std::atomic<uint32_t> TimerTicks;

// Once per display frame, from the clock.
void FrameTimerCallback();

#include "show/clock.h"

std::atomic<uint32_t> FrameCounter{0};
std::atomic<uint32_t> RowClock{0};
std::atomic<uint32_t> TimerTicks{0};

void FrameTimerCallback() {
    TimerTicks.fetch_add(17039);
    const uint32_t frames = FrameCounter.fetch_add(1) + 1;
    RowClock.store(frames * 5u / 49u);
}

// The show driver: sound start, the intro half, the loading screen, the main
// half and the shut-down, with every position in its place.
#pragma once

#include <cstdint>

constexpr int kPositionCount = 16;
// How long the loading screen stays up between the halves, in frames.
constexpr int kLoadingScreenFrames = 70;

int ShowRun(int32_t startPosition, int32_t recordingSelector, int32_t shadowRecordingSelector, bool mirrorRecordingFlag,
            int32_t soundSetupWanted, bool introOnly, int32_t stopPosition);

// The name of a position (0..15), as the timeline shows it.
const char* PositionName(int position);

// Reports each position's run as it starts and as it ends, with the clock's
// tick count at that moment (the render tool's timeline).
using PositionObserver = void (*)(int position, bool ended, uint32_t tick);
void SetPositionObserver(PositionObserver observer);

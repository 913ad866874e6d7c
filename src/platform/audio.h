// The sound output's side of the platform layer (used by platform.cpp only).
#pragma once

#include <cstdint>

// Frames of sound heard so far (an estimate that corrects for the output's
// buffering); false while no sound plays.
bool AudioFramesHeard(uint64_t& frames);

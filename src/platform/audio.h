// The sound output's side of the platform layer (used by platform.cpp only).
#pragma once

#include <cstdint>

// Frames of sound heard so far (an estimate that corrects for the output's
// buffering); false while no sound plays.
bool AudioFramesHeard(uint64_t& frames);

#ifdef __EMSCRIPTEN__
// Mixes what the page's sound output needs now (the page has one thread: the
// mixer runs when the show waits and when the browser asks for sound).
extern "C" void WebAudioPump();
#endif

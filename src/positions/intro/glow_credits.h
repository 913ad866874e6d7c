// Positions 2, 4 and 6: grey credit pictures swept by glowing colour bands,
// with rising smoke and a word flashing up as light on the beat.
#pragma once

#include <cstdint>

// The glow palette and its 32 brightening tables, built when the first glow
// position prepares (GlowPrepare calls it) and freed after the intro.
void GlowStartUp();
void GlowShutDown();

void GlowPrepare(const char* mainPicture, int dissolvePattern, int revealPattern, const char* flashPicture);
void GlowRelease();

// The three runs; each begins differently, then sweeps its picture.
void GlowRunCoding(int32_t s);   // position 2: zooms into the previous screen while dissolving
void GlowRunArtwork(int32_t s);  // position 4: dissolves from the off-screen buffer
void GlowRunMusic(int32_t s);    // position 6: the picture at once

// The seed table the sweep uses (exposed for tests).
extern uint8_t GlowSeedTable[64];
// One pass of the sweep's smoke: flow, then decay (smoke A and B consecutive):
// each pixel takes (sum of four smoke values mod 256 − 1) / 4, 0 for 0.
void GlowSmokeStep(uint8_t* smokeA, uint8_t* smokeB, const uint16_t* flow);

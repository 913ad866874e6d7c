// Small numeric routines shared by several positions: the sine table, a
// shift-register random bit generator and a fast angle.
#pragma once

#include <cstdint>

// 512 steps per turn, scale 256 (peak 257); entries 512..640 repeat 0..128 so
// that the cosine can read a quarter turn further without wrapping.
extern int32_t SineTable[641];
void BuildSineTable();
inline int32_t Sin512(int32_t a) { return SineTable[a & 511]; }
inline int32_t Cos512(int32_t a) { return SineTable[(a & 511) + 128]; }

// 32-bit shift register, 0x12345678 at start.
extern uint32_t RandomSeed;
// An n-bit value (1 <= n <= 32); the first bit produced is the most significant.
uint32_t RandomBits(int n);
// Reseeds from the frame clock's TimerTicks.
void RandomSeedFromClock();

// The angle of (x, y), 1024 per turn, linear in the ratio of the smaller to the
// larger magnitude within each octant: 0 along +x, 256 along +y.
int32_t PseudoAngle(int32_t x, int32_t y);

// The one shared 65,536-byte table: row x 256 + column -> palette index, for
// shading, translucency and combining two pictures.
#pragma once

#include <cstdint>

extern uint8_t BlendTable[65536];

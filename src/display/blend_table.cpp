/*
 * Defines the shared blend table's storage, aligned to 64 bytes.
 */
#include "display/blend_table.h"

alignas(64) uint8_t BlendTable[65536];

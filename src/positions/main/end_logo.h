// Position 15, the last of the show: the words "strain", "your" and "machine"
// turn in one after another on a flying card, the screen bursts into shards
// over the closing logo, and the logo darkens to black.
#pragma once

#include <cstdint>

void EndLogoPrepare();
void EndLogoRun(int32_t s);
void EndLogoRelease();

// BlendTable rows 0..127: row j darkens every colour by (127 - j) / 4 shades
// within its group of 32, down to the group's darkest; row 127 is the identity.
void BuildEndLogoDarkening(uint8_t* table);

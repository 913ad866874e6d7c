// Position 1: the "presents" picture grows out of the centre of the screen,
// then the group's 3D logo glides over it while the camera slides sideways.
#pragma once

#include <cstdint>

// The 32 brightening tables of the picture's palette, which the logo's
// materials shade through (LogoPrepare builds them).
void LogoStartUp();
extern uint8_t LogoTables[32 * 256];

void LogoPrepare();
void LogoRun(int32_t s);
void LogoRelease();

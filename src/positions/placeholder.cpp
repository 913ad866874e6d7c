/*
 * Clears the screen once, then spins on the sync clock, checking for an abort, past entry s and
 * then past entry end.
 */
#include "positions/placeholder.h"

#include "display/vga.h"
#include "show/clock.h"
#include "show/keyboard.h"

void PlaceholderRun(int32_t s, int32_t end) {
    ClearBytes(VideoMemory(), 64000);
    while (uint32_t(s) >= SyncAdvance()) CheckAbort();
    while (uint32_t(end) >= SyncAdvance()) CheckAbort();
}

// A scene that is not built yet: a black screen that keeps the show's time.
#pragma once

#include <cstdint>

// Waits for sync entry s, then keeps the screen black until entry end of the
// current table is reached.
void PlaceholderRun(int32_t s, int32_t end);
